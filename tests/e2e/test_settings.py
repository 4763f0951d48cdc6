"""The settings as a user meets them: the About box of a first start, the
four On/Off submenus, the autostart entry a desktop's autostarter runs, and
the settings surviving Quit and a new start; the built program in a headless
desktop session (see testsession/harness.py)."""

import os
import stat
import subprocess
import unittest

from testsession.harness import HarnessError, HeadlessSession, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

ABOUT_TITLE = "Halv - Hushgate V2.0"
AUTOSTART_ENTRY = "io.hushgate.Hushgate-autostart.desktop"
SETTINGS = {
    # menu title: (stored key, action name prefix)
    "Sound alert when accessed": "Sound",
    "Autolock with screensaver/screen lock": "AutoLock",
    "Start at login": "AutoStart",
    "Push-to-talk with Ctrl+Super+Space": "PushToTalk",
    "Hold microphone levels": "HoldLevels",
}


def windows_named(session, title):
    result = subprocess.run(["xdotool", "search", "--name", "^%s$" % title.replace(".", r"\.")],
                            env=session.env(), capture_output=True, text=True, timeout=10)
    return result.stdout.split()


def window_property(session, window, name):
    return subprocess.run(["xprop", "-id", window, name], env=session.env(), capture_output=True, text=True,
                          timeout=10).stdout


def setting_states(root):
    """Per setting: (parent checked, On checked, Off checked), as the menu shows them."""
    states = {}
    for title in SETTINGS:
        parent = root.find(title)
        states[title] = (parent.checked, parent.children[0].checked, parent.children[1].checked)
    return states


def shown(on):
    return (on, on, not on)


