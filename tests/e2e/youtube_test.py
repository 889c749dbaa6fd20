# End to end: the YouTube window by keys in the real program. Without yt-dlp, Ctrl+Y says it is
# not configured. With a fake yt-dlp (a script this test writes where the program looks for
# yt-dlp, printing recorded --dump-json lines after a short wait, and "downloading" by copying a
# tone where -o says; asked by the video engine to describe a video, -J, it gives the address of
# the tone on a loopback server), Ctrl+Y opens the window, a search typed in it is spoken
# ("Searching", then the count) while the window keeps answering, the results are read through
# AT-SPI, Enter on one streams it through the video engine at once while its audio is fetched,
# then switches to the fetched file (or, where the engine has no sound output, says it waits for
# the download and plays that: the tone heard at the device), a second Enter plays it from
# the cache, and Escape closes the window, the main window answering keys again. Every control is
# named for screen readers and reached with Tab.
# Usage: youtube_test.py SONDERLANE FAKE_SPEECHD
import functools
import http.server
import json
import os
import re
import stat
import subprocess
import threading
import warnings

import atspi_bootstrap

if __name__ == "__main__":
    atspi_bootstrap.bootstrap(__file__)

import accessibility_test as a11y  # noqa: E402  (after the bus exists)
import harness  # noqa: E402

# pyatspi's text interface calls a method newer at-spi2 marks deprecated; the noise is not ours.
warnings.filterwarnings("ignore", category=DeprecationWarning)

WINDOW = [("edit", "Search or paste URL:"), ("list", "Results:"), ("button", "Load More"),
          ("button", "Download"), ("button", "Close")]
# Entries as yt-dlp --flat-playlist --dump-json prints them.
ENTRIES = [
    {"_type": "url", "ie_key": "Youtube", "id": "aaaaaaaaaaa", "url": "https://www.youtube.com/watch?v=aaaaaaaaaaa",
     "title": "First Tune", "duration": 212.0, "channel": "E2E Band", "channel_id": "UC1", "view_count": 10},
    {"_type": "url", "ie_key": "Youtube", "id": "bbbbbbbbbbb", "url": "https://www.youtube.com/watch?v=bbbbbbbbbbb",
     "title": "Second \"Tune\"", "duration": 3725, "channel": None, "uploader": "Uploader", "view_count": 5},
]


