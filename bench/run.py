#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every Velmora benchmark and prints one table of medians.

    bench/run.py BUILD_DIR [--runs N] [--seconds S] [--starts N] [--web SITE_DIR [--web-seconds S]]
                 [--windows WINDOWS_BUILD]

Starts Xvfb screens of its own (1024x768, 1920x1080, 3840x2160) and on each runs the
program (star moving) beside two floors, each program on an Xvfb of its own, all at
once, run by run: the least program (bench/x11_floor.cpp: plain Xlib and shared
memory) and the least one on SDL (bench/sdl_floor.cpp bare). No program measures
itself: CPU is read from outside, from the scheduler's nanosecond counts of every
thread of the process and of its X server, and wake-ups from its voluntary context
switches; each ratio is the median of the runs' own, with their spread. The star
still is measured the same way beside the least floor, which then sleeps until the
server sends it something. Start-up is timed apart, one launch at a time, the two
alternating, to the line "shown" each writes. Without Xvfb it fails, naming the
package. With --web, the page runs side by
side with a floor page in two headless Chromiums (bench/web/browser.mjs): with the star
still bench/web/empty.html, with it moving bench/web/moving.html; their CPU is also
split by Chromium's process kinds. With --windows, the zip's program runs under Wine
beside the Linux program on one Xvfb (bench/wine_cpu.py), a CPU ratio reported only. Targets are for reading the table, never for failing: the exit code is 0
whenever the programs ran.
"""

import argparse
import datetime
import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from kit import FRAME_MS, XServer, base_env, require  # noqa: E402  (the tests' kit)
import wine_cpu  # noqa: E402

# The window's period: within a tenth of a millisecond of the frame on average, and
# half a millisecond at the 99th percentile.
MEAN_LIMIT_MS = FRAME_MS + 0.1
P99_LIMIT_MS = FRAME_MS + 0.5


def screen_server(screen):
    """An Xvfb with a WIDTHxHEIGHT screen."""
    width, height = (int(n) for n in screen.split("x"))
    return XServer(width, height)


def child_env(display):
    return base_env(DISPLAY=display) if display else base_env()


def run_json(path, env, *args):
    """Runs one harness program and returns its JSON line, with the start clock passed in."""
    env = dict(env, VELMORA_BENCH_T0_NS=str(time.monotonic_ns()))
    done = subprocess.run([path, *args], env=env, capture_output=True, text=True, timeout=120,
                          stdin=subprocess.DEVNULL)
    lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
    if not lines:
        raise RuntimeError(f"{os.path.basename(path)} wrote no figures (exit {done.returncode}):\n"
                           f"{done.stderr.strip()}")
    return json.loads(lines[-1])


def run_micro(path, env, runs):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([path, f"--benchmark_repetitions={runs}",
                        "--benchmark_display_aggregates_only=true",
                        f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                       env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                       timeout=600)
        report = json.load(open(out.name))
    # The median of the repetitions' own figures (Google Benchmark gives no
    # aggregate for a single run).
    runs_of = {}
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration" and not b.get("error_occurred"):
            runs_of.setdefault(b["run_name"].removesuffix("/real_time"), []).append(b)
    medians = {}
    for name, rs in runs_of.items():
        scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}
        m = dict(rs[0])
        m["us"] = statistics.median(r["real_time"] * scale[r["time_unit"]] for r in rs)
        m["allocs/frame"] = max(r.get("allocs/frame", 0) for r in rs)
        medians[name] = m
    return medians, report["context"]


def median(runs, key):
    values = [r[key] for r in runs if r.get(key) is not None]
    return statistics.median(values) if values else None


SCREENS = ("1024x768", "1920x1080", "3840x2160")


def with_controller(folder, name, library):
    """Environment entries that plug a virtual controller (tests/e2e/virtual_pad.c)
    into a program as soon as it starts its controllers, and its log."""
    fifo, log = os.path.join(folder, f"{name}.fifo"), os.path.join(folder, f"{name}.log")
    os.mkfifo(fifo)
    # Read and write: the line waits in the FIFO until the program opens it.
    writer = os.open(fifo, os.O_RDWR)
    os.write(writer, b"attach\n")
    return {"LD_PRELOAD": library, "VELMORA_PAD_FIFO": fifo, "VELMORA_PAD_LOG": log}, writer


def controller_opened(extra):
    with open(extra["VELMORA_PAD_LOG"]) as log:
        return "opened" in log.read().splitlines()



LOAD_AT_START = ""
SETTLE_SECONDS = 2  # after every program's first frame, before counting


def task_counts(pid):
    """(nanoseconds on a CPU, voluntary context switches) of every thread of a process,
    from the scheduler's own counts."""
    ns = switches = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return 0, 0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                ns += int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        switches += int(line.split()[1])
        except (OSError, ValueError, IndexError):
            pass  # a thread that ended meanwhile
    return ns, switches


