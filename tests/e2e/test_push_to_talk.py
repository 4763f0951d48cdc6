"""Push-to-talk with the real X11 grab on a real PulseAudio: Control-Super-Space
held down with xdotool opens the locked microphones, as pactl reads it, and
letting go locks them again; the built program in a headless desktop session
(see harness.py)."""

import hashlib
import os
import subprocess
import unittest

from testsession.desktop_fakes import XClient, log_entries, mute_states
from testsession.harness import HarnessError, HeadlessSession, RETURNING_USER_SETTINGS, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

MICS = {"hushgate_mic_a": "Mic A", "hushgate_mic_b": "Mic B"}
HELD_TEXT = "Microphones Open While Held"
LOCKED = {name: True for name in MICS}
OPEN = {name: False for name in MICS}


def icon_digest(session, program):
    """The status icon, short enough to compare and to print."""
    return hashlib.sha256(repr(session.status_icon(program)).encode()).hexdigest()


class PushToTalkTest(unittest.TestCase):
    def start(self, push_to_talk):
        """Both microphones locked, a focused window of another client."""
        session = self.enterContext(HeadlessSession(pulse=True))
        for name, description in MICS.items():
            session.load_null_source(name, description)
        session.write_settings(dict(RETURNING_USER_SETTINGS, PushToTalk=push_to_talk),
                               {"hushgate_mic_a": False, "hushgate_mic_b": False})
        client = XClient(session.env(), os.path.join(session.log_dir, "x-client.log"))
        self.addCleanup(client.close)
        program = session.start_program()
        menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
        wait_for(lambda: mute_states(session, MICS) == LOCKED, what="the stored lock states")
        return session, client, program, menu

    def xdotool(self, session, *args):
        subprocess.run(["xdotool", *args], env=session.env(), check=True, timeout=20)

    def test_holding_the_key_opens_the_locked_microphone_until_release(self):
        session, client, program, menu = self.start(True)
        locked_icon = icon_digest(session, program)
        before = log_entries(menu.layout())

        self.xdotool(session, "keydown", "ctrl+super+space")
        wait_for(lambda: mute_states(session, MICS) == OPEN, what="the locked microphones open while the key is held")
        # Held past the server's repeat delay: the repeats change nothing, and
        # nobody's unmute is fought over.
        self.xdotool(session, "sleep", "1.5")
        self.assertEqual(mute_states(session, MICS), OPEN)
        self.assertNotEqual(icon_digest(session, program), locked_icon, "the icon shows the hold")
        # The row still says Locked: the state the release goes back to.
        self.assertEqual(menu.layout().find("Mic A").children[3].checked, True)

        self.xdotool(session, "keyup", "space", "keyup", "ctrl+super")
        wait_for(lambda: mute_states(session, MICS) == LOCKED, what="the microphones locked again on release")
        wait_for(lambda: icon_digest(session, program) == locked_icon, what="the icon back")
        self.assertEqual(log_entries(menu.layout()), ([HELD_TEXT] + before)[:10])
        # The lock is the ordinary one again.
        session.pactl("set-source-mute", "hushgate_mic_a", "0")
        wait_for(lambda: mute_states(session, MICS)["hushgate_mic_a"], what="an unmute undone after the hold")
        self.assertEqual(session.read_device_memory().get("hushgate_mic_a"), False)
        self.assertTrue(program.running())

    def test_switched_off_the_combination_reaches_the_focused_window(self):
        session, client, program, menu = self.start(False)
        self.xdotool(session, "key", "ctrl+super+space")
        client.wait_for_key("space", "window")
        self.assertEqual(mute_states(session, MICS), LOCKED)


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
