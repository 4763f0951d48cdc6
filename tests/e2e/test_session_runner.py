"""The private session the C++ desktop tests run in (scripts/test-session.sh,
through testsession.run): the command gets an X server and a session bus of
its own on top of the caller's environment, its status is the session's, and
a server that is not installed is a skip (77), never a pass."""

import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "test-session.sh")

# What the command sees, and that the display and the bus answer.
PROBE = ('echo "caller=$HUSHGATE_RUNNER_PROBE display=$DISPLAY"; '
         'xdpyinfo >/dev/null && echo x-ok; '
         'gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m org.freedesktop.DBus.GetId '
         '>/dev/null && echo bus-ok; '
         'case "$DBUS_SESSION_BUS_ADDRESS" in unix:path=/tmp/*) echo private-bus;; esac; exit 3')


class SessionRunnerTest(unittest.TestCase):
    def run_script(self, command, env=None):
        return subprocess.run([SCRIPT, "sh", "-c", command], env=env or dict(os.environ, HUSHGATE_RUNNER_PROBE="kept"),
                              capture_output=True, timeout=120)

    def test_the_command_gets_a_display_and_a_bus_of_its_own_and_keeps_the_callers_environment(self):
        result = self.run_script(PROBE)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 3, result.stderr.decode())
        self.assertIn("caller=kept display=:", out)
        for line in ("x-ok", "bus-ok", "private-bus"):
            self.assertIn(line, out.splitlines())

    def test_a_missing_server_is_a_skip_with_the_reason(self):
        with tempfile.TemporaryDirectory() as bin_dir:
            # Everything the runner needs, but no X server.
            for program in ("bash", "dirname", "python3", "dbus-daemon", "sh", "true"):
                os.symlink(subprocess.check_output(["sh", "-c", "command -v " + program]).decode().strip(),
                           os.path.join(bin_dir, program))
            result = self.run_script("true", env={"PATH": bin_dir, "PYTHONPATH": os.environ.get("PYTHONPATH", "")})
        self.assertEqual(result.returncode, 77)
        self.assertIn("Xvfb is not installed", result.stderr.decode())


if __name__ == "__main__":
    unittest.main()
