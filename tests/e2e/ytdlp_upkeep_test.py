# End to end: the real program keeps its own yt-dlp current. A few seconds after start-up it asks
# a release server on 127.0.0.1 for the newest tag and downloads the program through three
# redirects into $XDG_DATA_HOME/Sonderlane/yt-dlp, executable, while the window answers keys; at
# exit the settings name that copy as the yt-dlp in use and remember its tag. The next start finds
# the same tag and downloads nothing; a newer tag replaces the copy.
# Usage: ytdlp_upkeep_test.py SONDERLANE FAKE_SPEECHD
import http.server
import json
import os
import stat
import subprocess
import threading
import time

import harness

UPKEEP_DELAY = 5  # seconds after start-up (kYtdlpUpkeepDelay)
RELEASE_PATH = "/repos/yt-dlp/yt-dlp/releases/latest"
DOWNLOAD_PATH = "/yt-dlp/yt-dlp/releases/latest/download/yt-dlp"


def program(tag):
    return f"#!/bin/sh\necho {tag}\n".encode()


class ReleaseServer:
    """The release information and the program, the latter behind three redirects."""

    def __init__(self):
        self.tag = "2025.01.15"
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                owner.requests.append(self.path)
                hops = {DOWNLOAD_PATH: "/hop1", "/hop1": "/hop2", "/hop2": "/asset"}
                if self.path in hops:
                    self.send_response(302)
                    self.send_header("Location", owner.url(hops[self.path]))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if self.path == RELEASE_PATH:
                    data = json.dumps({"tag_name": owner.tag, "assets": []}, indent=2).encode()
                elif self.path == "/asset":
                    data = program(owner.tag)
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path=""):
        return f"http://127.0.0.1:{self.port}{path}"

    def count(self, path):
        return self.requests.count(path)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class YtdlpUpkeepTest(harness.SessionTest):
    def test_the_newest_release_becomes_the_yt_dlp_in_use(self):
        s = self.s
        server = ReleaseServer()
        self.addCleanup(server.close)
        kept = os.path.join(s.root, "data", "Sonderlane", "yt-dlp")
        if os.path.exists(kept):
            os.remove(kept)
        hosts = {"YouTube": {"YtdlpApiHost": server.url(), "YtdlpDownloadHost": server.url()}}

        started = time.monotonic()
        s.start(settings=hosts)
        harness.wait_until(lambda: server.count("/asset") == 1 and os.path.exists(kept),
                           UPKEEP_DELAY + 15, 0.1, "the downloaded yt-dlp")
        downloaded_s = time.monotonic() - started
        self.assertEqual(os.stat(kept).st_mode & 0o777, 0o755)
        self.assertEqual(subprocess.run([kept], capture_output=True, timeout=10).stdout, b"2025.01.15\n")
        self.assertEqual(sorted(os.listdir(os.path.dirname(kept))), ["yt-dlp"])
        s.press("x", "Playlist is empty.")  # the window answers meanwhile, and nothing was said
        self.assertFalse([t for t in s.spoken() if "yt-dlp" in t.lower()])
        self.assertEqual(s.stop(timeout=10), 0)
        youtube = s.settings()["youtube"]
        self.assertEqual(youtube["ytdlpversion"], "2025.01.15")
        self.assertEqual(youtube["ytdlppath"], kept)
        print(f"yt-dlp downloaded {downloaded_s:.1f} s after start (the check waits {UPKEEP_DELAY} s)")

        # The same tag: asked, nothing downloaded.
        s.start()
        harness.wait_until(lambda: server.count(RELEASE_PATH) == 2, UPKEEP_DELAY + 15, 0.1,
                           "the second release check")
        time.sleep(1)
        self.assertEqual(server.count("/asset"), 1)
        self.assertEqual(s.stop(timeout=10), 0)

        # A newer tag replaces the copy.
        server.tag = "2025.02.01"
        s.start()
        harness.wait_until(lambda: server.count("/asset") == 2, UPKEEP_DELAY + 15, 0.1,
                           "the newer yt-dlp")
        harness.wait_until(
            lambda: subprocess.run([kept], capture_output=True, timeout=10).stdout == b"2025.02.01\n",
            5, 0.1, "the newer copy in place")
        self.assertEqual(s.stop(timeout=10), 0)
        self.assertEqual(s.settings()["youtube"]["ytdlpversion"], "2025.02.01")


if __name__ == "__main__":
    harness.main()
