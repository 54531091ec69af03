#!/usr/bin/env bash
# The demo on Wayland, under Weston at output scale SCALE:
#   wayland-e2e.sh SCALE DEMO RENDER DRIVER PROBE OUTDIR HINT_PROBE
# Weston's headless backend has no seat, so no input can reach a client;
# its X11 backend, nested in a private Xvfb with the pixman renderer, has
# one, and the X server's real input events (xdotool) reach the demo through
# it. The compositor's output is the nested X window, which the driver
# watches pixel for pixel.
#
# Checks, in this order: the program picks Wayland by itself (no DISPLAY);
# GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 ends it with 0; the window's title,
# app id and logical size as the compositor knows them (its scene graph,
# through Weston's debug protocol); the gauge on screen is the render tool's
# picture of the same state at the output's scale; a click ticks the box and
# the band moves, a click unticks it, Space ticks it again; the decorations'
# close button ends the program with 0; in the protocol log of a marquee
# run no buffer is attached while the compositor holds it, each frame
# damages only the gauge, and a minimized window commits no frame until it
# is shown again; the backend reports 96 x SCALE
# pixels per inch; its error box appears over its window and goes with a
# click on OK or with Escape; a gauge's hint (HINT_PROBE, see
# tests/e2e/HintProbe.cpp) is a popup of its window, at the pointer's column
# and 20 logical units below it, gone when the pointer moves off; losing the compositor ends the program with a
# message and non-zero; a WAYLAND_DISPLAY that does not answer falls back to
# X11, or fails in one line without an X server.
# Everything it sees stays in OUTDIR, which is emptied first.
set -euo pipefail
. "$(dirname "$0")/../../scripts/private-xvfb.sh"

scale=$1 demo=$2 render=$3 driver=$4 probe=$5 out=$6 hint_probe=$7
rm -rf "$out"
mkdir -p "$out/refs"

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

for tool in Xvfb weston weston-debug xdotool; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/install-deps.sh installs it)"
done

