#!/usr/bin/env bash
# The demo program in a real window on a private X server (Xvfb), used with
# real input events (xdotool):
#   demo-e2e.sh DEMO RENDER DRIVER OUTDIR [BACKEND [DPI]]
# BACKEND: x11 (the default: the native backend, nothing of SDL loaded,
# large areas through shared memory, small ones in PutImage requests),
# x11-shm (every area through shared memory), x11-putimage (no shared
# memory, as on a remote display) or sdl (forced through GLEAMGAUGE_BACKEND).
# Checks, in this order: without a display the program says so in one line
# and fails; GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 ends it with 0; the window's
# title, client size, icons and placement; the gauge on screen is pixel for
# pixel the render tool's picture of the same state; ticking, unticking and
# ticking the box again (the driver watches every picture); closing the
# window ends the program with 0; losing the display ends it with non-zero.
# Everything it sees stays in OUTDIR, which is emptied first.
#
# With DPI 192 the X server states that density (Xft.dpi, through xrdb) and
# the window, its gauge and its checkbox are expected at twice their stored
# sizes, the gauge drawn as the render tool draws it at 546 x 34 with a
# 22-pixel font; the checks that do not depend on the density are left to
# the run at 96, and GLEAMGAUGE_SCALE=1 is checked to override the desktop.
#
# With DPI live the demo starts at 96 dpi and Xft.dpi changes while it runs
# (xrdb -merge): 192 lays the window out at 582 x 132 with the gauge the
# render tool's 546 x 34 picture, and 96 again gives the 96-dpi layout.
set -euo pipefail
. "$(dirname "$0")/../../scripts/private-xvfb.sh"

demo=$1 render=$2 driver=$3 out=$4 backend=${5:-x11} dpi=${6:-96}
unset GLEAMGAUGE_BACKEND GLEAMGAUGE_X11_SHM
case $backend in
    x11) ;;
    x11-shm) export GLEAMGAUGE_X11_SHM=1 ;;
    x11-putimage) export GLEAMGAUGE_X11_SHM=0 ;;
    sdl) export GLEAMGAUGE_BACKEND=sdl ;;
    *) echo "unknown backend '$backend'" >&2; exit 2 ;;
esac
rm -rf "$out"
mkdir -p "$out/refs"
# The layout at each density, scaled by hand from the stored form: the
# client size, the gauge's size, its font height, and how many pixels one
# pixel of the 96-dpi form covers (the driver's --scale).
case $dpi in
    96) client="291 x 66" gauge=(273 17) font=-11 scale=1 ;;
    192) client="582 x 132" gauge=(546 34) font=-22 scale=2 ;;
    live) client="291 x 66" gauge=(273 17) font=-11 scale=1 ;;
    *) echo "unknown density '$dpi'" >&2; exit 2 ;;
esac
placed=(--scale "$scale")
# The user's override would change every size.
unset GLEAMGAUGE_DPI GLEAMGAUGE_SCALE

fail() {
    echo "FAIL: $*" >&2
    echo "screenshots and logs are in $out" >&2
    exit 1
}

for tool in Xvfb xdotool xwininfo xprop import xrdb; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/install-deps.sh installs it)"
done

xvfb=""
demo_pid=""
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# The gauge's state as the stored form description gives it, as render tool
# options, drawn into DIR at W x H with font height FONT.
make_refs() {
    local dir=$1 state=(--width "$2" --height "$3" --set Font.Height="$4" --set MarqueeSize=40
       --set MarqueeFade=40 --set MarqueeSpeed=30 --set Max=50 --set AltMode=False --set Percentage=False --set Position=25 --set ShowPosText=False --set Color=clLime)
    mkdir -p "$dir"
    "$render" "${state[@]}" --output "$dir/half.png" || fail "the render tool failed"
    for phase in $(seq 0 140); do
        "$render" "${state[@]}" --set Marquee=True --ticks "$phase" --output "$dir/phase-$phase.png" ||
            fail "the render tool failed for phase $phase"
    done
}
make_refs "$out/refs" "${gauge[0]}" "${gauge[1]}" "$font"
[ "$dpi" = live ] && make_refs "$out/refs-192" 546 34 -22

