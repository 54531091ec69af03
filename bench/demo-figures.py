#!/usr/bin/env python3
"""Whole-process figures of the demo on each window backend, next to floors.

Runs the real demo under a private Xvfb server on each backend it has for
X11 (the native xcb one, the default, and SDL2 forced) and writes a Markdown
table: start-up to the first presented frame (wall and CPU, the median of
several runs), peak resident memory, and the CPU that the demo and the X
server use per second while the gauge animates (marquee mode, switched on by
a real X click on the checkbox) and while it sits idle, with the frames and
wakeups a second. Each backend has its floor program, a bare window of the
demo's size with the demo's font through our text stack, made the backend's
way (bench/FloorWindowXcb.cpp straight on xcb, bench/FloorWindow.cpp on
SDL2): the start-up runs of all four programs alternate, so that each ratio
compares runs made moments apart, and each floor's --marquee mode presents
the gauge's rectangle as often as the demo's marquee does, which is the
least that its windowing layer costs for that.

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
# The backends measured: name, environment for the demo, floor program.
BACKENDS = (
    ("x11", {}, "gleamgauge-floor-window-xcb"),
    ("sdl", {"GLEAMGAUGE_BACKEND": "sdl"}, "gleamgauge-floor-window"),
)
# The yardstick: FLTK 1.3's equivalent window, measured the same way on the
# machine these goals were set on (the programs are not part of the project).
PEER_FIRST_FRAME_MS = 47.0
PEER_RSS_MIB = 8.5
PEER_MARQUEE_CORE = 0.0040
PEER_FRAME_US = 120.0
CHECKBOX_POINT = (20, 39)  # inside "Marquee mode", in client coordinates
GAUGE_AREA = (8, 8, 273, 17)  # left, top, width, height of the gauge
GNU_TIME = "/usr/bin/time"

# Goals for the code; the table says which are met, nothing fails on them.
GOAL_FIRST_FRAME_MS = 0.6 * PEER_FIRST_FRAME_MS
GOAL_RSS_MIB = PEER_RSS_MIB
GOAL_MARQUEE_CORE = 0.5 * PEER_MARQUEE_CORE
GOAL_FRAMES_PER_S = 1000 / 30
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


def task_counts(pid):
    """(voluntary context switches of all threads, write system calls) of a live process."""
    switches = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    with open(f"/proc/{pid}/io") as f:
        writes = next(int(line.split()[1]) for line in f if line.startswith("syscw:"))
    return switches, writes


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
        """Asks the program to quit (SIGTERM ends the session as a quit request) and finishes."""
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


# -- The measurements ---------------------------------------------------------

class Window:
    """One measuring window over a live program and the X server."""

    def __init__(self, pid, xvfb_pid):
        self.pid, self.xvfb_pid = pid, xvfb_pid

    def measure(self, seconds):
        """CPU shares of the program and the server, wakeups and writes a second."""
        cpu0, xvfb0, (sw0, wr0) = cpu_ns(self.pid), cpu_ns(self.xvfb_pid), task_counts(self.pid)
        t0 = time.perf_counter()
        time.sleep(seconds)
        cpu1, xvfb1, (sw1, wr1) = cpu_ns(self.pid), cpu_ns(self.xvfb_pid), task_counts(self.pid)
        dt = time.perf_counter() - t0
        return {"cpu": (cpu1 - cpu0) / 1e9 / dt, "xvfb": (xvfb1 - xvfb0) / 1e9 / dt,
                "wakeups": (sw1 - sw0) / dt, "writes": (wr1 - wr0) / dt}


def startup_runs(programs, env):
    """Start-up runs of every program, alternating: a list of (wall, CPU, RSS) per program."""
    first_frame = dict(env, GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME="1")
    runs = [[] for _ in programs]
    for i in range(WARMUP_RUNS + STARTUP_RUNS):
        for (argv, extra), out in zip(programs, runs):
            run = TimedProgram(argv, dict(first_frame, **extra))
            try:
                figures = run.finish(RUN_TIMEOUT_S)
            except BaseException:
                run.kill()
                raise
            if i >= WARMUP_RUNS:
                out.append(figures)
    return runs


def demo_animation(demo, env, xvfb_pid):
    """The demo idle, then in marquee mode: the figures of each window, and its peak RSS."""
    run = TimedProgram([demo], env, preexec_fn=end_with_parent)
    try:
        pid = run.program_pid()
        window = find_window(env, DEMO_TITLE)
        time.sleep(SETTLE_S)
        idle = Window(pid, xvfb_pid).measure(MEASURE_S)

        x_tool(env, "xdotool", "mousemove", "--window", window, *map(str, CHECKBOX_POINT), "click", "1")
        time.sleep(SETTLE_S)
        # The band must be moving, or the figure would be an idle one.
        first = gauge_pixels(env, window)
        time.sleep(0.2)
        if gauge_pixels(env, window) == first:
            raise FigureError("the gauge did not animate after the click on the checkbox")
        time.sleep(SETTLE_S)
        marquee = Window(pid, xvfb_pid).measure(MEASURE_S)
        _, _, rss = run.terminate()
    except BaseException:
        run.kill()
        raise
    return idle, marquee, rss


def floor_animation(floor, env, xvfb_pid):
    """The floor window presenting the gauge's rectangle every 30 ms."""
    run = TimedProgram([floor, "--marquee"], env, preexec_fn=end_with_parent)
    try:
        pid = run.program_pid()
        find_window(env, FLOOR_TITLE)
        time.sleep(SETTLE_S)
        marquee = Window(pid, xvfb_pid).measure(MEASURE_S)
        run.terminate()
    except BaseException:
        run.kill()
        raise
    return marquee


