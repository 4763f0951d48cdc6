#!/usr/bin/python3
"""How fast the built program keeps a locked microphone locked and reports an
access, on a private PulseAudio and, where it starts, a private PipeWire (via
pipewire-pulse), each in a headless desktop session (tests/e2e/harness.py).

  HUSHGATE_BINARY=build/x/hushgate /usr/bin/python3 bench/lock_latency.py [--rounds N] [--access-rounds N]

(a) re-mute: another client unmutes the locked microphone; the time from the
    server's change event for that unmute to its change event for the
    program's re-mute, both seen by one `pactl subscribe` child (so its own
    delivery delay cancels out), each round confirmed by a read that finds the
    source muted. Also the time from issuing the unmute (a pactl start
    included) to the re-mute event.
(b) access: a recording client starts on the unlocked microphone; the time to
    the "is accessed" Notify call on the session bus (a monitor connection,
    stamped on arrival), from spawning the client and from the server's event
    for its new recording stream.

Prints figures; asserts nothing.
"""

import argparse
import math
import os
import queue
import re
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import HeadlessSession, HarnessError, end_process, wait_for, STATUS_MENU_ITEMS  # noqa: E402

UNLOCK_ALL = 2
MIC = "bench_mic"
MIC_DESCRIPTION = "Bench Mic"
EVENT = re.compile(r"^Event '(\w+)' on ([\w-]+) #(\d+)$")


class Subscription:
    """`pactl subscribe` as a child; every event line stamped as it arrives."""

    def __init__(self, session):
        self.events = queue.Queue()
        self.process = subprocess.Popen(["pactl", "subscribe"], env=session.env(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        for line in iter(self.process.stdout.readline, b""):
            seen = time.monotonic()
            match = EVENT.match(line.decode(errors="replace").strip())
            if match:
                self.events.put((seen, match.group(1), match.group(2), int(match.group(3))))

    def wait_until_live(self, session):
        """Returns once the subscription reports events: every pactl run is a
        new client."""
        for _ in range(50):
            session.pactl_ok("info")
            try:
                self.next("new", "client", timeout=0.2)
                return
            except HarnessError:
                continue
        raise HarnessError("pactl subscribe reports nothing")

    def drain(self):
        while True:
            try:
                self.events.get_nowait()
            except queue.Empty:
                return

    def next(self, kind, facility, index=None, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError("no '%s' event on %s" % (kind, facility))
            try:
                seen, event_kind, event_facility, event_index = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if event_kind == kind and event_facility == facility and (index is None or event_index == index):
                return seen

    def close(self):
        end_process(self.process)
        self.process.stdout.close()


def source_index(session, name):
    for line in session.pactl("list", "sources", "short").splitlines():
        fields = line.split("\t")
        if len(fields) > 1 and fields[1] == name:
            return int(fields[0])
    raise HarnessError("no source " + name)


def percentile(values, p):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100.0 * len(ordered)) - 1)]


def figures(values):
    ms = [v * 1000.0 for v in values]
    return {"n": len(ms), "median": statistics.median(ms), "p99": percentile(ms, 99), "max": max(ms)}


def remute_rounds(session, subscription, rounds):
    index = source_index(session, MIC)
    event_to_event, command_to_event = [], []
    not_confirmed = 0
    for _ in range(rounds):
        subscription.drain()
        issued = time.monotonic()
        session.set_source_mute(MIC, False)
        unmuted_at = subscription.next("change", "source", index)
        remuted_at = subscription.next("change", "source", index)
        if not session.source_muted(MIC):
            # A change that was not the re-mute: count it and wait it out.
            not_confirmed += 1
            wait_for(lambda: session.source_muted(MIC), what="the re-mute")
            continue
        event_to_event.append(remuted_at - unmuted_at)
        command_to_event.append(remuted_at - issued)
    return event_to_event, command_to_event, not_confirmed


def access_rounds(session, subscription, notifications, rounds):
    accessed = "'%s' is accessed" % MIC_DESCRIPTION
    off = "'%s' is off" % MIC_DESCRIPTION
    from_spawn, from_stream = [], []
    for _ in range(rounds):
        seen_before = len(notifications.timed_summaries())
        subscription.drain()
        spawned = time.monotonic()
        recorder = session.start_recording(MIC)
        stream_at = subscription.next("new", "source-output")

        def arrived(summary):
            for seen, text in notifications.timed_summaries()[seen_before:]:
                if text == summary:
                    return seen
            return None

        announced = wait_for(lambda: arrived(accessed), what="the access notification")
        from_spawn.append(announced - spawned)
        from_stream.append(announced - stream_at)
        session.stop_recording(recorder)
        wait_for(lambda: arrived(off), what="the end of the access")
    return from_spawn, from_stream


def run_server(binary, server, rounds, access_count):
    options = {"pulse": server == "PulseAudio", "pipewire": server == "PipeWire"}
    os.environ["HUSHGATE_BINARY"] = binary
    with HeadlessSession(**options) as session:
        session.load_microphone(MIC, MIC_DESCRIPTION)
        notifications = session.notification_monitor()
        program = session.start_program()
        menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
        wait_for(lambda: "All microphones are locked" in notifications.summaries(), what="the start-up summary")
        subscription = Subscription(session)
        try:
            subscription.wait_until_live(session)
            remute, remute_from_command, not_confirmed = remute_rounds(session, subscription, rounds)
            menu.click(menu.layout().children[UNLOCK_ALL].id)
            wait_for(lambda: not session.source_muted(MIC), what="the microphone to be unlocked")
            from_spawn, from_stream = access_rounds(session, subscription, notifications, access_count)
        finally:
            subscription.close()
        return [
            ("(a) unmute event -> re-mute event", figures(remute)),
            ("(a) unmute issued (pactl start) -> re-mute event", figures(remute_from_command)),
            ("(b) recorder spawned -> access notification", figures(from_spawn)),
            ("(b) stream on server -> access notification", figures(from_stream)),
        ], not_confirmed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default=os.environ.get("HUSHGATE_BINARY", ""))
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--access-rounds", type=int, default=20)
    args = parser.parse_args()
    if not args.binary:
        parser.error("set HUSHGATE_BINARY or pass --binary")

    print("%-11s %-50s %5s %10s %10s %10s" % ("server", "measure", "n", "median ms", "p99 ms", "max ms"))
    for server in ("PulseAudio", "PipeWire"):
        try:
            rows, not_confirmed = run_server(os.path.abspath(args.binary), server, args.rounds, args.access_rounds)
        except (HarnessError, OSError) as error:
            print("%-11s did not run: %s" % (server, error))
            continue
        for name, row in rows:
            print("%-11s %-50s %5d %10.2f %10.2f %10.2f" % (server, name, row["n"], row["median"], row["p99"],
                                                            row["max"]))
        if not_confirmed:
            print("%-11s %d re-mute rounds saw a change that was not the re-mute (left out)" % (server, not_confirmed))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