if [ "$dpi" = 96 ]; then
echo "-- without a display"
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$demo" >"$out/no-display.out" 2>"$out/no-display.err"
code=$?
set -e
[ "$code" -ne 0 ] || fail "without a display the program exited with 0"
[ "$(wc -l <"$out/no-display.err")" -eq 1 ] || fail "without a display stderr is not one line: $(cat "$out/no-display.err")"
grep -q "^gleamgauge-demo: cannot open a window" "$out/no-display.err" ||
    fail "without a display the message is: $(cat "$out/no-display.err")"
cat "$out/no-display.err"
fi

# A private X server on a free display number, which it reports itself.
start_private_xvfb "$out" || fail "Xvfb did not start (see xvfb.log)"
export DISPLAY=$xvfb_display
unset WAYLAND_DISPLAY
echo "-- Xvfb on $DISPLAY"
if [ "$dpi" != 96 ] && [ "$dpi" != live ]; then
    echo "Xft.dpi: $dpi" | xrdb -nocpp -merge || fail "xrdb could not set Xft.dpi"
    echo "Xft.dpi: $(xrdb -query | sed -n 's/^Xft.dpi:\t//p')"
fi

# Starts the demo and sets `window` to its window once it is shown.
start_demo() {
    "$demo" 2>"$out/demo.err" &
    demo_pid=$!
    window=$(timeout 10 xdotool search --sync --onlyvisible --name '^GleamGauge v1\.5$' | head -n 1) ||
        fail "no window 'GleamGauge v1.5' appeared within 10 s"
    [ -n "$window" ] || fail "no window 'GleamGauge v1.5' appeared"
}

# The client area of `window`, as "W x H".
client_size() {
    xwininfo -id "$window" >"$out/xwininfo.txt"
    echo "$(sed -n 's/^ *Width: //p' "$out/xwininfo.txt") x $(sed -n 's/^ *Height: //p' "$out/xwininfo.txt")"
}

# Closes `window` as the window manager does and expects exit code 0.
close_demo() {
    "$driver" close "$window"
    wait_exit "$demo_pid" 10 || fail "the program did not end within 10 s of closing its window"
    demo_pid=""
    [ "$exit_code" -eq 0 ] || fail "after closing the window the exit code was $exit_code"
    [ ! -s "$out/demo.err" ] || fail "the program wrote to stderr: $(cat "$out/demo.err")"
}

if [ "$dpi" = 96 ]; then
echo "-- GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1"
GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 "$demo" 2>"$out/first-frame.err" &
demo_pid=$!
wait_exit "$demo_pid" 10 || fail "with GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 the program did not end within 10 s"
demo_pid=""
[ "$exit_code" -eq 0 ] || fail "with GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 the exit code was $exit_code"
fi

echo "-- the window"
start_demo
title=$(xdotool getwindowname "$window")
[ "$title" = "GleamGauge v1.5" ] || fail "the title is '$title'"
size=$(client_size)
[ "$size" = "$client" ] || fail "the client area is $size, not $client"
xprop -id "$window" >"$out/xprop.txt"
for n in 16 24 32 48 64 128; do
    grep -q "Icon ($n x $n)" "$out/xprop.txt" || fail "the window has no $n x $n icon"
done
grep -q 'WM_CLASS(STRING) = "gleamgauge-demo"' "$out/xprop.txt" || fail "the window's class is not gleamgauge-demo"
# The window manager places the window: no position of the program's own.
if grep -qE "(user|program) specified location" "$out/xprop.txt"; then
    fail "the window asks for a position of its own"
fi
echo "title '$title', client area $size, icons of 16 to 128 pixels, placed by the window manager"

echo "-- the gauge at start-up is the render tool's picture"
"$driver" "${placed[@]}" wait-start "$window" "$out/refs" || fail "the start-up picture is wrong"
import -window "$window" "$out/demo-window.png"

