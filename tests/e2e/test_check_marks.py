"""The exported menu's check marks as a panel reads them: every check-mark item
carries its toggle type and an explicit state, whatever the lock state, since
some panels keep drawing the last mark they saw when the type goes away."""

import unittest

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import (FIRST_MIC_ROW, LOCK_ALL, LOCK_SPECIFIC, LOCKED_ITEM, STATUS_MENU_ITEMS, UNLOCK_ALL,
                                     UNLOCKED_ITEM)

SETTINGS = ("Autolock with screensaver/screen lock", "Sound alert when accessed", "Start at login",
            "Push-to-talk with Ctrl+Super+Space", "Hold microphone levels")


def toggle(node):
    return node.props.get("toggle-type"), node.props.get("toggle-state")


class CheckMarkTest(unittest.TestCase):
    def assertMarks(self, root, lock_all, unlock_all, specific, rows):
        """Each expected state as (toggle type, toggle state): never a missing type."""
        def mark(on):
            return ("checkmark", 1 if on else 0)

        self.assertEqual(toggle(root.children[LOCK_ALL]), mark(lock_all), "Lock All")
        self.assertEqual(toggle(root.children[UNLOCK_ALL]), mark(unlock_all), "Unlock All")
        self.assertEqual(toggle(root.children[LOCK_SPECIFIC]), mark(specific), "Lock specific microphones")
        for index, locked in enumerate(rows):
            submenu = root.children[FIRST_MIC_ROW + index].children
            self.assertEqual(toggle(submenu[LOCKED_ITEM]), mark(locked), "row %d Locked" % index)
            self.assertEqual(toggle(submenu[UNLOCKED_ITEM]), mark(not locked), "row %d Unlocked" % index)
        for title in SETTINGS:
            parent = root.find(title)
            self.assertEqual(toggle(parent), mark(False), title)
            self.assertEqual(toggle(parent.children[0]), mark(False), title + " On")
            self.assertEqual(toggle(parent.children[1]), mark(True), title + " Off")

    def test_every_lock_transition_keeps_each_mark_explicit(self):
        with HeadlessSession(pulse=True) as session:
            session.load_microphone("desk_mic", "Desk Mic")
            session.load_microphone("headset_mic", "Headset")
            program = session.start_program()
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: menu.layout().children[LOCK_ALL].checked, what="the first start to lock all")
            self.assertMarks(menu.layout(), True, False, False, [True, True])

            # One row unlocked: the lock is mixed.
            root = menu.layout()
            menu.click(root.children[FIRST_MIC_ROW].children[UNLOCKED_ITEM].id)
            wait_for(lambda: menu.layout().children[LOCK_SPECIFIC].checked, what="a mixed lock")
            self.assertMarks(menu.layout(), False, False, True, [False, True])

            menu.click(root.children[UNLOCK_ALL].id)
            wait_for(lambda: menu.layout().children[UNLOCK_ALL].checked, what="nothing locked")
            self.assertMarks(menu.layout(), False, True, False, [False, False])
            self.assertFalse(session.source_muted("headset_mic"))

            menu.click(root.children[LOCK_ALL].id)
            wait_for(lambda: menu.layout().children[LOCK_ALL].checked, what="all locked again")
            self.assertMarks(menu.layout(), True, False, False, [True, True])
            self.assertTrue(session.source_muted("desk_mic"))

            # The other way into a mixed state: one row locked from nothing.
            menu.click(root.children[UNLOCK_ALL].id)
            wait_for(lambda: menu.layout().children[UNLOCK_ALL].checked, what="nothing locked")
            menu.click(root.children[FIRST_MIC_ROW + 1].children[LOCKED_ITEM].id)
            wait_for(lambda: menu.layout().children[LOCK_SPECIFIC].checked, what="a mixed lock")
            self.assertMarks(menu.layout(), False, False, True, [False, True])


if __name__ == "__main__":
    unittest.main()
