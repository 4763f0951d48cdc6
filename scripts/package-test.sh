#!/usr/bin/env bash
# Installs the built package in a fresh Debian 12 folder (minbase, no systemd,
# nothing of this machine's), with apt-get resolving its dependencies from the
# archive, then runs tests/package/ there against /usr/bin/hushgate. Needs root
# and debootstrap. The base system is made once and kept under $TMPDIR.
#   scripts/package-test.sh build/package/hushgate_VERSION_ARCH.deb
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "package-test: run as root" >&2; exit 2; }
deb=$(readlink -f "${1:?usage: package-test.sh PACKAGE.deb}")
root=$(cd "$(dirname "$0")/.." && pwd)
top=${TMPDIR:-/tmp}/hushgate-package-test
base=$top/base
work=$top/run

mirror=$(grep -h '^URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -m1 '/debian$' || true)
[ -n "$mirror" ] || mirror=$(grep -h '^deb ' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | grep -m1 debian || true)
if [ ! -x "$base/bin/bash" ]; then
  rm -rf "$base"
  mkdir -p "$base"
  echo "package-test: making the base system (once)"
  debootstrap --variant=minbase --include=ca-certificates bookworm "$base" "$mirror" >"$top/base.log" 2>&1 ||
    { echo "package-test: debootstrap failed, see $top/base.log" >&2; exit 2; }
fi

umount -l "$work/proc" "$work/dev" "$work/sys" 2>/dev/null || true
rm -rf "$work"
mkdir -p "$work"
cp -a "$base/." "$work/"
cp /etc/resolv.conf "$work/etc/resolv.conf" 2>/dev/null || true
mkdir -p "$work/root/check/tests"
cp "$deb" "$work/root/check/"
cp -r "$root/tests/testsession" "$root/tests/package" "$work/root/check/tests/"
mount -t proc proc "$work/proc"
mount --rbind /dev "$work/dev"
mount -t sysfs sys "$work/sys"
trap 'umount -l "$work/proc" "$work/dev" "$work/sys" 2>/dev/null' EXIT

# Only what a headless session needs besides the package: the package itself
# brings every library and plugin the program runs with, or the test fails.
session_pkgs=(xvfb xauth dbus dunst pulseaudio pulseaudio-utils haskell-status-notifier-item-utils
  haskell-gtk-sni-tray-utils python3 python3-gi gir1.2-glib-2.0 dex desktop-file-utils)
chroot "$work" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  DEBIAN_FRONTEND=noninteractive bash -euc "
    cd /root/check
    apt-get update -qq
    apt-get install -y -qq ./$(basename "$deb") >/root/check/install.log 2>&1 || { cat /root/check/install.log; exit 1; }
    echo 'package-test: installed with'; dpkg-query -W -f='\${Depends}\n' hushgate
    apt-get install -y -qq --no-install-recommends ${session_pkgs[*]} >/root/check/session.log 2>&1 ||
      { cat /root/check/session.log; exit 1; }
    cd tests/package && PYTHONPATH=/root/check/tests /usr/bin/python3 -m unittest -v test_installed"
echo "package-test: passed"
