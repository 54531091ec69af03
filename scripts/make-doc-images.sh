#!/usr/bin/env bash
# Renders the README's picture of gauge states with the render tool.
# Usage: scripts/make-doc-images.sh [build-dir]
set -euo pipefail
build=${1:-build}
render="$build/bin/gleamgauge-render"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$render" --width 273 --set Max=50 --set Position=25 --output "$tmp/1.png"
"$render" --width 273 --set MarqueeSize=40 --set MarqueeFade=40 --set Marquee=True --ticks 70 --output "$tmp/2.png"
"$render" --width 273 --set Position=64 --set ShowPosText=True --set Percentage=True --set Color=clRed --output "$tmp/3.png"
"$render" --width 273 --set Max=200 --set Position=150 --set AltMode=True --set Color=clBlue \
  --set ShowPosText=True --set PosTextPrefix="Step " --set PosTextSuffix=" of 200" --output "$tmp/4.png"
# Twice the size, pixel for pixel, with a little space between the states.
convert "$tmp/1.png" "$tmp/2.png" "$tmp/3.png" "$tmp/4.png" -bordercolor white -border 0x3 -append \
  -scale 200% docs/gauges.png
