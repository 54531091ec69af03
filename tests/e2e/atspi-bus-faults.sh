#!/usr/bin/env bash
# The demo when the buses fail it, on a private X server (Xvfb):
#   atspi-bus-faults.sh DEMO DRIVER PROBE OUTDIR
# 1. A frozen session bus (its dbus-daemon stopped with SIGSTOP) and a mute
#    one (a socket that accepts and never answers): the first-frame exit
#    (GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1), closing the window and SIGTERM
#    each end the program (within 20 s).
# 2. The accessibility bus stopped while the demo is registered on it: 301
#    clicks on the check box, after which the marquee still moves on the
#    screen and closing the window ends the program.
# 3. PROBE (QuitSignalProbe.cpp) sends itself SIGTERM after its Run has
#    returned: the signal must end it, on the frozen bus as without one.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/scripts/private-xvfb.sh"

demo=$1 driver=$2 probe=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
unset GLEAMGAUGE_BACKEND WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS NO_AT_BRIDGE

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}
for tool in dbus-daemon dbus-send xdotool import convert compare; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/install-deps.sh installs it)"
done
launcher=$(dpkg -L at-spi2-core 2>/dev/null | grep '/at-spi-bus-launcher$' | head -n 1)
[ -x "$launcher" ] || fail "at-spi2-core's bus launcher is missing (scripts/install-deps.sh installs at-spi2-core)"

xvfb="" demo_pid="" pids=() stopped=()
cleanup() {
    for p in "${stopped[@]}"; do kill -CONT "$p" 2>/dev/null || true; done
    [ -n "$demo_pid" ] && kill -KILL "$demo_pid" 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
start_private_xvfb "$out" || fail "Xvfb did not start (see $out/xvfb.log)"
export DISPLAY=$xvfb_display

# start_bus NAME: a session bus of our own at $out/NAME; sets bus_pid.
start_bus() {
    dbus-daemon --session --nofork --nopidfile --address="unix:path=$out/$1" >"$out/$1.log" 2>&1 &
    bus_pid=$!
    pids+=("$bus_pid")
    local i
    for i in $(seq 400); do
        dbus-send --bus="unix:path=$out/$1" --print-reply --dest=org.freedesktop.DBus / \
            org.freedesktop.DBus.GetId >/dev/null 2>&1 && return 0
        sleep 0.05
    done
    fail "the session bus $1 did not start"
}

show_demo() {
    "$demo" >"$out/$1.out" 2>"$out/$1.err" &
    demo_pid=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$demo_pid" --name '^GleamGauge v1\.5$' | head -n 1) ||
        fail "$1: no window within 30 s"
}

# ends WHAT: the demo must end within 20 s (a hang is for good; the margin
# is for a loaded machine).
ends() {
    wait_exit "$demo_pid" 20 || fail "$1: the program did not end within 20 s"
    demo_pid=""
}

# no_hang WHAT ADDRESS: the three ways out, with the session bus at ADDRESS.
no_hang() {
    local what=$1
    export DBUS_SESSION_BUS_ADDRESS=$2
    GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1 "$demo" >"$out/$what-first-frame.out" 2>"$out/$what-first-frame.err" &
    demo_pid=$!
    ends "$what, the first-frame exit"
    [ "$exit_code" = 0 ] || fail "$what, the first-frame exit: exit code $exit_code"
    show_demo "$what-close"
    "$driver" close "$window" || fail "the driver could not close the window"
    ends "$what, closing the window"
    [ "$exit_code" = 0 ] || fail "$what, closing the window: exit code $exit_code"
    show_demo "$what-sigterm"
    kill -TERM "$demo_pid"
    ends "$what, SIGTERM"
    echo "$what: the first-frame exit, closing and SIGTERM end the program"
}

# 1. A frozen session bus, and a mute one.
start_bus frozen
kill -STOP "$bus_pid"
stopped+=("$bus_pid")
no_hang "frozen session bus" "unix:path=$out/frozen"
for session in "unix:path=$out/frozen" ""; do
    status=0
    DBUS_SESSION_BUS_ADDRESS=$session timeout 20 "$probe" 2>"$out/probe.err" || status=$?
    [ "$status" = 143 ] ||
        fail "SIGTERM after Run (session bus '$session'): exit status $status, not 143: $(cat "$out/probe.err")"
done
echo "SIGTERM after Run ends the program"
/usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(64)
held = []
while True:
    held.append(s.accept()[0])
' "$out/mute" &
pids+=("$!")
for i in $(seq 400); do [ -S "$out/mute" ] && break; sleep 0.05; done
no_hang "mute session bus" "unix:path=$out/mute"

# 2. The accessibility bus stopped under the registered demo.
start_bus session
export DBUS_SESSION_BUS_ADDRESS="unix:path=$out/session"
"$launcher" --launch-immediately >"$out/launcher.log" 2>&1 &
launcher_pid=$!
pids+=("$launcher_pid")
a11y=""
for i in $(seq 400); do
    a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null |
        tr -d ' ') && [ -n "$a11y" ] && break
    sleep 0.05
done
[ -n "$a11y" ] || fail "the accessibility bus did not start"
show_demo "stopped-a11y-bus"
registered=""
for i in $(seq 400); do
    children=$(dbus-send --bus="$a11y" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
        org.a11y.atspi.Accessible.GetChildren 2>/dev/null | grep -c 'string ":' || true)
    [ "$children" -ge 1 ] && registered=1 && break
    sleep 0.05
done
[ -n "$registered" ] || fail "the demo did not register on the accessibility bus"
a11y_daemon=$(pgrep -P "$launcher_pid" dbus-daemon | head -n 1) || fail "the accessibility bus's daemon was not found"
kill -STOP "$a11y_daemon"
stopped+=("$a11y_daemon")
# Each toggle is an event for the stopped bus; 301 leave the box ticked.
xdotool mousemove --window "$window" 12 38
xdotool click --repeat 301 --delay 20 1
# The marquee moves: of ten pictures of the gauge, 0.2 s apart, at least
# two differ. A double click may have eaten a toggle: then one more click.
moving() {
    local n
    for n in $(seq 10); do
        import -window "$window" "$out/window-$n.png" 2>/dev/null &&
            convert "$out/window-$n.png" -crop 273x17+8+8 +repage "$out/marquee-$n.png" || return 1
        sleep 0.2
    done
    for n in $(seq 2 10); do
        [ "$(compare -metric AE "$out/marquee-1.png" "$out/marquee-$n.png" null: 2>&1 || true)" != 0 ] && return 0
    done
    return 1
}
if ! moving; then
    xdotool click 1
    moving || fail "with the accessibility bus stopped, the marquee does not move (pictures in $out)"
fi
kill -0 "$demo_pid" 2>/dev/null || fail "the demo ended during the clicks: $(cat "$out/stopped-a11y-bus.err")"
"$driver" close "$window" || fail "the driver could not close the window"
ends "the stopped accessibility bus, closing after 301 clicks"
[ "$exit_code" = 0 ] || fail "closing with the accessibility bus stopped: exit code $exit_code"
echo "stopped accessibility bus: the marquee moves after 301 clicks, closing ends the program"
echo "PASS"
