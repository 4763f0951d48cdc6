"""Push-to-talk with the real X11 grab on a real PulseAudio: Control-Super-Space
held down with xdotool, a key tool typing through XTEST, opens nothing and
lets no sample of a locked tone through; with key tools allowed the same hold
opens the locked microphones, as pactl reads it, and letting go locks them
again; the built program in a headless desktop session (see harness.py)."""

import hashlib
import os
import signal
import subprocess
import threading
import time
import unittest

from testsession.desktop_fakes import XClient, log_entries, mute_states
from testsession.harness import HarnessError, HeadlessSession, RETURNING_USER_SETTINGS, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

MICS = {"hushgate_mic_a": "Mic A", "hushgate_mic_b": "Mic B"}
HELD_TEXT = "Microphones Open While Held"
OPEN_AT_STOP = "Microphones were open when Hushgate stopped"
OPEN_AT_STOP_LOG = "Microphones Were Open When Hushgate Stopped"
LOCKED = {name: True for name in MICS}
OPEN = {name: False for name in MICS}


def icon_digest(session, program):
    """The status icon, short enough to compare and to print."""
    return hashlib.sha256(repr(session.status_icon(program)).encode()).hexdigest()


def add_tone(session):
    """A source named hg_sine that plays a tone: the server's sine source on
    PulseAudio, PipeWire's own test node on PipeWire."""
    if session.audio_server() == "pulseaudio":
        session.pactl("load-module", "module-sine-source", "source_name=hg_sine", "frequency=440")
    else:
        subprocess.run(["pw-cli", "create-node", "adapter",
                        "{ factory.name=audiotestsrc library.name=audiotestsrc/libspa-audiotestsrc "
                        "node.name=hg_sine node.description=Tone media.class=Audio/Source object.linger=true }"],
                       env=session.env(), check=True, capture_output=True, timeout=30)
    wait_for(lambda: "hg_sine" in session.source_names(), what="the tone source")