class YouTubeTest(a11y.DialogWalk, harness.SessionTest):
    tab_steps = 10
    session_options = {"dbus_address": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.focus = a11y.FocusWatch()

    def fake_ytdlp(self, lines, delay=0.0, audio=None, stream_url=None):
        """Writes the fake yt-dlp where the program looks first (the user's data folder); the
        file of the arguments it is run with. Asked to download (-o TEMPLATE), it copies `audio`
        there as an .m4a file when given, else writes nothing. Asked to describe a video (-J),
        it prints a description whose address is `stream_url` and leaves a file saying so."""
        folder = os.path.join(self.s.root, "data", "Sonderlane")
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "yt-dlp")
        output = os.path.join(self.s.root, "yt-dlp.out")
        args = os.path.join(self.s.root, "yt-dlp.args")
        with open(output, "w") as f:
            f.write("".join(line + "\n" for line in lines))
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{args}'\n")
            if stream_url:
                described = json.dumps({"id": "v", "title": "Streamed", "extractor": "youtube",
                                        "url": stream_url, "ext": "m4a", "protocol": "http"})
                f.write(f"case \" $* \" in *' -J '*) : > '{args}.described'; "
                        f"printf '%s\\n' '{described}'; exit 0;; esac\n")
            f.write(f"/bin/sleep {delay}\n"
                    "out=''; prev=''\n"
                    "for a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n")
            if audio:
                f.write(f"if [ -n \"$out\" ]; then /bin/cp '{audio}' "
                        "\"$(printf '%s' \"$out\" | /bin/sed 's/%(ext)s/m4a/')\"; exit 0; fi\n")
            f.write(f"/bin/cat '{output}'\n")
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        self.addCleanup(os.remove, path)
        return args

    def start(self):
        """Starts the program with a search path holding no program at all: the real yt-dlp of
        the machine, if there is one, is never found, never run."""
        empty = os.path.join(self.s.root, "empty-path")
        os.makedirs(empty, exist_ok=True)
        return self.s.start(settings=self.settings(), env={"PATH": empty})

    def focused(self, window):
        """The control holding the focus inside `window`: the last one a focus event named, or
        (when the focus was there before the events were watched) the one whose state says so."""
        now = self.focus.settle(1.0)
        if now is not None:
            return a11y.control_of(now)
        for acc in a11y.find_all(window, "text") + a11y.find_all(window, "list") + a11y.find_all(window, "table"):
            if acc.getState().contains(a11y.pyatspi.STATE_FOCUSED):
                return a11y.control_of(acc)
        return None

    def settings(self):
        # No key: the search service is never asked; its host is a closed port all the same, and
        # so is the site of the watch pages given to yt-dlp and the video engine.
        return {"YouTube": {"ApiKey": "", "ApiHost": "http://127.0.0.1:9", "WatchHost": "http://127.0.0.1:9"}}

    def serve(self, folder):
        """A loopback web server of `folder`'s files; its address."""
        class Quiet(http.server.SimpleHTTPRequestHandler):
            def log_message(self, *args):
                pass
        handler = functools.partial(Quiet, directory=folder)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        return f"http://127.0.0.1:{server.server_port}"

    def test_without_ytdlp_the_window_does_not_open(self):
        s = self.s
        self.start()
        s.focus()
        s.key("ctrl+y")
        box = s.dialog_window("YouTube")

        def alert():
            for window in a11y.children(self.app()):
                if a11y.role(window) in ("alert", "dialog"):
                    return window
            return None
        window = harness.wait_until(alert, 10, 0.05, "the box on AT-SPI")
        texts = [c.name for c in a11y.find_all(window, "label") if c.name]
        print(f"box: {a11y.role(window)} {window.name!r}, text {texts!r}")
        self.assertEqual(texts, ["yt-dlp is not configured. Please set the yt-dlp path in Options > YouTube tab."])
        self.assertFalse(a11y.find_all(window, "list"), "the YouTube window opened without yt-dlp")
        s.focus(box)
        s.key("Return")
        harness.wait_until(lambda: not s.visible_windows("^YouTube$"), 5, 0.05, "the box to close")
        s.focus()
        s.press("9", "Nothing playing")  # the main window answers keys again
        self.assertEqual(s.stop(), 0)

    def test_search_results_enter_and_escape(self):
        s = self.s
        tone = harness.make_tone(os.path.join(s.media, "tune.m4a"), seconds=6, freq=660, codec="aac")
        # The streamed copy has its index first, as a web server's file is read from the start.
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", tone, "-c", "copy", "-movflags", "+faststart",
                        os.path.join(s.media, "stream.m4a")], check=True)
        site = self.serve(s.media)
        args = self.fake_ytdlp(["WARNING: a line yt-dlp prints on its own"] + [json.dumps(e) for e in ENTRIES]
                               + ['{"id": "cut off'], delay=2.5, audio=tone, stream_url=site + "/stream.m4a")
        self.start()

        wid, window, _ = self.open_dialog("ctrl+y", "YouTube")
        named = a11y.controls(window)
        print(f"YouTube: controls {named}")
        for control in WINDOW:
            self.assertIn(control, named)
        self.assertEqual(self.focused(window), ("edit", "Search or paste URL:"))
        visits = self.tab_round()
        print(f"YouTube: Tab visits {visits}")
        # Load More is off until a page has a next one: Tab passes it by.
        self.assertReached([c for c in WINDOW if c != ("button", "Load More")], visits)
        s.key("shift+Tab")  # the round ended on the results: back to the search box
        harness.wait_until(lambda: self.focused(window) == ("edit", "Search or paste URL:"),
                           5, 0.05, "the search box to have the focus again")

        # The search runs while the window answers: a key typed meanwhile reaches the search box.
        s.xdotool("type", "--delay", "10", "e2e tunes")
        mark = s.key("Return")
        s.wait_spoken("Searching", 3, since=mark)
        s.xdotool("type", "--delay", "10", "!")
        edit = [c for c in a11y.find_all(window, "text")][0]
        harness.wait_until(lambda: edit.queryText().getText(0, -1) == "e2e tunes!", 1.0, 0.02,
                           "the key typed during the search")
        s.wait_spoken(re.compile(r"(Searching, )?2 results"), 10, since=mark)
        with open(args) as f:
            self.assertEqual(f.read().splitlines(), ["--flat-playlist", "--dump-json", "ytsearch25:e2e tunes"])

        lines = harness.wait_until(
            lambda: [c.name for c in a11y.find_all(window, "table cell") + a11y.find_all(window, "list item")
                     if c.name] or None, 5, 0.1, "the result lines")
        print(f"results: {lines}")
        self.assertEqual(lines, ['First Tune - E2E Band [3:32]', 'Second "Tune" - Uploader [1:02:05]'])

        # Enter on a result: it streams through the video engine at once while yt-dlp fetches its
        # audio into the cache, and the fetched file takes over (heard at the device, where the
        # effects apply); a second Enter plays it from the cache at once.
        s.key("Tab")
        harness.wait_until(lambda: self.focused(window) == ("list", "Results:"),
                           5, 0.05, "the results to have the focus")
        before = s.audio_offset()
        mark = s.key("Return")
        s.wait_spoken("Streaming, effects will activate shortly", 5, since=mark)
        # Where the video engine finds no sound output (this session has none), the stream cannot
        # play: the program says it waits for the download, and the download plays.
        ended = s.wait_spoken(re.compile(r"Effects activated|Playing"), 15, since=mark)
        print(f"after streaming: {ended}")
        self.assertTrue(os.path.exists(args + ".described"), "the video engine never asked yt-dlp")
        with open(args) as f:
            self.assertEqual(f.read().splitlines()[-1], "http://127.0.0.1:9/watch?v=" + ENTRIES[0]["id"])
        heard = s.find_sound(before, timeout=10)
        start, end = s.record(1.0, start=heard + harness.BYTES_PER_SECOND // 4)
        stats = s.sound_stats(start, end)
        print(f"YouTube audio at the device: {stats}")
        self.assertAlmostEqual(stats["freq"], 660, delta=15)
        self.assertTrue(s.visible_windows("^YouTube$"), "the window closed on Enter")
        s.press("Return", "Playing from cache")

        # Escape closes the window; the main window answers keys again (Ctrl+Y opens it anew).
        s.key("Escape")
        harness.wait_until(lambda: not s.visible_windows("^YouTube$"), 5, 0.05, "the window to close")
        self.open_dialog("ctrl+y", "YouTube")
        s.key("Escape")
        harness.wait_until(lambda: not s.visible_windows("^YouTube$"), 5, 0.05, "the window to close")
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
