#!/usr/bin/env bash
# Checks the installed headers the way another program meets them: installs
# the built project into a fresh prefix, then
#   - only public headers are installed: the folders of include/gleamgauge/
#     whose libraries were built, nothing from beside the sources;
#   - every header compiles on its own, with pkg-config's flags only and
#     with warnings as errors;
#   - all headers together compile before and after <X11/Xlib.h>, and after
#     the names that Xlib and <windows.h> define as macros;
#   - the headers define no macro outside the GLEAM_ prefix.
#   headers-test.sh CMAKE BUILDDIR OUTDIR CXX
set -euo pipefail

cmake=$1 build=$2 out=$3 cxx=$4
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
cd "$prefix/include"
# The Qt and GTK widgets' headers need their toolkits: they are checked on
# their own, at the end.
mapfile -t headers < <(find gleamgauge -name '*.h' -not -path 'gleamgauge/qt/*' -not -path 'gleamgauge/gtk/*' |
    LC_ALL=C sort)
mapfile -t toolkitHeaders < <(find gleamgauge/qt gleamgauge/gtk -name '*.h' 2>/dev/null | LC_ALL=C sort)
[ ${#headers[@]} -gt 0 ] || fail "no header was installed"
echo "${#headers[@]} headers installed, and ${#toolkitHeaders[@]} of the toolkits' widgets"

# Exactly the public headers: those in the installed folders of the tree's
# include/gleamgauge/ (build/public-header-dirs.txt), nothing from beside the
# sources.
mapfile -t expected < <( (cd "$root/include" && while read -r dir; do
    find "gleamgauge/$dir" -maxdepth 1 -name '*.h'
done <"$build/public-header-dirs.txt"; echo gleamgauge/Version.h; echo gleamgauge/Config.h) | LC_ALL=C sort)
[ "${headers[*]}" = "${expected[*]}" ] ||
    fail "the installed headers are not the public ones: $(diff <(printf '%s\n' "${expected[@]}") <(printf '%s\n' "${headers[@]}") | grep '^[<>]' | tr '\n' ' ')"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
read -r -a cflags <<<"$(pkg-config --cflags gleamgauge)"
# pkg-config leaves the language level to the program, and names no include
# path of the libraries that only the static libraries use.
for flag in "${cflags[@]}"; do
    case $flag in
        -std=*) fail "pkg-config's flags set the language level: $flag" ;;
        *freetype* | *harfbuzz* | *fontconfig* | *glib* | *libpng*) fail "pkg-config's flags name $flag" ;;
    esac
done
# Below C++20 every header says so, in one clear line that comes first,
# before anything inside the headers that the language level trips over.
# Preprocessing shows that each one refuses; one full compile shows that
# the refusal is the first error a program meets.
for header in "${headers[@]}"; do
    if "$cxx" -std=c++17 "${cflags[@]}" -E -o /dev/null -x c++ - <<<"#include <$header>" 2>"$out/cxx17.log"; then
        fail "$header does not refuse C++17"
    fi
    grep -q 'GleamGauge needs C++20' "$out/cxx17.log" || fail "$header under C++17: no clear message ($out/cxx17.log)"
done
echo '#include <gleamgauge/gauge/GleamGauge.h>' >"$out/cxx17.cpp"
if "$cxx" -std=c++17 "${cflags[@]}" -fsyntax-only "$out/cxx17.cpp" >"$out/cxx17.log" 2>&1; then
    fail "the headers compile as C++17"
fi
grep -m 1 'error' "$out/cxx17.log" | grep -q 'GleamGauge needs C++20' ||
    fail "C++17: the first error is not the clear message ($out/cxx17.log)"
cflags=(-std=c++20 "${cflags[@]}")
compile() {
    "$cxx" "${cflags[@]}" -Wall -Wextra -Wpedantic -Werror -fsyntax-only "$@"
}

