"""What every endurance scenario stands on: the headless desktop session of the
end-to-end tests (tests/testsession/harness.py) with an audio server that can be
killed and started again with the same devices, the small libpulse helpers of
tests/pulse_clients, and the way results are told.

A scenario returns a Result: lines of figures, and whether the lock held.
Timing is printed, never judged: a scenario fails only when a microphone the
program had locked was found unmuted and stayed so, or was live.

Standard library and the Debian python3-gi bindings only (through the harness).
"""

import json
import os
import signal
import subprocess
import time

from testsession import harness
from testsession.harness import HarnessError, HeadlessSession, wait_for  # noqa: F401
from testsession.menu_layout import (FIRST_MIC_ROW, LOCK_ALL, LOCKED_ITEM, MIC_ROWS, STATUS_MENU_ITEMS,  # noqa: F401
                                     UNLOCK_ALL, UNLOCKED_ITEM, log_texts, mic_titles)

SERVERS = ("pulseaudio", "pipewire")
# How long a locked microphone may take to be muted again before it counts as
# lost. Generous on purpose: this judges held or lost, not speed.
SETTLE = 10.0
SAMPLE_RATE = 48000


class Skip(Exception):
    """The scenario cannot run here; the reason is printed, never a pass."""


class Result:
    def __init__(self, name, server):
        self.name = name
        self.server = server
        self.lines = []
        self.lost = []

    def figure(self, text):
        self.lines.append(text)
        print("  " + text, flush=True)

    def lose(self, text):
        self.lost.append(text)
        print("  LOST: " + text, flush=True)

    @property
    def held(self):
        return not self.lost


def helper_path(name):
    directory = os.environ.get("HUSHGATE_SOAK_HELPERS", "")
    if not directory:
        binary = os.environ.get("HUSHGATE_BINARY", "")
        directory = os.path.join(os.path.dirname(binary), "tests", "soak")
    path = os.path.join(directory, "soak_" + name)
    if not os.access(path, os.X_OK):
        raise HarnessError("helper %s not built (set HUSHGATE_SOAK_HELPERS)" % path)
    return path