class SettingsTest(unittest.TestCase):
    def setUp(self):
        self.session = self.enterContext(HeadlessSession(pulse=True, settings=None))
        # The autostarter and the program see the same, empty system autostart
        # directories: only the user's entry counts.
        self.config_dirs = os.path.join(self.session.dir, "xdg")
        os.makedirs(os.path.join(self.config_dirs, "autostart"))
        self.program_env = {"XDG_CONFIG_DIRS": self.config_dirs}
        self.entry = os.path.join(self.session.config_home, "autostart", AUTOSTART_ENTRY)

    def start(self):
        program = self.session.start_program(extra_env=self.program_env)
        return program, self.session.wait_for_menu(program, STATUS_MENU_ITEMS)

    def choose(self, menu, title, on):
        parent = menu.layout().find(title)
        menu.click(parent.children[0 if on else 1].id)
        wait_for(lambda: setting_states(menu.layout())[title] == shown(on), what="%s to show %s" % (title, on))

    def close_about(self, program):
        """Waits for the About box of a start that shows it, and closes it."""
        def about_box():
            if not program.running():
                raise HarnessError("the program ended: " + program.stderr())
            return windows_named(self.session, ABOUT_TITLE)
        about = wait_for(about_box, what="the About box")
        subprocess.run(["xdotool", "windowfocus", about[0], "key", "Return"], env=self.session.env(), check=True,
                       timeout=10)

    def quit(self, program, menu):
        menu.click(menu.layout().find("Quit").id)
        self.assertEqual(program.wait(), 0)

    def autostarted_commands(self):
        env = self.session.env(XDG_CONFIG_DIRS=self.config_dirs)
        result = subprocess.run(["dex", "--autostart", "--dry-run"], env=env, capture_output=True, text=True,
                                timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout + result.stderr

    def test_first_start_shows_about_then_settings_persist(self):
        session = self.session
        first = session.start_program(extra_env=self.program_env)

        # The About box of a first start holds nothing back: the status item
        # comes while it is still up, and OK closes it.
        def about_box():
            if not first.running():
                raise HarnessError("the program ended: " + first.stderr())
            return windows_named(session, ABOUT_TITLE)
        about = wait_for(about_box, what="the About box")
        self.assertEqual(len(about), 1)
        self.assertIn("_NET_WM_WINDOW_TYPE_DIALOG", window_property(session, about[0], "_NET_WM_WINDOW_TYPE"))
        menu = session.wait_for_menu(first, STATUS_MENU_ITEMS)
        self.assertEqual(windows_named(session, ABOUT_TITLE), about)

        subprocess.run(["xdotool", "windowfocus", "--sync", about[0], "key", "Return"], env=session.env(), check=True,
                       timeout=10)
        wait_for(lambda: not windows_named(session, ABOUT_TITLE), what="the About box to close")

        # A first start turns sound and autolock on, start at login, push-to-talk
        # and held levels off.
        self.assertEqual(setting_states(menu.layout()), {
            "Sound alert when accessed": shown(True),
            "Autolock with screensaver/screen lock": shown(True),
            "Start at login": shown(False),
            "Push-to-talk with Ctrl+Super+Space": shown(False),
            "Hold microphone levels": shown(False),
        })
        stored = session.read_settings()
        self.assertEqual({key: stored.get(key) for key in ("DataVersion", "Sound", "AutoLock", "AutoStart")},
                         {"DataVersion": "2.0", "Sound": True, "AutoLock": True, "AutoStart": False})
        self.assertFalse(stored.get("PushToTalk", False))
        self.assertFalse(stored.get("HoldLevels", False))
        self.assertFalse(os.path.exists(self.entry))

        with self.subTest("start at login"):
            self.choose(menu, "Start at login", True)
            wait_for(lambda: os.path.exists(self.entry), what="the autostart entry")
            self.assertIn(session.binary, self.autostarted_commands())
            self.choose(menu, "Start at login", False)
            wait_for(lambda: not os.path.exists(self.entry), what="the autostart entry to go")
            self.assertNotIn(session.binary, self.autostarted_commands())
            # On again: the choice the next start must keep.
            self.choose(menu, "Start at login", True)
            wait_for(lambda: os.path.exists(self.entry), what="the autostart entry")

        self.choose(menu, "Sound alert when accessed", False)
        self.choose(menu, "Autolock with screensaver/screen lock", False)
        self.choose(menu, "Push-to-talk with Ctrl+Super+Space", True)
        self.choose(menu, "Hold microphone levels", True)
        menu.click(menu.layout().find("Quit").id)
        self.assertEqual(first.wait(), 0)

        second = session.start_program(extra_env=self.program_env)
        # A returning user gets no About box.
        menu = session.wait_for_menu(second, STATUS_MENU_ITEMS)
        self.assertEqual(windows_named(session, ABOUT_TITLE), [])
        self.assertEqual(setting_states(menu.layout()), {
            "Sound alert when accessed": shown(False),
            "Autolock with screensaver/screen lock": shown(False),
            "Start at login": shown(True),
            "Push-to-talk with Ctrl+Super+Space": shown(True),
            "Hold microphone levels": shown(True),
        })
        stored = session.read_settings()
        self.assertEqual({key: stored.get(key) for key in ("Sound", "AutoLock", "AutoStart", "PushToTalk", "HoldLevels")},
                         {"Sound": False, "AutoLock": False, "AutoStart": True, "PushToTalk": True, "HoldLevels": True})
        self.assertTrue(os.path.exists(self.entry))
        self.assertIn(session.binary, self.autostarted_commands())

        self.choose(menu, "Start at login", False)
        wait_for(lambda: not os.path.exists(self.entry), what="the autostart entry to go")
        self.assertTrue(second.running())

    def test_a_version_that_is_no_text_changes_no_setting(self):
        # Each the opposite of what a first start would set.
        stored = {"Sound": False, "AutoLock": False, "AutoStart": True}
        for version in (2.0, None, ["1.1"], {"version": "0.0"}):
            with self.subTest(version=version):
                self.session.write_settings(dict(stored, DataVersion=version))
                program = self.session.start_program(extra_env=self.program_env)
                try:
                    # Not the running version, so About is shown: but no first start.
                    self.close_about(program)
                    menu = self.session.wait_for_menu(program, STATUS_MENU_ITEMS)
                    self.assertEqual(setting_states(menu.layout()), {
                        "Sound alert when accessed": shown(False),
                        "Autolock with screensaver/screen lock": shown(False),
                        "Start at login": shown(True),
                        "Push-to-talk with Ctrl+Super+Space": shown(False),
                        "Hold microphone levels": shown(False),
                    })
                    self.quit(program, menu)
                finally:
                    # The next case's start must not meet this one still running.
                    if program.running():
                        program.process.terminate()
                        program.process.wait(timeout=10)
                kept = self.session.read_settings()
                self.assertEqual({key: kept.get(key) for key in ("DataVersion", *stored)},
                                 dict(stored, DataVersion="2.0"))

    def test_a_settings_file_that_cannot_be_read_now_is_left_alone(self):
        # A FIFO no one writes to: opening it to read would block the start.
        path = self.session.settings_path()
        os.makedirs(os.path.dirname(path), mode=0o700)
        os.mkfifo(path, 0o600)
        program = self.session.start_program(extra_env=self.program_env)
        # Nothing could be read, so this is a first start, in memory.
        self.close_about(program)
        menu = self.session.wait_for_menu(program, STATUS_MENU_ITEMS)
        self.assertEqual(setting_states(menu.layout())["Sound alert when accessed"], shown(True))
        self.choose(menu, "Sound alert when accessed", False)
        self.assertTrue(stat.S_ISFIFO(os.lstat(path).st_mode))
        self.quit(program, menu)
        self.assertTrue(stat.S_ISFIFO(os.lstat(path).st_mode))
        self.assertEqual(os.listdir(os.path.dirname(path)), ["settings.json"])
        said = program.stderr().splitlines()
        self.assertEqual(len(said), 1, said)
        self.assertIn(path, said[0])
        self.assertIn("cannot be read right now", said[0])


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
