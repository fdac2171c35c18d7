#!/usr/bin/env bash
# Draws the program's icon (a screen bursting into blocks) with ImageMagick and writes
# grelin.ico with 16, 32 and 48 pixel images. Usage: resources/make_icon.sh [output]
set -euo pipefail
output=${1:-"$(dirname "$0")/grelin.ico"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -size 48x48 xc:none \
  -fill '#1b1b1b' -draw 'roundrectangle 2,6 45,37 4,4' \
  -fill '#3a7bd5' -draw 'rectangle 5,9 42,34' \
  -fill '#000000' -draw 'rectangle 14,16 33,29' \
  -fill '#3a7bd5' -draw 'rectangle 10,2 17,9' -draw 'rectangle 31,1 38,8' \
  -fill '#5b9bf0' -draw 'rectangle 20,38 27,45' -draw 'rectangle 38,28 45,35' -draw 'rectangle 2,24 9,31' \
  -fill '#ffffff' -draw 'circle 23,22 23,19' \
  "$work/48.png"
convert "$work/48.png" -resize 32x32 "$work/32.png"
convert "$work/48.png" -resize 16x16 "$work/16.png"
convert "$work/16.png" "$work/32.png" "$work/48.png" "$output"
