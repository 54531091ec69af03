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
program=$1 out=$2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ -z "${GLEAM_PRIVATE_SESSION:-}" ]; then
    command -v dbus-run-session >/dev/null || fail "dbus-run-session is missing (scripts/install-deps.sh installs dbus)"
    exec 3>&2
    exec dbus-run-session -- env GLEAM_PRIVATE_SESSION=1 "$0" "$@" 2>"$out/atspi-session.log"
fi
exec 2>&3 3>&-

launcher=$(dpkg -L at-spi2-core 2>/dev/null | grep '/at-spi-bus-launcher$' | head -n 1)
[ -x "$launcher" ] || fail "at-spi2-core's bus launcher is missing (scripts/install-deps.sh installs at-spi2-core)"
pid=""
launcher_pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$launcher_pid" ] && kill "$launcher_pid" 2>/dev/null || true
}
trap cleanup EXIT
"$launcher" --launch-immediately >"$out/atspi-launcher.log" 2>&1 &
launcher_pid=$!
for i in $(seq 100); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.05
done

"$program" >"$out/atspi-program.out" 2>"$out/atspi-program.err" &
pid=$!
GLEAM_PROGRAM_PID=$pid /usr/bin/python3 "$here/atspi-installed.py" || fail "$(basename "$program") is not accessible"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
