#!/usr/bin/env bash
# Installs what building, running or testing Hushgate needs, from Debian's
# repositories only. Already installed packages are skipped, so a second run
# costs a few dpkg queries.
#   scripts/install-deps.sh run    packages to build and run on a desktop
#   scripts/install-deps.sh test   those plus the daemons the tests start
#   scripts/install-deps.sh package  those to build the Debian package and test it
#   scripts/install-deps.sh bench  those plus the peers the benchmark compares with
set -euo pipefail

build_pkgs=(
  cmake ninja-build g++ pkg-config make
  qt6-base-dev libpulse-dev libpipewire-0.3-dev libicu-dev libglib2.0-dev libxcb1-dev libxcb-xfixes0-dev libxcb-xinput-dev
  libgtest-dev libgmock-dev libsystemd-dev gettext
)
run_pkgs=(
  libqt6dbus6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins qt6-wayland libglib2.0-bin qt6-gtk-platformtheme
)
# The validators of the desktop entry, the AppStream data, the manual pages and
# the package (CPack's dependency list needs dpkg-shlibdeps and file).
package_check_pkgs=(
  desktop-file-utils appstream lintian dpkg-dev file man-db
)
# The recorders people use, whose names and pids the tests check as each server
# reports them (about 95 MB on disk, ffmpeg the most of it).
recorder_pkgs=(
  alsa-utils ffmpeg sox libsox-fmt-pulse gstreamer1.0-tools gstreamer1.0-pulseaudio gstreamer1.0-pipewire
)
test_pkgs=(
  xvfb xauth dbus dbus-x11 dunst pulseaudio pulseaudio-utils
  pipewire pipewire-pulse wireplumber
  haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  xdotool imagemagick x11-utils dex python3 python3-dbus python3-gi
  xfce4-panel lxqt-panel trayer
  xdg-desktop-portal xdg-desktop-portal-kde libkf5globalaccel-bin weston
  fonts-dejavu-core xclip clang-format git librsvg2-bin
  # The locale sources the tests compile a German and a French session from.
  locales
  "${package_check_pkgs[@]}" "${recorder_pkgs[@]}"
)

# The desktop shells the program is tried in as its users meet it: GNOME Shell
# with and without the AppIndicator extension (gjs runs its notification
# service), Plasma's panel, and the OCR that reads what they draw (about 300 MB
# to fetch, 900 MB on disk).
shell_pkgs=(
  gnome-shell gnome-shell-extension-appindicator gjs
  plasma-desktop plasma-workspace kwin-x11
  tesseract-ocr tesseract-ocr-eng
)
test_pkgs+=("${shell_pkgs[@]}")

bench_pkgs=(
  pasystray
)

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
case "${1:-run}" in
  test) want+=("${test_pkgs[@]}") ;;
  package) want+=("${package_check_pkgs[@]}" debootstrap) ;;
  bench) want+=("${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
"${sudo[@]}" apt-get update -qq
# A package this distribution's archive does not carry is named and skipped,
# so the rest still installs (the tests that need it will say what is missing).
available=()
for p in "${missing[@]}"; do
  if apt-cache show "$p" >/dev/null 2>&1; then available+=("$p"); else echo "Not in this archive, skipped: $p" >&2; fi
done
[ ${#available[@]} -eq 0 ] && exit 0
echo "Installing: ${available[*]}"
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${available[@]}"
