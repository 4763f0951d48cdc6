"""The microphone lock end to end: the built program against a real PulseAudio
in a headless desktop session (see testsession/harness.py). Other clients unmute and
record as any application would; what counts is what the server holds, what
reaches the notification bus, the exported menu and the status icon."""

import hashlib
import os
import sys
import time
import unittest

from testsession.harness import HeadlessSession, HarnessError, wait_for
from testsession.menu_layout import (FIRST_MIC_ROW, LOCK_ALL, LOCK_SPECIFIC, LOCK_SPECIFIC_SEPARATOR, LOCKED_ITEM,  # noqa: F401
                                     LOG_ROWS, MIC_ROWS, OTHER_MIC_HEADER, OTHER_MIC_SEPARATOR, STATUS_MENU_ITEMS,
                                     UNLOCK_ALL, UNLOCKED_ITEM, log_texts, mic_titles)

# Device descriptions are data: the program must show them as they are,
# never read them as a format.
DESK = "Desk %s %@ Mic"
HEADSET = "Headset"
WINDOW = "Window Mic"
LATE = "Late Mic"

SOUND_ON = {"DataVersion": "2.0", "Sound": True}


def plays_sound(call):
    return "sound-name" in call["hints"] and "suppress-sound" not in call["hints"]


def started(session, expected_summary, notifications):
    program = session.start_program()
    menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
    wait_for(lambda: expected_summary in notifications.summaries(), what=expected_summary)
    return program, menu


class IconWatch:
    """The status icon as a panel receives it, polled; each icon stands as a
    digest of its name and pixmaps, so failures stay readable."""

    def __init__(self, session, program):
        self.session = session
        self.program = program

    def now(self):
        return hashlib.sha256(repr(self.session.status_icon(self.program)).encode()).hexdigest()[:16]

    def wait_until(self, predicate, what):
        return wait_for(lambda: (lambda icon: icon if predicate(icon) else None)(self.now()), what=what)

    def wait_for_blink(self, steady):
        """The two images of a blink (each differs from `steady`), in the
        order they were first seen."""
        first = self.wait_until(lambda icon: icon != steady, "the icon to start blinking")
        second = self.wait_until(lambda icon: icon not in (steady, first), "the icon's second blink phase")
        return first, second


