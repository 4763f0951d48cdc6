"""The program on real desktop panels, left and right clicks given with
xdotool as a user gives them. On xfce4-panel, light and dark, either click
opens the exported menu, drawn by the panel in its own theme, and the program
draws no menu of its own. lxqt-panel draws the exported menu on a right click
but still asks for Activate on a left one: the program's own menu opens then,
at the pointer. The built program in a headless desktop session (see
harness.py)."""

import os
import subprocess
import unittest

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import FIRST_MIC_ROW, STATUS_MENU_ITEMS
from test_panel import program_windows, xdotool


XFCE_PANEL_CONFIG = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="32"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty"><property name="plugin-1" type="string" value="systray"/></property>
</channel>
"""


LXQT_PANEL_CONFIG = """[General]
panels=panel1
[panel1]
plugins=sni
position=Top
panelSize=32
[sni]
type=statusnotifier
"""


def visible_windows(session):
    return set(xdotool(session, "search", "--onlyvisible", "--name", "", check=False))


def start_xfce_panel(session, theme):
    channel = os.path.join(session.config_home, "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(channel, exist_ok=True)
    with open(os.path.join(channel, "xfce4-panel.xml"), "w") as f:
        f.write(XFCE_PANEL_CONFIG)
    session._spawn("xfce4-panel", ["xfce4-panel", "--disable-wm-check"],
                   env=session.env(GTK_THEME=theme, XDG_CURRENT_DESKTOP="XFCE", NO_AT_BRIDGE="1"))
    wait_for(session.host_registered, what="xfce4-panel's tray to host status items")


def start_lxqt_panel(session):
    config = os.path.join(session.config_home, "lxqt")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "panel.conf"), "w") as f:
        f.write(LXQT_PANEL_CONFIG)
    session._spawn("lxqt-panel", ["lxqt-panel"], env=session.env(XDG_CURRENT_DESKTOP="LXQt"))
    wait_for(session.host_registered, what="lxqt-panel's tray to host status items")


class XfcePanelTest(unittest.TestCase):
    def test_left_and_right_clicks_open_the_panels_own_menu_on_light_and_dark_themes(self):
        for theme in ("Adwaita", "Adwaita:dark"):
            with self.subTest(theme=theme), HeadlessSession(watcher=False, tray_host=False, pulse=True,
                                                            screen="800x600x24") as session:
                session.load_microphone("desk_mic", "Desk Microphone")
                session.load_microphone("headset_mic", "Headset Microphone")
                start_xfce_panel(session, theme)
                program = session.start_program(extra_env={"GTK_THEME": theme, "XDG_CURRENT_DESKTOP": "XFCE"})
                menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
                wait_for(lambda: menu.layout().children[FIRST_MIC_ROW].visible, what="the microphone rows")
                # The panel's only plugin is the tray, at its left end.
                for button in ("1", "3"):
                    own = program_windows(session, program)
                    before = visible_windows(session)
                    xdotool(session, "mousemove", "14", "16")
                    xdotool(session, "click", button)
                    # Open: the panel drew the menu in a window of its own,
                    # after asking for it (the rows show their images once
                    # it has been opened).
                    wait_for(lambda: visible_windows(session) - before, what="the panel's menu on button " + button)
                    wait_for(lambda: menu.layout().children[FIRST_MIC_ROW].has_icon, what="the menu to be opened")
                    self.assertEqual(program_windows(session, program), own, "the program drew no menu")
                    xdotool(session, "key", "Escape")
                    wait_for(lambda: not (visible_windows(session) - before), what="the menu to close")
                self.assertTrue(program.running())


class LxqtPanelTest(unittest.TestCase):
    def test_right_click_opens_the_panels_menu_and_left_click_the_programs_own(self):
        with HeadlessSession(watcher=False, tray_host=False, pulse=True, screen="800x600x24") as session:
            session.load_microphone("desk_mic", "Desk Microphone")
            session.load_microphone("headset_mic", "Headset Microphone")
            start_lxqt_panel(session)
            program = session.start_program(extra_env={"XDG_CURRENT_DESKTOP": "LXQt"})
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: menu.layout().children[FIRST_MIC_ROW + 1].visible, what="the microphone rows")
            for button, programs_own in (("3", False), ("1", True)):
                own = program_windows(session, program)
                before = visible_windows(session)
                xdotool(session, "mousemove", "14", "16")
                xdotool(session, "click", button)
                opened = wait_for(lambda: visible_windows(session) - before, what="a menu on button " + button)
                self.assertEqual(opened <= program_windows(session, program) - own, programs_own, button)
                wait_for(lambda: menu.layout().children[FIRST_MIC_ROW].has_icon, what="the menu to be opened")
                xdotool(session, "key", "Escape")
                wait_for(lambda: not (visible_windows(session) - before), what="the menu to close")
            self.assertTrue(program.running())


if __name__ == "__main__":
    unittest.main()
