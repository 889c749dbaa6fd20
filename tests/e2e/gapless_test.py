# End to end: a two-file album (one continuous sine cut in two FLAC files) plays across the
# join with no gap: the captured sound around the join holds no sample of silence and no step
# from the sine's course, and the second track is announced when it begins to be heard. The same
# for an album ripped to one FLAC file with a CUE sheet, opened from the command line: each track
# is announced by the sheet's performer and title.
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


def rip_to_one_file(folder):
    """The whole sine as one FLAC file (tagged with a title the sheet must override) and an
    Exact Audio Copy style sheet naming the WAVE file it was ripped to, in Windows-1252."""
    flac = os.path.join(folder, "Album.flac")
    expr = f"{AMPLITUDE}*sin(2*PI*{FREQ}*t)"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc={expr}|{expr}:s={harness.RATE}:d={2 * SECONDS}",
                    "-c:a", "flac", "-sample_fmt", "s32", "-metadata", "title=Whole", flac],
                   check=True)
    sheet = os.path.join(folder, "Album.cue")
    seconds = int(SECONDS)
    with open(sheet, "wb") as f:
        f.write(("REM GENRE Test\r\nPERFORMER \"Caf\u00e9 Band\"\r\nTITLE \"Album\"\r\n"
                 "FILE \"Album.wav\" WAVE\r\n"
                 "  TRACK 01 AUDIO\r\n    TITLE \"Part One\"\r\n    INDEX 01 00:00:00\r\n"
                 "  TRACK 02 AUDIO\r\n    TITLE \"Part Two\"\r\n"
                 f"    INDEX 00 00:{seconds - 1:02d}:00\r\n    INDEX 01 00:{seconds:02d}:00\r\n")
                .encode("cp1252"))
    return sheet


class GaplessTest(harness.SessionTest):
    def test_an_album_plays_across_the_join_without_a_gap(self):
        s = self.s
        album = os.path.join(s.media, "album")
        os.makedirs(album, exist_ok=True)
        one, two = cut_album(album)
        s.start(one, two, settings={"Speech": {"TrackChange": 1}})
        self.check_join("Part Two")

    def test_the_tracks_of_a_cue_sheet_play_on_without_a_gap(self):
        s = self.s
        album = os.path.join(s.media, "ripped")
        os.makedirs(album, exist_ok=True)
        s.start(rip_to_one_file(album), settings={"Speech": {"TrackChange": 1}})
        s.wait_spoken("Caf\u00e9 Band - Part One", timeout=10)
        self.check_join("Caf\u00e9 Band - Part Two")

    def check_join(self, second_title):
        """Measures the captured sound around the join and says the second track is announced."""
        s = self.s
        first = s.find_sound(0, timeout=10)
        s.wait_spoken(second_title, timeout=SECONDS + 5)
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