def wait_shown(proc, name, timeout=60):
    """Reads the process's output up to its "shown" line."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if not select.select([proc.stdout], [], [], deadline - time.monotonic())[0]:
            break
        line = proc.stdout.readline()
        if not line:
            break
        if line.strip() == "shown":
            return
    raise RuntimeError(f"{name} showed no frame (exit {proc.poll()}): {proc.stderr.read() if proc.poll() is not None else ''}")


def watched(servers, envs, frames, seconds, *commands, extra_envs=None):
    """Starts every command at once, each on its own X server, and measures each from
    outside over the same seconds, once all show frames: CPU of all its threads and of
    its X server's, as a share of a core, and its wake-ups (voluntary context
    switches) a second. Floors are then ended; the harness (the first) ends itself
    and its JSON line is returned with the figures added; the others' figures alone."""
    procs = []
    for command, env, extra in zip(commands, envs, extra_envs or [{}] * len(commands)):
        env = dict(env, **extra, VELMORA_BENCH_FRAMES=str(frames), VELMORA_BENCH_T0_NS=str(time.monotonic_ns()))
        procs.append(subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                      stdin=subprocess.DEVNULL))
    try:
        for command, proc in zip(commands, procs):
            wait_shown(proc, os.path.basename(command[0]))
        time.sleep(SETTLE_SECONDS)
        pids = [(p.pid, x.proc.pid) for p, x in zip(procs, servers)]
        start = time.monotonic_ns()
        before = [(task_counts(p), task_counts(x)) for p, x in pids]
        time.sleep(seconds)
        after = [(task_counts(p), task_counts(x)) for p, x in pids]
        wall = time.monotonic_ns() - start
        results = []
        for (own0, srv0), (own1, srv1) in zip(before, after):
            results.append({"cpu_share": (own1[0] - own0[0] + srv1[0] - srv0[0]) / wall,
                            "own_cpu_share": (own1[0] - own0[0]) / wall,
                            "server_cpu_share": (srv1[0] - srv0[0]) / wall,
                            "wakeups_per_s": (own1[1] - own0[1]) / (wall / 1e9)})
        out, err = procs[0].communicate(timeout=frames / 10 + 60)
        lines = [l for l in out.splitlines() if l.startswith("{")]
        if not lines:
            raise RuntimeError(f"{os.path.basename(commands[0][0])} wrote no figures (exit {procs[0].returncode}):\n{err}")
        results[0] = dict(json.loads(lines[-1]), **results[0])
        return results
    finally:
        for proc in procs:
            if proc.poll() is None:
                proc.kill()
            proc.wait()


def first_frame_ms(env, command):
    """Milliseconds from starting the command to its "shown" line."""
    start = time.monotonic_ns()
    proc = subprocess.Popen(command, env=dict(env, VELMORA_BENCH_FRAMES="3"), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL)
    try:
        wait_shown(proc, os.path.basename(command[0]))
        return (time.monotonic_ns() - start) / 1e6
    finally:
        if proc.poll() is None:
            proc.kill()
        proc.wait()


