#!/usr/bin/env bash
# Draws the five status images: a light glyph over a dark halo, so each reads
# on light and dark panels alike.
set -euo pipefail
out=${1:?output dir}
dark='#1c1c1c'; light='#ececec'
keyhole="stroke none fill '$dark' circle 49,50 49,47 rectangle 47.5,50 50.5,56"

# mic X: draws the microphone centred on x=X as line art with width W in colour C
mic() {
  local x=$1 w=$2 c=$3 fill=$4
  cat <<MVG
stroke '$c' stroke-width $w fill '$fill' stroke-linecap round stroke-linejoin round
roundrectangle $((x-9)),6 $((x+9)),38 9,9
fill none
path 'M $((x-17)),28 A 17,17 0 0 0 $((x+17)),28'
line $x,46 $x,55
line $((x-10)),56 $((x+10)),56
MVG
}
lock_closed() {
  local w=$1 c=$2 fill=$3 kh=$4
  cat <<MVG
stroke '$c' stroke-width $w fill none stroke-linecap round stroke-linejoin round
path 'M 42,41 V 35 A 7,7 0 0 1 56,35 V 41'
fill '$fill'
roundrectangle 37,41 61,61 3,3
MVG
}
lock_open() {
  local w=$1 c=$2 fill=$3 kh=$4
  cat <<MVG
stroke '$c' stroke-width $w fill none stroke-linecap round stroke-linejoin round
path 'M 56,41 V 25 A 7,7 0 0 0 42,25 V 29'
fill '$fill'
roundrectangle 37,41 61,61 3,3
MVG
}
rays() {
  local w=$1 c=$2
  cat <<MVG
stroke '$c' stroke-width $w fill none stroke-linecap round
line 4,12 10,16
line 2,24 9,24
line 4,36 10,32
line 60,12 54,16
line 62,24 55,24
line 60,36 54,32
MVG
}
draw() {  # name, mvg...
  local name=$1; shift
  convert -size 64x64 xc:none -draw "$(printf 'viewbox 0 0 64 64\n%s\n' "$*")" "PNG32:$out/$name.png"
}

draw "Status open"  "$(mic 26 7 "$dark" "$dark")" "$(mic 26 3.5 "$light" "$light")" \
                    "$(lock_open 7 "$dark" "$dark" 51)" "$(lock_open 3.5 "$light" "$light" 48)" "$keyhole"
draw "Status lock"  "$(mic 26 7 "$dark" "$dark")" "$(mic 26 3.5 "$light" "$light")" \
                    "$(lock_closed 7 "$dark" "$dark" 51)" "$(lock_closed 3.5 "$light" "$light" 48)" "$keyhole"
draw "Status alert" "$(rays 7 "$dark")" "$(mic 32 7 "$dark" "$dark")" \
                    "$(rays 3.5 "$light")" "$(mic 32 3.5 "$light" "$light")"
draw "Status blank" "$(mic 32 6 '#1c1c1c60' none)" "$(mic 32 3 '#ececec70' none)"
draw "Icon info" "stroke '$dark' stroke-width 4 fill '$light'
circle 32,32 32,5
stroke none fill '$dark'
circle 32,19 32,14.5
roundrectangle 27.5,26 36.5,50 2,2"
