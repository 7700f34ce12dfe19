#!/bin/sh
# Draws the agent's window and tray icon (a white cross on a teal rounded
# square) and writes it as a multi-size ICO and, for the window's header, as a
# PNG. Needs ImageMagick.
set -eu
images=${1:-qml/Images}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert -size 256x256 xc:none \
    -fill '#00796B' -draw 'roundrectangle 8,8 247,247 48,48' \
    -fill white -draw 'rectangle 104,52 151,203' -draw 'rectangle 52,104 203,151' \
    -fill '#80CBC4' -draw 'circle 128,128 128,112' \
    "$tmp/icon.png"
convert "$tmp/icon.png" -define icon:auto-resize=256,64,48,32,16 "$images/TVIcon.ico"
# 100 px keeps the 50 px header icon sharp on a doubled display.
convert "$tmp/icon.png" -resize 100x100 -strip "$images/TVIcon.png"
