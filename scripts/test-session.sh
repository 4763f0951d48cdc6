#!/usr/bin/env bash
# Runs one command inside a private desktop session: its own X server (Xvfb)
# and its own session bus, both ended with the command. Nothing of the
# caller's desktop is touched.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }

work=$(mktemp -d /tmp/hushgate-session.XXXXXX)
cleanup() {
  [ -n "${bus_pid:-}" ] && kill "$bus_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the descriptor we hand it.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 200); do grep -q . "$work/display" 2>/dev/null && break; sleep 0.05; done
display=$(head -n1 "$work/display" 2>/dev/null || true)
[ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

dbus-daemon --session --nofork --print-address=1 --address="unix:path=$work/bus" >"$work/bus.address" 2>"$work/bus.log" &
bus_pid=$!
for _ in $(seq 1 100); do [ -s "$work/bus.address" ] && break; sleep 0.05; done
[ -s "$work/bus.address" ] || { echo "dbus-daemon did not start" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus.address")"
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1

"$@"
