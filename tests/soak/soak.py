#!/usr/bin/python3
"""The endurance suite: the built program against a private PulseAudio and,
where it starts, a private PipeWire, each scenario in a headless session of
its own.

  HUSHGATE_BINARY=build/plain/hushgate /usr/bin/python3 tests/soak/soak.py [--long]
      [--server pulseaudio|pipewire] [SCENARIO...]

Without --long each scenario runs for a few seconds (as `make test` does);
with it, at full length (`make soak`). Every scenario prints its figures and
"held" or "LOST"; the exit status is 1 when any lock was lost or a scenario
could not run through, 77 when every run was skipped (PipeWire cannot start
here), else 0. Timing is printed, never judged.
"""

import argparse
import os
import sys
import time
import traceback
import unittest

from scenarios import SCENARIOS
from soak_session import SERVERS, HarnessError, Result, Skip

SKIPPED = 77


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--long", action="store_true", help="the full counts")
    parser.add_argument("--server", choices=SERVERS, action="append", help="default: both")
    parser.add_argument("scenarios", nargs="*", choices=[[]] + sorted(SCENARIOS), metavar="SCENARIO",
                        help="default: all of %s" % ", ".join(SCENARIOS))
    args = parser.parse_args()
    if not os.environ.get("HUSHGATE_BINARY"):
        parser.error("set HUSHGATE_BINARY to the built program")
    servers = args.server or list(SERVERS)
    names = args.scenarios or list(SCENARIOS)

    summary = []
    for name in names:
        for server in servers:
            print("== %s on %s (%s)" % (name, server, "long" if args.long else "short"), flush=True)
            result = Result(name, server)
            started = time.monotonic()
            try:
                SCENARIOS[name](server, args.long, result)
                outcome = "held" if result.held else "LOST"
            except (Skip, unittest.SkipTest) as skip:
                outcome = "skipped"
                print("  skipped: %s" % skip, flush=True)
            except (HarnessError, OSError) as error:
                outcome = "error"
                print("  could not run through: %s" % error, flush=True)
                traceback.print_exc()
            print("  -> %s (%.0f s)" % (outcome, time.monotonic() - started), flush=True)
            summary.append((name, server, outcome, result))

    print("\n%-14s %-11s %s" % ("scenario", "server", "outcome"))
    for name, server, outcome, result in summary:
        print("%-14s %-11s %s" % (name, server, outcome))
        for line in result.lines:
            print("    " + line)
    outcomes = {outcome for _n, _s, outcome, _r in summary}
    if outcomes & {"LOST", "error"}:
        return 1
    if outcomes == {"skipped"}:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