# Each header on its own: it includes what it needs.
mkdir -p "$out/alone"
alone=()
for header in "${headers[@]}"; do
    file=$out/alone/$(echo "$header" | tr '/' '_').cpp
    printf '#include <%s>\n' "$header" >"$file"
    alone+=("$file")
done
export -f compile
export cxx
export cflagsText="${cflags[*]}"
printf '%s\0' "${alone[@]}" | xargs -0 -n 4 -P 4 bash -c 'read -r -a cflags <<<"$cflagsText"; compile "$@"' compile \
    >"$out/alone.log" 2>&1 || { cat "$out/alone.log" >&2; fail "a header does not compile on its own"; }

includeAll() { printf '#include <%s>\n' "${headers[@]}"; }
# Uses a few of the names that meet macros elsewhere.
useAll='
int useHeaders() {
    gleam::TBackendEvent event;
    event.Kind = gleam::TBackendEvent::TKind::Exposed;
    gleam::TBitmap bitmap(4, 2);
    return bitmap.Width() + int(event.Kind) + int(gleam::ColorToRGB(gleam::clLime) & 0xFF);
}'
# The names Xlib and <windows.h> define as macros, spelled as they do.
systemMacros='
#define None 0L
#define Bool int
#define Status int
#define True 1
#define False 0
#define Success 0
#define Always 2
#define CurrentTime 0L
#define KeyPress 2
#define KeyRelease 3
#define ButtonPress 4
#define FocusIn 9
#define FocusOut 10
#define Expose 12
#define min(a, b) (((a) < (b)) ? (a) : (b))
#define max(a, b) (((a) > (b)) ? (a) : (b))
#define ERROR 0
#define DELETE (0x00010000L)
#define OPAQUE 2
#define TRANSPARENT 1
#define RGB(r, g, b) ((unsigned long)(((unsigned char)(r) | ((unsigned short)((unsigned char)(g)) << 8)) | (((unsigned long)(unsigned char)(b)) << 16)))
#define GetRValue(rgb) ((unsigned char)(rgb))
#define GetGValue(rgb) ((unsigned char)(((unsigned short)(rgb)) >> 8))
#define GetBValue(rgb) ((unsigned char)((rgb) >> 16))'
xlib='#include <X11/Xlib.h>
#include <X11/Xutil.h>'
useXlib='
int useXlib() { Bool shown = True; XEvent event; event.type = Expose; return shown + event.type + int(None); }'

{ echo "$xlib"; includeAll; echo "$useAll"; echo "$useXlib"; } >"$out/xlib-before.cpp"
{ includeAll; echo "$xlib"; echo "$useAll"; echo "$useXlib"; } >"$out/xlib-after.cpp"
{ echo "$systemMacros"; includeAll; echo "$useAll"; } >"$out/macros-before.cpp"
for variant in xlib-before xlib-after macros-before; do
    compile "$out/$variant.cpp" >"$out/$variant.log" 2>&1 || { cat "$out/$variant.log" >&2; fail "the headers do not compile in $variant.cpp"; }
done
echo "every header compiles alone, around <X11/Xlib.h> and after the system macros"

# With mingw-w64 there: all headers before and after the real <windows.h>,
# plain and with NOMINMAX, WIN32_LEAN_AND_MEAN or UNICODE, and the names that
# <windows.h> defines as macros (TextOut, DrawText, RegisterClass, SRCCOPY,
# DEFAULT_CHARSET) still reach ours when spelled as usual.
mingw=$(command -v x86_64-w64-mingw32-g++-posix || true)
if [ -n "$mingw" ]; then
    useWindows='
