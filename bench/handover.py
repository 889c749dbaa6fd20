#!/usr/bin/env python3
# Hand-over benchmark: what a second `sonderlane FILE` costs while a player runs. It counts the
# shared objects such a process loads (LD_DEBUG=files, one extra start) and times it from the
# start to its end, against /bin/true started the same way in the same run: the median of RUNS
# starts of each, taken in turns, and their ratio (the cost of starting any program is in both).
# The player runs with the end-to-end harness's private X server and speech stand-in.
# Usage: bench/handover.py [SONDERLANE [FAKE_SPEECHD]] [--runs N]   (default: build/ binaries)
import argparse
import glob
import os
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def run_once(cmd, env, cwd):
    """Seconds from the start of `cmd` to its end; its exit code must be 0."""
    started = time.monotonic()
    code = subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=30).returncode
    took = time.monotonic() - started
    if code != 0:
        raise RuntimeError(f"{cmd[0]} ended with {code}")
    return took


def objects_loaded(cmd, env, cwd, out_prefix):
    subprocess.run(cmd, env=dict(env, LD_DEBUG="files", LD_DEBUG_OUTPUT=out_prefix), cwd=cwd,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=30, check=True)
    [out] = glob.glob(out_prefix + ".*")
    names = harness.loaded_objects(out)
    os.remove(out)
    return names


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("sonderlane", nargs="?", default=os.path.join(root, "build", "sonderlane"))
    parser.add_argument("fake_speechd", nargs="?", default=os.path.join(root, "build", "fake_speechd"))
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    missing = harness.missing_tools()
    if missing:
        print(f"hand-over bench: needs {', '.join(missing)}", file=sys.stderr)
        return 2

    with harness.Session(args.sonderlane, args.fake_speechd) as s:
        media = harness.make_tone(os.path.join(s.media, "bench.flac"), seconds=5, title="Bench")
        s.start()
        handover_cmd = [s.exe, media]
        true_cmd = ["/bin/true", media]
        loaded = {"sonderlane": objects_loaded(handover_cmd, s.env, s.root, os.path.join(s.logs, "ld")),
                  "/bin/true": objects_loaded(true_cmd, s.env, s.root, os.path.join(s.logs, "ld"))}
        # One start of each that is not counted: the page cache.
        run_once(handover_cmd, s.env, s.root)
        run_once(true_cmd, s.env, s.root)
        times = {"sonderlane": [], "/bin/true": []}
        for _ in range(args.runs):
            times["sonderlane"].append(run_once(handover_cmd, s.env, s.root))
            times["/bin/true"].append(run_once(true_cmd, s.env, s.root))
        if not s.app.alive():
            raise RuntimeError("the player ended during the bench")
        s.stop()

    for name, values in times.items():
        print(f"{name:10s} start to end: median {statistics.median(values) * 1000:7.1f} ms "
              f"(min {min(values) * 1000:.1f}, max {max(values) * 1000:.1f}, {len(values)} runs); "
              f"loads {len(loaded[name])} shared objects")
    ratio = statistics.median(times["sonderlane"]) / statistics.median(times["/bin/true"])
    print(f"ratio hand-over / true: {ratio:.2f}")
    print(f"loaded by the hand-over: {' '.join(loaded['sonderlane'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