class LockEnforcementTest(unittest.TestCase):
    def test_locked_microphones_stay_muted_and_accesses_are_announced(self):
        with HeadlessSession(pulse=True, settings=SOUND_ON) as session:
            session.load_microphone("desk_mic", DESK)
            session.load_microphone("headset_mic", HEADSET)
            notifications = session.notification_monitor()
            program, menu = started(session, "All microphones are locked", notifications)
            icon = IconWatch(session, program)

            # A first start locks every microphone it has never seen.
            self.assertTrue(session.source_muted("desk_mic"))
            self.assertTrue(session.source_muted("headset_mic"))
            root = menu.layout()
            self.assertEqual(mic_titles(root), [DESK, HEADSET])
            for row in (0, 1):
                submenu = root.children[FIRST_MIC_ROW + row].children
                self.assertTrue(submenu[LOCKED_ITEM].checked)
                self.assertFalse(submenu[UNLOCKED_ITEM].checked)
            self.assertTrue(root.children[LOCK_ALL].checked)
            self.assertEqual(log_texts(root), ["All Microphones Locked"])
            self.assertEqual(notifications.summaries(), ["All microphones are locked"])
            self.assertFalse(plays_sound(notifications.notifications()[0]))
            # Answered after start-up ran to its end, so the first tick has
            # already drawn the icon.
            locked_icon = icon.now()

            # Another client unmutes a locked microphone: muted again, denied.
            denied = "'%s' was denied access." % DESK
            first_unmute = time.monotonic()
            session.set_source_mute("desk_mic", False)
            wait_for(lambda: session.source_muted("desk_mic"), what="the microphone to be muted again")
            wait_for(lambda: denied in notifications.summaries(), what="the denial")
            self.assertTrue(plays_sound(notifications.notifications()[-1]))

            # At once again: undone, not announced (the throttle's window
            # counts from the first denial).
            session.set_source_mute("desk_mic", False)
            wait_for(lambda: session.source_muted("desk_mic"), what="the second unmute to be undone")
            second_undone = time.monotonic()
            self.assertTrue(session.source_muted("headset_mic"))

            # The denial blinks the icon, which then settles back to locked.
            blink = icon.wait_for_blink(locked_icon)
            icon.wait_until(lambda shown: shown == locked_icon, "the icon to show locked again")

            # Past the window a denial is announced again. Notifications of
            # one sender arrive in order: had the second unmute been
            # announced, its banner would stand before this one.
            session.set_source_mute("desk_mic", False)
            wait_for(lambda: notifications.summaries().count(denied) == 2, what="the second denial")
            if second_undone - first_unmute < 3.0:
                self.assertEqual(notifications.summaries(), ["All microphones are locked", denied, denied])
            else:
                print("note: this machine took %.1f s between the two quick unmutes; the throttle "
                      "was not checked" % (second_undone - first_unmute), file=sys.stderr)
            self.assertTrue(session.source_muted("desk_mic"))
            self.assertEqual(log_texts(menu.layout())[:3], [denied, denied, "All Microphones Locked"])
            # The blink starts at the next tick, so wait for it before its end.
            self.assertEqual(set(icon.wait_for_blink(locked_icon)), set(blink))
            icon.wait_until(lambda shown: shown == locked_icon, "the icon to show locked again")

            # "Unlocked" from the row's submenu, as a panel clicks it.
            unlocked_item = menu.layout().children[FIRST_MIC_ROW].children[UNLOCKED_ITEM]
            self.assertEqual(unlocked_item.label, "Unlocked")
            menu.click(unlocked_item.id)
            wait_for(lambda: not session.source_muted("desk_mic"), what="the microphone to be unmuted")
            wait_for(lambda: log_texts(menu.layout())[0] == "'%s' Unlocked" % DESK, what="the unlock log row")
            root = menu.layout()
            desk_row = root.children[FIRST_MIC_ROW].children
            self.assertFalse(desk_row[LOCKED_ITEM].checked)
            self.assertTrue(desk_row[UNLOCKED_ITEM].checked)
            self.assertFalse(root.children[LOCK_ALL].checked)
            self.assertFalse(root.children[UNLOCK_ALL].checked)
            self.assertTrue(root.children[LOCK_SPECIFIC].checked)
            wait_for(lambda: session.read_device_memory() == {"desk_mic": True, "headset_mic": False},
                     what="the unlock memory")
            open_icon = icon.wait_until(lambda shown: shown != locked_icon, "the icon to show open")
            self.assertNotIn(open_icon, blink)

            # Another client may mute an unlocked microphone, and a recording
            # of a locked one is no access; neither is announced.
            session.set_source_mute("desk_mic", True)
            headset_recorder = session.start_recording("headset_mic")
            wait_for(lambda: session.recording_streams("headset_mic") == 1, what="the headset recording")
            session.set_source_mute("desk_mic", False)

            accessed = "'%s' is accessed" % DESK
            desk_recorder = session.start_recording("desk_mic")
            wait_for(lambda: accessed in notifications.summaries(), what="the access")
            self.assertEqual(notifications.summaries()[3:], [accessed])
            self.assertTrue(plays_sound(notifications.notifications()[-1]))
            self.assertFalse(session.source_muted("desk_mic"))
            self.assertTrue(session.source_muted("headset_mic"))
            wait_for(lambda: log_texts(menu.layout())[0] == "'%s' Accessed" % DESK, what="the access log row")

            # In use, the icon blinks with the denial's two images for as
            # long as the use lasts.
            for phase in (0, 1, 0, 1):
                icon.wait_until(lambda shown, want=blink[phase]: shown == want, "blink phase %d" % phase)

            session.stop_recording(desk_recorder)
            off = "'%s' is off" % DESK
            wait_for(lambda: off in notifications.summaries(), what="the end of the access")
            self.assertEqual(notifications.summaries()[3:], [accessed, off])
            self.assertFalse(plays_sound(notifications.notifications()[-1]))
            wait_for(lambda: log_texts(menu.layout())[0] == "'%s' Off" % DESK, what="the off log row")
            icon.wait_until(lambda shown: shown == open_icon, "the icon to show open again")

            session.stop_recording(headset_recorder)
            self.assertTrue(program.running())


