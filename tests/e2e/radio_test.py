# End to end: internet radio by keys in the real program. A favorite (in the library database
# before the start) is played from the radio dialog's list with Enter, its song titles are
# announced and kept in the song history; Ctrl+D on a station already kept says so; a search of a
# directory served on this machine finds a station that then plays; Ctrl+D on a new station opens
# the Add Radio Station dialog, which adds it. A favorite served by Debian's Icecast server plays
# the same way, its title changes (set as a broadcaster's encoder sets them) announced and kept.
# The dialogs are read through AT-SPI as Orca reads them: every control
# named by its caption and reached with Tab.
# Usage: radio_test.py SONDERLANE FAKE_SPEECHD
import http.server
import json
import os
import re
import sqlite3
import sys
import threading

import atspi_bootstrap

if __name__ == "__main__":
    atspi_bootstrap.bootstrap(__file__)

import accessibility_test as a11y  # noqa: E402  (after the bus exists)
import harness  # noqa: E402
from icecast import Icecast  # noqa: E402

# What the radio dialog shows on each tab, in window order, and what Tab visits there.
FAVORITES_TAB = [("list", "Favorites"), ("button", "Add..."), ("button", "Import..."), ("button", "Export...")]
SEARCH_TAB = [("choice", "Source:"), ("edit", "Search term"), ("button", "Search"), ("choice", "Country:"),
              ("list", "Stations:"), ("button", "Add to Favorites")]
STATION_DIALOG = [("edit", "Station name:"), ("edit", "Stream URL:"), ("button", "Cancel"), ("button", "OK")]


