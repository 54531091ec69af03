#!/usr/bin/env bash
# The demo under a storm of input on a private X server (Xvfb): clicks on the
# checkbox and beside it, keys, and resizes up to 4000 x 3000 and back, then a
# close through the window manager's protocol, which must end it with 0 and
# nothing on stderr. Built with the sanitizers (scripts/test-sanitizers.sh
# runs it in build-asan), any report fails it; LeakSanitizer ignores the one
# block libdbus keeps after SDL's start-up (scripts/lsan.supp, as
# scripts/valgrind.supp does for valgrind). Prints the resident memory at
# start-up, at the largest size and after the storm: windows give their
# memory back when they shrink, so the last is close to the first.
#   demo-storm.sh DEMO DRIVER OUTDIR [BACKEND]     (BACKEND: x11, the default, or sdl)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/private-xvfb.sh"

demo=$1 driver=$2 out=$3 backend=${4:-x11}
unset GLEAMGAUGE_BACKEND
[ "$backend" = sdl ] && export GLEAMGAUGE_BACKEND=sdl
rm -rf "$out"
mkdir -p "$out"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}
command -v xdotool >/dev/null || fail "'xdotool' is missing (scripts/install-deps.sh installs it)"

xvfb="" demo_pid=""
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

start_private_xvfb "$out" 4096x3072x24 || fail "Xvfb did not start (see xvfb.log)"
export DISPLAY=$xvfb_display
unset WAYLAND_DISPLAY

rss() { awk '/^VmRSS/ {print $2}' "/proc/$demo_pid/status"; }

"$demo" 2>"$out/demo.err" &
demo_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^GleamGauge v1\.5$' | head -n 1) ||
    fail "no window appeared within 20 s"
sleep 0.5
start_kb=$(rss)

# The box lies at (8, 31) .. (104, 47) of the client area; (150, 40) is beside it.
for round in $(seq 1 20); do
    xdotool mousemove --window "$window" 12 38 click 1
    xdotool mousemove --window "$window" 150 40 click 1 click 3
    xdotool mousedown 1 mousemove --window "$window" 12 38 mouseup 1
    xdotool key --window "$window" space Tab Return a Escape
    case $((round % 4)) in
        0) xdotool windowsize "$window" 4000 3000 ;;
        1) xdotool windowsize "$window" 1 1 ;;
        2) xdotool windowsize "$window" $((100 + round * 97)) $((20 + round * 61)) ;;
        3) xdotool windowsize "$window" 291 66 ;;
    esac
done
xdotool windowsize "$window" 4000 3000
sleep 1
big_kb=$(rss)
xdotool windowsize "$window" 291 66
sleep 1
after_kb=$(rss)
kill -0 "$demo_pid" 2>/dev/null || fail "the program ended during the storm: $(cat "$out/demo.err")"

"$driver" close "$window"
exit_code=0
for i in $(seq 200); do kill -0 "$demo_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$demo_pid" 2>/dev/null && fail "the program did not end within 10 s of closing its window"
wait "$demo_pid" || exit_code=$?
demo_pid=""
[ "$exit_code" -eq 0 ] || fail "after the storm and closing, the exit code was $exit_code: $(head -c 4000 "$out/demo.err")"
[ ! -s "$out/demo.err" ] || fail "the program wrote to stderr: $(head -c 4000 "$out/demo.err")"
echo "RSS ($backend): start-up $((start_kb / 1024)) MiB, at 4000 x 3000 $((big_kb / 1024)) MiB, back at 291 x 66 $((after_kb / 1024)) MiB"
echo "PASS"