xvfb=""
weston_pid=""
demo_pid=""
probe_pid=""
cleanup() {
    local pid
    for pid in "$demo_pid" "$probe_pid" "$weston_pid" "$xvfb"; do
        [ -n "$pid" ] || continue
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

# The gauge's state as the stored form description gives it, at the scale.
state=(--width $((273 * scale)) --height $((17 * scale)) --set MarqueeSize=40 --set MarqueeFade=40
       --set MarqueeSpeed=30 --set Max=50 --set AltMode=False --set Percentage=False --set Position=25
       --set ShowPosText=False --set Color=clLime)
"$render" "${state[@]}" --output "$out/refs/half.png" || fail "the render tool failed"
for phase in $(seq 0 140); do
    "$render" "${state[@]}" --set Marquee=True --ticks "$phase" --output "$out/refs/phase-$phase.png" ||
        fail "the render tool failed for phase $phase"
done

# The nested output: 400 x 200 logical units, SCALE screen pixels each, at
# the top left of a larger X screen. Weston takes the X pointer's moves as
# relative ones until the pointer has entered its window from outside, so
# the pointer enters from the free margin before any input.
screen_width=$((400 * scale + 64))
screen_height=$((200 * scale + 64))
start_private_xvfb "$out" "${screen_width}x${screen_height}x24" || fail "Xvfb did not start (see xvfb.log)"
export DISPLAY=$xvfb_display
runtime=$out/runtime
mkdir -m 0700 "$runtime"
export XDG_RUNTIME_DIR=$runtime
# No panel, no animations, no on-screen keyboard: nothing but the demo moves.
cat >"$out/weston.ini" <<EOF
[core]
idle-time=0
[shell]
panel-position=none
background-color=0xff303030
animation=none
close-animation=none
startup-animation=none
focus-animation=none
[input-method]
path=
EOF
socket=gleamgauge-wayland
weston --backend=x11-backend.so --use-pixman --debug --socket="$socket" --config="$out/weston.ini" \
    --width=400 --height=200 --scale="$scale" >"$out/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 200); do
    [ -S "$runtime/$socket" ] && break
    sleep 0.05
done
[ -S "$runtime/$socket" ] || fail "Weston did not start (see weston.log)"
output=$(timeout 10 xdotool search --sync --class '^Weston Compositor$' | head -n 1) ||
    fail "Weston's output window did not appear"
export WAYLAND_DISPLAY=$socket
echo "-- Weston at scale $scale in $XDG_RUNTIME_DIR, output window $output on $DISPLAY"

echo "-- GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1"
env -u DISPLAY GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 "$demo" 2>"$out/first-frame.err" &
demo_pid=$!
wait_exit "$demo_pid" 10 || fail "with GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 the program did not end within 10 s"
demo_pid=""
[ "$exit_code" -eq 0 ] || fail "with GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 the exit code was $exit_code: $(cat "$out/first-frame.err")"

# Waits up to 10 s for a top-level window whose scene-graph entry matches $1
# and sets $view (the entry) and $left $top $right $bottom (its place on the
# output, in logical units).
find_view() {
    local pattern=$1 i
    view=""
    for i in $(seq 100); do
        weston-debug scene-graph >"$out/scene-graph.txt" 2>&1 || true
        view=$(grep -A1 "role xdg_toplevel, .*$pattern" "$out/scene-graph.txt" || true)
        grep -q "position:" <<<"$view" && break
        sleep 0.1
    done
    grep -q "position:" <<<"$view" || return 1
    read -r left top right bottom < <(sed -n 's/.*position: (\(-\?[0-9]*\), \(-\?[0-9]*\)) -> (\(-\?[0-9]*\), \(-\?[0-9]*\)).*/\1 \2 \3 \4/p' <<<"$view")
}

echo "-- the window"
# Without DISPLAY the program can only have picked Wayland.
env -u DISPLAY "$demo" 2>"$out/demo.err" &
demo_pid=$!
find_view "GleamGauge" || fail "no top-level window appeared within 10 s (see scene-graph.txt)"
grep -q "top-level window 'GleamGauge v1.5' of gleamgauge-demo," <<<"$view" ||
    fail "the window is not titled 'GleamGauge v1.5' with app id gleamgauge-demo: $view"
[ "$((right - left)) x $((bottom - top))" = "291 x 66" ] ||
    fail "the window is $((right - left)) x $((bottom - top)) logical units, not 291 x 66"
[ "$left" -ge 0 ] && [ "$top" -ge 12 ] && [ "$right" -le 400 ] && [ "$bottom" -le 200 ] ||
    fail "the window lies partly off the output, at ($left, $top) -> ($right, $bottom)"
echo "title 'GleamGauge v1.5', app id gleamgauge-demo, $((right - left)) x $((bottom - top)) logical units at ($left, $top)"

place=(--client "$((left * scale)),$((top * scale))" --scale "$scale")
xdotool mousemove $((screen_width - 1)) $((screen_height - 1))
sleep 0.05
xdotool mousemove --window "$output" 4 4
# The X keyboard focus goes to the output window now, not with the driver's
# first key: Weston reads the pressed keys when it gains the focus, and a
# key pressed at that moment would count as held and its press be lost.
xdotool windowfocus --sync "$output"
sleep 0.2

echo "-- the gauge at start-up is the render tool's picture"
"$driver" "${place[@]}" wait-start "$output" "$out/refs" || fail "the start-up picture is wrong"

echo "-- ticking, unticking, ticking again"
"$driver" "${place[@]}" marquee "$output" "$out/refs" "$out" || fail "the marquee run went wrong"

echo "-- closing through the decorations' close button"
# libdecor's title bar lies above the client area, its close button at the right.
xdotool mousemove --window "$output" $(((right - 16) * scale)) $(((top - 12) * scale)) click 1
wait_exit "$demo_pid" 10 || fail "the program did not end within 10 s of its close button"
demo_pid=""
[ "$exit_code" -eq 0 ] || fail "after closing the window the exit code was $exit_code"
[ ! -s "$out/demo.err" ] || fail "the program wrote to stderr: $(cat "$out/demo.err")"

echo "-- buffers and damage, from the protocol log of a marquee run, minimized for a second"
env -u DISPLAY WAYLAND_DEBUG=1 "$demo" 2>"$out/protocol.log" &
demo_pid=$!
find_view "GleamGauge" || fail "no window appeared for the protocol log"
xdotool mousemove --window "$output" $(((left + 14) * scale)) $(((top + 39) * scale)) click 1
sleep 1
# libdecor's minimize button, two buttons left of its close button; Weston
# then sends no frame callbacks until its window switcher brings it back.
xdotool mousemove --window "$output" $(((right - 80) * scale)) $(((top - 12) * scale)) click 1
for _ in $(seq 50); do
    weston-debug scene-graph >"$out/scene-graph.txt" 2>&1 || true
    grep -q "top-level window 'GleamGauge v1.5'" "$out/scene-graph.txt" || break
    sleep 0.1
done
grep -q "top-level window 'GleamGauge v1.5'" "$out/scene-graph.txt" && fail "the window did not minimize"
hidden_from=$(wc -l <"$out/protocol.log")
sleep 1
hidden_to=$(wc -l <"$out/protocol.log")
xdotool keydown super key Tab keyup super
# Shown again, the window commits frames again: five within 5 s.
surface=$(grep -m 1 -o "get_xdg_surface(new id xdg_surface@[0-9]*, wl_surface@[0-9]*" "$out/protocol.log" |
    grep -o "wl_surface@[0-9]*$") || fail "the protocol log names no window surface"
for _ in $(seq 50); do
    [ "$(tail -n +"$((hidden_to + 1))" "$out/protocol.log" | grep -c -- "-> $surface\.attach(")" -ge 5 ] && break
    sleep 0.1
done
kill "$demo_pid"
wait "$demo_pid" 2>/dev/null || true
demo_pid=""
gauge_damage="$((8 * scale)), $((8 * scale)), $((273 * scale)), $((17 * scale))"
# The window's surface is the one its xdg_surface was made for; a buffer is
# held from its attach to its release (or its destruction).
awk -v gauge="$gauge_damage" -v hiddenFrom="$hidden_from" -v hiddenTo="$hidden_to" '
    !surface && /-> xdg_wm_base@[0-9]+\.get_xdg_surface\(/ {
        match($0, /wl_surface@[0-9]+/); surface = substr($0, RSTART, RLENGTH)
    }
    surface && index($0, "-> " surface ".attach(wl_buffer@") {
        match($0, /wl_buffer@[0-9]+/); b = substr($0, RSTART, RLENGTH)
        if (held[b]) { print "attached " b " while the compositor held it"; bad = 1 }
        held[b] = 1; used[b] = 1; frames++
        if (NR > hiddenFrom && NR <= hiddenTo) hiddenFrames++
        if (NR > hiddenTo) shownAgain++
    }
    / wl_buffer@[0-9]+\.release\(\)/ || /-> wl_buffer@[0-9]+\.destroy\(\)/ {
        match($0, /wl_buffer@[0-9]+/); held[substr($0, RSTART, RLENGTH)] = 0
    }
    surface && index($0, "-> " surface ".damage_buffer(") {
        if (index($0, "damage_buffer(" gauge ")")) gaugeOnly++; else other++
    }
    END {
        for (b in used) buffers++
        printf "%d frames in %d buffers; %d damaged the gauge only, %d more; %d while minimized, %d after\n",
            frames, buffers, gaugeOnly, other, hiddenFrames, shownAgain
        # One frame may still have been on its way when the window went.
        exit bad || gaugeOnly < 10 || other > 8 || hiddenFrames > 1 || shownAgain < 5
    }' "$out/protocol.log" >"$out/protocol-check.txt" ||
    fail "the protocol log breaks the buffer or damage rules: $(cat "$out/protocol-check.txt")"
cat "$out/protocol-check.txt"

echo "-- the density"
dpi=$("$probe" dpi) || fail "the probe could not ask the density"
[ "$dpi" = "$((96 * scale))" ] || fail "the backend reports $dpi pixels per inch, not $((96 * scale))"
echo "$dpi pixels per inch"

echo "-- the error box"
# Dismissed by a click on OK, then by Escape.
for how in click escape; do
    "$probe" message-box "GleamGauge v1.5" "Not enough timers available" >"$out/box-$how.out" 2>"$out/box-$how.err" &
    probe_pid=$!
    find_view "top-level window 'GleamGauge v1.5' of gleamgauge-wayland-probe" ||
        fail "the error box did not appear within 10 s (see scene-graph.txt)"
    read -r _ box_width box_height < <(grep "^box " "$out/box-$how.out")
    [ "$((right - left)) x $((bottom - top))" = "$box_width x $box_height" ] ||
        fail "the error box is $((right - left)) x $((bottom - top)) logical units, not $box_width x $box_height"
    if [ "$how" = click ]; then
        read -r _ bl bt br bb < <(grep "^button " "$out/box-$how.out")
        xdotool mousemove --window "$output" $(((left + (bl + br) / 2) * scale)) $(((top + (bt + bb) / 2) * scale))
        sleep 0.1
        xdotool click 1
    else
        xdotool key Escape
    fi
    wait_exit "$probe_pid" 10 || fail "the error box did not go on $how"
    probe_pid=""
    [ "$exit_code" -eq 0 ] && grep -q "^dismissed$" "$out/box-$how.out" ||
        fail "the probe ended with $exit_code after the $how: $(cat "$out/box-$how.err")"
done
echo "shown over its window, $box_width x $box_height, dismissed by a click on OK and by Escape"

echo "-- a hint"
env -u DISPLAY "$hint_probe" 2>"$out/hint.err" &
demo_pid=$!
find_view "top-level window 'Hint probe'" || fail "the hint probe's window did not appear within 10 s"
# The popups' entries, as "left top right bottom" each.
popups() {
    weston-debug scene-graph >"$out/scene-graph.txt" 2>&1 || true
    { grep -A1 "role xdg_popup" "$out/scene-graph.txt" || true; } |
        sed -n 's/.*position: (\(-\?[0-9]*\), \(-\?[0-9]*\)) -> (\(-\?[0-9]*\), \(-\?[0-9]*\)).*/\1 \2 \3 \4/p'
}
xdotool mousemove --window "$output" $(((left + 40) * scale)) $(((top + 15) * scale))
tip=""
for _ in $(seq 50); do
    tip=$(popups)
    [ -n "$tip" ] && break
    sleep 0.1
done
[ -n "$tip" ] || fail "no popup for the hint within 5 s (see scene-graph.txt)"
read -r tl tt tr tb <<<"$tip"
echo "window at $left,$top; hint popup at $tl,$tt, $((tr - tl)) x $((tb - tt))"
[ "$tl $tt" = "$((left + 40)) $((top + 35))" ] ||
    fail "the hint is at $tl,$tt, not at the pointer's column 20 below it ($((left + 40)),$((top + 35)))"
xdotool mousemove --window "$output" $(((left + 100) * scale)) $(((top + 45) * scale))
for _ in $(seq 20); do
    [ -z "$(popups)" ] && break
    sleep 0.1
done
[ -z "$(popups)" ] || fail "the hint stays after the pointer moved off the gauge"
kill "$demo_pid"
wait_exit "$demo_pid" 10 || fail "the hint probe did not end within 10 s of SIGTERM"
demo_pid=""
[ ! -s "$out/hint.err" ] || fail "the hint probe wrote to stderr: $(cat "$out/hint.err")"

echo "-- losing the compositor"
env -u DISPLAY "$demo" 2>"$out/lost.err" &
demo_pid=$!
find_view "GleamGauge" || fail "no window appeared for the lost-compositor check"
kill "$weston_pid"
wait "$weston_pid" 2>/dev/null || true
weston_pid=""
wait_exit "$demo_pid" 10 || fail "the program did not end within 10 s of losing the compositor"
demo_pid=""
[ "$exit_code" -ne 0 ] && [ "$exit_code" -lt 128 ] || fail "after losing the compositor the exit code was $exit_code"
grep -q "connection to the Wayland compositor" "$out/lost.err" ||
    fail "after losing the compositor the program said: $(cat "$out/lost.err")"
echo "exit code $exit_code: $(head -n 1 "$out/lost.err")"

echo "-- a WAYLAND_DISPLAY that does not answer"
WAYLAND_DISPLAY=no-such-compositor GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 "$demo" 2>"$out/fallback.err" ||
    fail "with an X server beside it, the program did not fall back to X11: $(cat "$out/fallback.err")"
set +e
env -u DISPLAY WAYLAND_DISPLAY=no-such-compositor "$demo" >/dev/null 2>"$out/no-compositor.err"
code=$?
set -e
[ "$code" -eq 1 ] || fail "without a compositor or an X server the exit code was $code"
[ "$(wc -l <"$out/no-compositor.err")" -eq 1 ] && grep -q "^gleamgauge-demo: cannot open a window: " "$out/no-compositor.err" ||
    fail "without a compositor the message is: $(cat "$out/no-compositor.err")"
cat "$out/no-compositor.err"

echo "PASS"
