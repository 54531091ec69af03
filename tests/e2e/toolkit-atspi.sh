#!/usr/bin/env bash
# The gauge widget of another toolkit as a screen reader sees it, through that
# toolkit's own accessibility bridge:
#   toolkit-atspi.sh PROGRAM OUTDIR
# Starts a private session bus with at-spi2-core's accessibility bus, the
# program (examples/qt or examples/gtk4) on a private Xvfb inside it, and
# toolkit-atspi-client.py, which finds its progress bar and checks it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/private-xvfb.sh"
. "$here/private-session.sh"

program=$1 out=$2

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

[ -n "${GLEAM_PRIVATE_SESSION:-}" ] || { rm -rf "$out"; mkdir -p "$out"; }
enter_private_session "$out/session.log" "$0" "$@"

/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || fail "python3-pyatspi is missing"

xvfb="" pid="" launcher_pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

start_private_xvfb "$out" || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
export DISPLAY=$xvfb_display XDG_RUNTIME_DIR=$out/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY NO_AT_BRIDGE GTK_A11Y

start_accessibility_bus "$out/launcher.log"

# Qt serves AT-SPI when the desktop says a screen reader runs; a private
# session has no such setting, so it is asked to always.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >"$out/program.log" 2>&1 &
pid=$!
status=0
GLEAM_PROGRAM_PID=$pid /usr/bin/python3 "$here/toolkit-atspi-client.py" || status=$?
kill -0 "$pid" 2>/dev/null || fail "the program ended during the test: $(cat "$out/program.log")"
[ "$status" -eq 0 ] || fail "the screen reader's checks failed"
echo "PASS"
