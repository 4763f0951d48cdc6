"""The program in the user's language: the built program and hushgatectl in a
headless session whose locale the test compiles, against a real PulseAudio
(see harness.py). What counts is what reaches the bus (the menu over dbusmenu,
the notifications), what the log rows say and what hushgatectl prints."""

import os
import subprocess
import unittest

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

MIC_ROWS = slice(5, 35)
LOG_ROWS = slice(69, 79)
SETTINGS = {"DataVersion": "2.0"}
# A name that reads as a format wherever a name is mistaken for one.
FORMAT_NAME = "%s%n"
DESK = "Desk Mic"
BOTH_UNLOCKED = {"format_mic": True, "desk_mic": True}

# What a user of each language sees at a few places; the rest of the catalog
# is checked by the unit tests and the catalog check.
LANGUAGES = {
    "de_DE": {
        "lock_all": "Alle sperren",
        "unlock_all": "Alle entsperren",
        "headings": ["Einzelne Mikrofone sperren", "Protokoll", "Einstellungen", "Beenden"],
        "row_choices": ["Gesperrt", "Entsperrt"],
        "summary": "Alle Mikrofone sind entsperrt",
        "locked_log": "Alle Mikrofone gesperrt",
        "today": "Heute, ",
        "denied": "Der Zugriff auf „%s%n“ wurde verweigert.",
        "status": "Hushgate 2.0: einige gesperrt",
        "columns": ["MIKROFON", "UID", "GESPERRT", "VERWENDET"],
        "yes": "ja",
    },
    "fr_FR": {
        "lock_all": "Tout verrouiller",
        "unlock_all": "Tout déverrouiller",
        "headings": ["Verrouiller certains microphones", "Journal", "Paramètres", "Quitter"],
        "row_choices": ["Verrouillé", "Déverrouillé"],
        "summary": "Tous les microphones sont déverrouillés",
        "locked_log": "Tous les microphones verrouillés",
        "today": "Aujourd’hui ",
        "denied": "L’accès à «\u00a0%s%n\u00a0» a été refusé.",
        "status": "Hushgate 2.0\u00a0: certains verrouillés",
        "columns": ["MICROPHONE", "UID", "VERROUILLÉ", "UTILISÉ"],
        "yes": "oui",
    },
}


def hushgatectl_binary():
    binary = os.environ.get("HUSHGATECTL_BINARY", "")
    if not binary:
        raise unittest.SkipTest("HUSHGATECTL_BINARY is not set")
    return binary


def shape(node):
    """What the layout is, without the words: item by item, shown, enabled,
    separator, checked, with the same for every submenu."""
    return (node.visible, node.enabled, node.is_separator, node.checked, tuple(shape(child) for child in node.children))


def log_rows(root):
    return [node.label for node in root.children[LOG_ROWS] if node.visible]


class LanguageTest(unittest.TestCase):
    def ctl(self, session, env, *args):
        result = subprocess.run([hushgatectl_binary(), *args], env=session.env(**env), capture_output=True,
                                text=True, timeout=30)
        self.assertEqual(result.returncode, 0, (args, result.stdout, result.stderr))
        return result.stdout

    def started(self, session, env):
        session.write_settings(SETTINGS, BOTH_UNLOCKED)
        program = session.start_program(extra_env=env)
        return program, session.wait_for_menu(program, STATUS_MENU_ITEMS)

    def check_language(self, locale):
        texts = LANGUAGES[locale]
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            session.load_microphone("format_mic", FORMAT_NAME)
            session.load_microphone("desk_mic", DESK)
            env = session.language(locale)
            notifications = session.notification_monitor()
            _program, menu = self.started(session, env)
            wait_for(lambda: texts["summary"] in notifications.summaries(), what="the start-up summary")

            root = menu.layout()
            self.assertEqual([root.children[1].label, root.children[2].label],
                             [texts["lock_all"], texts["unlock_all"]])
            labels = [child.label for child in root.children if child.visible]
            for heading in texts["headings"]:
                self.assertIn(heading, labels)
            rows = [node for node in root.children[MIC_ROWS] if node.visible]
            self.assertEqual([node.label for node in rows], [FORMAT_NAME, DESK])
            choices = [child.label for child in rows[0].children if child.visible and not child.is_separator]
            self.assertEqual(choices, texts["row_choices"])

            menu.click(root.children[1].id)
            wait_for(lambda: session.source_muted("format_mic") and session.source_muted("desk_mic"),
                     what="both microphones locked")
            wait_for(lambda: log_rows(menu.layout())[:1] and
                     log_rows(menu.layout())[0].startswith(texts["locked_log"] + " - " + texts["today"]),
                     what="the lock-all log row")

            # An unmute of the locked microphone is denied, and said so with its name as it is.
            session.set_source_mute("format_mic", False)
            wait_for(lambda: texts["denied"] in notifications.summaries(), what="the denial")
            wait_for(lambda: log_rows(menu.layout())[0].startswith(texts["denied"] + " - " + texts["today"]),
                     what="the denial's log row")

            rows = [node for node in menu.layout().children[MIC_ROWS] if node.visible]
            menu.click(rows[1].children[-1].id)
            wait_for(lambda: not session.source_muted("desk_mic"), what="the desk microphone unlocked")
            status = self.ctl(session, env, "status").splitlines()
            self.assertEqual(status[0], texts["status"])
            self.assertEqual(status[1].split(), texts["columns"])
            self.assertEqual(status[2].split()[:3], [FORMAT_NAME, "format_mic", texts["yes"]])

    def test_german(self):
        self.check_language("de_DE")

    def test_french(self):
        self.check_language("fr_FR")

    def test_c_utf8_is_english_whatever_language_asks_and_the_layout_is_the_same(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            session.load_microphone("format_mic", FORMAT_NAME)
            session.load_microphone("desk_mic", DESK)
            german = session.language("de_DE")
            program, menu = self.started(session, german)
            german_root = menu.layout()
            # Every German title still fits the layout the English one has.
            menu.click(german_root.find("Beenden").id)
            self.assertEqual(program.wait(), 0)

            english = {"LANG": "C.UTF-8", "LOCPATH": german["LOCPATH"], "LANGUAGE": "de:fr"}
            notifications = session.notification_monitor()
            _program, menu = self.started(session, english)
            root = menu.layout()
            self.assertEqual(shape(root), shape(german_root))
            self.assertEqual([root.children[1].label, root.children[2].label], ["Lock All", "Unlock All"])
            for heading in ["Lock specific microphones", "Log", "Settings", "Quit"]:
                self.assertIsNotNone(root.find(heading), heading)
            wait_for(lambda: "All microphones are unlocked" in notifications.summaries(), what="the start-up summary")
            status = self.ctl(session, english, "status").splitlines()
            self.assertEqual(status[0], "Hushgate 2.0: none locked")
            self.assertEqual(status[1].split(), ["MICROPHONE", "UID", "LOCKED", "IN", "USE"])


if __name__ == "__main__":
    unittest.main()
