# End to end: radio stations that misbehave. A station that takes the connection and never
# answers, opened with Ctrl+U: the window goes on answering keys while it connects ("Connecting",
# a volume change spoken), and at the open time-out the URL message box comes, its cause in the
# log. A station that drops its listener after five seconds: "Reconnecting", and it plays on —
# the sound at the device measured — with its titles still announced as they change.
# Usage: stations_test.py SONDERLANE FAKE_SPEECHD
import math
import os
import re
import time

import harness

AMPLITUDE = 0.5
RMS = AMPLITUDE / math.sqrt(2)  # of the generated sine
OPEN_TIMEOUT = 5.0  # how long an open waits for a station's answer


class StationsTest(harness.SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.mp3 = harness.make_tone(os.path.join(cls.s.media, "radio.mp3"), seconds=20, freq=1000,
                                    amplitude=AMPLITUDE, codec="libmp3lame")

    def open_url(self, url):
        """Types `url` into the Open URL box; returns the speech mark and the time of Enter."""
        s = self.s
        s.key("ctrl+u")
        s.focus(s.dialog_window("Open URL"))
        s.xdotool("type", "--delay", "10", url)
        mark = s.speech_mark()
        entered = time.monotonic()
        s.key("Return")
        return mark, entered

    def log(self):
        with open(os.path.join(self.s.root, "state", "Sonderlane", "sonderlane.log"), encoding="utf-8") as f:
            return f.read()

    def test_a_station_that_never_answers_leaves_the_window_answering(self):
        s = self.s
        station = harness.RadioStation(self.mp3, ["Never"], answer_delay=120)
        self.addCleanup(station.close)
        s.start()
        mark, entered = self.open_url(station.url)
        self.assertTrue(station.requested.wait(5))
        s.wait_spoken("Connecting", 3, since=mark)
        s.focus()
        s.press("ctrl+Down", re.compile(r"Volume \d+%"), timeout=2)
        self.assertLess(time.monotonic() - entered, OPEN_TIMEOUT - 1)  # all that while connecting

        box = s.dialog_window("Sonderlane", timeout=OPEN_TIMEOUT + 5)
        waited = time.monotonic() - entered
        print(f"the message came {waited:.2f} s after Enter")
        self.assertGreater(waited, OPEN_TIMEOUT - 0.5)
        self.assertLess(waited, OPEN_TIMEOUT + 4)
        s.focus(box)
        s.key("Return")
        self.assertEqual(s.stop(), 0)
        self.assertIn(f"[PLAY] Cannot open {station.url}: the stream did not open (audio error 40: "
                      "Connection timed out.); message shown", self.log())

    def test_a_dropped_station_reconnects_and_plays_on(self):
        s = self.s
        station = harness.RadioStation(self.mp3, ["Artist One - Song One", "Artist Two - Song Two"],
                                       switch=20, drop_after=5)
        self.addCleanup(station.close)
        s.start(settings={"Speech": {"TrackChange": 1}})
        mark, entered = self.open_url(station.url)
        s.wait_spoken("Artist One - Song One", 10, since=mark)
        s.find_sound(0, timeout=10)

        s.wait_spoken("Reconnecting", 10, since=mark)
        lost = time.monotonic() - entered
        print(f"reconnecting {lost:.2f} s after Enter")
        self.assertGreater(lost, 4)
        # The station plays on: the sine at the device, and the next title when it comes.
        start, end = s.record(1.0)
        stats = s.sound_stats(start, end)
        print(f"after the reconnection: {stats['seconds']:.2f} s, {stats['freq']:.1f} Hz, RMS {stats['rms']:.4f}")
        self.assertAlmostEqual(stats["freq"], 1000, delta=5, msg=stats)
        self.assertAlmostEqual(stats["rms"], RMS, delta=0.02, msg=stats)
        s.wait_spoken("Artist Two - Song Two", 15, since=mark)
        self.assertEqual(station.listeners, 2)
        self.assertEqual(s.stop(), 0)
        self.assertIn(f"Network: {station.url} reconnected on try 1", self.log())


if __name__ == "__main__":
    harness.main()
