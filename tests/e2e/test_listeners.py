"""Who records, told right, end to end: the recorders people use, on PulseAudio
and on PipeWire, each named by its program and its own pid while it records
from an unlocked microphone, and listed as hearing silence on a locked one; a
recorder on a remapped microphone reported on the microphone; and
hushgatectl check telling a silent lock from one that lets sound through.
Each case prints what hushgatectl showed, for the record."""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest

from test_control import Lines
from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

OPEN = ("hg_open", "Open Mic")
STUDIO = ("hg_studio", "Studio Mic")
SETTINGS = {"DataVersion": "2.0"}

# (what, argv with SOURCE for the source, PipeWire only, name shown, binary)
RECORDERS = [
    ("arecord -D pulse", ["arecord", "-q", "-D", "pulse", "-f", "S16_LE", "-c", "2", "-r", "44100", "-t", "raw",
                          "/dev/null"], False, "arecord", "aplay"),
    ("parecord", ["parecord", "--device=SOURCE", "--raw", "/dev/null"], False, "parecord", "pacat"),
    ("ffmpeg -f pulse", ["ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "pulse", "-i", "SOURCE", "-f", "null",
                         "-"], False, "ffmpeg", "ffmpeg"),
    ("gst-launch-1.0 pulsesrc", ["gst-launch-1.0", "-q", "pulsesrc", "device=SOURCE", "!", "fakesink"], False,
     "gst-launch-1.0", "gst-launch-1.0"),
    ("gst-launch-1.0 pipewiresrc", ["gst-launch-1.0", "-q", "pipewiresrc", "target-object=SOURCE", "!",
                                    "audioconvert", "!", "fakesink"], True, "gst-launch-1.0", "gst-launch-1.0"),
    ("sox", ["sox", "-q", "-t", "pulseaudio", "SOURCE", "-t", "raw", "/dev/null"], False, "SoX", "sox"),
    ("rec", ["rec", "-q", "-t", "raw", "/dev/null"], False, "SoX", "sox"),
    ("pw-record", ["pw-record", "--target", "SOURCE", "/dev/null"], True, "pw-record", "pw-cat"),
]


# A 440 Hz tone, 48 kHz stereo s16le, written a tenth of a second at a time
# (each block a whole number of periods), until killed.
SINE_WRITER = r"""
import math, struct, sys, time
rate = 48000
block = b"".join(struct.pack("<hh", v, v) for v in
                 (int(8000 * math.sin(2 * math.pi * 440 * i / rate)) for i in range(rate // 10)))
with open(sys.argv[1], "wb") as fifo:
    while True:
        fifo.write(block)
        fifo.flush()
        time.sleep(0.1)
"""


def hushgatectl_binary():
    binary = os.environ.get("HUSHGATECTL_BINARY", "")
    if not binary:
        raise unittest.SkipTest("HUSHGATECTL_BINARY is not set")
    return binary


def report(line):
    sys.stderr.write(line + "\n")


class ListenersTestCase(unittest.TestCase):
    def ctl(self, session, *args):
        return subprocess.run([hushgatectl_binary(), *args], env=session.env(), capture_output=True, text=True,
                              timeout=60)

    def status(self, session):
        result = self.ctl(session, "status", "--json")
        self.assertEqual(result.returncode, 0, result.stderr)
        return {mic["uid"]: mic for mic in json.loads(result.stdout)["microphones"]}

    def started(self, session):
        session.write_settings(SETTINGS, {OPEN[0]: True, STUDIO[0]: False})
        session.load_microphone(*OPEN)
        session.load_microphone(*STUDIO)
        program = session.start_program()
        session.wait_for_menu(program, STATUS_MENU_ITEMS)
        wait_for(lambda: self.ctl(session, "status").returncode == 0, what="the control interface")
        service, path = session.status_item_of(program)
        return lambda: session.get_property(service, path, "org.kde.StatusNotifierItem", "ToolTip")[2]

    def record(self, session, argv, source):
        argv = [arg.replace("SOURCE", source) for arg in argv]
        # Those that record from the default source (arecord -D pulse, rec) are sent to this one.
        env = session.env(PULSE_SOURCE=source, AUDIODRIVER="pulseaudio", AUDIODEV=source)
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)

        def end():
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.addCleanup(end)
        return process, end

    def users_of(self, session, uid, key):
        return [(user["name"], user["pid"], user["binary"], user.get("through", ""))
                for user in self.status(session)[uid][key]]


