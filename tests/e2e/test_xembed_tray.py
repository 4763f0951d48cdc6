"""The icon in an XEmbed system tray (trayer here; i3bar and the trays of many
window managers work the same way) where no StatusNotifierItem host is there,
the host when both are, a tray that comes late and one that restarts; the built program in a
headless desktop session (see harness.py), clicked as a user clicks it."""

import subprocess
import time
import unittest

from testsession.harness import HeadlessSession, end_process, wait_for
from test_panel import program_windows, xdotool

DESK = "Desk Microphone"
WAITING_FOR_TRAY = "waits for a system tray"
# The program says it waits for a tray this long after start when it has none.
WAIT_NOTICE_SECONDS = 5


def geometry(session, window):
    fields = dict(line.split("=", 1) for line in
                  subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=session.env(),
                                 capture_output=True, text=True, timeout=10).stdout.splitlines())
    return int(fields["X"]), int(fields["Y"]), int(fields["WIDTH"]), int(fields["HEIGHT"])


def start_trayer(session):
    session._spawn("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                              "--height", "32", "--SetDockType", "true", "--transparent", "false"])
    return wait_for(lambda: xdotool(session, "search", "--onlyvisible", "--class", "trayer", check=False),
                    what="trayer's window")[0]


def docked_icon(session, program, tray):
    """The program's window inside the tray's, once there is one."""
    tx, ty, tw, th = geometry(session, tray)
    for window in program_windows(session, program):
        x, y, w, h = geometry(session, window)
        if tx <= x and x + w <= tx + tw and ty <= y and y + h <= ty + th:
            return window
    return None


class XembedTrayTest(unittest.TestCase):
    def test_the_icon_docks_in_an_xembed_tray_and_both_clicks_open_the_menu(self):
        with HeadlessSession(watcher=False, tray_host=False, pulse=True, screen="800x600x24") as session:
            session.load_microphone("desk_mic", DESK)
            tray = start_trayer(session)
            started = time.monotonic()
            program = session.start_program()
            icon = wait_for(lambda: docked_icon(session, program, tray), what="the icon in the tray")
            wait_for(lambda: session.source_muted("desk_mic"), what="the first start to lock")
            x, y, w, h = geometry(session, icon)

            popups = []
            for button in ("1", "3"):
                before = program_windows(session, program)
                xdotool(session, "mousemove", str(x + w // 2), str(y + h // 2))
                xdotool(session, "click", button)
                popup = wait_for(lambda: program_windows(session, program) - before,
                                 what="the menu to open on button %s" % button)
                self.assertEqual(len(popup), 1)
                popups.append(geometry(session, next(iter(popup)))[2:])
                xdotool(session, "key", "Escape")
                wait_for(lambda: not (program_windows(session, program) - before), what="the menu to close")
            # The same menu either way.
            self.assertEqual(popups[0], popups[1])

            # And it acts: the second line is "Unlock 'Desk Microphone'".
            before = program_windows(session, program)
            xdotool(session, "click", "1")
            wait_for(lambda: program_windows(session, program) - before, what="the menu to open")
            xdotool(session, "key", "Down", "Down", "Return")
            wait_for(lambda: not session.source_muted("desk_mic"), what="the microphone to be unlocked")

            # Docked, it never says that it waits for a tray.
            time.sleep(max(0.0, started + WAIT_NOTICE_SECONDS + 1 - time.monotonic()))
            self.assertNotIn(WAITING_FOR_TRAY, program.stderr())

    def test_a_status_notifier_host_wins_over_an_xembed_tray(self):
        with HeadlessSession(screen="800x600x24") as session:
            tray = start_trayer(session)
            program = session.start_program()
            session.wait_for_status_item(program)
            self.assertIsNone(docked_icon(session, program, tray))

    def test_an_xembed_tray_that_comes_late_gets_the_icon(self):
        with HeadlessSession(watcher=False, tray_host=False, screen="800x600x24") as session:
            program = session.start_program()
            wait_for(lambda: WAITING_FOR_TRAY in program.stderr(), timeout=60, what="the notice that it waits")
            tray = start_trayer(session)
            wait_for(lambda: docked_icon(session, program, tray), what="the icon in the late tray")
            self.assertTrue(program.running())

    def test_a_restarted_xembed_tray_gets_the_icon_back(self):
        with HeadlessSession(watcher=False, tray_host=False, screen="800x600x24") as session:
            tray = start_trayer(session)
            program = session.start_program()
            wait_for(lambda: docked_icon(session, program, tray), what="the icon in the tray")
            end_process(session._named["trayer"])
            wait_for(lambda: not xdotool(session, "search", "--onlyvisible", "--class", "trayer", check=False),
                     what="the tray to go")
            tray = start_trayer(session)
            wait_for(lambda: docked_icon(session, program, tray), what="the icon in the new tray")
            self.assertTrue(program.running())


if __name__ == "__main__":
    unittest.main()
