# End to end: the echo measured in the captured sound, and the preset menu with its save dialog
# as a screen reader finds them. A click train plays; Ctrl+6 switches the echo on, and then each
# click is followed by a repeat EchoDelay later at EchoMix of its level (the next one EchoFeedback
# of that), the click itself kept at 1 - EchoMix; Ctrl+6 again and the repeats stop. P opens the
# preset menu, read through AT-SPI and worked with keys only: its save item opens the save dialog,
# the saved preset is listed, loaded and deleted from the menu, and Escape leaves it doing nothing.
# Usage: effects_test.py SONDERLANE FAKE_SPEECHD
# It starts itself again under the Python that has pyatspi and under dbus-run-session.
import os
import subprocess

import atspi_bootstrap

if __name__ == "__main__":
    atspi_bootstrap.bootstrap(__file__)

import pyatspi  # noqa: E402  (after the bus exists)

import accessibility_test as a11y  # noqa: E402
import harness  # noqa: E402

# ---- The echo --------------------------------------------------------------------------------

CLICK = 0.5  # peak of each click: one sample, both channels
PERIOD = harness.RATE  # one click a second, the first half a second in
# None of these is the default: the echo must take them from the settings file.
DELAY_MS, FEEDBACK, MIX = 350, 0.5, 0.4
DELAY = round(DELAY_MS * harness.RATE / 1000)  # frames
# Sound reaching the device after a switch may have left the effects before it: the player keeps
# up to half a second rendered ahead (its playback buffer), and up to 0.75 s was measured.
LAG = harness.RATE
SEARCH = 40  # frames either side of where a click or a repeat is looked for


def make_clicks(path, seconds):
    e = f"if(eq(mod(n,{PERIOD}),{PERIOD // 2}),{CLICK},0)"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc='{e}|{e}':s={harness.RATE}:d={seconds}", "-c:a", "flac",
                    "-sample_fmt", "s32", path], check=True, timeout=60)
    return path


def peak(left, centre):
    """(level, frame) of the largest sample within SEARCH frames of `centre`."""
    lo = max(0, centre - SEARCH)
    at = max(range(lo, min(len(left), centre + SEARCH + 1)), key=lambda i: abs(left[i]))
    return abs(left[at]), at


def click_figures(left, expected):
    """What follows the click near frame `expected`: (click level, first repeat's level, its
    delay in frames, second repeat's level)."""
    level, at = peak(left, expected)
    first, first_at = peak(left, at + DELAY)
    second, _ = peak(left, at + 2 * DELAY)
    return level, first, first_at - at, second


