"""Autolock: every microphone locks while the screensaver runs or logind says
the session is locked, and comes back as it was afterwards; the same signals
from anyone but the owner of the service change nothing. The built program in
a headless desktop session (see testsession/harness.py) with screensaver owners on its
session bus and a logind of the test's own on a private system bus."""

import os
import unittest

from testsession.desktop_fakes import (LOGIN1_SESSION, BusPeer, PrivateSystemBus, log_entries, mic_row, mute_states,
                                       session_path)
from testsession.harness import HarnessError, HeadlessSession, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

MICS = {"hushgate_mic_a": "Mic A", "hushgate_mic_b": "Mic B"}
SESSION_ID = "e2e7"
FREEDESKTOP = ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver")
GNOME = ("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver")
SETTINGS = {"DataVersion": "2.0", "AutoLock": True}
ONE_OF_TWO = {"hushgate_mic_a": True, "hushgate_mic_b": False}  # unlocked, by source


def locked(unlocked):
    return {name: not unlocked[name] for name in MICS}


ALL_LOCKED = {name: True for name in MICS}


class ScreenLockTestCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.system_bus = cls.enterClassContext(PrivateSystemBus())
        cls.session = cls.enterClassContext(HeadlessSession(pulse=True))
        for name, description in MICS.items():
            cls.session.load_null_source(name, description)
        cls.session.write_settings(SETTINGS, ONE_OF_TWO)
        logs = cls.session.log_dir
        cls.login1 = cls.peer(cls.system_bus.address, os.path.join(logs, "login1.log"), login1=SESSION_ID)
        cls.system_stranger = cls.peer(cls.system_bus.address, os.path.join(logs, "system-stranger.log"))
        cls.freedesktop = cls.peer(cls.session.bus_address, os.path.join(logs, "freedesktop.log"),
                                   names=[FREEDESKTOP[0]])
        cls.gnome = cls.peer(cls.session.bus_address, os.path.join(logs, "gnome.log"), names=[GNOME[0]])
        cls.stranger = cls.peer(cls.session.bus_address, os.path.join(logs, "stranger.log"))

    @classmethod
    def peer(cls, address, log, **options):
        peer = BusPeer(address, log, **options)
        cls.addClassCleanup(peer.close)
        return peer

    @classmethod
    def start_program(cls, lookup_env):
        env = {"DBUS_SYSTEM_BUS_ADDRESS": cls.system_bus.address, **lookup_env}
        program = cls.session.start_program(extra_env=env)
        menu = cls.session.wait_for_menu(program, STATUS_MENU_ITEMS)
        return program, menu

    # -- what the user sees ---------------------------------------------------

    def state(self):
        return mute_states(self.session, MICS), log_entries(self.menu.layout())

    def wait_for_mutes(self, expected, what):
        wait_for(lambda: mute_states(self.session, MICS) == expected, what=what)

    def set_unlocked(self, unlocked):
        """Puts the microphones in the given state from their menu rows."""
        root = self.menu.layout()
        for name, description in MICS.items():
            row = mic_row(root, description)
            self.menu.click(row.find("Unlocked" if unlocked[name] else "Locked").id)
        self.wait_for_mutes(locked(unlocked), "the chosen lock states")

    def settle(self, sender):
        """Returns once whatever `sender` sent has been handled by the program:
        the bus keeps each connection's messages in order, a ping of each of
        the program's connections on that bus comes back after they were
        dispatched, and the menu, answered on the main thread, after every
        signal dispatched before it."""
        for name in sender.connections_of(self.program.pid):
            sender.ping(name)
        self.menu.layout()

    # -- the signals ------------------------------------------------------------

    @staticmethod
    def active_changed(peer, screensaver, active):
        interface, path = screensaver
        peer.emit(path, interface, "ActiveChanged", "(%s,)" % ("true" if active else "false"))

    @staticmethod
    def logind(peer, what, session=SESSION_ID):
        """Lock, Unlock or a LockedHint of True/False for `session`."""
        if isinstance(what, bool):
            body = "('%s', {'LockedHint': <%s>}, @as [])" % (LOGIN1_SESSION, "true" if what else "false")
            peer.emit(session_path(session), "org.freedesktop.DBus.Properties", "PropertiesChanged", body)
        else:
            peer.emit(session_path(session), LOGIN1_SESSION, what)


