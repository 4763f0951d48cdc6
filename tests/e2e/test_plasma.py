"""The program in a real Plasma 5.27 session on X11 (kwin_x11, kded5 and
plasmashell with its default panel), clicked with xdotool as a user clicks.
Plasma asks for Activate on a left click whatever the item says of itself, and
draws the exported menu when that call fails, as it does on a right click: both
open Plasma's own menu, never one of the program's. What Plasma draws is read
by OCR (see testsession/desktop_shells.py). Plasma's banners carry the
program's name in their head, so their bodies do not repeat it."""

import os
import unittest

from testsession.desktop_shells import new_icon_centre, settled_screenshot, start_plasma, wait_for_phrases
from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import LOCK_ALL, LOCK_SPECIFIC, STATUS_MENU_ITEMS
from test_desktop_panels import visible_windows
from test_panel import program_windows, xdotool


class PlasmaPanelTest(unittest.TestCase):
    WIDTH, HEIGHT = 1280, 800

    def test_left_and_right_clicks_open_plasmas_own_menu(self):
        with HeadlessSession(watcher=False, tray_host=False, notifications=False, pulse=True,
                             screen="%dx%dx24" % (self.WIDTH, self.HEIGHT)) as session:
            desktop = start_plasma(session)
            session.load_microphone("desk_mic", "Desk Microphone")
            session.load_microphone("headset_mic", "Headset Microphone")
            panel = (0, self.HEIGHT - 44, self.WIDTH, 44)
            before = settled_screenshot(session, os.path.join(session.log_dir, "before.png"), panel)
            notifications = session.notification_monitor()
            program = session.start_program(extra_env=desktop)
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: menu.layout().children[LOCK_ALL].checked, what="both microphones locked")

            # The heading's mark goes out only while it is on: Plasma would
            # draw an empty box on it. Items that can be chosen keep theirs.
            root = menu.layout()
            self.assertNotIn("toggle-type", root.children[LOCK_SPECIFIC].props)
            self.assertEqual(root.children[LOCK_ALL].props.get("toggle-type"), "checkmark")

            after = settled_screenshot(session, os.path.join(session.log_dir, "icon.png"), panel)
            icon = new_icon_centre(before, after, panel)
            self.assertIsNotNone(icon, "no icon on the panel")
            for button in ("1", "3"):
                with self.subTest(button=button):
                    own = program_windows(session, program)
                    shown = visible_windows(session)
                    xdotool(session, "mousemove", str(icon[0]), str(icon[1]))
                    xdotool(session, "click", button)
                    opened = wait_for(lambda: visible_windows(session) - shown, what="a menu on button " + button)
                    self.assertFalse(opened & program_windows(session, program), "the program drew a menu")
                    self.assertEqual(program_windows(session, program), own)
                    wait_for_phrases(session, ["Lock All", "Desk Microphone", "Quit"], "menu-" + button)
                    xdotool(session, "key", "Escape")
                    wait_for(lambda: not (visible_windows(session) - shown), what="the menu to close")
            # Plasma heads each banner with the program's name: the body
            # does not repeat it.
            wait_for(lambda: [n["body"] for n in notifications.notifications()
                              if n["summary"] == "All microphones are locked"] == [""],
                     what="the start-up notification without a body")
            self.assertTrue(program.running())


if __name__ == "__main__":
    unittest.main()
