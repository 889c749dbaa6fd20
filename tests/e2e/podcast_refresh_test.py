# End to end: podcast subscriptions refresh by themselves in the real program. A little after
# start-up it fetches every subscribed feed from servers on 127.0.0.1: the good feed's episodes
# are recorded while another server never answers, the window answers keys meanwhile, and
# closing the program in the middle ends it at once (the silent fetch is cancelled, not waited
# for). On the next start the feed has gained an episode: it is recorded as new.
# Usage: podcast_refresh_test.py SONDERLANE FAKE_SPEECHD
import http.server
import os
import socket
import sqlite3
import threading
import time

import harness

FIRST_ROUND_DELAY = 10  # seconds after start-up (kFirstRefreshDelay)


def rss(names):
    items = "".join(f"<item><title>{n}</title><enclosure url=\"http://127.0.0.1:9/{n}.mp3\" "
                    f"type=\"audio/mpeg\"/><guid>{n}</guid></item>" for n in names)
    return f"<?xml version=\"1.0\"?><rss><channel><title>Loopback</title>{items}</channel></rss>"


class FeedServer:
    """/good.rss answers the current feed text; /silent.rss reads the request and never answers."""

    def __init__(self):
        self.body = rss(["one", "two"])
        self.silent = []  # connections held open
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                if self.path == "/silent.rss":
                    owner.silent.append(self.connection)
                    time.sleep(120)  # never answers; the program's fetch gives up or is cancelled
                    return
                data = owner.body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/rss+xml")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def close(self):
        self.httpd.shutdown()
        for conn in self.silent:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        self.httpd.server_close()


class PodcastRefreshTest(harness.SessionTest):
    def db_path(self):
        return os.path.join(self.s.config, "Sonderlane", "Sonderlane.db")

    def query(self, sql):
        db = sqlite3.connect(self.db_path(), timeout=5)
        try:
            return db.execute(sql).fetchall()
        finally:
            db.close()

    def test_subscriptions_refresh_by_themselves_and_a_silent_server_holds_nothing_back(self):
        s = self.s
        server = FeedServer()
        self.addCleanup(server.close)
        # A library with two subscriptions, as an earlier version of the program left it.
        os.makedirs(os.path.dirname(self.db_path()), exist_ok=True)
        db = sqlite3.connect(self.db_path())
        db.execute("CREATE TABLE podcast_subscriptions (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
                   "name TEXT NOT NULL,  feed_url TEXT NOT NULL UNIQUE,  image_url TEXT,  "
                   "last_updated INTEGER NOT NULL);")
        db.execute("INSERT INTO podcast_subscriptions (name, feed_url, image_url, last_updated) "
                   "VALUES ('A silent feed', ?, '', 1), ('B good feed', ?, '', 1);",
                   (server.url("/silent.rss"), server.url("/good.rss")))
        db.commit()
        db.close()

        started = time.monotonic()
        s.start()
        window_s = time.monotonic() - started
        # The good feed is recorded while the silent one still waits (its fetch time-out is 20 s).
        harness.wait_until(lambda: self.query("SELECT count(*) FROM podcast_episodes")[0][0] == 2,
                           FIRST_ROUND_DELAY + 10, 0.1, "the good feed's episodes")
        recorded_s = time.monotonic() - started
        harness.wait_until(lambda: len(server.silent) == 1, 5, 0.05, "the silent server's request")
        self.assertEqual(self.query("SELECT name FROM podcast_subscriptions WHERE last_updated > 1"),
                         [("B good feed",)])
        # The first record of a feed makes nothing new.
        self.assertEqual(self.query("SELECT count(*) FROM podcast_episodes WHERE looked = 0"), [(0,)])
        # The window answers keys meanwhile.
        s.press("x", "Playlist is empty.")
        # Closing now cancels the silent fetch: the program ends at once.
        closing = time.monotonic()
        self.assertEqual(s.stop(timeout=10), 0)
        closed_s = time.monotonic() - closing
        print(f"window after {window_s:.2f} s; the good feed recorded {recorded_s:.1f} s after "
              f"start (the first round waits {FIRST_ROUND_DELAY} s); closed {closed_s:.2f} s after "
              f"SIGTERM with the silent fetch pending")

        # The feed gains an episode: the next start's round records it as new.
        server.body = rss(["zero", "one", "two"])
        s.start()
        harness.wait_until(lambda: self.query("SELECT title FROM podcast_episodes WHERE looked = 0"),
                           FIRST_ROUND_DELAY + 10, 0.1, "the new episode")
        self.assertEqual(self.query("SELECT title FROM podcast_episodes WHERE looked = 0"), [("zero",)])
        self.assertEqual(s.stop(timeout=10), 0)


if __name__ == "__main__":
    harness.main()
