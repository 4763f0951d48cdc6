#!/usr/bin/env bash
# Runs one command inside a private desktop session: its own X server (Xvfb)
# and its own session bus, both ended with the command. Nothing of the
# caller's desktop is touched. Exits 77 (a skipped test) when a server the
# session needs is not installed; a server that is installed and does not come
# up is a failure, shown with its log.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARGS...]" >&2; exit 2; }
for server in Xvfb dbus-daemon; do
  command -v "$server" >/dev/null || { echo "skipped: $server is not installed (scripts/install-deps.sh test installs it)" >&2; exit 77; }
done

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
for _ in $(seq 1 200); do
  grep -q . "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
display=$(head -n1 "$work/display" 2>/dev/null || true)
[ -n "$display" ] || { echo "Xvfb did not start; its log:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$display"

dbus-daemon --session --nofork --print-address=1 --address="unix:path=$work/bus" >"$work/bus.address" 2>"$work/bus.log" &
bus_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/bus.address" ] && break
  kill -0 "$bus_pid" 2>/dev/null || break
  sleep 0.05
done
[ -s "$work/bus.address" ] || { echo "dbus-daemon did not start; its log:" >&2; cat "$work/bus.log" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="$(head -n1 "$work/bus.address")"
export XDG_RUNTIME_DIR="$work/runtime"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export NO_AT_BRIDGE=1

"$@"