# Which backend runs shows in what the process has mapped: SDL's library
# only when it was picked, a System V shared-memory segment when the pixels
# go through MIT-SHM. Read once the first frame is on the screen: the
# segment is made for the first present, not when the window is mapped.
maps=$(cat "/proc/$demo_pid/maps")
sdl_mapped=no shm_mapped=no
grep -q 'libSDL2' <<<"$maps" && sdl_mapped=yes
grep -q '/SYSV' <<<"$maps" && shm_mapped=yes
case $backend in
    x11 | x11-shm) [ "$sdl_mapped $shm_mapped" = "no yes" ] || fail "$backend: SDL mapped: $sdl_mapped, shared memory: $shm_mapped" ;;
    x11-putimage) [ "$sdl_mapped $shm_mapped" = "no no" ] || fail "x11-putimage: SDL mapped: $sdl_mapped, shared memory: $shm_mapped" ;;
    sdl) [ "$sdl_mapped" = yes ] || fail "sdl: SDL's library is not mapped" ;;
esac
echo "backend $backend: SDL mapped: $sdl_mapped, shared memory: $shm_mapped"

if [ "$dpi" = live ]; then
    # Waits up to 5 s for the client area to become $1.
    wait_client() {
        for _ in $(seq 50); do
            [ "$(client_size)" = "$1" ] && return 0
            sleep 0.1
        done
        return 1
    }
    echo "-- Xft.dpi from 96 to 192 while the demo runs"
    echo "Xft.dpi: 192" | xrdb -nocpp -merge || fail "xrdb could not set Xft.dpi"
    wait_client "582 x 132" || fail "after Xft.dpi 192 the client area is $(client_size), not 582 x 132"
    "$driver" --scale 2 wait-start "$window" "$out/refs-192" ||
        fail "at 192 dpi the gauge is not the render tool's 546 x 34 picture"
    import -window "$window" "$out/demo-window-192.png"
    echo "client area 582 x 132, the gauge the render tool's 546 x 34 picture"
    echo "-- and back to 96"
    echo "Xft.dpi: 96" | xrdb -nocpp -merge || fail "xrdb could not set Xft.dpi"
    wait_client "291 x 66" || fail "after Xft.dpi 96 the client area is $(client_size), not 291 x 66"
    "$driver" wait-start "$window" "$out/refs" || fail "back at 96 dpi the gauge is not the 273 x 17 picture"
    echo "client area 291 x 66 again, the gauge the render tool's 273 x 17 picture"
    close_demo
    echo "PASS"
    exit 0
fi

echo "-- ticking, unticking, ticking again"
"$driver" "${placed[@]}" marquee "$window" "$out/refs" "$out" || fail "the marquee run went wrong"