class RecordersTest(ListenersTestCase):
    def each_recorder(self, pipewire):
        with HeadlessSession(pulse=not pipewire, pipewire=pipewire, settings=SETTINGS) as session:
            tool_tip = self.started(session)
            server = session.audio_server()
            for what, argv, pipewire_only, name, binary in RECORDERS:
                if pipewire_only and not pipewire:
                    continue
                with self.subTest(recorder=what, server=server):
                    if shutil.which(argv[0]) is None:
                        self.fail("%s is not installed (scripts/install-deps.sh test installs it)" % argv[0])
                    # On the unlocked microphone: an access by the program, with its own pid.
                    process, end = self.record(session, argv, OPEN[0])
                    expected = [(name, process.pid, binary, "")]
                    wait_for(lambda: self.users_of(session, OPEN[0], "users") == expected, timeout=30,
                             what="%s in use by %s" % (OPEN[1], what))
                    self.assertTrue(self.status(session)[OPEN[0]]["in_use"])
                    before = [line for line in self.ctl(session, "status").stdout.splitlines() if OPEN[1] in line]
                    end()
                    wait_for(lambda: not self.status(session)[OPEN[0]]["in_use"], timeout=30,
                             what="%s out of use" % OPEN[1])

                    # On the locked one: no access, listed as hearing silence, the lock kept.
                    process, end = self.record(session, argv, STUDIO[0])
                    expected = [(name, process.pid, binary, "")]
                    wait_for(lambda: self.users_of(session, STUDIO[0], "listeners") == expected, timeout=30,
                             what="%s listed on %s" % (what, STUDIO[1]))
                    line = "%s: locked; %s (pid %d) hears silence" % (STUDIO[1], name, process.pid)
                    self.assertIn(line, self.ctl(session, "status").stdout.splitlines())
                    wait_for(lambda: line in tool_tip(), what="the tool tip's line")
                    state = self.status(session)[STUDIO[0]]
                    self.assertFalse(state["in_use"])
                    self.assertEqual(state["users"], [])
                    self.assertTrue(session.source_muted(STUDIO[0]))
                    report("%s | %s | unlocked: %s | locked: %s" % (server, what, before[0].strip(), line))
                    end()
                    wait_for(lambda: self.status(session)[STUDIO[0]]["listeners"] == [], timeout=30,
                             what="%s no longer listed" % what)
            wait_for(lambda: tool_tip() == "Hushgate", what="the tool tip to name nobody")

    def test_each_recorder_on_pulseaudio(self):
        self.each_recorder(pipewire=False)

    def test_each_recorder_on_pipewire(self):
        self.each_recorder(pipewire=True)


class RemappedMicrophoneTest(ListenersTestCase):
    def remapped(self, pipewire):
        with HeadlessSession(pulse=not pipewire, pipewire=pipewire, settings=SETTINGS) as session:
            tool_tip = self.started(session)
            # A remap of each: the program keeps the remap of the locked one locked as well.
            for master, remap in ((OPEN[0], "RemapOfOpen"), (STUDIO[0], "RemapOfStudio")):
                session.pactl("load-module", "module-remap-source", "master=" + master, "source_name=" + remap)
                wait_for(lambda: remap in self.status(session), what="the remapped source " + remap)
            descriptions = {uid: mic["name"] for uid, mic in self.status(session).items()}

            process, _end = self.record(session, ["parecord", "--device=SOURCE", "--raw", "/dev/null"],
                                        "RemapOfOpen")
            through = [("parecord", process.pid, "pacat", descriptions["RemapOfOpen"])]
            wait_for(lambda: self.users_of(session, OPEN[0], "users") == through, timeout=30,
                     what="the remap's recorder on its master")
            wait_for(lambda: "%s — in use by parecord through %s" % (OPEN[1], descriptions["RemapOfOpen"])
                     in tool_tip(), what="the tool tip naming the remap")

            process, _end = self.record(session, ["parecord", "--device=SOURCE", "--raw", "/dev/null"],
                                        "RemapOfStudio")
            through = [("parecord", process.pid, "pacat", descriptions["RemapOfStudio"])]
            wait_for(lambda: self.users_of(session, STUDIO[0], "listeners") == through, timeout=30,
                     what="the locked master's listener through its remap")
            line = "%s: locked; parecord (pid %d) through %s hears silence" % (
                STUDIO[1], process.pid, descriptions["RemapOfStudio"])
            self.assertIn(line, self.ctl(session, "status").stdout.splitlines())
            self.assertFalse(self.status(session)[STUDIO[0]]["in_use"])
            report("%s | remap | %s" % (session.audio_server(), line))

    def test_remap_on_pulseaudio(self):
        self.remapped(pipewire=False)

    def test_remap_on_pipewire(self):
        self.remapped(pipewire=True)


