"""A headless desktop session for driving the built program as a user and a
panel would.

HeadlessSession starts, in a temporary directory of its own: an X server
(Xvfb), a private session bus, a StatusNotifierWatcher, a tray host that draws
status icons and their menus, a notification daemon and, on request, a private
PulseAudio server. Every process it starts is ended by its PID when the session
closes; nothing of the caller's desktop is used or touched.

The exported menu is read and driven over com.canonical.dbusmenu exactly as a
panel does: GetLayout, AboutToShow, Event "opened"/"clicked"/"closed".

Standard library and the Debian python3-gi bindings only.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# The entries of the status menu's root once start-up has built it: kept with
# the rest of the menu's layout, offered here too for the suites that wait for it.
from testsession.menu_layout import STATUS_MENU_ITEMS  # noqa: E402,F401

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
NOTIFICATIONS_NAME = "org.freedesktop.Notifications"
DBUSMENU = "com.canonical.dbusmenu"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
SINGLE_INSTANCE_NAME = "io.hushgate.Hushgate"

DEFAULT_TIMEOUT = 20.0
# The settings a returning user has: the About box shows only on a first start.
RETURNING_USER_SETTINGS = {"DataVersion": "2.0"}


class HarnessError(Exception):
    pass


# WirePlumber of the session: none of the machine's own devices (its sound cards,
# cameras and Bluetooth), only the test's virtual microphones; and nothing that
# needs logind, whose Bluetooth part ends WirePlumber at start where no seat is
# listed under /run/systemd (containers, chroots, CI images). Read beside
# WirePlumber's own files in the order of their names: after the files that
# define the monitors, before the one that enables them.
WIREPLUMBER_CONFIG = {
    "main.lua.d/80-test-session.lua":
        "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n",
    "bluetooth.lua.d/80-test-session.lua": "bluez_monitor.enabled = false\n",
}
# A private PulseAudio in the foreground that never exits on its own; its config
# file follows as the next argument.
PULSEAUDIO_ARGS = ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--disable-shm=yes",
                   "--log-target=stderr", "-F"]

LOG_SHOWN = 8000  # characters of a daemon's log shown when it fails


def end_process(process, timeout=5):
    """Ends a child: SIGTERM, then SIGKILL if it is still there after `timeout` seconds."""
    if process.poll() is not None:
        return
    try:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def wait_for(condition, timeout=DEFAULT_TIMEOUT, interval=0.05, what="condition"):
    """Polls `condition` until it returns a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = condition()
        except GLib.Error:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError("timed out waiting for " + what)
        time.sleep(interval)


def decode_label(label):
    """A dbusmenu label as the user reads it: "_" marks a mnemonic and "__"
    stands for a literal underscore."""
    out = []
    i = 0
    while i < len(label):
        c = label[i]
        if c == "_":
            if i + 1 < len(label) and label[i + 1] == "_":
                out.append("_")
                i += 2
                continue
            i += 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


class MenuNode:
    """One item of an exported menu, with the dbusmenu defaults filled in."""

    def __init__(self, item_id, props, children):
        self.id = item_id
        self.props = props
        self.children = children

    @property
    def label(self):
        return decode_label(self.props.get("label", ""))

    @property
    def raw_label(self):
        return self.props.get("label", "")

    @property
    def visible(self):
        return bool(self.props.get("visible", True))

    @property
    def enabled(self):
        return bool(self.props.get("enabled", True))

    @property
    def is_separator(self):
        return self.props.get("type", "standard") == "separator"

    @property
    def has_submenu(self):
        return self.props.get("children-display", "") == "submenu" or bool(self.children)

    @property
    def checked(self):
        return self.props.get("toggle-type", "") != "" and self.props.get("toggle-state", 0) == 1

    @property
    def shortcut(self):
        return [list(keys) for keys in self.props.get("shortcut", [])]

    @property
    def has_icon(self):
        return len(self.props.get("icon-data", b"")) > 0 or bool(self.props.get("icon-name", ""))

    def find(self, label):
        """The first item with this label, depth first."""
        for child in self.children:
            if child.label == label:
                return child
            found = child.find(label)
            if found is not None:
                return found
        return None

    def snapshot(self):
        """Everything a user can see of the tree, for comparisons."""
        return (self.label, self.visible, self.enabled, self.is_separator, self.checked,
                tuple(child.snapshot() for child in self.children))

    @staticmethod
    def parse(layout):
        item_id, props, children = layout
        return MenuNode(item_id, dict(props), [MenuNode.parse(child) for child in children])


