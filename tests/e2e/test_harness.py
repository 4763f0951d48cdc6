"""The headless session's own daemons: one that ends at start fails the test
at once, with its log, rather than leaving it to time out on an event that
never comes; and the PipeWire session links a recording to its microphone on
any machine, whether or not logind runs there."""

import os
import unittest

from testsession.harness import HeadlessSession, HarnessError, wait_for


class DaemonStartTest(unittest.TestCase):
    def test_a_daemon_that_ends_at_start_fails_at_once_with_its_log(self):
        def broken_wireplumber(session):
            # A part of its configuration that cannot load, as the logind part
            # cannot where no seat is listed.
            path = os.path.join(session.config_home, "wireplumber", "main.lua.d", "85-broken.lua")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write('load_module("hushgate-missing")\n')
            session.start_pipewire()

        def broken_bus(session):
            config = os.path.join(session.dir, "broken-bus.conf")
            with open(config, "w") as f:
                f.write("<busconfig")
            # Never ready: only its end can stop the wait before the timeout.
            session.start_daemon("broken-bus", ["dbus-daemon", "--nofork", "--config-file=" + config],
                                 lambda: False, "a second bus")

        cases = {
            "WirePlumber loading a module it does not have": (broken_wireplumber, "wireplumber", "hushgate-missing"),
            "dbus-daemon with a configuration it cannot read": (broken_bus, "broken-bus", "broken-bus.conf"),
        }
        for name, (start, daemon, in_log) in cases.items():
            with self.subTest(case=name), HeadlessSession(watcher=False, tray_host=False,
                                                          notifications=False) as session:
                with self.assertRaises(HarnessError) as raised:
                    start(session)
                message = str(raised.exception)
                # Seen ending, not timed out: how it ended, then its log.
                self.assertIn("(%s) exited with status" % daemon, message)
                self.assertIn("at start; its log:", message)
                self.assertIn(in_log, message)


class PipewireSessionTest(unittest.TestCase):
    def test_a_recording_is_linked_to_its_microphone(self):
        with HeadlessSession(watcher=False, tray_host=False, notifications=False, pipewire=True) as session:
            session.load_microphone("harness_mic", "Harness Microphone")
            recording = session.start_recording("harness_mic")
            wait_for(lambda: session.recording_streams("harness_mic") == 1, what="the recording stream")
            # Only a session manager links the stream; without one the source stays idle.
            wait_for(lambda: "RUNNING" in session.pactl("list", "sources", "short").split("harness_mic", 1)[1]
                     .split("\n", 1)[0], what="the microphone to run")
            session.stop_recording(recording)


if __name__ == "__main__":
    unittest.main()
