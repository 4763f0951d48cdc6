"""The status menu as a panel sees it, the program's life from start to Quit,
the single instance and the icon's wait for a tray host; the built program in
a headless desktop session (see testsession/harness.py)."""

import os
import unittest

from testsession.harness import HeadlessSession, HarnessError, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

MIC_ROWS = 30
LOG_ROWS = 10

# The actions the application answers. An item is drawn enabled exactly when
# it has a submenu or its action is one of these.
ANSWERED_ACTIONS = {
    "nop", "stop", "lockOnAll", "lockOffAll",
    *("lockOn__%02d" % row for row in range(MIC_ROWS)),
    *("lockOff_%02d" % row for row in range(MIC_ROWS)),
    "autolockOn", "autolockOff", "soundOn", "soundOff", "autoStartOn", "autoStartOff",
    "pushToTalkOn", "pushToTalkOff", "holdLevelsOn", "holdLevelsOff",
    "about", "ContactUs", "RateApp",
    "RecommendWithEmail", "RecommendWithMessage", "RecommendWithFacebook", "RecommendWithTwitter",
    "RecommendWithAirDrop", "RecommendWithLinkedIn", "RecommendWithCopy",
}


class Prefix(str):
    """An expected title of which only the start is fixed (a time stamp follows)."""


SEPARATOR = object()


def row(title, action=None, submenu=False, shown=True):
    return {"title": title, "action": action, "submenu": submenu, "shown": shown}


def separator(shown=True):
    return {"title": SEPARATOR, "action": None, "submenu": False, "shown": shown}


def status_menu_after_start_without_microphones():
    """The 95 items in order, as start-up leaves them on a machine with no
    microphone and a returning user's settings: the discovery pass has titled
    the top items and hidden the device sections, and the start-up summary
    holds the first log row."""
    items = [
        row("Hushgate"),
        row("Lock All", "lockOnAll"),
        row("Unlock All", "lockOffAll"),
        separator(),
        row("No lockable microphones connected"),
    ]
    items += [row("", submenu=True, shown=False) for _ in range(MIC_ROWS)]
    items += [separator(shown=False), row("Audio input devices without lock", shown=False)]
    items += [row("", "nop", shown=False) for _ in range(MIC_ROWS)]
    items += [separator(), row("Log"), row(Prefix("No Lockable Microphones - "), "nop")]
    items += [row("", shown=False) for _ in range(LOG_ROWS - 1)]
    items += [
        separator(),
        row("Settings"),
        row("Autolock with screensaver/screen lock", submenu=True),
        row("Sound alert when accessed", submenu=True),
        row("Start at login", submenu=True),
        row("Push-to-talk with Ctrl+Super+Space", submenu=True),
        row("Hold microphone levels", submenu=True),
        row("Shutterpost", submenu=True),
        separator(),
        row("Support"),
        row("About", "about"),
        row("Contact us", "ContactUs"),
        row("Rate this app", "RateApp"),
        row("Recommend to a friend", submenu=True),
        separator(),
        row("Quit", "stop"),
    ]
    return items


def mic_row_submenu(index):
    return [
        row("This device provides limited"),
        row("access alerts when unlocked"),
        separator(),
        row("Locked", "lockOn__%02d" % index),
        row("Unlocked", "lockOff_%02d" % index),
    ]


def settings_submenu(name):
    return [row("On", name + "On"), row("Off", name + "Off")]


RECOMMEND_SUBMENU = [
    row("Email", "RecommendWithEmail"),
    row("Messages", "RecommendWithMessage"),
    row("FaceBook", "RecommendWithFacebook"),
    row("Twitter", "RecommendWithTwitter"),
    row("AirDrop", "RecommendWithAirDrop"),
    row("LinkedIn", "RecommendWithLinkedIn"),
    row("Copy AppStore Link", "RecommendWithCopy"),
]


def expected_enabled(item):
    return item["submenu"] or item["action"] in ANSWERED_ACTIONS


def shortcut_of(node):
    """A shortcut as (modifiers, key) with the modifiers in no order."""
    return [(frozenset(keys[:-1]), keys[-1]) for keys in node.shortcut]