class QuitAndRestartTest(unittest.TestCase):
    def test_quit_unmutes_every_microphone_and_the_next_start_locks_them_again(self):
        with HeadlessSession(pulse=True) as session:
            session.load_microphone("desk_mic", DESK)
            session.load_microphone("headset_mic", HEADSET)
            notifications = session.notification_monitor()
            program, menu = started(session, "All microphones are locked", notifications)

            menu.click(menu.layout().children[FIRST_MIC_ROW].children[UNLOCKED_ITEM].id)
            wait_for(lambda: not session.source_muted("desk_mic"), what="the microphone to be unmuted")
            # Muted by someone else while unlocked: quit unmutes it all the same.
            session.set_source_mute("desk_mic", True)

            menu.click(menu.layout().find("Quit").id)
            self.assertEqual(program.wait(), 0)
            self.assertFalse(session.source_muted("desk_mic"))
            self.assertFalse(session.source_muted("headset_mic"))
            self.assertEqual(notifications.summaries(), ["All microphones are locked", "All microphones are unlocked"])
            self.assertEqual(session.read_device_memory(), {"desk_mic": True, "headset_mic": False})

            # The same microphones locked again, the saved log shown below
            # the new start's entry.
            program, menu = started(session, "Some microphones are unlocked", notifications)
            self.assertTrue(session.source_muted("headset_mic"))
            self.assertFalse(session.source_muted("desk_mic"))
            root = menu.layout()
            self.assertEqual(mic_titles(root), [DESK, HEADSET])
            self.assertTrue(root.children[FIRST_MIC_ROW].children[UNLOCKED_ITEM].checked)
            self.assertTrue(root.children[FIRST_MIC_ROW + 1].children[LOCKED_ITEM].checked)
            self.assertEqual(log_texts(root), ["Some Microphones Unlocked", "All Microphones Unlocked",
                                               "'%s' Unlocked" % DESK, "All Microphones Locked"])


