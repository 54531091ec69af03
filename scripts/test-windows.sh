#!/usr/bin/env bash
# Cross-builds the Windows programs (mingw-w64, cmake/mingw-w64-x86_64.cmake)
# into build-windows and runs them under Wine, in a fresh Wine prefix that is
# removed afterwards (one wineserver for the whole run):
#   - every unit and headless test that does not need processes or the
#     environment (gleamgauge-tests.exe, gleamgauge-thread-tests.exe);
#   - the Win32 backend fed crafted window messages (gleamgauge-win32-tests.exe),
#     on a private Xvfb, since Wine makes windows only on a display;
#   - gleamgauge-render.exe, whose images must equal the native tool's
#     byte for byte (PPM) and pixel for pixel (PNG), and which must replace
#     files by long and by UTF-8 names;
#   - the Windows package (cmake --install): its files, and a hidden
#     offscreen program built with mingw against it (tests/e2e/windows-consumer)
#     that must write the demo gauge's exact pixels;
#   - gleamgauge-demo.exe end to end on a private Xvfb
#     (tests/e2e/windows-demo-e2e.sh, driven by the native e2e driver), its
#     UI Automation elements read by gleamgauge-uia-client.exe.
#
# Usage: scripts/test-windows.sh NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]
#        (the native build must hold bin/gleamgauge-render and
#        bin/gleamgauge-e2e-driver; default build-windows)
# Environment: JOBS   parallel build jobs (default: nproc)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/private-xvfb.sh"
native=$(cd "${1:?usage: test-windows.sh NATIVE_BUILD_DIR [WINDOWS_BUILD_DIR]}" && pwd)
build=${2:-$root/build-windows}
jobs=${JOBS:-$(nproc)}
wine=/usr/lib/wine/wine64

for tool in x86_64-w64-mingw32-g++-posix "$wine" "$native/bin/gleamgauge-render" "$native/bin/gleamgauge-e2e-driver" \
    convert compare import xdotool xwininfo xprop Xvfb; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "test-windows: $tool is missing; scripts/install-deps.sh installs mingw-w64 and Wine" >&2
    exit 1
  fi
done

echo "test-windows: building in $build"
cmake -S "$root" -B "$build" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLEAM_WERROR=ON -DGLEAM_BUILD_DEMO=ON -DGLEAM_BUILD_EXAMPLES=ON >/dev/null
examples=(hello code-window worker-thread)
cmake --build "$build" -j "$jobs" --target gleamgauge-tests gleamgauge-thread-tests gleamgauge-render \
  gleamgauge-demo gleamgauge-win32-tests gleamgauge-uia-client gleamgauge-example-offscreen \
  "${examples[@]/#/gleamgauge-example-}" >/dev/null

