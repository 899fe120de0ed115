#!/usr/bin/env python3
"""Runs every Velmora benchmark and prints one table of medians.

    bench/run.py BUILD_DIR [--runs N] [--screen WxH]

Starts an Xvfb of its own for the window figures; without Xvfb those rows are left
empty. Targets are for reading the table, never for failing: the exit code is 0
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

ENV_DROP = ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY")


class Xvfb:
    """An X server on a free display; its number as Xvfb itself reports it."""

    def __init__(self, screen):
        self.proc = None
        self.display = None
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen}x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except FileNotFoundError:
            os.close(read_end)
            os.close(write_end)
            return
        os.close(write_end)
        data = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not data.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    break
                data += chunk
        if data.strip():
            self.display = ":" + data.decode().strip()

    def close(self):
        if self.proc:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def child_env(display):
    env = {k: v for k, v in os.environ.items() if k not in ENV_DROP}
    if display:
        env["DISPLAY"] = display
    return env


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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--screen", default="1024x768")
    args = parser.parse_args()
    binary = lambda name: os.path.join(args.build, "bin", name)

    x = Xvfb(args.screen)
    try:
        env = child_env(x.display)
        print(f"Running the micro-benchmarks ({args.runs} repetitions)...", file=sys.stderr)
        micro, context = run_micro(binary("velmora_bench_micro"), env, args.runs)
        pacing, moving, floor, headless = [], [], [], []
        for i in range(args.runs):
            print(f"Window and headless run {i + 1} of {args.runs} (about 60 s)...", file=sys.stderr)
            headless.append(run_json(binary("velmora_bench_headless"), child_env(None)))
            if x.display and os.path.exists(binary("velmora_bench_pacing")):
                pacing.append(run_json(binary("velmora_bench_pacing"), env))
                moving.append(run_json(binary("velmora_bench_pacing"), env, "fr"))
                floor.append(run_json(binary("velmora_bench_sdl_floor"), env))
    finally:
        x.close()

    for r in pacing + moving:
        if r["exit_code"] != 0 or r["periods"] != 200:
            raise RuntimeError(f"pacing run ended oddly: {r}")

    rows = []

    def row(name, value, floor_value="", target="", met=None):
        mark = "" if met is None else ("yes" if met else "NO")
        rows.append((name, value, floor_value, target, mark))

    def us(name):
        b = micro.get(name)
        return None if b is None else b["us"]

    fmt_us = lambda v: "-" if v is None else (f"{v:.1f} µs" if v < 1000 else f"{v / 1000:.2f} ms")
    row("DrawStar (draw + erase)", fmt_us(us("DrawStar (draw + erase)")))
    row("RefreshValuePanel, triplex", fmt_us(us("RefreshValuePanel/triplex")))
    row("RefreshValuePanel, bitmap font", fmt_us(us("RefreshValuePanel/bitmap")))
    for kind in ("still", "moving"):
        v = us(f"Frame work/{kind}")
        row(f"Frame work, {kind} star (no pause)", fmt_us(v), "", "≤ 50 µs",
            None if v is None else v <= 50)
    allocs = [micro[n].get("allocs/frame") for n in ("Frame work/still", "Frame work/moving") if n in micro]
    if allocs:
        row("Allocations per frame", f"{max(allocs):g}", "", "0", max(allocs) == 0)
    row("Present: palette conversion", fmt_us(us("Present/palette conversion")))
    sdl = micro.get("Present/SDL window")
    row(f"Present: SDL window ({sdl['label'] if sdl else 'no display'})", fmt_us(us("Present/SDL window")))

    def ratio(runs, key):
        v = median(runs, key)
        return None if v is None else v / 100.0

    if pacing:
        for label, key, limit in (("Frame period / 100 ms, mean, still star", "period_mean_ms", 1.01),
                                  ("Frame period / 100 ms, 99th pct, still", "period_p99_ms", 1.03)):
            v, f = ratio(pacing, key), ratio(floor, key)
            row(label, f"{v:.4f}", f"{f:.4f}" if f else "", f"≤ {limit}", v <= limit)
        v = ratio(moving, "period_mean_ms")
        row("Frame period / 100 ms, mean, moving star", f"{v:.4f}", "", "≤ 1.01", v <= 1.01)
        v, f = median(pacing, "cpu_share"), median(floor, "cpu_share")
        row("CPU time / wall time, still star", f"{v * 100:.2f} %", f"{f * 100:.2f} %", "≤ 0.5 %", v <= 0.005)
        v = median(moving, "cpu_share")
        row("CPU time / wall time, moving star", f"{v * 100:.2f} %", "", "≤ 0.5 %", v <= 0.005)
        v, f = median(pacing, "cpu_share_whole_run"), median(floor, "cpu_share_whole_run")
        row("CPU time / wall time, whole run", f"{v * 100:.2f} %", f"{f * 100:.2f} %")
        v, f = median(pacing, "present_mean_ms"), median(floor, "present_mean_ms")
        row("Present in the running program, mean", f"{v * 1000:.0f} µs", f"{f * 1000:.0f} µs")
        v, f = median(pacing, "first_frame_ms"), median(floor, "first_frame_ms")
        row("Process start to first frame", f"{v:.1f} ms", f"{f:.1f} ms", "≤ 150 ms", v <= 150)
        v, f = median(pacing, "peak_rss_kb") / 1024, median(floor, "peak_rss_kb") / 1024
        row("Peak RSS (VmHWM), window", f"{v:.1f} MiB", f"{f:.1f} MiB", "≤ 30 MiB", v <= 30)
    v = median(headless, "peak_rss_kb") / 1024
    row("Peak RSS (VmHWM), headless", f"{v:.1f} MiB", "", "≤ 5 MiB", v <= 5)

    renderer = pacing[0]["renderer"] if pacing else "none"
    window = f"{pacing[0]['window_w']}x{pacing[0]['window_h']}" if pacing else "-"
    print(f"\nVelmora benchmarks, {datetime.date.today().isoformat()}, {os.cpu_count()} cores "
          f"(nproc {len(os.sched_getaffinity(0))}), medians of {args.runs} runs")
    print(f"Window: Xvfb {args.screen}, window {window}, SDL renderer {renderer}; "
          f"{pacing[0]['periods'] if pacing else 0} frames per run")
    headers = ("Figure", "Velmora", "SDL only", "Target", "Met")
    widths = [max(len(str(r[i])) for r in rows + [headers]) for i in range(5)]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    if context.get("library_build_type") == "debug":
        print("(Debian's Google Benchmark reports itself as a debug build; the code measured is Release.)")


if __name__ == "__main__":
    main()
