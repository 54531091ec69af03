#!/usr/bin/env python3
"""Whole-process figures of the demo, next to the floor window.

Runs the real demo under a private Xvfb server and writes a Markdown table:
start-up to the first presented frame (wall and CPU, the median of several
runs), peak resident memory, and the CPU that the demo uses per second while
its gauge animates (marquee mode, switched on by a real X click on the
checkbox) and while it sits idle. The floor window, a bare SDL2 window with
the demo's settings and font, runs in the same session: its start-up runs
alternate with the demo's, so that each ratio compares two runs made moments
apart, and its --marquee mode presents the gauge's rectangle as often as the
demo's marquee does, which is the least that SDL itself costs for that.

Usage: demo-figures.py BUILD_DIR   (writes BUILD_DIR/bench/demo.md)

Every program runs under GNU time, which reports its peak RSS: a process
forked straight from this script would report the script's own RSS as its
peak, since the kernel carries the peak across exec. Wall and CPU times are
this script's and so include GNU time's own share, under a millisecond, the
same for both programs. Only the standard library and public tools are used
(Xvfb, xdotool, ImageMagick's import, GNU time); every step is bounded in
time, and every process started here is ended here.
"""

import ctypes
import os
import platform
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time

STARTUP_RUNS = 11          # counted start-up runs of each program
WARMUP_RUNS = 1            # runs of each program before those, not counted
RUN_TIMEOUT_S = 20         # one start-up run
MEASURE_S = 10.0           # each CPU window
SETTLE_S = 1.0             # before a CPU window starts
DEMO_TITLE = "GleamGauge v1.5"
FLOOR_TITLE = "GleamGauge floor window"
CHECKBOX_POINT = (20, 39)  # inside "Marquee mode", in client coordinates
GAUGE_AREA = (8, 8, 273, 17)  # left, top, width, height of the gauge
GNU_TIME = "/usr/bin/time"

# Goals for the code; the table says which are met, nothing fails on them.
GOAL_STARTUP_RATIO = 1.2
GOAL_RSS_RATIO = 1.2
GOAL_MARQUEE_CORE = 0.001
IDLE_RESOLUTION = 0.00005  # below this share of a core counts as no CPU at all


class FigureError(Exception):
    pass


# -- Processes ----------------------------------------------------------------

def end_with_parent():
    """In a child before exec: receive SIGTERM when this script dies."""
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)


def terminated(signum, frame):
    raise SystemExit(f"demo-figures: stopped by signal {signum}")


