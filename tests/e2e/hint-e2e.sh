#!/usr/bin/env bash
# A control's hint as a real tooltip on a private X server (Xvfb):
#   hint-e2e.sh PROBE OUTDIR [BACKEND]
# BACKEND: x11 (the native backend, the default) or sdl. The probe shows a
# form whose gauge has the hint "Copying files". The pointer (xdotool) rests
# on the gauge: a window of that name must appear that the window manager
# does not manage (override-redirect), typed as a tooltip, its top-left at
# the pointer's column and 20 rows (the cursor) below it, filled with the
# hint colour (255, 255, 225) around dark text, leaving the keyboard focus
# where it was. Moving off the gauge and a
# click take it away. With the form at the screen's bottom-right corner it
# goes above the pointer and ends at the screen's right edge.
set -euo pipefail
. "$(dirname "$0")/../../scripts/private-xvfb.sh"

probe=$1 out=$2 backend=${3:-x11}
unset GLEAMGAUGE_BACKEND GLEAMGAUGE_DPI GLEAMGAUGE_SCALE
[ "$backend" = sdl ] && export GLEAMGAUGE_BACKEND=sdl
rm -rf "$out"
mkdir -p "$out"

fail() {
    echo "FAIL: $*" >&2
    echo "screenshots and logs are in $out" >&2
    exit 1
}
for tool in Xvfb xdotool xwininfo xprop import convert; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/install-deps.sh installs it)"
done

xvfb=""
probe_pid=""
cleanup() {
    [ -n "$probe_pid" ] && kill "$probe_pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

start_private_xvfb "$out" 640x480x24 || fail "Xvfb did not start (see xvfb.log)"
export DISPLAY=$xvfb_display
unset WAYLAND_DISPLAY

"$probe" 2>"$out/probe.err" &
probe_pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Hint probe$' | head -n 1) ||
    fail "no window 'Hint probe' appeared within 10 s"

# Sets `tip` to the shown tooltip's window, failing after 5 s.
wait_tip() {
    tip=$(timeout 5 xdotool search --sync --onlyvisible --name '^Copying files$' | head -n 1) ||
        fail "$1: no tooltip 'Copying files' within 5 s"
}
# Fails unless the tooltip is gone within 2 s.
expect_gone() {
    for _ in $(seq 20); do
        xdotool search --onlyvisible --name '^Copying files$' >/dev/null || return 0
        sleep 0.1
    done
    fail "$1: the tooltip is still shown"
}
# `geometry WINDOW` sets x, y, w, h (on the screen) and `override`.
geometry() {
    xwininfo -id "$1" >"$out/xwininfo.txt"
    x=$(sed -n 's/^ *Absolute upper-left X: *//p' "$out/xwininfo.txt")
    y=$(sed -n 's/^ *Absolute upper-left Y: *//p' "$out/xwininfo.txt")
    w=$(sed -n 's/^ *Width: *//p' "$out/xwininfo.txt")
    h=$(sed -n 's/^ *Height: *//p' "$out/xwininfo.txt")
    override=$(sed -n 's/^ *Override Redirect State: *//p' "$out/xwininfo.txt")
}
# Rests the pointer on the gauge, 30 and 5 pixels into it; sets px, py.
hover() {
    geometry "$window"
    px=$((x + 40)) py=$((y + 15))
    xdotool mousemove "$px" "$py"
}

echo "-- resting on the gauge"
focus_before=$(xdotool getwindowfocus 2>/dev/null || echo none)
hover
wait_tip "resting on the gauge"
geometry "$tip"
echo "pointer at $px,$py; tooltip $w x $h at $x,$y, override-redirect: $override"
[ "$override" = yes ] || fail "the tooltip is managed by the window manager (not override-redirect)"
[ "$x" -eq "$px" ] && [ "$y" -eq $((py + 20)) ] ||
    fail "the tooltip is at $x,$y, not at the pointer's column 20 rows below it ($px,$((py + 20)))"
xprop -id "$tip" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_TOOLTIP' ||
    fail "the window is not typed as a tooltip: $(xprop -id "$tip" _NET_WM_WINDOW_TYPE)"
# The keyboard focus stays where it was.
focus_now=$(xdotool getwindowfocus 2>/dev/null || echo none)
[ "$focus_now" = "$focus_before" ] ||
    fail "the tooltip moved the keyboard focus (from $focus_before to $focus_now; the tooltip is $tip)"
if [ "$backend" = x11 ]; then
    xprop -id "$tip" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$window")" ||
        fail "the tooltip does not belong to the form: $(xprop -id "$tip" WM_TRANSIENT_FOR)"
fi

# Its pixels: the hint colour all round (the 4-pixel margin) and dark text
# strokes inside. The first frame may come a moment after the map.
for _ in $(seq 20); do
    import -window "$tip" "$out/tip.png"
    [ "$(convert "$out/tip.png" -crop "${w}x4+0+0" +repage -format '%k %[pixel:p{0,0}]' info:)" = "1 srgb(255,255,225)" ] &&
        break
    sleep 0.1
done
edge=$(convert "$out/tip.png" -crop "${w}x4+0+0" +repage -format '%k %[pixel:p{0,0}]' info:)
[ "$edge" = "1 srgb(255,255,225)" ] || fail "the tooltip's top margin is not all hint colour: $edge"
edge=$(convert "$out/tip.png" -crop "4x${h}+0+0" +repage -format '%k %[pixel:p{0,0}]' info:)
[ "$edge" = "1 srgb(255,255,225)" ] || fail "the tooltip's left margin is not all hint colour: $edge"
dark=$(convert "$out/tip.png" -colorspace Gray -threshold 40% -negate -format '%[fx:int(mean*w*h+0.5)]' info:)
echo "dark text pixels: $dark"
[ "$dark" -ge 30 ] || fail "the tooltip shows no text ($dark dark pixels)"

echo "-- moving off the gauge, then a click"
geometry "$window"
xdotool mousemove $((x + 100)) $((y + 45))
expect_gone "off the gauge"
hover
wait_tip "resting on the gauge again"
xdotool click 1
expect_gone "after a click"

echo "-- at the screen's bottom-right corner"
xdotool mousemove 0 0
xdotool windowmove "$window" 560 440
for _ in $(seq 20); do
    geometry "$window"
    [ "$x" -eq 560 ] && break
    sleep 0.1
done
hover
wait_tip "in the corner"
geometry "$tip"
echo "pointer at $px,$py; tooltip $w x $h at $x,$y"
[ $((x + w)) -eq 640 ] || fail "the tooltip is not kept at the screen's right edge: it ends at $((x + w))"
[ $((y + h)) -eq "$py" ] || fail "the tooltip is not just above the pointer: it ends at row $((y + h)), the pointer is at $py"

kill "$probe_pid"
wait_exit "$probe_pid" 10 || fail "the probe did not end within 10 s of SIGTERM"
probe_pid=""
[ ! -s "$out/probe.err" ] || fail "the probe wrote to stderr: $(cat "$out/probe.err")"
echo "passed"
