#!/usr/bin/env python3
# Station start benchmark: how long a radio station takes from the open to its first sound, in
# Sonderlane and in mpv, on the same Icecast mounts in the same run.
#
# A private Icecast server (Debian's icecast2, its own XML configuration in a temporary folder,
# an unprivileged port on 127.0.0.1, the usual 64 KiB burst for new listeners) carries three
# stations that ffmpeg feeds in real time with a sine: MP3 (128 kbit/s), AAC (ADTS, 128 kbit/s)
# and Ogg Vorbis (quality 4, in pages of a quarter second, as streaming encoders write them).
# Icecast serves a new listener when its source next writes, so an open waits for up to one
# page (or frame) of the source: each open therefore begins after a random pause of up to a
# second, the same for both players (seeded), so that neither always lands on the same phase.
# Both players are started once and left running, idle, and both play through SDL's disk audio
# driver, which writes what the device takes, in real time, to a file. One open is timed as:
#   Sonderlane: Ctrl+U, the address typed into the Open URL box; the clock starts just before
#               Enter is sent (xdotool), as a user's Enter would;
#   mpv:        started with --idle and a control socket; the clock starts just before
#               "loadfile URL" is written to the socket (mpv opens its output for each file,
#               so its capture file is removed first and scanned from its start);
# and stops when the player's capture file first holds a non-zero sample after that moment
# (polled every millisecond). Then the station is stopped (V in Sonderlane, "stop" in mpv)
# and the next open follows once the player's output has been silent for 0.3 s. The opens go in turns, RUNS of each player per station; the
# medians are printed with their ratio (below 1: Sonderlane sounds sooner).
# Usage: bench/station_start.py [SONDERLANE [FAKE_SPEECHD]] [--runs N]   (default: build/ binaries)
import argparse
import json
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import threading
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402
from icecast import Icecast  # noqa: E402

# (name, mount, ffmpeg encoder arguments, ffmpeg muxer, Content-Type)
STATIONS = [
    ("MP3", "/bench.mp3", ["-c:a", "libmp3lame", "-b:a", "128k"], "mp3", "audio/mpeg"),
    ("AAC", "/bench.aac", ["-c:a", "aac", "-b:a", "128k"], "adts", "audio/aac"),
    ("Ogg Vorbis", "/bench.ogg", ["-c:a", "libvorbis", "-q:a", "4", "-page_duration", "250000"],
     "ogg", "application/ogg"),
]


def first_sound(path, offset, started, timeout=20.0):
    """Seconds from `started` until `path` holds a non-zero byte after byte `offset`."""
    end = started + timeout
    while time.monotonic() < end:
        try:
            with open(path, "rb") as f:
                f.seek(0, os.SEEK_END)
                if f.tell() < offset:
                    offset = 0  # the file was made anew (an output device opened again)
                f.seek(offset)
                data = f.read()
        except FileNotFoundError:
            data = b""
        if data.count(0) != len(data):
            return time.monotonic() - started
        offset += len(data) - len(data) % 4
        time.sleep(0.001)
    raise TimeoutError(f"no sound in {path} within {timeout} s")


def wait_silent(path, seconds=0.3, timeout=10.0):
    """Waits until `path` holds only zeros for its last `seconds`, or has stopped growing for
    that long (a player that closes its output when stopped): what played is over."""
    want = int(seconds * harness.BYTES_PER_SECOND) // harness.FRAME_BYTES * harness.FRAME_BYTES
    last = {"size": -1, "since": time.monotonic()}

    def silent():
        size = file_size(path) // harness.FRAME_BYTES * harness.FRAME_BYTES
        now = time.monotonic()
        if size != last["size"]:
            last["size"], last["since"] = size, now
        elif now - last["since"] >= seconds:
            return True
        if size < want:
            return False
        with open(path, "rb") as f:
            f.seek(size - want)
            data = f.read(want)
        return data.count(0) == len(data)
    harness.wait_until(silent, timeout, 0.02, f"silence in {path}")


def file_size(path):
    try:
        return os.path.getsize(path)
    except FileNotFoundError:
        return 0


