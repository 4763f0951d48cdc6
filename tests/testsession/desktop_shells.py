"""The real desktop shells on a headless session's X server, and the screen
read as a user reads it.

GNOME Shell 43 runs as the X11 window and compositing manager, with the
session's bus (from which it starts dconf), a private system bus of the
session's own (it asks it for a login manager and finds none) and, when asked,
Debian's AppIndicator extension enabled through gsettings. Plasma 5.27 is
kwin_x11, kded5 (whose module is the StatusNotifierWatcher) and plasmashell
with its default panel. Neither draws its menus where D-Bus can read them: the
screen is read by OCR (tesseract), of a grey-scale, twice-enlarged screenshot
with dark backgrounds inverted.

A shell that is not installed skips its test, as every daemon of the session
does.
"""

import os
import shutil
import subprocess
import unittest

from testsession.harness import HarnessError, wait_for

APPINDICATOR_UUID = "ubuntu-appindicators@ubuntu.com"
SHELL_START_TIMEOUT = 90.0

SYSTEM_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def require(*programs):
    for program in programs:
        if shutil.which(program) is None:
            raise unittest.SkipTest("%s is not installed (scripts/install-deps.sh test installs it)" % program)


def start_system_bus(session):
    """A system bus of the session's own; returns its address."""
    path = os.path.join(session.dir, "system_bus")
    config = os.path.join(session.dir, "system-bus.conf")
    with open(config, "w") as f:
        f.write(SYSTEM_BUS_CONFIG % path)
    session.start_daemon("system-bus", ["dbus-daemon", "--nofork", "--config-file=" + config],
                         lambda: os.path.exists(path), "the session's system bus")
    return "unix:path=" + path


def start_gnome_shell(session, appindicator=True):
    """GNOME Shell on the session's display; returns the environment the
    program gets in such a session."""
    require("gnome-shell", "gsettings")
    extension = "/usr/share/gnome-shell/extensions/" + APPINDICATOR_UUID
    if appindicator and not os.path.isdir(extension):
        raise unittest.SkipTest("the AppIndicator extension is not installed (gnome-shell-extension-appindicator)")
    desktop = {"DBUS_SYSTEM_BUS_ADDRESS": start_system_bus(session), "XDG_CURRENT_DESKTOP": "GNOME",
               "XDG_SESSION_TYPE": "x11"}
    env = session.env(GDK_BACKEND="x11", **desktop)
    enabled = "['%s']" % APPINDICATOR_UUID if appindicator else "@as []"
    subprocess.run(["gsettings", "set", "org.gnome.shell", "enabled-extensions", enabled], env=env, check=True,
                   timeout=30, capture_output=True)
    # Ready once it serves notifications, which it does after its panel is up;
    # with the extension, once that has registered its host.
    ready = session.host_registered if appindicator else (
        lambda: session.name_owner("org.freedesktop.Notifications") is not None)
    session.start_daemon("gnome-shell", ["gnome-shell", "--x11", "--replace"], ready, "GNOME Shell", env=env,
                         timeout=SHELL_START_TIMEOUT)
    return desktop


def start_plasma(session):
    """kwin_x11, kded5 and plasmashell; returns the program's environment."""
    require("kwin_x11", "kded5", "plasmashell")
    if not os.path.isdir("/usr/share/plasma/shells/org.kde.plasma.desktop"):
        raise unittest.SkipTest("Plasma's desktop shell is not installed (plasma-desktop)")
    desktop = {"DBUS_SYSTEM_BUS_ADDRESS": start_system_bus(session), "XDG_CURRENT_DESKTOP": "KDE",
               "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5", "XDG_SESSION_TYPE": "x11"}
    env = session.env(QT_QPA_PLATFORM="xcb", **desktop)
    session.start_daemon("kwin", ["kwin_x11", "--replace"], lambda: True, "kwin_x11", env=env)
    session.start_daemon("kded5", ["kded5"], lambda: session.name_owner("org.kde.StatusNotifierWatcher"),
                         "kded5's StatusNotifierWatcher", env=env, timeout=SHELL_START_TIMEOUT)
    session.start_daemon("plasmashell", ["plasmashell", "--no-respawn"], session.host_registered, "plasmashell",
                         env=env, timeout=SHELL_START_TIMEOUT)
    return desktop


