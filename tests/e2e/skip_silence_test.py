# End to end: skipping silence in the real program. A file of tones with two 3 s pauses, played
# with SkipSilence on, is heard with each pause cut to half a second; Ctrl+Shift+G says the time
# saved and Ctrl+Shift+K switches skipping off, saying so.
# Usage: skip_silence_test.py SONDERLANE FAKE_SPEECHD
import os
import re
import subprocess

import harness


class SkipSilenceTest(harness.SessionTest):
    def test_pauses_are_cut_and_the_time_saved_is_spoken(self):
        s = self.s
        path = os.path.join(s.media, "pauses.ogg")
        # 1 s tone, 3 s pause, 1 s tone, 3 s pause, 3 s tone: 11 s.
        expr = "0.5*sin(2*PI*1000*t)*(lt(t\\,1)+between(t\\,4\\,5)+gte(t\\,8))"
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        f"aevalsrc={expr}|{expr}:s=44100:d=11", "-c:a", "libvorbis", path], check=True)
        s.start(path, settings={"Playback": {"SkipSilence": 1, "SkipSilenceMs": 500}})
        first = s.find_sound(0, timeout=10)
        # Into the last tone: 1 + 0.5 + 1 + 0.5 s of the programme, and a second more.
        s.wait_audio(first + int(4.0 * harness.BYTES_PER_SECOND))
        saved = s.press("ctrl+shift+g", re.compile(r"Saved \d+ seconds"))
        print(f"said: {saved}")
        self.assertIn(saved, ("Saved 4 seconds", "Saved 5 seconds"))
        # The end of the last tone (no pause follows it), to within 50 ms.
        last = s.find_silence(first + int(4.0 * harness.BYTES_PER_SECOND), timeout=15, seconds=0.05)
        heard = (last - first) / harness.BYTES_PER_SECOND
        print(f"heard {heard:.2f} s of an 11 s file")
        self.assertAlmostEqual(heard, 6.0, delta=0.3)
        s.press("ctrl+shift+k", "Skip silence off")
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
