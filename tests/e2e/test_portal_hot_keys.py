"""The hot keys bound through the desktop portal: the real xdg-desktop-portal
with KDE's backend and kglobalaccel on the test session's X display. A key
press travels through KDE's own grab to the portal's Activated signal and on
to the program, which then holds no X11 grab of its own; the built program in
a headless desktop session (see harness.py)."""

import os
import shutil
import subprocess
import unittest

from testsession.desktop_fakes import log_entries, mute_states
from testsession.harness import HeadlessSession, RETURNING_USER_SETTINGS, end_process, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

MICS = {"hushgate_mic_a": "Mic A", "hushgate_mic_b": "Mic B"}
ALL_LOCKED = {name: True for name in MICS}
NONE_LOCKED = {name: False for name in MICS}
KDE_PORTAL = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
PORTAL = "/usr/libexec/xdg-desktop-portal"
KGLOBALACCEL = "org.kde.kglobalaccel"
KDE_PORTAL_NAME = "org.freedesktop.impl.portal.desktop.kde"


def require_kde_stack():
    if shutil.which("kglobalaccel5") is None:
        raise unittest.SkipTest("kglobalaccel5 is not installed (scripts/install-deps.sh test installs it)")
    for program in (KDE_PORTAL, PORTAL):
        if not os.path.exists(program):
            raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh test installs it)" % program)


def start_kde_portal(session):
    """The KDE stack on the session's display; returns the portal's frontend."""
    env = session.env(XDG_CURRENT_DESKTOP="KDE", QT_QPA_PLATFORM="xcb")
    session._spawn("kglobalaccel5", ["kglobalaccel5"], env=env)
    wait_for(lambda: session.name_owner(KGLOBALACCEL), what="kglobalaccel")
    # The backend must own its name before the frontend asks for it: else the
    # bus starts one of its own, without this environment, and that one offers
    # no GlobalShortcuts (KDE's backend offers them only under XDG_CURRENT_DESKTOP=KDE).
    session._spawn("xdg-desktop-portal-kde", [KDE_PORTAL], env=env)
    wait_for(lambda: session.name_owner(KDE_PORTAL_NAME), what="KDE's portal backend")
    portal = session._spawn("xdg-desktop-portal", [PORTAL], env=env)
    wait_for(lambda: session.name_owner("org.freedesktop.portal.Desktop"), what="the desktop portal")
    return portal


def start_program_beside_kde_portal(session, settings, unlocked):
    """The microphones, the settings, the KDE portal and then the program with
    its menu complete; (portal, program, menu)."""
    for name, description in MICS.items():
        session.load_null_source(name, description)
    session.write_settings(settings, unlocked)
    portal = start_kde_portal(session)
    program = session.start_program()
    return portal, program, session.wait_for_menu(program, STATUS_MENU_ITEMS)


def bound_shortcuts(session):
    """kglobalaccel's shortcuts by component: {component: {name: friendly name}}."""
    bound = {}
    for component in session.call(KGLOBALACCEL, "/kglobalaccel", "org.kde.KGlobalAccel", "allComponents",
                                  None, "(ao)")[0]:
        infos = session.call(KGLOBALACCEL, component, "org.kde.kglobalaccel.Component", "allShortcutInfos",
                             None, "(a(ssssssaiai))")[0]
        bound[component] = {info[0]: info[1] for info in infos}
    return bound


class PortalHotKeysTest(unittest.TestCase):
    def test_hot_keys_bound_through_the_portal_lock_and_unlock_all(self):
        require_kde_stack()
        with HeadlessSession(pulse=True) as session:
            _portal, program, menu = start_program_beside_kde_portal(
                session, RETURNING_USER_SETTINGS, {"hushgate_mic_a": True, "hushgate_mic_b": True})
            wait_for(lambda: mute_states(session, MICS) == NONE_LOCKED, what="the stored lock states")
            start_log = log_entries(menu.layout())

            # The program's shortcuts, under its names, with the preferred keys.
            shortcuts = wait_for(lambda: next((names for names in bound_shortcuts(session).values()
                                               if "hotkey-37" in names), None), what="the portal binding")
            self.assertEqual(shortcuts, {"hotkey-37": "Lock All", "hotkey-32": "Unlock All"})

            subprocess.run(["xdotool", "key", "ctrl+super+l"], env=session.env(), check=True, timeout=10)
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="Control-Super-L to lock all")
            self.assertEqual(log_entries(menu.layout()), ["All Microphones Locked"] + start_log)

            # Held: the portal repeats the activation, the program acts once.
            subprocess.run(["xdotool", "keydown", "ctrl+super+u", "sleep", "1", "keyup", "ctrl+super+u"],
                           env=session.env(), check=True, timeout=10)
            wait_for(lambda: mute_states(session, MICS) == NONE_LOCKED, what="Control-Super-U to unlock all")
            self.assertEqual(log_entries(menu.layout()),
                             ["All Microphones Unlocked", "All Microphones Locked"] + start_log)
            self.assertTrue(program.running())


class PortalPushToTalkTest(unittest.TestCase):
    def test_held_through_the_portal_the_locked_microphones_are_open_until_release(self):
        require_kde_stack()
        with HeadlessSession(pulse=True) as session:
            portal, program, menu = start_program_beside_kde_portal(
                session, dict(RETURNING_USER_SETTINGS, PushToTalk=True),
                {"hushgate_mic_a": False, "hushgate_mic_b": False})
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="the stored lock states")
            shortcuts = wait_for(lambda: next((names for names in bound_shortcuts(session).values()
                                               if "hotkey-49" in names), None), what="the portal binding")
            self.assertEqual(shortcuts["hotkey-49"], "Push-to-talk")

            # Activated on the press, repeated while held, Deactivated on release.
            subprocess.run(["xdotool", "keydown", "ctrl+super+space"], env=session.env(), check=True, timeout=10)
            wait_for(lambda: mute_states(session, MICS) == NONE_LOCKED, what="the microphones open while held")
            subprocess.run(["xdotool", "sleep", "1"], env=session.env(), check=True, timeout=10)
            self.assertEqual(mute_states(session, MICS), NONE_LOCKED)
            subprocess.run(["xdotool", "keyup", "space", "keyup", "ctrl+super"], env=session.env(), check=True,
                           timeout=10)
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="the microphones locked on release")
            self.assertEqual(log_entries(menu.layout())[0], "Microphones Open While Held")

            # The portal goes away during a hold: no Deactivated can come, and
            # the microphones are locked all the same.
            subprocess.run(["xdotool", "keydown", "ctrl+super+space"], env=session.env(), check=True, timeout=10)
            wait_for(lambda: mute_states(session, MICS) == NONE_LOCKED, what="the microphones open again")
            end_process(portal)
            wait_for(lambda: mute_states(session, MICS) == ALL_LOCKED, what="the microphones locked when the portal went")
            subprocess.run(["xdotool", "keyup", "space", "keyup", "ctrl+super"], env=session.env(), check=True,
                           timeout=10)
            self.assertTrue(program.running())


if __name__ == "__main__":
    unittest.main()
