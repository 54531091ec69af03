#!/usr/bin/env bash
# The web part of make test: the pages are built (scripts/build-web.sh), the
# portable tests run under node (built with emscripten in WEB_BUILD/portable),
# and headless Chromium checks the demo page against the native render tool
# of BUILD (tests/web/page-test.mjs).
# Usage: scripts/test-web.sh [BUILD] [WEB_BUILD]   (defaults: build, build-web)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
web=${2:-build-web}
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

bash "$root/scripts/build-web.sh" "$web"
web=$(cd "$web" && pwd)

# The same flags as the pages: exceptions caught, SIMD128; node reads the
# reference data straight from the file system.
if [ ! -f "$web/portable/CMakeCache.txt" ]; then
  emcmake cmake -S "$root/tests/portable" -B "$web/portable" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CXX_FLAGS=-fexceptions -msimd128" \
    "-DCMAKE_EXE_LINKER_FLAGS=-fexceptions -sNODERAWFS=1 -sALLOW_MEMORY_GROWTH=1"
fi
cmake --build "$web/portable" -j "${JOBS:-4}"
# Node's own fetch would be used for the .wasm file, which it cannot read
# from a path.
timeout 300 node --no-experimental-fetch "$web/portable/bin/gleamgauge-portable-tests.js"

timeout 200 node "$root/tests/web/page-test.mjs" "$web" "$build/bin/gleamgauge-render" "$web/test-output"