int useWindowsNames(gleam::TCanvas& canvas, gleam::TFormReader& reader, gleam::TFont& font, gleam::TBitmap& bitmap) {
    canvas.TextOut(1, 2, "x");
    gleam::TFontEngine::Instance().DrawText(bitmap, gleam::TRect{}, 0, 0, font, "x");
    reader.RegisterClass<gleam::TGleamGauge>("TGleamGauge", gleam::GleamGaugeProperties());
    font.SetCharset(DEFAULT_CHARSET);
    canvas.SetCopyMode(gleam::cmSrcCopy);
    return int(ANSI_CHARSET) + int(SRCCOPY != 0) + MessageBoxA(nullptr, "", "", MB_OK);
}'
    for define in "" NOMINMAX WIN32_LEAN_AND_MEAN UNICODE; do
        for order in before after; do
            file=$out/windows-$order${define:+-$define}.cpp
            {
                [ -z "$define" ] || echo "#define $define"
                [ $order = after ] || echo "#include <windows.h>"
                includeAll
                [ $order = before ] || echo "#include <windows.h>"
                echo "$useAll"
                echo "$useWindows"
            } >"$file"
            "$mingw" -std=c++20 -I"$prefix/include" -Wall -Wextra -Wpedantic -Werror -fsyntax-only "$file" \
                >"${file%.cpp}.log" 2>&1 || { cat "${file%.cpp}.log" >&2; fail "the headers do not compile in $file"; }
        done
    done
    echo "and around <windows.h> (mingw-w64), plain, with NOMINMAX, WIN32_LEAN_AND_MEAN and UNICODE"
fi

# The macros the headers define: all of them, less those of the standard
# headers they include.
grep -ho '^#include <[a-z_]*>' "${headers[@]}" | LC_ALL=C sort -u >"$out/std.cpp"
includeAll >"$out/all.cpp"
cat "$out/std.cpp" >>"$out/all.cpp"
"$cxx" "${cflags[@]}" -E -dM "$out/std.cpp" | LC_ALL=C sort >"$out/std.macros"
"$cxx" "${cflags[@]}" -E -dM "$out/all.cpp" | LC_ALL=C sort >"$out/all.macros"
ours=$(LC_ALL=C comm -13 "$out/std.macros" "$out/all.macros" | awk '{ print $2 }' | grep -v -e '^GLEAM_' -e '^GLEAMGAUGE_' || true)
[ -z "$ours" ] || fail "the headers define macros outside the GLEAM_ and GLEAMGAUGE_ prefixes: $(echo $ours)"

# Each widget's header compiles on its own with its package's flags, warning
# free, and defines no macro outside GLEAM_ beyond what its toolkit does.
for header in "${toolkitHeaders[@]}"; do
    case $header in
        gleamgauge/qt/*) package=gleamgauge-qt base='#include <QWidget>' extra=(-fPIC) ;;
        gleamgauge/gtk/*) package=gleamgauge-gtk4 base='#include <gtk/gtk.h>' extra=() ;;
    esac
    read -r -a flags <<<"$(pkg-config --cflags "$package")"
    name=$out/$(echo "$header" | tr '/' '_')
    printf '#include <%s>\n' "$header" >"$name.cpp"
    echo "$base" >"$name-base.cpp"
    "$cxx" -std=c++20 "${flags[@]}" "${extra[@]}" -Wall -Wextra -Wpedantic -Werror -fsyntax-only "$name.cpp" >"$name.log" 2>&1 ||
        { cat "$name.log" >&2; fail "$header does not compile on its own with $package's flags"; }
    "$cxx" -std=c++20 "${flags[@]}" "${extra[@]}" -E -dM "$name-base.cpp" | LC_ALL=C sort >"$name-base.macros"
    "$cxx" -std=c++20 "${flags[@]}" "${extra[@]}" -E -dM "$name.cpp" | LC_ALL=C sort >"$name.macros"
    ours=$(LC_ALL=C comm -13 "$name-base.macros" "$name.macros" | awk '{ print $2 }' | grep -v '^GLEAM_' || true)
    [ -z "$ours" ] || fail "$header defines macros outside the GLEAM_ prefix: $(echo $ours)"
done
[ ${#toolkitHeaders[@]} -eq 0 ] || echo "the widgets' headers compile alone with their packages' flags"

echo "PASS"
