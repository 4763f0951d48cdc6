"""What the program says at start when the desktop lacks something it needs:
one line on standard error for each, then it acts. Without a display or a
session bus it ends with status 1; without a tray host or a sound server it
says once that it waits, and goes on when one comes. The built program in a
headless desktop session (see testsession/harness.py)."""

import os
import time
import unittest

from testsession.harness import HeadlessSession, HarnessError, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

WAIT_NOTICE_DELAY = 5  # seconds the program gives a tray host or a sound server before it says it waits
NO_DISPLAY = "Hushgate cannot start: it needs a desktop session on X11 or Wayland, and no display can be reached"
NO_SESSION_BUS = ("Hushgate cannot start: it needs the desktop session's D-Bus session bus, and none can be "
                  "reached")
WAITING_FOR_TRAY = ("Hushgate waits for a system tray (a StatusNotifierItem host) to show its icon: KDE Plasma, "
                    "XFCE, LXQt, Cinnamon, MATE and most panels have one; on GNOME, install and enable the "
                    "AppIndicator extension (gnome-shell-extension-appindicator)\n")
WAITING_FOR_AUDIO = ("Hushgate waits for PulseAudio or PipeWire (with pipewire-pulse): no sound server answers "
                     "yet; the microphones are locked as soon as one does\n")


def unused_display():
    """An X display number no server listens on."""
    number = 4000
    while os.path.exists("/tmp/.X11-unix/X%d" % number):
        number += 1
    return ":%d" % number


class MissingDesktopTest(unittest.TestCase):
    def assert_ends_saying(self, session, program, expected):
        self.assertEqual(program.wait(), 1)
        lines = program.stderr().splitlines()
        self.assertEqual(len(lines), 1, program.stderr())
        self.assertEqual(lines[0], expected)
        self.assertEqual(program.stdout(), "")
        self.assertEqual(session.registered_items(), [])

    def test_without_a_display_it_ends_naming_what_is_missing(self):
        with HeadlessSession(pulse=True) as session:
            missing_wayland = os.path.join(session.runtime_dir, "no-compositor")
            dead_display = unused_display()
            cases = {
                "neither variable set": ({}, "DISPLAY is not set; WAYLAND_DISPLAY is not set"),
                "an X display nobody serves": ({"DISPLAY": dead_display},
                                               "DISPLAY=%s cannot be reached; WAYLAND_DISPLAY is not set"
                                               % dead_display),
                "a Wayland socket nobody serves": ({"WAYLAND_DISPLAY": missing_wayland},
                                                   "DISPLAY is not set; WAYLAND_DISPLAY=%s cannot be reached"
                                                   % missing_wayland),
            }
            notifications = session.notification_monitor()
            for name, (env, details) in cases.items():
                with self.subTest(case=name):
                    program = session.start_program(extra_env=env,
                                                    without=[v for v in ("DISPLAY", "QT_QPA_PLATFORM")
                                                             if v not in env])
                    self.assert_ends_saying(session, program, "%s (%s)" % (NO_DISPLAY, details))
            self.assertEqual(notifications.notifications(), [])

    def test_without_a_session_bus_it_ends_saying_so(self):
        with HeadlessSession(pulse=True) as session:
            program = session.start_program(
                extra_env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(session.dir, "no-bus")})
            self.assert_ends_saying(session, program,
                                    NO_SESSION_BUS + " (nothing answers at DBUS_SESSION_BUS_ADDRESS)")


class WaitingTest(unittest.TestCase):
    def test_without_a_tray_host_it_says_once_that_it_waits_and_shows_its_icon_when_one_comes(self):
        cases = {
            "watcher running, no host yet": {"watcher": True},
            "neither watcher nor host yet": {"watcher": False},
        }
        for name, case in cases.items():
            with self.subTest(case=name), HeadlessSession(pulse=True, watcher=case["watcher"],
                                                          tray_host=False) as session:
                program = session.start_program()
                wait_for(program.stderr, what="the program to say it waits for a tray")
                self.assertEqual(program.stderr(), WAITING_FOR_TRAY)

                if not case["watcher"]:
                    session.start_watcher()
                session.start_tray_host()
                session.wait_for_menu(program, STATUS_MENU_ITEMS)
                self.assertEqual(program.stderr(), WAITING_FOR_TRAY)

    def test_without_a_sound_server_it_says_once_that_it_waits_and_locks_when_one_comes(self):
        with HeadlessSession() as session:
            program = session.start_program()
            session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(program.stderr, what="the program to say it waits for a sound server")
            self.assertEqual(program.stderr(), WAITING_FOR_AUDIO)

            session.start_pulse()
            session.load_microphone("late_server_mic", "Late Server Microphone")
            wait_for(lambda: session.source_muted("late_server_mic"), what="the microphone to be locked")
            self.assertEqual(program.stderr(), WAITING_FOR_AUDIO)
            self.assertTrue(program.running())

    def test_with_everything_there_it_says_nothing(self):
        with HeadlessSession(pulse=True) as session:
            program = session.start_program()
            session.wait_for_menu(program, STATUS_MENU_ITEMS)
            # Past the time it would say it waits for something.
            time.sleep(WAIT_NOTICE_DELAY + 2)
            self.assertEqual(program.stderr(), "")
            self.assertTrue(program.running())

if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
