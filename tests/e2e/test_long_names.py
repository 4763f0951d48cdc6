"""Names of a thousand characters, end to end on PulseAudio and PipeWire: the
menu's rows, the log's rows and the notifications show them shortened to a
length people can read, two of them told apart by their ends; the control
interface and hushgatectl give them whole."""

import json
import os
import subprocess
import unittest

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import LOG_ROWS, MIC_ROWS, STATUS_MENU_ITEMS

# Two microphones of one model, 1000 characters each, that differ only at the end.
MODEL = ("Very Long Vendor Name USB Audio Device, " * 25)[:997]
FIRST = ("hg_long_1", MODEL + " #1")
SECOND = ("hg_long_2", MODEL + " #2")
SHOWN_AT_MOST = 120


def hushgatectl(session, *args):
    binary = os.environ.get("HUSHGATECTL_BINARY", "")
    if not binary:
        raise unittest.SkipTest("HUSHGATECTL_BINARY is not set")
    return subprocess.run([binary, *args], env=session.env(), capture_output=True, text=True, timeout=60)


class LongNamesTest(unittest.TestCase):
    def test_a_thousand_characters_are_shortened_where_shown_and_whole_where_read(self):
        self.assertEqual((len(FIRST[1]), len(SECOND[1])), (1000, 1000))
        for pipewire in (False, True):
            with self.subTest(server="pipewire" if pipewire else "pulseaudio"), \
                    HeadlessSession(pulse=not pipewire, pipewire=pipewire, settings={"DataVersion": "2.0"}) as session:
                session.write_settings({"DataVersion": "2.0"}, {FIRST[0]: True, SECOND[0]: False})
                session.load_microphone(*FIRST)
                session.load_microphone(*SECOND)
                notifications = session.notification_monitor()
                program = session.start_program()
                menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
                recorder = session.start_recording(FIRST[0])
                wait_for(lambda: any("is accessed" in summary for summary in notifications.summaries()),
                         what="the access notification")
                session.stop_recording(recorder)
                wait_for(lambda: any("is off" in summary for summary in notifications.summaries()),
                         what="the end of the access")
                # The locked one unmuted by another client: muted again, denied (on
                # PipeWire, by one that holds write rights on the locked node).
                if pipewire:
                    session.unmute_holding_rights(SECOND[0])
                else:
                    session.set_source_mute(SECOND[0], False)
                wait_for(lambda: any("denied" in summary for summary in notifications.summaries()),
                         what="the denial")

                root = menu.layout()
                rows = [node.label for node in root.children[MIC_ROWS] if node.visible]
                log_rows = [node.label for node in root.children[LOG_ROWS] if node.visible]
                summaries = [summary for summary in notifications.summaries() if "Very Long" in summary]
                print("\nrows: %r\nlog rows: %r\nsummaries: %r" % (rows, log_rows, summaries))
                self.assertEqual(len(rows), 2, rows)
                self.assertNotEqual(rows[0], rows[1])
                self.assertTrue(rows[0].endswith("#1") and rows[1].endswith("#2"), rows)
                self.assertEqual(len([row for row in log_rows if "Very Long" in row]), 3, log_rows)
                self.assertEqual(len(summaries), 3, notifications.summaries())
                self.assertTrue(summaries[0].endswith("#1' is accessed"), summaries)
                self.assertTrue(summaries[2].endswith("#2' was denied access."), summaries)
                for shown in rows + log_rows + summaries:
                    self.assertIn(len(shown), range(1, SHOWN_AT_MOST + 1), shown)
                    self.assertTrue("Very Long" not in shown or "\u2026" in shown, shown)

                # Whole in the status, as text and as JSON, and in the control interface.
                status = hushgatectl(session, "status", "--json")
                self.assertEqual(status.returncode, 0, status.stderr)
                names = {mic["uid"]: mic["name"] for mic in json.loads(status.stdout)["microphones"]}
                self.assertEqual((names[FIRST[0]], names[SECOND[0]]), (FIRST[1], SECOND[1]))
                text = hushgatectl(session, "status").stdout
                self.assertIn(FIRST[1], text)
                self.assertIn(SECOND[1], text)


if __name__ == "__main__":
    unittest.main()
