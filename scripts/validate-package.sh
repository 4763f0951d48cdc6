#!/usr/bin/env bash
# Checks what a desktop and a package manager read of Hushgate: the launcher's
# desktop entry, the AppStream metadata, the manual pages, and the Debian
# package CPack makes from BUILD_DIR (which must hold a built program), with
# lintian failing on any error or warning.
#   scripts/validate-package.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: validate-package.sh BUILD_DIR}" && pwd)
status=0

fail() { echo "validate-package: $*" >&2; status=1; }

# Both as written and as installed, with every catalog's translations merged in.
for entry in "$root/resources/hushgate.desktop" "$build/merged/hushgate.desktop"; do
  out=$(desktop-file-validate --warn-kde "$entry" 2>&1) || fail "desktop entry $entry: $out"
  if grep -qE 'error|warning' <<<"$out"; then fail "desktop entry $entry: $out"; fi
done

for metainfo in "$root/resources/io.hushgate.Hushgate.metainfo.xml" "$build/merged/io.hushgate.Hushgate.metainfo.xml"; do
  appstreamcli validate --no-net --no-color "$metainfo" || fail "AppStream metadata $metainfo does not validate"
done

for page in "$root"/man/*.1; do
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null) || fail "cannot format $page"
  [ -z "$warnings" ] || fail "$page: $warnings"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack failed"
else
  deb=$(ls "$work"/hushgate_*.deb)
  echo "validate-package: $(basename "$deb")"
  # Run as root here; lintian says so on stderr, which is no finding.
  lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2> >(grep -v 'running with root privileges' >&2) ||
    fail "lintian found errors or warnings in $(basename "$deb")"
fi
exit $status
