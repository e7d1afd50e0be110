#!/usr/bin/env bash
# Draws the program's icon, a blue shield with a watching eye, and writes it
# as a Windows icon with 16, 32 and 48 pixel images (32-bit, with alpha):
# app/resources/wardkeep.ico. Needs ImageMagick (tools/setup.sh installs it).
# Usage: make-icon.sh [OUT.ico]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-app/resources/wardkeep.ico}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Shield outline on a 256 x 256 canvas.
shield="M 128,14 C 100,32 66,42 32,42 L 32,118 C 32,180 76,222 128,246
        C 180,222 224,180 224,118 L 224,42 C 190,42 156,32 128,14 Z"
# Right half of the shield, a shade darker, for depth.
shade="M 128,30 C 154,46 184,54 210,56 L 210,118 C 210,170 174,206 128,228 Z"
# The eye: an almond of white, a gold iris, a dark pupil and a glint.
eye="M 56,130 Q 128,52 200,130 Q 128,208 56,130 Z"

draw_master() { # size-tuned drawing: $1 = outline width, $2 = eye outline width
  convert -size 256x256 xc:none \
    -fill '#2f78c4' -stroke '#0d2a4d' -strokewidth "$1" -draw "path '$shield'" \
    -stroke none -fill '#215d9e' -draw "path '$shade'" \
    -fill white -stroke '#0d2a4d' -strokewidth "$2" -draw "path '$eye'" \
    -stroke none -fill '#e0a21a' -draw "circle 128,130 128,96" \
    -fill '#1a1a1a' -draw "circle 128,130 128,114" \
    -fill white -draw "circle 139,119 139,111" \
    "$3"
}

# Small sizes get bolder lines so the shape still reads at 16 pixels.
draw_master 10 8 "$work/master-large.png"
draw_master 18 14 "$work/master-small.png"

convert "$work/master-large.png" -filter Lanczos -resize 48x48 "$work/48.png"
convert "$work/master-large.png" -filter Lanczos -resize 32x32 "$work/32.png"
convert "$work/master-small.png" -filter Lanczos -resize 16x16 "$work/16.png"

# Keep every image in 32-bit colour with its alpha channel.
convert "$work/16.png" "$work/32.png" "$work/48.png" \
  -alpha on -background none -define bmp:format=bmp4 "$out"
identify "$out"
