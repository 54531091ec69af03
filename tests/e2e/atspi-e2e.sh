#!/usr/bin/env bash
# The demo as a screen reader sees it:
#   atspi-e2e.sh DEMO OUTDIR
# Starts a private session bus (dbus-run-session) with at-spi2-core's bus
# launcher, whose accessibility bus starts the registry when the demo
# registers, a private Xvfb inside it, and atspi-client.py, which starts the
# demo, hears its launch, finds the application, its frame and controls,
# performs the check box's action and watches the events, sends bad calls
# and listens to the keys typed into it; once with each window backend that
# needs no compositor (x11, sdl). Logs stay in OUTDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/private-xvfb.sh"
. "$here/private-session.sh"

demo=$1 out=$2

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

[ -n "${GLEAM_PRIVATE_SESSION:-}" ] || { rm -rf "$out"; mkdir -p "$out"; }
enter_private_session "$out/session.log" "$0" "$@"

registry=$(dpkg -L at-spi2-core 2>/dev/null | grep '/at-spi2-registryd$' | head -n 1)
[ -x "$registry" ] || fail "at-spi2-core's registry is missing (scripts/install-deps.sh installs at-spi2-core)"
/usr/bin/python3 -c 'import pyatspi, dbus' 2>/dev/null || fail "python3-pyatspi or python3-dbus is missing"

command -v xdotool >/dev/null || fail "'xdotool' is missing (scripts/install-deps.sh installs it)"

xvfb=""
launcher_pid=""
cleanup() {
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

start_private_xvfb "$out" || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
export DISPLAY=$xvfb_display

start_accessibility_bus "$out/launcher.log"

# The bridge does not depend on the window backend: the same checks on the
# native X11 backend and on SDL2.
# The client starts the demo itself, once it listens, to hear the launch.
for backend in x11 sdl; do
    echo "backend $backend:"
    status=0
    GLEAMGAUGE_BACKEND=$backend GLEAM_DEMO=$demo GLEAM_DEMO_LOG=$out/demo-$backend.log \
        /usr/bin/python3 "$here/atspi-client.py" || status=$?
    [ "$status" -eq 0 ] || fail "the screen reader's checks failed on the $backend backend"
done
echo "PASS"