class SourcesComeAndGoTest(unittest.TestCase):
    def layout_when(self, menu, condition, what):
        return wait_for(lambda: (lambda root: root if condition(root) else None)(menu.layout()), what=what)

    def assertGeneralLayout(self, root, titles):
        self.assertEqual(mic_titles(root), titles)
        self.assertEqual(root.children[LOCK_ALL].label, "Lock All")
        self.assertEqual(root.children[UNLOCK_ALL].label, "Unlock All")
        self.assertTrue(root.children[LOCK_SPECIFIC_SEPARATOR].visible)
        self.assertTrue(root.children[LOCK_SPECIFIC].visible)
        # Only the monitor of the speaker is an input without lock, and
        # monitors are no microphones.
        self.assertFalse(root.children[OTHER_MIC_SEPARATOR].visible)
        self.assertFalse(root.children[OTHER_MIC_HEADER].visible)

    def test_the_microphone_section_follows_the_sources(self):
        with HeadlessSession(pulse=True) as session:
            session.pactl("load-module", "module-null-sink", "sink_name=speaker")
            desk = session.load_microphone("desk_mic", DESK)
            headset = session.load_microphone("headset_mic", HEADSET)
            notifications = session.notification_monitor()
            _program, menu = started(session, "All microphones are locked", notifications)

            # Loaded while every row is locked: comes up locked.
            window = session.load_microphone("window_mic", WINDOW)
            root = self.layout_when(menu, lambda r: len(mic_titles(r)) == 3, "the third microphone's row")
            self.assertGeneralLayout(root, [DESK, HEADSET, WINDOW])
            self.assertEqual(root.children[LOCK_SPECIFIC].label, "Lock specific microphones")
            self.assertTrue(root.children[FIRST_MIC_ROW + 2].children[LOCKED_ITEM].checked)
            self.assertTrue(session.source_muted("window_mic"))
            self.assertTrue(root.children[LOCK_ALL].checked)

            session.unload_module(headset)
            root = self.layout_when(menu, lambda r: len(mic_titles(r)) == 2, "the headset's row to go")
            self.assertGeneralLayout(root, [DESK, WINDOW])

            # One input-only microphone: the top items name it and its row hides.
            session.unload_module(window)
            root = self.layout_when(menu, lambda r: r.children[LOCK_ALL].label != "Lock All",
                                    "the single-microphone layout")
            self.assertEqual(root.children[LOCK_ALL].label, "Lock '%s'" % DESK)
            self.assertEqual(root.children[UNLOCK_ALL].label, "Unlock '%s'" % DESK)
            self.assertFalse(root.children[LOCK_SPECIFIC_SEPARATOR].visible)
            self.assertFalse(root.children[LOCK_SPECIFIC].visible)
            self.assertEqual(mic_titles(root), [])

            menu.click(root.children[UNLOCK_ALL].id)
            wait_for(lambda: not session.source_muted("desk_mic"), what="the microphone to be unlocked")
            wait_for(lambda: log_texts(menu.layout())[0] == "'%s' Unlocked" % DESK, what="the unlock log row")

            # Loaded while no row is locked: comes up unlocked.
            late = session.load_microphone("late_mic", LATE)
            root = self.layout_when(menu, lambda r: len(mic_titles(r)) == 2, "the late microphone's row")
            self.assertGeneralLayout(root, [DESK, LATE])
            self.assertTrue(root.children[FIRST_MIC_ROW + 1].children[UNLOCKED_ITEM].checked)
            self.assertFalse(session.source_muted("late_mic"))
            self.assertTrue(root.children[UNLOCK_ALL].checked)

            # An unlocked microphone muted by another client stays muted when
            # a device is plugged in; only the user's own "Unlocked" opens it.
            session.set_source_mute("desk_mic", True)
            wait_for(lambda: session.source_muted("desk_mic"), what="the other client's mute")
            window = session.load_microphone("window_mic", WINDOW)
            root = self.layout_when(menu, lambda r: len(mic_titles(r)) == 3, "the window microphone's row")
            self.assertGeneralLayout(root, [DESK, LATE, WINDOW])
            self.assertTrue(session.source_muted("desk_mic"))
            self.assertTrue(root.children[FIRST_MIC_ROW].children[UNLOCKED_ITEM].checked)
            menu.click(root.children[FIRST_MIC_ROW].children[UNLOCKED_ITEM].id)
            wait_for(lambda: not session.source_muted("desk_mic"), what="the microphone to be unmuted")
            session.unload_module(window)

            session.unload_module(desk)
            session.unload_module(late)
            root = self.layout_when(menu, lambda r: r.children[LOCK_SPECIFIC].label
                                    == "No lockable microphones connected", "the empty layout")
            self.assertEqual(mic_titles(root), [])
            self.assertEqual(root.children[LOCK_ALL].label, "Lock All")
            self.assertTrue(root.children[LOCK_SPECIFIC].visible)

            # Back into an empty table: its own unlock memory decides.
            session.load_microphone("desk_mic", DESK)
            root = self.layout_when(menu, lambda r: r.children[LOCK_ALL].label == "Lock '%s'" % DESK,
                                    "the microphone to come back")
            self.assertFalse(session.source_muted("desk_mic"))
            self.assertTrue(root.children[UNLOCK_ALL].checked)
            self.assertEqual([summary for summary in notifications.summaries()], ["All microphones are locked"])


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
