# End to end: podcasts by keys in the real program. Ctrl+Shift+P opens the Podcasts dialog, read
# through AT-SPI as Orca reads it (every control named by its caption and reached with Tab on both
# tabs); Add URL subscribes to a feed served on this machine, Enter on the subscription loads its
# episodes and moves to them, Enter on an episode plays it (a real audio file served by the test,
# heard on SDL's disk device), and a search of an iTunes directory served on this machine lists
# its podcasts. Every text the program speaks is captured.
# Usage: podcasts_test.py SONDERLANE FAKE_SPEECHD
import http.server
import json
import os
import sqlite3
import threading

import atspi_bootstrap

if __name__ == "__main__":
    atspi_bootstrap.bootstrap(__file__)

import accessibility_test as a11y  # noqa: E402  (after the bus exists)
import harness  # noqa: E402

# What the Podcasts dialog shows on each tab, in window order, and what Tab visits there.
SUBSCRIPTIONS_TAB = [("list", "Subscriptions:"), ("list", "Episodes:"), ("edit", "Description"),
                     ("button", "Download"), ("button", "Download All"), ("button", "Export OPML..."),
                     ("button", "Refresh")]
SEARCH_TAB = [("edit", "Search iTunes:"), ("button", "Search"), ("list", "Search results"),
              ("button", "Subscribe"), ("button", "Import OPML..."), ("button", "Add URL...")]
ADD_PODCAST = [("edit", "Feed URL:"), ("edit", "Username:"), ("edit", "Password:"), ("button", "Cancel"),
               ("button", "OK")]


