"""The control interface end to end: the built program and hushgatectl on a
private session bus, against a real PulseAudio (see testsession/harness.py). What counts is
what the server holds, what the menu and its log show, what reaches the bus and
what hushgatectl prints."""

import json
import os
import queue
import signal
import subprocess
import threading
import unittest

from gi.repository import Gio, GLib

from testsession.desktop_fakes import BusPeer
from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import FIRST_MIC_ROW, LOCKED_ITEM, LOG_ROWS, MIC_ROWS, STATUS_MENU_ITEMS

CONTROL_NAME = "io.hushgate.Hushgate"
CONTROL_PATH = "/io/hushgate/Hushgate"
CONTROL_INTERFACE = "io.hushgate.Hushgate1"

DESK = "Desk Mic"
HEADSET = "Headset"
# Both start unlocked: the program remembers them so.
BOTH_UNLOCKED = {"desk_mic": True, "headset_mic": True}
# The built hushgatectl lies outside the system's binary folders, so a caller
# it is, is named by its path (shortened in the middle when long, its end kept).
CALLER_HUSHGATECTL = r"^Asked for by (/|…).*hushgatectl \(pid \d+\)$"
SETTINGS = {"DataVersion": "2.0"}


def hushgatectl_binary():
    binary = os.environ.get("HUSHGATECTL_BINARY", "")
    if not binary:
        raise unittest.SkipTest("HUSHGATECTL_BINARY is not set")
    return binary


def log_texts(root):
    return [node.label.rsplit(" - ", 1)[0] for node in root.children[LOG_ROWS] if node.visible]


def menu_microphones(root):
    """(title, locked) of every shown microphone row, as the menu shows it."""
    rows = []
    for node in root.children[MIC_ROWS]:
        if node.visible:
            rows.append((node.label, node.children[LOCKED_ITEM].checked))
    return rows


class Lines:
    """A running program's standard output, line by line, read on a thread."""

    def __init__(self, process):
        self.process = process
        self.seen = []
        self._queue = queue.Queue()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        for line in self.process.stdout:
            self._queue.put(line.rstrip("\n"))

    def wait_for(self, predicate, what, timeout=20.0):
        """The first line not seen before for which predicate is true."""
        deadline = GLib.get_monotonic_time() + int(timeout * 1e6)
        while True:
            remaining = (deadline - GLib.get_monotonic_time()) / 1e6
            if remaining <= 0:
                raise AssertionError("no line for %s; seen: %r" % (what, self.seen))
            try:
                line = self._queue.get(timeout=remaining)
            except queue.Empty:
                continue
            self.seen.append(line)
            if predicate(line):
                return line


