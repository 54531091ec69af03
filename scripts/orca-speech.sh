#!/usr/bin/env bash
# What the screen reader Orca speaks for a program, measured headless:
#   scripts/orca-speech.sh PROGRAM WINDOW-NAME [OUTDIR]
# In a private session bus with the accessibility bus, speech-dispatcher
# and Orca (its debug file), on a private Xvfb: PROGRAM is launched, its
# window (named WINDOW-NAME, a regular expression) gets the focus, the space
# bar ticks the focused check box, 12 s later unticks it; then every
# "SPEECH OUTPUT" line of Orca's debug file is printed. Not part of make
# test: Orca takes seconds to start and its debug file reaches the disk only
# in blocks, so a few Shift presses at the end push the last lines out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$1 name=$2 out=${3:-$(mktemp -d)}

if [ -z "${GLEAM_PRIVATE_SESSION:-}" ]; then
    mkdir -p "$out"
    exec dbus-run-session -- env GLEAM_PRIVATE_SESSION=1 "$0" "$program" "$name" "$out" 2>"$out/session.log"
fi
. "$root/scripts/private-xvfb.sh"
for tool in orca speech-dispatcher xdotool; do
    command -v "$tool" >/dev/null || { echo "'$tool' is missing" >&2; exit 1; }
done
launcher=$(dpkg -L at-spi2-core 2>/dev/null | grep '/at-spi-bus-launcher$' | head -n 1)
pids=()
xvfb=""
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
start_private_xvfb "$out" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=$xvfb_display HOME=$out/home GSETTINGS_BACKEND=memory
mkdir -p "$HOME"
"$launcher" --launch-immediately >"$out/launcher.log" 2>&1 &
pids+=("$!")
sleep 0.5
speech-dispatcher -s -t 0 >"$out/speechd.log" 2>&1 &
pids+=("$!")
sleep 1
orca --debug-file="$out/orca.debug" >"$out/orca.log" 2>&1 &
pids+=("$!")
sleep 4
"$program" >"$out/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")
window=$(timeout 20 xdotool search --sync --onlyvisible --name "$name" | head -n 1)
xdotool windowfocus --sync "$window"
sleep 3
xdotool key space
sleep 12
xdotool key space
sleep 4
for i in $(seq 15); do xdotool key Shift; sleep 0.1; done
sleep 2
grep "SPEECH OUTPUT" "$out/orca.debug" | sed -e "s/.*SPEECH OUTPUT: //" -e "s/{'established'.*//"
