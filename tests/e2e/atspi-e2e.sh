#!/usr/bin/env bash
# The demo as a screen reader sees it:
#   atspi-e2e.sh DEMO OUTDIR
# Starts a private session bus (dbus-run-session) with at-spi2-core's bus
# launcher, whose accessibility bus starts the registry when the demo
# registers, the demo in a private Xvfb inside it, and atspi-client.py, which
# finds the application, its frame and controls, performs the check box's
# action and watches the events, and sends bad calls; once with each window
# backend that needs no compositor (x11, sdl). Logs stay in OUTDIR.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/private-xvfb.sh"

demo=$1 out=$2

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

if [ -z "${GLEAM_PRIVATE_SESSION:-}" ]; then
    rm -rf "$out"
    mkdir -p "$out"
    command -v dbus-run-session >/dev/null || fail "dbus-run-session is missing (scripts/install-deps.sh installs dbus)"
    # The bus daemons' noise goes to session.log; the test's own stderr is fd 3.
    exec 3>&2
    exec dbus-run-session -- env GLEAM_PRIVATE_SESSION=1 "$0" "$@" 2>"$out/session.log"
fi
exec 2>&3 3>&-

launcher=$(dpkg -L at-spi2-core 2>/dev/null | grep '/at-spi-bus-launcher$' | head -n 1)
registry=$(dpkg -L at-spi2-core 2>/dev/null | grep '/at-spi2-registryd$' | head -n 1)
[ -x "$launcher" ] && [ -x "$registry" ] || fail "at-spi2-core's bus launcher or registry is missing (scripts/install-deps.sh installs at-spi2-core)"
/usr/bin/python3 -c 'import pyatspi, dbus' 2>/dev/null || fail "python3-pyatspi or python3-dbus is missing"

xvfb=""
demo_pid=""
launcher_pid=""
cleanup() {
    [ -n "$demo_pid" ] && kill "$demo_pid" 2>/dev/null || true
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

start_private_xvfb "$out" || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
export DISPLAY=$xvfb_display

# The launcher takes the name org.a11y.Bus on the session bus and starts the
# accessibility bus at once.
"$launcher" --launch-immediately >"$out/launcher.log" 2>&1 &
launcher_pid=$!
for i in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.05
done

# The bridge does not depend on the window backend: the same checks on the
# native X11 backend and on SDL2.
for backend in x11 sdl; do
    echo "backend $backend:"
    GLEAMGAUGE_BACKEND=$backend "$demo" >"$out/demo-$backend.log" 2>&1 &
    demo_pid=$!
    status=0
    GLEAM_DEMO_PID=$demo_pid /usr/bin/python3 "$here/atspi-client.py" || status=$?
    kill -0 "$demo_pid" 2>/dev/null || fail "the demo ($backend) ended during the test: $(cat "$out/demo-$backend.log")"
    [ "$status" -eq 0 ] || fail "the screen reader's checks failed on the $backend backend"
    kill "$demo_pid"
    wait "$demo_pid" 2>/dev/null || true
    demo_pid=""
done
echo "PASS"