def started(session, **options):
    program = session.start_program(**options)
    menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
    return program, menu


class MenuTestCase(unittest.TestCase):
    def assertItems(self, nodes, expected, where):
        self.assertEqual(len(nodes), len(expected), where + ": number of items")
        for position, (node, item) in enumerate(zip(nodes, expected), start=1):
            at = "%s, position %d (%r)" % (where, position, node.label)
            self.assertEqual(node.visible, item["shown"], at + ": shown")
            if item["title"] is SEPARATOR:
                self.assertTrue(node.is_separator, at + ": separator")
                continue
            self.assertFalse(node.is_separator, at + ": not a separator")
            if isinstance(item["title"], Prefix):
                self.assertTrue(node.label.startswith(item["title"]), at + ": title")
            else:
                self.assertEqual(node.label, item["title"], at + ": title")
            self.assertEqual(node.has_submenu, item["submenu"], at + ": submenu")
            # Qt reports every hidden item as disabled; the enabling rule shows
            # on the items that are shown.
            if item["shown"]:
                self.assertEqual(node.enabled, expected_enabled(item), at + ": enabled")


class StatusMenuLayoutTest(MenuTestCase):
    def test_menu_after_start_up(self):
        with HeadlessSession(pulse=True) as session:
            _program, menu = started(session)
            root = menu.layout()
            self.assertItems(root.children, status_menu_after_start_without_microphones(), "status menu")

            for index in range(MIC_ROWS):
                mic_row = root.children[5 + index]
                self.assertItems(mic_row.children, mic_row_submenu(index), "microphone row %d" % index)
                note = mic_row.children[0]
                self.assertTrue(note.has_icon, "the first note line shows the info image")
                self.assertFalse(mic_row.children[1].has_icon)

            settings = {"Autolock with screensaver/screen lock": "autolock", "Sound alert when accessed": "sound",
                        "Start at login": "autoStart", "Push-to-talk with Ctrl+Super+Space": "pushToTalk",
                        "Hold microphone levels": "holdLevels"}
            for title, name in settings.items():
                parent = root.find(title)
                self.assertItems(parent.children, settings_submenu(name), title)
                # Nothing stored: every setting is off.
                self.assertFalse(parent.checked, title)
                self.assertFalse(parent.children[0].checked, title + " On")
                self.assertTrue(parent.children[1].checked, title + " Off")

            self.assertItems(root.find("Recommend to a friend").children, RECOMMEND_SUBMENU, "recommendation")

            self.assertEqual(shortcut_of(root.find("Lock All")), [(frozenset({"Control", "Super"}), "L")])
            self.assertEqual(shortcut_of(root.find("Unlock All")), [(frozenset({"Control", "Super"}), "U")])
            self.assertEqual(shortcut_of(root.find("Quit")), [(frozenset({"Control"}), "Q")])

    def test_status_item_tool_tip_is_the_bundle_name(self):
        with HeadlessSession() as session:
            program, _menu = started(session)
            service, path = session.status_item_of(program)
            _icon, _pixmaps, title, _text = session.get_property(service, path, "org.kde.StatusNotifierItem",
                                                                 "ToolTip")
            self.assertEqual(title, "Hushgate")


