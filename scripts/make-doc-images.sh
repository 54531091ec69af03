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

# AltMode: the same half-full gauge with the grey track and without it.
"$render" --width 273 --set Max=50 --set Position=25 --output "$tmp/alt-off.png"
"$render" --width 273 --set Max=50 --set Position=25 --set AltMode=True --output "$tmp/alt-on.png"
convert "$tmp/alt-off.png" "$tmp/alt-on.png" -bordercolor white -border 0x3 -append -scale 200% docs/altmode.png

# The later looks, one gauge each: on the left the horizontal ones, on the
# right the vertical ones (from the bottom, inverted from the top, busy).
text="--set ShowPosText=True --set Font.Name=DejaVu_Sans --set Font.Height=-11"
i=0
row() {
    local args=("$@")
    args=("${args[@]//_/ }")
    "$render" --width 273 "${args[@]}" --output "$tmp/row-$i.png"
    i=$((i + 1))
}
row --set Position=60 --set Inverted=True
row --set Position=60 --set State=gsPaused
row --set Position=60 --set State=gsError
row --set Position=45 --set Color=clNavy $text --set PosTextContrast=True --set "PosTextFormat=%v_of_%m_files_(%p%%)"
row --set Position=60 --set TrackColor=clSkyBlue --set FrameColor=clNavy
row --set Color=clSkyBlue --set MarqueeColor=clNavy --set Marquee=True --ticks 70
row --set Position=60 --set Enabled=False $text --set Percentage=True
"$render" --width 17 --height 150 --set Orientation=goVertical --set Position=60 --output "$tmp/col-0.png"
"$render" --width 17 --height 150 --set Orientation=goVertical --set Inverted=True --set Position=60 \
  --set State=gsError --output "$tmp/col-1.png"
"$render" --width 17 --height 150 --set Orientation=goVertical --set Marquee=True --ticks 70 --output "$tmp/col-2.png"
convert "$tmp"/row-?.png -bordercolor white -border 0x3 -append "$tmp/rows.png"
convert "$tmp"/col-?.png -bordercolor white -border 6x3 +append "$tmp/cols.png"
convert "$tmp/rows.png" "$tmp/cols.png" -background white -gravity north +append -scale 200% docs/gauge-looks.png
