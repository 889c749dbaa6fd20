# End to end: a two-file album (one continuous sine cut in two FLAC files) plays across the
# join with no gap: the captured sound around the join holds no sample of silence and no step
# from the sine's course, and the second track is announced when it begins to be heard.
# Usage: gapless_test.py SONDERLANE FAKE_SPEECHD
import math
import os
import subprocess

import harness

AMPLITUDE = 0.5
FREQ = 997  # never a whole number of cycles in a part
SECONDS = 2.0  # each part


def cut_album(folder):
    """Two FLAC files of one sine: part one ends on the sample before part two begins."""
    whole = os.path.join(folder, "whole.wav")
    expr = f"{AMPLITUDE}*sin(2*PI*{FREQ}*t)"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc={expr}|{expr}:s={harness.RATE}:d={2 * SECONDS}",
                    "-c:a", "pcm_f32le", whole], check=True)
    parts = []
    n = int(SECONDS * harness.RATE)
    for i, title in enumerate(["Part One", "Part Two"]):
        path = os.path.join(folder, f"0{i + 1} {title}.flac")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", whole, "-af",
                        f"atrim=start_sample={i * n}:end_sample={(i + 1) * n},asetpts=N/SR/TB",
                        "-c:a", "flac", "-sample_fmt", "s32", "-metadata", f"title={title}", path],
                       check=True)
        parts.append(path)
    os.remove(whole)
    return parts


def measure_join(samples):
    """The longest run of near-silent samples and the largest step from a pure sine's course
    (x[n] - 2cos(w)x[n-1] + x[n-2] is 0 for a sine) in the first channel of interleaved floats."""
    left = samples[0::2]
    slope = AMPLITUDE * 2 * math.pi * FREQ / harness.RATE
    quiet = 0.25 * slope  # the sine is never this near 0 for two samples in a row
    k = 2 * math.cos(2 * math.pi * FREQ / harness.RATE)
    run = longest = 0
    worst = 0.0
    for n, x in enumerate(left):
        run = run + 1 if abs(x) < quiet else 0
        longest = max(longest, run)
        if n >= 2:
            worst = max(worst, abs(x - k * left[n - 1] + left[n - 2]))
    return longest, worst


class GaplessTest(harness.SessionTest):
    def test_an_album_plays_across_the_join_without_a_gap(self):
        s = self.s
        album = os.path.join(s.media, "album")
        os.makedirs(album, exist_ok=True)
        one, two = cut_album(album)
        s.start(one, two, settings={"Speech": {"TrackChange": 1}})
        first = s.find_sound(0, timeout=10)
        s.wait_spoken("Part Two", timeout=SECONDS + 5)
        # The join is SECONDS after the first sound; half a second either side of it.
        join = first + int(SECONDS * harness.RATE) * harness.FRAME_BYTES
        half = harness.BYTES_PER_SECOND // 2
        start, end = s.record(1.0, start=join - half)
        longest, worst = measure_join(s.samples(start, end))
        # The same measure on a stretch inside part one: what the sine itself gives.
        inside, inside_worst = measure_join(s.samples(first + half, first + 3 * half))
        print(f"around the join: longest near-silent run {longest} samples, largest step {worst:.6f}"
              f" (inside part one: {inside} samples, {inside_worst:.6f})")
        self.assertLessEqual(longest, 1)
        self.assertLess(worst, max(4 * inside_worst, 1e-4))
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