class FeedServer:
    """A podcast feed with two episodes, their audio files and an iTunes search answer, on
    127.0.0.1."""

    def __init__(self, audio_path):
        with open(audio_path, "rb") as f:
            audio = f.read()
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                path = self.path.split("?")[0]
                if path == "/feed.xml":
                    body, kind = server.feed().encode(), "application/rss+xml"
                elif path == "/search":
                    body = json.dumps({"resultCount": 1, "results": [{
                        "collectionName": "Searched Cast", "artistName": "Loop Artist",
                        "feedUrl": server.url + "/feed.xml"}]}).encode()
                    kind = "application/json"
                elif path in ("/first.mp3", "/second.mp3"):
                    body, kind = audio, "audio/mpeg"
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def feed(self):
        items = ""
        for title, path, text in (("First Episode", "/first.mp3", "The first one"),
                                  ("Second Episode", "/second.mp3", "The second one")):
            items += (f"<item><title>{title}</title><description>&lt;p&gt;{text}&lt;/p&gt;</description>"
                      f"<pubDate>Tue, 02 Jan 2024 10:00:00 GMT</pubDate>"
                      f'<enclosure url="{self.url}{path}" type="audio/mpeg"/></item>')
        return f'<?xml version="1.0"?><rss version="2.0"><channel><title>E2E Cast</title>{items}</channel></rss>'

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class PodcastsTest(a11y.DialogWalk, harness.SessionTest):
    session_options = {"dbus_address": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.focus = a11y.FocusWatch()
        cls.mp3 = harness.make_tone(os.path.join(cls.s.media, "episode.mp3"), seconds=20, freq=880,
                                    codec="libmp3lame")

    def database(self):
        return os.path.join(self.s.config, "Sonderlane", "Sonderlane.db")

    def subscriptions(self):
        with sqlite3.connect(self.database()) as db:
            rows = db.execute("SELECT name, feed_url FROM podcast_subscriptions ORDER BY id").fetchall()
        db.close()
        return rows

    # -- AT-SPI --

    def focused(self, control, timeout=5):
        """Waits until the last object that took the focus belongs to `control`."""
        def now():
            a11y.pump(0.05)
            return self.focus.events and a11y.control_of(self.focus.events[-1]) == control
        try:
            harness.wait_until(now, timeout, 0.05, f"{control} to have the focus")
        except TimeoutError:
            last = [a11y.control_of(e) for e in self.focus.events[-3:]]
            raise TimeoutError(f"{control} did not take the focus; the last focused: {last}") from None

    # -- the test --

    def test_subscribe_load_play_and_search(self):
        s = self.s
        feeds = FeedServer(self.mp3)
        self.addCleanup(feeds.close)
        s.start(settings={"Podcasts": {"ITunesHost": feeds.url, "AutoRefreshHours": 0}})

        # Ctrl+Shift+P: every control of both tabs is named; the focus is on the subscriptions.
        wid, dialog, mark = self.open_dialog("ctrl+shift+p", "Podcasts")
        named = a11y.controls(dialog)
        print(f"Podcasts: controls {named}")
        for control in SUBSCRIPTIONS_TAB + SEARCH_TAB + [("button", "Close")]:
            self.assertIn(control, named)
        self.assertEqual(a11y.control_of(self.focus.settle()), ("list", "Subscriptions:"))
        s.key("shift+Tab")  # back from the list: Tab goes round from there
        visits = self.tab_round()
        print(f"Subscriptions tab: Tab visits {visits}")
        self.assertReached(SUBSCRIPTIONS_TAB + [("button", "Close")], visits)

        # The Search tab: Tab reaches all its controls.
        self.focus.events.clear()
        s.key("ctrl+Tab")
        visits = self.tab_round()
        print(f"Search tab: Tab visits {visits}")
        self.assertReached(SEARCH_TAB + [("button", "Close")], visits)

        # Add URL: the Add Podcast dialog, its fields named and reached; the feed is subscribed.
        add_wid, add, _ = self.open_dialog("alt+a", "Add Podcast", wid)
        named = a11y.controls(add)
        print(f"Add Podcast: controls {named}")
        for control in ADD_PODCAST:
            self.assertIn(control, named)
        self.assertEqual(a11y.control_of(self.focus.settle()), ("edit", "Feed URL:"))
        s.xdotool("type", "--delay", "5", feeds.url + "/feed.xml")
        mark = s.key("Return")
        s.wait_spoken("Podcast added", 10, since=mark)
        self.assertIn("Fetching feed", s.spoken(mark))
        self.assertEqual(self.subscriptions(), [("E2E Cast", feeds.url + "/feed.xml")])

        # Back on the Subscriptions tab, Enter loads the episodes and moves to them.
        s.focus(wid)
        self.focus.events.clear()
        s.key("ctrl+Tab")
        self.focused(("list", "Subscriptions:"))
        mark = s.key("Return")
        s.wait_spoken("2 episodes", 10, since=mark)
        self.assertIn("Loading episodes", s.spoken(mark))
        self.focused(("list", "Episodes:"))
        lines = [c.name for c in a11y.find_all(dialog, "table cell") if c.name.startswith(("First", "Second"))]
        print(f"episode lines: {lines}")
        self.assertIn("First Episode (02 Jan 2024) - The first one", lines)
        description = [c for c in a11y.find_all(dialog, "text") if c.name == "Description"]
        self.assertTrue(description)
        text = description[0].queryText()
        self.assertEqual(text.getText(0, -1).strip(), "The first one")

        # Enter plays the episode (the file served here is heard); the dialog stays.
        start = s.audio_offset()
        mark = s.key("Return")
        s.wait_spoken("Playing", 10, since=mark)
        s.find_sound(start, 15)
        self.assertIn("/first.mp3", feeds.requests)
        self.assertTrue(s.visible_windows("^Podcasts$"), "the dialog closed when the episode played")

        # The search finds the directory's podcast.
        s.focus(wid)
        self.focus.events.clear()
        s.key("ctrl+Tab")
        self.focused(("edit", "Search iTunes:"))
        s.xdotool("type", "--delay", "10", "loop")
        mark = s.key("Return")
        s.wait_spoken("1 results", 10, since=mark)
        self.assertIn("Searching", s.spoken(mark))
        self.assertIn("/search?term=loop&media=podcast&limit=25", feeds.requests)
        self.focused(("list", "Search results"))
        mark = s.key("alt+u")
        s.wait_spoken("Already subscribed or failed", 5, since=mark)

        # Escape closes the dialog.
        s.key("Escape")
        harness.wait_until(lambda: not s.visible_windows("^Podcasts$"), 5, 0.05, "the dialog to close")
        print(f"spoken: {s.spoken(0)}")
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
