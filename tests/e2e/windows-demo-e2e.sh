#!/usr/bin/env bash
# The Windows demo (gleamgauge-demo.exe) under Wine, in a real window on a
# private X server, driven with real input events by the native e2e driver:
#   windows-demo-e2e.sh DEMO_EXE RENDER DRIVER OUTDIR [UIA_CLIENT_EXE]
# RENDER and DRIVER are the native render tool and e2e driver; WINEPREFIX
# must name a prepared prefix. UIA_CLIENT_EXE (tests/win32/UiaClient.cpp),
# when given, reads the window's UI Automation elements from a process of
# its own, at start-up and once the band runs. Wine shows a top-level window's client area
# as its X window, so the driver watches it as it watches the native demo.
# Checks: the title and client size, the icons Wine passes on, the gauge on
# screen (a screenshot with import) pixel for pixel the render tool's
# picture, the check box's caption drawn as a line of text, ticking,
# unticking (Space) and ticking the box again, and that
# closing the window as a window manager does ends the program with 0.
set -euo pipefail
. "$(dirname "$0")/../../scripts/private-xvfb.sh"

demo=$1 render=$2 driver=$3 out=$4 client=${5:-}
wine=/usr/lib/wine/wine64
rm -rf "$out"
mkdir -p "$out/refs"

fail() {
    echo "FAIL: $*" >&2
    echo "screenshots and logs are in $out" >&2
    exit 1
}

xvfb=""
demo_pid=""
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

state=(--width 273 --height 17 --set Font.Height=-11 --set MarqueeSize=40 --set MarqueeFade=40 --set MarqueeSpeed=30
       --set Max=50 --set AltMode=False --set Percentage=False --set Position=25 --set ShowPosText=False --set Color=clLime)
"$render" "${state[@]}" --output "$out/refs/half.png" || fail "the render tool failed"
for phase in $(seq 0 140); do
    "$render" "${state[@]}" --set Marquee=True --ticks "$phase" --output "$out/refs/phase-$phase.png" ||
        fail "the render tool failed for phase $phase"
done

start_private_xvfb "$out" || fail "Xvfb did not start (see xvfb.log)"
export DISPLAY=$xvfb_display
echo "-- Xvfb on $DISPLAY"

"$wine" "$demo" >"$out/demo.out" 2>"$out/demo.err" &
demo_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^GleamGauge v1\.5$' | head -n 1) ||
    fail "no window 'GleamGauge v1.5' appeared within 30 s"

title=$(xdotool getwindowname "$window")
[ "$title" = "GleamGauge v1.5" ] || fail "the title is '$title'"
xwininfo -id "$window" >"$out/xwininfo.txt"
size="$(sed -n 's/^ *Width: //p' "$out/xwininfo.txt") x $(sed -n 's/^ *Height: //p' "$out/xwininfo.txt")"
[ "$size" = "291 x 66" ] || fail "the client area is $size, not 291 x 66"
xprop -id "$window" >"$out/xprop.txt"
grep -q "Icon (16 x 16)" "$out/xprop.txt" || fail "the window has no 16 x 16 icon"
grep -q "Icon (32 x 32)" "$out/xprop.txt" || fail "the window has no 32 x 32 icon"
echo "title '$title', client area $size, icons of 16 and 32 pixels"

echo "-- the gauge at start-up is the render tool's picture"
"$driver" wait-start "$window" "$out/refs" || fail "the start-up picture is wrong"
# The gauge lies at (8, 8) of the client area, as the stored form says.
import -window "$window" -crop 273x17+8+8 +repage "$out/gauge.png"
differing=$(compare -metric AE "$out/gauge.png" "$out/refs/half.png" "$out/gauge-diff.png" 2>&1 >/dev/null || true)
[ "$differing" = 0 ] || fail "the screenshot's gauge differs from the render tool's in $differing pixels"
echo "the screenshot's 273 x 17 gauge equals the render tool's image"

echo "-- the check box's caption"
# "Marquee mode" in Tahoma at 11 pixels, dark on the face colour, right of
# the 13-pixel box: the text's 13-row cell, centred in the check box's 17
# rows, holds a line of ink most of the caption's width. (The glyphs' own
# pixels come from the system's rasteriser: no reference image for them.)
import -window "$window" -crop 80x13+25+33 +repage "$out/caption.png"
read -r ink box < <(convert "$out/caption.png" -colorspace Gray -threshold 50% -negate \
    -format "%[fx:int(mean*w*h+0.5)] %@\n" info:)
inkWidth=${box%%x*} inkHeight=${box#*x} inkHeight=${inkHeight%%+*}
[ "$ink" -ge 100 ] && [ "$inkWidth" -ge 50 ] && [ "$inkHeight" -ge 8 ] ||
    fail "the caption is not drawn as a line of text: $ink dark pixels in $box"
echo "the caption: $ink dark pixels in a box of $box"

# The elements as a client reads them: the window, then the gauge and the
# box in the form's order. Wine 8's client reads no pattern properties and
# no bounds (it lists them as unread); where they are read they must be
# right: the gauge's range 25 of 0..50, read-only, none while it is busy.
check_uia() {
    local phase=$1 busy=$2 toggle=$3 log="$out/uia-$1.txt"
    "$wine" "$client" "GleamGauge v1.5" >"$log" 2>"$out/uia-$phase.err" ||
        fail "the UI Automation client failed ($phase, see $log and uia-$phase.err)"
    [ "$(wc -l <"$log")" -eq 3 ] || fail "the client read $(wc -l <"$log") elements, not 3 ($phase, see $log)"
    local window gauge box
    window=$(sed -n 1p "$log") gauge=$(sed -n 2p "$log") box=$(sed -n 3p "$log")
    [[ $window == '50032 "GleamGauge v1.5" id=Form1 enabled=1 '* ]] || fail "the window's element is: $window"
    [[ $gauge == '50012 "" id=GleamGauge1 enabled=1 '*' orientation=1'* ]] || fail "the gauge's element is: $gauge"
    [[ $box == '50002 "Marquee mode" id=CheckBox1 enabled=1 focusable=1 focused=1 '* ]] ||
        fail "the box's element is: $box"
    if [ "$busy" = 1 ]; then
        [[ $gauge == *' status=Busy'* && $gauge != *' value='* ]] || fail "the busy gauge's element is: $gauge"
    else
        [[ $gauge != *' status='* ]] || fail "the gauge's element is busy: $gauge"
        [[ $gauge != *' value='* || $gauge == *' value=25 minimum=0 maximum=50 readonly=1'* ]] ||
            fail "the gauge's range is: $gauge"
    fi
    [[ $box != *' toggle='* || $box == *" toggle=$toggle"* ]] || fail "the box's toggle state is: $box"
    echo "UI Automation ($phase): the window, the gauge$([ "$busy" = 1 ] && echo ' (busy)') and the box"
}
[ -z "$client" ] || check_uia start 0 0

echo "-- ticking, unticking, ticking again"
"$driver" marquee "$window" "$out/refs" "$out" >"$out/marquee.log" || fail "the marquee run went wrong"
[ -z "$client" ] || check_uia ticked 1 1

echo "-- closing"
"$driver" close "$window"
wait_exit "$demo_pid" 20 || fail "the program did not end within 20 s of closing its window"
demo_pid=""
[ "$exit_code" -eq 0 ] || fail "after closing the window the exit code was $exit_code"
echo "closed: exit code 0"
echo "PASS"
