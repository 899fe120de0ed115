#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs every Velmora benchmark and prints one table of medians.

    bench/run.py BUILD_DIR [--runs N] [--seconds S] [--starts N] [--web SITE_DIR [--web-seconds S]]
                 [--windows WINDOWS_BUILD]

Starts Xvfb screens of its own (1024x768, 1920x1080, 3840x2160) and on each runs the
program (star moving) and both floor programs (bench/sdl_floor.cpp, with and without
"bare") side by side, interleaved run by run;
CPU shares come from the scheduler's nanosecond counts, and the CPU ratio is the
median of each run's own. Start-up is timed apart, one launch at a time, the two
alternating. Without Xvfb it fails, naming the package. With --web, the page runs side by
side with a floor page in two headless Chromiums (bench/web/browser.mjs): with the star
still bench/web/blank.html, with it moving bench/web/moving.html; their CPU is also
split by Chromium's process kinds. With --windows, the zip's program runs under Wine
beside the Linux program on one Xvfb (bench/wine_cpu.py), a CPU ratio reported only. Targets are for reading the table, never for failing: the exit code is 0
whenever the programs ran.
"""

import argparse
import datetime
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from kit import XServer, base_env, require  # noqa: E402  (the tests' kit)
import wine_cpu  # noqa: E402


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


def side_by_side(env, frames, *commands, extra_envs=None):
    """Starts every command at once (each with its entry of `extra_envs` added to
    `env`) and returns their JSON lines, in order."""
    env = dict(env, VELMORA_BENCH_FRAMES=str(frames))
    procs = []
    for command, extra in zip(commands, extra_envs or [{}] * len(commands)):
        procs.append(subprocess.Popen(command, env=dict(env, **extra, VELMORA_BENCH_T0_NS=str(time.monotonic_ns())),
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                      stdin=subprocess.DEVNULL))
    results = []
    for command, proc in zip(commands, procs):
        out, err = proc.communicate(timeout=frames / 10 + 60)
        lines = [l for l in out.splitlines() if l.startswith("{")]
        if not lines:
            raise RuntimeError(f"{os.path.basename(command[0])} wrote no figures (exit {proc.returncode}):\n{err}")
        results.append(json.loads(lines[-1]))
    return results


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

    window, startup, controller_runs = {}, {}, []
    if os.path.exists(binary("velmora_bench_pacing")):
        program_cmd = [binary("velmora_bench_pacing"), "fr"]
        floor_cmd = [binary("velmora_bench_sdl_floor"), "moving"]
        bare_cmd = [binary("velmora_bench_sdl_floor"), "moving", "bare"]
        for screen in SCREENS:
            x = screen_server(screen)
            try:
                env = child_env(x.display)
                runs = window.setdefault(screen, ([], [], []))
                for i in range(args.runs):
                    print(f"{screen}: program and both floors side by side, run {i + 1} of {args.runs} "
                          f"({args.seconds} s)...", file=sys.stderr)
                    program, floor, bare = side_by_side(env, frames, program_cmd, floor_cmd, bare_cmd)
                    if program["exit_code"] != 0 or program["periods"] != frames - 1:
                        raise RuntimeError(f"pacing run ended oddly: {program}")
                    runs[0].append(program)
                    runs[1].append(floor)
                    runs[2].append(bare)
                # Started together, the two would queue behind each other at the one X
                # server: start-up is timed one process at a time, alternating.
                print(f"{screen}: start-up, {args.starts} launches each, one at a time...", file=sys.stderr)
                firsts = startup.setdefault(screen, ([], []))
                for i in range(args.starts):
                    order = ((0, program_cmd), (1, floor_cmd)) if i % 2 == 0 else ((1, floor_cmd), (0, program_cmd))
                    for which, command in order:
                        firsts[which].append(side_by_side(env, 3, command)[0]["first_frame_ms"])
            finally:
                x.stop()
        # An idle controller plugged in, star still, beside the floor with one too.
        pad_library = os.path.join(args.build, "tests", "libvelmora_virtual_pad.so")
        x = screen_server(SCREENS[0])
        try:
            env = child_env(x.display)
            for i in range(args.runs):
                print(f"{SCREENS[0]}: one controller plugged in, star still, program and floor side by side, "
                      f"run {i + 1} of {args.runs} ({args.seconds} s)...", file=sys.stderr)
                with tempfile.TemporaryDirectory() as folder:
                    pads = [with_controller(folder, name, pad_library) for name in ("program", "floor")]
                    try:
                        extras = [extra for extra, _ in pads]
                        program, floor = side_by_side(env, frames, [binary("velmora_bench_pacing")],
                                                      [binary("velmora_bench_sdl_floor")], extra_envs=extras)
                        if not all(controller_opened(extra) for extra in extras):
                            raise RuntimeError("the virtual controller was not opened by both")
                    finally:
                        for _, writer in pads:
                            os.close(writer)
                if program["exit_code"] != 0 or program["periods"] != frames - 1:
                    raise RuntimeError(f"pacing run ended oddly: {program}")
                controller_runs.append((program, floor))
        finally:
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

    print(f"\nVelmora benchmarks, {datetime.date.today().isoformat()}, {os.cpu_count()} cores "
          f"(nproc {len(os.sched_getaffinity(0))}), medians of {args.runs} runs")
    headers = ("Figure", "Velmora", "Target", "Met")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(4)]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))

    if window:
        first = next(iter(window.values()))
        print(f"\nThe window, star moving (keys f r), side by side with two floors on one Xvfb, "
              f"{args.runs} interleaved runs of {args.seconds} s (CPU: the median of each run's own ratio); "
              f"first frame: {args.starts} launches of each, one at a time, alternating; program path: "
              f"{first[0][0]['path']}. Floors (bench/sdl_floor.cpp, {first[1][0]['path']}): the backend floor has "
              f"the backend's hints, window, controller subsystem and pause (one wait on the X connection and a "
              f"timer at the deadline) and compares the whole frame; the bare floor has the hints and window only, a plain "
              f"absolute sleep, and compares only what its lines drew")
        own_1x = None
        headers = ("screen (window, scale)", "Velmora CPU", "backend floor CPU", "ratio", "bare floor CPU",
                   "ratio ≤ 1.1", "period mean ≤ 100.1 / p99 ≤ 100.5 ms", "floor period",
                   "first frame (floor + 10 %)", "peak RSS / floor")
        table = []
        for screen, (program, floor, bare) in window.items():
            cpu, fcpu, bcpu = median(program, "cpu_share"), median(floor, "cpu_share"), median(bare, "cpu_share")
            own_1x = cpu if own_1x is None else own_1x
            mean, p99 = median(program, "period_mean_ms"), median(program, "period_p99_ms")
            fmean, fp99 = median(floor, "period_mean_ms"), median(floor, "period_p99_ms")
            firsts = startup.get(screen, ([], []))
            first_ms = statistics.median(firsts[0]) if firsts[0] else float("nan")
            ffirst = statistics.median(firsts[1]) if firsts[1] else float("nan")
            rss, frss = median(program, "peak_rss_kb") / 1024, median(floor, "peak_rss_kb") / 1024
            w, h = program[0]["window_w"], program[0]["window_h"]
            scale = f"{w // 640}x"
            # Both ran at the same time, so each run's ratio shares that run's load.
            ratio = statistics.median(p["cpu_share"] / f["cpu_share"] for p, f in zip(program, floor))
            bare_ratio = statistics.median(p["cpu_share"] / b["cpu_share"] for p, b in zip(program, bare))
            vs_1x = cpu / own_1x
            table.append((f"{screen} ({w}x{h}, {scale})", f"{cpu * 100:.2f} % ({vs_1x:.2f} of 1x)",
                          f"{fcpu * 100:.2f} %", f"{ratio:.2f}", f"{bcpu * 100:.2f} %",
                          f"{bare_ratio:.2f} {'yes' if bare_ratio <= 1.1 else 'NO'}",
                          f"{mean:.3f} / {p99:.3f} {'yes' if mean <= 100.1 and p99 <= 100.5 else 'NO'}",
                          f"{fmean:.3f} / {fp99:.3f}",
                          f"{first_ms:.0f} / {ffirst:.0f} ms {'yes' if first_ms <= ffirst * 1.1 else 'NO'}",
                          f"{rss:.1f} / {frss:.1f} MiB"))
        print_table(headers, table)
        last = list(window.values())[-1][0]
        v = median(last, "cpu_share") / own_1x
        print(f"At the largest scale the program costs {v:.2f} times its own cost at 1x (target ≤ 1.5: "
              f"{'met' if v <= 1.5 else 'NOT met'}).")
    if controller_runs:
        program, floor = [p for p, _ in controller_runs], [f for _, f in controller_runs]
        ratio = median(program, "cpu_share") / median(floor, "cpu_share")
        run_ratio = statistics.median(p["cpu_share"] / f["cpu_share"] for p, f in controller_runs)
        print(f"\nOne controller plugged in, star still: the program and the backend floor side by side on a "
              f"{SCREENS[0]} Xvfb, each with a virtual controller (tests/e2e/virtual_pad.c, preloaded) plugged in "
              f"from the start and never touched, {len(controller_runs)} interleaved runs of {args.seconds} s")
        print_table(("row", "Velmora CPU", "floor CPU", "ratio of medians", "median of runs' ratios",
                     "period mean / p99 ms", "floor period"),
                    [("one controller plugged in, star still", f"{median(program, 'cpu_share') * 100:.2f} %",
                      f"{median(floor, 'cpu_share') * 100:.2f} %", f"{ratio:.2f}", f"{run_ratio:.2f}",
                      f"{median(program, 'period_mean_ms'):.3f} / {median(program, 'period_p99_ms'):.3f}",
                      f"{median(floor, 'period_mean_ms'):.3f} / {median(floor, 'period_p99_ms'):.3f}")])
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
              f"page: star still, bench/web/blank.html (a static canvas and a 10 Hz timer that does nothing); star "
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
            table.append((f"{star} (floor: {'blank' if star == 'still' else 'moving'} page)", f"{cpu * 100:.2f} %",
                          f"{pcpu * 100:.2f} %", f"{ratio:.2f} (≤ {target}) {'yes' if ratio <= target else 'NO'}",
                          f"{median(page, 'first_frame_ms'):.0f} / {median(floor, 'first_frame_ms'):.0f} ms",
                          f"{median(page, 'frames_per_s'):.2f} / {median(floor, 'frames_per_s'):.2f}"))
        print_table(headers, table)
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
        # With the star still: each process kind's cost above the blank page's, the
        # median of the runs' own differences.
        rs = [r for r in browser["results"] if r["star"] == "still"]
        above = lambda kind: statistics.median(r["page"].get("cpu_share_by_process", {}).get(kind, 0) -
                                               r["floor"].get("cpu_share_by_process", {}).get(kind, 0) for r in rs)
        for kind, what in (("browser", "browser process (controller listening)"), ("renderer", "renderer (frames)")):
            v = above(kind) * 100
            print(f"Star still, {what} above the blank page's: {v:+.3f} % of a core (target ≤ +0.1: "
                  f"{'met' if v <= 0.1 else 'NOT met'})")
    if context.get("library_build_type") == "debug":
        print("(Debian's Google Benchmark reports itself as a debug build; the code measured is Release.)")


if __name__ == "__main__":
    main()