class DbusMenu:
    """A panel's view of one exported menu."""

    def __init__(self, bus, service, path):
        self.bus = bus
        self.service = service
        self.path = path

    def _call(self, method, args, reply_type, timeout_ms=5000):
        return self.bus.call_sync(self.service, self.path, DBUSMENU, method, args,
                                  GLib.VariantType(reply_type) if reply_type else None,
                                  Gio.DBusCallFlags.NONE, timeout_ms, None)

    def layout(self):
        reply = self._call("GetLayout", GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        _revision, root = reply.unpack()
        return MenuNode.parse(root)

    def about_to_show(self, item_id=0):
        return self._call("AboutToShow", GLib.Variant("(i)", (item_id,)), "(b)").unpack()[0]

    def event(self, item_id, event_id):
        self._call("Event", GLib.Variant("(isvu)", (item_id, event_id, GLib.Variant("i", 0), 0)), None)

    def click(self, item_id):
        self.event(item_id, "clicked")

    def open(self):
        """Opens the root menu as a panel does before it draws it."""
        self.about_to_show(0)
        self.event(0, "opened")

    def close(self):
        self.event(0, "closed")


class NotificationMonitor:
    """Every Notify call on the session bus, seen through a monitor connection."""

    def __init__(self, address):
        self._lock = threading.Lock()
        self._calls = []
        self._times = []
        self._bus = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        self._bus.add_filter(self._filter)
        rule = "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"
        self._bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                            "BecomeMonitor", GLib.Variant("(asu)", ([rule], 0)), None,
                            Gio.DBusCallFlags.NONE, 5000, None)

    def _filter(self, _connection, message, incoming):
        if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
            return message
        # A monitor only listens: the calls it sees are someone else's and
        # must not be answered.
        if message.get_member() == "Notify" and message.get_body() is not None:
            body = message.get_body().unpack()
            seen = time.monotonic()
            with self._lock:
                self._calls.append({"summary": body[3], "body": body[4], "hints": body[6],
                                    "destination": message.get_destination()})
                self._times.append(seen)
        return None

    def notifications(self):
        with self._lock:
            return list(self._calls)

    def summaries(self):
        return [call["summary"] for call in self.notifications()]

    def timed_summaries(self):
        """(time.monotonic() when the call was seen, summary) of every call;
        stamped on the bus worker thread as the call arrives."""
        with self._lock:
            return [(seen, call["summary"]) for seen, call in zip(self._times, self._calls)]

    def close(self):
        try:
            self._bus.close_sync(None)
        except GLib.Error:
            pass


class Program:
    """The built program running in the session."""

    def __init__(self, process, stdout_path, stderr_path):
        self.process = process
        self.stdout_path = stdout_path
        self.stderr_path = stderr_path

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout=DEFAULT_TIMEOUT):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("the program did not end")

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


