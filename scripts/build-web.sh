#!/usr/bin/env bash
# Builds the pages with emscripten (make web): WEB_BUILD/index.html with its
# .js and .wasm (the demo) and WEB_BUILD/playground.html (one gauge with every
# property as a control). Serve the folder and open them in a browser, e.g.
#   python3 -m http.server -b 127.0.0.1 -d build-web 8000
# Usage: scripts/build-web.sh [WEB_BUILD]   (default: build-web)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
web=${1:-build-web}
# Debian's emscripten finds its node modules (acorn, ...) there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
if [ ! -f "$web/CMakeCache.txt" ]; then
  emcmake cmake -S "$root/web" -B "$web" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$web" -j "${JOBS:-4}"
