#!/usr/bin/env bash
# Builds the thread queue's tests and the worker-thread example with Clang
# under ThreadSanitizer in a build folder of its own and runs them (the
# example on a private Xvfb server). Only these are built, to keep the cost
# small; any data race or lock-order report fails the run.
#
# Usage: scripts/test-threads.sh [BUILD_DIR]      (default: build-tsan)
# Environment: JOBS, parallel build jobs (default: nproc).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-tsan}
jobs=${JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "test-threads: clang++ is missing; scripts/install-deps.sh installs it" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLEAM_WERROR=ON \
  -DGLEAM_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
# The example needs the windowing libraries; without them only the tests run.
targets=(gleamgauge-thread-tests)
example=(gleamgauge-example-worker-thread gleamgauge-render gleamgauge-e2e-driver)
help=$(cmake --build "$build" --target help)
if grep -q "gleamgauge-example-worker-thread$" <<<"$help"; then
  targets+=("${example[@]}")
fi
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# Exit code 66 tells a report apart from a test's own failure.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1"
"$build/bin/gleamgauge-thread-tests"

if [ -x "$build/bin/gleamgauge-example-worker-thread" ]; then
  bash "$root/examples/run-example.sh" worker-thread "$build/bin/gleamgauge-example-worker-thread" \
    "$build/bin/gleamgauge-render" "$build/test-output/example-worker-thread" "$build/bin/gleamgauge-e2e-driver"
fi