class Word:
    def __init__(self, text, left, top, width, height, line):
        self.text, self.left, self.top, self.width, self.height, self.line = text, left, top, width, height, line

    @property
    def centre(self):
        return self.left + self.width // 2, self.top + self.height // 2


def _magick(*args):
    return subprocess.run(["convert", *args], check=True, capture_output=True, timeout=60).stdout


def read_screen(session, name):
    """The words on the screen, with their places on it; the screenshot is
    kept in the session's log folder as NAME.png."""
    require("tesseract", "convert")
    shot = os.path.join(session.log_dir, name + ".png")
    session.screenshot(shot)
    # For a look at what the test saw: HUSHGATE_KEEP_SCREENS=DIR keeps a copy.
    if os.environ.get("HUSHGATE_KEEP_SCREENS"):
        shutil.copy(shot, os.environ["HUSHGATE_KEEP_SCREENS"])
    mean = float(_magick(shot, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"))
    prepared = os.path.join(session.log_dir, name + "-ocr.png")
    _magick(shot, "-colorspace", "Gray", *(["-negate"] if mean < 0.5 else []), "-resize", "200%", prepared)
    tsv = subprocess.run(["tesseract", prepared, "-", "tsv"], check=True, capture_output=True, text=True,
                         timeout=120).stdout
    words = []
    for row in tsv.splitlines()[1:]:
        fields = row.split("\t")
        if len(fields) < 12 or not fields[11].strip():
            continue
        block, paragraph, line = fields[2], fields[3], fields[4]
        left, top, width, height = (int(value) // 2 for value in fields[6:10])
        words.append(Word(fields[11].strip(), left, top, width, height, (block, paragraph, line)))
    return words


def find_phrase(words, phrase):
    """The first place the words of `phrase` stand together on one line: the
    Word of its first word, or None."""
    wanted = phrase.split()
    for i in range(len(words) - len(wanted) + 1):
        run = words[i:i + len(wanted)]
        if all(word.line == run[0].line for word in run) and [w.text for w in run] == wanted:
            return run[0]
    return None


def wait_for_phrases(session, phrases, name, timeout=20.0):
    """Reads the screen until every phrase is on it; returns the words."""
    seen = {}

    def all_there():
        words = read_screen(session, name)
        seen["words"] = words
        return words if all(find_phrase(words, phrase) for phrase in phrases) else None

    try:
        return wait_for(all_there, timeout=timeout, interval=0.5, what="%s on the screen" % ", ".join(phrases))
    except HarnessError:
        text = " ".join(word.text for word in seen.get("words", []))
        raise HarnessError("not all of %s on the screen; it reads: %s" % (phrases, text)) from None


def _grey_rows(path, box):
    """The grey levels of the box (x, y, width, height) of a screenshot."""
    x, y, width, height = box
    data = _magick(path, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", "-colorspace", "Gray",
                   "-depth", "8", "gray:-")
    return [data[row * width:(row + 1) * width] for row in range(height)]


def settled_screenshot(session, path, box, timeout=20.0):
    """A screenshot once the box (x, y, width, height) has stopped changing:
    a panel fills in its own icons for a while after it starts."""
    previous = None

    def settled():
        nonlocal previous
        session.screenshot(path)
        rows = _grey_rows(path, box)
        same = rows == previous
        previous = rows
        return same

    wait_for(settled, timeout=timeout, interval=1.0, what="the panel to settle")
    return path


def new_icon_centre(before, after, box):
    """Where a status icon appeared in the box (x, y, width, height) between
    two screenshots: the centre of the run of changed columns with the most
    changed pixels (a clock's digit that turned meanwhile changes fewer), or
    None."""
    old, new = _grey_rows(before, box), _grey_rows(after, box)
    changed = [[abs(a - b) > 40 for a, b in zip(row_old, row_new)] for row_old, row_new in zip(old, new)]
    counts = [sum(row[column] for row in changed) for column in range(box[2])]
    runs, run = [], []
    for column, count in enumerate(counts):
        if count:
            if run and column - run[-1] > 4:
                runs.append(run)
                run = []
            run.append(column)
    if run:
        runs.append(run)
    if not runs:
        return None
    best = max(runs, key=lambda columns: sum(counts[column] for column in columns))
    rows = [index for index, row in enumerate(changed) if any(row[column] for column in best)]
    return box[0] + (best[0] + best[-1]) // 2, box[1] + (rows[0] + rows[-1]) // 2
