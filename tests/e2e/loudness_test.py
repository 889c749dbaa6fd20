# End to end: loudness levelling heard at the device. Two files of pink noise 12 dB apart play one
# after the other; Ctrl+Shift+L switches levelling on ("Loudness levelling on") as the first one
# starts. Each file is measured on a worker while it plays (the second one before it is heard,
# while it waits behind the first), and the captured sound of both comes out at one loudness
# (EBU R128, ffmpeg's meter, the same for both), with no sample at or above -1 dBFS. The
# measurements are kept in the library database: started again, nothing is measured.
# Usage: loudness_test.py SONDERLANE FAKE_SPEECHD
import math
import os
import re
import sqlite3
import subprocess

import harness

SECONDS = 8  # each file
LOUD, QUIET = 0.5, 0.5 * 10 ** (-12 / 20)
SETTLE = 4  # seconds of the first file before it is measured: its measurement and glide


def make_noise(path, amplitude):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"anoisesrc=d={SECONDS}:c=pink:r={harness.RATE}:a={amplitude}:seed=5",
                    "-ac", "2", "-c:a", "flac", path], check=True, timeout=60)
    return path


def integrated_lufs(samples):
    """ffmpeg's EBU R128 integrated loudness of interleaved stereo floats."""
    r = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-f", "f32le", "-ar", str(harness.RATE),
                        "-ch_layout", "stereo", "-i", "pipe:", "-af", "ebur128", "-f", "null", "-"],
                       input=samples.tobytes(), capture_output=True, timeout=60)
    found = re.findall(r"I:\s+(-?[\d.]+) LUFS", r.stderr.decode(errors="replace"))
    if not found:
        raise RuntimeError("ffmpeg gave no integrated loudness: " + r.stderr.decode(errors="replace")[-400:])
    return float(found[-1])


class LoudnessTest(harness.SessionTest):
    def test_two_files_twelve_decibels_apart_are_heard_at_one_loudness(self):
        s = self.s
        loud = make_noise(os.path.join(s.media, "loud.flac"), LOUD)
        quiet = make_noise(os.path.join(s.media, "quiet.flac"), QUIET)
        s.start(loud, quiet)
        first = s.find_sound(0, timeout=15)
        s.press("ctrl+shift+l", "Loudness levelling on")
        second = first + SECONDS * harness.BYTES_PER_SECOND  # the join: gapless
        end = second + (SECONDS - 1) * harness.BYTES_PER_SECOND
        s.wait_audio(end, timeout=3 * SECONDS)
        self.assertEqual(s.stop(), 0)

        one = s.samples(first + SETTLE * harness.BYTES_PER_SECOND, second - harness.BYTES_PER_SECOND // 2)
        two = s.samples(second + harness.BYTES_PER_SECOND // 2, end)
        plain = integrated_lufs(s.samples(first, first + harness.BYTES_PER_SECOND))  # not yet levelled
        a, b = integrated_lufs(one), integrated_lufs(two)
        peak = max(max(map(abs, one)), max(map(abs, two)))
        print(f"captured: loud file {a:.2f} LUFS, quiet file {b:.2f} LUFS (the loud one before "
              f"levelling: {plain:.2f}); sample peak {20 * math.log10(peak):.2f} dBFS")
        self.assertLess(abs(a - b), 1.0)
        self.assertAlmostEqual(a, -18.0, delta=1.0)
        self.assertLess(peak, 10 ** (-1 / 20))

        db = os.path.join(s.config, "Sonderlane", "Sonderlane.db")
        with sqlite3.connect(db) as c:
            rows = c.execute("SELECT path, round(lufs, 1) FROM loudness ORDER BY path").fetchall()
        self.assertEqual([os.path.basename(p) for p, _ in rows], ["loud.flac", "quiet.flac"])

        # Started again with levelling on (kept in the settings file): the stored gains serve.
        self.assertEqual(s.settings()["dspeffects"]["loudness"], "1")
        s.start(quiet)
        begin = s.find_sound(0, timeout=15)
        start, stop = s.record(3, start=begin + harness.BYTES_PER_SECOND // 10)
        self.assertEqual(s.stop(), 0)
        again = integrated_lufs(s.samples(start, stop))
        print(f"started again: quiet file {again:.2f} LUFS from its first second")
        self.assertAlmostEqual(again, -18.0, delta=1.0)
        with sqlite3.connect(db) as c:
            self.assertEqual(c.execute("SELECT count(*) FROM loudness").fetchone()[0], 2)


if __name__ == "__main__":
    harness.main()
