#!/usr/bin/env python3
"""Prints the paint benchmarks next to their floor, from gleamgauge-bench's JSON.

Usage: gauge-ratios.py GAUGE_JSON
The goals are for the code, not tests: the table says whether each is met,
and nothing fails on them. Each ratio divides two results of the same run.
"""

import json
import sys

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
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
