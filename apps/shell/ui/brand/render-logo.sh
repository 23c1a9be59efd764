#!/bin/sh
# Regenerates the committed logo images from logo.svg. The build uses the
# committed PNGs, so only someone changing the mark needs rsvg-convert
# (Debian package librsvg2-bin).
set -eu
here=$(dirname "$0")
public="$here/../public"
rsvg-convert --width 256 --height 256 "$here/logo.svg" --output "$public/logo.png"
cp "$public/logo.png" "$public/favicon.png"
