"""The global hot keys Control-Super-L (lock all) and Control-Super-U (unlock
all), pressed while another X client's window has the focus and the menu is
closed, and the program's start beside a client that already holds one of
them; the built program in a headless desktop session (see testsession/harness.py)."""

import os
import subprocess
import unittest

from testsession.desktop_fakes import HOT_KEY, XClient, log_entries, mute_states
from testsession.harness import HarnessError, HeadlessSession, RETURNING_USER_SETTINGS, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

MICS = {"hushgate_mic_a": "Mic A", "hushgate_mic_b": "Mic B"}
ALL_LOCKED = {name: True for name in MICS}
NONE_LOCKED = {name: False for name in MICS}


# xdotool types through XTEST, as any program on the display can: the tests
# that unlock with it let key tools do so.
KEY_TOOLS_ALLOWED = dict(RETURNING_USER_SETTINGS, PushToTalkFromKeyTools=True)


class HotKeyTestCase(unittest.TestCase):
    def start(self, unlocked, grab=None, settings=KEY_TOOLS_ALLOWED):
        """A session with both microphones, each unlocked as given, a focused
        window of another client, and the program started after it."""
        session = self.enterContext(HeadlessSession(pulse=True))
        for name, description in MICS.items():
            session.load_null_source(name, description)
        session.write_settings(settings, unlocked)
        client = XClient(session.env(), os.path.join(session.log_dir, "x-client.log"), grab=grab)
        self.addCleanup(client.close)
        program = session.start_program()
        menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
        expected = {name: not unlocked[name] for name in MICS}
        wait_for(lambda: mute_states(session, MICS) == expected, what="the stored lock states")
        return session, client, program, menu

    def press(self, session, keys):
        subprocess.run(["xdotool", "key", keys], env=session.env(), check=True, timeout=10)

    def wait_for_mutes(self, session, expected, what):
        wait_for(lambda: mute_states(session, MICS) == expected, what=what)


class HotKeysTest(HotKeyTestCase):
    def test_hot_keys_work_from_another_window(self):
        # Mic A unlocked, Mic B locked: a stray lock-all would show.
        session, client, program, menu = self.start({"hushgate_mic_a": True, "hushgate_mic_b": False})
        start_log = log_entries(menu.layout())

        # Combinations that are not the hot keys reach the focused window:
        # had the program grabbed them, the window would never see them.
        for keys, key in (("ctrl+l", "l"), ("super+l", "l"), ("ctrl+u", "u"), ("ctrl+shift+super+l", "l"),
                          ("ctrl+alt+super+u", "u")):
            with self.subTest(keys=keys):
                self.press(session, keys)
                client.wait_for_key(key, "window")
        self.assertEqual(mute_states(session, MICS), {"hushgate_mic_a": False, "hushgate_mic_b": True})

        self.press(session, "ctrl+super+u")
        self.wait_for_mutes(session, NONE_LOCKED, "Control-Super-U to unlock all")
        self.assertEqual(log_entries(menu.layout()), ["All Microphones Unlocked"] + start_log)

        self.press(session, "ctrl+super+l")
        self.wait_for_mutes(session, ALL_LOCKED, "Control-Super-L to lock all")
        self.assertEqual(log_entries(menu.layout())[0], "All Microphones Locked")

        # CapsLock and NumLock are part of the keyboard state, not of the combination.
        for lock_key in ("Caps_Lock", "Num_Lock"):
            with self.subTest(with_lock=lock_key):
                self.press(session, lock_key)
                try:
                    self.press(session, "ctrl+super+u")
                    self.wait_for_mutes(session, NONE_LOCKED, "Control-Super-U with " + lock_key)
                    self.press(session, "ctrl+super+l")
                    self.wait_for_mutes(session, ALL_LOCKED, "Control-Super-L with " + lock_key)
                finally:
                    self.press(session, lock_key)
        self.assertTrue(program.running())


class KeyToolTest(HotKeyTestCase):
    def test_a_key_tool_locks_but_does_not_unlock(self):
        session, client, program, menu = self.start({"hushgate_mic_a": True, "hushgate_mic_b": False},
                                                    settings=RETURNING_USER_SETTINGS)
        start_log = log_entries(menu.layout())
        self.press(session, "ctrl+super+u")
        # A lock after it: once that shows, the unlock press has been dealt with.
        self.press(session, "ctrl+super+l")
        self.wait_for_mutes(session, ALL_LOCKED, "Control-Super-L to lock all")
        # Had the unlock been taken, "All Microphones Unlocked" would stand under it.
        self.assertEqual(log_entries(menu.layout()), ["All Microphones Locked"] + start_log)
        self.assertTrue(program.running())


class HeldHotKeyTest(HotKeyTestCase):
    def test_a_combination_held_elsewhere_leaves_the_menu_working(self):
        session, client, program, menu = self.start(
            {name: True for name in MICS}, grab=HOT_KEY)
        self.assertTrue(client.grabbed, "the other client holds Control-Super-L")

        # The press goes to the client that holds the combination, so the
        # program cannot have acted on it.
        self.press(session, "ctrl+super+l")
        client.wait_for_key("l", "grab")
        self.assertEqual(mute_states(session, MICS), NONE_LOCKED)

        # The program gave back what it had grabbed of the held combination:
        # with CapsLock on, the press reaches the focused window.
        self.press(session, "Caps_Lock")
        try:
            self.press(session, "ctrl+super+l")
            client.wait_for_key("l", "window")
        finally:
            self.press(session, "Caps_Lock")
        self.assertEqual(mute_states(session, MICS), NONE_LOCKED)

        menu.click(menu.layout().find("Lock All").id)
        self.wait_for_mutes(session, ALL_LOCKED, "Lock All from the menu")
        self.assertEqual(log_entries(menu.layout())[0], "All Microphones Locked")

        # The other hot key was free and still works.
        self.press(session, "ctrl+super+u")
        self.wait_for_mutes(session, NONE_LOCKED, "Control-Super-U to unlock all")
        self.assertTrue(program.running())


class HeldDownTest(unittest.TestCase):
    def test_holding_a_combination_acts_once(self):
        # With no lockable microphone every press logs that there is none, so
        # each of the server's repeats would push a log entry out.
        session = self.enterContext(HeadlessSession(pulse=True))
        session.write_settings(KEY_TOOLS_ALLOWED)
        client = XClient(session.env(), os.path.join(session.log_dir, "x-client.log"))
        self.addCleanup(client.close)
        program = session.start_program()
        menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
        before = log_entries(menu.layout())
        none = "No Lockable Microphones"

        subprocess.run(["xdotool", "keydown", "ctrl+super+u", "sleep", "1.5", "keyup", "ctrl+super+u"],
                       env=session.env(), check=True, timeout=20)
        # A new press after the hold: once its entry shows, every repeat of the
        # hold has been dealt with.
        subprocess.run(["xdotool", "key", "ctrl+super+l"], env=session.env(), check=True, timeout=10)
        expected = ([none, none] + before)[:10]
        wait_for(lambda: len(log_entries(menu.layout())) >= len(expected), what="the entry of the second press")
        self.assertEqual(log_entries(menu.layout()), expected)
        self.assertTrue(program.running())


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
