#!/usr/bin/env bash
# Builds the gauge core and its pixel tests (tests/portable: proportions,
# recorded proportions, whole gauge images; no window, no text) for other
# targets and runs them, so that every one of them is held to the same
# pixels as x86:
#   aarch64            cross-built with aarch64-linux-gnu-g++, run under qemu-aarch64;
#   long-double-64     built natively with -mlong-double-64 (long double is
#                      plain double there, as on MSVC or 32-bit ARM).
# Installs nothing: scripts/install-deps.sh brings the cross compiler, qemu
# and GoogleTest's sources.
#
# Usage: scripts/test-cross.sh [BUILD_DIR]      (default: build-cross)
# Environment: JOBS   parallel build jobs (default: nproc)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-cross}
jobs=${JOBS:-$(nproc)}

for tool in aarch64-linux-gnu-g++ qemu-aarch64; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test-cross: $tool is missing; scripts/install-deps.sh installs it" >&2
    exit 1
  fi
done

# -O2 as in the main build (GCC 12 warns falsely in the standard library at -O3).
configure_and_build() {
  local dir=$1
  shift
  cmake -S "$root/tests/portable" -B "$dir" -DCMAKE_CXX_FLAGS=-O2 "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null
}

echo "test-cross: aarch64 under qemu-aarch64"
configure_and_build "$build/aarch64" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
  -DCMAKE_C_COMPILER=aarch64-linux-gnu-gcc -DCMAKE_CXX_COMPILER=aarch64-linux-gnu-g++
qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/aarch64/bin/gleamgauge-portable-tests" --gtest_brief=1

echo "test-cross: -mlong-double-64"
configure_and_build "$build/long-double-64" -DCMAKE_CXX_FLAGS="-O2 -mlong-double-64"
"$build/long-double-64/bin/gleamgauge-portable-tests" --gtest_brief=1