def cpu_ns(pid):
    """CPU time used so far by all threads of a live process, in ns."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # the thread ended meanwhile
    return total


def wait_with_timeout(proc, timeout_s):
    """Reaps proc like os.wait4; None when it is still running at the deadline.

    A pidfd becomes readable the moment the process ends, so the wall time
    of a run carries no polling delay.
    """
    pidfd = os.pidfd_open(proc.pid)
    try:
        ready, _, _ = select.select([pidfd], [], [], timeout_s)
    finally:
        os.close(pidfd)
    if not ready:
        return None
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return usage


def stop(proc, grace_s=5):
    """Ends a process started here: SIGTERM, then SIGKILL."""
    if proc.returncode is not None:
        return
    proc.send_signal(signal.SIGTERM)
    if wait_with_timeout(proc, grace_s) is None:
        proc.kill()
        wait_with_timeout(proc, grace_s)


class TimedProgram:
    """A program running under GNU time, which writes its peak RSS to a file."""

    def __init__(self, argv, env, preexec_fn=None):
        self.name = os.path.basename(argv[0])
        fd, self.rss_file = tempfile.mkstemp(prefix="gleamgauge-rss-")
        os.close(fd)
        self.started = time.perf_counter()
        self.proc = subprocess.Popen([GNU_TIME, "-f", "%M", "-o", self.rss_file, *argv], env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, preexec_fn=preexec_fn)

    def program_pid(self):
        """The measured program itself: GNU time's only child."""
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{self.proc.pid}/task/{self.proc.pid}/children") as f:
                    children = f.read().split()
            except FileNotFoundError:
                children = []
            if children:
                return int(children[0])
            time.sleep(0.001)
        raise FigureError(f"{self.name} did not start")

    def finish(self, timeout_s):
        """Waits for the end: (wall s, CPU s, peak RSS KiB), or raises."""
        usage = wait_with_timeout(self.proc, timeout_s)
        wall = time.perf_counter() - self.started
        if usage is None:
            self.kill()
            raise FigureError(f"{self.name} did not exit within {timeout_s} s")
        err = self.proc.stderr.read().decode(errors="replace").strip()
        self.proc.stderr.close()
        with open(self.rss_file) as f:
            lines = f.read().split()
        os.unlink(self.rss_file)
        if self.proc.returncode != 0:
            raise FigureError(f"{self.name} exited with {self.proc.returncode}: {err}")
        return wall, usage.ru_utime + usage.ru_stime, int(lines[-1])

    def terminate(self, timeout_s=5):
        """Asks the program to quit (SDL turns SIGTERM into a quit event) and finishes."""
        os.kill(self.program_pid(), signal.SIGTERM)
        return self.finish(timeout_s)

    def kill(self):
        try:
            os.kill(self.program_pid(), signal.SIGKILL)
        except (FigureError, ProcessLookupError):
            pass
        stop(self.proc)
        if os.path.exists(self.rss_file):
            os.unlink(self.rss_file)


def start_xvfb():
    """A private X server on a free display; returns (process, display)."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        preexec_fn=end_with_parent)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        ready, _, _ = select.select([read_end], [], [], max(0.0, remaining))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            os.close(read_end)
            stop(proc)
            raise FigureError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return proc, ":" + number.decode().strip()


def x_tool(env, *args, timeout_s=10):
    result = subprocess.run(args, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                            timeout=timeout_s, check=False)
    if result.returncode != 0:
        raise FigureError(f"{args[0]} {' '.join(args[1:3])} failed: {result.stderr.decode().strip()}")
    return result.stdout


def find_window(env, title):
    found = x_tool(env, "xdotool", "search", "--sync", "--onlyvisible", "--name", f"^{title}$",
                   timeout_s=15).split()
    if not found:
        raise FigureError(f"the window '{title}' did not appear")
    return found[0].decode()


def gauge_pixels(env, window):
    left, top, width, height = GAUGE_AREA
    return x_tool(env, "import", "-window", window, "-crop", f"{width}x{height}+{left}+{top}",
                  "-depth", "8", "rgb:-")


def cpu_share(pid, seconds):
    """Share of one core that the process used over the next `seconds`."""
    cpu0, t0 = cpu_ns(pid), time.perf_counter()
    time.sleep(seconds)
    cpu1, t1 = cpu_ns(pid), time.perf_counter()
    return (cpu1 - cpu0) / 1e9 / (t1 - t0)


# -- The measurements ---------------------------------------------------------

def startup_runs(demo, floor, env):
    """Start-up runs of both programs, alternating: two lists of (wall, CPU, RSS)."""
    first_frame = dict(env, GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME="1")
    demo_runs, floor_runs = [], []
    for i in range(WARMUP_RUNS + STARTUP_RUNS):
        for program, runs in ((demo, demo_runs), (floor, floor_runs)):
            run = TimedProgram([program], first_frame)
            try:
                figures = run.finish(RUN_TIMEOUT_S)
            except BaseException:
                run.kill()
                raise
            if i >= WARMUP_RUNS:
                runs.append(figures)
    return demo_runs, floor_runs


def demo_animation(demo, env, xvfb_pid):
    """The demo idle, then in marquee mode: CPU shares of it and of the X server, peak RSS."""
    run = TimedProgram([demo], env, preexec_fn=end_with_parent)
    try:
        pid = run.program_pid()
        window = find_window(env, DEMO_TITLE)
        time.sleep(SETTLE_S)
        idle = cpu_share(pid, MEASURE_S)

        x_tool(env, "xdotool", "mousemove", "--window", window, *map(str, CHECKBOX_POINT), "click", "1")
        time.sleep(SETTLE_S)
        # The band must be moving, or the figure would be an idle one.
        first = gauge_pixels(env, window)
        time.sleep(0.2)
        if gauge_pixels(env, window) == first:
            raise FigureError("the gauge did not animate after the click on the checkbox")
        xvfb0 = cpu_ns(xvfb_pid)
        marquee = cpu_share(pid, MEASURE_S)
        xvfb = (cpu_ns(xvfb_pid) - xvfb0) / 1e9 / MEASURE_S
        _, _, rss = run.terminate()
    except BaseException:
        run.kill()
        raise
    return idle, marquee, xvfb, rss


def floor_animation(floor, env, xvfb_pid):
    """The floor window presenting the gauge's rectangle every 30 ms: CPU shares."""
    run = TimedProgram([floor, "--marquee"], env, preexec_fn=end_with_parent)
    try:
        pid = run.program_pid()
        find_window(env, FLOOR_TITLE)
        time.sleep(SETTLE_S)
        xvfb0 = cpu_ns(xvfb_pid)
        marquee = cpu_share(pid, MEASURE_S)
        xvfb = (cpu_ns(xvfb_pid) - xvfb0) / 1e9 / MEASURE_S
        run.terminate()
    except BaseException:
        run.kill()
        raise
    return marquee, xvfb


