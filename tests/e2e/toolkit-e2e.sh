#!/usr/bin/env bash
# The gauge as another toolkit's widget, in the demo's window drawn by that
# toolkit (examples/qt, examples/gtk4), on a private X server:
#   toolkit-e2e.sh PROGRAM RENDER DRIVER OUTDIR SCALE [REFS]
# REFS, when given, is a folder of reference pictures another run made at
# the same scale (OUTDIR/refs of that run). SCALE 1 or 2 goes to the toolkit
# as QT_SCALE_FACTOR and GDK_SCALE. Checks
# that the gauge on screen is pixel for pixel the render tool's picture of
# the same state at that scale (546 x 34 with a 22-pixel font at 2), that
# ticking, unticking and ticking the box again shows the band's phases in
# order (the driver watches every picture), and that closing the window as a
# window manager does ends the program with 0.
set -euo pipefail
. "$(dirname "$0")/../../scripts/private-xvfb.sh"

program=$1 render=$2 driver=$3 out=$4 scale=${5:-1} refs=${6:-}
rm -rf "$out"
mkdir -p "$out"
case $scale in
    1) gauge=(273 17) font=-11 ;;
    2) gauge=(546 34) font=-22 ;;
    *) echo "unknown scale '$scale'" >&2; exit 2 ;;
esac

fail() {
    echo "FAIL: $*" >&2
    echo "screenshots and logs are in $out" >&2
    exit 1
}

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/install-deps.sh installs it)"
done

xvfb="" pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

if [ -z "$refs" ]; then
    refs=$out/refs
    mkdir -p "$refs"
    state=(--width "${gauge[0]}" --height "${gauge[1]}" --set Font.Height="$font" --set MarqueeSize=40
           --set MarqueeFade=40 --set MarqueeSpeed=30 --set Max=50 --set Position=25)
    "$render" "${state[@]}" --output "$refs/half.png" || fail "the render tool failed"
    for phase in $(seq 0 140); do
        "$render" "${state[@]}" --set Marquee=True --ticks "$phase" --output "$refs/phase-$phase.png" ||
            fail "the render tool failed for phase $phase"
    done
fi

start_private_xvfb "$out" || fail "Xvfb did not start (see xvfb.log)"
export DISPLAY=$xvfb_display QT_SCALE_FACTOR=$scale GDK_SCALE=$scale
unset WAYLAND_DISPLAY QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR GDK_DPI_SCALE
# Neither toolkit needs a session bus here; without one they would look for one.
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 GTK_A11Y=none XDG_RUNTIME_DIR=$out/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

"$program" >"$out/program.out" 2>"$out/program.err" &
pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^GleamGauge v1\.5$' | head -n 1) ||
    fail "no window 'GleamGauge v1.5' appeared within 20 s"

echo "-- the gauge at start-up is the render tool's picture"
"$driver" --scale "$scale" wait-start "$window" "$refs" || fail "the start-up picture is wrong"
import -window "$window" "$out/window.png"

echo "-- ticking, unticking, ticking again"
"$driver" --scale "$scale" marquee "$window" "$refs" "$out" || fail "the marquee run went wrong"

echo "-- closing"
"$driver" close "$window"
wait_exit "$pid" 10 || fail "the program did not end within 10 s of closing its window"
pid=""
[ "$exit_code" -eq 0 ] || fail "after closing the window the exit code was $exit_code"
echo "PASS"
