#!/usr/bin/env bash
# Runs the benchmarks on an already built tree (make bench builds it first):
#   BUILD/bench/gauge.json  the paint benchmarks, Google Benchmark's JSON;
#   BUILD/bench/demo.md     the demo's whole-process figures under Xvfb.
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

timeout 300 python3 "$root/bench/demo-figures.py" "$build"
