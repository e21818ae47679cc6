#!/usr/bin/env bash
# Makes the PNG and ICO files of the application icon and the toolbar logo from their SVG
# source. The results are checked in; run this after changing resources/icons/sonvale.svg.
# Needs rsvg-convert (Debian: librsvg2-bin) and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/../resources/icons"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" sonvale.svg -o "sonvale_${size}.png"
done
cp sonvale_64.png sonvale_logo_64.png
convert sonvale_16.png sonvale_32.png sonvale_48.png sonvale_64.png sonvale_128.png sonvale_256.png sonvale.ico
rm -f sonvale_16.png sonvale_32.png sonvale_48.png sonvale_64.png sonvale_128.png
echo "made: sonvale_256.png sonvale_logo_64.png sonvale.ico"
