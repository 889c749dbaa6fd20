# End to end: what a screen reader finds in the program, read through AT-SPI (pyatspi) as Orca
# reads it. The program runs under a private D-Bus session with the accessibility bus, which GTK
# joins by itself. Checked: every menu item is named by its caption (access-key marks removed,
# the shortcut given as the item's key binding), the status labels, and in each dialog every
# button, list, edit and choice is named by its caption, every one is reached with Tab, and
# Escape closes the dialog wherever the focus is. A corrupt file's failure box is read too.
# Usage: accessibility_test.py SONDERLANE FAKE_SPEECHD
# It starts itself again under the Python that has pyatspi and under dbus-run-session.
import os
import re
import sys
import time
import unittest
import warnings

import atspi_bootstrap

if __name__ == "__main__":
    atspi_bootstrap.bootstrap(__file__)

# pyatspi calls GObject methods that newer at-spi2 marks deprecated; the noise is not ours.
warnings.filterwarnings("ignore", category=DeprecationWarning, module="pyatspi")
import pyatspi  # noqa: E402  (after the bus exists)
from gi.repository import GLib  # noqa: E402

import harness  # noqa: E402

# ---- Reading AT-SPI --------------------------------------------------------------------------

# Roles a user operates, by the kind of control they stand for.
KIND_OF_ROLE = {
    "push button": "button", "toggle button": "button", "check box": "check box",
    "radio button": "radio button", "text": "edit", "entry": "edit", "password text": "edit",
    "spin button": "edit", "combo box": "choice", "table": "list", "tree table": "list",
    "list": "list", "list box": "list", "tree": "list",
}
# Roles inside a control (the lines of a list, the menu of a choice): they belong to it.
INNER_ROLES = {"table cell", "list item", "table column header", "menu", "menu item", "scroll bar"}


