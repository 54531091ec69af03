#!/usr/bin/env bash
# Runs the render tool and the demo program once each under valgrind's
# memcheck: any error or leak fails. The demo runs in a private Xvfb and ends
# after its first frame (GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1). Leaks that
# belong to system libraries (fontconfig's and X11's caches, SDL's video
# drivers) are suppressed in scripts/valgrind.supp; ours are not.
#
# Usage: scripts/valgrind.sh [BUILD_DIR]      (default: build)
# Skips with a message, and succeeds, where valgrind is not installed.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/private-xvfb.sh"
build=${1:-$root/build}
out=$build/valgrind
mkdir -p "$out"

if ! command -v valgrind >/dev/null 2>&1; then
  echo "valgrind: not installed, skipping the memcheck runs (scripts/install-deps.sh installs it)"
  exit 0
fi

# Errors exit with 99, so a program's own failure can be told apart.
memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
  --track-origins=yes --num-callers=40 --suppressions="$root/scripts/valgrind.supp")

failures=0
run() {
  local name=$1
  shift
  timeout 600 "${memcheck[@]}" --log-file="$out/$name.log" "$@" >"$out/$name.out" 2>&1
  local status=$?
  local summary
  summary=$(grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|still reachable|suppressed:' "$out/$name.log" \
    | sed 's/^==[0-9]*== *//' | tr '\n' ';')
  echo "valgrind $name: exit $status; $summary"
  if [ "$status" -ne 0 ]; then
    echo "valgrind $name: FAILED, see $out/$name.log" >&2
    cat "$out/$name.out" >&2
    failures=$((failures + 1))
  fi
}

# The render tool: text in the real font engine, the marquee band and a PNG.
run render "$build/bin/gleamgauge-render" --width 273 --height 17 \
  --set MarqueeSize=40 --set MarqueeFade=40 --set MarqueeSpeed=30 --set Max=50 --set Position=25 \
  --set ShowPosText=True --set Percentage=True --set PosTextPrefix=Done: --set Marquee=True \
  --ticks 70 --output "$out/render.png"

# The demo in a real window on a private X server.
demo=$build/bin/gleamgauge-demo
if [ ! -x "$demo" ]; then
  echo "valgrind demo: $demo is missing, skipped"
elif ! command -v Xvfb >/dev/null 2>&1; then
  echo "valgrind demo: Xvfb is not installed, skipped (scripts/install-deps.sh installs it)"
else
  if start_private_xvfb "$out"; then
    export DISPLAY=$xvfb_display GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1
    run demo "$demo"
  else
    echo "valgrind demo: Xvfb did not start: $(cat "$out/xvfb.log")" >&2
    failures=$((failures + 1))
  fi
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
  fi
fi

[ "$failures" -eq 0 ] || exit 1
