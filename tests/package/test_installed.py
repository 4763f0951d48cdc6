"""The installed package as a user meets it, in a fresh Debian: /usr/bin/hushgate
in a headless session registers its status item with the whole menu and its
icon, "Start at login" writes an entry that an autostarter starts from
/usr/bin/hushgate, and removing (and purging) the package leaves the user's
settings where they were. Run by scripts/package-test.sh inside the fresh
system, as root, with the package already installed."""

import glob
import os
import shutil
import subprocess
import unittest

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

INSTALLED = "/usr/bin/hushgate"
AUTOSTART_ENTRY = "io.hushgate.Hushgate-autostart.desktop"


# The package file, beside the tests in the fresh system.
PACKAGE = glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "hushgate_*.deb"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def package_files():
    return subprocess.run(["dpkg", "-L", "hushgate"], capture_output=True, text=True).stdout.split()


class InstalledPackageTest(unittest.TestCase):
    def test_installed_program_runs_starts_at_login_and_removal_keeps_settings(self):
        self.assertIn(INSTALLED, package_files())
        os.environ["HUSHGATE_BINARY"] = INSTALLED
        with HeadlessSession(pulse=True) as session:
            config_dirs = os.path.join(session.dir, "xdg")
            os.makedirs(os.path.join(config_dirs, "autostart"))
            session.load_microphone("desk_mic", "Desk Mic")
            program = session.start_program(extra_env={"XDG_CONFIG_DIRS": config_dirs})
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            root = menu.layout()
            self.assertTrue(root.find("Quit").visible)
            # Its images come from the installed share directory: a panel gets pixels.
            _name, pixmaps = session.status_icon(program)
            self.assertTrue(pixmaps and all(w > 0 and h > 0 and data for w, h, data in pixmaps), pixmaps)
            wait_for(lambda: session.source_muted("desk_mic"), what="the microphone to be locked")

            start_at_login = root.find("Start at login")
            menu.click(start_at_login.children[0].id)
            entry = os.path.join(session.config_home, "autostart", AUTOSTART_ENTRY)
            wait_for(lambda: os.path.exists(entry), what="the autostart entry")
            validation = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual(validation.returncode, 0, validation.stdout)
            started = subprocess.run(["dex", "--autostart", "--dry-run"],
                                     env=session.env(XDG_CONFIG_DIRS=config_dirs), capture_output=True, text=True,
                                     timeout=30)
            self.assertIn("Executing command: " + INSTALLED, started.stdout + started.stderr)

            menu.click(menu.layout().find("Quit").id)
            self.assertEqual(program.wait(), 0)
            settings = session.settings_path()
            before = read(settings)
            self.assertTrue(before)

            # Removed, then installed again and purged: neither touches a home directory.
            for action in ("remove", "reinstall", "purge"):
                command = ["apt-get", "install", "-y", "-qq", *PACKAGE] if action == "reinstall" else \
                    ["apt-get", action, "-y", "-qq", "hushgate"]
                result = subprocess.run(command, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                                        capture_output=True, text=True)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertEqual(os.path.exists(INSTALLED), action == "reinstall")
                self.assertEqual(read(settings), before, "settings after " + action)
            self.assertFalse(shutil.which("hushgate"))


if __name__ == "__main__":
    unittest.main()
