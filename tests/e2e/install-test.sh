#!/usr/bin/env bash
# Installs the built project into a fresh prefix and builds programs that
# use the gauge from there, once through the CMake package and once through
# pkg-config: one renders offscreen, the other shows the gauge in a window on
# the backend OpenBackend picks. With DRIVER (the end-to-end driver, which
# closes windows), that window is shown on a private Xvfb server: on the
# native X11 backend with nothing of SDL mapped, and with SDL2 forced, from
# the module in the prefix.
#   install-test.sh CMAKE BUILDDIR CONSUMERDIR OUTDIR CXX [DRIVER]
set -euo pipefail

cmake=$1 build=$2 consumer=$3 out=$4 cxx=$5 driver=${6:-}
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out"
mkdir -p "$out"
prefix=$out/prefix

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$out/install.log" 2>&1 || fail "cmake --install failed"
for file in bin/gleamgauge-demo bin/gleamgauge-render lib/libgleamgauge.a lib/libgleamgraphics.a lib/libgleamcore.a \
    lib/libgleamcontrols.a lib/libgleamforms.a lib/libgleamsdl.a \
    lib/libgleambackends.a lib/libgleamx11.a lib/libgleamatspi.a lib/libgleammodules.so lib/gleamgauge/gleamgauge-backend-sdl.so \
    include/gleamgauge/gauge/GleamGauge.h include/gleamgauge/platform/backends/sdl/SdlBackend.h \
    include/gleamgauge/platform/backends/OpenBackend.h \
    lib/cmake/GleamGauge/GleamGaugeConfig.cmake lib/pkgconfig/gleamgauge.pc lib/pkgconfig/gleamgauge-sdl.pc \
    lib/pkgconfig/gleamgauge-backends.pc \
    share/applications/gleamgauge-demo.desktop; do
    [ -f "$prefix/$file" ] || fail "$file was not installed"
done
# The desktop entry names the icon, which the theme holds in every size.
grep -qx "Icon=gleamgauge-demo" "$prefix/share/applications/gleamgauge-demo.desktop" ||
    fail "the desktop entry does not name the icon gleamgauge-demo"
for n in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${n}x$n/apps/gleamgauge-demo.png
    [ -f "$icon" ] || fail "the $n x $n icon was not installed"
    size=$(identify -format '%w x %h' "$icon") || fail "the $n x $n icon is not an image"
    [ "$size" = "$n x $n" ] || fail "the $n x $n icon is $size"
