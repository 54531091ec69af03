#!/usr/bin/env bash
# Runs one example the way make test does and compares its gauges with the
# render tool's images of the same states, pixel for pixel:
#   run-example.sh NAME PROGRAM RENDER OUTDIR [DRIVER]
# offscreen writes its buffers as images; the windowed examples run on a
# private Xvfb server, where their window is grabbed until every gauge shows
# the expected picture (or 20 s have passed), and then closed as a window
# manager would close it (DRIVER), which must end the program with 0.
# Whatever was seen stays in OUTDIR, which is emptied first.
set -euo pipefail

name=$1 program=$2 render=$3 out=$4 driver=${5:-}
root=$(cd "$(dirname "$0")/.." && pwd)
rm -rf "$out"
mkdir -p "$out"

fail() {
    echo "FAIL ($name): $*" >&2
    echo "images and logs are in $out" >&2
    exit 1
}

for tool in convert compare; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/install-deps.sh installs it)"
done

# The expected gauges: "LEFT TOP WIDTH HEIGHT render-tool-options..." per
# line, in the example's own coordinates (window client area or image).
gauges=()
half="--set Max=50 --set Position=25"
case $name in
    offscreen)
        ;;
    hello | readme)
        title='^Hello, gauge$'
        gauges=("8 8 273 17 --set ShowPosText=True --set Percentage=True --set Position=42") ;;
    code-window)
        title='^Gauges built in code$'
        gauges=("8 8 273 17 $half"
                "8 31 273 17 --set Color=clSkyBlue --set ShowPosText=True --set Percentage=True --set Position=70")
        # The marquee gauge's area must change while the band sweeps.
        moving="8 54 273 17" ;;
    code-window-2x)
        # GLEAMGAUGE_SCALE=2: the window built in code at twice its size,
        # each gauge drawn at 546 x 34 with a 22-pixel font.
        export GLEAMGAUGE_SCALE=2
        title='^Gauges built in code$'
        client="578 x 196"
        gauges=("16 16 546 34 --set Font.Height=-22 $half"
                "16 62 546 34 --set Font.Height=-22 --set Color=clSkyBlue --set ShowPosText=True --set Percentage=True --set Position=70")
        moving="16 108 546 34" ;;
    worker-thread)
        title='^Worker thread'
        gauges=("8 8 273 17 --set ShowPosText=True --set Percentage=True --set Position=100")
        # 17984 primes lie below 200000.
        final_title='Worker thread: 17984 primes' ;;
    progress-dialog)
        title='^Copying files'
        gauges=("8 28 273 17 --set ShowPosText=True --set Percentage=True --set Position=100")
        final_title='Copying files: done' ;;
    sdl-texture)
        title='^Gauges in SDL textures$'
        export GLEAMGAUGE_EXAMPLE_CLOCK_MS=1500
        gauges=("8 8 273 17 --set ShowPosText=True --set Percentage=True --set Position=30"
                "8 31 273 17 --set Color=clSkyBlue --set Marquee=True --ticks 60") ;;
    imgui)
        title='^Gauges in Dear ImGui$'
        export GLEAMGAUGE_EXAMPLE_CLOCK_MS=1500
        gauges=("8 8 273 17 --set ShowPosText=True --set Percentage=True --set PosTextPrefix=Download_ --set Position=30"
                "8 31 273 17 --set Color=clSkyBlue --set Marquee=True --ticks 60") ;;
    *)
        fail "unknown example" ;;
esac

# reference INDEX LINE: the render tool's image of gauge INDEX. In the
# options '_' stands for a space.
reference() {
    local index=$1 left top width height options
    local -a args
    read -r left top width height options <<<"$2"
    read -ra args <<<"$options"
    args=("${args[@]//_/ }")
    "$render" --width "$width" --height "$height" "${args[@]}" --output "$out/expected-$index.png" ||
        fail "the render tool failed for gauge $index"
}

# same IMAGE AREA REFERENCE: 0 when AREA (WxH+X+Y) of IMAGE is REFERENCE.
same() {
    convert "$1" -crop "$2" +repage "$out/crop.png" 2>/dev/null || return 1
    [ "$(compare -metric AE "$out/crop.png" "$3" null: 2>&1)" = "0" ]
}

