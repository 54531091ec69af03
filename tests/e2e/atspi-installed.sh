#!/usr/bin/env bash
# A program built from the installed package is accessible with no call of
# its own:
#   atspi-installed.sh PROGRAM OUTDIR
# In a private session bus with at-spi2-core's bus launcher, on the X server
# that DISPLAY names, PROGRAM must appear on the accessibility bus with its
# frame and controls (atspi-installed.py); its window is then closed by
# ending it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/private-session.sh"
program=$1 out=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

enter_private_session "$out/atspi-session.log" "$0" "$@"

pid=""
launcher_pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
}
trap cleanup EXIT
start_accessibility_bus "$out/atspi-launcher.log"

"$program" >"$out/atspi-program.out" 2>"$out/atspi-program.err" &
pid=$!
GLEAM_PROGRAM_PID=$pid /usr/bin/python3 "$here/atspi-installed.py" || fail "$(basename "$program") is not accessible"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
