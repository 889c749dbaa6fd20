# End to end: `sonderlane FILE` plays the file (the captured sound is measured) and the main
# window's keys do what they say: the spoken title and duration, pause and resume (silence at the
# device while paused), seeking by the unit, cycling the unit, volume, shuffle and bookmarks;
# names beyond ASCII; a radio address typed into Open URL, with its stream titles announced.
# Usage: playback_test.py SONDERLANE FAKE_SPEECHD
import math
import os
import re
import time

import harness

AMPLITUDE = 0.5
RMS = AMPLITUDE / math.sqrt(2)  # of the generated sine
CLOCK = re.compile(r"\d+:\d\d(:\d\d)?")


class PlaybackTest(harness.SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tone = harness.make_tone(os.path.join(cls.s.media, "tone.ogg"), seconds=30, freq=1000,
                                     amplitude=AMPLITUDE, title="E2E Tone", codec="libvorbis")

    def assertSound(self, start, end, what):
        stats = self.s.sound_stats(start, end)
        print(f"{what}: {stats['seconds']:.2f} s, {stats['freq']:.1f} Hz, RMS {stats['rms']:.4f}")
        self.assertAlmostEqual(stats["freq"], 1000, delta=5, msg=f"{what}: {stats}")
        self.assertAlmostEqual(stats["rms"], RMS, delta=0.01, msg=f"{what}: {stats}")

    def elapsed(self):
        """The elapsed time Ctrl+Shift+E speaks, in seconds, and when it was heard."""
        text = self.s.press("ctrl+shift+e", CLOCK)
        return harness.parse_clock(text), time.monotonic()

    def test_plays_and_answers_the_keys(self):
        s = self.s
        # The 1-, 5- and 10-second units are on, so that , and . have somewhere to go; the
        # current unit is the 5-second one.
        s.start(self.tone, settings={"Movement": {"Seek1s": 1, "Seek5s": 1, "Seek10s": 1, "CurrentSeek": 1}})
        s.wait_title(r"Sonderlane - E2E Tone")

        # The sound at the device: the sine as generated.
        first = s.find_sound(0, timeout=10)
        print(f"first sound {first / harness.BYTES_PER_SECOND:.3f} s into the capture")
        start, end = s.record(1.0, start=first + harness.BYTES_PER_SECOND // 10)
        self.assertSound(start, end, "playing")

        s.press("1", "E2E Tone")
        s.press("9", "Duration: 30 seconds")

        # Space pauses: within a short latency the device gets silence, and only silence.
        mark = s.audio_offset()
        s.key("space")
        silent = s.find_silence(mark, timeout=5, seconds=0.1)
        latency = (silent - mark) / harness.BYTES_PER_SECOND
        print(f"pause reached the device after {latency:.3f} s of sound")
        self.assertLess(latency, 0.75)
        start, end = s.record(1.0, start=silent)
        paused = s.sound_stats(start, end)
        print(f"paused: {paused['seconds']:.2f} s, RMS {paused['rms']:.6f}, peak {paused['max']:.6f}")
        self.assertLess(paused["max"], harness.SILENCE, paused)
        # Space again: the sound comes back.
        mark = s.audio_offset()
        s.key("space")
        back = s.find_sound(mark, timeout=5)
        print(f"resumed after {(back - mark) / harness.BYTES_PER_SECOND:.3f} s of silence")
        start, end = s.record(0.5, start=back + harness.BYTES_PER_SECOND // 10)
        self.assertSound(start, end, "resumed")

        # Right seeks by the current unit, 5 seconds: the spoken elapsed times (whole seconds)
        # differ by 5 plus the time that passed between them, within a second each way.
        before, t0 = self.elapsed()
        s.key("Right")
        after, t1 = self.elapsed()
        passed = t1 - t0
        print(f"elapsed {before} s, Right, then {after} s ({passed:.2f} s later)")
        self.assertGreater(after - before, 5 + passed - 1.05)
        self.assertLess(after - before, 5 + passed + 1.05)

        # , and . cycle through the units that are on, each spoken by its label.
        s.press("period", "10 seconds")
        s.press("comma", "5 seconds")
        s.press("comma", "1 second")
        s.press("period", "5 seconds")

        s.press("ctrl+Up", "Volume 100%")
        s.press("h", "Shuffle on")
        s.press("m", "Bookmark added")
        self.assertEqual(s.stop(), 0)

    def test_names_beyond_ascii_reach_the_title_and_the_speech(self):
        s = self.s
        folder = os.path.join(s.media, "Él niño ☕")
        os.makedirs(folder)
        path = harness.make_tone(os.path.join(folder, "01 Café ñ.ogg"), seconds=10, freq=1000,
                                 title="Canción ☕ 日本", codec="libvorbis")
        s.start(path)
        s.wait_title("Sonderlane - Canción ☕ 日本")
        s.find_sound(0, timeout=10)
        s.press("1", "Canción ☕ 日本")
        s.press("0", "Filename: 01 Café ñ.ogg")
        self.assertEqual(s.stop(), 0)

    def test_a_radio_address_opened_by_keys_plays_and_announces_its_songs(self):
        s = self.s
        mp3 = harness.make_tone(os.path.join(s.media, "radio.mp3"), seconds=20, freq=1000,
                                codec="libmp3lame")
        station = harness.RadioStation(mp3, ["Artist One - Song Ünö", "Artist Two - Song Two"])
        self.addCleanup(station.close)
        s.start(settings={"Speech": {"TrackChange": 1}})
        s.key("ctrl+u")
        s.focus(s.dialog_window("Open URL"))
        s.xdotool("type", "--delay", "10", station.url)
        mark = s.key("Return")
        # Each new stream title is spoken as it arrives, and the window shows it.
        s.wait_spoken("Artist One - Song Ünö", 15, since=mark)
        s.wait_title("Sonderlane - Artist One - Song Ünö")
        s.find_sound(0, timeout=10)
        s.focus()
        s.press("9", "Live stream")
        s.wait_spoken("Artist Two - Song Two", 15, since=mark)
        s.press("2", "Artist: Artist Two")
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
