"""How the program sits in a desktop: the About box of a first start that
holds nothing back, a left click that opens the menu, status icons by theme
name with pixmaps behind them, notifications the desktop can group, and the
installed icons and desktop file; the built program in a headless desktop
session (see testsession/harness.py)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from gi.repository import Gio, GLib

from testsession.harness import ITEM_INTERFACE, HarnessError, HeadlessSession, NotificationMonitor, wait_for
from testsession.menu_layout import FIRST_MIC_ROW, STATUS_MENU_ITEMS

ABOUT_TITLE = "Halv - Hushgate V2.0"
DESK = "Desk Microphone"
HEADSET = "Headset Microphone"


def xdotool(session, *args, check=True):
    result = subprocess.run(["xdotool", *args], env=session.env(), capture_output=True, text=True, timeout=10)
    if check and result.returncode != 0:
        raise HarnessError("xdotool %s: %s" % (" ".join(args), result.stderr))
    return result.stdout.split()


def windows_named(session, title):
    return xdotool(session, "search", "--name", "^%s$" % title.replace(".", r"\."), check=False)


def program_windows(session, program):
    """The program's mapped windows (the About box, an open menu)."""
    return set(xdotool(session, "search", "--onlyvisible", "--pid", str(program.pid), check=False))


def window_property(session, window, name):
    return subprocess.run(["xprop", "-id", window, name], env=session.env(), capture_output=True, text=True,
                          timeout=10).stdout


def window_position(session, window):
    fields = dict(line.split("=", 1) for line in
                  subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=session.env(),
                                 capture_output=True, text=True, timeout=10).stdout.splitlines())
    return int(fields["X"]), int(fields["Y"])


class IconMonitor(NotificationMonitor):
    """Notify calls with the application's name and icon as well."""

    def _filter(self, _connection, message, incoming):
        if (incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL
                and message.get_member() == "Notify" and message.get_body() is not None):
            body = message.get_body().unpack()
            with self._lock:
                self._calls.append({"app_name": body[0], "app_icon": body[2], "summary": body[3], "body": body[4],
                                    "hints": body[6]})
            # A monitor only listens: the call is not answered here.
            return None
        return super()._filter(_connection, message, incoming)


class Installed:
    """The program's install rules run into a temporary prefix: its share
    directory is what XDG_DATA_DIRS names for an installed program."""

    def __enter__(self):
        self.prefix = tempfile.mkdtemp(prefix="hushgate-install.")
        build = os.path.dirname(os.environ["HUSHGATE_BINARY"])
        result = subprocess.run(["cmake", "--install", build, "--prefix", self.prefix], capture_output=True,
                                text=True, timeout=120)
        if result.returncode != 0:
            raise HarnessError("cmake --install: " + result.stderr)
        self.share = os.path.join(self.prefix, "share")
        return self

    def __exit__(self, *_exc):
        shutil.rmtree(self.prefix, ignore_errors=True)
        return False


def first_start_session():
    return HeadlessSession(pulse=True, settings=None)


class AboutBoxTest(unittest.TestCase):
    def test_first_start_locks_and_shows_the_item_while_the_about_box_is_up(self):
        with first_start_session() as session:
            session.load_microphone("desk_mic", DESK)
            session.set_source_mute("desk_mic", False)
            program = session.start_program()

            # Nobody presses OK: the rest of the start runs behind the box.
            about = wait_for(lambda: windows_named(session, ABOUT_TITLE), what="the About box")
            self.assertEqual(len(about), 1)
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: session.source_muted("desk_mic"), what="the microphone to be locked")
            self.assertEqual(windows_named(session, ABOUT_TITLE), about)
            self.assertEqual(menu.layout().children[1].label, "Lock '%s'" % DESK)
            # Another client's unmute meanwhile is undone.
            session.set_source_mute("desk_mic", False)
            wait_for(lambda: session.source_muted("desk_mic"), what="the unmute to be undone")

            # The box carries the application's icon.
            icon = window_property(session, about[0], "_NET_WM_ICON")
            self.assertIn("_NET_WM_ICON(CARDINAL) =", icon)
            self.assertIn("Icon (16 x 16)", icon)

            # OK closes it; the program goes on.
            xdotool(session, "windowfocus", "--sync", about[0], "key", "Return")
            wait_for(lambda: not windows_named(session, ABOUT_TITLE), what="the About box to close")
            self.assertTrue(program.running())
            self.assertEqual(len(menu.layout().children), STATUS_MENU_ITEMS)
            self.assertEqual(program.stderr(), "")

    def test_about_chosen_again_while_up_shows_one_box(self):
        with first_start_session() as session:
            program = session.start_program()
            wait_for(lambda: windows_named(session, ABOUT_TITLE), what="the About box")
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            about_item = menu.layout().find("About")
            menu.click(about_item.id)
            # A click handled after the first one shows its effect: the sound
            # setting, so the About click has been handled by then.
            menu.click(menu.layout().find("Sound alert when accessed").children[1].id)
            wait_for(lambda: menu.layout().find("Sound alert when accessed").children[1].checked,
                     what="Sound to turn off")
            self.assertEqual(len(windows_named(session, ABOUT_TITLE)), 1)


