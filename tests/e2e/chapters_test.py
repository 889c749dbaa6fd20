# End to end: an audiobook whose chapters are the container's own (an M4B with a QuickTime
# chapter track, from the shared corpus) is opened by keys through the Open dialog; the chapter
# seek unit is chosen with period, and Right and Left move from chapter to chapter, each move
# announced with the chapter's number and title.
# Usage: chapters_test.py SONDERLANE FAKE_SPEECHD
import os
import shutil

import harness

CORPUS = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                       "shared", "corpus"))
BOOK = os.path.join(CORPUS, "tags", "auphonic.m4a")  # chapters at 0, 3, 6 and 9 s


class ChaptersTest(harness.SessionTest):
    def test_an_audiobook_opened_by_keys_moves_by_its_chapters(self):
        if not os.path.exists(BOOK):
            self.skipTest(f"the shared corpus is not beside the project ({BOOK})")
        s = self.s
        folder = os.path.join(s.media, "books")
        os.makedirs(folder)
        book = os.path.join(folder, "book.m4b")
        shutil.copyfile(BOOK, book)

        # Only the 5-second unit besides chapters, so one period reaches the chapter unit.
        s.start(settings={"Movement": {"Seek5s": 1, "ChapterSeek": 1, "CurrentSeek": 1}})
        # Ctrl+O, then GTK's location field (Ctrl+L) takes the typed path; Enter opens it.
        s.key("ctrl+o")
        s.focus(s.dialog_window("Open"))
        s.key("ctrl+l")
        s.xdotool("type", "--delay", "10", book)
        s.key("Return")
        # The book's audio is silence: its title in the window shows that it is open.
        s.wait_title(r"Sonderlane - .+", timeout=15)
        s.focus()

        # Stopped at 0:00, so that every move below starts from a known place.
        s.key("v")
        s.press("period", "1 chapter")
        s.press("Right", "Chapter 2: Chapter 2 - \u00df\u00f6\u00c4")
        s.press("Right", "Chapter 3: Chapter 3 - \u7231")
        s.press("ctrl+shift+e", "0:06")
        # Within 3 s of a chapter's start, Left goes to the one before.
        s.press("Left", "Chapter 2: Chapter 2 - \u00df\u00f6\u00c4")
        s.press("Left", "Chapter 1: Chapter 1 - \u2764\ufe0f\U0001F60A")
        s.press("Left", "Beginning")
        s.press("comma", "5 seconds")
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
