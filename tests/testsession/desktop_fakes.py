"""Stand-ins for the parts of a desktop that the program listens to, for the
end-to-end tests of hot keys and screen-lock autolock:

- PrivateSystemBus: a dbus-daemon of its own, configured as a system bus on
  which anyone may own any name (so a test can play logind);
- BusPeer: a separate process on a bus, owning the names it is given (none:
  a stranger), that sends the signals it is told to; with login1=SESSION_ID
  it also answers logind's session look-ups for that one session;
- XClient: a separate X client with a focused window of its own that reports
  every key press it receives, optionally holding a key combination grabbed
  on the root window the way a program with a global shortcut does.

The helper processes are this module run with python3 -m; each speaks one JSON
object a line over its standard input and output, and ends when its input
closes. Everything is started from the test process and ended by its PID.

Standard library, python3-gi (Gio) and libX11 through ctypes only.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

from testsession.harness import end_process
from testsession.menu_layout import MIC_ROWS

# Where this package is found, for the helper processes started with a clean environment.
PACKAGE_PARENT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOGIN1 = "org.freedesktop.login1"
LOGIN1_PATH = "/org/freedesktop/login1"
LOGIN1_MANAGER = "org.freedesktop.login1.Manager"
LOGIN1_SESSION = "org.freedesktop.login1.Session"
START_TIMEOUT = 20.0
HOT_KEY = (["Control", "Mod4"], "l")

SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


class FakeError(Exception):
    pass


def session_path(session_id):
    """logind's object path of a session: the id with every byte that is not
    alphanumeric escaped as _xx."""
    escaped = "".join(c if c.isascii() and c.isalnum() else "_%02x" % ord(c) for c in session_id)
    return LOGIN1_PATH + "/session/" + escaped


# Ends a child as the session ends its own: politely, then for good.


class _LineProcess:
    """A helper process spoken to in JSON lines."""

    def __init__(self, args, env, log_path):
        self._log_path = log_path
        self._log = open(log_path, "wb")
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=self._log)
        self._buffer = b""
        self.events = []  # everything the helper reported on its own, in order
        os.set_blocking(self.process.stdout.fileno(), False)

    def _read_lines(self):
        try:
            chunk = os.read(self.process.stdout.fileno(), 65536)
        except BlockingIOError:
            return False
        if not chunk:
            return False
        self._buffer += chunk
        while b"\n" in self._buffer:
            line, self._buffer = self._buffer.split(b"\n", 1)
            self.events.append(json.loads(line))
        return True

    def wait_for_event(self, predicate, what, timeout=START_TIMEOUT):
        """The first reported object, not yet taken, for which predicate holds;
        it is taken off the list."""
        deadline = time.monotonic() + timeout
        while True:
            for index, event in enumerate(self.events):
                if predicate(event):
                    return self.events.pop(index)
            if self.process.poll() is not None and not self._read_lines():
                self._log.flush()
                with open(self._log_path, "rb") as f:
                    log = f.read().decode("utf-8", "replace")[-8000:]
                raise FakeError("%s ended (status %s) while waiting for %s; its log:\n%s"
                                % (self.__class__.__name__, self.process.returncode, what, log or "(empty)"))
            if time.monotonic() > deadline:
                raise FakeError("timed out waiting for " + what)
            if not self._read_lines():
                time.sleep(0.02)

    def command(self, **request):
        """Sends one request and waits for the helper to have carried it out."""
        self.process.stdin.write((json.dumps(request) + "\n").encode())
        self.process.stdin.flush()
        reply = self.wait_for_event(lambda e: "done" in e or "failed" in e, "the reply to %r" % request)
        if "failed" in reply:
            raise FakeError(reply["failed"])
        return reply["done"]

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            end_process(self.process)
        self.process.stdout.close()
        self._log.close()


class PrivateSystemBus:
    """Context manager: a system bus of the test's own; `address` is what the
    program is given as DBUS_SYSTEM_BUS_ADDRESS."""

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="hushgate-system-bus.")
        config = os.path.join(self.dir, "system.conf")
        with open(config, "w") as f:
            f.write(SYSTEM_BUS_CONFIG.format(socket=os.path.join(self.dir, "system_bus_socket")))
        read_end, write_end = os.pipe()
        try:
            log_path = os.path.join(self.dir, "bus.log")
            with open(log_path, "wb") as log:
                self.process = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                                 "--print-address=" + str(write_end)],
                                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                stderr=log, pass_fds=(write_end,))
            os.close(write_end)
            write_end = -1
            data = b""
            deadline = time.monotonic() + START_TIMEOUT
            os.set_blocking(read_end, False)
            while b"\n" not in data:
                try:
                    data += os.read(read_end, 256)
                    continue
                except BlockingIOError:
                    pass
                if self.process.poll() is not None or time.monotonic() > deadline:
                    ended = self.process.poll() is not None
                    with open(log_path, "rb") as f:
                        log = f.read().decode("utf-8", "replace")[-8000:]
                    self.__exit__(None, None, None)
                    raise FakeError("the private system bus %s; its log:\n%s"
                                    % ("exited with status %d at start" % self.process.returncode if ended
                                       else "did not come up", log or "(empty)"))
                time.sleep(0.02)
            self.address = data.split(b"\n", 1)[0].decode().strip()
        finally:
            os.close(read_end)
            if write_end >= 0:
                os.close(write_end)
        return self

    def __exit__(self, *_exc):
        end_process(self.process)
        for name in os.listdir(self.dir):
            os.unlink(os.path.join(self.dir, name))
        os.rmdir(self.dir)
        return False


class BusPeer(_LineProcess):
    """A process of its own on the bus at `address`, owning `names`."""

    def __init__(self, address, log_path, names=(), login1=None):
        args = [sys.executable, "-m", "testsession.desktop_fakes", "bus-peer", "--address", address]
        for name in names:
            args += ["--own", name]
        if login1 is not None:
            args += ["--login1", login1]
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "PYTHONPATH": PACKAGE_PARENT}
        super().__init__(args, env, log_path)
        self.unique_name = self.wait_for_event(lambda e: "ready" in e, "the bus peer")["ready"]

    def emit(self, path, interface, member, body=None):
        """Sends a signal to everyone; returns once the bus has routed it.
        body: the arguments as a tuple in GVariant text form, e.g. "(true,)"."""
        self.command(emit=[path, interface, member, body])

    def ping(self, destination):
        """A round trip to `destination`: returns once its connection has
        dispatched everything routed to it before."""
        self.command(ping=destination)

    def connections_of(self, pid):
        """The unique names on this bus of the process `pid`."""
        return self.command(connections_of=pid)

    def session_lookups(self):
        """The logind look-ups answered so far: [method, argument] each."""
        return self.command(lookups=True)


class XClient(_LineProcess):
    """A separate X client with a focused window; `grab` = (modifiers, key)
    held on the root window, e.g. (["Control", "Mod4"], "l")."""

    def __init__(self, env, log_path, grab=None):
        args = [sys.executable, "-m", "testsession.desktop_fakes", "x-client"]
        if grab is not None:
            args += ["--grab", "+".join(list(grab[0]) + [grab[1]])]
        super().__init__(args, dict(env, PYTHONPATH=PACKAGE_PARENT), log_path)
        ready = self.wait_for_event(lambda e: "ready" in e, "the X client")
        self.window = ready["ready"]
        self.grabbed = ready["grabbed"]

    def wait_for_key(self, key, where):
        """The next press of `key` (a keysym name) reported as received on
        `where`: "window" (through the focus) or "grab" (through the grab)."""
        return self.wait_for_event(lambda e: e.get("key") == key and e.get("where") == where,
                                   "%s to reach the X client's %s" % (key, where))


# ---------------------------------------------------------------------------
# What the tests read and write around the program.


def log_entries(root):
    """The texts of the log rows shown in the menu, newest first, without
    their time stamps."""
    children = root.children
    heading = next(i for i, node in enumerate(children) if node.label == "Log" and not node.is_separator)
    entries = []
    for node in children[heading + 1:]:
        if node.is_separator:
            break
        if node.visible:
            entries.append(node.label.rsplit(" - ", 1)[0])
    return entries


def mic_row(root, name):
    """The status menu's row of the microphone `name`."""
    for node in root.children[MIC_ROWS]:
        if node.visible and name in node.label:
            return node
    raise FakeError("no microphone row names %r: %r" % (name, [n.label for n in root.children[:40]]))