class LeftClickTest(unittest.TestCase):
    def test_item_is_its_menu_and_activate_opens_it_where_the_pointer_is(self):
        for method in ("Activate", "SecondaryActivate"):
            with self.subTest(method=method), HeadlessSession(pulse=True) as session:
                session.load_microphone("desk_mic", DESK)
                session.load_microphone("headset_mic", HEADSET)
                program = session.start_program()
                menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
                wait_for(lambda: menu.layout().children[FIRST_MIC_ROW + 1].visible, what="the microphone rows")
                service, path = session.status_item_of(program)
                # The item says it is its menu, so panels that honour that
                # draw the exported menu on a left click too.
                self.assertIs(session.get_property(service, path, ITEM_INTERFACE, "ItemIsMenu"), True)
                # The rows' images are drawn only while the menu is open.
                rows = menu.layout().children[FIRST_MIC_ROW:FIRST_MIC_ROW + 2]
                self.assertEqual([row.has_icon for row in rows], [False, False])
                before = program_windows(session, program)

                xdotool(session, "mousemove", "--sync", "400", "300")
                session.call(service, path, ITEM_INTERFACE, method, GLib.Variant("(ii)", (400, 300)))
                popup = wait_for(lambda: program_windows(session, program) - before, what="the menu to open")
                self.assertEqual(len(popup), 1)
                x, y = window_position(session, next(iter(popup)))
                self.assertLessEqual(abs(x - 400) + abs(y - 300), 40, "the menu opens at the pointer")
                # Open: the delegate was told, and the rows show their images.
                wait_for(lambda: all(row.has_icon for row in
                                     menu.layout().children[FIRST_MIC_ROW:FIRST_MIC_ROW + 2]),
                         what="the rows' images")

                xdotool(session, "key", "Escape")
                wait_for(lambda: not (program_windows(session, program) - before), what="the menu to close")
                # Closed: a second click opens it again.
                session.call(service, path, ITEM_INTERFACE, method, GLib.Variant("(ii)", (400, 300)))
                wait_for(lambda: program_windows(session, program) - before, what="the menu to open again")
                self.assertTrue(program.running())


class ThemedIconTest(unittest.TestCase):
    def test_install_rules_lay_out_the_theme_and_the_desktop_file(self):
        with Installed() as installed:
            hicolor = os.path.join(installed.share, "icons", "hicolor")
            for name in ("locked", "open", "alert", "blank", "info"):
                with self.subTest(icon=name):
                    with open(os.path.join(hicolor, "scalable", "status", "hushgate-%s-symbolic.svg" % name)) as f:
                        self.assertIn("<svg", f.read())
                    for size in (16, 22, 24, 32, 48, 64):
                        self.assertTrue(os.path.isfile(os.path.join(
                            hicolor, "%dx%d" % (size, size), "status", "hushgate-%s.png" % name)), size)
            for size in (16, 32, 48, 64, 128, 256):
                self.assertTrue(os.path.isfile(os.path.join(hicolor, "%dx%d" % (size, size), "apps", "hushgate.png")))
            self.assertTrue(os.path.isfile(os.path.join(hicolor, "scalable", "apps", "hushgate.svg")))
            with open(os.path.join(installed.share, "applications", "hushgate.desktop")) as f:
                entry = f.read()
            self.assertIn("\nIcon=hushgate\n", entry)
            self.assertIn("\nExec=hushgate\n", entry)

    def test_icon_by_name_when_installed_and_pixmaps_always(self):
        with Installed() as installed, tempfile.TemporaryDirectory() as nowhere:
            cases = {"installed": (installed.share, "hushgate-open-symbolic"), "not installed": (nowhere, "")}
            for case, (data_dirs, icon_name) in cases.items():
                with self.subTest(case=case), HeadlessSession() as session:
                    program = session.start_program(extra_env={"XDG_DATA_DIRS": data_dirs})
                    session.wait_for_menu(program, STATUS_MENU_ITEMS)
                    # No microphone: the icon shows open.
                    name, pixmaps = wait_for(lambda: (lambda icon: icon if icon[0] == icon_name and icon[1] else None)(
                        session.status_icon(program)), what="the icon named %r" % icon_name)
                    sizes = {(width, height) for width, height, _data in pixmaps}
                    self.assertTrue({(16, 16), (22, 22), (24, 24), (32, 32)} <= sizes, sizes)
                    for width, height, data in pixmaps:
                        self.assertEqual(len(data), 4 * width * height)


class NotificationTest(unittest.TestCase):
    def test_a_notification_names_the_desktop_entry_and_the_icon(self):
        source_icon = os.path.join(os.environ.get("HUSHGATE_SOURCE_DIR", ""), "resources", "icons", "hicolor",
                                   "64x64", "apps", "hushgate.png")
        with Installed() as installed, tempfile.TemporaryDirectory() as nowhere:
            cases = {"installed": (installed.share, "hushgate"),
                     "not installed": (nowhere, GLib.filename_to_uri(source_icon, None))}
            for case, (data_dirs, app_icon) in cases.items():
                with self.subTest(case=case), HeadlessSession() as session:
                    monitor = IconMonitor(session.bus_address)
                    self.addCleanup(monitor.close)
                    program = session.start_program(extra_env={"XDG_DATA_DIRS": data_dirs})
                    call = wait_for(lambda: monitor.notifications(), what="the start-up summary")[0]
                    self.assertEqual(call["summary"], "No lockable microphones connected")
                    self.assertEqual(call["body"], "Hushgate")
                    self.assertEqual(call["app_name"], "Hushgate")
                    self.assertEqual(call["app_icon"], app_icon)
                    self.assertEqual(call["hints"], {"desktop-entry": "hushgate", "category": "device",
                                                     "suppress-sound": True})
                    self.assertTrue(program.running())


if __name__ == "__main__":
    if not os.environ.get("HUSHGATE_BINARY"):
        raise HarnessError("set HUSHGATE_BINARY to the built program")
    unittest.main()
