# End to end: a video given on the command line plays through libmpv in the main window's video
# area (the window grows for it); its audio-description track is chosen and said; the total time
# and full screen (F11, Escape) answer by voice; Stop hides the area and the window shrinks back,
# after which the video keys say that no video plays. (Without a sound card the engine turns the
# audio track off, so track cycling is tested in the unit tests, on the engine's null output.)
# Usage: video_test.py SONDERLANE FAKE_SPEECHD
import ctypes.util
import os
import re
import subprocess

import harness


def window_size(s):
    out = s.xdotool("getwindowgeometry", s.wid)
    m = re.search(r"Geometry: (\d+)x(\d+)", out)
    return int(m.group(1)), int(m.group(2))


# Under the address sanitizer: libmpv loads plug-ins of its own (the sound output's, the GL
# driver) and unloads them before the process ends; what they keep then can no longer be named
# (an "unknown module"), so no suppression can single it out. Leaks are not checked for this one
# program run; the video engine's own code is leak-checked by its unit tests.
LEAK_CHECK_ENV = ({"ASAN_OPTIONS": os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"}
                  if "ASAN_OPTIONS" in os.environ else {})


class VideoTest(harness.SessionTest):
    def test_a_video_plays_in_the_window_with_its_description_track(self):
        if not ctypes.util.find_library("mpv"):
            self.skipTest("libmpv is not installed")
        s = self.s
        clip = os.path.join(s.media, "described.mkv")
        subprocess.run(["ffmpeg", "-v", "error", "-y",
                        "-f", "lavfi", "-i", "testsrc=size=160x120:rate=10",
                        "-f", "lavfi", "-i", "sine=frequency=440",
                        "-f", "lavfi", "-i", "sine=frequency=880",
                        "-map", "0:v", "-map", "1:a", "-map", "2:a",
                        "-c:v", "mpeg4", "-c:a", "aac", "-t", "6",
                        "-metadata:s:a:0", "title=Main",
                        "-metadata:s:a:1", "title=Audio Description", clip], check=True)

        s.start(clip, env=LEAK_CHECK_ENV)
        s.wait_spoken(re.compile(r".*Audio description: Audio Description"), timeout=15)
        s.wait_title(r"Sonderlane - described\.mkv", timeout=10)
        harness.wait_until(lambda: window_size(s)[0] >= 640, 5, 0.05, "the window to grow")
        s.press("ctrl+shift+t", "0:06")
        s.press("F11", "Fullscreen")
        s.press("Escape", "Windowed")
        s.key("v")
        harness.wait_until(lambda: window_size(s) == (500, 150), 5, 0.05, "the window to shrink")
        s.press("F11", "No video playing")
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
