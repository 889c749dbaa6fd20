# End to end: while a menu has the keyboard (the menu bar opened with F10, the device popup, a
# text box's context menu inside a dialog), its keys move in it and choose from it, and no player
# command runs: Down does not lower the volume, Enter runs the chosen item.
# Usage: menus_test.py SONDERLANE FAKE_SPEECHD
import os
import time

import harness


class MenusTest(harness.SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.tone = harness.make_tone(os.path.join(cls.s.media, "tone.ogg"), seconds=60, freq=1000,
                                     title="Menu Tone", codec="libvorbis")

    def start(self):
        s = self.s
        s.start(self.tone)
        s.wait_title(r"Sonderlane - Menu Tone")
        s.main_window()
        s.focus()

    def assertNoPlayerAnnouncement(self, mark):
        self.assertEqual(self.s.spoken(mark), [], "a player command ran while a menu had the keys")

    def test_f10_then_arrows_and_enter_run_the_second_item_of_the_file_menu(self):
        s = self.s
        self.start()
        mark = s.speech_mark()
        s.open_menu("F10")
        s.key("Down", "Down")
        time.sleep(0.3)
        self.assertNoPlayerAnnouncement(mark)
        s.key("Return")
        wid = s.dialog_window("Select folder to add to playlist")
        s.focus(wid)
        s.key("Escape")
        harness.wait_until(lambda: wid not in s.visible_ids(), 5, 0.05, "the folder chooser to close")
        self.assertNoPlayerAnnouncement(mark)
        # The volume is where it was: one step down from 100%.
        s.focus()
        s.press("ctrl+Down", "Volume 98%")

    def test_escape_leaves_the_menu_and_the_keys_return_to_the_player(self):
        s = self.s
        self.start()
        mark = s.speech_mark()
        menu = s.open_menu("F10")
        s.key("Right", "Down", "Escape", "Escape")
        harness.wait_until(lambda: menu not in s.visible_ids(), 5, 0.05, "the menu to close")
        self.assertNoPlayerAnnouncement(mark)
        s.focus()
        s.press("Down", "Volume 98%")

    def test_the_device_popup_takes_its_keys(self):
        s = self.s
        self.start()
        mark = s.speech_mark()
        popup = s.open_menu("a")
        s.key("Down", "Up", "Escape")
        harness.wait_until(lambda: popup not in s.visible_ids(), 5, 0.05, "the device menu to close")
        self.assertNoPlayerAnnouncement(mark)

    def test_a_context_menu_inside_a_dialog_takes_its_keys(self):
        s = self.s
        self.start()
        s.key("ctrl+u")
        wid = s.dialog_window("Open URL")
        s.focus(wid)
        s.key("h", "t")
        mark = s.speech_mark()
        menu = s.open_menu("shift+F10")
        s.key("Down", "Escape")
        harness.wait_until(lambda: menu not in s.visible_ids(), 5, 0.05, "the context menu to close")
        self.assertIn(wid, s.visible_ids(), "Escape in the context menu closed the dialog")
        self.assertNoPlayerAnnouncement(mark)
        s.key("Escape")
        harness.wait_until(lambda: wid not in s.visible_ids(), 5, 0.05, "the dialog to close")


if __name__ == "__main__":
    harness.main()
