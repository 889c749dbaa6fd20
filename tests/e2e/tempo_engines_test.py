# End to end: the speech speed-up and the spectral stretch play a file given on the command line
# at double tempo through the real program: the captured sound lasts half the file and keeps
# the file's pitch.
# Usage: tempo_engines_test.py SONDERLANE FAKE_SPEECHD
import os

import harness

SECONDS = 4.0


class TempoEnginesTest(harness.SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tone = harness.make_tone(os.path.join(cls.s.media, "tone.ogg"), seconds=SECONDS, freq=1000,
                                     amplitude=0.5, title="E2E Tone", codec="libvorbis")

    def test_each_engine_plays_at_double_tempo_at_the_same_pitch(self):
        s = self.s
        for algorithm, name in ((1, "speech speed-up"), (2, "spectral stretch")):
            with self.subTest(name):
                s.start(self.tone, settings={"Advanced": {"TempoAlgorithm": algorithm},
                                             "Playback": {"Tempo": 100}})
                first = s.find_sound(0, timeout=10)
                last = s.find_silence(first, timeout=10, seconds=0.3)
                heard = (last - first) / harness.BYTES_PER_SECOND
                start, end = s.record(1.0, start=first + harness.BYTES_PER_SECOND // 4)
                stats = s.sound_stats(start, end)
                print(f"{name}: heard {heard:.2f} s of a {SECONDS:.0f} s file, {stats['freq']:.1f} Hz")
                self.assertAlmostEqual(heard, SECONDS / 2, delta=0.2)
                self.assertAlmostEqual(stats["freq"], 1000, delta=10)
                self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