class EchoTest(harness.SessionTest):
    def test_the_echo_repeats_each_click_while_it_is_on(self):
        s = self.s
        clicks = make_clicks(os.path.join(s.media, "clicks.flac"), 30)
        s.start(clicks, settings={"DSPParams": {"EchoDelay": DELAY_MS, "EchoFeedback": round(FEEDBACK * 100),
                                                "EchoMix": round(MIX * 100)}})
        block = s.find_sound(0, timeout=15)
        frames = lambda offset: offset // harness.FRAME_BYTES
        offset = lambda frame: frame * harness.FRAME_BYTES
        s.wait_audio(block + offset(2 * PERIOD + 2 * DELAY + SEARCH))  # two clicks as they are

        before = frames(s.audio_offset())
        s.press("ctrl+6", "Echo enabled")
        on = frames(s.audio_offset())
        s.wait_audio(offset(on + LAG + 3 * PERIOD))
        off_before = frames(s.audio_offset())
        s.press("ctrl+6", "Echo disabled")
        off = frames(s.audio_offset())
        end = s.wait_audio(offset(off + LAG + 2 * PERIOD + 2 * DELAY + SEARCH))
        self.assertEqual(s.stop(), 0)

        left = s.samples(0, end)[0::2]
        first = next(i for i in range(frames(block), len(left)) if abs(left[i]) > CLICK / 10)
        print(f"echo {DELAY_MS} ms ({DELAY} frames), feedback {FEEDBACK}, mix {MIX}; switched on at "
              f"{on / harness.RATE:.2f} s of the capture, off at {off / harness.RATE:.2f} s; each click's "
              f"level, its first repeat's level and delay in frames, the second repeat's level:")
        # Each click with the repeats after it, in the span it lies in wholly (none: near a switch).
        spans = {"before": [], "echo on": [], "after": []}
        for pos in range(first, len(left) - 2 * DELAY - SEARCH, PERIOD):
            tail = pos + 2 * DELAY + SEARCH
            span = ("before" if tail < before else "echo on" if on + LAG <= pos and tail < off_before
                    else "after" if off + LAG <= pos else None)
            level, first_repeat, delay, second_repeat = figures = click_figures(left, pos)
            print(f"  {pos / harness.RATE:6.2f} s: {level:.4f}, {first_repeat:.4f} after "
                  f"{delay if first_repeat > harness.SILENCE else '-'}, {second_repeat:.4f}"
                  + (f"  ({span})" if span else ""))
            if span:
                spans[span].append(figures)
        self.assertGreaterEqual(len(spans["before"]), 1)
        self.assertGreaterEqual(len(spans["echo on"]), 2)
        self.assertGreaterEqual(len(spans["after"]), 1)

        for level, first_repeat, _, second_repeat in spans["before"] + spans["after"]:
            self.assertAlmostEqual(level, CLICK, delta=0.01 * CLICK)
            self.assertLess(max(first_repeat, second_repeat), 1e-3 * CLICK)
        for level, first_repeat, delay, second_repeat in spans["echo on"]:
            self.assertAlmostEqual(level / CLICK, 1 - MIX, delta=0.03)
            self.assertAlmostEqual(first_repeat / CLICK, MIX, delta=0.03)
            self.assertLessEqual(abs(delay - DELAY), 1, f"the repeat came {delay} frames after the click")
            self.assertAlmostEqual(second_repeat / CLICK, MIX * FEEDBACK, delta=0.03)


# ---- The preset menu and the save dialog -----------------------------------------------------

SAVE_ITEM = "Save current as new preset..."
NO_PRESETS = "(No presets saved)"
DELETE_MENU = "Delete preset"
SEPARATOR = "---"
PRESET = "Rock & Roll"  # '&' would mark an access key in a menu if it were not doubled
DIALOG = "Save Effect Preset"


