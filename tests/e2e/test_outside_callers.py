"""Who asked for an outside unlock, as the notification tells it: named by the
executable the kernel reports, never by the name a caller gives itself, and its
name shown as the characters it is made of, escaped only for a notification
server that reads markup in bodies (dunst with markup on) and as it is for one
that does not (dunst with markup off); the summary stays plain text for both."""

import os
import shutil
import subprocess
import sys
import unittest

from testsession.harness import HeadlessSession, NOTIFICATIONS_NAME, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

SETTINGS = {"DataVersion": "2.0"}
MICS = {"desk_mic": "Desk", "headset_mic": "Headset"}
UNLOCKED = "All microphones are unlocked"

# A caller that sets its own process name before it asks, as a program
# posing as the desktop's shell would.
RENAMED_CALLER = r"""
import ctypes, sys
import dbus
ctypes.CDLL(None).prctl(15, b"gnome-shell", 0, 0, 0)  # PR_SET_NAME
with open("/proc/self/comm") as f:
    assert f.read().strip() == "gnome-shell"
bus = dbus.SessionBus()
hushgate = bus.get_object("io.hushgate.Hushgate", "/io/hushgate/Hushgate")
hushgate.UnlockAll(dbus_interface="io.hushgate.Hushgate1")
"""


def hushgatectl_binary():
    binary = os.environ.get("HUSHGATECTL_BINARY", "")
    if not binary:
        raise unittest.SkipTest("HUSHGATECTL_BINARY is not set")
    return binary


def escaped(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class OutsideCallerTest(unittest.TestCase):
    def session_with_dunst(self, markup):
        session = self.enterContext(HeadlessSession(pulse=True, notifications=False, settings=SETTINGS))
        config = os.path.join(session.dir, "dunstrc-" + markup)
        with open(config, "w") as f:
            f.write("[global]\n    monitor = 0\n    markup = %s\n" % markup)
        session.start_daemon("dunst", ["dunst", "-config", config], lambda: session.name_owner(NOTIFICATIONS_NAME),
                             "the notification daemon")
        capabilities = session.call(NOTIFICATIONS_NAME, "/org/freedesktop/Notifications",
                                    "org.freedesktop.Notifications", "GetCapabilities", None, "(as)")
        self.assertEqual("body-markup" in capabilities[0], markup == "full", capabilities)
        session.write_settings(SETTINGS, {name: False for name in MICS})
        for name, description in MICS.items():
            session.load_microphone(name, description)
        program = session.start_program()
        session.wait_for_menu(program, STATUS_MENU_ITEMS)
        wait_for(lambda: subprocess.run([hushgatectl_binary(), "status"], env=session.env(), capture_output=True,
                                        timeout=30).returncode == 0, what="the control interface")
        return session

    def unlocked_by(self, session, notifications, argv):
        """Runs a caller that unlocks all; the body of the announcement, and its pid."""
        told = len(notifications.notifications())
        process = subprocess.Popen(argv, env=session.env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        _, stderr = process.communicate(timeout=60)
        self.assertEqual(process.returncode, 0, stderr)
        wait_for(lambda: any(n["summary"] == UNLOCKED for n in notifications.notifications()[told:]),
                 what="the unlock announced")
        body = next(n["body"] for n in notifications.notifications()[told:] if n["summary"] == UNLOCKED)
        subprocess.run([hushgatectl_binary(), "lock", "--all"], env=session.env(), check=True, timeout=30)
        wait_for(lambda: all(session.source_muted(name) for name in MICS), what="locked again")
        return body, process.pid

    def test_a_caller_is_named_by_its_executable_and_shown_as_text(self):
        for markup in ("full", "no"):
            with self.subTest(markup=markup):
                session = self.session_with_dunst(markup)
                notifications = session.notification_monitor()
                # A program file named with markup, outside the system's binary folders.
                folder = os.path.join(session.dir, "bin")
                os.makedirs(folder)
                program = os.path.join(folder, "gd<i>x&y")
                shutil.copy(hushgatectl_binary(), program)
                body, pid = self.unlocked_by(session, notifications, [program, "unlock", "--all"])
                shown = "Asked for by %s (pid %d)" % (program, pid)
                self.assertEqual(body, escaped(shown) if markup == "full" else shown)

                # A caller that renamed itself is named by what it runs.
                python = os.path.realpath("/usr/bin/python3")
                body, pid = self.unlocked_by(session, notifications, [python, "-c", RENAMED_CALLER])
                shown = "Asked for by %s (pid %d)" % (os.path.basename(python), pid)
                self.assertEqual(body, shown)
                self.assertNotIn("gnome-shell", body)
                # Summaries are plain text everywhere.
                self.assertIn(UNLOCKED, [n["summary"] for n in notifications.notifications()])


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        sys.exit("set HUSHGATE_BINARY to the built program")
    unittest.main()
