#!/usr/bin/python3
"""The program's speed and footprint beside its floor and its peers, measured in
one run on this machine: on a private PulseAudio and, where it starts, a private
PipeWire (pipewire-pulse and WirePlumber), each in a headless desktop session
(tests/testsession/harness.py).

  bench/side_by_side.py --build build/plain [--quick] [--json FILE]

Subjects:
  program        the built program (HUSHGATE_BINARY or --binary)
  floor watcher  bench/floor_watcher.cpp: raw libpulse, subscribe, read on each
                 change event, mute when it reads 0
  minimal tray   bench/minimal_tray.cpp: Qt 6, an icon, an 11-item menu, a 500 ms timer
  pasystray      where it is installed (scripts/install-deps.sh bench)

Figures:
  re-mute        another client unmutes a locked microphone: the time from the
                 server's change event for that unmute to its change event for
                 the re-mute, both stamped as they arrive by one observing
                 floor_watcher --observe (so its own delivery delay cancels out),
                 with 1, 3 and 30 locked microphones; the program and the floor
                 watcher alternate on the same server (A B A B, the other stopped),
                 and so does the floor watcher deciding on a second thread (--hop),
                 the thread shape of the program
  level          "Hold microphone levels" on, another client sets an unlocked
                 microphone's volume: the time from the server's change event for that volume
                 to its change event for the level set back, stamped by the same
                 observing floor watcher, beside the program's re-mute (1 locked)
  access         a recording client starts on an unlocked microphone: from the
                 server's event for the new stream (stamped by an observing
                 floor watcher) to the program's "is accessed" Notify call on the
                 bus (stamped by a monitor connection), beside the time that same
                 floor watcher needs to know the stream records from it
  idle           RSS (/proc/PID/smaps_rollup) and CPU (/proc/PID/task/*/schedstat)
                 over an idle stretch with 3 locked microphones; the program
                 also once its About box has been shown and closed
  start-up       spawn to the watcher's StatusNotifierItemRegistered signal for
                 the subject's item (returning user, 3 microphones)
  rest           the idle stretch's voluntary context switches (the times a
                 subject went to sleep and was woken), beside pasystray's
  smaps          where the idle RSS of the program and of pasystray goes, by
                 mapped object (/proc/PID/smaps)
  storm          another client (bench/paced_unmutes) unmutes one locked sine
                 source 1 000 times a second for 10 s: the CPU the program and
                 the floor watcher (--lock) use over it, in alternating rounds,
                 and the samples a recorder on the source got that were not
                 silence; for the program also the notifications and
                 AccessDenied signals
  load           60 locked sources, each unmuted 10 times a second for 2
                 minutes: the program's RSS before, at the end and 30 s after

Prints a table and writes it as JSON; asserts nothing about time. Exits non-zero
only when a measurement could not be made on a server that did start.
"""

import argparse
import ctypes
import glob
import json
import math
import os
import queue
import statistics
import subprocess
import sys
import threading
import time

# The harness asks for the GLib bindings' versions before they are imported.
from testsession.harness import RETURNING_USER_SETTINGS, HarnessError, HeadlessSession, end_process, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

from gi.repository import Gio, GLib  # noqa: E402

ABOUT_TITLE = "Halv - Hushgate V2.0"
WATCHER_INTERFACE = "org.kde.StatusNotifierWatcher"


def mic_name(i):
    return "bench_mic_%d" % i


def mic_description(i):
    return "Bench microphone %d" % i


# -- observers ---------------------------------------------------------------


class BusMonitor:
    """Notify calls, item registrations and the watcher's registered signals on
    the session bus, each stamped with time.monotonic() on the bus worker thread
    as it arrives."""

    RULES = [
        "type='method_call',interface='org.freedesktop.Notifications',member='Notify'",
        "type='method_call',interface='%s',member='RegisterStatusNotifierItem'" % WATCHER_INTERFACE,
        "type='signal',interface='%s',member='StatusNotifierItemRegistered'" % WATCHER_INTERFACE,
        "type='signal',interface='io.hushgate.Hushgate1',member='AccessDenied'",
    ]

    def __init__(self, address):
        self._lock = threading.Lock()
        self.notifications = []  # (stamp, summary)
        self.registrations = []  # (stamp, sender)
        self.registered = []  # (stamp, service)
        self.denials = []  # (stamp, uid, count)
        self._bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self._bus.add_filter(self._filter)
        self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                            "BecomeMonitor", GLib.Variant("(asu)", (self.RULES, 0)), None,
                            Gio.DBusCallFlags.NONE, 5000, None)

    def _filter(self, _connection, message, incoming):
        if not incoming or message.get_message_type() not in (Gio.DBusMessageType.METHOD_CALL,
                                                               Gio.DBusMessageType.SIGNAL):
            return message
        seen = time.monotonic()
        member = message.get_member()
        body = message.get_body()
        with self._lock:
            if member == "Notify" and body is not None:
                self.notifications.append((seen, body.unpack()[3]))
            elif member == "RegisterStatusNotifierItem":
                self.registrations.append((seen, message.get_sender()))
            elif member == "AccessDenied" and body is not None:
                self.denials.append((seen,) + tuple(body.unpack()))
            elif member == "StatusNotifierItemRegistered":
                self.registered.append((seen, body.unpack()[0] if body is not None else ""))
        # A monitor only listens.
        return None

    def notification_after(self, summary, after):
        with self._lock:
            for seen, text in self.notifications:
                if seen >= after and text == summary:
                    return seen
        return None

    def since(self, after):
        """(notifications, AccessDenied signals, their counts summed) since `after`."""
        with self._lock:
            notes = sum(1 for seen, _ in self.notifications if seen >= after)
            signals = [count for seen, _, count in self.denials if seen >= after]
        return notes, len(signals), sum(signals)

    def registration_of(self, session, pid, after):
        """When the item of process `pid` was reported registered: the watcher's
        signal that follows the process's own RegisterStatusNotifierItem call."""
        with self._lock:
            calls = [(seen, sender) for seen, sender in self.registrations if seen >= after]
            signals = [seen for seen, _ in self.registered if seen >= after]
        for called, sender in calls:
            try:
                if session.pid_of(sender) != pid:
                    continue
            except GLib.Error:
                continue
            for seen in signals:
                if seen >= called:
                    return seen
        return None

    def close(self):
        try:
            self._bus.close_sync(None)
        except GLib.Error:
            pass


