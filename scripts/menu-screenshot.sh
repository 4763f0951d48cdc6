#!/usr/bin/env bash
# Takes screenshots of the program as a panel shows it, in private headless
# sessions (X server, session bus, tray host, notification daemon and a sound
# server with two virtual microphones), so a person can look at them:
# - OUTPUT.png: the status menu opened by a left click on the icon;
# - OUTPUT-panels.png: the icon on a light and on a dark panel, locked and
#   open and both frames of its blink, with the program installed (the item sends the theme name with the
#   pixmaps) and not, then the symbolic icons in each panel's text colour as a
#   panel that recolours draws them; each at the panel's size and enlarged.
#   scripts/menu-screenshot.sh OUTPUT.png [PROGRAM]
# PROGRAM defaults to $HUSHGATE_BINARY, then build/plain/hushgate; its build
# directory's install rules lay out the icon theme.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 OUTPUT.png [PROGRAM]" >&2; exit 2; }
here=$(cd "$(dirname "$0")/.." && pwd)
output=$(realpath -m -- "$1")
export HUSHGATE_BINARY=$(realpath -m -- "${2:-${HUSHGATE_BINARY:-$here/build/plain/hushgate}}")
[ -x "$HUSHGATE_BINARY" ] || { echo "no program at $HUSHGATE_BINARY" >&2; exit 1; }