class SoakSession(HeadlessSession):
    """A headless session whose audio server ("pulseaudio" or "pipewire") loads
    `startup_modules` at every start, as a server finds its hardware: each is
    (module, arguments...). restart_server kills the process that serves the
    clients (pulseaudio, or pipewire-pulse) and starts it again."""

    def __init__(self, server, startup_modules=(), **options):
        if server not in SERVERS:
            raise HarnessError("unknown server " + server)
        self.server = server
        self.startup_modules = [tuple(module) for module in startup_modules]
        self._server_starts = 0
        self._helpers = []
        super().__init__(pulse=False, pipewire=False, **options)

    def __enter__(self):
        super().__enter__()
        try:
            self.start_server()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in self._helpers:
            if process.poll() is None:
                process.kill()
                process.communicate()
        return super().__exit__(*exc)

    # -- the audio server ---------------------------------------------------

    def start_server(self):
        self._server_starts += 1
        tag = "-%d" % self._server_starts
        if self.server == "pulseaudio":
            config = self.write_pulse_config(self.startup_modules)
            self._spawn("pulseaudio" + tag, harness.PULSEAUDIO_ARGS + [config], env=self.server_env())
            self.server_process = self._named["pulseaudio" + tag]
            wait_for(lambda: self.pactl_ok("info") or self._server_ended("pulseaudio" + tag), what="PulseAudio")
            self._server_ended("pulseaudio" + tag, fail=True)
            return
        if self._server_starts == 1:
            self._start_pipewire_core()
        self._spawn("pipewire-pulse" + tag, ["pipewire-pulse"], env=self.server_env())
        self.server_process = self._named["pipewire-pulse" + tag]
        wait_for(lambda: self.pactl_ok("info") or self._server_ended("pipewire-pulse" + tag), what="pipewire-pulse")
        self._server_ended("pipewire-pulse" + tag, fail=True)
        if self._server_starts == 1:
            self._start_wireplumber()
        for module in self.startup_modules:
            self.pactl("load-module", *module)

    def _start_pipewire_core(self):
        process = self._spawn("pipewire", ["pipewire"], env=self.server_env())
        try:
            wait_for(lambda: os.path.exists(os.path.join(self.runtime_dir, "pipewire-0")) or process.poll() is not None,
                     what="PipeWire", timeout=10)
        except HarnessError:
            raise Skip("PipeWire did not come up: " + self._last_line("pipewire"))
        if process.poll() is not None:
            raise Skip("PipeWire ended at start: " + self._last_line("pipewire"))

    def _start_wireplumber(self):
        # The session's WirePlumber settings (no hardware monitors, nothing that needs logind).
        self.write_wireplumber_config()
        process = self._spawn("wireplumber", ["wireplumber"], env=self.server_env())

        # Up once its export connection is a client; where a part of its
        # configuration cannot run (no logind seats, say) it ends first, and
        # without it no stream is ever linked.
        def up():
            if process.poll() is not None:
                return True
            return 'application.name = "WirePlumber [export]"' in self.pactl("list", "clients")
        try:
            wait_for(up, timeout=15, what="WirePlumber")
        except HarnessError:
            raise Skip("WirePlumber did not come up: " + self._last_line("wireplumber"))
        if process.poll() is not None:
            raise Skip("WirePlumber ended at start: " + self._last_line("wireplumber"))

    def _server_ended(self, name, fail=False):
        process = self._named[name]
        if process.poll() is None:
            return False
        if fail:
            why = "%s ended at start: %s" % (name, self._last_line(name))
            raise Skip(why) if self.server == "pipewire" else HarnessError(why)
        return True

    def _last_line(self, name):
        lines = [line for line in self.log(name).splitlines() if line.strip()]
        return lines[-1].strip() if lines else "(no output)"

    def kill_server(self, sig=signal.SIGKILL):
        """Ends the process that serves the clients, as a crash does."""
        self.server_process.send_signal(sig)
        self.server_process.wait()

    def restart_server(self, pause=0.0):
        self.kill_server()
        if pause > 0:
            time.sleep(pause)
        self.start_server()

    # -- devices ------------------------------------------------------------

    def microphone_module(self, name):
        return microphone_module(self.server, name)

    def pipe_source_module(self, name, fifo):
        return ("module-pipe-source", "source_name=" + name, "file=" + fifo, "format=s16le",
                "rate=%d" % SAMPLE_RATE, "channels=1")

    def load(self, module):
        return int(self.pactl("load-module", *module).strip())

    def sources(self):
        """name -> (index, owner module index or None, muted, description) of
        every source."""
        found = {}
        name = None
        index = owner = muted = description = None
        for line in self.pactl("list", "sources").splitlines() + ["Source #-1"]:
            line = line.strip()
            if line.startswith("Source #"):
                if name is not None:
                    found[name] = (index, owner, muted, description)
                index = int(line[len("Source #"):])
                name = owner = muted = description = None
            elif line.startswith("Description: "):
                description = line[len("Description: "):]
            elif line.startswith("Name: "):
                name = line[len("Name: "):]
            elif line.startswith("Owner Module: "):
                value = line[len("Owner Module: "):]
                owner = int(value) if value.isdigit() else None
            elif line.startswith("Mute: "):
                muted = line == "Mute: yes"
        return found

    def source_of_module(self, module_index):
        for name, (_index, owner, _muted, _description) in self.sources().items():
            if owner == module_index:
                return name
        return None

    # -- helpers ------------------------------------------------------------

    def run_helper(self, name, *args, timeout=120):
        """Runs a helper to its end; its JSON line."""
        result = subprocess.run([helper_path(name), *[str(a) for a in args]], env=self.env(), capture_output=True,
                                timeout=timeout)
        try:
            return json.loads(result.stdout.decode().strip().splitlines()[-1])
        except (IndexError, ValueError):
            raise HarnessError("%s answered %r (%s)" % (name, result.stdout, result.stderr.decode(errors="replace")))

    def start_helper(self, name, *args):
        """A helper left running; read its JSON line with finish_helper. One
        still running when the session ends is ended with it."""
        process = subprocess.Popen([helper_path(name), *[str(a) for a in args]], env=self.env(),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._helpers.append(process)
        return process

    @staticmethod
    def finish_helper(process, timeout=120):
        try:
            out, err = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
        try:
            return json.loads(out.decode().strip().splitlines()[-1])
        except (IndexError, ValueError):
            raise HarnessError("helper answered %r (%s)" % (out, err.decode(errors="replace")))

    def start_feeder(self, fifo):
        """The real-time sine writer on `fifo` (made by the server's pipe
        source), for the session's life."""
        # PipeWire's pipe source takes a whole graph cycle (about 21 ms) at a
        # time; PulseAudio's reads as the samples come.
        ahead_ms = 32 if self.server == "pipewire" else 4
        return self._spawn("feeder-%d" % len(self._processes),
                           [helper_path("tone_feeder"), fifo, str(SAMPLE_RATE), str(ahead_ms)])

    # -- the program --------------------------------------------------------

    def start_locked_program(self, summary="All microphones are locked"):
        """The program started on the devices present, its menu complete and
        its start-up summary announced; (program, menu, notifications)."""
        notifications = self.notification_monitor()
        program = self.start_program()
        menu = self.wait_for_menu(program, STATUS_MENU_ITEMS)
        wait_for(lambda: summary in notifications.summaries(), what=summary)
        return program, menu, notifications

    def muted_within(self, name, timeout=SETTLE):
        """Whether the source is (again) muted within `timeout`."""
        try:
            wait_for(lambda: self.source_muted(name), timeout=timeout, interval=0.02, what=name + " muted")
            return True
        except HarnessError:
            return False


def microphone_module(server, name):
    """(module, arguments...) of a virtual microphone on `server` (PipeWire has
    no null source; a virtual-source null sink is one)."""
    if server == "pulseaudio":
        return ("module-null-source", "source_name=" + name)
    return ("module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=" + name,
            "channel_map=front-left,front-right")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def denied_text(description):
    return "'%s' was denied access." % description