class PresetMenuTest(a11y.DialogWalk, harness.SessionTest):
    session_options = {"dbus_address": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.focus = a11y.FocusWatch()

    def popup(self):
        """The shown pop-up menu of the program (a menu in a window of its own), or None."""
        a11y.pump()
        for window in a11y.children(self.app()):
            if a11y.role(window) == "window" and window.getState().contains(pyatspi.STATE_SHOWING):
                menus = [m for m in a11y.children(window) if a11y.role(m) == "menu"]
                if menus:
                    return menus[0]
        return None

    def open_presets(self):
        """Presses P and reads the menu: each entry as its name (SEPARATOR for a line), the names
        of the entries that cannot be chosen, and {submenu: its entries}."""
        self.focus.events.clear()
        self.s.open_menu("p")
        menu = harness.wait_until(self.popup, 10, 0.05, "the preset menu on AT-SPI")
        entries, greyed, submenus = [], [], {}
        for item in a11y.children(menu):
            r = a11y.role(item)
            entries.append(SEPARATOR if r == "separator" else item.name)
            if r != "separator" and not item.getState().contains(pyatspi.STATE_SENSITIVE):
                greyed.append(item.name)
            if r == "menu":
                submenus[item.name] = [c.name for c in a11y.children(item)]
        print(f"preset menu: {entries}, greyed {greyed}, submenus {submenus}")
        return entries, greyed, submenus

    def move_to(self, key, name, timeout=5):
        """Presses `key` and waits until the menu entry `name` has the focus, as a screen reader
        hears of it."""
        self.s.key(key)

        def there():
            a11y.pump(0.05)
            return self.focus.events and self.focus.events[-1].name == name
        try:
            harness.wait_until(there, timeout, 0.05, f"{name!r} to have the focus")
        except TimeoutError:
            last = [(a11y.role(e), e.name) for e in self.focus.events[-3:]]
            raise TimeoutError(f"{name!r} did not take the focus after {key}; the last: {last}") from None

    def menu_closed(self):
        harness.wait_until(lambda: self.popup() is None, 5, 0.05, "the preset menu to close")

    def test_the_preset_menu_saves_loads_and_deletes_by_keys(self):
        s = self.s
        s.start()
        harness.wait_until(self.app, 10, 0.1, "the program on the accessibility bus")

        # No presets: a greyed line says so, and the save item is the one to choose.
        entries, greyed, _ = self.open_presets()
        self.assertEqual(entries, [NO_PRESETS, SEPARATOR, SAVE_ITEM])
        self.assertEqual(greyed, [NO_PRESETS])
        mark = s.speech_mark()
        s.key("Escape")
        self.menu_closed()
        s.focus()
        s.press("Down", "Volume 98%")  # the keys are the player's again, and nothing else ran
        self.assertEqual(s.spoken(mark), ["Volume 98%"])

        # The echo on, saved in a preset through the dialog.
        s.press("ctrl+6", "Echo enabled")
        self.open_presets()
        self.move_to("Down", SAVE_ITEM)
        mark = s.key("Return")
        wid = s.dialog_window(DIALOG)
        dialog = harness.wait_until(lambda: self.window(DIALOG), 10, 0.05, f"{DIALOG} on AT-SPI")
        named = a11y.controls(dialog)
        print(f"{DIALOG}: controls {named}")
        self.assertEqual(named, [("edit", "Preset name:"), ("button", "OK"), ("button", "Cancel")])
        self.focus.events.clear()
        s.focus(wid)
        self.assertEqual(a11y.control_of(self.focus.settle()), ("edit", "Preset name:"))
        s.xdotool("type", "--delay", "10", PRESET)
        s.key("Return")
        s.wait_spoken(f"Saved preset {PRESET}", since=mark)
        saved = s.settings()
        self.assertEqual(saved.get("presets", {}).get("name0"), PRESET)
        self.assertIn(f"preset_{PRESET}".lower(), saved)

        # Listed, with the submenu that deletes it.
        s.focus()
        s.press("ctrl+6", "Echo disabled")
        entries, greyed, submenus = self.open_presets()
        self.assertEqual(entries, [PRESET, SEPARATOR, DELETE_MENU, SEPARATOR, SAVE_ITEM])
        self.assertEqual(greyed, [])
        self.assertEqual(submenus, {DELETE_MENU: [PRESET]})

        # Loading it switches the echo on again: the next Ctrl+6 switches it off.
        self.move_to("Down", PRESET)
        s.press("Return", f"Loaded preset {PRESET}")
        self.menu_closed()
        s.focus()
        s.press("ctrl+6", "Echo disabled")

        # Escape on an item chooses nothing.
        self.open_presets()
        self.move_to("Down", PRESET)
        mark = s.key("Escape")
        self.menu_closed()
        s.focus()
        s.press("ctrl+6", "Echo enabled")
        self.assertEqual(s.spoken(mark), ["Echo enabled"])

        # Deleted through its submenu: the menu is empty again.
        self.open_presets()
        self.move_to("Down", PRESET)
        self.move_to("Down", DELETE_MENU)
        self.move_to("Right", PRESET)
        s.press("Return", f"Deleted preset {PRESET}")
        self.menu_closed()
        self.assertNotIn(f"preset_{PRESET}".lower(), s.settings())
        s.focus()
        entries, greyed, _ = self.open_presets()
        self.assertEqual(entries, [NO_PRESETS, SEPARATOR, SAVE_ITEM])
        s.key("Escape")
        self.menu_closed()
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
