"""Settings that cannot be saved or read are told: the settings folder on a
full file system (a 64 KiB tmpfs in a mount namespace of the program's own),
and a settings file that cannot be read at start; the built program in a
headless desktop session (see testsession/harness.py)."""

import glob
import json
import os
import subprocess
import time
import unittest

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS, UNLOCK_ALL

NOT_SAVED = "Hushgate could not save its settings"
NOT_READ = "Hushgate could not read its settings"

# Run as `sh -c MOUNT_AND_RUN sh DIRECTORY STAGED PROGRAM ARGS...`: the settings
# directory becomes a 64 KiB tmpfs seen by the program alone, holding a copy of
# the staged settings file; then the program takes the shell's place (and pid).
MOUNT_AND_RUN = """set -e
dir="$1"; staged="$2"; shift 2
mount --make-rprivate /
mount -t tmpfs -o size=64k,mode=0700 hushgate-full "$dir"
cp "$staged" "$dir/settings.json"
chmod 600 "$dir/settings.json"
exec "$@"
"""


def read_json(path):
    with open(path) as f:
        return json.load(f)


def mount_namespaces_allowed():
    return subprocess.run(["unshare", "-m", "true"], capture_output=True).returncode == 0


class SettingsTroubleTest(unittest.TestCase):
    def test_a_full_file_system_is_told_once_and_the_next_save_after_space_is_freed_is_silent(self):
        if not mount_namespaces_allowed():
            self.skipTest("this session may not make a mount namespace (unshare -m needs root)")
        for pipewire in (False, True):
            with self.subTest(server="pipewire" if pipewire else "pulseaudio"):
                self.full_file_system(pipewire)

    def full_file_system(self, pipewire):
        with HeadlessSession(pulse=not pipewire, pipewire=pipewire, settings=None) as session:
            directory = os.path.dirname(session.settings_path())
            os.makedirs(directory, mode=0o700)
            staged = os.path.join(session.dir, "staged-settings.json")
            with open(staged, "w") as f:
                json.dump({"settings": {"DataVersion": "2.0", "Sound": True, "AutoLock": True},
                           "devices": {"hg_mic": False}}, f)
            session.load_microphone("hg_mic", "Desk Mic")
            notifications = session.notification_monitor()
            program = session.start_program(wrapper=["unshare", "-m", "sh", "-c", MOUNT_AND_RUN, "sh", directory,
                                                     staged])
            menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: "All microphones are locked" in notifications.summaries(), what="the start-up summary")
            # The program's own view of its settings directory: the tmpfs.
            seen = "/proc/%d/root%s" % (program.pid, directory)
            settings = os.path.join(seen, "settings.json")
            wait_for(lambda: "Log event 0" in read_json(settings)["settings"], what="the start-up save")

            # Filled to the last byte.
            filler = os.path.join(seen, "filler")
            fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
            try:
                while os.write(fd, b"\0" * 4096) > 0:
                    pass
            except OSError:
                pass
            finally:
                os.close(fd)
            with open(settings, "rb") as f:
                before = f.read()

            # A change from the menu: told, with the reason and the file.
            sound = menu.layout().find("Sound alert when accessed")
            menu.click(sound.children[1].id)
            wait_for(lambda: NOT_SAVED in notifications.summaries(), what="the notification of the failed save")
            told = [call for call in notifications.notifications() if call["summary"] == NOT_SAVED]
            self.assertIn("No space left on device", told[0]["body"])
            self.assertIn(session.settings_path(), told[0]["body"])
            self.assertEqual(menu.layout().children[69].label.rsplit(" - ", 1)[0], NOT_SAVED)

            # An unlock while it is still full: not saved either, and not told again.
            menu.click(menu.layout().children[UNLOCK_ALL].id)
            wait_for(lambda: not session.source_muted("hg_mic"), what="the microphone unlocked")
            time.sleep(1)
            self.assertEqual(notifications.summaries().count(NOT_SAVED), 1, notifications.summaries())
            # The old file whole and valid; nothing half written left beside it.
            with open(settings, "rb") as f:
                self.assertEqual(f.read(), before)
            json.loads(before)
            self.assertEqual(glob.glob(os.path.join(seen, "settings.json.tmp-*")), [])

            # Space again: the next change saves everything pending, and says nothing.
            os.remove(filler)
            autolock = menu.layout().find("Autolock with screensaver/screen lock")
            menu.click(autolock.children[1].id)

            def saved():
                stored = read_json(settings)
                return stored["settings"].get("Sound") is False and stored["settings"].get("AutoLock") is False \
                    and stored["devices"].get("hg_mic") is True
            wait_for(saved, what="the pending changes saved")
            time.sleep(1)
            self.assertEqual(notifications.summaries().count(NOT_SAVED), 1, notifications.summaries())

    def test_a_settings_file_that_cannot_be_read_at_start_is_told_with_the_console_line(self):
        with HeadlessSession(pulse=True, settings=None) as session:
            os.makedirs(os.path.dirname(session.settings_path()), mode=0o700)
            os.mkfifo(session.settings_path(), 0o600)
            notifications = session.notification_monitor()
            program = session.start_program()
            session.wait_for_menu(program, STATUS_MENU_ITEMS)
            wait_for(lambda: NOT_READ in notifications.summaries(), what="the notification of the unreadable file")
            told = [call for call in notifications.notifications() if call["summary"] == NOT_READ]
            self.assertEqual(len(told), 1)
            line = [line for line in program.stderr().splitlines() if "cannot be read right now" in line]
            self.assertEqual(len(line), 1, program.stderr())
            self.assertEqual(told[0]["body"], line[0])
            self.assertIn(session.settings_path(), told[0]["body"])
            self.assertIn("it is not a regular file", told[0]["body"])


if __name__ == "__main__":
    unittest.main()
