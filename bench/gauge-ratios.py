#!/usr/bin/env python3
"""Prints the paint benchmarks next to their floor, from gleamgauge-bench's JSON.

Usage: gauge-ratios.py GAUGE_JSON
The goals are for the code, not tests: the table says whether each is met,
and nothing fails on them. Each ratio divides two results of the same run.
Also writes paint-area.svg beside the JSON: each paint's time against the
gauge's area, next to memset and the fill loop (log scales).
"""

import json
import math
import os
import sys

# The sizes of GaugeSizes in bench/GaugeBench.cpp, smallest first.
PLOT_SIZES = ["64/8", "273/17", "1024/24", "3840/64"]
PLOT_SERIES = [("BM_Draw_Normal", "normal", "#2a7"), ("BM_Draw_Marquee", "marquee", "#27c"),
               ("BM_Floor_Fill24", "fill loop", "#c44"), ("BM_Floor_Memset", "memset", "#888")]


def svg_paint_against_area(path, us):
    """A log-log chart of microseconds a paint against the gauge's pixels."""
    width, height, left, bottom, top_margin, right_margin = 560, 320, 70, 40, 24, 90
    points = {}
    for name, _, _ in PLOT_SERIES:
        for size in PLOT_SIZES:
            t = us(f"{name}/{size}")
            if t is not None:
                w, h = (int(v) for v in size.split("/"))
                points.setdefault(name, []).append((w * h, t))
    every = [p for series in points.values() for p in series]
    if not every:
        return False
    lx = [math.log10(a) for a, _ in every]
    ly = [math.log10(max(t, 1e-6)) for _, t in every]
    x0, x1 = min(lx), max(lx)
    y0, y1 = math.floor(min(ly)), math.ceil(max(ly))
    x = lambda a: left + (width - left - right_margin) * (math.log10(a) - x0) / max(x1 - x0, 1e-9)
    y = lambda t: height - bottom - (height - bottom - top_margin) * (math.log10(max(t, 1e-6)) - y0) / max(y1 - y0, 1e-9)
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" font-family="sans-serif" '
             f'font-size="12"><rect width="100%" height="100%" fill="white"/>',
             f'<text x="{left}" y="14">paint time against the gauge\'s area (one run, log scales)</text>',
             f'<line x1="{left}" y1="{height - bottom}" x2="{width - right_margin}" y2="{height - bottom}" stroke="black"/>',
             f'<line x1="{left}" y1="{top_margin}" x2="{left}" y2="{height - bottom}" stroke="black"/>']
    for size in PLOT_SIZES:
        w, h = (int(v) for v in size.split("/"))
        parts.append(f'<text x="{x(w * h):.0f}" y="{height - bottom + 16}" text-anchor="middle">{w}x{h}</text>')
    for decade in range(y0, y1 + 1):
        parts.append(f'<text x="{left - 4}" y="{y(10 ** decade) + 4:.0f}" text-anchor="end">{10 ** decade:g} us</text>')
    for name, label, colour in PLOT_SERIES:
        series = points.get(name)
        if not series:
            continue
        line = " ".join(f"{x(a):.0f},{y(t):.1f}" for a, t in series)
        parts.append(f'<polyline points="{line}" fill="none" stroke="{colour}" stroke-width="2"/>')
        a, t = series[-1]
        parts.append(f'<text x="{x(a) + 6:.0f}" y="{y(t) + 4:.0f}" fill="{colour}">{label}</text>')
    parts.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")
    return True

SIZES = ["273/17", "1024/24", "3840/64"]
# The most a whole paint may cost, in plain 24-bit fill loops of the same size.
GOALS = {"273/17": 2.0, "3840/64": 1.2}


def main(argv):
    if len(argv) != 2:
        print("usage: gauge-ratios.py GAUGE_JSON", file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        results = {b["name"]: b for b in json.load(f)["benchmarks"] if b.get("run_type") == "iteration"}

    def us(name):
        b = results[name]
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        return b["cpu_time"] * scale

    print()
    print("Whole paint next to the floor (CPU time of one paint; ratio to BM_Floor_Fill24 of this run):")
    print(f"{'benchmark':<28}{'us':>10}{'ns/px':>8}{'x fill24':>10}{'x memset':>10}  goal")
    for size in SIZES:
        fill = us(f"BM_Floor_Fill24/{size}")
        memset = us(f"BM_Floor_Memset/{size}")
        for kind in ("Normal", "Marquee"):
            name = f"BM_Draw_{kind}/{size}"
            if name not in results:
                continue
            t = us(name)
            goal = GOALS.get(size)
            verdict = "" if goal is None else f"<= {goal:g}x: {'met' if t / fill <= goal else 'not met'}"
            print(f"{name:<28}{t:>10.2f}{results[name]['ns_per_px']:>8.2f}{t / fill:>10.2f}{t / memset:>10.1f}  {verdict}")
        print(f"{'BM_Floor_Fill24/' + size:<28}{fill:>10.2f}{results['BM_Floor_Fill24/' + size]['ns_per_px']:>8.2f}")

    plot = os.path.join(os.path.dirname(os.path.abspath(argv[1])), "paint-area.svg")
    if svg_paint_against_area(plot, lambda name: us(name) if name in results else None):
        print(f"written: {plot}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