class WatchTest(ListenersTestCase):
    def test_watch_tells_who_records_from_a_locked_microphone(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            self.started(session)
            watches = []
            for json_output in (False, True):
                process = subprocess.Popen([hushgatectl_binary(), "watch"] + (["--json"] if json_output else []),
                                           env=session.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                           text=True)
                self.addCleanup(lambda process=process: (process.kill(), process.wait(), process.stdout.close()))
                watches.append(Lines(process))
            text, events = watches
            text.wait_for(lambda line: "watching" in line, "the text watch to start")
            events.wait_for(lambda line: '"watching"' in line, "the JSON watch to start")
            recorder, end = self.record(session, ["parecord", "--device=SOURCE", "--raw", "/dev/null"], STUDIO[0])
            line = "%s: locked; parecord (pid %d) hears silence" % (STUDIO[1], recorder.pid)
            text.wait_for(lambda seen: line in seen, "the recorder hearing silence")
            event = json.loads(events.wait_for(lambda seen: '"listeners"' in seen, "the listeners event"))
            self.assertEqual((event["uid"], event["locked"]), (STUDIO[0], True))
            self.assertEqual([(user["name"], user["pid"]) for user in event["listeners"]],
                             [("parecord", recorder.pid)])
            end()
            text.wait_for(lambda seen: "%s: locked; nobody records from it any more" % STUDIO[1] in seen,
                          "the recorder gone")
            event = json.loads(events.wait_for(lambda seen: '"listeners"' in seen, "the listeners gone"))
            self.assertEqual(event["listeners"], [])
            # Nothing of it is an access.
            self.assertFalse(any("in use" in seen for seen in text.seen), text.seen)


class CheckTest(ListenersTestCase):
    def check(self, session):
        result = self.ctl(session, "check")
        report("$ hushgatectl check   (%s)\n%s[exit %d]" % (session.audio_server(), result.stdout, result.returncode))
        lines = result.stdout.splitlines()
        self.assertTrue(lines and "briefly opens" in lines[0], result.stdout)
        return result.returncode, lines[1:]

    def test_a_locked_sine_source_is_silent_on_pulseaudio(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            self.started(session)
            session.pactl("load-module", "module-sine-source", "source_name=hg_sine", "frequency=440")
            wait_for(lambda: self.status(session).get("hg_sine", {}).get("locked"), what="the sine source locked")
            code, lines = self.check(session)
            self.assertEqual(code, 0)
            name = self.status(session)["hg_sine"]["name"]
            self.assertTrue(any(re.match(r"%s: silent \(peak 0\.000000" % re.escape(name), line) for line in lines),
                            lines)
            self.assertTrue(any(line.startswith(STUDIO[1] + ": silent") for line in lines), lines)
            # An unlocked microphone is not listened to.
            self.assertFalse(any(line.startswith(OPEN[1]) for line in lines), lines)

    def test_a_tone_opened_through_its_soft_mute_is_closed_again_on_pipewire(self):
        if shutil.which("pw-cli") is None:
            self.fail("pw-cli is not installed (it comes with pipewire)")
        with HeadlessSession(pipewire=True, settings=SETTINGS) as session:
            self.started(session)
            # A source that plays a tone, in PipeWire's own test node.
            subprocess.run(["pw-cli", "create-node", "adapter",
                            "{ factory.name=audiotestsrc library.name=audiotestsrc/libspa-audiotestsrc "
                            "node.name=hg_tone node.description=Tone media.class=Audio/Source object.linger=true }"],
                           env=session.env(), check=True, capture_output=True, timeout=30)
            wait_for(lambda: self.status(session).get("hg_tone", {}).get("locked"), what="the tone source locked")
            code, lines = self.check(session)
            self.assertEqual(code, 0)
            self.assertIn("Tone: silent (peak 0.000000, -inf dBFS)", lines)

            # The node's own soft mute turned off under it, which pulse clients cannot
            # see (the source goes on reading muted): the program closes it again.
            nodes = subprocess.run(["pw-cli", "ls", "Node"], env=session.env(), capture_output=True, text=True,
                                   check=True, timeout=30).stdout
            node = None
            for block in re.split(r"\n(?=\tid )", nodes):
                if 'node.name = "hg_tone"' in block:
                    node = re.search(r"id (\d+),", block).group(1)
            self.assertIsNotNone(node, nodes)
            subprocess.run(["pw-cli", "set-param", node, "Props", "{ softMute: false, softVolumes: [ 1.0, 1.0 ] }"],
                           env=session.env(), check=True, capture_output=True, timeout=30)
            self.assertTrue(session.source_muted("hg_tone"))
            wait_for(lambda: self.soft_mute_of(session, node) is True, what="the soft mute back on")
            code, lines = self.check(session)
            self.assertEqual(code, 0)
            self.assertIn("Tone: silent (peak 0.000000, -inf dBFS)", lines)
            self.assertIn(STUDIO[1] + ": silent (peak 0.000000, -inf dBFS)", lines)

    def soft_mute_of(self, session, node):
        """The node's soft mute as its Props give it, or None."""
        props = subprocess.run(["pw-cli", "enum-params", node, "Props"], env=session.env(), capture_output=True,
                               text=True, timeout=30).stdout
        found = re.search(r"Props:softMute .*\n\s*Bool (true|false)", props)
        return None if found is None else found.group(1) == "true"

    def sine_fed_pipe_source(self, session, name, description):
        """A source the server reads from a FIFO that a writer keeps fed with a
        tone: on PipeWire its data comes in blocks of more than a second."""
        fifo = os.path.join(session.dir, name + ".fifo")
        session.pactl("load-module", "module-pipe-source", "source_name=" + name, "file=" + fifo, "format=s16le",
                      "rate=48000", "channels=2", "source_properties=device.description=" + description)
        wait_for(lambda: os.path.exists(fifo), what="the FIFO of " + name)
        writer = subprocess.Popen([sys.executable, "-c", SINE_WRITER, fifo], stdin=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (writer.kill(), writer.wait()))
        wait_for(lambda: self.status(session).get(name, {}).get("locked"), what=name + " locked")

    def test_locked_sine_fed_pipe_sources_are_silent_every_time(self):
        for pipewire in (False, True):
            with HeadlessSession(pulse=not pipewire, pipewire=pipewire, settings=SETTINGS) as session:
                self.started(session)
                pipes = [("hg_pipe_studio", "Studio-Pipe"), ("hg_pipe_desk", "Desk-Pipe")]
                for name, description in pipes:
                    self.sine_fed_pipe_source(session, name, description)
                for run in range(5):
                    with self.subTest(server=session.audio_server(), run=run):
                        code, lines = self.check(session)
                        for _, description in pipes:
                            self.assertTrue(any(line.startswith(description + ": silent (peak 0.000000")
                                                for line in lines), lines)
                        self.assertEqual(code, 0)

    def test_a_source_that_never_delivers_is_not_checked_after_its_wait(self):
        # A pipe source whose FIFO nobody writes to delivers nothing at all.
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            self.started(session)
            fifo = os.path.join(session.dir, "mute.fifo")
            session.pactl("load-module", "module-pipe-source", "source_name=hg_starved", "file=" + fifo,
                          "source_properties=device.description=Starved")
            wait_for(lambda: self.status(session).get("hg_starved", {}).get("locked"), what="hg_starved locked")
            code, lines = self.check(session)
            self.assertEqual(code, 1)
            waited = [re.match(r"Starved: not checked \(no level came from the sound server in (\d+\.\d) s\)$",
                               line) for line in lines]
            waited = [float(match.group(1)) for match in waited if match]
            self.assertEqual(len(waited), 1, lines)
            self.assertGreaterEqual(waited[0], 3.0)
            self.assertLess(waited[0], 4.0)
            self.assertTrue(any(line.startswith(STUDIO[1] + ": silent") for line in lines), lines)

    def test_nothing_locked_is_nothing_to_check(self):
        with HeadlessSession(pulse=True, settings=SETTINGS) as session:
            self.started(session)
            self.assertEqual(self.ctl(session, "unlock", "--all").returncode, 0)
            result = self.ctl(session, "check")
            self.assertEqual((result.returncode, result.stdout.strip()),
                             (0, "No microphone is locked: there is nothing to check."))


if __name__ == "__main__":
    unittest.main()