prefix=$(mktemp -d -t hushgate-screenshot.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$(dirname "$HUSHGATE_BINARY")" --prefix "$prefix" >/dev/null

PYTHONPATH="$here/tests" /usr/bin/python3 - "$output" "$prefix/share" <<'PY'
import os
import shutil
import subprocess
import sys
import tempfile
import time

from testsession.harness import HeadlessSession, wait_for
from testsession.menu_layout import STATUS_MENU_ITEMS

output, installed_share = sys.argv[1], sys.argv[2]
base = output[:-4] if output.endswith(".png") else output
work = tempfile.mkdtemp(prefix="hushgate-shots.")
PANEL = 32


def run(session, *args):
    return subprocess.run(list(args), env=session.env(), check=True, capture_output=True, text=True).stdout.strip()


def start(session, theme, colour, data_dirs):
    """The tray host in a GTK theme and a panel colour, and the program, both
    seeing data_dirs."""
    session._spawn("tray", ["gtk-sni-tray-standalone", "--top", "--end", "--size", str(PANEL), "--color", colour],
                   env=session.env(GDK_BACKEND="x11", GTK_THEME=theme, XDG_DATA_DIRS=data_dirs))
    wait_for(session.host_registered, what="the tray host")
    session.load_null_source("screenshot_mic_desk", "Desk Microphone")
    session.load_null_source("screenshot_mic_headset", "Headset Microphone")
    program = session.start_program(extra_env={"XDG_DATA_DIRS": data_dirs})
    menu = session.wait_for_menu(program, STATUS_MENU_ITEMS)
    bar = run(session, "xdotool", "search", "--onlyvisible", "--name", "^gtk-sni-tray-standalone$").split()[0]
    geometry = dict(line.split("=", 1) for line in
                    run(session, "xdotool", "getwindowgeometry", "--shell", bar).splitlines())
    return program, menu, {key: int(geometry[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")}


def icon_crop(session, bar, path, settle=1.5):
    shot = os.path.join(work, "root.png")
    time.sleep(settle)  # the host redraws after the item's NewIcon
    session.screenshot(shot)
    height = bar["HEIGHT"]
    x = bar["X"] + bar["WIDTH"] - 2 * height
    run(session, "convert", shot, "-crop", "%dx%d+%d+%d" % (2 * height, height, x, bar["Y"]), "+repage", path)


def differs(first, second):
    """Whether two crops show different pictures (not a redraw's stray pixel)."""
    result = subprocess.run(["compare", "-metric", "AE", first, second, "null:"], capture_output=True, text=True)
    return float(result.stderr.split()[0]) > 20


def wait_for_label(menu, index, label):
    wait_for(lambda: menu.layout().children[index].label == label, what=label)


crops = []
for theme, colour, panel in (("Adwaita", "#f6f5f4", "light"), ("Adwaita:dark", "#242424", "dark")):
    for data_dirs, lookup in ((installed_share + ":/usr/share", "installed"), (work + "/none", "not installed")):
        with HeadlessSession(pulse=True, tray_host=False) as session:
            program, menu, bar = start(session, theme, colour, data_dirs)
            wait_for_label(menu, 1, "Lock All")
            locked = os.path.join(work, "%s-%s-locked.png" % (panel, lookup.replace(" ", "")))
            icon_crop(session, bar, locked)
            menu.click(menu.layout().find("Unlock All").id)
            wait_for(lambda: menu.layout().find("Unlock All").checked, what="unlock all")
            opened = os.path.join(work, "%s-%s-open.png" % (panel, lookup.replace(" ", "")))
            icon_crop(session, bar, opened)
            crops.append(("%s panel, %s" % (panel, lookup), locked, opened))
            # A recording on the unlocked microphone: the icon blinks between
            # the alert and the blank frame.
            session.start_recording("screenshot_mic_desk")
            frames = []
            for attempt in range(16):
                frame = os.path.join(work, "%s-%s-blink-%d.png" % (panel, lookup.replace(" ", ""), attempt))
                icon_crop(session, bar, frame, settle=1.0 if attempt == 0 else 0.2)
                if all(differs(frame, seen) for seen in [opened, *frames]):
                    frames.append(frame)
                if len(frames) == 2:
                    break
            blink = frames if len(frames) == 2 else [opened, opened]
            crops.append(("%s panel, %s, blink" % (panel, lookup), *blink))

# One sheet: a row per panel and lookup, locked then open, as drawn and at 4x.
rows = []
for label, locked, opened in crops:
    row = os.path.join(work, "row-%d.png" % len(rows))
    subprocess.run(["convert", "(", locked, opened, "+append", ")", "(", locked, opened, "+append", "-scale", "400%",
                    ")", "-background", "#808080", "-gravity", "center", "+append", "-gravity", "west",
                    "-splice", "190x0", "-font", "DejaVu-Sans", "-pointsize", "14", "-fill", "white",
                    "-annotate", "+8+0", label, row], check=True)
    rows.append(row)
# The symbolic icons as a panel that recolours them draws them: in its text
# colour (the tray host here takes the pixmaps).
symbolic = os.path.join(installed_share, "icons", "hicolor", "scalable", "status")
recolouring = [] if shutil.which("rsvg-convert") else ["(symbolic icons left out: no rsvg-convert, librsvg2-bin)"]
for panel, background, text in (("light", "#f6f5f4", "#2e3436"), ("dark", "#242424", "#ffffff")):
    if recolouring:
        break
    drawn = []
    for name in ("locked", "open"):
        with open(os.path.join(symbolic, "hushgate-%s-symbolic.svg" % name)) as f:
            svg = f.read().replace("#888888", text)
        recoloured = os.path.join(work, "%s-%s.svg" % (panel, name))
        with open(recoloured, "w") as f:
            f.write(svg)
        png = recoloured[:-4] + ".png"
        subprocess.run(["rsvg-convert", "-w", "22", "-h", "22", "-o", png, recoloured], check=True)
        drawn.append(png)
    pair = os.path.join(work, "%s-symbolic.png" % panel)
    subprocess.run(["convert", "(", drawn[0], drawn[1], "-background", background, "-gravity", "center",
                    "-extent", "%dx%d" % (PANEL, PANEL), "+append", ")", pair], check=True)
    row = os.path.join(work, "row-%d.png" % len(rows))
    subprocess.run(["convert", "(", pair, ")", "(", pair, "-scale", "400%", ")", "-background", "#808080",
                    "-gravity", "center", "+append", "-gravity", "west", "-splice", "190x0", "-font", "DejaVu-Sans",
                    "-pointsize", "14", "-fill", "white", "-annotate", "+8+0", "%s panel, symbolic" % panel, row],
                   check=True)
    rows.append(row)
subprocess.run(["convert", *rows, "-background", "#808080", "-append", base + "-panels.png"], check=True)
print(base + "-panels.png", *recolouring)

# The menu, opened by a left click on the icon as a user does. The panel draws the
# exported menu itself, so the new window may be the panel's rather than the program's.
with HeadlessSession(pulse=True, tray_host=False) as session:
    program, menu, bar = start(session, "Adwaita", "#f6f5f4", installed_share + ":/usr/share")
    x = bar["X"] + bar["WIDTH"] - bar["HEIGHT"] // 2
    y = bar["Y"] + bar["HEIGHT"] // 2

    def visible_windows():
        return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""],
                                  env=session.env(), capture_output=True, text=True).stdout.split())

    before = visible_windows()
    run(session, "xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
    wait_for(lambda: visible_windows() - before, what="the menu to open")
    # A new window may be the start-up notification's rather than the menu's.
    time.sleep(2.5)
    session.screenshot(output)
    print(output)
PY
