#!/usr/bin/env bash
# The Qt and GTK widgets from the installed package: installs the built
# project into a fresh prefix, builds the examples' windows against it once
# through the CMake package (GleamGauge::qt, GleamGauge::gtk4) and once
# through pkg-config (gleamgauge-qt, gleamgauge-gtk4), and checks each on a
# private X server as toolkit-e2e.sh does (exact pixels, the band, closing).
#   install-toolkits.sh CMAKE BUILDDIR OUTDIR CXX RENDER DRIVER
set -euo pipefail

cmake=$1 build=$2 out=$3 cxx=$4 render=$5 driver=$6
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
rm -rf "$out"
mkdir -p "$out"
prefix=$out/prefix

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >"$out/install.log" 2>&1 || fail "cmake --install failed"
for file in lib/libgleamgauge-qt.a lib/libgleamgauge-gtk4.a include/gleamgauge/qt/GaugeWidget.h \
    include/gleamgauge/gtk/gleam-gauge-widget.h lib/pkgconfig/gleamgauge-qt.pc lib/pkgconfig/gleamgauge-gtk4.pc; do
    [ -f "$prefix/$file" ] || fail "$file was not installed"
done

echo "-- through find_package(GleamGauge)"
"$cmake" -S "$here/toolkit-consumer" -B "$out/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DEXAMPLES="$root/examples" >"$out/cmake-configure.log" 2>&1 ||
    fail "configuring the consumers failed"
"$cmake" --build "$out/cmake-build" -j "${JOBS:-2}" >"$out/cmake-build.log" 2>&1 || fail "building the consumers failed"

echo "-- through pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
for toolkit in qt gtk4; do
    # The libraries are static: their own dependencies come with --static.
    read -r -a flags <<<"$(pkg-config --cflags --libs --static "gleamgauge-$toolkit")"
    # Qt's headers want position-independent code.
    "$cxx" -std=c++20 -fPIC "$root/examples/$toolkit/main.cpp" "${flags[@]}" -o "$out/consumer-$toolkit-pc" \
        >"$out/pkg-config-$toolkit.log" 2>&1 || fail "building the $toolkit consumer with pkg-config failed"
done

# check PROGRAM SCALE: the first run at a scale makes the reference pictures
# the others use.
check() {
    local program=$1 scale=$2 name refs=()
    name=$(basename "$program")-scale$scale
    [ -d "$out/refs-$scale" ] && refs=("$out/refs-$scale")
    "$here/toolkit-e2e.sh" "$out/$program" "$render" "$driver" "$out/$name" "$scale" "${refs[@]}" >"$out/$name.log" 2>&1 ||
        fail "$program at scale $scale: $(tail -n 3 "$out/$name.log")"
    [ -d "$out/refs-$scale" ] || mv "$out/$name/refs" "$out/refs-$scale"
    echo "$program at scale $scale: the exact gauge, the band, closed"
}
for program in cmake-build/consumer-qt cmake-build/consumer-gtk4; do
    check "$program" 1
    check "$program" 2
done
for program in consumer-qt-pc consumer-gtk4-pc; do
    check "$program" 1
done
echo "PASS"