def pump(seconds=0.0):
    """Lets the accessibility events that arrived be handled (and waits `seconds` doing so)."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.01)


def role(acc):
    return acc.getRoleName()


def children(acc):
    return [c for c in acc if c is not None]


def controls(acc):
    """(kind, name) of every control under `acc`, in tree order."""
    found = []
    for child in children(acc):
        r = role(child)
        if r in KIND_OF_ROLE:
            found.append((KIND_OF_ROLE[r], child.name))
        if r not in INNER_ROLES and r not in KIND_OF_ROLE:
            found += controls(child)
    return found


def find_all(acc, role_name):
    """Every accessible of `role_name` under `acc` (itself included)."""
    found = [acc] if role(acc) == role_name else []
    for child in children(acc):
        found += find_all(child, role_name)
    return found


def control_of(acc):
    """The (kind, name) of the control an accessible belongs to (a list's line: the list)."""
    while acc is not None and role(acc) in INNER_ROLES:
        acc = acc.parent
    if acc is None:
        return None
    # A combo box takes the focus on its inner button; screen readers present the combo box then
    # (its button carries the combo box's name too).
    if role(acc) in ("push button", "toggle button"):
        parent = acc.parent
        while parent is not None and role(parent) in ("filler", "panel"):
            parent = parent.parent
        if parent is not None and role(parent) == "combo box" and parent.name == acc.name:
            acc = parent
    return (KIND_OF_ROLE.get(role(acc), role(acc)), acc.name)


def app_of(pid):
    """The program with process `pid` on the accessibility bus, or None."""
    pump()
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def showing_window(app, title):
    """The shown top-level window of `app` titled `title`, or None."""
    for window in children(app) if app else []:
        if window.name == title and window.getState().contains(pyatspi.STATE_SHOWING):
            return window
    return None


class FocusWatch:
    """Records the objects that take the focus, as a screen reader hears of them."""

    def __init__(self):
        self.events = []
        pyatspi.Registry.registerEventListener(self._on, "object:state-changed:focused")

    def _on(self, event):
        if event.detail1 == 1:
            self.events.append(event.source)

    def settle(self, timeout=3.0, quiet=0.15):
        """The object that has the focus once the focus stops moving: waits for the first event
        (None after `timeout`), then until none came for `quiet` seconds."""
        end = time.monotonic() + timeout
        count = len(self.events)
        while len(self.events) == count and time.monotonic() < end:
            pump(0.01)
        if len(self.events) == count:
            return None
        while True:
            count = len(self.events)
            pump(quiet)
            if len(self.events) == count:
                return self.events[-1]


class DialogWalk:
    """What a harness.SessionTest with a FocusWatch in `self.focus` uses to open the program's
    dialogs by key and walk them with Tab, as a screen reader user does."""

    tab_steps = 16  # Tab presses at the most before a round counts as never coming back

    def app(self):
        return app_of(self.s.app.pid)

    def window(self, title):
        return showing_window(self.app(), title)

    def open_dialog(self, key, title, wid=None):
        """Presses `key` in window `wid` (the main one by default) and waits for the dialog
        `title`; its window id, its AT-SPI object and the speech mark taken before the key. The
        keyboard goes to the dialog (there is no window manager to give it)."""
        s = self.s
        s.focus(wid)
        mark = s.key(key)
        wid = s.dialog_window(title)
        dialog = harness.wait_until(lambda: self.window(title), 10, 0.05, f"{title} on AT-SPI")
        self.focus.events.clear()
        s.focus(wid)
        return wid, dialog, mark

    def tab_round(self):
        """The controls the focus visits with Tab, once round (the first included)."""
        first = self.focus.settle()
        visits = [control_of(first) if first else None]
        for _ in range(self.tab_steps):
            self.s.key("Tab")
            now = self.focus.settle()
            visits.append(control_of(now) if now else None)
            if len(visits) > 2 and visits[-1] == visits[1]:
                break
        return visits

    def assertReached(self, expected, visits):
        self.assertEqual([c for c in expected if c not in visits], [], f"Tab visits {visits}")


def shortcut_of(binding):
    """The accelerator of a GTK key binding "mnemonic;path;accelerator" as the menu text writes
    it ("<Primary><Shift>o" -> "Ctrl+Shift+O"), or "" when there is none."""
    parts = (binding or "").split(";")
    accel = parts[2] if len(parts) > 2 else ""
    if not accel:
        return ""
    mods = re.findall(r"<(\w+)>", accel)
    key = re.sub(r"<\w+>", "", accel)
    words = {"Primary": "Ctrl", "Control": "Ctrl", "Shift": "Shift", "Alt": "Alt"}
    keys = {"comma": ",", "space": "Space", "period": "."}
    key = keys.get(key, key.upper() if len(key) == 1 else key)
    return "+".join([words.get(m, m) for m in mods] + [key])


# ---- What the program should show ------------------------------------------------------------

# The menu bar: every item's caption as the menu shows it, and its shortcut ("" for none).
MENUS = [
    ("File", [("Open...", "Ctrl+O"), ("Add Folder...", "Ctrl+Shift+O"), ("Playlist...", "Ctrl+P"),
              ("Open URL...", "Ctrl+U"), ("YouTube...", "Ctrl+Y"), ("Radio...", "Ctrl+R"),
              ("Add Stream to Favorites...", "Ctrl+D"), ("Podcasts...", "Ctrl+Shift+P"),
              ("Schedule...", "Ctrl+S"), ("Song History...", "Ctrl+Shift+H"), ("Recent Files", ""),
              ("Hide to Tray", "Ctrl+H"), ("Options...", "Ctrl+,"), ("Exit", "Alt+F4")]),
    ("Playback", [("Play", "X"), ("Pause", "C"), ("Play/Pause", "Space"), ("Stop", "V"),
                  ("Previous", "Z"), ("Next", "B"), ("Shuffle", "H"), ("Repeat", "E"),
                  ("Seek Backward", "Left"), ("Seek Forward", "Right"), ("Beginning", "Home"),
                  ("Jump to Time...", "J"), ("Volume Up", "Up"), ("Volume Down", "Down"),
                  ("Speak Elapsed", "Ctrl+Shift+E"), ("Speak Remaining", "Ctrl+Shift+R"),
                  ("Speak Total", "Ctrl+Shift+T")]),
    ("Video", [("Fullscreen", "F11"), ("Cycle Subtitles", ""), ("Load Subtitle File...", ""),
               ("Subtitles Off", ""), ("Cycle Audio Track", ""), ("Cycle Aspect Ratio", ""),
               ("Take Screenshot", "")]),
    ("Help", [("Readme", ""), ("Check for Updates...", ""), ("Loaded Plugins...", ""),
              ("Test YouTube playback", ""), ("Clear YouTube cache...", "")]),
]
# GTK refuses an accelerator of an arrow key without a modifier, so these four items show no
# shortcut (wx says so on start: '"Left" must use modifiers ...'). They are checked apart.
BARE_ARROW_ITEMS = {"Seek Backward", "Seek Forward", "Volume Up", "Volume Down"}

# The dialogs: the key that opens each, its title, and its controls in window order, each named
# by its caption: a button by its text, an edit, list or choice by the label before it, a
# dialog's only list (no label) by the dialog's title.
DIALOGS = [
    ("ctrl+p", "Playlist Manager", [("list", "Playlist Manager"), ("button", "Save...")]),
    ("ctrl+u", "Open URL", [("edit", "Enter stream URL (http/https):"), ("button", "OK"),
                            ("button", "Cancel")]),
    ("j", "Jump to Time", [("edit", "Enter time (mm:ss or hh:mm:ss):"), ("button", "OK"),
                           ("button", "Cancel")]),
    ("shift+1", "Title", [("edit", "Title"), ("button", "OK"), ("button", "Cancel")]),
    ("ctrl+m", "Bookmarks", [("choice", "Show:"), ("list", "Bookmarks"), ("button", "Close")]),
    ("ctrl+shift+h", "Song History", [("list", "Recent songs captured from stream metadata (Ctrl+C to copy):"),
                                      ("button", "Copy"), ("button", "Clear"), ("button", "Close")]),
]

# Known faults of the program, each expected to fail until it is fixed (then remove the line:
# the run reports an unexpected success).
KNOWN_FAILURES = set()  # (dialog title, check) pairs the program is known to fail


class AccessibilityTest(harness.SessionTest):
    session_options = {"dbus_address": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}
    dialog_facts = {}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.focus = FocusWatch()
        tone = harness.make_tone(os.path.join(cls.s.media, "tone.flac"), seconds=60, title="A11y Tone")
        cls.s.start(tone)
        cls.s.find_sound(0, 10)
        cls.s.press("m", "Bookmark added")  # the Bookmarks list has a line
        cls.app = harness.wait_until(cls.find_app, 10, 0.1, "the program on the accessibility bus")

    def setUp(self):
        pass  # one program for the whole class: nothing is reset between tests

    @classmethod
    def find_app(cls):
        return app_of(cls.s.app.pid)

    def top_level(self, name):
        pump()
        return showing_window(self.app, name)

    def main_frame(self):
        return harness.wait_until(lambda: self.top_level(self.s.title()), 5, 0.05, "the main frame")

    # -- the main window --

    def menus(self):
        bars = find_all(self.main_frame(), "menu bar")
        self.assertEqual(len(bars), 1)
        return {menu.name: menu for menu in children(bars[0])}

    def menu_items(self):
        """(menu, caption shown by AT-SPI, shortcut from its key binding) of every item."""
        items = []
        for title, menu in self.menus().items():
            for item in children(menu):
                if role(item) == "separator":
                    continue
                binding = item.queryAction().getKeyBinding(0) if item.queryAction().nActions else ""
                items.append((title, item.name, shortcut_of(binding)))
        return items

    def test_menu_items_are_named_by_their_captions(self):
        got = [(menu, name) for menu, name, _ in self.menu_items()]
        want = [(menu, caption) for menu, entries in MENUS for caption, _ in entries]
        self.assertEqual(got, want)

    def test_menu_items_give_their_shortcuts(self):
        """The shortcut is not part of the name: it is the accelerator of the item's key
        binding (GTK's "o;<Alt>f:o;<Primary>o": access key, path, accelerator)."""
        got = [(m, n, k) for m, n, k in self.menu_items() if n not in BARE_ARROW_ITEMS]
        want = [(m, c, k) for m, entries in MENUS for c, k in entries if c not in BARE_ARROW_ITEMS]
        self.assertEqual(got, want)

    # GTK takes no accelerator on a bare arrow key: the window handles those keys and the items
    # only show them.
    def test_menu_items_of_arrow_keys_give_their_shortcuts(self):
        got = [(m, n, k) for m, n, k in self.menu_items() if n in BARE_ARROW_ITEMS]
        want = [(m, c, k) for m, entries in MENUS for c, k in entries if c in BARE_ARROW_ITEMS]
        self.assertEqual(got, want)

    def test_status_labels(self):
        frame = self.main_frame()
        # The labels sit in a status bar, where a screen reader's "read the status bar" looks.
        bars = find_all(frame, "status bar")
        self.assertEqual(len(bars), 1, "one status bar in the main window")

        def presented():
            # As Orca presents a label: its name (when it has one), then its text. Each status
            # text must come once: the labels have no name apart from their text.
            pump()
            result = []
            for label in find_all(bars[0], "label")[-3:]:
                text = label.queryText()
                result.append(" ".join(part for part in (label.name, text.getText(0, text.characterCount)) if part))
            return result

        time_text, volume, state = presented()
        print(f"status labels: {presented()!r}")
        self.assertRegex(time_text, r"^\d+:\d\d / 1:00$")
        self.assertEqual(volume, "Vol: 100%")
        self.assertRegex(state, r"^Playing( \| .*kbps.*)?$")
        # The time label follows playback: a screen reader watching it hears the change, once.
        harness.wait_until(lambda: presented()[0] != time_text, 3, 0.1, "the time label to change")
        self.assertRegex(presented()[0], r"^\d+:\d\d / 1:00$")

    # -- the dialogs --

    def open_dialog(self, key, title):
        s = self.s
        s.focus()
        s.key(key)
        wid = s.dialog_window(title)
        dialog = harness.wait_until(lambda: self.top_level(title), 10, 0.05, f"{title} on AT-SPI")
        return wid, dialog

    def closed(self, title, timeout):
        try:
            harness.wait_until(lambda: not self.s.visible_windows(f"^{re.escape(title)}$"), timeout,
                               0.05, f"{title} to close")
            return True
        except TimeoutError:
            return False

    def facts(self, key, title):
        """Opens the dialog once and reads what the tests check: its controls, the controls the
        focus visits with Tab (one round), and whether Escape closed it from the last one."""
        if title in self.dialog_facts:
            return self.dialog_facts[title]
        wid, dialog = self.open_dialog(key, title)
        named = controls(dialog)
        # The keyboard goes to the dialog (there is no window manager to give it).
        self.focus.events.clear()
        self.s.focus(wid)
        first = self.focus.settle()
        visits = [control_of(first) if first else None]
        for _ in range(12):
            self.s.key("Tab")
            now = self.focus.settle()
            visits.append(control_of(now) if now else None)
            if len(visits) > 2 and visits[-1] == visits[1]:
                break
        self.s.key("Escape")
        by_escape = self.closed(title, 3)
        for _ in range(len(named) + 1):  # the list's own Escape, or Cancel, when it did not
            if self.closed(title, 0.2):
                break
            self.s.key("Tab", "Escape")
        self.assertTrue(self.closed(title, 3), f"{title} could not be closed")
        print(f"{title}: controls {named}; Tab visits {visits}; Escape closed it: {by_escape}")
        facts = self.dialog_facts[title] = {"controls": named, "visits": visits, "escape": by_escape}
        return facts


def _dialog_tests(key, title, expected):
    def names(self):
        self.assertEqual(self.facts(key, title)["controls"], expected,
                         "AT-SPI's (kind, name) of the dialog's controls")

    def tab(self):
        visits = self.facts(key, title)["visits"]
        missing = [c for c in expected if c not in visits]
        self.assertEqual(missing, [], f"Tab visits {visits}")

    def escape(self):
        self.assertTrue(self.facts(key, title)["escape"], "Escape closes the dialog from the last control Tab reached")

    slug = re.sub(r"\W+", "_", title.lower())
    for check, test in (("names", names), ("tab", tab), ("escape", escape)):
        if (title, check) in KNOWN_FAILURES:
            test = unittest.expectedFailure(test)
        test.__name__ = f"test_dialog_{slug}_{check}"
        setattr(AccessibilityTest, test.__name__, test)


for _key, _title, _expected in DIALOGS:
    _dialog_tests(_key, _title, _expected)


class FrenchMenuTest(harness.SessionTest):
    session_options = {"dbus_address": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}

    def test_the_rebuilt_recent_files_menu_stays_french(self):
        """Opening a menu rebuilds Recent Files from the list; its "(Empty)" item is French too."""
        s = self.s
        s.start(settings={"General": {"Language": "fr"}})
        s.open_menu("alt+f")  # the rebuild happens as the menu opens
        s.key("Escape")

        def recent_items():
            pump()
            for app in pyatspi.Registry.getDesktop(0):
                if app is None or app.get_process_id() != s.app.pid:
                    continue
                for menu in find_all(app, "menu"):
                    if menu.name == "Fichiers récents":
                        return [item.name for item in children(menu)]
            return None
        items = harness.wait_until(recent_items, 10, 0.1, "the Recent Files menu on AT-SPI")
        self.assertEqual(items, ["(Vide)"])
        self.assertEqual(s.stop(), 0)


class FailureBoxTest(harness.SessionTest):
    session_options = {"dbus_address": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}

    def test_the_failure_box_reads_the_reason(self):
        s = self.s
        bad = harness.make_garbage(os.path.join(s.media, "broken.mp3"))
        s.start(bad, window=False)

        def box():
            pump()
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.get_process_id() == s.app.pid:
                    for window in children(app):
                        if role(window) in ("alert", "dialog"):
                            return window
            return None
        alert = harness.wait_until(box, 20, 0.1, "the failure box on AT-SPI")
        texts = [label.name for label in find_all(alert, "label") if label.name]
        buttons = [b.name for b in find_all(alert, "push button")]
        print(f"failure box: {role(alert)} {alert.name!r}, text {texts!r}, buttons {buttons!r}")
        self.assertEqual(texts, ["Cannot play file:\nbroken.mp3\n\nUnsupported file format."])
        self.assertEqual(buttons, ["OK"])
        s.focus(s.dialog_window("Sonderlane"))
        s.key("Return")
        s.main_window()
        s.focus()
        s.press("9", "Nothing playing")
        self.assertEqual(s.stop(), 0)


if __name__ == "__main__":
    harness.main()