class Directory:
    """A RadioBrowser directory on 127.0.0.1: its countries, and one station for any search."""

    def __init__(self, station_url):
        answers = {
            "/json/countries": [{"name": "Germany", "stationcount": 9}],
            "/json/stations/search": [{"name": "Searched Radio", "url_resolved": station_url,
                                       "country": "Germany", "bitrate": 128}],
        }
        self.requests = []
        directory = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                directory.requests.append(self.path)
                body = answers.get(self.path.split("?")[0])
                if body is None:
                    self.send_error(404)
                    return
                data = json.dumps(body).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class RadioTest(a11y.DialogWalk, harness.SessionTest):
    tab_steps = 14
    session_options = {"dbus_address": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.focus = a11y.FocusWatch()
        cls.mp3 = harness.make_tone(os.path.join(cls.s.media, "radio.mp3"), seconds=20, freq=1000,
                                    codec="libmp3lame")

    def station(self, titles):
        station = harness.RadioStation(self.mp3, titles, switch=8)
        self.addCleanup(station.close)
        return station

    def database(self):
        return os.path.join(self.s.config, "Sonderlane", "Sonderlane.db")

    def keep_favorite(self, name, url):
        """Writes a favorite into the database before the program starts, as the program makes
        the table."""
        os.makedirs(os.path.dirname(self.database()), exist_ok=True)
        with sqlite3.connect(self.database()) as db:
            db.execute("CREATE TABLE IF NOT EXISTS radio_favorites (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
                       "name TEXT NOT NULL,  url TEXT NOT NULL,  created INTEGER NOT NULL);")
            db.execute("INSERT INTO radio_favorites (name, url, created) VALUES (?, ?, 1700000000)", (name, url))
        db.close()

    def favorites(self):
        with sqlite3.connect(self.database()) as db:
            rows = db.execute("SELECT name, url FROM radio_favorites ORDER BY id").fetchall()
        db.close()
        return rows

    def song_history(self):
        """Opens the Song History dialog and reads its lines."""
        _, history, _ = self.open_dialog("ctrl+shift+h", "Song History")
        lines = harness.wait_until(
            lambda: [c.name for c in a11y.find_all(history, "table cell") if c.name] or None, 5, 0.1,
            "the song history's lines")
        print(f"song history: {lines}")
        return lines

    # -- the test --

    def test_favorites_search_and_adding_the_stream_playing(self):
        s = self.s
        favorite = self.station(["Favorite Song One", "Favorite Song Two"])
        searched = self.station(["Searched Song"])
        fresh = self.station(["Fresh Song"])
        directory = Directory(searched.url)
        self.addCleanup(directory.close)
        self.keep_favorite("E2E Favorite", favorite.url)
        hosts = {"RadioBrowserHost": directory.url, "TuneInHost": directory.url, "IHeartHost": directory.url}
        s.start(settings={"Speech": {"TrackChange": 1}, "Radio": hosts})

        # Ctrl+R: the focus is on the favorites list; Enter plays the favorite, the dialog stays.
        wid, dialog, _ = self.open_dialog("ctrl+r", "Internet Radio")
        named = a11y.controls(dialog)
        print(f"Internet Radio: controls {named}")
        for control in FAVORITES_TAB + SEARCH_TAB + [("button", "Close")]:
            self.assertIn(control, named)
        self.assertEqual(a11y.control_of(self.focus.settle()), ("list", "Favorites"))
        mark = s.key("Return")
        s.wait_spoken("Favorite Song One", 15, since=mark)
        s.wait_spoken("Favorite Song Two", 15, since=mark)
        self.assertTrue(s.visible_windows("^Internet Radio$"), "the dialog closed when the station played")
        s.focus(wid)
        self.focus.events.clear()
        s.key("shift+Tab")  # back from the list: Tab goes round from there
        visits = self.tab_round()
        print(f"Favorites tab: Tab visits {visits}")
        self.assertReached(FAVORITES_TAB + [("button", "Close")], visits)

        # Ctrl+D while the favorite plays: it is kept already.
        s.key("Escape")
        harness.wait_until(lambda: not s.visible_windows("^Internet Radio$"), 5, 0.05, "the dialog to close")
        s.focus()
        s.press("ctrl+d", "Stream already in favorites")

        # The Search tab: its controls in Tab order; a search finds the served station.
        wid, dialog, _ = self.open_dialog("ctrl+r", "Internet Radio")
        self.focus.settle()
        self.focus.events.clear()
        s.key("ctrl+Tab")
        visits = self.tab_round()
        print(f"Search tab: Tab visits {visits}")
        self.assertReached(SEARCH_TAB + [("button", "Close")], visits)
        harness.wait_until(lambda: any(p.startswith("/json/countries") for p in directory.requests), 5, 0.05,
                           "the country list to be asked for")
        # The round ended in the search field.
        self.assertEqual(visits[-1], ("edit", "Search term"))
        s.xdotool("type", "--delay", "10", "searched")
        mark = s.key("Return")
        s.wait_spoken(re.compile(r"(Searching, )?Found 1 stations"), 10, since=mark)
        self.assertTrue(any(text.startswith("Searching") for text in s.spoken(mark)), s.spoken(mark))
        self.assertIn("/json/stations/search?limit=100&hidebroken=true&name=searched", directory.requests)
        mark = s.key("Return")
        s.wait_spoken("Searched Song", 15, since=mark)
        s.key("Escape")
        harness.wait_until(lambda: not s.visible_windows("^Internet Radio$"), 5, 0.05, "the dialog to close")

        # The song titles heard are in the Song History.
        lines = self.song_history()
        for title in ("Favorite Song Two", "Favorite Song One"):
            self.assertTrue(any(line.startswith(title) for line in lines), f"{title} not in {lines}")
        s.key("Escape")
        harness.wait_until(lambda: not s.visible_windows("^Song History$"), 5, 0.05, "the history to close")

        # Ctrl+D on a new station: the Add Radio Station dialog, the address filled in.
        s.focus()
        s.key("ctrl+u")
        s.focus(s.dialog_window("Open URL"))
        s.xdotool("type", "--delay", "10", fresh.url)
        mark = s.key("Return")
        s.wait_spoken("Fresh Song", 15, since=mark)
        wid, add, mark = self.open_dialog("ctrl+d", "Add Radio Station")
        named = a11y.controls(add)
        print(f"Add Radio Station: controls {named}")
        for control in STATION_DIALOG:
            self.assertIn(control, named)
        visits = self.tab_round()
        print(f"Add Radio Station: Tab visits {visits}")
        self.assertReached(STATION_DIALOG, visits)
        s.key("shift+Tab")  # Tab went round to the name field
        harness.wait_until(lambda: a11y.control_of(self.focus.settle(1.0) or add) == ("edit", "Station name:"),
                           5, 0.05, "the name field to have the focus")
        s.xdotool("type", "--delay", "10", "Fresh Radio")
        s.press("Return", "Station added", timeout=5)
        self.assertEqual(self.favorites(), [("E2E Favorite", favorite.url), ("Fresh Radio", fresh.url)])
        self.assertEqual(s.stop(), 0)

    def test_a_favorite_on_icecast_announces_its_title_changes(self):
        if harness.missing_tools(("icecast2",)):
            self.skipTest("no icecast2")
        s = self.s
        ice = Icecast()
        self.addCleanup(ice.close)
        ice.feed("/live.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"], "mp3", "audio/mpeg")
        ice.wait_live("/live.mp3")
        ice.set_title("/live.mp3", "Icecast Song One")
        self.keep_favorite("Icecast Favorite", ice.url("/live.mp3"))
        s.start(settings={"Speech": {"TrackChange": 1},
                          "Radio": {"RadioBrowserHost": "http://127.0.0.1:9", "TuneInHost": "http://127.0.0.1:9",
                                    "IHeartHost": "http://127.0.0.1:9"}})

        self.open_dialog("ctrl+r", "Internet Radio")
        self.assertEqual(a11y.control_of(self.focus.settle()), ("list", "Favorites"))
        mark = s.key("Return")
        s.wait_spoken("Icecast Song One", 15, since=mark)
        mark = s.speech_mark()
        ice.set_title("/live.mp3", "Icecast Song Two")
        s.wait_spoken("Icecast Song Two", 15, since=mark)
        s.key("Escape")
        harness.wait_until(lambda: not s.visible_windows("^Internet Radio$"), 5, 0.05, "the dialog to close")

        lines = self.song_history()
        self.assertTrue(any(line.startswith("Icecast Song Two") for line in lines), lines)
        s.key("Escape")
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
