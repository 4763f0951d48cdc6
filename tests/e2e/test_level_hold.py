"""Held microphone levels end to end: the built program and hushgatectl on a
private session bus, against a real PulseAudio and a real PipeWire (see
testsession/harness.py). Another client changes a volume as an application's
automatic gain would, with pactl; what counts is what the server holds, what the
menu's log and the tool tip show, and what hushgatectl prints."""

import os
import re
import subprocess
import unittest

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import LOG_ROWS, STATUS_MENU_ITEMS

DESK = "Desk Mic"
HEADSET = "Headset"
SETTINGS = {"DataVersion": "2.0", "HoldLevels": True}
# The desk microphone unlocked, the headset locked.
DEVICES = {"desk_mic": True, "headset_mic": False}


def hushgatectl_binary():
    binary = os.environ.get("HUSHGATECTL_BINARY", "")
    if not binary:
        raise unittest.SkipTest("HUSHGATECTL_BINARY is not set")
    return binary


def log_texts(root):
    return [node.label.rsplit(" - ", 1)[0] for node in root.children[LOG_ROWS] if node.visible]


def setting_checked(root, title):
    parent = root.find(title)
    return parent.children[0].checked, parent.children[1].checked


class LevelHoldTest(unittest.TestCase):
    def test_levels_hold_on_pulseaudio(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            self.levels_hold(session)

    def test_levels_hold_on_pipewire(self):
        with HeadlessSession(pipewire=True, settings=SETTINGS) as session:
            self.levels_hold(session)

    def ctl(self, session, *args, check_exit=0):
        result = subprocess.run([hushgatectl_binary(), *args], env=session.env(), capture_output=True, text=True,
                                timeout=30)
        if check_exit is not None:
            self.assertEqual(result.returncode, check_exit, (args, result.stdout, result.stderr))
        return result

    def percents(self, session, source):
        """Every channel's volume as pactl shows it, in percent."""
        return [int(p) for p in re.findall(r"(\d+)%", session.pactl("get-source-volume", source))]

    def wait_level(self, session, source, percent):
        wait_for(lambda: set(self.percents(session, source)) == {percent},
                 what="%s at %d%% (now %r)" % (source, percent, self.percents(session, source)))

    def start(self, session):
        program = session.start_program()
        menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
        wait_for(lambda: self.ctl(session, "status", check_exit=None).returncode == 0, what="the control interface")
        return program, menu

    def levels_hold(self, session):
        session.write_settings(SETTINGS, DEVICES)
        session.load_microphone("desk_mic", DESK)
        session.load_microphone("headset_mic", HEADSET)
        session.pactl("set-source-volume", "desk_mic", "60%")
        session.pactl("set-source-volume", "headset_mic", "50%")
        program, menu = self.start(session)
        self.assertEqual(setting_checked(menu.layout(), "Hold microphone levels"), (True, False))
        # The levels the microphones came with at the first start are the ones held.
        wait_for(lambda: "Desk Mic (desk_mic): held at 60%" in self.ctl(session, "hold").stdout,
                 what="the desk microphone held at 60%")

        # Another client's 90 % reads 60 % again; the log says so, the tool tip shows it.
        session.pactl("set-source-volume", "desk_mic", "90%")
        self.wait_level(session, "desk_mic", 60)
        wait_for(lambda: "'%s' Level Held at 60%%" % DESK in log_texts(menu.layout()), what="the log entry")
        service, path = session.status_item_of(program)

        def tool_tip():
            return session.get_property(service, path, "org.kde.StatusNotifierItem", "ToolTip")[2]
        wait_for(lambda: "%s — level held at 60%%" % DESK in tool_tip(), what="the tool tip's held level")

        # A locked microphone's level is set back too, and it stays muted.
        self.assertTrue(session.source_muted("headset_mic"))
        session.pactl("set-source-volume", "headset_mic", "90%")
        self.wait_level(session, "headset_mic", 50)
        self.assertTrue(session.source_muted("headset_mic"))

        # The user's own level through hushgatectl: set and held.
        self.ctl(session, "hold", "desk_mic", "80")
        self.wait_level(session, "desk_mic", 80)
        self.assertIn("Desk Mic (desk_mic): held at 80%", self.ctl(session, "hold").stdout)
        session.pactl("set-source-volume", "desk_mic", "30%")
        self.wait_level(session, "desk_mic", 80)

        # Released, another client's 30 % stays.
        self.ctl(session, "hold", "desk_mic", "off")
        self.assertNotIn("desk_mic", self.ctl(session, "hold").stdout)
        session.pactl("set-source-volume", "desk_mic", "30%")
        self.wait_level(session, "desk_mic", 30)
        self.assertEqual(set(self.percents(session, "desk_mic")), {30})

        # Wrong use is told apart from a refusal.
        self.ctl(session, "hold", "desk_mic", "151", check_exit=2)
        self.ctl(session, "hold", "no_such_mic", "50", check_exit=1)

        # Held again, it outlasts a restart, and one made while the program was away is set back.
        self.ctl(session, "hold", "desk_mic", "70")
        self.wait_level(session, "desk_mic", 70)
        menu.click(menu.layout().find("Quit").id)
        program.wait()
        session.pactl("set-source-volume", "desk_mic", "20%")
        program, menu = self.start(session)
        self.wait_level(session, "desk_mic", 70)
        session.pactl("set-source-volume", "desk_mic", "90%")
        self.wait_level(session, "desk_mic", 70)

        # With the switch off, levels are the mixer's again.
        parent = menu.layout().find("Hold microphone levels")
        menu.click(parent.children[1].id)
        wait_for(lambda: setting_checked(menu.layout(), "Hold microphone levels") == (False, True),
                 what="the switch off")
        session.pactl("set-source-volume", "desk_mic", "40%")
        self.wait_level(session, "desk_mic", 40)
        result = self.ctl(session, "hold", "desk_mic", "50", check_exit=1)
        self.assertIn("Hold microphone levels", result.stderr)
        self.assertEqual(set(self.percents(session, "desk_mic")), {40})


if __name__ == "__main__":
    unittest.main()
