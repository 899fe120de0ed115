# SPDX-License-Identifier: MIT
"""The Windows program under Wine beside the Linux program, both real programs in
windows on one Xvfb, star moving (keys f r typed into each): CPU from the
scheduler's nanosecond counts of every thread, over the same seconds. Wine's own
cost counts on the Windows side: every process of the bench's Wine prefix
(wineserver, explorer.exe, services, ...) besides velmora.exe itself.

    measure(windows_build, linux_program, display, runs, seconds) -> dict or None
"""

import os
import statistics
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "windows"))
import wine  # noqa: E402


def thread_ns(pid):
    """CPU nanoseconds of a process's live threads."""
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        pass
    return total


def prefix_pids(prefix):
    """The processes running in the Wine prefix."""
    wanted = f"WINEPREFIX={prefix}".encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if wanted in f.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            pass
    return found


def window_of(display, pid, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^Velmora$"],
                               env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
        if found.stdout.split():
            return found.stdout.split()[0]
        time.sleep(0.2)
    raise RuntimeError(f"no Velmora window of process {pid}")


def type_keys(display, window, *keys):
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, capture_output=True)
    subprocess.run(["xdotool", "key", "--delay", "150", *keys], env=env, check=True)


def measure(windows_build, linux_program, display, runs, seconds):
    zip_path = next((os.path.join(windows_build, n) for n in sorted(os.listdir(windows_build))
                     if n.endswith("-windows-x86_64.zip")), None) if os.path.isdir(windows_build) else None
    if not zip_path or not os.path.exists(linux_program):
        return None
    work = os.path.abspath(os.path.join(windows_build, "bench"))
    prefix = os.path.join(work, "wine-prefix")
    saved = os.environ.get("WINEPREFIX")
    os.environ["WINEPREFIX"] = prefix  # wine.py's own reading of it
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(work)
    exe = os.path.join(work, "velmora", "velmora.exe")
    print("Wine: making the bench's prefix...", file=sys.stderr)
    wine.make_prefix()
    results = []
    try:
        for i in range(runs):
            print(f"Wine: the Windows and the Linux program side by side, run {i + 1} of {runs} ({seconds} s)...",
                  file=sys.stderr)
            plain = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "XAUTHORITY", "WINEPREFIX")}
            linux = subprocess.Popen([linux_program], env=dict(plain, DISPLAY=display), stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            windows = subprocess.Popen([wine.wine64(), exe], env=wine.env(display), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                for pid in (linux.pid, windows.pid):
                    type_keys(display, window_of(display, pid), "f", "r")
                time.sleep(2)  # both in their stride
                pids = prefix_pids(prefix)
                before = {p: thread_ns(p) for p in pids}, thread_ns(linux.pid)
                start = time.monotonic_ns()
                time.sleep(seconds)
                after = {p: thread_ns(p) for p in pids}, thread_ns(linux.pid)
                wall = time.monotonic_ns() - start
                wine_ns = sum(after[0][p] - before[0][p] for p in pids)
                own_ns = after[0].get(windows.pid, 0) - before[0].get(windows.pid, 0)
                results.append({"windows": wine_ns / wall, "program": own_ns / wall,
                                "linux": (after[1] - before[1]) / wall})
            finally:
                for proc in (linux, windows):
                    proc.kill()
                    proc.wait()
                wine.stop()
    finally:
        wine.stop()
        if saved is None:
            os.environ.pop("WINEPREFIX", None)
        else:
            os.environ["WINEPREFIX"] = saved
    return {
        "runs": runs, "seconds": seconds,
        "windows": statistics.median(r["windows"] for r in results),
        "program": statistics.median(r["program"] for r in results),
        "linux": statistics.median(r["linux"] for r in results),
        # Side by side, each run's own ratio shares that run's load.
        "ratio": statistics.median(r["windows"] / r["linux"] for r in results),
    }
