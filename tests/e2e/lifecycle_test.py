# End to end: the program's life around playback. A second `sonderlane FILE...` hands its files
# to the running player and ends with 0, without loading the toolkit; so does one that comes
# before the player's window exists, or while the player waits for a slow station; a burst of
# ten such processes becomes one playlist; closing the window (SIGTERM, or File > Exit by keys)
# saves the settings and the playback state, which the next start resumes; a corrupt file gives
# the failure box and the player runs on; a settings file that cannot be written is logged with
# the cause; --help and --version print and end with 0.
# Usage: lifecycle_test.py SONDERLANE FAKE_SPEECHD
import glob
import os
import re
import signal
import time

import harness

BATCH_DELAY = 0.3  # the running player collects hand-overs this long after the last one
CLOCK = re.compile(r"\d+:\d\d(:\d\d)?")
TRACK = re.compile(r"Track \d\d")
# Libraries only the player needs: a process that hands over loads none of them.
PLAYER_ONLY = re.compile(r"libwx_|libgtk|libgdk|libav(format|codec|util)|libSDL2|libsqlite|libspeechd")


class HandOverTest(harness.SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        base = harness.make_tone(os.path.join(cls.s.media, "base.flac"), seconds=20, freq=440)
        cls.tracks = [harness.retitle(base, os.path.join(cls.s.media, f"track{i:02d}.flac"), f"Track {i:02d}")
                      for i in range(1, 11)]
        cls.radio = harness.make_tone(os.path.join(cls.s.media, "radio.mp3"), seconds=5, codec="libmp3lame")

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
        # The sender loads no toolkit, decoder or sound library on its way.
        ld_debug = os.path.join(s.logs, "handover.ld")
        code, out, err = s.run(self.tracks[4], "http://127.0.0.1:9/none.mp3", self.tracks[2],
                               os.path.join(s.media, "missing.mp3"), self.tracks[7],
                               env={"LD_DEBUG": "files", "LD_DEBUG_OUTPUT": ld_debug})
        self.assertEqual(code, 0, err)
        [ld_file] = glob.glob(ld_debug + ".*")
        loaded = harness.loaded_objects(ld_file)
        print(f"the hand-over loaded {len(loaded)} shared objects: {' '.join(loaded)}")
        self.assertEqual([name for name in loaded if PLAYER_ONLY.search(name)], [])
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

    def test_a_start_before_the_players_window_exists_is_kept_for_it(self):
        """The player listens from its first moments. With the X server stopped, a starting
        player cannot get past its first round trip to the display, so it has no window: a start
        then hands its file over and ends. Once the display runs, the window takes the kept file:
        the player had no file of its own, so the file plays, and the last playback (a station),
        which it would replace, is not restored first: the station is never asked."""
        s = self.s
        station = harness.RadioStation(self.radio, ["Last Radio"])
        self.addCleanup(station.close)
        mark = s.speech_mark()
        settings = {"Speech": {"TrackChange": 1}, "Playback": {"RememberState": 1},
                    "State": {"LastFile": station.url}}
        with s.display_frozen():
            s.start(settings=settings, window=False)
            s.wait_serving()
            code, _, err = s.run(self.tracks[4])
            self.assertEqual(code, 0, err)
            self.assertTrue(s.app.alive())
        s.main_window()
        s.wait_title("Sonderlane - Track 05")
        s.wait_spoken("Track 05", since=mark)
        self.assertEqual([t for t in s.spoken(mark) if TRACK.fullmatch(t)], ["Track 05"])
        self.assertFalse(station.requested.is_set(), "the last playback was not restored")
        self.assertEqual(s.stop(), 0)

    def test_a_start_while_the_player_waits_for_a_slow_station_hands_over(self):
        """RememberState with a station that answers after seconds: the player has made its
        window and connects to the station on a worker ("Connecting"). A start meanwhile (past
        the start-up moment in which a handed-over file only joins the playlist) hands its file
        over and ends with 0 before the station answers; then the one player plays the file."""
        s = self.s
        station = harness.RadioStation(self.radio, ["Slow Radio"], answer_delay=6)
        self.addCleanup(station.close)
        settings = {"Playback": {"RememberState": 1}, "State": {"LastFile": station.url}}
        mark = s.speech_mark()
        s.start(settings=settings, window=False)
        self.assertTrue(station.requested.wait(20), "the player asks the station")
        s.wait_spoken("Connecting", 10, since=mark)
        code, _, err = s.run(self.tracks[6])
        self.assertEqual(code, 0, err)
        self.assertFalse(station.answered.is_set(), "the hand-over did not wait for the station")
        self.assertTrue(s.app.alive())
        s.main_window()
        s.wait_title("Sonderlane - Track 07", timeout=30)
        self.assertEqual(len(s.visible_windows("^Sonderlane( - .*)?$")), 1)
        self.assertEqual([app for app in s.apps if app.alive()], [s.app], "one player process")
        self.assertEqual(s.stop(), 0)

    def test_ten_hand_overs_at_once_become_one_playlist(self):
        """Ten processes, one file each, come while the player is kept off the processor, as a
        busy machine may keep it: it is stopped (SIGSTOP) while they start. Each sender connects,
        sends its file and waits for the answer before the next one starts, which fixes the
        order in which they connected. When the player runs again the ten records reach it
        together; each restarts the 300 ms batch delay, so they become one playlist, in the
        order of connection, started at its first entry."""
        s = self.s
        # Each change of track is announced, so the batch is heard when it starts.
        s.start(settings={"Speech": {"TrackChange": 1}})
        mark = s.speech_mark()
        senders = []
        t0 = time.monotonic()
        os.kill(s.app.pid, signal.SIGSTOP)
        try:
            for path in self.tracks:
                sender = s.spawn(path)
                senders.append(sender)

                def waiting():
                    if not sender.alive():
                        raise RuntimeError(f"a sender ended with {sender.proc.returncode} unanswered")
                    return harness.waits_for_answer(sender.pid)
                harness.wait_until(waiting, 10, 0.002, f"sender {len(senders)} to wait for its answer")
        finally:
            os.kill(s.app.pid, signal.SIGCONT)
        print(f"ten senders waited for the stopped player after {time.monotonic() - t0:.2f} s")
        self.assertEqual([app.wait(10) for app in senders], [0] * 10, "every hand-over ends with 0")
        first = s.wait_spoken(TRACK, 5, since=mark)
        # A second batch would start within the batch delay after the first.
        time.sleep(BATCH_DELAY + 0.5)
        self.assertEqual([t for t in s.spoken(mark) if TRACK.fullmatch(t)], ["Track 01"], "one batch")
        self.assertEqual(self.walk_playlist(first, 10), [f"Track {i:02d}" for i in range(1, 11)])
        self.assertEqual(s.stop(), 0)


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

    def test_a_settings_file_that_cannot_be_written_is_logged_with_its_cause(self):
        # The file becomes a folder while the player runs: the saves at exit cannot replace it;
        # the log says why, and the program still ends cleanly.
        s = self.s
        s.start()
        os.remove(s.settings_path)
        os.mkdir(s.settings_path)
        self.assertEqual(s.stop(), 0)
        with open(os.path.join(s.root, "state", "Sonderlane", "sonderlane.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn(f"[SETTINGS] Could not write {s.settings_path}: Is a directory", log)
        self.assertTrue(os.path.isdir(s.settings_path))  # nothing was put in its place

    def test_help_and_version(self):
        code, out, err = self.s.run("--help")
        self.assertEqual(code, 0, err)
        self.assertIn("Usage: sonderlane [FILE...]", out)
        code, out, err = self.s.run("--version")
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"^Sonderlane \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    harness.main()
