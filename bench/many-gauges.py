#!/usr/bin/env python3
"""Many marquee gauges in one window, next to the same bars in FLTK.

For N = 1, 10, 100 and 1000 runs bench/ManyGauges.cpp (N gauges of 273 x 17
in marquee mode, a grid of 14 columns) and, when it was built,
bench/ManyGaugesFltk.cpp (N Fl_Progress bars on one 30 ms timer) on a
private Xvfb, the two alternating, and measures while they animate: the
process's CPU share and the X server's, wakeups (voluntary context
switches) and writes (requests sent, about one a present) a second, and the
peak RSS. Writes BUILD/bench/many-gauges.md (medians of the rounds, with the
ratio to FLTK) and BUILD/bench/many-gauges-cpu.svg and
BUILD/bench/many-gauges-wakeups.svg (each figure against N).

Usage: many-gauges.py BUILD_DIR [ROUNDS]
"""

import importlib.machinery
import os
import select
import statistics
import subprocess
import sys
import time
import types

COUNTS = (1, 10, 100, 1000)
SETTLE_S = 1.5
MEASURE_S = 5.0
TITLE = "Many gauges"

here = os.path.dirname(os.path.abspath(__file__))
loader = importlib.machinery.SourceFileLoader("demo_figures", os.path.join(here, "demo-figures.py"))
figures = types.ModuleType(loader.name)
loader.exec_module(figures)


def start_xvfb():
    """A private X server large enough for 1000 gauges; (process, display)."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "4200x1700x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=figures.end_with_parent)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            figures.stop(proc)
            raise figures.FigureError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return proc, ":" + number.decode().strip()


def peak_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def measure(program, count, env, xvfb_pid):
    proc = subprocess.Popen([program, str(count)], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=figures.end_with_parent)
    try:
        figures.find_window(env, TITLE)
        time.sleep(SETTLE_S)
        result = figures.Window(proc.pid, xvfb_pid).measure(MEASURE_S)
        result["rss"] = peak_rss_kib(proc.pid) / 1024
        return result
    finally:
        figures.stop(proc)


def svg_plot(path, title, unit, series):
    """A small line chart of each series' values against N (log scale)."""
    width, height, left, bottom = 520, 300, 60, 40
    top = max(max(v for _, values, _ in series for v in values), 1e-9) * 1.1
    xs = {n: left + (width - left - 20) * i / (len(COUNTS) - 1) for i, n in enumerate(COUNTS)}
    y = lambda v: height - bottom - (height - bottom - 20) * v / top
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" font-family="sans-serif" '
             f'font-size="12"><rect width="100%" height="100%" fill="white"/>',
             f'<text x="{left}" y="14">{title}</text>',
             f'<line x1="{left}" y1="{height - bottom}" x2="{width - 10}" y2="{height - bottom}" stroke="black"/>',
             f'<line x1="{left}" y1="20" x2="{left}" y2="{height - bottom}" stroke="black"/>']
    for n, x in xs.items():
        parts.append(f'<text x="{x:.0f}" y="{height - bottom + 16}" text-anchor="middle">N={n}</text>')
    for fraction in (0.5, 1.0):
        parts.append(f'<text x="{left - 4}" y="{y(top / 1.1 * fraction):.0f}" text-anchor="end">'
                     f'{top / 1.1 * fraction:.3g}{unit}</text>')
    for name, values, colour in series:
        points = " ".join(f"{xs[n]:.0f},{y(v):.1f}" for n, v in zip(COUNTS, values))
        parts.append(f'<polyline points="{points}" fill="none" stroke="{colour}" stroke-width="2"/>')
        parts.append(f'<text x="{width - 12}" y="{y(values[-1]) - 6:.0f}" text-anchor="end" fill="{colour}">'
                     f'{name}</text>')
    parts.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


def main(argv):
    build = os.path.abspath(argv[1])
    rounds = int(argv[2]) if len(argv) > 2 else 3
    ours = os.path.join(build, "bin", "gleamgauge-many-gauges")
    fltk = os.path.join(build, "bin", "gleamgauge-many-gauges-fltk")
    programs = [("ours", ours)] + ([("fltk", fltk)] if os.path.exists(fltk) else [])
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, GLEAMGAUGE_BACKEND="x11", NO_AT_BRIDGE="1")
    env.pop("WAYLAND_DISPLAY", None)
    runs = {(name, n): [] for name, _ in programs for n in COUNTS}
    try:
        for n in COUNTS:
            for _ in range(rounds):
                for name, program in programs:
                    runs[(name, n)].append(measure(program, n, env, xvfb.pid))
    finally:
        figures.stop(xvfb)

    med = lambda name, n, key: statistics.median(r[key] for r in runs[(name, n)])
    has_fltk = len(programs) > 1
    lines = ["# Many marquee gauges in one window", "",
             f"{figures.machine_line()}; {rounds} alternating rounds of {MEASURE_S:.0f} s each, medians.", "",
             "| N | CPU | X server CPU | wakeups/s | writes/s | peak RSS |", "|---|---|---|---|---|---|"]
    for n in COUNTS:
        def cell(key, fmt, scale=1.0):
            text = fmt.format(med("ours", n, key) * scale)
            if has_fltk:
                text += f" (FLTK {fmt.format(med('fltk', n, key) * scale)}"
                theirs = med("fltk", n, key)
                text += f", {med('ours', n, key) / theirs:.2f}x)" if theirs > 0 else ")"
            return text
        lines.append(f"| {n} | {cell('cpu', '{:.2f} %', 100)} | {cell('xvfb', '{:.2f} %', 100)} | "
                     f"{cell('wakeups', '{:.0f}')} | {cell('writes', '{:.0f}')} | {cell('rss', '{:.1f} MiB')} |")
    os.makedirs(os.path.join(build, "bench"), exist_ok=True)
    table = os.path.join(build, "bench", "many-gauges.md")
    with open(table, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))
    colours = {"ours": "#2a7", "fltk": "#c44"}
    for key, unit, title in (("cpu", "%", "process CPU against N"), ("wakeups", "/s", "wakeups a second against N")):
        scale = 100 if key == "cpu" else 1
        series = [(name, [med(name, n, key) * scale for n in COUNTS], colours[name]) for name, _ in programs]
        svg_plot(os.path.join(build, "bench", f"many-gauges-{key}.svg"), title, unit, series)
    print(f"written: {table}")


if __name__ == "__main__":
    try:
        main(sys.argv)
    except figures.FigureError as e:
        sys.exit(f"many-gauges: {e}")
