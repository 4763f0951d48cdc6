"""Thirty-two microphones on a real PulseAudio: the menu shows thirty of them,
and the two past its rows are locked, watched and reported as any row is. The
31st, unlocked and recorded, is announced as accessed and shown in use; the
32nd, locked and recorded, is listed as hearing silence; and two denials on it
within the blink window, with a microphone plugged in between them, are
announced once."""

import json
import os
import re
import subprocess
import time
import unittest

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS, mic_titles

SETTINGS = {"DataVersion": "2.0"}
MICROPHONES = [("hg_mic_%02d" % n, "Mic %02d" % n) for n in range(1, 33)]
OPEN = MICROPHONES[30]
LOCKED = MICROPHONES[31]
LATE = ("hg_late", "Late Mic")


def hushgatectl_binary():
    binary = os.environ.get("HUSHGATECTL_BINARY", "")
    if not binary:
        raise unittest.SkipTest("HUSHGATECTL_BINARY is not set")
    return binary


class MicrophonesPastTheRowsTest(unittest.TestCase):
    def ctl(self, session, *args):
        return subprocess.run([hushgatectl_binary(), *args], env=session.env(), capture_output=True, text=True,
                              timeout=60)

    def status(self, session):
        result = self.ctl(session, "status", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        return {mic["uid"]: mic for mic in json.loads(result.stdout)["microphones"]}

    def record(self, session, source):
        process = subprocess.Popen(["parecord", "--device=" + source, "--raw", "/dev/null"], env=session.env(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def end():
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.addCleanup(end)
        return process, end

    def test_the_two_past_the_rows_are_seen_in_use_heard_and_throttled(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            # Every row locked but the 31st: "some unlocked", so a new one comes
            # up as its memory says, and one never seen comes up locked.
            memory = {uid: uid == OPEN[0] for uid, _name in MICROPHONES}
            session.write_settings(SETTINGS, memory)
            for uid, name in MICROPHONES:
                session.load_microphone(uid, name)
            notifications = session.notification_monitor()
            program = session.start_program()
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: self.ctl(session, "status").returncode == 0, what="the control interface")
            wait_for(lambda: len(self.status(session)) == 32, what="all 32 microphones listed")
            # The rows hold the first thirty; the two past them have none.
            self.assertEqual(mic_titles(menu.layout()), [name for _uid, name in MICROPHONES[:30]])
            self.assertIn("'%s' is locked but not listed" % LOCKED[1], notifications.summaries())
            self.assertFalse(session.source_muted(OPEN[0]))
            self.assertTrue(session.source_muted(LOCKED[0]))

            # The 31st, unlocked, recorded: announced and in use.
            recorder, end = self.record(session, OPEN[0])
            wait_for(lambda: "'%s' is accessed" % OPEN[1] in notifications.summaries(), timeout=30,
                     what="the 31st announced as accessed")
            wait_for(lambda: self.status(session)[OPEN[0]]["in_use"], timeout=30, what="the 31st in use")
            self.assertEqual([(user["name"], user["pid"]) for user in self.status(session)[OPEN[0]]["users"]],
                             [("parecord", recorder.pid)])
            # The table's IN USE column says who, as a row's does.
            rows = [re.split(r"\s{2,}", line.strip()) for line in self.ctl(session, "status").stdout.splitlines()
                    if line.startswith(OPEN[1] + " ")]
            self.assertEqual([row[1:] for row in rows], [[OPEN[0], "no", "by parecord (pid %d)" % recorder.pid]])
            end()
            wait_for(lambda: not self.status(session)[OPEN[0]]["in_use"], timeout=30, what="the 31st out of use")

            # The 32nd, locked, recorded: listed as hearing silence, still muted.
            recorder, end = self.record(session, LOCKED[0])
            line = "%s: locked; parecord (pid %d) hears silence" % (LOCKED[1], recorder.pid)
            wait_for(lambda: line in self.ctl(session, "status").stdout.splitlines(), timeout=30,
                     what="the 32nd hearing silence")
            self.assertEqual([(user["name"], user["pid"]) for user in self.status(session)[LOCKED[0]]["listeners"]],
                             [("parecord", recorder.pid)])
            self.assertFalse(self.status(session)[LOCKED[0]]["in_use"])
            self.assertTrue(session.source_muted(LOCKED[0]))
            end()
            wait_for(lambda: self.status(session)[LOCKED[0]]["listeners"] == [], timeout=30,
                     what="the 32nd's recorder gone")

            # Two denials on the 32nd within three seconds, a plug-in between
            # them: one notification, the throttle kept across the list change.
            denied = "'%s' was denied access." % LOCKED[1]
            before = notifications.summaries().count(denied)
            first = time.monotonic()
            session.set_source_mute(LOCKED[0], False)
            wait_for(lambda: notifications.summaries().count(denied) == before + 1, what="the first denial")
            wait_for(lambda: session.source_muted(LOCKED[0]), what="the 32nd muted again")
            session.load_microphone(*LATE)
            wait_for(lambda: LATE[0] in self.status(session), what="the plugged-in microphone listed")
            session.set_source_mute(LOCKED[0], False)
            wait_for(lambda: session.source_muted(LOCKED[0]), what="the 32nd muted again after the plug-in")
            # Both unmutes fell inside the window, or the case proves nothing.
            self.assertLess(time.monotonic() - first, 3.0)
            time.sleep(0.5)
            self.assertEqual(notifications.summaries().count(denied), before + 1)
            self.assertTrue(self.status(session)[LOCKED[0]]["locked"])


if __name__ == "__main__":
    unittest.main()
