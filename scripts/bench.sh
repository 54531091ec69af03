#!/usr/bin/env bash
# Runs the benchmarks on an already built tree (make bench builds it first):
#   BUILD/bench/gauge.json  the paint benchmarks, Google Benchmark's JSON, and
#                           paint-area.svg (paint time against the area);
#   BUILD/bench/threads.json  the thread check per setter and a worker's
#                           progress through the plain and latest-wins queue;
#   BUILD/bench/demo.md     the demo's whole-process figures under Xvfb;
#   BUILD/bench/setters.json  100,000 SetPosition calls in a real window (the
#                           X11 and the SDL2 backend on a private Xvfb)
#                           against 100,000 Draws.
#   BUILD/bench/many-gauges.md  1 to 1000 marquee gauges in one window against
#                           as many FLTK bars, with many-gauges-{cpu,wakeups}.svg;
#   BUILD/bench/web.json    the demo page's download (wasm + js gzipped) and
#                           its Draw in headless Chromium against the native
#                           Draw of the same state from gauge.json; the pages
#                           are built in build-web first.
# Usage: scripts/bench.sh [BUILD]   (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
mkdir -p "$build/bench"

# Bounded like every step here: the suite takes well under a minute.
timeout 300 "$build/bin/gleamgauge-bench" \
  --benchmark_out="$build/bench/gauge.json" --benchmark_out_format=json
python3 "$root/bench/gauge-ratios.py" "$build/bench/gauge.json"
echo "written: $build/bench/gauge.json"

# The thread rule's cost per setter; a million progress posts, plain and latest-wins.
timeout 300 "$build/bin/gleamgauge-thread-bench" \
  --benchmark_out="$build/bench/threads.json" --benchmark_out_format=json
echo "written: $build/bench/threads.json"

timeout 300 python3 "$root/bench/demo-figures.py" "$build"
timeout 600 python3 "$root/bench/many-gauges.py" "$build"

# Setters in a real window: each paints at once, presents are merged per frame.
if [ -x "$build/bin/gleamgauge-setter-window" ]; then
  . "$root/scripts/private-xvfb.sh"
  start_private_xvfb "$build/bench" || { echo "bench: Xvfb did not start" >&2; exit 1; }
  trap 'kill "$xvfb" 2>/dev/null || true' EXIT
  # One JSON object a line, one line a backend.
  for backend in x11 sdl; do
    DISPLAY=$xvfb_display GLEAMGAUGE_BACKEND=$backend timeout 120 "$build/bin/gleamgauge-setter-window" 100000 |
      sed "s/^{/{\"backend\": \"$backend\", /"
  done | tee "$build/bench/setters.json"
  kill "$xvfb" 2>/dev/null || true
  trap - EXIT
  echo "written: $build/bench/setters.json"
fi

# The web figures, against this run's native paint.
bash "$root/scripts/build-web.sh" "$root/build-web"
timeout 200 node "$root/bench/web-figures.mjs" "$root/build-web" "$build/bench/gauge.json" "$build/bench/web.json"
