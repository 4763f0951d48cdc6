#!/usr/bin/python3
"""A flood of control requests against the running program, and what the menu
and the program's memory make of it: in a headless desktop session with a
private PulseAudio and three microphones (tests/testsession/harness.py).

  bench/control_flood.py --binary build/plain/hushgate [--calls 10000] [--json FILE]

One client sends LockAll and UnlockAll, alternating, without waiting for the
answers; another asks for the menu's layout over and over while they drain.
Figures: the time from the first call to the last answer, the slowest GetLayout
answer during the flood, and the program's RSS before, right after, and a few
seconds after the flood. Prints them and writes them as JSON; asserts nothing.
"""

import argparse
import json
import os
import subprocess
import sys
import threading
import time

# The harness asks for the GLib bindings' versions before they are imported.
from testsession.harness import HeadlessSession, end_process, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

from gi.repository import Gio, GLib  # noqa: E402

CONTROL = ("io.hushgate.Hushgate", "/io/hushgate/Hushgate", "io.hushgate.Hushgate1")
SETTINGS = {"DataVersion": "2.0"}


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def flood(address, calls):
    """Sends the calls at once and returns the seconds until the last answer,
    and how many were errors."""
    context = GLib.MainContext.new()
    context.push_thread_default()
    try:
        bus = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        answered = [0, 0]

        def done(connection, result, _data):
            try:
                connection.call_finish(result)
            except GLib.Error:
                answered[1] += 1
            answered[0] += 1

        start = time.monotonic()
        for n in range(calls):
            bus.call(*CONTROL, "LockAll" if n % 2 == 0 else "UnlockAll", None, None, Gio.DBusCallFlags.NONE,
                     120000, None, done, None)
        while answered[0] < calls:
            context.iteration(True)
        return time.monotonic() - start, answered[1]
    finally:
        context.pop_thread_default()


def ask_layout(service, path):
    """Times raw GetLayout calls: ten at rest, then as many as fit until told to
    stop; each list goes out as one JSON line."""
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def once():
        begun = time.monotonic()
        try:
            bus.call_sync(service, path, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, [])),
                          None, Gio.DBusCallFlags.NONE, 30000, None)
        except GLib.Error:
            return float("inf")
        return time.monotonic() - begun

    print("ready", flush=True)
    print(json.dumps([once() for _ in range(10)]), flush=True)
    sys.stdin.readline()
    stop = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.readline(), stop.set()), daemon=True).start()
    print("asking", flush=True)
    times = []
    while not stop.is_set():
        times.append(once())
        time.sleep(0.005)
    print(json.dumps(times), flush=True)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--ask-layout":
        ask_layout(sys.argv[2], sys.argv[3])
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.environ.get("HUSHGATE_BINARY", "build/plain/hushgate"))
    parser.add_argument("--calls", type=int, default=10000)
    parser.add_argument("--after", type=float, default=5.0, help="seconds after the flood before RSS is read again")
    parser.add_argument("--json", default="")
    args = parser.parse_args()
    os.environ["HUSHGATE_BINARY"] = os.path.abspath(args.binary)

    with HeadlessSession(pulse=True, settings=SETTINGS) as session:
        for n in range(3):
            session.load_microphone("mic%d" % n, "Mic %d" % n)
        program = session.start_program()
        try:
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: session.name_owner(CONTROL[0]) is not None, what="the control interface")
            time.sleep(2.0)
            figures = {"calls": args.calls, "rss_before_kb": rss_kb(program.pid),
                       "threads_before": threads(program.pid)}
            # The menu is asked from a process of its own, as a panel would, so
            # that the flooding client's own work does not count.
            # It finds the test-session package where this process found it.
            asker = subprocess.Popen([sys.executable, __file__, "--ask-layout", menu.service, menu.path],
                                     env=session.env(PYTHONPATH=os.environ.get("PYTHONPATH", "")),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            asker.stdout.readline()
            quiet = json.loads(asker.stdout.readline())
            figures["quiet_layout_s"] = sorted(quiet)[len(quiet) // 2]
            asker.stdin.write("go\n")
            asker.stdin.flush()
            asker.stdout.readline()
            drain, errors = flood(session.env()["DBUS_SESSION_BUS_ADDRESS"], args.calls)
            asker.stdin.write("stop\n")
            asker.stdin.flush()
            stalls = json.loads(asker.stdout.readline())
            asker.wait(timeout=30)
            figures.update({"drain_s": drain, "errors": errors, "rss_right_after_kb": rss_kb(program.pid),
                            "layout_calls": len(stalls), "worst_layout_s": max(stalls) if stalls else None,
                            "median_layout_s": sorted(stalls)[len(stalls) // 2] if stalls else None})
            time.sleep(args.after)
            figures["rss_after_kb"] = rss_kb(program.pid)
            figures["threads_after"] = threads(program.pid)
        finally:
            end_process(program.process, timeout=10)

    for key, value in figures.items():
        print("%-20s %s" % (key, "%.3f" % value if isinstance(value, float) else value))
    if args.json:
        os.makedirs(os.path.dirname(os.path.abspath(args.json)), exist_ok=True)
        with open(args.json, "w") as f:
            json.dump(figures, f, indent=2)


if __name__ == "__main__":
    main()