work=$(mktemp -d /tmp/gleam-windows.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
xvfb=""
cleanup() {
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
start_private_xvfb "$work" || { echo "test-windows: Xvfb did not start" >&2; exit 1; }
export DISPLAY=$xvfb_display
# One wineserver for every program of the run, the prefix's set-up included.
/usr/lib/wine/wineserver -p
"$wine" wineboot -i >/dev/null 2>&1
# Windows has Tahoma in its fonts folder. This Wine loads the fonts of its
# own data folder (fonts-wine) neither into GDI nor into DirectWrite, whose
# system collection holds the fonts the registry lists: Wine's Tahoma is
# installed into the prefix as Windows installs a font.
for font in "tahoma.ttf|Tahoma" "tahomabd.ttf|Tahoma Bold"; do
  file=/usr/share/wine/fonts/${font%%|*}
  [ -f "$file" ] || { echo "test-windows: $file is missing; scripts/install-deps.sh installs fonts-wine" >&2; exit 1; }
  cp "$file" "$WINEPREFIX/drive_c/windows/Fonts/"
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\Fonts' /v "${font#*|} (TrueType)" \
    /d "${font%%|*}" /f >/dev/null
done

# A crash can end a program under Wine with exit code 0 (its debugger
# takes over): the tests count as run only once their report is written.
runTests() {
  local name=$1
  shift
  echo "test-windows: $name.exe"
  rm -f "$work/$name.xml"
  # Drive Z: is the root of the Unix file system in a fresh prefix.
  local report="Z:$work/$name.xml"
  "$wine" "$build/bin/$name.exe" --gtest_brief=1 --gtest_output="xml:${report//\//\\}" "$@"
  if [ ! -s "$work/$name.xml" ]; then
    echo "FAIL: $name.exe ended before its tests did" >&2
    exit 1
  fi
}
runTests gleamgauge-tests
runTests gleamgauge-thread-tests
runTests gleamgauge-win32-tests

echo "test-windows: gleamgauge-render.exe against the native tool"
render() { "$wine" "$build/bin/gleamgauge-render.exe" "$@"; }
demo=(--width 273 --height 17 --set Max=50 --set Position=25 --set Color=clLime --set ShowPosText=False
      --set MarqueeSize=40 --set MarqueeFade=40 --set MarqueeSpeed=30)
states=(
  "demo|"
  "marquee|--set Marquee=True --ticks 37"
  "marquee-wrapped|--set Marquee=True --ticks 140"
  "empty|--set Position=0"
  "full|--set Position=50"
  "alt-mode|--set AltMode=True --set Color=\$0000FF"
  "tall|--set Width=31 --set Height=61 --set Position=17"
  "system-colour|--set Color=clHighlight"
)
failed=0
for state in "${states[@]}"; do
  name=${state%%|*}
  read -r -a extra <<<"${state#*|}"
  for type in ppm png; do
    "$native/bin/gleamgauge-render" "${demo[@]}" "${extra[@]}" --output "$work/$name-linux.$type"
    render "${demo[@]}" "${extra[@]}" --output "$work/$name-windows.$type"
  done
  if ! cmp -s "$work/$name-linux.ppm" "$work/$name-windows.ppm"; then
    echo "FAIL: $name: the PPM images differ" >&2
    failed=1
  fi
  # The PNG files' bytes may differ (zlib's settings); their pixels may not.
  if ! cmp -s <(convert "$work/$name-linux.png" ppm:-) <(convert "$work/$name-windows.png" ppm:-); then
    echo "FAIL: $name: the PNG images differ" >&2
    failed=1
  fi
done

# Replacing an existing file, by a UTF-8 name and by a path longer than
# MAX_PATH (260), leaves only the image, which equals the native one.
long=$work/$(printf 'd%.0s' {1..120})/$(printf 'e%.0s' {1..120})
mkdir -p "$long"
for target in "$work/Größe-äöü.ppm" "$long/gauge-$(printf 'f%.0s' {1..40}).ppm"; do
  echo "old contents" >"$target"
  render "${demo[@]}" --output "$target"
  if ! cmp -s "$work/demo-linux.ppm" "$target"; then
    echo "FAIL: the image written to $target differs" >&2
    failed=1
  fi
  if ls -A "$(dirname "$target")" | grep -q '^\.gg'; then
    echo "FAIL: a temporary was left beside $target" >&2
    failed=1
  fi
done
# Ctrl+C while the image is written removes the temporary. Wine turns a
# SIGINT to a console program into CTRL_C_EVENT (and then ends it with exit
# code 0). The image is large enough (75 MB) for its temporary to be seen;
# the signal goes once it is, and then nothing may be left but a complete
# image (when the rename came first).
mkdir -p "$work/ctrl-c"
interrupted=0
for attempt in 1 2 3; do
  rm -rf "$work/ctrl-c" && mkdir "$work/ctrl-c"
  render --width 5000 --height 5000 --output "$work/ctrl-c/big.ppm" &
  pid=$!
  seen=0
  for wait in $(seq 2500); do
    if compgen -G "$work/ctrl-c/.gg*" >/dev/null; then seen=1; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.002
  done
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" || true
  [ "$seen" -eq 1 ] || continue
  interrupted=$((interrupted + 1))
  if compgen -G "$work/ctrl-c/.gg*" >/dev/null; then
    echo "FAIL: Ctrl+C left the temporary" >&2
    failed=1
  fi
  if [ -e "$work/ctrl-c/big.ppm" ] && [ "$(stat -c %s "$work/ctrl-c/big.ppm")" -ne 75000017 ]; then
    echo "FAIL: Ctrl+C left a partial image" >&2
    failed=1
  fi
done
if [ "$interrupted" -eq 0 ]; then
  echo "FAIL: the temporary was never seen, so Ctrl+C was not tried during a write" >&2
  failed=1
fi
rm -rf "$work/ctrl-c"
# A directory, or a directory that does not exist, is refused with exit
# code 2, before anything is drawn.
mkdir -p "$work/adir.ppm"
for target in "$work/adir.ppm" "$work/missing/gauge.ppm"; do
  code=0
  render "${demo[@]}" --output "$target" 2>/dev/null || code=$?
  if [ "$code" -ne 2 ]; then
    echo "FAIL: --output $target gave exit code $code, not 2" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "test-windows: ${#states[@]} states equal, PPM and PNG"

echo "test-windows: the installed package and a program built against it"
package=$work/package
cmake --install "$build" --prefix "$package" >"$work/install.log"
for file in bin/gleamgauge-render.exe bin/gleamgauge-demo.exe lib/libgleamgauge.a lib/libgleamgraphics.a lib/libgleamcore.a \
    lib/libgleamcontrols.a lib/libgleamforms.a \
    lib/libgleambackends.a lib/libgleamwin32.a include/gleamgauge/gauge/GleamGauge.h \
    include/gleamgauge/platform/backends/OpenBackend.h lib/cmake/GleamGauge/GleamGaugeConfig.cmake \
    lib/pkgconfig/gleamgauge.pc; do
  [ -f "$package/$file" ] || { echo "FAIL: the package has no $file" >&2; exit 1; }
done
cmake -S "$root/tests/e2e/windows-consumer" -B "$work/consumer" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_PREFIX_PATH="$package" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log"
cmake --build "$work/consumer" >>"$work/consumer.log"
"$wine" "$work/consumer/offscreen.exe" "$work/consumer-demo.ppm"
cmp "$work/demo-linux.ppm" "$work/consumer-demo.ppm" ||
  { echo "FAIL: the program built against the package drew other pixels" >&2; exit 1; }
echo "test-windows: the offscreen program built against the package draws the exact demo gauge"

# The examples run by the script that runs them natively, through wrappers
# that start them under Wine; their gauges must equal the Windows render
# tool's images (the same text engine). A windowed one gets the X server of
# the script's own: the wineserver (and its desktop) of the runs before goes
# first.
wrap() {
  local name=$1 exe=$2 fresh=$3
  {
    echo '#!/bin/sh'
    if [ "$fresh" = fresh ]; then
      echo '/usr/lib/wine/wineserver -k 2>/dev/null'
      echo '/usr/lib/wine/wineserver -w 2>/dev/null'
    fi
    printf 'exec %q %q "$@"\n' "$wine" "$exe"
  } >"$work/$name"
  chmod +x "$work/$name"
}
wrap render-exe "$build/bin/gleamgauge-render.exe" keep
wrap offscreen-exe "$build/bin/gleamgauge-example-offscreen.exe" keep
echo "test-windows: gleamgauge-example-offscreen.exe"
bash "$root/examples/run-example.sh" offscreen "$work/offscreen-exe" "$work/render-exe" \
  "$build/test-output/examples/offscreen" >"$work/example.log" 2>&1 || { cat "$work/example.log" >&2; exit 1; }

# The demo gets an X server of its own from its script: the wineserver of
# the runs above (and its desktop process) goes first.
/usr/lib/wine/wineserver -k 2>/dev/null || true
/usr/lib/wine/wineserver -w 2>/dev/null || true
kill "$xvfb" 2>/dev/null || true
xvfb=""
echo "test-windows: gleamgauge-demo.exe end to end"
bash "$root/tests/e2e/windows-demo-e2e.sh" "$build/bin/gleamgauge-demo.exe" "$native/bin/gleamgauge-render" \
  "$native/bin/gleamgauge-e2e-driver" "$build/test-output/e2e-demo" "$build/bin/gleamgauge-uia-client.exe"

for example in "${examples[@]}"; do
  echo "test-windows: gleamgauge-example-$example.exe"
  wrap "$example-exe" "$build/bin/gleamgauge-example-$example.exe" fresh
  bash "$root/examples/run-example.sh" "$example" "$work/$example-exe" "$work/render-exe" \
    "$build/test-output/examples/$example" "$native/bin/gleamgauge-e2e-driver" >"$work/example.log" 2>&1 ||
    { cat "$work/example.log" >&2; exit 1; }
done
echo "test-windows: PASS"