class FloorWatcher:
    """bench/floor_watcher as a child; its lines parsed as they arrive."""

    def __init__(self, session, binary, *args):
        self.lines = queue.Queue()
        self.process = subprocess.Popen([binary, *args], env=session.env(), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, bufsize=0)
        self._ready = threading.Event()
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        if not self._ready.wait(10):
            self.close()
            raise HarnessError("the floor watcher did not get ready")

    def _read(self):
        for raw in iter(self.process.stdout.readline, b""):
            fields = raw.decode(errors="replace").split()
            if fields == ["ready"]:
                self._ready.set()
            elif len(fields) >= 3:
                self.lines.put(fields)

    def drain(self):
        while True:
            try:
                self.lines.get_nowait()
            except queue.Empty:
                return

    def next(self, kind, index=None, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise HarnessError("the floor watcher saw no '%s'" % kind)
            try:
                fields = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if fields[0] == kind and (index is None or int(fields[1]) == index):
                return fields

    def close(self):
        end_process(self.process)
        self.process.stdout.close()


def stamp_of(fields):
    return int(fields[-1]) / 1e9


# -- processes ---------------------------------------------------------------


class ThreadClock:
    """CPU time and context switches of every thread of a process over a
    stretch, each thread read at every tick so that one ending midway still
    counts up to its last tick (the process-wide tick counters of /proc/PID/stat
    are 10 ms coarse, too coarse for an idle process)."""

    def __init__(self, pid):
        self.pid = pid
        self.first = {}
        self.last = {}
        self.started = None

    def _read(self):
        now = {}
        for task in glob.glob("/proc/%d/task/*" % self.pid):
            try:
                with open(task + "/schedstat") as f:
                    cpu = int(f.read().split()[0])
                switches = voluntary = 0
                with open(task + "/status") as f:
                    for line in f:
                        if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                            switches += int(line.split()[1])
                        if line.startswith("voluntary_ctxt_switches"):
                            voluntary += int(line.split()[1])
            except (OSError, ValueError, IndexError):
                continue
            now[os.path.basename(task)] = (cpu, switches, voluntary)
        return now

    def start(self):
        self.first = self._read()
        self.last = dict(self.first)
        self.started = time.monotonic_ns()

    def tick(self):
        self.last.update(self._read())

    def stop(self):
        self.tick()
        wall = time.monotonic_ns() - self.started
        zero = (0, 0, 0)
        cpu = sum(value[0] - self.first.get(tid, zero)[0] for tid, value in self.last.items())
        switches = sum(value[1] - self.first.get(tid, zero)[1] for tid, value in self.last.items())
        voluntary = sum(value[2] - self.first.get(tid, zero)[2] for tid, value in self.last.items())
        return {"cpu_percent": 100.0 * cpu / wall, "cpu_seconds": cpu / 1e9, "wakeups_per_s": switches / (wall / 1e9),
                "voluntary_switches": voluntary, "seconds": wall / 1e9, "threads_seen": len(self.last)}


class MainThreadHold:
    """Stops one thread of another process, its main thread by default, while
    every other thread runs on: ptrace traces threads one by one, so seizing
    the main thread alone and interrupting it leaves the rest untraced."""

    SEIZE, INTERRUPT, DETACH = 0x4206, 0x4207, 17
    WALL = 0x40000000

    def __init__(self, tid):
        self.tid = tid
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
        self.libc.ptrace.restype = ctypes.c_long

    def __enter__(self):
        if self.libc.ptrace(self.SEIZE, self.tid, None, None) != 0:
            raise OSError(ctypes.get_errno(), "ptrace seize of %d: %s" % (self.tid, os.strerror(ctypes.get_errno())))
        try:
            if self.libc.ptrace(self.INTERRUPT, self.tid, None, None) != 0:
                raise OSError(ctypes.get_errno(), "ptrace interrupt of %d" % self.tid)
            os.waitpid(self.tid, self.WALL)
        except OSError:
            self.libc.ptrace(self.DETACH, self.tid, None, None)
            raise
        return self

    def __exit__(self, *_):
        self.libc.ptrace(self.DETACH, self.tid, None, None)


def memory(pid):
    """smaps_rollup in kB: Rss, Pss, private (clean + dirty) and anonymous."""
    values = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 2 and fields[0].endswith(":") and fields[1].isdigit():
                values[fields[0][:-1]] = int(fields[1])
    return {"rss_kb": values.get("Rss", 0), "pss_kb": values.get("Pss", 0),
            "private_kb": values.get("Private_Clean", 0) + values.get("Private_Dirty", 0),
            "anonymous_kb": values.get("Anonymous", 0)}


def memory_by_object(pid):
    """Rss in kB per mapped object of /proc/PID/smaps: a library or file by its
    base name, the heap, the stacks and nameless anonymous memory as such."""
    totals = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            if not fields[0].endswith(":") or (len(fields) >= 5 and "-" in fields[0]):
                path = fields[5] if len(fields) >= 6 else "[anonymous]"
                name = os.path.basename(path) if path.startswith("/") else path
                if name.startswith("[stack"):
                    name = "[stacks]"
                continue
            if fields[0] == "Rss:" and name is not None:
                totals[name] = totals.get(name, 0) + int(fields[1])
    return dict(sorted(totals.items(), key=lambda item: -item[1]))


class Subject:
    """One program that shows a status item: how to start it in the session."""

    def __init__(self, name, argv, ready_summary=None):
        self.name = name
        self.argv = argv
        self.ready_summary = ready_summary

    def start(self, session):
        if self.name == "program":
            return session.start_program().process
        return session._spawn("%s-%d" % (self.name, time.monotonic_ns()), self.argv,
                              env=session.env(QT_QPA_PLATFORM="xcb"))


def started(session, monitor, subject, timeout=30.0):
    """Starts the subject; returns (process, seconds from spawn to its item
    registered, seconds from spawn to its start-up summary or None)."""
    spawned = time.monotonic()
    process = subject.start(session)

    def registered():
        if process.poll() is not None:
            raise HarnessError("%s ended at start" % subject.name)
        return monitor.registration_of(session, process.pid, spawned)

    at = wait_for(registered, timeout=timeout, interval=0.01, what="the item of " + subject.name)
    summary_at = None
    if subject.ready_summary:
        summary_at = wait_for(lambda: monitor.notification_after(subject.ready_summary, spawned), timeout=timeout,
                              interval=0.01, what="the start-up summary")
    return process, at - spawned, (summary_at - spawned) if summary_at else None


# -- statistics --------------------------------------------------------------


def percentile(values, p):
    ordered = sorted(values)
    return ordered[max(0, math.ceil(p / 100.0 * len(ordered)) - 1)]


def summary(values, scale=1000.0):
    if not values:
        return None
    scaled = [v * scale for v in values]
    return {"n": len(scaled), "p50": statistics.median(scaled), "p90": percentile(scaled, 90),
            "p99": percentile(scaled, 99), "min": min(scaled), "max": max(scaled)}


# -- measurements ------------------------------------------------------------


class Bench:
    def __init__(self, args, server):
        self.args = args
        self.server = server
        self.watcher_binary = os.path.join(args.build, "floor_watcher")
        self.native_floor_binary = os.path.join(args.build, "native_floor")
        self.program = Subject("program", None, ready_summary=None)
        self.peers = [Subject("minimal tray", [os.path.join(args.build, "minimal_tray")])]
        if args.pasystray:
            self.peers.append(Subject("pasystray", [args.pasystray]))
        self.loaded = 0
        self.results = {}

    def load_microphones(self, session, count):
        while self.loaded < count:
            session.load_microphone(mic_name(self.loaded), mic_description(self.loaded))
            self.loaded += 1

    def start_program(self, session, monitor, locked_summary=True):
        self.program.ready_summary = ("All microphones are locked" if locked_summary
                                      else "Some microphones are unlocked")
        return started(session, monitor, self.program)

    # re-mute ----------------------------------------------------------------

    def remute_rounds(self, session, observer, index, rounds):
        """(re-mute times, rounds left out, rounds in which the lock was lost).
        A round is left out when a change that was not the re-mute came in
        between, or when the source read muted again already at the observer's
        read of the unmute's event and no second event followed: the re-mute
        was too quick to be timed. The lock was lost when the source still
        reads unmuted once no re-mute was seen for 2 s; it is then muted again
        by hand."""
        times, unconfirmed, lost = [], 0, 0
        for _ in range(rounds):
            observer.drain()
            session.set_source_mute(mic_name(0), False)
            try:
                unmuted = observer.next("change", index, timeout=2.0)
                remuted = observer.next("change", index, timeout=2.0)
                while remuted[2] != "1":
                    # A change that was not the re-mute: the round is left out.
                    unconfirmed += 1
                    remuted = observer.next("change", index, timeout=2.0)
                    unmuted = None
            except HarnessError:
                if session.source_muted(mic_name(0)):
                    unconfirmed += 1
                else:
                    lost += 1
                    session.set_source_mute(mic_name(0), True)
                continue
            if unmuted is not None:
                times.append(stamp_of(remuted) - stamp_of(unmuted))
            time.sleep(0.005)
        return times, unconfirmed, lost

    def remute_floors(self):
        """(label, argv) of each floor the program's re-mute is set beside."""
        floors = [
            ("floor watcher", [self.watcher_binary, "--lock"]),
            # The same floor, deciding on a second thread as the program's
            # main thread does: what that shape alone costs.
            ("floor watcher with a hop", [self.watcher_binary, "--lock", "--hop"]),
            # The least a pulse client can wait: the mute sent on the event,
            # with no read before it.
            ("same-turn floor", [self.watcher_binary, "--lock", "--same-turn"]),
            # The least a pulse client can wait that still learns whether its
            # mute undid an unmute: a read, then the mute, in the same turn.
            ("read-first floor", [self.watcher_binary, "--lock", "--same-turn", "--read-first"]),
        ]
        # On PipeWire, the least a native client can wait: the node's mute set
        # back in the turn of its Props event.
        if self.server == "PipeWire" and os.path.exists(self.native_floor_binary):
            floors.append(("native floor", [self.native_floor_binary]))
        return floors

    def remute(self, session, monitor, locked):
        self.load_microphones(session, locked)
        session.write_settings(RETURNING_USER_SETTINGS)
        index = source_index(session, mic_name(0))
        observer = FloorWatcher(session, self.watcher_binary, "--observe")
        floors = self.remute_floors()
        times = {label: [] for label in ["program"] + [label for label, _ in floors]}
        lost = dict.fromkeys(times, 0)
        unconfirmed = 0
        try:
            for _ in range(self.args.blocks):
                process, _, _ = self.start_program(session, monitor)
                try:
                    taken, missed, gone = self.remute_rounds(session, observer, index, self.args.rounds)
                finally:
                    end_process(process, timeout=10)
                times["program"] += taken
                unconfirmed += missed
                lost["program"] += gone
                for label, argv in floors:
                    floor = FloorWatcher(session, *argv)
                    try:
                        taken, missed, gone = self.remute_rounds(session, observer, index, self.args.rounds)
                    finally:
                        floor.close()
                    times[label] += taken
                    unconfirmed += missed
                    lost[label] += gone
        finally:
            observer.close()
        figures = {label: summary(values) for label, values in times.items()}
        self.results["remute_%d" % locked] = dict(figures, **{"left out": unconfirmed, "lock lost": lost})

    # level ------------------------------------------------------------------

    HELD_PERCENT = 60

    def level_rounds(self, session, observer, index, rounds):
        """(set-back times, rounds left out, rounds in which the level was lost).
        Another client sets 90 % or 30 % in turn on a microphone held at 60 %; a
        round is left out when the set-back came too quickly to be seen as an
        event of its own, or another change came in between."""
        held = round(self.HELD_PERCENT / 100.0 * 65536)
        times, unconfirmed, lost = [], 0, 0
        for i in range(rounds):
            observer.drain()
            other = 90 if i % 2 == 0 else 30
            session.pactl("set-source-volume", mic_name(0), "%d%%" % other)
            try:
                moved = observer.next("volume", index, timeout=2.0)
                if abs(int(moved[2]) - held) <= 2:
                    # Already back at the observer's read of the change: too quick to be timed.
                    unconfirmed += 1
                    continue
                back = observer.next("volume", index, timeout=2.0)
                while abs(int(back[2]) - held) > 2:
                    # The same change told again before the set-back.
                    back = observer.next("volume", index, timeout=2.0)
            except HarnessError:
                percents = session.pactl("get-source-volume", mic_name(0))
                if "%d%%" % self.HELD_PERCENT not in percents:
                    lost += 1
                    session.pactl("set-source-volume", mic_name(0), "%d%%" % self.HELD_PERCENT)
                else:
                    unconfirmed += 1
                continue
            times.append(stamp_of(back) - stamp_of(moved))
            time.sleep(0.005)
        return times, unconfirmed, lost

    def level(self, session, monitor):
        self.load_microphones(session, 1)
        index = source_index(session, mic_name(0))
        observer = FloorWatcher(session, self.watcher_binary, "--observe")
        times, unconfirmed, lost = [], 0, 0
        try:
            for _ in range(self.args.blocks):
                # Each start holds the level the microphones have then.
                for i in range(self.loaded):
                    session.pactl("set-source-volume", mic_name(i), "%d%%" % self.HELD_PERCENT)
                # Unlocked: on PipeWire no other client may change a locked node.
                session.write_settings(dict(RETURNING_USER_SETTINGS, HoldLevels=True),
                                       {mic_name(i): True for i in range(self.loaded)})
                self.program.ready_summary = "All microphones are unlocked"
                process, _, _ = started(session, monitor, self.program)
                try:
                    taken, missed, gone = self.level_rounds(session, observer, index, self.args.rounds)
                finally:
                    end_process(process, timeout=10)
                times += taken
                unconfirmed += missed
                lost += gone
        finally:
            observer.close()
            session.write_settings(RETURNING_USER_SETTINGS)
        self.results["level"] = {"program": summary(times), "left out": unconfirmed, "level lost": lost}

    # re-mute while the main thread is held ------------------------------------

    def held(self, session, monitor):
        """The program's re-mute, idle, with QUEUED SetLocked calls of the
        control interface sent just ahead of the unmute (each runs a lock on
        the main thread, round trips to the server included), and with the
        main thread stopped outright (as long as a lock test's pauses or a
        slow request would hold it, and longer), in rotating rounds: what a
        busy main thread costs the lock."""
        self.load_microphones(session, 3)
        session.write_settings(RETURNING_USER_SETTINGS)
        index = source_index(session, mic_name(0))
        observer = FloorWatcher(session, self.watcher_binary, "--observe")
        bus = Gio.DBusConnection.new_for_address_sync(
            session.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        times = {"idle": [], "queued": [], "stopped": []}
        lost = dict.fromkeys(times, 0)
        kinds = list(times)
        process, _, _ = self.start_program(session, monitor)
        try:
            for round_ in range(len(kinds) * self.args.held_rounds):
                kind = kinds[round_ % len(kinds)]
                if kind == "stopped":
                    try:
                        with MainThreadHold(process.pid):
                            taken, _, gone = self.remute_rounds(session, observer, index, 1)
                    except OSError as error:
                        print("held: the main thread cannot be stopped here (%s): left out" % error)
                        kinds.remove(kind)
                        continue
                    times[kind].extend(taken)
                    lost[kind] += gone
                    continue
                if kind == "queued":
                    for _ in range(QUEUED):
                        message = Gio.DBusMessage.new_method_call(CONTROL_NAME, CONTROL_PATH, CONTROL_INTERFACE,
                                                                  "SetLocked")
                        message.set_body(GLib.Variant("(sb)", (mic_name(1), True)))
                        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
                        bus.send_message(message, Gio.DBusSendMessageFlags.NONE)
                    bus.flush_sync(None)
                taken, _, gone = self.remute_rounds(session, observer, index, 1)
                times[kind].extend(taken)
                lost[kind] += gone
                # The queue drained before the next round: a call the main thread
                # answers after every one queued ahead of it (a Ping is answered
                # off the main thread).
                bus.call_sync(CONTROL_NAME, CONTROL_PATH, CONTROL_INTERFACE, "SetLocked",
                              GLib.Variant("(sb)", (mic_name(1), True)), None, Gio.DBusCallFlags.NONE, 60000, None)
                time.sleep(0.05)
        finally:
            end_process(process, timeout=10)
            observer.close()
            bus.close_sync(None)
        self.results["held"] = dict({kind: summary(values) for kind, values in times.items()}, **{"lock lost": lost})

    # access -----------------------------------------------------------------

    def access(self, session, monitor):
        unlocked = 2
        session.write_settings(RETURNING_USER_SETTINGS, devices={mic_name(unlocked): True})
        accessed = "'%s' is accessed" % mic_description(unlocked)
        off = "'%s' is off" % mic_description(unlocked)
        observer = FloorWatcher(session, self.watcher_binary, "--streams-of", mic_name(unlocked))
        to_notify, to_known = [], []
        process, _, _ = self.start_program(session, monitor, locked_summary=False)
        try:
            for _ in range(self.args.access_rounds):
                observer.drain()
                begun = time.monotonic()
                recorder = session.start_recording(mic_name(unlocked))
                try:
                    new = observer.next("new")
                    known = observer.next("stream", int(new[1]))
                    notified = wait_for(lambda: monitor.notification_after(accessed, begun), interval=0.005,
                                        what="the access notification")
                finally:
                    stopping = time.monotonic()
                    session.stop_recording(recorder)
                to_notify.append(notified - stamp_of(new))
                to_known.append(stamp_of(known) - stamp_of(new))
                wait_for(lambda: monitor.notification_after(off, stopping), interval=0.005,
                         what="the end of the access")
        finally:
            end_process(process, timeout=10)
            observer.close()
            session.write_settings(RETURNING_USER_SETTINGS)
        self.results["access"] = {"program": summary(to_notify), "floor watcher": summary(to_known)}


    # storm and load ---------------------------------------------------------

    def helper(self, *parts):
        return os.path.join(self.args.build, *parts)

    def storm_round(self, session, monitor, pid, source):
        """One storm on `source` while `pid` keeps it locked: that process's CPU,
        the samples a recorder got that were not silence, and what the bus carried."""
        recorder = subprocess.Popen([self.helper("tests", "pulse_clients", "soak_audible_recorder"), source,
                                     str(self.args.storm_seconds + 1.0)], env=session.env(),
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        time.sleep(0.5)
        storm = subprocess.Popen([self.helper("paced_unmutes"), str(self.args.storm_rate),
                                  str(self.args.storm_seconds), source], env=session.env(),
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        try:
            if storm.stdout.readline().strip() != "ready":
                raise HarnessError("the storm did not connect")
            begun = time.monotonic()
            clock = ThreadClock(pid)
            clock.start()
            deadline = begun + self.args.storm_seconds
            while time.monotonic() < deadline:
                time.sleep(0.25)
                clock.tick()
            answer = json.loads(storm.stdout.readline() or "{}")
            storm.wait(timeout=30)
            # What the subject still had to do for the storm's last unmutes.
            time.sleep(0.5)
            figures = clock.stop()
            recorded = json.loads(recorder.communicate(timeout=60)[0].strip().splitlines()[-1])
        finally:
            end_process(storm)
            end_process(recorder)
        notes, signals, counted = monitor.since(begun)
        return {"cpu_seconds": figures["cpu_seconds"], "audible_ms": recorded.get("audible_ms"),
                "sounding_samples": recorded.get("sounding_samples"),
                "unmutes_answered": answer.get("answered"), "notifications": notes, "denial_signals": signals,
                "denials_counted": counted}

    def storm(self, session, monitor):
        source = "bench_sine"
        try:
            session.pactl("load-module", "module-sine-source", "source_name=" + source, "frequency=440")
            wait_for(lambda: source in session.source_names(), what="the sine source")
        except HarnessError as error:
            print("%s: no sine source here (%s): the storm is left out" % (self.server, error))
            return
        session.write_settings(RETURNING_USER_SETTINGS)
        rounds = {"program": [], "floor watcher": []}
        for _ in range(self.args.storm_rounds):
            session.set_source_mute(source, True)
            process, _, _ = self.start_program(session, monitor)
            try:
                time.sleep(self.args.settle)
                rounds["program"].append(self.storm_round(session, monitor, process.pid, source))
            finally:
                end_process(process, timeout=10)
            session.set_source_mute(source, True)
            floor = FloorWatcher(session, self.watcher_binary, "--lock")
            try:
                time.sleep(self.args.settle)
                rounds["floor watcher"].append(self.storm_round(session, monitor, floor.process.pid, source))
            finally:
                floor.close()
        session.set_source_mute(source, True)
        self.results["storm"] = rounds

    def load(self, session, monitor):
        """RSS before, at the end of and after a long storm on many sources."""
        self.load_microphones(session, self.args.load_sources)
        session.write_settings(RETURNING_USER_SETTINGS)
        process, _, _ = self.start_program(session, monitor)
        try:
            time.sleep(self.args.settle + 5)
            before = memory(process.pid)
            storm = subprocess.Popen([self.helper("paced_unmutes"), str(self.args.load_rate),
                                      str(self.args.load_seconds)] +
                                     [mic_name(i) for i in range(self.args.load_sources)],
                                     env=session.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                if storm.stdout.readline().strip() != "ready":
                    raise HarnessError("the storm did not connect")
                answer = json.loads(storm.stdout.readline() or "{}")
                storm.wait(timeout=30)
            finally:
                end_process(storm)
            ended = memory(process.pid)
            time.sleep(self.args.load_after)
            after = memory(process.pid)
            self.results["load"] = {"before": before, "at the end": ended, "after": after,
                                    "after_smaps": memory_by_object(process.pid),
                                    "unmutes_answered": answer.get("answered"), "sources": self.args.load_sources}
        finally:
            end_process(process, timeout=10)

    # idle and start-up ------------------------------------------------------

    def idle(self, process):
        time.sleep(self.args.settle)
        clock = ThreadClock(process.pid)
        clock.start()
        deadline = time.monotonic() + self.args.idle_seconds
        while time.monotonic() < deadline:
            time.sleep(min(0.25, max(0.0, deadline - time.monotonic())))
            clock.tick()
        figures = clock.stop()
        figures.update(memory(process.pid))
        figures["smaps"] = memory_by_object(process.pid)
        return figures

    def show_about(self, session, process):
        menu = session.menu_of(session._programs[-1])
        menu.open()
        menu.click(menu.layout().find("About").id)
        menu.close()
        window = wait_for(lambda: windows_named(session, ABOUT_TITLE), what="the About box")[0]
        subprocess.run(["xdotool", "windowfocus", window, "key", "Return"], env=session.env(), check=True,
                       timeout=10, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: not windows_named(session, ABOUT_TITLE), what="the About box to close")

    def startup_and_idle(self, session, monitor):
        self.load_microphones(session, 3)
        session.write_settings(RETURNING_USER_SETTINGS)
        subjects = [self.program] + self.peers
        startup = {s.name: [] for s in subjects}
        ready = []
        for _ in range(self.args.startup_runs if "startup" in self.args.figures else 0):
            for subject in subjects:
                if subject is self.program:
                    process, registered, summary_at = self.start_program(session, monitor)
                    ready.append(summary_at)
                else:
                    process, registered, _ = started(session, monitor, subject)
                startup[subject.name].append(registered)
                # Whatever the subject does right after its item is registered
                # must not overlap the next start.
                time.sleep(0.3)
                end_process(process, timeout=10)
        if "startup" in self.args.figures:
            self.results["startup"] = {name: summary(times) for name, times in startup.items()}
            self.results["startup"]["program, to its start-up summary"] = summary(ready)
        if "idle" not in self.args.figures:
            return

        idle = {}
        for subject in subjects:
            if subject is self.program:
                process, _, _ = self.start_program(session, monitor)
            else:
                process, _, _ = started(session, monitor, subject)
            try:
                idle[subject.name] = self.idle(process)
                if subject is self.program:
                    self.show_about(session, process)
                    idle["program, About box shown and closed"] = self.idle(process)
            finally:
                end_process(process, timeout=10)
        self.results["idle"] = idle

    def run(self):
        options = {"pulse": self.server == "PulseAudio", "pipewire": self.server == "PipeWire"}
        with HeadlessSession(**options) as session:
            monitor = BusMonitor(session.bus_address)
            try:
                wanted = self.args.figures
                counts = sorted(self.args.locked) if "remute" in wanted else []
                # Fewer microphones first: a session's microphones are only ever added.
                for n in [n for n in counts if n < 3]:
                    self.remute(session, monitor, n)
                if "level" in wanted:
                    self.level(session, monitor)
                if "startup" in wanted or "idle" in wanted:
                    self.startup_and_idle(session, monitor)
                if "access" in wanted:
                    self.load_microphones(session, 3)
                    self.access(session, monitor)
                if "held" in wanted:
                    self.held(session, monitor)
                if "storm" in wanted:
                    self.load_microphones(session, 3)
                    self.storm(session, monitor)
                for n in [n for n in counts if n >= 3]:
                    self.remute(session, monitor, n)
                # The most microphones last: a session's microphones are only ever added.
                if "load" in wanted:
                    self.load(session, monitor)
            finally:
                monitor.close()
        return self.results


def windows_named(session, title):
    result = subprocess.run(["xdotool", "search", "--name", "^%s$" % title.replace(".", r"\.")],
                            env=session.env(), capture_output=True, text=True, timeout=10)
    return result.stdout.split()


def source_index(session, name):
    for line in session.pactl("list", "sources", "short").splitlines():
        fields = line.split("\t")
        if len(fields) > 1 and fields[1] == name:
            return int(fields[0])
    raise HarnessError("no source " + name)


# -- report ------------------------------------------------------------------

GOAL_RATIO = 0.75
QUEUED = 1000
CONTROL_NAME = "io.hushgate.Hushgate"
CONTROL_PATH = "/io/hushgate/Hushgate"
CONTROL_INTERFACE = "io.hushgate.Hushgate1"
GOAL_ACCESS_MS = 3.0
GOAL_CPU_PERCENT = 0.03


def rows_of(server, results, locked):
    """(figure, program, reference, ratio, goal, met) rows for one server."""
    rows = []

    def p50(entry):
        return entry["p50"] if entry else None

    for n in locked:
        entry = results.get("remute_%d" % n)
        if not entry:
            continue
        program, floor = p50(entry["program"]), p50(entry["floor watcher"])
        ratio = program / floor if program and floor else None
        rows.append(("re-mute p50, %d locked (ms)" % n, program, "floor watcher %.3f" % floor if floor else "-",
                     ratio, "<= %.2f x" % GOAL_RATIO, ratio is not None and ratio <= GOAL_RATIO))
        p99 = entry["program"]["p99"] if entry["program"] else None
        floor99 = entry["floor watcher"]["p99"] if entry["floor watcher"] else None
        if p99 and floor99:
            rows.append(("  p99, %d locked (ms)" % n, p99, "floor watcher %.3f" % floor99, p99 / floor99,
                         "<= floor's", p99 <= floor99))
        for floor in ("same-turn floor", "read-first floor", "native floor"):
            figure = p50(entry.get(floor))
            if program and figure:
                rows.append(("  the same beside a " + floor, program, "%s %.3f" % (floor, figure),
                             program / figure, "-", None))
        hop = p50(entry.get("floor watcher with a hop"))
        if program and hop:
            rows.append(("  the same beside a floor that hops threads", program, "floor watcher, hop %.3f" % hop,
                         program / hop, "-", None))
        lost = entry.get("lock lost", {})
        if any(lost.values()):
            rows.append(("  rounds the lock was lost, %d locked" % n, lost.get("program", 0),
                         "floor watcher %d" % lost.get("floor watcher", 0), None, "0", lost.get("program", 0) == 0))
    entry = results.get("level")
    if entry and entry["program"]:
        level = p50(entry["program"])
        remute = results.get("remute_1", {}).get("program")
        reference = p50(remute)
        rows.append(("their volume -> level set back p50 (ms)", level,
                     "program's re-mute, 1 locked %.3f" % reference if reference else "-",
                     level / reference if reference else None, "-", None))
        rows.append(("  p99 (ms)", entry["program"]["p99"],
                     "re-mute p99 %.3f" % remute["p99"] if remute else "-", None, "-", None))
        if entry.get("level lost"):
            rows.append(("  rounds the level was lost", entry["level lost"], "-", None, "0", False))
    entry = results.get("held")
    if entry and entry["idle"] and entry["queued"]:
        idle, busy = p50(entry["idle"]), p50(entry["queued"])
        rows.append(("re-mute p50 behind %d queued SetLocked (ms)" % QUEUED, busy, "idle program %.3f" % idle,
                     busy / idle, "<= 1.5 x", busy <= 1.5 * idle))
        rows.append(("  p99 (ms)", entry["queued"]["p99"], "idle program %.3f" % entry["idle"]["p99"],
                     entry["queued"]["p99"] / entry["idle"]["p99"], "-", None))
    if entry and entry.get("lock lost", {}).get("stopped"):
        rows.append(("  main thread stopped: rounds the lock was lost", entry["lock lost"]["stopped"],
                     "rounds %d" % (entry["lock lost"]["stopped"] + (entry["stopped"] or {}).get("n", 0)), None, "0",
                     False))
    if entry and entry["idle"] and entry.get("stopped"):
        idle, stopped = p50(entry["idle"]), p50(entry["stopped"])
        rows.append(("re-mute p50, main thread stopped (ms)", stopped, "idle program %.3f" % idle,
                     stopped / idle, "<= 1.5 x", stopped <= 1.5 * idle))
        rows.append(("  p99 (ms)", entry["stopped"]["p99"], "idle program %.3f" % entry["idle"]["p99"],
                     entry["stopped"]["p99"] / entry["idle"]["p99"], "-", None))
    entry = results.get("access")
    if entry:
        program, floor = p50(entry["program"]), p50(entry["floor watcher"])
        ratio = program / floor if program and floor else None
        met = program is not None and floor is not None and program <= floor + GOAL_ACCESS_MS
        rows.append(("stream event -> access Notify p50 (ms)", program,
                     "stream known to floor watcher %.3f" % floor, ratio, "<= event + %.0f ms" % GOAL_ACCESS_MS, met))
    idle = results.get("idle", {})
    program = idle.get("program")
    if program:
        pasystray = idle.get("pasystray")
        tray = idle.get("minimal tray")
        peers = ", ".join("%s %.1f" % (name, idle[name]["rss_kb"] / 1024.0) for name in ("minimal tray", "pasystray")
                          if name in idle)
        after = idle.get("program, About box shown and closed")
        reference = pasystray or tray
        for label, figures in (("idle RSS, 3 microphones (MB)", program),
                               ("idle RSS after the About box (MB)", after)):
            if not figures:
                continue
            ratio = figures["rss_kb"] / reference["rss_kb"] if reference else None
            met = pasystray is not None and figures["rss_kb"] <= pasystray["rss_kb"]
            if figures is after:
                met = met and after["rss_kb"] <= program["rss_kb"]
            rows.append((label, figures["rss_kb"] / 1024.0, peers, ratio,
                         "<= pasystray" + (", = before" if figures is after else ""), met))
        peers = ", ".join("%s %.4f" % (name, idle[name]["cpu_percent"]) for name in ("minimal tray", "pasystray")
                          if name in idle)
        ratio = program["cpu_percent"] / reference["cpu_percent"] if reference and reference["cpu_percent"] else None
        rows.append(("idle CPU (%%, %.0f s)" % program["seconds"], program["cpu_percent"], peers, ratio,
                     "<= %.2f %%" % GOAL_CPU_PERCENT, program["cpu_percent"] <= GOAL_CPU_PERCENT))
        peers = ", ".join("%s %.1f" % (name, idle[name]["wakeups_per_s"]) for name in ("minimal tray", "pasystray")
                          if name in idle)
        ratio = (program["wakeups_per_s"] / reference["wakeups_per_s"]
                 if reference and reference["wakeups_per_s"] else None)
        rows.append(("idle wake-ups per second", program["wakeups_per_s"], peers, ratio, "-", None))
        peers = ", ".join("%s %d" % (name, idle[name]["voluntary_switches"]) for name in ("minimal tray", "pasystray")
                          if name in idle and "voluntary_switches" in idle[name])
        if "voluntary_switches" in program:
            theirs = pasystray.get("voluntary_switches") if pasystray else None
            rows.append(("rest: voluntary switches in %.0f s" % program["seconds"], program["voluntary_switches"],
                         peers, program["voluntary_switches"] / theirs if theirs else None, "<= pasystray",
                         theirs is not None and program["voluntary_switches"] <= theirs))
    storm = results.get("storm")
    if storm and storm["program"] and storm["floor watcher"]:
        mine, floor = storm["program"], storm["floor watcher"]
        cpu, floor_cpu = sum(r["cpu_seconds"] for r in mine), sum(r["cpu_seconds"] for r in floor)
        rows.append(("storm CPU, %d rounds (s)" % len(mine), cpu, "floor watcher %.3f" % floor_cpu,
                     cpu / floor_cpu if floor_cpu else None, "<= 1.30 x", floor_cpu > 0 and cpu <= 1.3 * floor_cpu))
        leak = sum(r.get("sounding_samples") or 0 for r in mine)
        floor_leak = sum(r.get("sounding_samples") or 0 for r in floor)
        rows.append(("  samples let through (not silence)", leak, "floor watcher %d" % floor_leak,
                     leak / floor_leak if floor_leak else None, "<= floor's", leak <= floor_leak))
        rows.append(("  notifications, AccessDenied signals (counts)", sum(r["notifications"] for r in mine),
                     "%d signals carrying %d" % (sum(r["denial_signals"] for r in mine),
                                                 sum(r["denials_counted"] for r in mine)), None, "-", None))
    load = results.get("load")
    if load:
        grown = (load["after"]["rss_kb"] - load["before"]["rss_kb"]) / 1024.0
        rows.append(("load: RSS before a %d-source storm (MB)" % load["sources"], load["before"]["rss_kb"] / 1024.0,
                     "at its end %.1f" % (load["at the end"]["rss_kb"] / 1024.0), None, "-", None))
        rows.append(("  RSS after it, grown by (MB)", grown, "after %.1f" % (load["after"]["rss_kb"] / 1024.0), None,
                     "<= 0.3", grown <= 0.3))
    startup = results.get("startup", {})
    program = p50(startup.get("program"))
    if program is not None:
        pasystray = p50(startup.get("pasystray"))
        tray = p50(startup.get("minimal tray"))
        peers = ", ".join("%s %.1f" % (name, p50(startup[name])) for name in ("minimal tray", "pasystray")
                          if startup.get(name))
        reference = pasystray if pasystray is not None else tray
        ratio = program / reference if reference else None
        rows.append(("start -> item registered p50 (ms)", program, peers, ratio, "<= pasystray",
                     pasystray is not None and program <= pasystray))
        ready = p50(startup.get("program, to its start-up summary"))
        if ready is not None:
            rows.append(("start -> start-up summary p50 (ms)", ready, "-", None, "-", None))
    return [(server,) + row for row in rows]


def print_smaps(report, shown=14):
    """The idle RSS of the program and of pasystray by mapped object, side by side."""
    for server, results in report["servers"].items():
        idle = results.get("idle", {}) if isinstance(results, dict) else {}
        subjects = [name for name in ("program", "pasystray") if name in idle and "smaps" in idle[name]]
        if not subjects:
            continue
        first = idle[subjects[0]]["smaps"]
        names = list(first)[:shown]
        for name in subjects[1:]:
            names += [n for n in list(idle[name]["smaps"])[:shown] if n not in names]
        print("%s: idle RSS by mapped object (kB)" % server)
        print("  " + "object".ljust(34) + "".join(n.rjust(12) for n in subjects))
        for n in names:
            print("  " + n[:34].ljust(34) + "".join(str(idle[s]["smaps"].get(n, 0)).rjust(12) for s in subjects))
        print("  " + "total".ljust(34) + "".join(str(sum(idle[s]["smaps"].values())).rjust(12) for s in subjects))


def print_table(rows):
    header = ("server", "figure", "program", "reference, same run", "ratio", "goal", "met")
    cells = [header]
    for server, figure, program, reference, ratio, goal, met in rows:
        shown = "-" if program is None else str(program) if isinstance(program, int) else "%.3f" % program
        cells.append((server, figure, shown, reference,
                      "-" if ratio is None else "%.2f" % ratio, goal, "-" if met is None else ("yes" if met else "no")))
    widths = [max(len(str(row[i])) for row in cells) for i in range(len(header))]
    for row in cells:
        print("  ".join(str(cell).ljust(widths[i]) for i, cell in enumerate(row)).rstrip())


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/plain", help="the build tree with the program and bench/ helpers")
    parser.add_argument("--binary", default=os.environ.get("HUSHGATE_BINARY", ""))
    parser.add_argument("--json", default="", help="where the figures go (default BUILD/bench/side_by_side.json)")
    parser.add_argument("--servers", default="PulseAudio,PipeWire")
    parser.add_argument("--locked", default="1,3,30", help="locked microphones of the re-mute figure")
    parser.add_argument("--rounds", type=int, default=100, help="re-mute rounds per block")
    parser.add_argument("--blocks", type=int, default=2, help="A B blocks of the re-mute figure")
    parser.add_argument("--access-rounds", type=int, default=30)
    parser.add_argument("--held-rounds", type=int, default=20, help="rounds of each kind of the held figure")
    parser.add_argument("--startup-runs", type=int, default=7)
    parser.add_argument("--idle-seconds", type=float, default=60.0)
    parser.add_argument("--settle", type=float, default=3.0, help="seconds left to a subject before its idle stretch")
    parser.add_argument("--storm-rounds", type=int, default=3, help="alternating storm rounds of each subject")
    parser.add_argument("--storm-rate", type=float, default=1000.0, help="unmutes a second of the storm")
    parser.add_argument("--storm-seconds", type=float, default=10.0)
    parser.add_argument("--load-sources", type=int, default=60, help="locked sources of the load figure")
    parser.add_argument("--load-rate", type=float, default=10.0, help="unmutes a second per source")
    parser.add_argument("--load-seconds", type=float, default=120.0)
    parser.add_argument("--load-after", type=float, default=30.0, help="seconds after the load before RSS is read")
    parser.add_argument("--figures", default="remute,level,held,access,idle,startup,storm,load",
                        help="which figures to measure")
    parser.add_argument("--quick", action="store_true", help="one short round of everything: checks that it runs")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.blocks, args.access_rounds, args.startup_runs = 3, 1, 2, 1
        args.idle_seconds, args.settle, args.held_rounds = 1.0, 0.5, 2
        args.storm_rounds, args.storm_seconds, args.load_sources, args.load_seconds, args.load_after = 1, 1.0, 5, 1.0, 1.0
        args.locked = "1,3"
    args.build = os.path.abspath(args.build)
    if not args.binary:
        args.binary = os.path.join(args.build, "hushgate")
    os.environ["HUSHGATE_BINARY"] = os.path.abspath(args.binary)
    args.locked = [int(n) for n in args.locked.split(",") if n]
    args.figures = set(args.figures.split(","))
    args.pasystray = next((os.path.join(d, "pasystray") for d in os.environ.get("PATH", "/usr/bin").split(":")
                           if os.access(os.path.join(d, "pasystray"), os.X_OK)), None)
    json_path = args.json or os.path.join(args.build, "bench", "side_by_side.json")

    report = {"when": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime()), "host_cpus": os.cpu_count(),
              "load_average": os.getloadavg(), "settings": {k: sorted(v) if isinstance(v, set) else v for k, v in vars(args).items()}, "servers": {}}
    rows, failed = [], False
    for server in args.servers.split(","):
        bench = Bench(args, server)
        try:
            report["servers"][server] = bench.run()
        except HarnessError as error:
            # A server that never came up is reported; one that failed midway is a fault.
            started_up = bool(bench.results) or bench.loaded > 0
            report["servers"][server] = {"error": str(error), "partial": bench.results}
            print("%s: %s: %s" % (server, "failed" if started_up else "did not run", error), file=sys.stderr)
            failed = failed or started_up
            continue
        rows += rows_of(server, report["servers"][server], args.locked)
    if not args.pasystray:
        print("pasystray is not installed (scripts/install-deps.sh bench): its column is left out")
    print_table(rows)
    print_smaps(report)
    os.makedirs(os.path.dirname(json_path), exist_ok=True)
    with open(json_path, "w") as f:
        json.dump(report, f, indent=2)
    print("figures written to " + json_path)
    ran = [s for s in report["servers"].values() if "error" not in s]
    return 1 if failed or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
