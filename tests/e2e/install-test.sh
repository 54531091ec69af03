#!/usr/bin/env bash
# Installs the built project into a fresh prefix and builds a program that
# uses the gauge from there, once through the CMake package and once through
# pkg-config:
#   install-test.sh CMAKE BUILDDIR CONSUMERDIR OUTDIR CXX
set -euo pipefail

cmake=$1 build=$2 consumer=$3 out=$4 cxx=$5
rm -rf "$out"
mkdir -p "$out"
prefix=$out/prefix

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$out/install.log" 2>&1 || fail "cmake --install failed"
for file in bin/gleamgauge-demo bin/gleamgauge-render lib/libgleamgauge.a lib/libgleamplatform.a lib/libgleamsdl.a \
    include/gleamgauge/gauge/GleamGauge.h include/gleamgauge/platform/sdl/SdlBackend.h \
    lib/cmake/GleamGauge/GleamGaugeConfig.cmake lib/pkgconfig/gleamgauge.pc lib/pkgconfig/gleamgauge-sdl.pc \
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
read -r -a flags <<<"$(pkg-config --cflags --libs gleamgauge)"
"$cxx" "$consumer/main.cpp" "${flags[@]}" -o "$out/consumer-pc" >"$out/pkg-config-build.log" 2>&1 ||
    fail "building the consumer with pkg-config failed"
"$out/consumer-pc" || fail "the consumer built with pkg-config gave wrong pixels"
pkg-config --exists gleamgauge-sdl || fail "pkg-config does not know gleamgauge-sdl"

echo "PASS"