class HeadlessSession:
    """Context manager: a private desktop session. Options:
    watcher, tray_host: start the StatusNotifierWatcher and the tray host now
      (either can be started later with start_watcher/start_tray_host);
    notifications: start dunst;
    pulse: start a private PulseAudio server (no sources until loaded);
    pipewire: start a private PipeWire with WirePlumber and pipewire-pulse in
      its place (same socket, same pactl use; not together with pulse);
    settings: the program's stored settings, written before it starts; None
      writes no file (a first start ever)."""

    def __init__(self, watcher=True, tray_host=True, notifications=True, pulse=False,
                 settings=RETURNING_USER_SETTINGS, screen="1280x800x24", pipewire=False):
        if pulse and pipewire:
            raise HarnessError("one audio server per session: pulse or pipewire")
        self.options = dict(watcher=watcher, tray_host=tray_host, notifications=notifications, pulse=pulse,
                            pipewire=pipewire)
        self.settings = settings
        self.screen = screen
        self.binary = os.environ.get("HUSHGATE_BINARY", "")
        self._processes = []  # (name, Popen), in start order
        self._named = {}
        self._programs = []
        self._monitor = None
        self.bus = None

    # -- life cycle ---------------------------------------------------------

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="hushgate-e2e.")
        try:
            self._lay_out_dirs()
            self._start_x()
            self._start_bus()
            if self.options["notifications"]:
                self.start_notifications()
            if self.options["watcher"]:
                self.start_watcher()
            if self.options["tray_host"]:
                self.start_tray_host()
            if self.options["pulse"]:
                self.start_pulse()
            if self.options["pipewire"]:
                self.start_pipewire()
            if self.settings is not None:
                self.write_settings(self.settings)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *_exc):
        if self._monitor is not None:
            self._monitor.close()
        for program in self._programs:
            self._end(program.process)
        if self.bus is not None:
            try:
                self.bus.close_sync(None)
            except GLib.Error:
                pass
            self.bus = None
        for _name, process in reversed(self._processes):
            self._end(process)
        shutil.rmtree(self.dir, ignore_errors=True)
        return False

    _end = staticmethod(end_process)

    def _lay_out_dirs(self):
        self.home = os.path.join(self.dir, "home")
        self.config_home = os.path.join(self.dir, "config")
        self.data_home = os.path.join(self.dir, "data")
        self.cache_home = os.path.join(self.dir, "cache")
        self.runtime_dir = os.path.join(self.dir, "runtime")
        self.log_dir = os.path.join(self.dir, "logs")
        for path in (self.home, self.config_home, self.data_home, self.cache_home, self.log_dir):
            os.makedirs(path)
        os.makedirs(self.runtime_dir, mode=0o700)
        self.pulse_socket = os.path.join(self.runtime_dir, "pulse", "native")

    def env(self, **extra):
        """The environment of every process of the session: nothing leaks in
        from the caller's desktop."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config_home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CACHE_HOME": self.cache_home,
            "XDG_RUNTIME_DIR": self.runtime_dir,
            "NO_AT_BRIDGE": "1",
            # Without a server of its own no client may reach any other one.
            "PULSE_SERVER": "unix:" + self.pulse_socket,
            "PULSE_RUNTIME_PATH": os.path.join(self.runtime_dir, "pulse"),
        }
        # The build's path to this package, for the tests' own Python helpers.
        if os.environ.get("PYTHONPATH"):
            env["PYTHONPATH"] = os.environ["PYTHONPATH"]
        if getattr(self, "display", None):
            env["DISPLAY"] = self.display
        if getattr(self, "bus_address", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        env.update(extra)
        return env

    def _spawn(self, name, args, env=None, **kwargs):
        # A program this machine lacks is a test that cannot run here, said as such.
        if shutil.which(args[0], path=(env if env is not None else self.env()).get("PATH")) is None:
            raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh test installs it)" % args[0])
        log = open(os.path.join(self.log_dir, name + ".log"), "wb")
        try:
            process = subprocess.Popen(args, env=env if env is not None else self.env(), stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT, **kwargs)
        finally:
            log.close()
        self._processes.append((name, process))
        self._named[name] = process
        return process

    def log(self, name):
        path = os.path.join(self.log_dir, name + ".log")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def _start_failed(self, name, process, what):
        """The error for a daemon that did not come up, with how it ended and its log."""
        if process.poll() is None:
            how = "did not come up"
        elif process.returncode < 0:
            how = "was killed by signal %d at start" % -process.returncode
        else:
            how = "exited with status %d at start" % process.returncode
        log = self.log(name)
        shown = log[-LOG_SHOWN:] if log else "(empty)\n"
        return HarnessError("%s (%s) %s; its log:\n%s" % (what, name, how, shown))

    def start_daemon(self, name, args, ready, what, env=None, timeout=DEFAULT_TIMEOUT, **kwargs):
        """Starts a daemon of the session and waits until `ready()` holds; a
        daemon that ends first fails at once, with its log."""
        process = self._spawn(name, args, env=env, **kwargs)
        deadline = time.monotonic() + timeout
        while True:
            if process.poll() is not None:
                raise self._start_failed(name, process, what)
            try:
                if ready():
                    return process
            except (GLib.Error, HarnessError):
                pass
            if time.monotonic() > deadline:
                raise self._start_failed(name, process, what)
            time.sleep(0.05)


    def _read_line(self, fd, name, process, what, timeout=DEFAULT_TIMEOUT):
        data = b""
        deadline = time.monotonic() + timeout
        os.set_blocking(fd, False)
        while b"\n" not in data:
            try:
                chunk = os.read(fd, 256)
                if chunk:
                    data += chunk
                    continue
            except BlockingIOError:
                pass
            if process.poll() is not None or time.monotonic() > deadline:
                raise self._start_failed(name, process, what)
            time.sleep(0.02)
        return data.split(b"\n", 1)[0].decode().strip()

    def _start_x(self):
        read_end, write_end = os.pipe()
        try:
            process = self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                           "-screen", "0", self.screen],
                                  pass_fds=(write_end,))
            os.close(write_end)
            write_end = -1
            self.display = ":" + self._read_line(read_end, "xvfb", process, "the X server")
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)

    def _start_bus(self):
        read_end, write_end = os.pipe()
        try:
            process = self._spawn("dbus", ["dbus-daemon", "--session", "--nofork",
                                           "--print-address=" + str(write_end),
                                           "--address=unix:path=" + os.path.join(self.dir, "bus")],
                                  pass_fds=(write_end,))
            os.close(write_end)
            write_end = -1
            self.bus_address = self._read_line(read_end, "dbus", process, "the session bus")
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.bus_address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    # -- bus helpers --------------------------------------------------------

    def call(self, service, path, interface, method, args=None, reply_type=None, timeout_ms=5000):
        reply = self.bus.call_sync(service, path, interface, method, args,
                                   GLib.VariantType(reply_type) if reply_type else None,
                                   Gio.DBusCallFlags.NONE, timeout_ms, None)
        return reply.unpack() if reply is not None else None

    def get_property(self, service, path, interface, name):
        return self.call(service, path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", (interface, name)), "(v)")[0]

    def name_owner(self, name):
        try:
            return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "GetNameOwner", GLib.Variant("(s)", (name,)), "(s)")[0]
        except GLib.Error:
            return None

    def pid_of(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")[0]

    # -- desktop services ---------------------------------------------------

    def start_watcher(self):
        self.start_daemon("watcher", ["status-notifier-watcher"], lambda: self.name_owner(WATCHER_NAME),
                          "the StatusNotifierWatcher")

    def stop_watcher(self):
        process = self._named.get("watcher")
        if process is not None:
            self._end(process)
        wait_for(lambda: self.name_owner(WATCHER_NAME) is None, what="the watcher to leave the bus")

    def stop_tray_host(self):
        process = self._named.get("tray")
        if process is not None:
            self._end(process)

    def host_registered(self):
        try:
            return bool(self.get_property(WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                                          "IsStatusNotifierHostRegistered"))
        except GLib.Error:
            return False

    def start_tray_host(self):
        self.start_daemon("tray", ["gtk-sni-tray-standalone", "--top", "--end", "--size", "32"],
                          self.host_registered, "the tray host", env=self.env(GDK_BACKEND="x11"))

    def start_notifications(self):
        config = os.path.join(self.dir, "dunstrc")
        with open(config, "w") as f:
            f.write("[global]\n    monitor = 0\n")
        self.start_daemon("dunst", ["dunst", "-config", config], lambda: self.name_owner(NOTIFICATIONS_NAME),
                          "the notification daemon")

    def notification_monitor(self):
        """Starts watching Notify calls; those made before are not seen."""
        if self._monitor is None:
            self._monitor = NotificationMonitor(self.bus_address)
        return self._monitor

    def server_env(self):
        """The environment of the session's own sound servers: the session's,
        without the address their clients are pointed at."""
        env = self.env()
        del env["PULSE_SERVER"]
        return env

    def write_pulse_config(self, modules=()):
        """PulseAudio's config file: `modules` ((module, arguments...) each)
        first, so they are there by the time a client is answered."""
        config = os.path.join(self.dir, "pulse.pa")
        with open(config, "w") as f:
            for module in modules:
                f.write("load-module %s\n" % " ".join(module))
            f.write("load-module module-native-protocol-unix\n")
        return config

    def write_wireplumber_config(self):
        for path, text in WIREPLUMBER_CONFIG.items():
            path = os.path.join(self.config_home, "wireplumber", path)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)

    def start_pulse(self):
        self.start_daemon("pulseaudio", PULSEAUDIO_ARGS + [self.write_pulse_config()], lambda: self.pactl_ok("info"),
                          "PulseAudio", env=self.server_env())

    def pactl_ok(self, *args):
        return subprocess.run(["pactl", *args], env=self.env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=10).returncode == 0

    def pactl(self, *args):
        """Runs pactl against the session's server; returns its output."""
        result = subprocess.run(["pactl", *args], env=self.env(), capture_output=True, timeout=10)
        if result.returncode != 0:
            raise HarnessError("pactl %s failed: %s" % (" ".join(args), result.stderr.decode(errors="replace")))
        return result.stdout.decode("utf-8", "replace")

    def load_null_source(self, name, description=None):
        """A virtual microphone; returns the module index."""
        args = ["load-module", "module-null-source", "source_name=" + name]
        if description is not None:
            quoted = description.replace("\\", "\\\\").replace('"', '\\"')
            args.append('description="%s"' % quoted)
        return int(self.pactl(*args).strip())

    # -- audio server: PipeWire, microphones, clients ----------------------

    def start_pipewire(self):
        """PipeWire, WirePlumber and pipewire-pulse on the session's private
        bus, HOME and runtime dir: WirePlumber restores mute by node name, so
        it must never see a state directory of an earlier run."""
        server_env = self.server_env()
        self.write_wireplumber_config()
        self.start_daemon("pipewire", ["pipewire"], lambda: os.path.exists(os.path.join(self.runtime_dir, "pipewire-0")),
                          "PipeWire", env=server_env)
        self.start_daemon("pipewire-pulse", ["pipewire-pulse"], lambda: self.pactl_ok("info"), "pipewire-pulse",
                          env=server_env)
        # Up once both its connections are clients of the server; when a part
        # of its configuration cannot load, it ends before the second one.
        self.start_daemon("wireplumber", ["wireplumber"],
                          lambda: 'application.name = "WirePlumber [export]"' in self.pactl("list", "clients"),
                          "WirePlumber", env=server_env)

    def audio_server(self):
        return "pipewire" if self.options["pipewire"] else "pulseaudio"

    def load_microphone(self, name, description=None):
        """A virtual microphone on whichever server the session runs (PipeWire
        has no null source; a virtual-source null sink is one); returns the
        module index once the source is listed."""
        if not self.options["pipewire"]:
            index = self.load_null_source(name, description)
        else:
            args = ["load-module", "module-null-sink", "media.class=Audio/Source/Virtual", "sink_name=" + name,
                    "channel_map=front-left,front-right"]
            if description is not None:
                if "'" in description:
                    raise HarnessError("a PipeWire description cannot hold a single quote")
                args.append("device.description='%s'" % description)
            index = int(self.pactl(*args).strip())
        wait_for(lambda: name in self.source_names(), what="the source " + name)
        return index

    def unload_module(self, index):
        self.pactl("unload-module", str(index))

    def source_names(self):
        names = []
        for line in self.pactl("list", "sources", "short").splitlines():
            fields = line.split("\t")
            if len(fields) > 1:
                names.append(fields[1])
        return names

    def source_muted(self, name):
        """The source's mute as the server holds it."""
        answer = self.pactl("get-source-mute", name).strip()
        if answer not in ("Mute: yes", "Mute: no"):
            raise HarnessError("unexpected mute answer: " + answer)
        return answer == "Mute: yes"

    def set_source_mute(self, name, muted):
        """Sets the mute as another client of the server does."""
        self.pactl("set-source-mute", name, "1" if muted else "0")

    def pipewire_objects(self, kind):
        """The daemon's objects of one kind ("Node", "Client") as pw-dump lists them."""
        listed = subprocess.run(["pw-dump"], env=self.env(), capture_output=True, timeout=10)
        return [entry for entry in json.loads(listed.stdout or b"[]")
                if entry.get("type") == "PipeWire:Interface:" + kind]

    def unmute_holding_rights(self, name):
        """On PipeWire, unmutes the source from a native client that was given
        all rights on its node first, as any unrestricted client can give them:
        the one kind of client that can still open a locked microphone."""
        node = wait_for(lambda: next((entry["id"] for entry in self.pipewire_objects("Node")
                                      if entry["info"]["props"].get("node.name") == name), None),
                        what="the node " + name)
        client = subprocess.Popen(["pw-cli"], env=self.env(), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            own = wait_for(lambda: next((entry["id"] for entry in self.pipewire_objects("Client")
                                         if entry["info"]["props"].get("application.process.id") == client.pid), None),
                           what="pw-cli's client")
            subprocess.run(["pw-cli", "permissions", str(own), str(node), "0700"], env=self.env(), check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
            client.stdin.write(b"set-param %d Props { mute: false }\n" % node)
            client.stdin.flush()
            # Its write on the way before it leaves; pw-cli reads on after the end of its input.
            time.sleep(0.3)
            client.stdin.write(b"quit\n")
            client.stdin.close()
            client.wait(timeout=10)
        finally:
            end_process(client)

    def start_recording(self, source):
        """A recording client on the source, writing to /dev/null; returns the
        process, to be ended with stop_recording."""
        name = "record-%d" % sum(1 for entry, _ in self._processes if entry.startswith("record-"))
        return self._spawn(name, ["parecord", "--device=" + source, "/dev/null"])

    def recording_streams(self, source):
        """How many recording streams the server lists on the source."""
        index = None
        for line in self.pactl("list", "sources", "short").splitlines():
            fields = line.split("\t")
            if len(fields) > 1 and fields[1] == source:
                index = fields[0]
        count = 0
        for line in self.pactl("list", "source-outputs", "short").splitlines():
            fields = line.split("\t")
            if len(fields) > 1 and fields[1] == index:
                count += 1
        return count

    def stop_recording(self, process):
        self._end(process)

    def read_device_memory(self):
        """The stored per-device unlock memory: uid -> true when unlocked."""
        try:
            with open(self.settings_path()) as f:
                return json.load(f).get("devices", {})
        except FileNotFoundError:
            return None

    def status_icon(self, program):
        """The status item's icon as a panel receives it: (IconName, the
        IconPixmap entries as (width, height, bytes))."""
        service, path = self.wait_for_status_item(program)
        name = self.get_property(service, path, ITEM_INTERFACE, "IconName")
        pixmaps = self.get_property(service, path, ITEM_INTERFACE, "IconPixmap")
        return name, tuple((width, height, bytes(data)) for width, height, data in pixmaps)

    # -- the program --------------------------------------------------------

    def settings_path(self):
        return os.path.join(self.config_home, "hushgate", "settings.json")

    def write_settings(self, settings, devices=None):
        """The program's stored settings; devices, when given, is the
        per-device unlock memory: a source name to True (unlocked) or False."""
        stored = {"settings": settings}
        if devices is not None:
            stored["devices"] = devices
        os.makedirs(os.path.dirname(self.settings_path()), mode=0o700, exist_ok=True)
        with open(self.settings_path(), "w") as f:
            json.dump(stored, f)

    def read_settings(self):
        try:
            with open(self.settings_path()) as f:
                return json.load(f).get("settings", {})
        except FileNotFoundError:
            return None

    def language(self, locale):
        """The environment of a session in this language ("de_DE"): the locale
        compiled into the session's own directory, as no root is needed for
        that, with LANG naming it."""
        source = os.path.join("/usr/share/i18n/locales", locale)
        if not os.path.exists(source) or shutil.which("localedef") is None:
            raise unittest.SkipTest("the locale sources are not installed (the locales package; "
                                    "scripts/install-deps.sh test installs it)")
        path = os.path.join(self.dir, "locales")
        name = locale + ".UTF-8"
        if not os.path.isdir(os.path.join(path, name)):
            os.makedirs(path, exist_ok=True)
            result = subprocess.run(["localedef", "-i", locale, "-f", "UTF-8", os.path.join(path, name)],
                                    capture_output=True, text=True)
            if not os.path.exists(os.path.join(path, name, "LC_MESSAGES")):
                raise HarnessError("localedef could not compile %s: %s" % (name, result.stderr))
        return {"LANG": name, "LOCPATH": path}

    def start_program(self, *args, extra_env=None, without=(), wrapper=()):
        """extra_env: variables added to the program's environment (a system
        bus address, a session id); without: names left out of it; wrapper: a
        command line the program's is appended to, which must end by exec'ing
        it (so the pid stays the program's)."""
        if not self.binary:
            raise HarnessError("HUSHGATE_BINARY is not set")
        index = len(self._programs)
        stdout_path = os.path.join(self.log_dir, "program-%d.out" % index)
        stderr_path = os.path.join(self.log_dir, "program-%d.err" % index)
        with open(stdout_path, "wb") as out, open(stderr_path, "wb") as err:
            env = self.env(QT_QPA_PLATFORM="xcb")
            env.update(extra_env or {})
            for name in without:
                env.pop(name, None)
            process = subprocess.Popen([*wrapper, self.binary, *args], env=env, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=err)
        program = Program(process, stdout_path, stderr_path)
        self._programs.append(program)
        return program

    def registered_items(self):
        try:
            return list(self.get_property(WATCHER_NAME, WATCHER_PATH, WATCHER_NAME,
                                          "RegisteredStatusNotifierItems"))
        except GLib.Error:
            return []

    def status_item_of(self, program):
        """(bus name, object path) of the program's registered status item, or
        None while it has none."""
        for entry in self.registered_items():
            # "service/path" as most watchers list an item; GNOME Shell's
            # extension writes "service@/path".
            if "@" in entry:
                service, _, path = entry.partition("@")
            else:
                service, _, path = entry.partition("/")
                path = "/" + path if path else ""
            path = path or "/StatusNotifierItem"
            try:
                if self.pid_of(service) == program.pid:
                    return service, path
            except GLib.Error:
                continue
        return None

    def wait_for_status_item(self, program, timeout=DEFAULT_TIMEOUT):
        def found():
            if not program.running():
                raise HarnessError("the program ended: " + program.stderr())
            return self.status_item_of(program)
        return wait_for(found, timeout=timeout, what="the program's status item")

    def menu_of(self, program, timeout=DEFAULT_TIMEOUT):
        # After a watcher restart the program hides and shows its item again a
        # moment after registering it, so an item the watcher lists can be
        # between the two: asked then, it is not there. Asked again, it is.
        # (wait_for takes a bus error for "not yet").
        def menu():
            service, path = self.wait_for_status_item(program, timeout)
            return DbusMenu(self.bus, service, self.get_property(service, path, ITEM_INTERFACE, "Menu"))
        return wait_for(menu, timeout=timeout, what="the program's menu")

    def wait_for_menu(self, program, items, timeout=DEFAULT_TIMEOUT):
        """The program's menu once its root holds `items` entries (start-up has
        then run to its end: it runs in one turn of the event loop)."""
        menu = self.menu_of(program, timeout)
        wait_for(lambda: len(menu.layout().children) == items, timeout=timeout, what="the complete menu")
        return menu

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env(), check=True, timeout=30)