def muted(session, source):
    return "Mute: yes" in session.pactl("get-source-mute", source)


def mute_states(session, sources):
    return {source: muted(session, source) for source in sources}


# ---------------------------------------------------------------------------
# The helper processes.


def _reply(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def _run_bus_peer(argv):
    import argparse

    import gi

    gi.require_version("Gio", "2.0")
    gi.require_version("GLib", "2.0")
    from gi.repository import Gio, GLib

    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--own", action="append", default=[])
    parser.add_argument("--login1")
    options = parser.parse_args(argv)

    bus = Gio.DBusConnection.new_for_address_sync(
        options.address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)

    def bus_call(method, args, reply_type):
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", method, args,
                             GLib.VariantType(reply_type), Gio.DBusCallFlags.NONE, 5000, None).unpack()

    lookups = []
    if options.login1 is not None:
        own_path = session_path(options.login1)
        manager_xml = """<node><interface name="org.freedesktop.login1.Manager">
          <method name="GetSession"><arg name="id" type="s" direction="in"/>
            <arg name="path" type="o" direction="out"/></method>
          <method name="GetSessionByPID"><arg name="pid" type="u" direction="in"/>
            <arg name="path" type="o" direction="out"/></method>
        </interface></node>"""

        def on_call(_connection, _sender, _path, _interface, method, parameters, invocation):
            argument = parameters.unpack()[0]
            lookups.append([method, argument])
            if method == "GetSession" and argument != options.login1:
                invocation.return_dbus_error("org.freedesktop.login1.NoSuchSession",
                                             "No session '%s' known" % argument)
                return
            # Every process asking by PID belongs to the one session there is.
            invocation.return_value(GLib.Variant("(o)", (own_path,)))

        info = Gio.DBusNodeInfo.new_for_xml(manager_xml)
        bus.register_object(LOGIN1_PATH, info.interfaces[0], on_call, None, None)
        options.own.append(LOGIN1)

    for name in options.own:
        # DO_NOT_QUEUE: a name someone else holds is a failure, not a wait.
        (result,) = bus_call("RequestName", GLib.Variant("(su)", (name, 4)), "(u)")
        if result != 1:
            sys.stderr.write("could not own %s (%d)\n" % (name, result))
            return 1

    def handle(request):
        if "emit" in request:
            path, interface, member, body = request["emit"]
            bus.emit_signal(None, path, interface, member, GLib.Variant.parse(None, body) if body else None)
            bus.flush_sync(None)
            # The bus handles a connection's messages in order: once it has
            # answered, the signal is on its way to every receiver.
            bus_call("GetId", None, "(s)")
            return True
        if "ping" in request:
            bus.call_sync(request["ping"], "/", "org.freedesktop.DBus.Peer", "Ping", None, None,
                          Gio.DBusCallFlags.NONE, 5000, None)
            return True
        if "connections_of" in request:
            (names,) = bus_call("ListNames", None, "(as)")
            found = []
            for name in names:
                if not name.startswith(":"):
                    continue
                try:
                    (pid,) = bus_call("GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), "(u)")
                except GLib.Error:
                    continue
                if pid == request["connections_of"]:
                    found.append(name)
            return found
        if "lookups" in request:
            return list(lookups)
        raise ValueError("unknown request %r" % request)

    loop = GLib.MainLoop()

    def on_input(channel, condition):
        line = channel.readline()
        if not line:
            loop.quit()
            return False
        try:
            _reply({"done": handle(json.loads(line))})
        except (GLib.Error, ValueError, KeyError) as error:
            _reply({"failed": str(error)})
        return True

    channel = GLib.IOChannel.unix_new(sys.stdin.fileno())
    GLib.io_add_watch(channel, GLib.PRIORITY_DEFAULT, GLib.IOCondition.IN | GLib.IOCondition.HUP, on_input)
    _reply({"ready": bus.get_unique_name()})
    loop.run()
    bus.close_sync(None)
    return 0


def _run_x_client(argv):
    import argparse
    import ctypes
    import select

    parser = argparse.ArgumentParser()
    parser.add_argument("--grab")
    options = parser.parse_args(argv)

    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XCreateSimpleWindow.restype = ctypes.c_ulong
    x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XPending.argtypes = [ctypes.c_void_p]
    x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
    x.XConnectionNumber.argtypes = [ctypes.c_void_p]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XKeysymToKeycode.restype = ctypes.c_ubyte
    x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x.XKeycodeToKeysym.restype = ctypes.c_ulong
    x.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
    x.XKeysymToString.restype = ctypes.c_char_p
    x.XKeysymToString.argtypes = [ctypes.c_ulong]
    x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                           ctypes.c_int]

    class XKeyEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("root", ctypes.c_ulong),
                    ("subwindow", ctypes.c_ulong), ("time", ctypes.c_ulong), ("x", ctypes.c_int),
                    ("y", ctypes.c_int), ("x_root", ctypes.c_int), ("y_root", ctypes.c_int),
                    ("state", ctypes.c_uint), ("keycode", ctypes.c_uint), ("same_screen", ctypes.c_int)]

    class XEvent(ctypes.Union):
        _fields_ = [("type", ctypes.c_int), ("xkey", XKeyEvent), ("pad", ctypes.c_long * 24)]

    class XErrorEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                    ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                    ("minor_code", ctypes.c_ubyte)]

    errors = []
    handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))

    def on_error(_display, event):
        errors.append(event.contents.error_code)
        return 0

    handler = handler_type(on_error)
    x.XSetErrorHandler(handler)

    display = x.XOpenDisplay(None)
    if not display:
        sys.stderr.write("cannot open the display\n")
        return 1
    root = x.XDefaultRootWindow(display)
    key_press, key_press_mask, map_notify, structure_mask = 2, 1, 19, 1 << 17
    modifier_bits = {"Shift": 1, "Lock": 2, "Control": 4, "Mod1": 8, "Mod2": 16, "Mod3": 32, "Mod4": 64, "Mod5": 128}

    grabbed = False
    if options.grab:
        *modifiers, key = options.grab.split("+")
        mask = 0
        for modifier in modifiers:
            mask |= modifier_bits[modifier]
        keycode = x.XKeysymToKeycode(display, x.XStringToKeysym(key.encode()))
        x.XGrabKey(display, keycode, mask, root, 0, 1, 1)  # not owner_events, both modes async
        x.XSync(display, 0)
        grabbed = not errors

    window = x.XCreateSimpleWindow(display, root, 10, 10, 300, 120, 1, 0, 0xffffff)
    x.XStoreName(display, window, b"hushgate-e2e focus window")
    x.XSelectInput(display, window, key_press_mask | structure_mask)
    x.XMapWindow(display, window)
    event = XEvent()
    while True:
        x.XNextEvent(display, ctypes.byref(event))
        if event.type == map_notify:
            break
    x.XSetInputFocus(display, window, 1, 0)  # revert to PointerRoot, CurrentTime
    x.XSync(display, 0)
    _reply({"ready": window, "grabbed": grabbed})

    fd = x.XConnectionNumber(display)
    while True:
        while x.XPending(display):
            x.XNextEvent(display, ctypes.byref(event))
            if event.type != key_press:
                continue
            keysym = x.XKeycodeToKeysym(display, event.xkey.keycode, 0)
            name = x.XKeysymToString(keysym)
            _reply({"key": name.decode() if name else "", "state": event.xkey.state,
                    "where": "window" if event.xkey.window == window else "grab"})
        readable, _, _ = select.select([fd, sys.stdin.fileno()], [], [])
        if sys.stdin.fileno() in readable and not os.read(sys.stdin.fileno(), 4096):
            return 0


if __name__ == "__main__":
    roles = {"bus-peer": _run_bus_peer, "x-client": _run_x_client}
    if len(sys.argv) < 2 or sys.argv[1] not in roles:
        sys.stderr.write("usage: python3 -m testsession.desktop_fakes bus-peer|x-client ...\n")
        sys.exit(2)
    sys.exit(roles[sys.argv[1]](sys.argv[2:]))
