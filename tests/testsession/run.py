"""Runs one command inside a private desktop session: an X server (Xvfb) and a
session bus of its own, started as the headless session starts them and ended
with the command. The command keeps the caller's environment but for the
display, the bus and the runtime directory; nothing of the caller's desktop is
touched. Exits 77 (a skipped test) when a server the session needs is not
installed; one that is installed and does not come up is a failure, shown
with its log.

  python3 -m testsession.run COMMAND [ARGS...]
"""

import os
import signal
import subprocess
import sys
import unittest

from testsession.harness import HarnessError, HeadlessSession

SKIPPED = 77


def main(argv):
    if not argv:
        sys.stderr.write("usage: python3 -m testsession.run COMMAND [ARGS...]\n")
        return 2
    try:
        with HeadlessSession(watcher=False, tray_host=False, notifications=False, settings=None) as session:
            env = dict(os.environ, DISPLAY=session.display, DBUS_SESSION_BUS_ADDRESS=session.bus_address,
                       XDG_RUNTIME_DIR=session.runtime_dir, NO_AT_BRIDGE="1")
            # The command is the test: it gets the terminal's signals, this process waits.
            previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
            try:
                status = subprocess.run(argv, env=env).returncode
            finally:
                signal.signal(signal.SIGINT, previous)
    except unittest.SkipTest as reason:
        sys.stderr.write("skipped: %s\n" % reason)
        return SKIPPED
    except HarnessError as error:
        sys.stderr.write("%s\n" % error)
        return 1
    # Killed by a signal: the shell's way of saying so.
    return status if status >= 0 else 128 - status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