def print_table(headers, rows):
    """A Markdown table, columns padded to their widest cell."""
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(len(headers))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=15)
    parser.add_argument("--starts", type=int, default=15, help="launches of each program to time start-up")
    parser.add_argument("--web", help="the page's folder of the web build (build-web/site, make web) to measure in Chromium")
    parser.add_argument("--web-seconds", type=int, default=20)
    parser.add_argument("--windows", help="the Windows build (make windows), to measure under Wine")
    args = parser.parse_args()
    binary = lambda name: os.path.join(args.build, "bin", name)
    global LOAD_AT_START
    LOAD_AT_START = " / ".join(f"{v:.1f}" for v in os.getloadavg())
    frames = args.seconds * 10

    require("Xvfb")
    x = screen_server(SCREENS[0])
    try:
        env = child_env(x.display)
        print(f"Running the micro-benchmarks ({args.runs} repetitions)...", file=sys.stderr)
        micro, context = run_micro(binary("velmora_bench_micro"), env, args.runs)
    finally:
        x.stop()
    headless_env = dict(child_env(None), VELMORA_BENCH_FRAMES=str(frames))
    headless = [run_json(binary("velmora_bench_headless"), headless_env) for _ in range(args.runs)]

    window, still, startup, controller_runs = {}, [], {}, []
    if os.path.exists(binary("velmora_bench_pacing")):
        # The harness ends itself a second after the counted seconds.
        pacing_frames = (SETTLE_SECONDS + args.seconds + 1) * 10
        program_cmd = [binary("velmora_bench_pacing"), "fr"]
        least_cmd = [binary("velmora_bench_x11_floor"), "moving"]
        bare_cmd = [binary("velmora_bench_sdl_floor"), "moving", "bare"]
        for screen in SCREENS:
            servers = [screen_server(screen) for _ in range(3)]
            try:
                envs = [child_env(x.display) for x in servers]
                runs = window.setdefault(screen, [])
                for i in range(args.runs):
                    print(f"{screen}: program and both floors side by side, run {i + 1} of {args.runs} "
                          f"({args.seconds} s)...", file=sys.stderr)
                    program, least, bare = watched(servers, envs, pacing_frames, args.seconds,
                                                   program_cmd, least_cmd, bare_cmd)
                    if program["exit_code"] != 0 or program["periods"] != pacing_frames - 1:
                        raise RuntimeError(f"pacing run ended oddly: {program}")
                    runs.append((program, least, bare))
                # Started together, they would share the machine's start-up costs: start-up is
                # timed one process at a time, alternating.
                print(f"{screen}: start-up, {args.starts} launches each, one at a time...", file=sys.stderr)
                firsts = startup.setdefault(screen, ([], []))
                for i in range(args.starts):
                    order = ((0, program_cmd), (1, least_cmd)) if i % 2 == 0 else ((1, least_cmd), (0, program_cmd))
                    for which, command in order:
                        firsts[which].append(first_frame_ms(envs[0], command))
            finally:
                for x in servers:
                    x.stop()
        servers = [screen_server(SCREENS[0]) for _ in range(2)]
        try:
            envs = [child_env(x.display) for x in servers]
            # The star still: the program beside the least program that shows it once and
            # sleeps until the server sends it something.
            for i in range(args.runs):
                print(f"{SCREENS[0]}: star still, program and least floor side by side, run {i + 1} of "
                      f"{args.runs} ({args.seconds} s)...", file=sys.stderr)
                program, least = watched(servers, envs, pacing_frames, args.seconds,
                                         [binary("velmora_bench_pacing")], [binary("velmora_bench_x11_floor")])
                if program["exit_code"] != 0:
                    raise RuntimeError(f"pacing run ended oddly: {program}")
                still.append((program, least))
            # An idle controller plugged in, star still, beside the backend floor with one too.
            pad_library = os.path.join(args.build, "tests", "libvelmora_virtual_pad.so")
            for i in range(args.runs):
                print(f"{SCREENS[0]}: one controller plugged in, star still, program and floor side by side, "
                      f"run {i + 1} of {args.runs} ({args.seconds} s)...", file=sys.stderr)
                with tempfile.TemporaryDirectory() as folder:
                    pads = [with_controller(folder, name, pad_library) for name in ("program", "floor")]
                    try:
                        extras = [extra for extra, _ in pads]
                        program, floor = watched(servers, envs, pacing_frames, args.seconds,
                                                 [binary("velmora_bench_pacing")], [binary("velmora_bench_sdl_floor")],
                                                 extra_envs=extras)
                        if not all(controller_opened(extra) for extra in extras):
                            raise RuntimeError("the virtual controller was not opened by both")
                    finally:
                        for _, writer in pads:
                            os.close(writer)
                if program["exit_code"] != 0:
                    raise RuntimeError(f"pacing run ended oddly: {program}")
                controller_runs.append((program, floor))
        finally:
            for x in servers:
                x.stop()

    under_wine = None
    if args.windows:
        x = screen_server(SCREENS[0])
        try:
            under_wine = wine_cpu.measure(args.windows, binary("velmora"), x.display, args.runs, args.seconds)
        finally:
            x.stop()

    browser = None
    if args.web:
        print("Chromium: the page beside the floor pages...", file=sys.stderr)
        done = subprocess.run(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "web", "browser.mjs"),
                               args.web, str(args.runs), str(args.web_seconds)],
                              capture_output=True, text=True, timeout=args.runs * 2 * (args.web_seconds + 60))
        lines = [l for l in done.stdout.splitlines() if l.startswith("{")]
        if done.returncode != 0 or not lines:
            raise RuntimeError(f"the browser comparison failed (exit {done.returncode}):\n{done.stderr.strip()}")
        browser = json.loads(lines[-1])

    rows = []

    def row(name, value, target="", met=None):
        mark = "" if met is None else ("yes" if met else "NO")
        rows.append((name, value, target, mark))

    def us(name):
        b = micro.get(name)
        return None if b is None else b["us"]

    fmt_us = lambda v: "-" if v is None else (f"{v:.1f} µs" if v < 1000 else f"{v / 1000:.2f} ms")
    row("DrawStar (draw + erase)", fmt_us(us("DrawStar (draw + erase)")))
    row("RefreshValuePanel, triplex", fmt_us(us("RefreshValuePanel/triplex")))
    row("RefreshValuePanel, bitmap font", fmt_us(us("RefreshValuePanel/bitmap")))
    for kind in ("still", "moving"):
        v = us(f"Frame work/{kind}")
        row(f"Frame work, {kind} star (no pause)", fmt_us(v), "≤ 50 µs", None if v is None else v <= 50)
    allocs = [micro[n].get("allocs/frame") for n in ("Frame work/still", "Frame work/moving") if n in micro]
    if allocs:
        row("Allocations per frame", f"{max(allocs):g}", "0", max(allocs) == 0)
    sdl = micro.get("Present/SDL window")
    row(f"Present: SDL window, 1024x768 ({sdl['label'] if sdl else 'no display'})",
        fmt_us(us("Present/SDL window")))
    v = median(headless, "peak_rss_kb") / 1024
    row("Peak RSS (VmHWM), headless", f"{v:.1f} MiB", "≤ 5 MiB", v <= 5)

    load = " / ".join(f"{v:.1f}" for v in os.getloadavg())
    print(f"\nVelmora benchmarks, {datetime.date.today().isoformat()}, {os.cpu_count()} cores "
          f"(nproc {len(os.sched_getaffinity(0))}), medians of {args.runs} runs; load average at the start "
          f"{LOAD_AT_START}, at the end {load}")
    headers = ("Figure", "Velmora", "Target", "Met")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(4)]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))

    spread = lambda values: f"{statistics.median(values):.2f} ({min(values):.2f}–{max(values):.2f})"
    if window:
        first = next(iter(window.values()))
        print(f"\nThe window, star moving (keys f r), side by side with two floors, each program on an Xvfb of "
              f"its own, {args.runs} paired runs of {args.seconds} s counted from outside after {SETTLE_SECONDS} s "
              f"(CPU of all the process's threads and of its X server, from the scheduler's nanosecond counts; "
              f"ratios: the median of each run's own, with the spread); first frame: {args.starts} launches of "
              f"each, one at a time, alternating; program path: {first[0][0]['path']}. Least floor: "
              f"bench/x11_floor.cpp (plain Xlib and shared memory, per-row spans of what it drew, completion "
              f"events, one absolute sleep); SDL floor: bench/sdl_floor.cpp bare (SDL's window surface)")
        own_1x = None
        headers = ("screen (window, scale)", "Velmora CPU (own + server)", "least CPU", "÷ least", "SDL floor CPU",
                   "÷ SDL floor", f"period mean ≤ {MEAN_LIMIT_MS:g} / p99 ≤ {P99_LIMIT_MS:g} ms", "first frame / least", "peak RSS")
        table = []
        for screen, runs in window.items():
            program, least, bare = ([r[k] for r in runs] for k in range(3))
            cpu, lcpu, bcpu = median(program, "cpu_share"), median(least, "cpu_share"), median(bare, "cpu_share")
            pown, psrv = median(program, "own_cpu_share"), median(program, "server_cpu_share")
            own_1x = cpu if own_1x is None else own_1x
            mean, p99 = median(program, "period_mean_ms"), median(program, "period_p99_ms")
            firsts = startup.get(screen, ([], []))
            first_ms = statistics.median(firsts[0]) if firsts[0] else float("nan")
            lfirst = statistics.median(firsts[1]) if firsts[1] else float("nan")
            w, h = program[0]["window_w"], program[0]["window_h"]
            scale = w // 640
            target = 1.1 if scale <= 2 else 1.0
            ratios = [p["cpu_share"] / f["cpu_share"] for p, f, _ in runs]
            table.append((f"{screen} ({w}x{h}, {scale}x)",
                          f"{cpu * 100:.2f} % ({pown * 100:.2f} + {psrv * 100:.2f})", f"{lcpu * 100:.2f} %",
                          f"{spread(ratios)} ≤ {target} {'yes' if statistics.median(ratios) <= target else 'NO'}",
                          f"{bcpu * 100:.2f} %", spread([p["cpu_share"] / b["cpu_share"] for p, _, b in runs]),
                          f"{mean:.3f} / {p99:.3f} {'yes' if mean <= MEAN_LIMIT_MS and p99 <= P99_LIMIT_MS else 'NO'}",
                          f"{first_ms:.0f} / {lfirst:.0f} ms",
                          f"{median(program, 'peak_rss_kb') / 1024:.1f} MiB"))
        print_table(headers, table)
        last = list(window.values())[-1]
        v = median([r[0] for r in last], "cpu_share") / own_1x
        print(f"At the largest scale the program costs {v:.2f} times its own cost at 1x.")
    if still:
        program, least = [p for p, _ in still], [f for _, f in still]
        print(f"\nThe window, star still, beside the least floor (shown once, then asleep until the server sends "
              f"something), each on an Xvfb of its own ({SCREENS[0]}), {len(still)} paired runs of {args.seconds} s")
        print_table(("row", "Velmora CPU (own + server)", "least CPU", "÷ least", "wake-ups/s (≤ 1)", "least wake-ups/s",
                     "idle waits a run"),
                    [("star still", f"{median(program, 'cpu_share') * 100:.3f} % ({median(program, 'own_cpu_share') * 100:.3f}"
                                    f" + {median(program, 'server_cpu_share') * 100:.3f})",
                      f"{median(least, 'cpu_share') * 100:.3f} %",
                      # The least floor sleeps: a ratio to its nothing would say nothing.
                      spread([p["cpu_share"] / f["cpu_share"] for p, f in still])
                      if min(f["cpu_share"] for f in least) > 1e-5 else "— (the floor does nothing)",
                      f"{spread([p['wakeups_per_s'] for p in program])} "
                      f"{'yes' if median(program, 'wakeups_per_s') <= 1 else 'NO'}",
                      f"{median(least, 'wakeups_per_s'):.2f}", f"{median(program, 'idle_waits'):.0f}")])
    if controller_runs:
        program, floor = [p for p, _ in controller_runs], [f for _, f in controller_runs]
        print(f"\nOne controller plugged in, star still: the program and the SDL floor (bench/sdl_floor.cpp, with "
              f"SDL's controller subsystem and event wait) side by side, each on an Xvfb of its own, each with a "
              f"virtual controller (tests/e2e/virtual_pad.c, preloaded) plugged in from the start and never touched, "
              f"{len(controller_runs)} paired runs of {args.seconds} s")
        print_table(("row", "Velmora CPU", "floor CPU", "÷ floor", "wake-ups/s", "floor wake-ups/s",
                     "period mean / p99 ms"),
                    [("one controller plugged in, star still", f"{median(program, 'cpu_share') * 100:.2f} %",
                      f"{median(floor, 'cpu_share') * 100:.2f} %",
                      spread([p["cpu_share"] / f["cpu_share"] for p, f in controller_runs]),
                      f"{median(program, 'wakeups_per_s'):.1f}", f"{median(floor, 'wakeups_per_s'):.1f}",
                      f"{median(program, 'period_mean_ms'):.3f} / {median(program, 'period_p99_ms'):.3f}")])
    if under_wine:
        w = under_wine
        print(f"\nThe Windows program under Wine ({args.windows}) beside the Linux program on one {SCREENS[0]} "
              f"Xvfb, star moving (keys f r), {w['runs']} runs of {w['seconds']} s: Wine's processes "
              f"{w['windows'] * 100:.2f} % of a core (velmora.exe itself {w['program'] * 100:.2f} %), the Linux "
              f"program {w['linux'] * 100:.2f} %; ratio {w['ratio']:.2f} (reported only; Wine's own cost is in it)")
    if browser:
        st = browser["settings"]
        print(f"\nThe page in headless Chromium ({st['chromium']}; {st['viewport']['width']}x{st['viewport']['height']}, "
              f"device scale {st['device_scale_factor']}, sandbox {'on' if st['sandbox'] else 'off'}, flags "
              f"{' '.join(st['args'])}), two browsers at once, one with the page ({args.web}) and one with a floor "
              f"page: star still, bench/web/empty.html (one static canvas, no timer); star "
              f"moving, bench/web/moving.html (draws the moving star into the canvas's pixels and puts only its "
              f"rectangle); {st['runs']} interleaved runs of {st['seconds']} s after {st['settle_ms']} ms of "
              f"settling; CPU of all of each browser's processes; first frame from navigation")
        headers = ("star", "page CPU", "floor page CPU", "ratio", "first frame page / floor", "frames/s page / floor")
        table = []
        for star, target in (("still", 1.2), ("moving", 1.1)):
            rs = [r for r in browser["results"] if r["star"] == star]
            page, floor = [r["page"] for r in rs], [r["floor"] for r in rs]
            cpu, pcpu = median(page, "cpu_share"), median(floor, "cpu_share")
            # The two browsers ran at the same time: each run's ratio shares its load.
            ratio = statistics.median(r["page"]["cpu_share"] / r["floor"]["cpu_share"] for r in rs)
            ratios = [r["page"]["cpu_share"] / r["floor"]["cpu_share"] for r in rs]
            table.append((f"{star} (floor: {'empty' if star == 'still' else 'moving'} page)", f"{cpu * 100:.2f} %",
                          f"{pcpu * 100:.2f} %", f"{spread(ratios)} (≤ {target}) {'yes' if ratio <= target else 'NO'}",
                          f"{median(page, 'first_frame_ms'):.0f} / {median(floor, 'first_frame_ms'):.0f} ms",
                          f"{median(page, 'frames_per_s'):.2f} / {median(floor, 'frames_per_s'):.2f}"))
        print_table(headers, table)
        # The page's controller listening (60 ms in every four seconds) is the browser
        # process's: counted apart, the still page's own cost against the empty page's.
        rs = [r for r in browser["results"] if r["star"] == "still"]
        listening = lambda r: max(0.0, r["page"].get("cpu_share_by_process", {}).get("browser", 0) -
                                  r["floor"].get("cpu_share_by_process", {}).get("browser", 0))
        apart = [(r["page"]["cpu_share"] - listening(r)) / r["floor"]["cpu_share"] for r in rs]
        if apart:
            print(f"Star still, counted apart from the controller listening (the browser process's cost above the "
                  f"empty page's taken out): {spread(apart)} of the empty page (≤ 1.2: "
                  f"{'met' if statistics.median(apart) <= 1.2 else 'NOT met'})")
        for star in ("still", "moving"):
            rs = [r for r in browser["results"] if r["star"] == star]
            split = []
            for kind in ("page", "floor"):
                shares = [r[kind].get("cpu_share_by_process", {}) for r in rs]
                kinds = sorted({k for sh in shares for k in sh})
                medians = {k: statistics.median(sh.get(k, 0) for sh in shares) for k in kinds}
                split.append(f"{kind} " + ", ".join(
                    f"{k} {v * 100:.2f} %" for k, v in medians.items() if v >= 0.00005))
            print(f"By process, star {star}: " + "; ".join(split))
        # With the star still: each process kind's cost above the empty page's, the
        # median of the runs' own differences.
        rs = [r for r in browser["results"] if r["star"] == "still"]
        above = lambda kind: statistics.median(r["page"].get("cpu_share_by_process", {}).get(kind, 0) -
                                               r["floor"].get("cpu_share_by_process", {}).get(kind, 0) for r in rs)
        for kind, what in (("browser", "browser process (controller listening)"), ("renderer", "renderer (frames)")):
            v = above(kind) * 100
            print(f"Star still, {what} above the empty page's: {v:+.3f} % of a core (target ≤ +0.1: "
                  f"{'met' if v <= 0.1 else 'NOT met'})")
    if context.get("library_build_type") == "debug":
        print("(Debian's Google Benchmark reports itself as a debug build; the code measured is Release.)")


if __name__ == "__main__":
    main()
