#!/usr/bin/env bash
# The package without the demo: configures the tree with GLEAM_BUILD_DEMO=OFF
# (and no tests, examples, benchmarks or toolkit widgets), installs it into a
# fresh prefix and finds there the backends' libraries, their headers, the
# SDL2 module, their pkg-config files and their CMake targets, and nothing of
# the demo.
#
# The option only leaves out demo/, so the libraries are the ones the
# normal build already made from the same sources: they are copied into the
# new tree at the same paths instead of being compiled a second time, and
# the new tree's own install rules decide what is installed.
#   install-without-demo.sh CMAKE SOURCEDIR BUILDDIR OUTDIR [CMAKE-ARGS...]
set -euo pipefail

cmake=$1 source=$2 build=$3 out=$4
shift 4
rm -rf "$out"
mkdir -p "$out"
tree=$out/build prefix=$out/prefix

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

"$cmake" -S "$source" -B "$tree" -DGLEAM_BUILD_DEMO=OFF -DGLEAM_BUILD_TESTS=OFF -DGLEAM_BUILD_EXAMPLES=OFF \
    -DGLEAM_BUILD_BENCH=OFF -DGLEAM_BUILD_QT=OFF -DGLEAM_BUILD_GTK4=OFF "$@" >"$out/configure.log" 2>&1 ||
    fail "configuring with GLEAM_BUILD_DEMO=OFF failed"
(cd "$build" && find . -path ./test-output -prune -o \( -type f -o -type l \) \
    \( -name '*.a' -o -name '*.so' -o -name '*.so.*' -o -path ./bin/gleamgauge-render \) -print) |
    while read -r file; do
        mkdir -p "$tree/$(dirname "$file")"
        cp -P "$build/$file" "$tree/$file"
    done
"$cmake" --install "$tree" --prefix "$prefix" >"$out/install.log" 2>&1 || fail "cmake --install failed (install.log)"

for file in lib/libgleamgauge.a lib/libgleambackends.a lib/libgleamx11.a lib/libgleamsdl.a lib/libgleamatspi.a \
    lib/libgleammodules.so lib/gleamgauge/gleamgauge-backend-sdl.so \
    include/gleamgauge/platform/backends/OpenBackend.h include/gleamgauge/platform/backends/sdl/SdlBackend.h \
    lib/pkgconfig/gleamgauge-backends.pc lib/pkgconfig/gleamgauge-sdl.pc; do
    [ -e "$prefix/$file" ] || fail "$file was not installed"
done
# The Wayland backend where its libraries were found.
if [ -e "$build/platform/backends/wayland/libgleamwayland.a" ]; then
    [ -f "$prefix/lib/libgleamwayland.a" ] || fail "lib/libgleamwayland.a was not installed"
fi
for file in bin/gleamgauge-demo share/applications/gleamgauge-demo.desktop; do
    [ ! -e "$prefix/$file" ] || fail "$file was installed without the demo"
done

# The CMake package offers the backends' targets.
mkdir -p "$out/consumer"
cat >"$out/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES CXX)
find_package(GleamGauge REQUIRED)
foreach(target GleamGauge::gauge GleamGauge::backends GleamGauge::x11 GleamGauge::sdl)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "the package has no ${target}")
  endif()
endforeach()
CMAKE
"$cmake" -S "$out/consumer" -B "$out/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" >"$out/consumer.log" 2>&1 ||
    fail "find_package(GleamGauge) does not offer the backends (consumer.log)"
echo "PASS: without the demo the backends, their headers and their package parts are installed"
