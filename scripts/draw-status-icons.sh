#!/usr/bin/env bash
# Draws the program's icons into resources/ (run by hand after a change; the
# results are committed):
# - the five status images as hicolor status icons: a symbolic SVG that a panel
#   recolours (hushgate-locked-symbolic, ...), a full SVG with a light glyph
#   over a dark halo, so it reads on light and dark panels alike, and PNGs of
#   it at every size a panel asks for;
# - the same five at 64 px under the images' own names ("Status lock.png", ...);
# - the application icon, as SVG and PNGs.
# Locked and open differ at a glance, down to 16 px: a solid padlock against a
# hollow one with its shackle lifted clear of it; in the full icons the solid
# padlock is also amber, which stands out on light and dark panels alike.
# Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/resources}
theme=$out/icons/hicolor
sizes="16 22 24 32 48 64"
app_sizes="16 22 24 32 48 64 128 256"

# The glyphs, on a 64 grid, as filled shapes only (panels recolour fills).
mic_at() {  # centre x, capsule half width, cradle outer radius
  local x=$1 w=$2 r=$3 t=4
  cat <<SVG
<rect x="$((x - w))" y="4" width="$((2 * w))" height="32" rx="$w"/>
<path d="M $((x - r)),24 A $r,$r 0 0 0 $((x + r)),24 L $((x + r - t)),24 A $((r - t)),$((r - t)) 0 0 1 $((x - r + t)),24 Z"/>
<rect x="$((x - 2))" y="$((24 + r - 1))" width="4" height="$((50 - 24 - r + 1))"/>
<rect x="$((x - 10))" y="50" width="20" height="5" rx="2"/>
SVG
}
mic_outline_at() {  # the microphone drawn as an outline: the dim blink frame
  local x=$1 w=9 r=15 t=4
  cat <<SVG
<path fill-rule="evenodd" d="M $((x - w)),13 A $w,$w 0 0 1 $((x + w)),13 V 27 A $w,$w 0 0 1 $((x - w)),27 Z M $((x - w + t)),13 A $((w - t)),$((w - t)) 0 0 1 $((x + w - t)),13 V 27 A $((w - t)),$((w - t)) 0 0 1 $((x - w + t)),27 Z"/>
<path d="M $((x - r)),24 A $r,$r 0 0 0 $((x + r)),24 L $((x + r - t)),24 A $((r - t)),$((r - t)) 0 0 1 $((x - r + t)),24 Z"/>
<rect x="$((x - 2))" y="$((24 + r - 1))" width="4" height="$((50 - 24 - r + 1))"/>
<rect x="$((x - 10))" y="50" width="20" height="5" rx="2"/>
SVG
}
lock_closed='<path d="M 38,38 V 29 A 10,10 0 0 1 58,29 V 38 H 53 V 29 A 5,5 0 0 0 43,29 V 38 Z"/>
<path fill-rule="evenodd" d="M 38,36 H 58 A 4,4 0 0 1 62,40 V 58 A 4,4 0 0 1 58,62 H 38 A 4,4 0 0 1 34,58 V 40 A 4,4 0 0 1 38,36 Z M 48,43 A 4,4 0 0 0 46,50.5 V 55 H 50 V 50.5 A 4,4 0 0 0 48,43 Z"/>'
lock_open='<path d="M 53,38 V 17 A 10,10 0 0 0 33,17 V 22 H 38 V 17 A 5,5 0 0 1 48,17 V 38 Z"/>
<path fill-rule="evenodd" d="M 38,36 H 58 A 4,4 0 0 1 62,40 V 58 A 4,4 0 0 1 58,62 H 38 A 4,4 0 0 1 34,58 V 40 A 4,4 0 0 1 38,36 Z M 39,41 V 57 H 57 V 41 Z"/>'
rays='<rect x="3" y="12" width="9" height="4" rx="2" transform="rotate(30 7.5 14)"/>
<rect x="2" y="24" width="9" height="4" rx="2"/>
<rect x="3" y="36" width="9" height="4" rx="2" transform="rotate(-30 7.5 38)"/>
<rect x="52" y="12" width="9" height="4" rx="2" transform="rotate(-30 56.5 14)"/>
<rect x="53" y="24" width="9" height="4" rx="2"/>
<rect x="52" y="36" width="9" height="4" rx="2" transform="rotate(30 56.5 38)"/>'
info='<path fill-rule="evenodd" d="M 32,4 A 28,28 0 1 1 31.99,4 Z M 32,13 A 5,5 0 1 0 32.01,13 Z M 27,25 H 37 V 51 H 27 Z"/>'

glyph() {  # status name -> its shapes
  case $1 in
    locked) mic_at 19 7 13; echo "$lock_closed" ;;
    open) mic_at 19 7 13; echo "$lock_open" ;;
    alert) mic_at 32 9 15; echo "$rays" ;;
    blank) mic_outline_at 32 ;;
    info) echo "$info" ;;
  esac
}
accent() {  # status name -> the shapes drawn in the accent colour in the full icons
  [ "$1" = locked ] && echo "$lock_closed" || true
}
plain() {  # status name -> the other shapes
  if [ "$1" = locked ]; then mic_at 19 7 13; else glyph "$1"; fi
}
opacity() { [ "$1" = blank ] && echo 0.55 || echo 1; }

symbolic() {  # name: one colour, the theme's text colour where the panel sets it
  cat <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 64 64">
<style id="current-color-scheme" type="text/css">.ColorScheme-Text { color:#888888; }</style>
<g class="ColorScheme-Text" fill="currentColor" opacity="$(opacity "$1")">
$(glyph "$1")
</g>
</svg>
SVG
}
full() {  # name: light glyph over a dark halo
  local shapes; shapes=$(glyph "$1")
  cat <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<g opacity="$(opacity "$1")">
<g fill="#1c1c1c" stroke="#1c1c1c" stroke-width="5" stroke-linejoin="round">
$shapes
</g>
<g fill="#f4f4f4">
$(plain "$1")
</g>
<g fill="#f2b01e">
$(accent "$1")
</g>
</g>
</svg>
SVG
}

mkdir -p "$theme/scalable/status" "$theme/scalable/apps"
declare -A image=([locked]="Status lock" [open]="Status open" [alert]="Status alert" [blank]="Status blank"
                  [info]="Icon info")
for name in locked open alert blank info; do
  symbolic "$name" >"$theme/scalable/status/hushgate-$name-symbolic.svg"
  full "$name" >"$theme/scalable/status/hushgate-$name.svg"
  for size in $sizes; do
    mkdir -p "$theme/${size}x${size}/status"
    rsvg-convert -w "$size" -h "$size" -o "$theme/${size}x${size}/status/hushgate-$name.png" \
      "$theme/scalable/status/hushgate-$name.svg"
  done
  cp "$theme/64x64/status/hushgate-$name.png" "$out/${image[$name]}.png"
done

# The application: the locked glyph, white on a deep blue tile.
cat >"$theme/scalable/apps/hushgate.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<rect x="1" y="1" width="62" height="62" rx="14" fill="#1f4e8c"/>
<g transform="translate(8 8) scale(0.75)" fill="#ffffff">
$(glyph locked)
</g>
</svg>
SVG
for size in $app_sizes; do
  mkdir -p "$theme/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" -o "$theme/${size}x${size}/apps/hushgate.png" "$theme/scalable/apps/hushgate.svg"
done