if [ "$name" = offscreen ]; then
    "$program" "$out" || fail "the program failed"
    # image, area in it, reference gauge, area of the reference
    checks=("half-bgra32.ppm 273x17+0+0 273 17 $half 273x17+0+0"
            "percent-rgba32.ppm 200x20+0+0 200 20 --set Color=clSkyBlue --set ShowPosText=True --set Percentage=True --set Position=70 200x20+0+0"
            "marquee-bgr24.ppm 150x17+0+0 150 17 --set Marquee=True --ticks 40 150x17+0+0"
            "offset-rgb24.ppm 273x17+13+11 273 17 $half 273x17+0+0"
            "clipped-bgra32.ppm 100x10+0+0 273 17 $half 100x10+20+4")
    i=0
    for check in "${checks[@]}"; do
        read -r file area width height rest <<<"$check"
        options=${rest% *}
        refarea=${rest##* }
        reference "$i" "0 0 $width $height $options"
        convert "$out/expected-$i.png" -crop "$refarea" +repage "$out/expected-$i-area.png"
        same "$out/$file" "$area" "$out/expected-$i-area.png" || fail "$file differs from the render tool's image"
        echo "$file: identical"
        i=$((i + 1))
    done
    echo "PASS"
    exit 0
fi

[ -n "$driver" ] || fail "no driver given"
for tool in Xvfb xdotool xwininfo import; do
    command -v "$tool" >/dev/null || fail "'$tool' is missing (scripts/install-deps.sh installs it)"
done
for i in "${!gauges[@]}"; do reference "$i" "${gauges[$i]}"; done

. "$root/scripts/private-xvfb.sh"
xvfb="" pid=""
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
start_private_xvfb "$out" || fail "Xvfb did not start (see xvfb.log)"
export DISPLAY=$xvfb_display SDL_RENDER_DRIVER=software
unset WAYLAND_DISPLAY

"$program" >"$out/program.out" 2>"$out/program.err" &
pid=$!
window=$(timeout 10 xdotool search --sync --onlyvisible --name "$title" | head -n 1) ||
    fail "no window '$title' appeared within 10 s"

# Grabs the window until every gauge shows its reference.
matched=0
for attempt in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || fail "the program ended early: $(cat "$out/program.err")"
    import -window "$window" "$out/window.png" 2>/dev/null || { sleep 0.1; continue; }
    matched=1
    for i in "${!gauges[@]}"; do
        read -r left top width height _ <<<"${gauges[$i]}"
        same "$out/window.png" "${width}x${height}+${left}+${top}" "$out/expected-$i.png" || { matched=0; break; }
    done
    if [ "$matched" = 1 ] && [ -n "${final_title:-}" ] && [ "$(xdotool getwindowname "$window")" != "$final_title" ]; then
        matched=0
    fi
    [ "$matched" = 1 ] && break
    sleep 0.1
done
[ "$matched" = 1 ] || fail "the window never showed the expected gauges (last picture: window.png)"
echo "${#gauges[@]} gauge(s) identical to the render tool's images after $attempt grab(s)"
if [ -n "${client:-}" ]; then
    xwininfo -id "$window" >"$out/xwininfo.txt"
    size="$(sed -n 's/^ *Width: //p' "$out/xwininfo.txt") x $(sed -n 's/^ *Height: //p' "$out/xwininfo.txt")"
    [ "$size" = "$client" ] || fail "the client area is $size, not $client"
    echo "client area $size"
fi

if [ -n "${moving:-}" ]; then
    read -r left top width height <<<"$moving"
    cp "$out/window.png" "$out/before.png"
    convert "$out/before.png" -crop "${width}x${height}+${left}+${top}" +repage "$out/moving-before.png"
    sleep 0.3
    import -window "$window" "$out/after.png"
    ! same "$out/after.png" "${width}x${height}+${left}+${top}" "$out/moving-before.png" ||
        fail "the marquee gauge did not move in 0.3 s"
    echo "the marquee gauge moves"
fi

"$driver" close "$window"
for attempt in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$pid" 2>/dev/null && fail "the program did not end within 10 s of closing its window"
code=0
wait "$pid" || code=$?
pid=""
[ "$code" -eq 0 ] || fail "after closing the window the exit code was $code: $(cat "$out/program.err")"
echo "PASS"
