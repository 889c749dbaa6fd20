# End to end: the program's life around playback. A second `sonderlane FILE...` hands its files
# to the running player and ends with 0; a burst of ten such processes becomes one playlist;
# closing the window (SIGTERM, or File > Exit by keys) saves the settings and the playback
# state, which the next start resumes; a corrupt file gives the failure box and the player runs
# on; --help and --version print and end with 0.
# Usage: lifecycle_test.py SONDERLANE FAKE_SPEECHD
import os
import re
import time

import harness

BATCH_DELAY = 0.3  # the running player collects hand-overs this long after the last one
CLOCK = re.compile(r"\d+:\d\d(:\d\d)?")
TRACK = re.compile(r"Track \d\d")


class HandOverTest(harness.SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        base = harness.make_tone(os.path.join(cls.s.media, "base.flac"), seconds=20, freq=440)
        cls.tracks = [harness.retitle(base, os.path.join(cls.s.media, f"track{i:02d}.flac"), f"Track {i:02d}")
                      for i in range(1, 11)]

    def walk_playlist(self, first, count):
        """Presses B (Next) count-1 times after `first` was announced: the titles in order."""
        titles = [first]
        for _ in range(count - 1):
            titles.append(self.s.press("b", TRACK))
        return titles

    def test_a_second_start_hands_its_files_over_and_ends(self):
        s = self.s
        # Each change of track is announced (B is heard).
        s.start(self.tracks[0], settings={"Speech": {"TrackChange": 1}})
        s.wait_title("Sonderlane - Track 01")
        # A file handed over in the first 300 ms joins the starting playlist without playing:
        # half a second of sound shows that time is over.
        s.record(0.5, start=s.find_sound(0, 10))
        # The files exist, a URL and a missing file are left out; the order is the arguments'.
        code, out, err = s.run(self.tracks[4], "http://127.0.0.1:9/none.mp3", self.tracks[2],
                               os.path.join(s.media, "missing.mp3"), self.tracks[7])
        self.assertEqual(code, 0, err)
        s.wait_title("Sonderlane - Track 05")
        s.press("1", "Track 05")
        s.press("b", "Track 03")
        s.press("b", "Track 08")
        self.assertTrue(s.app.alive())
        # A start without files while one runs ends at once and leaves the player alone.
        mark = s.speech_mark()
        code, _, err = s.run()
        self.assertEqual(code, 0, err)
        s.press("1", "Track 08")
        self.assertEqual(s.spoken(mark), ["Track 08"])
        self.assertEqual(s.stop(), 0)

    def test_ten_hand_overs_at_once_become_one_playlist(self):
        """Ten processes, one file each, started within a few milliseconds in track order.

        They race: on two busy cores each spends 0.2-1 s loading the program before it hands
        over, and their files arrive in an order no one chose. What is checked is the order in
        which the running player received them, seen as the order in which the senders ended
        (each ends right after the player's answer): the batch is one playlist in that order,
        started at its first entry. Each sender's arrival restarts the 300 ms batch delay, so
        when one arrived more than 300 ms after the one before, two batches are right; the burst
        is then tried again, and the test is skipped when no burst could be made."""
        s = self.s
        # Each change of track is announced, so the batch is heard when it starts.
        s.start(settings={"Speech": {"TrackChange": 1}})
        attempts = []
        for attempt in range(3):
            mark = s.speech_mark()
            senders = []
            t0 = time.monotonic()
            for path in self.tracks:
                senders.append(s.spawn(path))
            ended = {}

            def all_ended():
                for i, app in enumerate(senders):
                    if i not in ended and not app.alive():
                        ended[i] = time.monotonic() - t0
                return len(ended) == len(senders)
            harness.wait_until(all_ended, 30, 0.002, "the ten hand-overs to end")
            codes = [app.proc.returncode for app in senders]
            self.assertEqual(codes, [0] * 10, "every hand-over ends with 0")
            arrival = sorted(ended, key=ended.get)
            times = [ended[i] for i in arrival]
            widest = max(b - a for a, b in zip(times, times[1:]))
            first = s.wait_spoken(TRACK, 5, since=mark)
            # A second batch would start within the batch delay after the last arrival.
            time.sleep(BATCH_DELAY + 0.5)
            batches = [t for t in s.spoken(mark) if TRACK.fullmatch(t)]
            attempts.append(f"senders ended {times[0]:.2f}..{times[-1]:.2f} s after the first start, "
                            f"widest gap {widest * 1000:.0f} ms, batches {batches}")
            print(f"attempt {attempt + 1}: {attempts[-1]}")
            if widest > 0.25:
                continue  # not a burst: a split is what the player should do
            self.assertEqual(len(batches), 1, f"one batch from a burst: {attempts[-1]}")
            order = self.walk_playlist(first, 10)
            print(f"played in order {order}; the senders ended in order "
                  f"{[f'Track {i + 1:02d}' for i in arrival]} at {[round(t, 3) for t in times]}")
            self.assertEqual(sorted(order), [f"Track {i:02d}" for i in range(1, 11)],
                             "the batch is one playlist of the ten, started at its first entry")
            # Order of arrival: a file whose sender ended clearly before another's comes before
            # it. A sender may take 50 ms or more to end after its answer when the cores are
            # busy, so "clearly" is 150 ms; a player that reversed or shuffled the batch fails.
            position = {title: n for n, title in enumerate(order)}
            for a in range(10):
                for b in range(10):
                    if ended[a] + 0.15 < ended[b]:
                        self.assertLess(position[f"Track {a + 1:02d}"], position[f"Track {b + 1:02d}"],
                                        f"arrival order {arrival} at {times}, playlist {order}")
            self.assertEqual(s.stop(), 0)
            return
        self.skipTest("the machine is too busy for ten starts within 300 ms of each other: " +
                      "; ".join(attempts))


class ShutdownTest(harness.SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tone = harness.make_tone(os.path.join(cls.s.media, "tone.flac"), seconds=60, freq=1000,
                                     title="Resume Tone")

    def elapsed(self):
        return harness.parse_clock(self.s.press("ctrl+shift+e", CLOCK))

    def state(self):
        st = self.s.settings().get("state", {})
        return st.get("lastfile"), float(st.get("lastposition", "nan"))

    def test_closing_saves_the_state_and_the_next_start_resumes(self):
        s = self.s
        settings = {"Playback": {"RememberState": 1}, "Movement": {"Seek10s": 1, "CurrentSeek": 2}}
        s.start(self.tone, settings=settings)
        s.find_sound(0, 10)
        s.key("Right", "Right")  # 20 s on
        before = self.elapsed()
        self.assertGreaterEqual(before, 20)
        s.press("ctrl+Down", "Volume 98%")  # saved at the end (the default step is 2%)

        # SIGTERM closes the window through the normal shutdown.
        self.assertEqual(s.stop(), 0)
        last_file, position = self.state()
        print(f"spoke {before} s before SIGTERM; saved {last_file} at {position} s")
        self.assertEqual(last_file, self.tone)
        self.assertGreaterEqual(position, before)
        self.assertLess(position, before + 3)
        self.assertEqual(s.settings()["playback"]["volume"], "98")

        # Started without files, it plays the same item from the saved position.
        s.start()
        s.wait_title("Sonderlane - Resume Tone")
        s.find_sound(0, 10)
        resumed = self.elapsed()
        print(f"resumed at {resumed} s")
        self.assertGreaterEqual(resumed, int(position))
        self.assertLess(resumed, position + 3)

        # A real close: File menu (Alt+F), Exit (X).
        s.key("Right")
        before = self.elapsed()
        s.press("ctrl+Down", "Volume 96%")
        s.open_menu("alt+f")
        s.key("x")
        self.assertEqual(s.app.wait(15), 0)
        last_file, position = self.state()
        print(f"spoke {before} s before File > Exit; saved {last_file} at {position} s")
        self.assertEqual(last_file, self.tone)
        self.assertGreaterEqual(position, before)
        self.assertLess(position, before + 3)
        self.assertEqual(s.settings()["playback"]["volume"], "96")

    def open_dialog(self, key):
        """Presses `key` in the main window and waits for the dialog it opens; returns its title."""
        s = self.s
        before = set(s.visible_windows(".*"))
        s.focus()
        s.key(key)

        def opened():
            return [title for wid, title in s.visible_windows(".*").items()
                    if wid not in before and s.is_dialog(wid)]
        return harness.wait_until(opened, 10, 0.05, f"a dialog after {key}")[0]

    def test_a_close_request_while_a_dialog_is_open_saves_and_ends(self):
        # A dialog's loop holds the UI thread: the end of the session or a SIGTERM must still
        # save the state and end with 0, not crash under the dialog or wait for it.
        s = self.s
        for key in ("j", "ctrl+p", "ctrl+m", "ctrl+o"):
            s.start(self.tone, settings={"Playback": {"RememberState": 1}})
            s.find_sound(0, 10)
            before = self.elapsed()
            title = self.open_dialog(key)
            self.assertEqual(s.stop(), 0, f"SIGTERM with {title!r} open")
            last_file, position = self.state()
            print(f"{key}: {title!r} open; saved {last_file} at {position} s")
            self.assertEqual(last_file, self.tone)
            self.assertGreaterEqual(position, before)


class BadStartTest(harness.SessionTest):
    def test_a_corrupt_file_shows_the_failure_box_and_the_player_runs_on(self):
        s = self.s
        bad = harness.make_garbage(os.path.join(s.media, "broken.mp3"))
        s.start(bad, window=False)
        # The box comes while the main window is being made, before it is shown.
        box = s.dialog_window("Sonderlane", timeout=20)
        geometry = s.xdotool("getwindowgeometry", box)
        print(f"message box {box}: {geometry.split(chr(10))[2].strip()}")
        self.assertTrue(s.app.alive())
        s.focus(box)
        s.key("Return")
        harness.wait_until(lambda: box not in s.visible_windows("^Sonderlane"), 10, 0.05, "the box to close")
        s.main_window()
        s.focus()
        s.press("9", "Nothing playing")
        self.assertTrue(s.app.alive())
        self.assertEqual(s.stop(), 0)

        # A close request while the box is still open ends the program cleanly too.
        s.start(bad, window=False)
        s.dialog_window("Sonderlane", timeout=20)
        self.assertEqual(s.stop(), 0)

    def test_help_and_version(self):
        code, out, err = self.s.run("--help")
        self.assertEqual(code, 0, err)
        self.assertIn("Usage: sonderlane [FILE...]", out)
        code, out, err = self.s.run("--version")
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"^Sonderlane \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    harness.main()