class ScreenLockTest(ScreenLockTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.program, cls.menu = cls.start_program({"XDG_SESSION_ID": SESSION_ID})

    def setUp(self):
        self.assertTrue(self.program.running())

    def run_covered_and_uncovered(self, cover, uncover, unlocked, restored_entry):
        """Covers the screen and uncovers it again from `unlocked`; the
        release logs `restored_entry` as its newest entry."""
        self.set_unlocked(unlocked)
        cover()
        self.wait_for_mutes(ALL_LOCKED, "autolock to lock all")
        self.assertEqual(log_entries(self.menu.layout())[0], "All Microphones Locked")
        uncover()
        self.wait_for_mutes(locked(unlocked), "autolock to restore the microphones")
        self.assertEqual(log_entries(self.menu.layout())[0], restored_entry)

    def test_owners_lock_all_and_restore(self):
        cases = {
            "screensaver, one of two unlocked": (
                lambda: self.active_changed(self.freedesktop, FREEDESKTOP, True),
                lambda: self.active_changed(self.freedesktop, FREEDESKTOP, False),
                ONE_OF_TWO, "'Mic A' Unlocked"),
            "screensaver, both unlocked": (
                lambda: self.active_changed(self.gnome, GNOME, True),
                lambda: self.active_changed(self.gnome, GNOME, False),
                {name: True for name in MICS}, "All Microphones Unlocked"),
            "logind Lock/Unlock, one of two unlocked": (
                lambda: self.logind(self.login1, "Lock"),
                lambda: self.logind(self.login1, "Unlock"),
                ONE_OF_TWO, "'Mic A' Unlocked"),
            "logind LockedHint, both unlocked": (
                lambda: self.logind(self.login1, True),
                lambda: self.logind(self.login1, False),
                {name: True for name in MICS}, "All Microphones Unlocked"),
        }
        for name, (cover, uncover, unlocked, entry) in cases.items():
            with self.subTest(case=name):
                self.run_covered_and_uncovered(cover, uncover, unlocked, entry)

    def test_screensaver_signals_from_others_change_nothing(self):
        self.set_unlocked(ONE_OF_TWO)
        before = self.state()
        self.active_changed(self.stranger, FREEDESKTOP, True)
        self.active_changed(self.gnome, FREEDESKTOP, True)  # owns a screensaver name, not this one
        self.settle(self.stranger)
        self.settle(self.gnome)
        self.assertEqual(self.state(), before, "a start from a peer that owns no such name")

        # Had the forged start counted, the freedesktop screensaver would
        # still keep the screen covered after the GNOME one stopped.
        self.run_covered_and_uncovered(lambda: self.active_changed(self.gnome, GNOME, True),
                                       lambda: self.active_changed(self.gnome, GNOME, False),
                                       ONE_OF_TWO, "'Mic A' Unlocked")

        self.active_changed(self.freedesktop, FREEDESKTOP, True)
        self.wait_for_mutes(ALL_LOCKED, "the owner's start")
        engaged = self.state()
        self.active_changed(self.stranger, FREEDESKTOP, False)
        self.settle(self.stranger)
        self.assertEqual(self.state(), engaged, "a forged stop")
        self.active_changed(self.freedesktop, FREEDESKTOP, False)
        self.wait_for_mutes(locked(ONE_OF_TWO), "the owner's stop")

    def test_logind_signals_from_others_change_nothing(self):
        self.set_unlocked(ONE_OF_TWO)
        before = self.state()
        for what in ("Lock", True):
            self.logind(self.system_stranger, what)
            self.logind(self.login1, what, session="other")  # logind, about another session
        self.settle(self.system_stranger)
        self.settle(self.login1)
        self.assertEqual(self.state(), before, "a lock not from logind or not of this session")

        self.logind(self.login1, "Lock")
        self.wait_for_mutes(ALL_LOCKED, "logind's lock")
        engaged = self.state()
        for what in ("Unlock", False):
            self.logind(self.system_stranger, what)
            self.logind(self.login1, what, session="other")
        self.settle(self.system_stranger)
        self.settle(self.login1)
        self.assertEqual(self.state(), engaged, "an unlock not from logind or not of this session")
        self.logind(self.login1, "Unlock")
        self.wait_for_mutes(locked(ONE_OF_TWO), "logind's unlock")

    def test_autolock_off_leaves_the_microphones(self):
        self.set_unlocked(ONE_OF_TWO)
        autolock = self.menu.layout().find("Autolock with screensaver/screen lock")
        self.menu.click(autolock.children[1].id)
        wait_for(lambda: not self.menu.layout().find("Autolock with screensaver/screen lock").checked,
                 what="Autolock to turn off")
        try:
            before = self.state()
            self.active_changed(self.freedesktop, FREEDESKTOP, True)
            self.settle(self.freedesktop)
            self.assertEqual(self.state(), before, "screensaver start with Autolock off")
            self.active_changed(self.freedesktop, FREEDESKTOP, False)
            self.settle(self.freedesktop)
            self.assertEqual(self.state(), before, "screensaver stop with Autolock off")
        finally:
            self.menu.click(autolock.children[0].id)
            wait_for(lambda: self.menu.layout().find("Autolock with screensaver/screen lock").checked,
                     what="Autolock to turn on")


class LogindSessionLookupTest(ScreenLockTestCase):
    def test_session_found_by_process_without_a_known_id(self):
        cases = {"no session id": {}, "a session id logind does not know": {"XDG_SESSION_ID": "gone"}}
        for name, env in cases.items():
            with self.subTest(case=name):
                self.program, self.menu = self.start_program(env)
                wait_for(lambda: ["GetSessionByPID", self.program.pid] in self.login1.session_lookups(),
                         what="the look-up by process")
                self.logind(self.login1, "Lock")
                self.wait_for_mutes(ALL_LOCKED, "logind's lock")
                self.logind(self.login1, "Unlock")
                self.wait_for_mutes(locked(ONE_OF_TWO), "logind's unlock")
                self.menu.click(self.menu.layout().find("Quit").id)
                self.assertEqual(self.program.wait(), 0)


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