class Mpv:
    def __init__(self, session):
        self.out = os.path.join(session.root, "mpv.raw")
        self.sock_path = os.path.join(session.root, "mpv.sock")
        env = dict(session.env, SDL_DISKAUDIOFILE=self.out)
        with open(os.path.join(session.logs, "mpv.log"), "wb") as log:
            self.proc = subprocess.Popen(
                [shutil.which("mpv"), "--no-config", "--no-video", "--really-quiet", "--idle=yes",
                 "--ao=sdl", f"--input-ipc-server={self.sock_path}"],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                preexec_fn=harness._die_with_parent)
        harness.wait_until(lambda: os.path.exists(self.sock_path), 10, 0.02, "mpv's socket")
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.sock_path)
        # mpv writes its replies and events to the socket; unread, they would fill it and mpv
        # would stop reading commands.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        try:
            while self.sock.recv(65536):
                pass
        except OSError:
            pass

    def command(self, *args):
        self.sock.sendall(json.dumps({"command": list(args)}).encode() + b"\n")

    def open_once(self, url, pause):
        time.sleep(pause)
        # mpv opens its output anew for each file, and SDL then writes the file from its start:
        # the old one goes, so that what the new output writes is all that is scanned.
        if os.path.exists(self.out):
            os.remove(self.out)
        started = time.monotonic()
        self.command("loadfile", url)
        took = first_sound(self.out, 0, started)
        self.command("stop")
        wait_silent(self.out)
        return took

    def close(self):
        self.sock.close()
        self.proc.terminate()
        self.proc.wait(10)


def sonderlane_open_once(s, url, pause):
    s.focus()
    s.key("ctrl+u")
    s.focus(s.dialog_window("Open URL"))
    s.xdotool("type", "--delay", "5", url)
    time.sleep(pause)
    offset = s.audio_offset()
    started = time.monotonic()
    s.xdotool("key", "Return")
    took = first_sound(s.audio_path, offset, started)
    s.focus()
    s.key("v")  # Stop: a live stream is released
    wait_silent(s.audio_path)
    return took


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("sonderlane", nargs="?", default=os.path.join(root, "build", "sonderlane"))
    parser.add_argument("fake_speechd", nargs="?", default=os.path.join(root, "build", "fake_speechd"))
    parser.add_argument("--runs", type=int, default=9)
    args = parser.parse_args()
    missing = harness.missing_tools(("mpv", "icecast2"))
    if missing:
        print(f"station start bench: needs {', '.join(missing)}", file=sys.stderr)
        return 2

    ice = Icecast()
    try:
        for _, mount, codec_args, muxer, content_type in STATIONS:
            ice.feed(mount, codec_args, muxer, content_type)
        for _, mount, *_ in STATIONS:
            ice.wait_live(mount)
        time.sleep(5)  # every mount holds its full burst for new listeners
        with harness.Session(args.sonderlane, args.fake_speechd) as s:
            s.start(settings={"Speech": {"TrackChange": 0}})
            mpv = Mpv(s)
            try:
                results = []
                for name, mount, *_ in STATIONS:
                    url = ice.url(mount)
                    # One open of each that is not counted: caches, the decoders' first load.
                    sonderlane_open_once(s, url, 0.2)
                    mpv.open_once(url, 0.2)
                    times = {"sonderlane": [], "mpv": []}
                    phases = random.Random(name)
                    for _ in range(args.runs):
                        times["sonderlane"].append(sonderlane_open_once(s, url, phases.random()))
                        times["mpv"].append(mpv.open_once(url, phases.random()))
                    results.append((name, times))
            finally:
                mpv.close()
    finally:
        ice.close()

    for name, times in results:
        print(f"{name}:")
        for player, values in times.items():
            print(f"  {player:10s} first sound after: median {statistics.median(values) * 1000:6.0f} ms "
                  f"(min {min(values) * 1000:.0f}, max {max(values) * 1000:.0f}, {len(values)} runs)")
        ratio = statistics.median(times["sonderlane"]) / statistics.median(times["mpv"])
        print(f"  ratio sonderlane / mpv: {ratio:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