if [ "$dpi" = 96 ] && [ "$backend" != sdl ]; then
    # The band runs now. Waits of the process's threads that ended (voluntary
    # context switches): each is a wakeup.
    wakeups() { cat /proc/"$demo_pid"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
    # Wakeups within one second, a moment after `$1` made the window unseen.
    wakeups_while() {
        sleep 0.3
        local before after
        before=$(wakeups)
        sleep 1
        after=$(wakeups)
        echo "$1: $((after - before)) wakeups in 1 s"
        [ $((after - before)) -le 1 ] || fail "$1 in marquee mode, the program woke $((after - before)) times in 1 s"
    }

    echo "-- minimised and restored, covered and uncovered, in marquee mode"
    xdotool windowunmap --sync "$window"
    wakeups_while "minimised"
    xdotool windowmap --sync "$window"
    "$driver" "${placed[@]}" marquee-runs "$window" "$out/refs" >/dev/null || fail "restored, the band did not run on"
    "$driver" cover "$window" 1800 &
    cover_pid=$!
    wakeups_while "covered"
    wait "$cover_pid" || fail "the window could not be covered"
    "$driver" "${placed[@]}" marquee-runs "$window" "$out/refs" >/dev/null || fail "uncovered, the band did not run on"

    echo "-- resized along one axis, then beyond the screen"
    for wanted in "400 66" "400 120" "291 66"; do
        read -r w h <<<"$wanted"
        xdotool windowsize --sync "$window" "$w" "$h"
        size=$(client_size)
        [ "$size" = "$w x $h" ] || fail "resized to $w x $h, the client area is $size"
        "$driver" "${placed[@]}" marquee-runs "$window" "$out/refs" >/dev/null ||
            fail "resized to $w x $h, the band did not run on"
    done
    xdotool windowsize "$window" 32767 32767
    sleep 1
    shown=$(xdotool search --onlyvisible --pid "$demo_pid" 2>/dev/null | wc -l)
    [ "$shown" -eq 1 ] || fail "resized to 32767 x 32767, the program shows $shown windows (an error box?)"
    rss=$(awk '/^VmRSS/ { print $2 }' /proc/"$demo_pid"/status)
    [ "$rss" -lt 200000 ] || fail "resized to 32767 x 32767, the program holds $rss KiB"
    xdotool windowsize --sync "$window" 291 66
    "$driver" "${placed[@]}" marquee-runs "$window" "$out/refs" >/dev/null ||
        fail "back from 32767 x 32767, the band did not run on"
    echo "32767 x 32767: no error box, $rss KiB resident"

    echo "-- Shift+Tab keeps the focus on the one tab stop: Space then unticks the box"
    xdotool windowfocus --sync "$window" key shift+Tab key space
    "$driver" "${placed[@]}" wait-start "$window" "$out/refs" || fail "after Shift+Tab and Space the gauge is not half full"
fi

echo "-- closing"
close_demo

if [ "$dpi" = 96 ] && [ "$backend" != sdl ]; then
    echo "-- the window destroyed by another client"
    start_demo
    "$driver" destroy "$window"
    wait_exit "$demo_pid" 5 || fail "the program did not end within 5 s of its window's destruction"
    demo_pid=""
    grep -q "destroyed" "$out/demo.err" || fail "after its window was destroyed the program said: $(cat "$out/demo.err")"
    echo "exit code $exit_code: $(head -n 1 "$out/demo.err")"
fi

if [ "$backend" = x11 ]; then
    echo "-- a Wayland socket that never answers"
    python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
time.sleep(60)' "$out/mute-wayland" &
    mute_pid=$!
    for attempt in $(seq 50); do [ -S "$out/mute-wayland" ] && break; sleep 0.05; done
    WAYLAND_DISPLAY=$out/mute-wayland "$demo" 2>"$out/demo.err" &
    demo_pid=$!
    window=$(timeout 5 xdotool search --sync --onlyvisible --name '^GleamGauge v1\.5$' | head -n 1) || true
    kill "$mute_pid" 2>/dev/null || true
    [ -n "$window" ] || fail "with a mute Wayland socket no X11 window appeared within 5 s"
    close_demo
    echo "an X11 window, the Wayland socket given up"
fi

if [ "$dpi" != 96 ]; then
    echo "-- GLEAMGAUGE_SCALE=1 overrides the desktop's density"
    GLEAMGAUGE_SCALE=1 start_demo
    size=$(client_size)
    [ "$size" = "291 x 66" ] || fail "with GLEAMGAUGE_SCALE=1 the client area is $size, not 291 x 66"
    close_demo
    echo "client area $size"
    echo "PASS"
    exit 0
fi

echo "-- losing the display"
"$demo" 2>"$out/lost.err" &
demo_pid=$!
timeout 10 xdotool search --sync --onlyvisible --name '^GleamGauge v1\.5$' >/dev/null ||
    fail "no window appeared for the display test"
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
xvfb=""
wait_exit "$demo_pid" 10 || fail "the program did not end within 10 s of losing the display"
demo_pid=""
[ "$exit_code" -ne 0 ] || fail "after losing the display the exit code was 0"
[ -s "$out/lost.err" ] || fail "after losing the display the program said nothing"
echo "exit code $exit_code: $(head -n 1 "$out/lost.err")"

echo "PASS"