class ClickTest(MenuTestCase):
    def test_clicks_on_hidden_or_disabled_items_do_nothing(self):
        with HeadlessSession(pulse=True) as session:
            # One microphone without output streams: it comes up locked, and
            # its row is hidden (the top items name it), while its submenu
            # still holds the working "Unlocked" item.
            session.load_null_source("hushgate_test_mic", "Test Mic")
            program, menu = started(session)
            wait_for(lambda: menu.layout().children[1].label == "Lock 'Test Mic'", what="the microphone")
            self.assertIn("Mute: yes", session.pactl("get-source-mute", "hushgate_test_mic"))
            notifications = session.notification_monitor()
            root = menu.layout()
            sound = root.find("Sound alert when accessed")
            mic_rows = root.children[5:5 + MIC_ROWS]
            self.assertFalse(mic_rows[0].visible)
            targets = {
                "hidden microphone row 0": mic_rows[0],
                "hidden non-lockable row 0": root.children[37],
                "hidden log row 1": root.children[70],
                "disabled heading": root.children[0],
            }
            for index in (0, 29):
                for child in mic_rows[index].children:
                    if not child.is_separator:
                        targets["row %d: %s" % (index, child.label)] = child
            for name, node in targets.items():
                with self.subTest(target=name):
                    menu.click(node.id)

            # Clicks are handled in order: once a shown, enabled item's
            # action has shown its effect, every click before it was handled.
            menu.click(sound.children[0].id)
            wait_for(lambda: menu.layout().find("Sound alert when accessed").checked, what="Sound to turn on")

            def without_sound(node):
                return [child.snapshot() for child in node.children if child.label != "Sound alert when accessed"]

            self.assertEqual(without_sound(menu.layout()), without_sound(root))
            self.assertEqual(notifications.notifications(), [])
            self.assertIn("Mute: yes", session.pactl("get-source-mute", "hushgate_test_mic"))
            self.assertTrue(program.running())

    def test_quit_ends_the_program_with_status_0(self):
        with HeadlessSession(pulse=True) as session:
            program, menu = started(session)
            notifications = session.notification_monitor()
            menu.open()
            menu.close()
            menu.click(menu.layout().find("Quit").id)
            self.assertEqual(program.wait(), 0)
            # With no microphone the lock summary is mixed, so quitting says so.
            self.assertEqual(notifications.summaries(), ["All microphones are unlocked"])
            self.assertEqual(session.read_settings().get("DataVersion"), "2.0")
            self.assertEqual(program.stdout(), "")
            self.assertEqual(program.stderr(), "")


class SingleInstanceTest(unittest.TestCase):
    def test_second_start_says_so_and_exits_1(self):
        with HeadlessSession() as session:
            first, _menu = started(session)
            with open(session.settings_path(), "rb") as f:
                settings_before = f.read()
            notifications = session.notification_monitor()

            second = session.start_program()
            self.assertEqual(second.wait(), 1)
            self.assertEqual(second.stderr(), "Hushgate is already running\n")
            self.assertEqual(second.stdout(), "")

            self.assertTrue(first.running())
            with open(session.settings_path(), "rb") as f:
                self.assertEqual(f.read(), settings_before)
            # One banner says so, for a start from a launcher that has no terminal.
            calls = notifications.notifications()
            self.assertEqual([call["summary"] for call in calls], ["Hushgate is already running"])
            self.assertEqual(calls[0]["hints"].get("desktop-entry"), "hushgate")
            self.assertEqual(len(session.registered_items()), 1)


class TrayHostTest(unittest.TestCase):
    def test_icon_appears_once_a_tray_host_comes(self):
        cases = {
            "watcher running, no host yet": {"watcher": True},
            "neither watcher nor host yet": {"watcher": False},
        }
        for name, case in cases.items():
            with self.subTest(case=name), HeadlessSession(watcher=case["watcher"], tray_host=False) as session:
                notifications = session.notification_monitor()
                program = session.start_program()
                # The start-up summary is the last thing start-up does.
                wait_for(lambda: notifications.summaries(), what="the start-up summary")
                self.assertEqual(session.registered_items(), [])
                self.assertTrue(program.running())

                if not case["watcher"]:
                    session.start_watcher()
                session.start_tray_host()
                session.wait_for_menu(program, STATUS_MENU_ITEMS)

    def test_icon_registers_again_when_the_panel_restarts(self):
        with HeadlessSession() as session:
            program, _menu = started(session)
            session.stop_tray_host()
            session.stop_watcher()
            session.start_watcher()
            session.start_tray_host()
            session.wait_for_menu(program, STATUS_MENU_ITEMS)
            # Registered anew, the item still says it is its menu.
            service, path = session.wait_for_status_item(program)
            # Asked again where the item is between its hide and show.
            is_menu = wait_for(lambda: [session.get_property(service, path, "org.kde.StatusNotifierItem",
                                                             "ItemIsMenu")], what="ItemIsMenu")[0]
            self.assertIs(is_menu, True)


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
