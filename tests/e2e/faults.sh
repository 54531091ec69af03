#!/usr/bin/env bash
# The demo program when the display fails it: started without any display it
# says so in one line on stderr and exits non-zero; when the display goes
# away under the running program, it ends with a message and a non-zero exit.
# Neither may crash (a signal, a sanitizer report) or hang.
#
# Usage: tests/e2e/faults.sh DEMO_BINARY [OUTPUT_DIR] [BACKEND]
# BACKEND (x11, the default, or sdl) is the one GLEAMGAUGE_BACKEND forces
# for the lost-display check; without a display, both end the same way.
# Exit status 77 means skipped (no Xvfb or xdotool for the second check).
set -uo pipefail
. "$(dirname "$0")/../../scripts/private-xvfb.sh"

demo=${1:?usage: faults.sh DEMO_BINARY [OUTPUT_DIR]}
out=${2:-$(mktemp -d)}
backend=${3:-}
unset GLEAMGAUGE_BACKEND
mkdir -p "$out"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A status of 124 is the timeout; 128 and above is death by a signal.
check_clean_failure() {
  local what=$1 status=$2 stderr=$3
  if [ "$status" -eq 0 ]; then
    fail "$what: exit status 0, expected a failure"
  elif [ "$status" -eq 124 ]; then
    fail "$what: still running after the time limit"
  elif [ "$status" -ge 128 ]; then
    fail "$what: killed by signal $((status - 128))"
  fi
  if grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:|Segmentation|core dumped' "$stderr"; then
    fail "$what: crash or sanitizer report on stderr"
  fi
  if [ ! -s "$stderr" ]; then
    fail "$what: nothing on stderr"
  fi
}

# 1. No display at all.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER GLEAMGAUGE_BACKEND=$backend timeout 30 "$demo" >"$out/no-display.out" 2>"$out/no-display.err"
status=$?
check_clean_failure "no display" "$status" "$out/no-display.err"
lines=$(grep -c . "$out/no-display.err" || true)
if [ "$lines" -ne 1 ]; then
  fail "no display: $lines lines on stderr, expected one"
fi
echo "no display: exit status $status, stderr: $(head -c 300 "$out/no-display.err")"

# 1b. An unknown SDL video driver is named as such, not blamed on DISPLAY.
if [ "$backend" = sdl ]; then
  env SDL_VIDEODRIVER=bogus DISPLAY=:0 GLEAMGAUGE_BACKEND=sdl timeout 30 "$demo" >"$out/bogus-driver.out" 2>"$out/bogus-driver.err"
  status=$?
  check_clean_failure "unknown video driver" "$status" "$out/bogus-driver.err"
  if ! grep -q "unknown video driver: SDL_VIDEODRIVER='bogus'" "$out/bogus-driver.err" || grep -q DISPLAY "$out/bogus-driver.err"; then
    fail "unknown video driver: the message is: $(head -c 300 "$out/bogus-driver.err")"
  fi
  echo "unknown video driver: exit status $status, stderr: $(head -c 300 "$out/bogus-driver.err")"
fi

# 2. The display connection lost while the program runs.
if ! command -v Xvfb >/dev/null 2>&1 || ! command -v xdotool >/dev/null 2>&1; then
  echo "SKIP: the lost-display check needs Xvfb and xdotool (scripts/install-deps.sh installs them)"
  [ "$failures" -eq 0 ] && exit 77
  exit 1
fi

# Xvfb picks a free display number and writes it to the descriptor we give it.
if ! start_private_xvfb "$out"; then
  fail "Xvfb did not start: $(cat "$out/xvfb.log")"
  exit 1
fi
display=$xvfb_display

DISPLAY=$display GLEAMGAUGE_BACKEND=$backend timeout 60 "$demo" >"$out/lost-display.out" 2>"$out/lost-display.err" &
demo_pid=$!
if DISPLAY=$display timeout 20 xdotool search --sync --name '^GleamGauge v1\.5$' >/dev/null 2>&1; then
  # Give the program a moment in its loop, then take the display away.
  sleep 0.5
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null
  wait "$demo_pid"
  status=$?
  check_clean_failure "display lost" "$status" "$out/lost-display.err"
  echo "display lost: exit status $status, stderr: $(head -c 300 "$out/lost-display.err")"
else
  fail "display lost: the window did not appear within 20 s"
  kill "$demo_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed; output in $out" >&2
  exit 1
fi
echo "PASS"