class ControlTestCase(unittest.TestCase):
    def ctl(self, session, *args, check_exit=None):
        result = subprocess.run([hushgatectl_binary(), *args], env=session.env(), capture_output=True, text=True,
                                timeout=30)
        if check_exit is not None:
            self.assertEqual(result.returncode, check_exit, (args, result.stdout, result.stderr))
        return result

    def watch(self, session, *args):
        process = subprocess.Popen([hushgatectl_binary(), "watch", *args], env=session.env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

        def end():
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdout.close()
        self.addCleanup(end)
        return process, Lines(process)

    def level_meter(self, session, source):
        """A peak-detect stream on the source, as volume controls open; None
        when the tests' capture client is not at hand."""
        binary = os.environ.get("CAPTURE_CLIENT_BINARY", "")
        if not binary:
            return None
        process = subprocess.Popen([binary, "--device=" + source, "--peak=1", "--name=Volume Control"],
                                   env=session.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

        def end():
            process.terminate()
            process.wait()
            process.stdout.close()
        self.addCleanup(end)
        self.assertEqual(process.stdout.readline().strip(), "ready")
        return process

    def started(self, session, devices):
        session.write_settings(SETTINGS, devices)
        session.load_microphone("desk_mic", DESK)
        session.load_microphone("headset_mic", HEADSET)
        program = session.start_program()
        menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
        wait_for(lambda: self.ctl(session, "status").returncode == 0, what="the control interface")
        return program, menu


class LockByCommandTest(ControlTestCase):
    def test_lock_all_and_unlock_by_name_act_as_the_menu_does(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            notifications = session.notification_monitor()
            _program, menu = self.started(session, BOTH_UNLOCKED)
            wait_for(lambda: "All microphones are unlocked" in notifications.summaries(), what="the start-up summary")
            self.assertFalse(session.source_muted("desk_mic"))

            self.ctl(session, "lock", "--all", check_exit=0)
            self.assertTrue(session.source_muted("desk_mic"))
            self.assertTrue(session.source_muted("headset_mic"))
            wait_for(lambda: log_texts(menu.layout())[:1] == ["All Microphones Locked"], what="the lock-all log row")
            self.assertEqual(menu_microphones(menu.layout()), [(DESK, True), (HEADSET, True)])

            self.ctl(session, "unlock", DESK, check_exit=0)
            self.assertFalse(session.source_muted("desk_mic"))
            self.assertTrue(session.source_muted("headset_mic"))
            wait_for(lambda: log_texts(menu.layout())[:1] == ["'%s' Unlocked" % DESK], what="the unlock log row")
            self.assertEqual(menu_microphones(menu.layout()), [(DESK, False), (HEADSET, True)])
            # Locks are logged only, as from the menu; an unlock from outside
            # is announced as well, naming who asked for it.
            wait_for(lambda: len(notifications.notifications()) == 2, what="the unlock's notification")
            self.assertEqual(notifications.summaries(), ["All microphones are unlocked", "'%s' Unlocked" % DESK])
            self.assertRegex(notifications.notifications()[1]["body"], CALLER_HUSHGATECTL)

            # Toggle: not all are locked, so it locks all; then it unlocks all.
            self.ctl(session, "toggle", check_exit=0)
            self.assertTrue(session.source_muted("desk_mic"))
            self.ctl(session, "toggle", check_exit=0)
            self.assertFalse(session.source_muted("desk_mic"))
            self.assertFalse(session.source_muted("headset_mic"))

            # status --json as the menu shows it.
            self.ctl(session, "lock", "headset_mic", check_exit=0)
            state = json.loads(self.ctl(session, "status", "--json", check_exit=0).stdout)
            self.assertEqual(state["lock_summary"], "mixed")
            self.assertEqual(state["version"], "2.0")
            self.assertEqual([(mic["name"], mic["locked"]) for mic in state["microphones"]],
                             menu_microphones(menu.layout()))
            self.assertEqual([mic["uid"] for mic in state["microphones"]], ["desk_mic", "headset_mic"])

    def test_unknown_and_ambiguous_microphones_are_errors(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            session.load_microphone("twin_a", "Twin")
            session.load_microphone("twin_b", "Twin")
            session.write_settings(SETTINGS, {"twin_a": True, "twin_b": True})
            program = session.start_program()
            session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: self.ctl(session, "status").returncode == 0, what="the control interface")

            with self.assertRaises(GLib.Error) as raised:
                session.call(CONTROL_NAME, CONTROL_PATH, CONTROL_INTERFACE, "SetLocked",
                             GLib.Variant("(sb)", ("no_such_mic", True)))
            self.assertEqual(Gio.DBusError.get_remote_error(raised.exception),
                             CONTROL_INTERFACE + ".Error.NoSuchMicrophone")

            result = self.ctl(session, "lock", "no_such_mic", check_exit=1)
            self.assertIn("no_such_mic", result.stderr)
            result = self.ctl(session, "lock", "Twin", check_exit=1)
            self.assertIn("twin_a", result.stderr)
            self.assertIn("twin_b", result.stderr)
            self.assertFalse(session.source_muted("twin_a"))
            self.assertFalse(session.source_muted("twin_b"))
            # The UID always names one.
            self.ctl(session, "lock", "twin_b", check_exit=0)
            self.assertTrue(session.source_muted("twin_b"))
            self.ctl(session, "lock", check_exit=2)


class WatchTest(ControlTestCase):
    def test_watch_reports_an_access_by_parecord_and_a_denial_and_the_tool_tip_names_it(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            self.watch_an_access_and_a_denial(session)

    def test_the_same_on_pipewire(self):
        with HeadlessSession(pipewire=True, settings=SETTINGS) as session:
            self.watch_an_access_and_a_denial(session)

    def watch_an_access_and_a_denial(self, session):
        program, _menu = self.started(session, {"desk_mic": True, "headset_mic": False})
        _text_process, text = self.watch(session)
        json_process, events = self.watch(session, "--json")
        text.wait_for(lambda line: "watching Hushgate" in line, "the text watch to start")
        start = json.loads(events.wait_for(lambda line: '"watching"' in line, "the JSON watch to start"))
        self.assertEqual([mic["locked"] for mic in start["microphones"]], [False, True])

        # A volume control's level meter first: not use, so the first access is the recorder's.
        self.level_meter(session, "desk_mic")
        recording = session.start_recording("desk_mic")
        access = json.loads(events.wait_for(lambda line: '"access"' in line, "the access"))
        self.assertEqual((access["uid"], access["name"], access["in_use"]), ("desk_mic", DESK, True))
        self.assertEqual([(user["name"], user["pid"]) for user in access["users"]],
                         [("parecord", recording.pid)])
        text.wait_for(lambda line: "%s: in use by parecord (pid %d)" % (DESK, recording.pid) in line,
                      "the access as text")

        service, path = session.status_item_of(program)

        def tool_tip():
            return session.get_property(service, path, "org.kde.StatusNotifierItem", "ToolTip")[2]
        wait_for(lambda: "%s — in use by parecord" % DESK in tool_tip(), what="the tool tip naming parecord")
        self.assertTrue(tool_tip().startswith("Hushgate"))

        # On PipeWire another client cannot write the locked node at all: only one
        # that was given its rights back can open it, and is denied.
        if session.options["pipewire"]:
            session.unmute_holding_rights("headset_mic")
        else:
            session.set_source_mute("headset_mic", False)
        denied = json.loads(events.wait_for(lambda line: '"denied"' in line, "the denial"))
        self.assertEqual((denied["uid"], denied["name"]), ("headset_mic", HEADSET))
        self.assertGreaterEqual(denied["count"], 1)
        text.wait_for(lambda line: "%s: denied access" % HEADSET in line, "the denial as text")

        session.stop_recording(recording)
        ended = json.loads(events.wait_for(lambda line: '"access"' in line, "the end of the access"))
        self.assertEqual((ended["uid"], ended["in_use"], ended["users"]), ("desk_mic", False, []))
        wait_for(lambda: tool_tip() == "Hushgate", what="the tool tip to name nobody")

        json_process.send_signal(signal.SIGINT)
        self.assertEqual(json_process.wait(timeout=10), 0)


class OutsideUnlockTest(ControlTestCase):
    SCREENSAVER = ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver")

    def test_an_outside_unlock_names_its_caller_and_is_refused_while_the_screen_is_covered(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            screensaver = BusPeer(session.bus_address, os.path.join(session.log_dir, "screensaver.log"),
                                  names=[self.SCREENSAVER[0]])
            self.addCleanup(screensaver.close)
            notifications = session.notification_monitor()
            session.write_settings({**SETTINGS, "AutoLock": True}, {"desk_mic": False, "headset_mic": False})
            session.load_microphone("desk_mic", DESK)
            session.load_microphone("headset_mic", HEADSET)
            program = session.start_program()
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: self.ctl(session, "status").returncode == 0, what="the control interface")
            wait_for(lambda: "All microphones are locked" in notifications.summaries(), what="the start-up summary")

            self.ctl(session, "unlock", "--all", check_exit=0)
            wait_for(lambda: not session.source_muted("desk_mic") and not session.source_muted("headset_mic"),
                     what="both microphones unmuted")
            wait_for(lambda: "All microphones are unlocked" in notifications.summaries(), what="the announcement")
            announced = [n for n in notifications.notifications() if n["summary"] == "All microphones are unlocked"]
            self.assertRegex(announced[0]["body"], CALLER_HUSHGATECTL)

            # The screen is covered: autolock holds every microphone, and
            # only locks are served until it is uncovered.
            screensaver.emit(self.SCREENSAVER[1], self.SCREENSAVER[0], "ActiveChanged", "(true,)")
            wait_for(lambda: session.source_muted("desk_mic") and session.source_muted("headset_mic"),
                     what="autolock's mutes")
            for args in (("unlock", "--all"), ("unlock", DESK), ("toggle",)):
                result = self.ctl(session, *args, check_exit=1)
                self.assertIn("the screen is locked", result.stderr, args)
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
            self.ctl(session, "lock", "--all", check_exit=0)
            menu.layout()
            self.assertTrue(session.source_muted("desk_mic"))
            self.assertTrue(session.source_muted("headset_mic"))
            self.assertEqual(menu_microphones(menu.layout()), [(DESK, True), (HEADSET, True)])
            self.assertEqual(len([n for n in notifications.summaries() if "Unlocked" in n or "unlocked" in n]), 1)

    def test_a_name_holding_a_newline_prints_as_one_escaped_line(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            session.write_settings(SETTINGS, BOTH_UNLOCKED)
            session.load_microphone("desk_mic", "Desk\nMIC  fake_uid  yes  no")
            program = session.start_program()
            session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: self.ctl(session, "status").returncode == 0, what="the control interface")
            text = self.ctl(session, "status", check_exit=0).stdout
            lines = text.splitlines()
            self.assertEqual(len(lines), 3, text)
            self.assertTrue(lines[2].startswith("Desk\\nMIC  fake_uid  yes  no  desk_mic"), text)
            state = json.loads(self.ctl(session, "status", "--json", check_exit=0).stdout)
            self.assertEqual(state["microphones"][0]["name"], "Desk\nMIC  fake_uid  yes  no")


class NotRunningTest(ControlTestCase):
    def test_every_command_says_hushgate_is_not_running(self):
        with HeadlessSession(watcher=False, tray_host=False, notifications=False) as session:
            for args in (["status"], ["status", "--json"], ["lock", "--all"], ["unlock", "Desk"], ["toggle"],
                         ["watch"]):
                result = self.ctl(session, *args, check_exit=1)
                self.assertEqual(result.stderr, "hushgatectl: Hushgate is not running\n", args)
            self.assertIn("Usage: hushgatectl", self.ctl(session, "--help", check_exit=0).stdout)
            self.assertEqual(self.ctl(session, "--version", check_exit=0).stdout, "hushgatectl 2.0\n")
            self.ctl(session, "frobnicate", check_exit=2)


if __name__ == "__main__":
    unittest.main()