# -- The table ----------------------------------------------------------------

def spread(values, scale, unit, digits):
    lo, mid, hi = min(values) * scale, statistics.median(values) * scale, max(values) * scale
    return f"{mid:.{digits}f} {unit} ({lo:.{digits}f} – {hi:.{digits}f})"


def pair_ratio(demo_runs, floor_runs, i):
    r = [d[i] / f[i] for d, f in zip(demo_runs, floor_runs)]
    return statistics.median(r), f"{statistics.median(r):.2f} ({min(r):.2f} – {max(r):.2f})"


def verdict(met):
    return "met" if met else "not met"


def machine_line():
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "")
    except OSError:
        pass
    return f"{os.cpu_count()} cores, {model or platform.machine()}, {time.strftime('%Y-%m-%d %H:%M')}"


def write_table(path, demo_runs, floor_runs, demo_anim, floor_anim):
    idle, marquee, xvfb, long_rss = demo_anim
    floor_marquee, floor_xvfb = floor_anim
    wall_ratio, wall_text = pair_ratio(demo_runs, floor_runs, 0)
    cpu_ratio, cpu_text = pair_ratio(demo_runs, floor_runs, 1)
    rss_ratio, rss_text = pair_ratio(demo_runs, floor_runs, 2)
    mib = 1 / 1024
    col = lambda runs, i, scale, unit, digits: spread([r[i] for r in runs], scale, unit, digits)
    pct = lambda share: f"{share * 100:.3f} %"
    lines = [
        "# The demo's whole-process figures",
        "",
        f"Measured under Xvfb on {machine_line()}.",
        "",
        f"- Start-up: {len(demo_runs)} runs of each program (after {WARMUP_RUNS} uncounted), the two",
        "  alternating; median (min – max). A ratio is taken run by run against the floor",
        "  window's run next to it. Start-up ends at the first presented frame",
        "  (GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1); wall and CPU include GNU time's own share",
        "  (under a millisecond, the same for both).",
        "- The floor window is a bare SDL2 window of the same size, with the same SDL settings",
        "  and the same font through the same text stack, that presents one frame and exits;",
        "  with --marquee it presents the gauge's rectangle every 30 ms, waiting in SDL between.",
        f"- CPU per second: measured over {MEASURE_S:.0f} s, in shares of one core; marquee mode is",
        "  switched on by a real X click on the checkbox, idle is the demo before that click.",
        "",
        "| Figure | Demo | Floor window | Demo / floor |",
        "|---|---|---|---|",
        f"| Start-up to the first frame, wall | {col(demo_runs, 0, 1000, 'ms', 1)} | "
        f"{col(floor_runs, 0, 1000, 'ms', 1)} | {wall_text} |",
        f"| Start-up to the first frame, CPU (user + system) | {col(demo_runs, 1, 1000, 'ms', 1)} | "
        f"{col(floor_runs, 1, 1000, 'ms', 1)} | {cpu_text} |",
        f"| Peak RSS at the first frame | {col(demo_runs, 2, mib, 'MiB', 2)} | "
        f"{col(floor_runs, 2, mib, 'MiB', 2)} | {rss_text} |",
        f"| Peak RSS after {MEASURE_S:.0f} s idle and {MEASURE_S:.0f} s marquee | {long_rss * mib:.2f} MiB | | |",
        f"| CPU per second, marquee mode | {pct(marquee)} | {pct(floor_marquee)} | "
        f"{marquee / floor_marquee:.2f} |",
        f"| CPU per second, idle | {pct(idle)} | | |",
        f"| X server's CPU per second, marquee mode | {pct(xvfb)} | {pct(floor_xvfb)} | {xvfb / floor_xvfb:.2f} |",
        "",
        "Goals:",
        "",
        f"- first frame within {GOAL_STARTUP_RATIO}x the floor window's (wall): {wall_ratio:.2f}x, "
        f"{verdict(wall_ratio <= GOAL_STARTUP_RATIO)}",
        f"- peak RSS within {GOAL_RSS_RATIO}x the floor window's: {rss_ratio:.2f}x, "
        f"{verdict(rss_ratio <= GOAL_RSS_RATIO)}",
        f"- marquee mode within {GOAL_MARQUEE_CORE * 100:.1f} % of a core: {pct(marquee)}, "
        f"{verdict(marquee <= GOAL_MARQUEE_CORE)} (the floor window's own loop: {pct(floor_marquee)})",
        f"- idle 0 (below {IDLE_RESOLUTION * 100:.3f} % of a core): {pct(idle)}, "
        f"{verdict(idle < IDLE_RESOLUTION)}",
        f"- for reference, start-up CPU: {cpu_ratio:.2f}x the floor window's",
        "",
    ]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main(argv):
    if len(argv) != 2:
        print("usage: demo-figures.py BUILD_DIR", file=sys.stderr)
        return 2
    build = argv[1]
    demo = os.path.join(build, "bin", "gleamgauge-demo")
    floor = os.path.join(build, "bin", "gleamgauge-floor-window")
    for program in (demo, floor, GNU_TIME):
        if not os.access(program, os.X_OK):
            print(f"demo-figures: {program} is missing", file=sys.stderr)
            return 1
    out = os.path.join(build, "bench", "demo.md")
    os.makedirs(os.path.dirname(out), exist_ok=True)

    signal.signal(signal.SIGTERM, terminated)
    try:
        xvfb, display = start_xvfb()
    except FigureError as e:
        print(f"demo-figures: {e}", file=sys.stderr)
        return 1
    try:
        env = dict(os.environ, DISPLAY=display)
        for variable in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME"):
            env.pop(variable, None)
        demo_runs, floor_runs = startup_runs(demo, floor, env)
        demo_anim = demo_animation(demo, env, xvfb.pid)
        floor_anim = floor_animation(floor, env, xvfb.pid)
    except (FigureError, subprocess.TimeoutExpired) as e:
        print(f"demo-figures: {e}", file=sys.stderr)
        return 1
    finally:
        stop(xvfb)

    write_table(out, demo_runs, floor_runs, demo_anim, floor_anim)
    with open(out) as f:
        sys.stdout.write(f.read())
    print(f"written: {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
