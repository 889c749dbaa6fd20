#!/usr/bin/env python3
# Start-up benchmark: the time from starting `sonderlane FILE` to the first non-silent sample at
# the audio device, against `mpv --no-video FILE` on the same file and machine. Both play through
# SDL's disk audio driver (mpv with --ao=sdl), which writes what the device takes, in real time,
# to a file; the time is taken when that file first holds a sample that is not zero. The median
# of RUNS starts of each, taken in turns, is printed with their ratio (below 1: Sonderlane
# sounds sooner). Sonderlane runs with the end-to-end harness's private X server and speech
# stand-in, with the profile its first start made (a usual start, not a first one).
# Usage: bench/startup.py [SONDERLANE [FAKE_SPEECHD]] [--runs N]   (default: build/ binaries)
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def first_sound(path, started, proc, timeout=15.0):
    """Seconds from `started` until `path` holds a non-zero byte (polled every millisecond)."""
    end = started + timeout
    offset = 0
    while time.monotonic() < end:
        try:
            with open(path, "rb") as f:
                f.seek(offset)
                data = f.read()
        except FileNotFoundError:
            data = b""
        if data.count(0) != len(data):
            return time.monotonic() - started
        offset += len(data) - len(data) % 4
        if proc.poll() is not None:
            raise RuntimeError(f"{proc.args[0]} ended with {proc.returncode} before it sounded")
        time.sleep(0.001)
    raise TimeoutError(f"no sound from {proc.args[0]} within {timeout} s")


def run_once(cmd, env, out_path, cwd):
    if os.path.exists(out_path):
        os.remove(out_path)
    started = time.monotonic()
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        return first_sound(out_path, started, proc)
    finally:
        proc.terminate()
        try:
            proc.wait(15)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(5)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("sonderlane", nargs="?", default=os.path.join(root, "build", "sonderlane"))
    parser.add_argument("fake_speechd", nargs="?", default=os.path.join(root, "build", "fake_speechd"))
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    missing = harness.missing_tools(("mpv",))
    if missing:
        print(f"startup bench: needs {', '.join(missing)}", file=sys.stderr)
        return 2

    with harness.Session(args.sonderlane, args.fake_speechd) as s:
        media = harness.make_tone(os.path.join(s.media, "bench.ogg"), seconds=10, freq=440,
                                  amplitude=0.5, title="Bench", codec="libvorbis")
        s.write_settings({})
        sonderlane_cmd = [s.exe, media]
        mpv_out = os.path.join(s.root, "mpv.raw")
        mpv_env = dict(s.env, SDL_DISKAUDIOFILE=mpv_out)
        mpv_cmd = [shutil.which("mpv"), "--no-config", "--no-video", "--really-quiet", "--ao=sdl", media]
        # One start of each that is not counted: the profile, the caches and the page cache.
        run_once(sonderlane_cmd, s.env, s.audio_path, s.root)
        run_once(mpv_cmd, mpv_env, mpv_out, s.root)
        times = {"sonderlane": [], "mpv": []}
        for _ in range(args.runs):
            times["sonderlane"].append(run_once(sonderlane_cmd, s.env, s.audio_path, s.root))
            times["mpv"].append(run_once(mpv_cmd, mpv_env, mpv_out, s.root))

    for name, values in times.items():
        print(f"{name:10s} first sound after: median {statistics.median(values) * 1000:6.0f} ms "
              f"(min {min(values) * 1000:.0f}, max {max(values) * 1000:.0f}, {len(values)} runs)")
    ratio = statistics.median(times["sonderlane"]) / statistics.median(times["mpv"])
    print(f"ratio sonderlane / mpv: {ratio:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
