"""The program on a Wayland session: Qt runs natively there (its Wayland
platform, no X11 at all), under weston's headless backend. The tray, the
menu, notifications and the lock work as on X11; the hot keys come through
the desktop portal when one binds them, and where none does the log says so
once. The built program in a headless desktop session (see harness.py)."""

import os
import subprocess
import unittest

from testsession.desktop_fakes import BusPeer, log_entries, mute_states
from testsession.harness import HeadlessSession, RETURNING_USER_SETTINGS, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS, UNLOCK_ALL
from test_portal_hot_keys import bound_shortcuts, start_kde_portal

MICS = {"hushgate_mic_a": "Mic A", "hushgate_mic_b": "Mic B"}
ALL_LOCKED = {name: True for name in MICS}
NONE_LOCKED = {name: False for name in MICS}
SOCKET = "hushgate-wayland"
SCREENSAVER = ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver")
PUSH_TO_TALK = "Push-to-talk with Ctrl+Super+Space"
PUSH_TO_TALK_REFUSED = "Push-to-talk cannot work here: this desktop gives Hushgate no keys to hold"
NO_HOT_KEYS = "No hot keys here: bind \"hushgatectl toggle\" in the desktop's keyboard settings"


def start_weston(session):
    session._spawn("weston", ["weston", "--backend=headless-backend.so", "--socket=" + SOCKET, "--idle-time=0"])
    wait_for(lambda: os.path.exists(os.path.join(session.runtime_dir, SOCKET)), what="weston's socket")


def start_on_wayland(session):
    # No DISPLAY and no platform named: Qt picks Wayland on its own.
    program = session.start_program(extra_env={"WAYLAND_DISPLAY": SOCKET, "XDG_SESSION_TYPE": "wayland"},
                                    without=("DISPLAY", "QT_QPA_PLATFORM"))
    menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
    with open("/proc/%d/maps" % program.pid) as maps:
        loaded = maps.read()
    return program, menu, loaded


class WaylandTest(unittest.TestCase):
    def test_tray_menu_notifications_lock_and_screen_lock_work_natively_on_wayland(self):
        with HeadlessSession(pulse=True) as session:
            for name, description in MICS.items():
                session.load_null_source(name, description)
            session.write_settings(dict(RETURNING_USER_SETTINGS, AutoLock=True),
                                   {"hushgate_mic_a": False, "hushgate_mic_b": False})
            screensaver = BusPeer(session.bus_address, os.path.join(session.log_dir, "screensaver.log"),
                                  names=[SCREENSAVER[0]])
            self.addCleanup(screensaver.close)
            notifications = session.notification_monitor()
            start_weston(session)
            program, menu, loaded = start_on_wayland(session)
            self.assertIn("libqwayland", loaded)
            self.assertNotIn("libqxcb", loaded)
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="the stored lock states")

            # Another client unmutes a locked microphone: muted again, and the
            # denial is announced.
            session.set_source_mute("hushgate_mic_a", False)
            wait_for(lambda: "'Mic A' was denied access." in notifications.summaries(), what="the denial")
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="Mic A muted again")

            menu.click(menu.layout().children[UNLOCK_ALL].id)
            wait_for(lambda: mute_states(session, MICS) == NONE_LOCKED, what="Unlock All from the menu")

            # The screensaver's signal still locks everything while it runs.
            screensaver.emit(SCREENSAVER[1], SCREENSAVER[0], "ActiveChanged", "(true,)")
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="the screensaver to lock all")
            screensaver.emit(SCREENSAVER[1], SCREENSAVER[0], "ActiveChanged", "(false,)")
            wait_for(lambda: mute_states(session, MICS) == NONE_LOCKED, what="the microphones to come back")

            # No portal binds the keys here and there is no X server to grab
            # them from: said once, in the log.
            wait_for(lambda: NO_HOT_KEYS in log_entries(menu.layout()), what="the word that there are no hot keys")
            self.assertEqual(log_entries(menu.layout()).count(NO_HOT_KEYS), 1)
            self.assertNotIn(NO_HOT_KEYS, notifications.summaries())

            # Push-to-talk cannot work without keys: switched on, it stays off and says why.
            push_to_talk = menu.layout().find(PUSH_TO_TALK)
            menu.click(push_to_talk.children[0].id)
            wait_for(lambda: PUSH_TO_TALK_REFUSED in notifications.summaries(), what="the refusal of push-to-talk")
            push_to_talk = menu.layout().find(PUSH_TO_TALK)
            self.assertEqual((push_to_talk.checked, push_to_talk.children[0].checked, push_to_talk.children[1].checked),
                             (False, False, True))
            self.assertFalse(session.read_settings().get("PushToTalk", False))
            self.assertTrue(program.running())

    def test_hot_keys_come_through_the_portal_without_any_x11(self):
        with HeadlessSession(pulse=True) as session:
            for name, description in MICS.items():
                session.load_null_source(name, description)
            session.write_settings(RETURNING_USER_SETTINGS, {"hushgate_mic_a": False, "hushgate_mic_b": False})
            # KDE's shortcut service grabs the keys on the session's X
            # display; the program itself never talks to an X server.
            start_kde_portal(session)
            start_weston(session)
            program, menu, loaded = start_on_wayland(session)
            self.assertNotIn("libqxcb", loaded)
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="the stored lock states")
            wait_for(lambda: any("hotkey-32" in names for names in bound_shortcuts(session).values()),
                     what="the portal binding")

            subprocess.run(["xdotool", "key", "ctrl+super+u"], env=session.env(), check=True, timeout=10)
            wait_for(lambda: mute_states(session, MICS) == NONE_LOCKED, what="Control-Super-U to unlock all")
            subprocess.run(["xdotool", "key", "ctrl+super+l"], env=session.env(), check=True, timeout=10)
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="Control-Super-L to lock all")
            self.assertNotIn(NO_HOT_KEYS, log_entries(menu.layout()))


if __name__ == "__main__":
    unittest.main()