class SampleCounter:
    """A recorder on a source that counts the samples it hears that are not
    silence (16-bit, mono, 8 kHz)."""

    def __init__(self, session, source):
        self.process = subprocess.Popen(["parec", "--device=" + source, "--format=s16le", "--channels=1",
                                         "--rate=8000", "--raw", "--latency-msec=20"],
                                        env=session.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.lock = threading.Lock()
        self.samples = 0
        self.heard = 0
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            data = self.process.stdout.read(1600)
            if not data:
                return
            values = memoryview(data[:len(data) - len(data) % 2]).cast("h")
            with self.lock:
                self.samples += len(values)
                self.heard += sum(1 for value in values if value != 0)

    def counts(self):
        with self.lock:
            return self.samples, self.heard

    def close(self):
        self.process.kill()
        self.process.wait()
        self.thread.join(5)
        self.process.stdout.close()


class PushToTalkTest(unittest.TestCase):
    def start(self, push_to_talk, from_key_tools=True, sine=False, pipewire=False):
        """Both microphones locked (and a locked 440 Hz tone, hg_sine), a
        focused window of another client. xdotool is a key tool: the tests that
        hold with it allow key tools unless told otherwise."""
        session = self.enterContext(HeadlessSession(pulse=not pipewire, pipewire=pipewire))
        for name, description in MICS.items():
            session.load_microphone(name, description)
        devices = {"hushgate_mic_a": False, "hushgate_mic_b": False}
        if sine:
            add_tone(session)
            devices["hg_sine"] = False
        settings = dict(RETURNING_USER_SETTINGS, PushToTalk=push_to_talk)
        if from_key_tools:
            settings["PushToTalkFromKeyTools"] = True
        session.write_settings(settings, devices)
        client = XClient(session.env(), os.path.join(session.log_dir, "x-client.log"))
        self.addCleanup(client.close)
        program = session.start_program()
        menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
        wait_for(lambda: mute_states(session, MICS) == LOCKED, what="the stored lock states")
        return session, client, program, menu

    def xdotool(self, session, *args):
        subprocess.run(["xdotool", *args], env=session.env(), check=True, timeout=20)

    def status_text(self, session):
        binary = os.environ.get("HUSHGATECTL_BINARY", "")
        if not binary:
            self.skipTest("HUSHGATECTL_BINARY is not set")
        result = subprocess.run([binary, "status"], env=session.env(), capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def tool_tip(self, session, program):
        service, path = session.wait_for_status_item(program)
        return session.get_property(service, path, "org.kde.StatusNotifierItem", "ToolTip")[2]

    def test_holding_the_key_opens_the_locked_microphone_until_release(self):
        session, client, program, menu = self.start(True)
        locked_icon = icon_digest(session, program)
        before = log_entries(menu.layout())
        recorder = session.start_recording("hushgate_mic_a")
        wait_for(lambda: "Mic A: locked; parecord" in self.tool_tip(session, program), what="the recorder listed")

        self.xdotool(session, "keydown", "ctrl+super+space")
        wait_for(lambda: mute_states(session, MICS) == OPEN, what="the locked microphones open while the key is held")
        # Held past the server's repeat delay: the repeats change nothing, and
        # nobody's unmute is fought over.
        self.xdotool(session, "sleep", "1.5")
        self.assertEqual(mute_states(session, MICS), OPEN)
        self.assertNotEqual(icon_digest(session, program), locked_icon, "the icon shows the hold")
        # The row still says Locked: the state the release goes back to.
        self.assertEqual(menu.layout().find("Mic A").children[3].checked, True)
        # Told as a hold wherever the state is shown, and never as silence.
        wait_for(lambda: "Mic A: open while push-to-talk is held" in self.tool_tip(session, program),
                 what="the tool tip telling the hold")
        self.assertNotIn("silence", self.tool_tip(session, program))
        status = self.status_text(session)
        self.assertIn("Mic A: open while push-to-talk is held", status)
        self.assertIn("held open", status)
        self.assertNotIn("silence", status)

        self.xdotool(session, "keyup", "space", "keyup", "ctrl+super")
        wait_for(lambda: mute_states(session, MICS) == LOCKED, what="the microphones locked again on release")
        wait_for(lambda: icon_digest(session, program) == locked_icon, what="the icon back")
        wait_for(lambda: "hears silence" in self.tool_tip(session, program), what="the recorder hearing silence again")
        self.assertNotIn("held open", self.status_text(session))
        session.stop_recording(recorder)
        self.assertEqual(log_entries(menu.layout()), ([HELD_TEXT] + before)[:10])
        # The lock is the ordinary one again.
        session.pactl("set-source-mute", "hushgate_mic_a", "0")
        wait_for(lambda: mute_states(session, MICS)["hushgate_mic_a"], what="an unmute undone after the hold")
        self.assertEqual(session.read_device_memory().get("hushgate_mic_a"), False)
        self.assertTrue(program.running())

    def test_a_key_tools_hold_opens_nothing_and_the_tone_stays_silent(self):
        session, client, program, menu = self.start(True, from_key_tools=False, sine=True)
        wait_for(lambda: session.source_muted("hg_sine"), what="the tone locked")
        recorder = SampleCounter(session, "hg_sine")
        self.addCleanup(recorder.close)
        wait_for(lambda: recorder.counts()[0] > 800, what="the recorder under way")
        before = log_entries(menu.layout())

        self.xdotool(session, "keydown", "ctrl+super+space")
        held_from = recorder.counts()[0]
        self.xdotool(session, "sleep", "2")
        self.assertEqual(mute_states(session, MICS), LOCKED)
        self.assertTrue(session.source_muted("hg_sine"))
        samples, heard = recorder.counts()
        self.xdotool(session, "keyup", "space", "keyup", "ctrl+super")
        self.assertGreater(samples - held_from, 8000, "the recorder heard for the length of the hold")
        self.assertEqual(heard, 0, "no sample of the tone got through")
        self.assertEqual(log_entries(menu.layout()), before, "nothing was held, nothing logged")
        self.assertTrue(program.running())

    def test_killed_during_a_hold_the_microphones_are_muted_and_the_next_start_says_so(self):
        for pipewire in (False, True):
            with self.subTest(server="pipewire" if pipewire else "pulseaudio"):
                self.killed_during_a_hold(pipewire)

    def killed_during_a_hold(self, pipewire):
        session, client, program, menu = self.start(True, sine=True, pipewire=pipewire)
        held = dict(LOCKED, hg_sine=True)
        everything = list(MICS) + ["hg_sine"]
        wait_for(lambda: mute_states(session, everything) == held, what="the tone locked")
        self.xdotool(session, "keydown", "ctrl+super+space")
        wait_for(lambda: not any(mute_states(session, everything).values()), what="the hold open")

        os.kill(program.pid, signal.SIGKILL)
        killed = time.monotonic()
        program.wait()
        # Looked at one second after the kill, whenever the mutes landed before.
        time.sleep(max(0.0, killed + 1.0 - time.monotonic()))
        self.assertEqual(mute_states(session, everything), held, "muted again within a second of the kill")
        recorder = SampleCounter(session, "hg_sine")
        self.addCleanup(recorder.close)
        wait_for(lambda: recorder.counts()[0] > 4000, what="half a second recorded")
        self.assertEqual(recorder.counts()[1], 0, "the tone is silent")
        self.xdotool(session, "keyup", "space", "keyup", "ctrl+super")

        notifications = session.notification_monitor()
        again = session.start_program()
        menu = session.wait_for_menu(again, STATUS_MENU_ITEMS)
        wait_for(lambda: OPEN_AT_STOP in notifications.summaries(), what="the notification of the open microphones")
        self.assertEqual(notifications.summaries(), ["All microphones are locked", OPEN_AT_STOP])
        wait_for(lambda: log_entries(menu.layout())[:1] == [OPEN_AT_STOP_LOG], what="the log entry")

        # Killed again with no hold open: the start after says nothing of it.
        os.kill(again.pid, signal.SIGKILL)
        again.wait()
        told = len(notifications.summaries())
        third = session.start_program()
        menu = session.wait_for_menu(third, STATUS_MENU_ITEMS)
        wait_for(lambda: len(notifications.summaries()) > told, what="the start-up summary")
        time.sleep(0.5)
        self.assertEqual(notifications.summaries()[told:], ["All microphones are locked"])
        self.assertEqual(log_entries(menu.layout())[:2], ["All Microphones Locked", OPEN_AT_STOP_LOG])

    def test_holds_and_releases_on_pipewire_are_no_denials(self):
        session, client, program, menu = self.start(True, pipewire=True)
        notifications = session.notification_monitor()
        told = len(notifications.summaries())
        before = log_entries(menu.layout())
        for _ in range(5):
            self.xdotool(session, "keydown", "ctrl+super+space")
            wait_for(lambda: mute_states(session, MICS) == OPEN, what="the microphones open while held")
            self.xdotool(session, "sleep", "1")
            self.xdotool(session, "keyup", "space", "keyup", "ctrl+super")
            wait_for(lambda: mute_states(session, MICS) == LOCKED, what="the microphones locked on release")
        # A denial would come about a second after a release.
        time.sleep(2.5)
        self.assertEqual(mute_states(session, MICS), LOCKED)
        self.assertEqual(notifications.summaries()[told:], [], "no notification for a hold or its release")
        self.assertEqual(log_entries(menu.layout()), ([HELD_TEXT] * 5 + before)[:10])
        # The lock is the ordinary one again: another client's unmute is denied
        # (on PipeWire, one that holds write rights on the locked node).
        session.unmute_holding_rights("hushgate_mic_a")
        wait_for(lambda: mute_states(session, MICS) == LOCKED, what="an unmute undone after the holds")
        wait_for(lambda: any("denied" in summary for summary in notifications.summaries()[told:]),
                 what="the denial of a real unmute")

    def test_switched_off_the_combination_reaches_the_focused_window(self):
        session, client, program, menu = self.start(False)
        self.xdotool(session, "key", "ctrl+super+space")
        client.wait_for_key("space", "window")
        self.assertEqual(mute_states(session, MICS), LOCKED)


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
