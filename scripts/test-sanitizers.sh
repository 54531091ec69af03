#!/usr/bin/env bash
# Builds everything with Clang under AddressSanitizer, UndefinedBehaviorSanitizer
# and LeakSanitizer in a build folder of its own, warning-free with -Werror, runs
# the unit and headless tests there (the end-to-end tests, which need a display,
# are left to the normal build) and then fuzzes the gauge for a bounded time.
# Any sanitizer report fails the run.
#
# Usage: scripts/test-sanitizers.sh [BUILD_DIR]      (default: build-asan)
# Environment:
#   JOBS                 parallel build and test jobs (default: nproc)
#   GLEAM_SOAK_TICKS     ticks of the soak test here (default: 100000; the
#                        normal build runs 1,000,000, each paint is slower here)
#   GLEAM_PROPORTIONS_BOUND  largest operand of the exhaustive comparison with
#                        x87 long double here (default: 128; normally 256)
#   GLEAM_FUZZ_SECONDS   how long to fuzz the gauge (default: 60; 0 skips fuzzing)
#   GLEAM_ATSPI_FUZZ_SECONDS  how long to fuzz the accessibility bridge's
#                        message handlers (default: 20; 0 skips it)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-asan}
jobs=${JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "test-sanitizers: clang++ is missing; scripts/install-deps.sh installs it" >&2
  exit 1
fi

# Everything is built, the benchmarks too, so that all of it is also checked
# warning-free under Clang; the benchmarks are not run here.
# Optimised as the normal build, but without -DNDEBUG: assertions and the
# bitmap's row-range check stay on wherever the tree is tested or fuzzed here.
CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
  -DGLEAM_WERROR=ON -DGLEAM_SANITIZE=ON -DGLEAM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"

# halt_on_error makes every report end the program, leaks are checked when
# each program exits, and the exit code 86 tells a report apart from a
# program's own failure, also where a test expects a failing exit code from
# a program it starts.
export ASAN_OPTIONS="suppressions=$root/scripts/asan.supp:halt_on_error=1:abort_on_error=0:exitcode=86:detect_leaks=1:print_stacktrace=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1"
export GLEAM_SOAK_TICKS=${GLEAM_SOAK_TICKS:-100000}
export GLEAM_PROPORTIONS_BOUND=${GLEAM_PROPORTIONS_BOUND:-128}

# The end-to-end tests need a display and the installed package; the normal
# build runs them.
ctest --test-dir "$build" --output-on-failure -j "$jobs" -LE e2e -E '^e2e[.]'

# The demo itself under the sanitizers, in a storm of clicks, keys and
# resizes on a private X server, on the native X11 backend and on SDL2: any
# report, or a leak beyond the one libdbus block scripts/lsan.supp names,
# fails it.
ctest --test-dir "$build" --output-on-failure -R '^e2e[.]storm([.]sdl)?$'

seconds=${GLEAM_FUZZ_SECONDS:-60}
if [ "$seconds" -gt 0 ]; then
  bash "$root/scripts/fuzz.sh" "$build" "$seconds"
fi
seconds=${GLEAM_ATSPI_FUZZ_SECONDS:-20}
if [ "$seconds" -gt 0 ]; then
  bash "$root/scripts/fuzz.sh" "$build" "$seconds" atspi
fi
