"""The program in a real GNOME Shell 43 session on X11, as a new user meets it:
with Debian's AppIndicator extension, whose menus cannot scroll, on a
1366x768 screen with a full log and four microphones; and without the
extension, where nothing shows status icons. What the shell draws is read by
OCR (see testsession/desktop_shells.py)."""

import os
import time
import unittest

from testsession.desktop_shells import (find_phrase, new_icon_centre, settled_screenshot, start_gnome_shell,
                                       wait_for_phrases)
from testsession.harness import RETURNING_USER_SETTINGS, HeadlessSession, wait_for
from test_panel import xdotool

MICROPHONES = (("desk_mic", "Desk Microphone"), ("headset_mic", "Headset Microphone"),
               ("usb_mic", "USB Microphone"), ("webcam_mic", "Webcam Microphone"))
SETTINGS_TOGGLES = ("Autolock with screensaver/screen lock", "Sound alert when accessed", "Start at login",
                    "Push-to-talk with Ctrl+Super+Space", "Hold microphone levels")


def full_log_settings():
    settings = dict(RETURNING_USER_SETTINGS)
    for slot in range(10):
        settings["Log event %d" % slot] = "'Desk Microphone' Locked - 1/4/27, 9:%02d:00 PM" % (50 - slot)
        settings["Log image %d" % slot] = "lock"
    return settings


def click(session, x, y):
    xdotool(session, "mousemove", str(x), str(y))
    xdotool(session, "click", "1")


class GnomeShellWithAppIndicatorTest(unittest.TestCase):
    WIDTH, HEIGHT = 1366, 768

    def test_the_menu_and_a_microphones_submenu_fit_a_small_screen(self):
        with HeadlessSession(watcher=False, tray_host=False, notifications=False, pulse=True,
                             screen="%dx%dx24" % (self.WIDTH, self.HEIGHT), settings=full_log_settings()) as session:
            desktop = start_gnome_shell(session)
            for name, description in MICROPHONES:
                session.load_microphone(name, description)
            # The right of the top bar, where the extension puts status icons.
            top_bar = (self.WIDTH * 2 // 3, 0, self.WIDTH // 3, 30)
            before = settled_screenshot(session, os.path.join(session.log_dir, "before.png"), top_bar)
            program = session.start_program(extra_env=desktop)
            menu = session.menu_of(program)

            def shown_microphones():
                root = menu.layout()
                return [node.label for node in root.children if node.visible and node.label.endswith("Microphone")]
            wait_for(lambda: len(shown_microphones()) == 4, what="the four microphone rows")

            # Laid out for a menu that cannot scroll: the log and the settings
            # in submenus, each setting one check item.
            root = menu.layout()
            log = root.find("Log")
            self.assertTrue(log.has_submenu)
            wait_for(lambda: len([row for row in menu.layout().find("Log").children if row.visible]) == 10,
                     what="ten log rows in the log's submenu")
            settings = root.find("Settings")
            self.assertTrue(settings.has_submenu)
            for title in SETTINGS_TOGGLES:
                toggle = settings.find(title)
                self.assertIsNotNone(toggle, title)
                self.assertEqual((toggle.props.get("toggle-type"), toggle.children), ("checkmark", []), title)
            self.assertFalse(root.find("Support").visible)

            # The icon, found by what it added to the top bar.
            after = settled_screenshot(session, os.path.join(session.log_dir, "icon.png"), top_bar)
            icon = new_icon_centre(before, after, top_bar)
            self.assertIsNotNone(icon, "no icon in the top bar")
            click(session, *icon)
            words = wait_for_phrases(session, ["Lock All", "Desk Microphone", "Recommend to a friend", "Quit"],
                                     "menu")
            # Opened, the companion's rows are filled in: under its own row in
            # the settings' submenu, as the shell cannot open a submenu there.
            rows = [(row.label, row.enabled, len(row.children)) for row in menu.layout().find("Settings").children
                    if row.visible]
            self.assertEqual(rows[-3:], [("Shutterpost", False, 0), ("Shutterpost is not installed", False, 0),
                                         ("Install", True, 0)])
            click(session, *find_phrase(words, "Desk Microphone").centre)
            words = wait_for_phrases(session, ["Locked", "Unlocked", "Quit"], "submenu")
            self.assertLess(find_phrase(words, "Quit").top, self.HEIGHT)

            # A setting is one click: "Sound alert when accessed" turns on.
            self.assertFalse(session.read_settings().get("Sound", False))
            click(session, *find_phrase(words, "Settings").centre)
            words = wait_for_phrases(session, ["Sound alert when accessed"], "settings")
            click(session, *find_phrase(words, "Sound alert when accessed").centre)
            wait_for(lambda: session.read_settings().get("Sound") is True, what="the sound setting to turn on")
            self.assertTrue(program.running())


class GnomeShellWithoutTrayTest(unittest.TestCase):
    def test_one_notification_names_the_appindicator_extension(self):
        with HeadlessSession(watcher=False, tray_host=False, notifications=False, pulse=True,
                             screen="1366x768x24") as session:
            desktop = start_gnome_shell(session, appindicator=False)
            session.load_microphone("desk_mic", "Desk Microphone")
            notifications = session.notification_monitor()
            started = time.monotonic()
            program = session.start_program(extra_env=desktop)

            def about_the_tray():
                # GNOME Shell's own notification service passes each one on
                # to the shell: only the calls to the server are the program's.
                return [n for n in notifications.notifications() if "AppIndicator" in n["summary"] + n["body"]
                        and n["destination"] == "org.freedesktop.Notifications"]
            wait_for(about_the_tray, timeout=10, what="a notification naming the AppIndicator extension")
            self.assertLess(time.monotonic() - started, 10)
            notice = about_the_tray()[0]
            self.assertIn("hushgatectl", notice["body"])
            # Once per start, and on the terminal too.
            time.sleep(3)
            self.assertEqual(len(about_the_tray()), 1)
            self.assertIn("AppIndicator extension", program.stderr())
            # The shell heads each banner with the program's name: the body
            # does not repeat it.
            summary = [n for n in notifications.notifications() if n["summary"] == "All microphones are locked"
                       and n["destination"] == "org.freedesktop.Notifications"]
            self.assertEqual([n["body"] for n in summary], [""])
            self.assertTrue(program.running())


if __name__ == "__main__":
    unittest.main()
