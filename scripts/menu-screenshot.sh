#!/usr/bin/env bash
# Takes a screenshot of the program's open status menu in a private headless
# session (X server, session bus, tray host, notification daemon and a sound
# server with two virtual microphones), so a person can look at the menu as a
# panel draws it.
#   scripts/menu-screenshot.sh OUTPUT.png [PROGRAM]
# PROGRAM defaults to $HUSHGATE_BINARY, then build/plain/hushgate.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT.png [PROGRAM]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m -- "$1")
export HUSHGATE_BINARY=$(realpath -m -- "${2:-${HUSHGATE_BINARY:-$here/build/plain/hushgate}}")
[ -x "$HUSHGATE_BINARY" ] || { echo "no program at $HUSHGATE_BINARY" >&2; exit 1; }

cd "$here/tests/e2e"
exec /usr/bin/python3 - "$output" <<'PY'
import subprocess
import sys
import time

from harness import HeadlessSession, wait_for

output = sys.argv[1]
with HeadlessSession(pulse=True) as session:
    session.load_null_source("screenshot_mic_desk", "Desk Microphone")
    session.load_null_source("screenshot_mic_headset", "Headset Microphone")
    program = session.start_program()
    session.wait_for_menu(program, 93)

    def xdotool(*args):
        return subprocess.run(["xdotool", *args], env=session.env(), check=True, capture_output=True,
                              text=True).stdout.strip()

    # The tray host's bar runs along the top; its icons sit at the right end.
    bar = xdotool("search", "--onlyvisible", "--name", "^gtk-sni-tray-standalone$").split()[0]
    geometry = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", bar).splitlines())
    x = int(geometry["X"]) + int(geometry["WIDTH"]) - int(geometry["HEIGHT"]) // 2
    y = int(geometry["Y"]) + int(geometry["HEIGHT"]) // 2
    def visible_windows():
        return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--class", ""], env=session.env(),
                                  capture_output=True, text=True).stdout.split())

    before = visible_windows()
    xdotool("mousemove", str(x), str(y), "click", "3")
    wait_for(lambda: visible_windows() - before, what="the menu to open")
    time.sleep(1)
    session.screenshot(output)
    print(output)
PY