# -- The table ----------------------------------------------------------------

def spread(values, scale, unit, digits):
    lo, mid, hi = min(values) * scale, statistics.median(values) * scale, max(values) * scale
    return f"{mid:.{digits}f} {unit} ({lo:.{digits}f} – {hi:.{digits}f})"


def pair_ratio(a_runs, b_runs, i):
    r = [a[i] / b[i] for a, b in zip(a_runs, b_runs)]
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
    try:
        load = os.getloadavg()[0]
    except OSError:
        load = float("nan")
    return (f"{os.cpu_count()} cores, {model or platform.machine()}, {platform.node()}, "
            f"load average {load:.1f} at the start, {time.strftime('%Y-%m-%d %H:%M')}")


def write_table(path, machine, startup, animation):
    """startup: {(backend, 'demo'|'floor'): runs}; animation: {backend: (idle, marquee, rss, floor)}."""
    mib = 1 / 1024
    pct = lambda share: f"{share * 100:.3f} %"
    col = lambda runs, i, scale, unit, digits: spread([r[i] for r in runs], scale, unit, digits)
    med = lambda runs, i: statistics.median(r[i] for r in runs)
    names = [b[0] for b in BACKENDS]
    lines = [
        "# The demo's whole-process figures",
        "",
        f"Measured under Xvfb on {machine}.",
        "",
        "What each figure means:",
        "",
        f"- Start-up: {STARTUP_RUNS} runs of each program (after {WARMUP_RUNS} uncounted), all four",
        "  alternating (demo on x11, its floor, demo on SDL2, its floor); median (min – max). A ratio is",
        "  taken run by run against the floor run next to it. Start-up ends when the first frame has",
        "  reached the X server (GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME=1); wall and CPU include GNU time's",
        "  own share (under a millisecond, the same for all). Peak RSS is the kernel's high-water mark.",
        "- x11 is the native backend, the default (GLEAMGAUGE_BACKEND unset); sdl is SDL2 forced",
        "  (GLEAMGAUGE_BACKEND=sdl). The x11 floor is a bare xcb window (bench/FloorWindowXcb.cpp), the",
        "  sdl floor a bare SDL2 window with the demo's SDL settings (bench/FloorWindow.cpp); both load",
        "  the demo's font through our text stack and draw one caption. With --marquee they present",
        "  the gauge's rectangle every 30 ms (plain PutImage, or SDL's surface update).",
        f"- CPU per second: over {MEASURE_S:.0f} s, in shares of one core (all threads); marquee mode is",
        "  switched on by a real X click on the checkbox, idle is the demo before that click. The X",
        "  server's share is Xvfb's over the same window. CPU a frame is the marquee share divided by",
        "  the frame rate.",
        "- Frames a second: write system calls a second in marquee mode; on x11 each frame is one",
        "  flush of the connection (one writev) and nothing else writes. Wakeups a second: voluntary",
        "  context switches of all the program's threads (each return from a blocking wait is one).",
        f"- The yardstick, FLTK 1.3's equivalent window measured the same way on the machine the goals",
        f"  were set on: first frame {PEER_FIRST_FRAME_MS:.0f} ms, peak RSS {PEER_RSS_MIB} MiB, marquee "
        f"{PEER_MARQUEE_CORE * 100:.2f} % of a core ({PEER_FRAME_US:.0f} us a frame).",
        "",
        "| Figure | " + " | ".join(f"demo on {n} | {n} floor | demo / floor" for n in names) + " |",
        "|---|" + "---|---|---|" * len(names),
    ]
    def row(title, cells):
        lines.append(f"| {title} | " + " | ".join(cells) + " |")
    for i, title, scale, unit, digits in ((0, "Start-up to the first frame, wall", 1000, "ms", 1),
                                          (1, "Start-up to the first frame, CPU (user + system)", 1000, "ms", 1),
                                          (2, "Peak RSS at the first frame", mib, "MiB", 2)):
        cells = []
        for n in names:
            d, f = startup[(n, "demo")], startup[(n, "floor")]
            cells += [col(d, i, scale, unit, digits), col(f, i, scale, unit, digits), pair_ratio(d, f, i)[1]]
        row(title, cells)
    row(f"Peak RSS after {MEASURE_S:.0f} s idle and {MEASURE_S:.0f} s marquee",
        sum(([f"{animation[n][2] * mib:.2f} MiB", "", ""] for n in names), []))
    def anim_row(title, key, fmt, ratio=True):
        cells = []
        for n in names:
            d, f = animation[n][1][key], animation[n][3][key]
            cells += [fmt(d), fmt(f), f"{d / f:.2f}" if ratio and f else ""]
        row(title, cells)
    anim_row("CPU per second, marquee mode", "cpu", pct)
    row("CPU a frame, marquee mode",
        sum(([f"{animation[n][1]['cpu'] / max(animation[n][1]['writes'], 1e-9) * 1e6:.0f} us",
              f"{animation[n][3]['cpu'] / max(animation[n][3]['writes'], 1e-9) * 1e6:.0f} us", ""]
             for n in names), []))
    anim_row("X server's CPU per second, marquee mode", "xvfb", pct)
    anim_row("Frames (write calls) a second, marquee mode", "writes", lambda v: f"{v:.1f}")
    anim_row("Wakeups a second, marquee mode", "wakeups", lambda v: f"{v:.1f}")
    row("CPU per second, idle", sum(([pct(animation[n][0]["cpu"]), "", ""] for n in names), []))
    row("Wakeups a second, idle", sum(([f"{animation[n][0]['wakeups']:.1f}", "", ""] for n in names), []))

    x11 = names[0]
    first = med(startup[(x11, "demo")], 0) * 1000
    rss = med(startup[(x11, "demo")], 2) * mib
    idle, marquee, _, floor = animation[x11]
    frame_us = marquee["cpu"] / max(marquee["writes"], 1e-9) * 1e6
    lines += [
        "",
        "Goals, for the default backend (x11), against the yardstick:",
        "",
        f"- first frame <= 0.6x FLTK's ({GOAL_FIRST_FRAME_MS:.1f} ms): {first:.1f} ms, "
        f"{first / PEER_FIRST_FRAME_MS:.2f}x, {verdict(first <= GOAL_FIRST_FRAME_MS)}",
        f"- peak RSS <= FLTK's ({GOAL_RSS_MIB} MiB): {rss:.2f} MiB, {verdict(rss <= GOAL_RSS_MIB)}",
        f"- CPU animating <= 0.5x FLTK's ({GOAL_MARQUEE_CORE * 100:.2f} %, {PEER_FRAME_US / 2:.0f} us a frame): "
        f"{pct(marquee['cpu'])}, {frame_us:.0f} us a frame, {verdict(marquee['cpu'] <= GOAL_MARQUEE_CORE)}",
        f"- the X server's CPU no higher than under the floor (FLTK's own is not measured here): "
        f"{pct(marquee['xvfb'])} against {pct(floor['xvfb'])}, {verdict(marquee['xvfb'] <= floor['xvfb'] * 1.05)}"
        " (within 5 %)",
        f"- idle 0 (below {IDLE_RESOLUTION * 100:.3f} % of a core): {pct(idle['cpu'])}, "
        f"{verdict(idle['cpu'] < IDLE_RESOLUTION)}",
        f"- {GOAL_FRAMES_PER_S:.1f} frames a second: {marquee['writes']:.1f}, "
        f"{verdict(abs(marquee['writes'] - GOAL_FRAMES_PER_S) < 0.15)}",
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
    floors = {name: os.path.join(build, "bin", floor) for name, _, floor in BACKENDS}
    for program in (demo, *floors.values(), GNU_TIME):
        if not os.access(program, os.X_OK):
            print(f"demo-figures: {program} is missing", file=sys.stderr)
            return 1
    out = os.path.join(build, "bench", "demo.md")
    os.makedirs(os.path.dirname(out), exist_ok=True)

    signal.signal(signal.SIGTERM, terminated)
    machine = machine_line()
    try:
        xvfb, display = start_xvfb()
    except FigureError as e:
        print(f"demo-figures: {e}", file=sys.stderr)
        return 1
    try:
        env = dict(os.environ, DISPLAY=display)
        for variable in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "GLEAMGAUGE_EXIT_AFTER_FIRST_FRAME",
                         "GLEAMGAUGE_BACKEND", "GLEAMGAUGE_X11_SHM"):
            env.pop(variable, None)
        programs, keys = [], []
        for name, extra, _ in BACKENDS:
            programs += [([demo], extra), ([floors[name]], {})]
            keys += [(name, "demo"), (name, "floor")]
        startup = dict(zip(keys, startup_runs(programs, env)))
        animation = {}
        for name, extra, _ in BACKENDS:
            idle, marquee, rss = demo_animation(demo, dict(env, **extra), xvfb.pid)
            animation[name] = (idle, marquee, rss, floor_animation(floors[name], env, xvfb.pid))
    except (FigureError, subprocess.TimeoutExpired) as e:
        print(f"demo-figures: {e}", file=sys.stderr)
        return 1
    finally:
        stop(xvfb)

    write_table(out, machine, startup, animation)
    with open(out) as f:
        sys.stdout.write(f.read())
    print(f"written: {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
