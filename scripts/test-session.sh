#!/usr/bin/env bash
# Runs one command inside a private desktop session (its own Xvfb and session
# bus, ended with the command), as the Python tests' headless session starts
# them: see tests/testsession/run.py. Exits 77 (a skipped test) when a server
# the session needs is not installed.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
PYTHONPATH="$root/tests${PYTHONPATH:+:$PYTHONPATH}" exec /usr/bin/python3 -m testsession.run "$@"