done
echo "installed into $prefix"
# Our own warning flags stay with our build.
if grep -q -e '-Werror' -e 'GleamGauge::warnings' "$prefix"/lib/cmake/GleamGauge/*.cmake "$prefix"/lib/pkgconfig/*.pc; then
    fail "the installed package passes our warning flags on"
fi

echo "-- through find_package(GleamGauge)"
"$cmake" -S "$consumer" -B "$out/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" >"$out/cmake-configure.log" 2>&1 || fail "configuring the consumer failed"
"$cmake" --build "$out/cmake-build" >"$out/cmake-build.log" 2>&1 || fail "building the consumer failed"
"$out/cmake-build/consumer" || fail "the consumer built with CMake gave wrong pixels"

echo "-- through pkg-config gleamgauge"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -r -a flags <<<"$(pkg-config --cflags --libs --static gleamgauge)"
"$cxx" -std=c++20 "$consumer/main.cpp" "${flags[@]}" -o "$out/consumer-pc" >"$out/pkg-config-build.log" 2>&1 ||
    fail "building the consumer with pkg-config failed"
"$out/consumer-pc" || fail "the consumer built with pkg-config gave wrong pixels"
pkg-config --exists gleamgauge-sdl || fail "pkg-config does not know gleamgauge-sdl"
# A C++23 program stays C++23 (pkg-config sets no language level), and the
# version header tells the package's version.
major=$(pkg-config --modversion gleamgauge | cut -d. -f1)
cat >"$out/cxx23.cpp" <<EOF
#include <gleamgauge/Version.h>
#include <gleamgauge/gauge/GleamGauge.h>
static_assert(__cplusplus > 202002L, "built as C++23");
static_assert(GLEAMGAUGE_VERSION_MAJOR == $major, "the version header's major version");
int main() { return GLEAMGAUGE_VERSION[0] == 0; }
EOF
"$cxx" -std=c++23 "$out/cxx23.cpp" "${flags[@]}" -o "$out/cxx23" >"$out/cxx23.log" 2>&1 ||
    fail "a C++23 program does not build with pkg-config's flags ($out/cxx23.log)"
"$out/cxx23" || fail "GLEAMGAUGE_VERSION is empty"
# The program finds libgleammodules (and through it the SDL2 module) in the
# prefix, which is on no search path of the loader.
read -r -a flags <<<"$(pkg-config --cflags --libs --static gleamgauge-backends)"
"$cxx" -std=c++20 "$consumer/window.cpp" "${flags[@]}" -Wl,-rpath,"$prefix/lib" -o "$out/consumer-window-pc" \
    >"$out/pkg-config-window-build.log" 2>&1 || fail "building the window consumer with pkg-config failed"
# Found through a relative search path, libgleammodules cannot tell where
# the module lies: the program says so rather than load anything relative
# to the working directory.
if (cd "$prefix" && env -u DISPLAY -u WAYLAND_DISPLAY LD_LIBRARY_PATH=lib GLEAMGAUGE_BACKEND=sdl \
    timeout 10 "$out/consumer-window-pc") >"$out/relative.out" 2>"$out/relative.err"; then
    fail "the SDL2 module was opened through a relative search path"
fi
grep -q "module cannot be located" "$out/relative.err" ||
    fail "a relative search path: the message is $(cat "$out/relative.err")"

if [ -z "$driver" ]; then
    echo "PASS (no windows: no driver)"
    exit 0
fi

. "$root/scripts/private-xvfb.sh"
for tool in Xvfb xdotool import convert compare; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/install-deps.sh installs it)"
done
xvfb=""
pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
start_private_xvfb "$out" || fail "Xvfb did not start (see $out/xvfb.log)"
export DISPLAY=$xvfb_display
unset WAYLAND_DISPLAY GLEAMGAUGE_BACKEND
"$prefix/bin/gleamgauge-render" --width 273 --height 17 --set Max=50 --set Position=25 --output "$out/half.png" ||
    fail "the installed render tool failed"
module=$(realpath "$prefix")/lib/gleamgauge/gleamgauge-backend-sdl.so

# window PROGRAM BACKEND: shows the window, checks its gauge and what the
# process has mapped, then closes it, which must end the program with 0.
window() {
    local program=$1 backend=$2 log window attempt maps
    log=$out/$(basename "$program")-$backend
    if [ "$backend" = sdl ]; then
        GLEAMGAUGE_BACKEND=sdl "$program" >"$log.out" 2>"$log.err" &
    else
        "$program" >"$log.out" 2>"$log.err" &
    fi
    pid=$!
    window=$(timeout 10 xdotool search --sync --onlyvisible --name '^Installed gauge$' | head -n 1) ||
        fail "$program ($backend) showed no window: $(cat "$log.err")"
    # The gauge reaches the screen as the installed render tool draws it.
    for attempt in $(seq 50); do
        import -window "$window" "$log.png" 2>/dev/null &&
            convert "$log.png" -crop 273x17+8+8 +repage "$log-gauge.png" &&
            [ "$(compare -metric AE "$log-gauge.png" "$out/half.png" null: 2>&1)" = 0 ] && break
        [ "$attempt" = 50 ] && fail "$program ($backend): the window does not show the half-full gauge ($log.png)"
        sleep 0.1
    done
    grep -qx "backend $backend" "$log.out" || fail "$program opened $(cat "$log.out"), not the $backend backend"
    maps=$(cat "/proc/$pid/maps")
    case $backend in
        x11)
            if grep -q -e libSDL2 -e gleamgauge-backend-sdl <<<"$maps"; then fail "$program (x11) mapped SDL"; fi ;;
        sdl)
            grep -qF "$module" <<<"$maps" || fail "$program (sdl) did not load the SDL2 module from the prefix"
            grep -q libSDL2 <<<"$maps" || fail "$program (sdl) did not map SDL's library" ;;
    esac
    "$driver" close "$window" || fail "the driver could not close the window"
    wait_exit "$pid" 10 || fail "$program ($backend) did not end when its window was closed"
    pid=""
    [ "$exit_code" = 0 ] || fail "$program ($backend) ended with $exit_code: $(cat "$log.err")"
    echo "$(basename "$program"): backend $backend, the gauge on screen, closed"
}

for program in "$out/cmake-build/consumer-window" "$out/consumer-window-pc"; do
    for backend in x11 sdl; do
        window "$program" "$backend"
    done
done

# Accessible with no call of its own: on the accessibility bus of a session.
for program in "$out/cmake-build/consumer-window" "$out/consumer-window-pc"; do
    "$root/tests/e2e/atspi-installed.sh" "$program" "$out" || fail "$(basename "$program") is not accessible"
done

echo "PASS"
