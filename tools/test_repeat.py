#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs one test suite N times, PARALLEL copies side by side, and reports the
failures per test: a test that fails once in fifty runs is a failing test.

    test_repeat.py --suite web --runs 50 --parallel 4
    test_repeat.py --suite e2e --runs 20 --parallel 4 --build build
    test_repeat.py --suite windows --runs 20 --parallel 4 --windows-build build-windows

`make test-repeat` builds first; this script never builds. Each copy has a temporary
folder of its own (TMPDIR: the browsers' profiles, the tests' own folders, Wine's
server socket), its own Wine prefix and its own page screenshot; ports and X
displays are the system's free ones in every suite. The copy's processes are a
process group of their own, ended with it. The output of each failed copy is kept
under BUILD/test-repeat/SUITE/.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
COPY_LIMIT_SECONDS = 3600  # a hung copy, not a slow one
# unittest's heading of each failure: "FAIL: test_name (module.Class.test_name)".
UNITTEST_FAILURE = re.compile(r"^(?:FAIL|ERROR): (\S+) \((\S+)\)", re.M)


def copy_command(args, folder):
    """The command, working folder and environment of one copy."""
    env = dict(os.environ, TMPDIR=folder, VELMORA_WINE_PREFIX=os.path.join(folder, "wine-prefix"),
               VELMORA_PHONE_PICTURE=os.path.join(folder, "phone.png"))
    report = os.path.join(folder, "report.xml")
    if args.suite == "web":
        env.update(VELMORA_WEB_DIR=os.path.abspath(args.web_site),
                   VELMORA_CAPTURE=os.path.join(os.path.abspath(args.build), "bin", "velmora_capture"))
        folder = os.path.join(SOURCE, "tests", "web")
        files = args.files.split() or sorted(n for n in os.listdir(folder) if n.endswith(".test.mjs"))
        command = ["node", "--test", "--test-reporter=junit", f"--test-reporter-destination={report}",
                   "--test-reporter=tap", "--test-reporter-destination=stdout", *files]
        return command, folder, env
    build = args.windows_build if args.suite == "windows" else args.build
    command = ["ctest", "--test-dir", os.path.abspath(build), "--output-on-failure", "--no-tests=error",
               "--output-junit", report, "-j", str(args.jobs)]
    if args.suite != "windows":
        command += ["-R", f"^{re.escape(args.suite)}\\."]
    if args.files:
        command += ["-R", args.files]
    return command, None, env


def failures_of(report):
    """The names of the failed tests in a JUnit report (node's or ctest's); for a
    ctest test running unittest, its failed test methods."""
    failed = []
    root = ET.parse(report).getroot()

    def walk(element, path):
        for child in element:
            if child.tag == "testsuite":
                name = child.get("name", "")
                walk(child, path + [name] if name and name != "ctest" else path)
            elif child.tag == "testcase":
                status = child.get("status", "")
                bad = child.find("failure") is not None or child.find("error") is not None or status == "fail"
                if not bad:
                    continue
                name = " > ".join(path + [child.get("name", "?")])
                output = "".join(child.findtext(tag) or "" for tag in ("system-out", "failure", "error"))
                methods = sorted({f"{name}: {method.split('.')[-2]}.{test}"
                                  for test, method in UNITTEST_FAILURE.findall(output)})
                failed.extend(methods or [name])
            else:
                walk(child, path)
    walk(root, [])
    return failed


def run_copy(args, number, base, keep):
    """Runs copy `number`; returns its failed tests (empty when it passed) and the
    seconds it took."""
    folder = tempfile.mkdtemp(prefix=f"copy-{number:03}-", dir=base)
    # Open to all as /tmp is: some tests run the program as another user from their
    # temporary folders.
    os.chmod(folder, 0o1777)
    command, cwd, env = copy_command(args, folder)
    log_path = os.path.join(folder, "output.txt")
    start = time.monotonic()
    with open(log_path, "wb") as log:
        proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        try:
            code = proc.wait(timeout=COPY_LIMIT_SECONDS)
            timed_out = False
        except subprocess.TimeoutExpired:
            timed_out = True
            code = None
        # Whatever the copy left running (a browser, an X server) ends with it.
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    seconds = time.monotonic() - start
    report = os.path.join(folder, "report.xml")
    try:
        failed = failures_of(report)
    except (OSError, ET.ParseError) as error:
        failed = [f"(the copy's report: {error.__class__.__name__})"]
    if timed_out:
        failed.append(f"(the copy ran over {COPY_LIMIT_SECONDS} s)")
    elif code != 0 and not failed:
        failed.append(f"(the copy ended with {code}, no test failed)")
    if failed:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(log_path, os.path.join(keep, f"run-{number:03}.txt"))
    shutil.rmtree(folder, ignore_errors=True)
    return failed, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--suite", required=True,
                        help="web, windows, or a ctest group of the build: e2e, robust, package, build")
    parser.add_argument("--runs", type=int, default=50)
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--jobs", type=int, default=1, help="ctest -j within each copy")
    parser.add_argument("--files", default="",
                        help="web: the test files to run (space-separated; all by default); else a ctest -R pattern")
    parser.add_argument("--build", default="build")
    parser.add_argument("--web-site", default="build-web/site", help="the page's folder of the web build")
    parser.add_argument("--windows-build", default="build-windows")
    args = parser.parse_args()
    if args.runs < 1 or args.parallel < 1:
        parser.error("--runs and --parallel must be at least 1")

    keep = os.path.join(os.path.abspath(args.build), "test-repeat", args.suite)
    shutil.rmtree(keep, ignore_errors=True)
    base = tempfile.mkdtemp(prefix=f"velmora-repeat-{args.suite}-")
    os.chmod(base, 0o755)
    counts = {}
    failed_copies = 0
    done = 0
    loads = []
    lock = threading.Lock()
    next_copy = iter(range(1, args.runs + 1))

    def worker():
        nonlocal failed_copies, done
        while True:
            with lock:
                number = next(next_copy, None)
            if number is None:
                return
            failed, seconds = run_copy(args, number, base, keep)
            with lock:
                done += 1
                loads.append(os.getloadavg()[0])
                if failed:
                    failed_copies += 1
                for name in set(failed):
                    counts[name] = counts.get(name, 0) + 1
                verdict = "passed" if not failed else "FAILED: " + "; ".join(failed)
                print(f"[{done}/{args.runs}] copy {number}: {seconds:.0f} s, {verdict}", flush=True)

    print(f"test-repeat: {args.suite}, {args.runs} runs, {args.parallel} at a time", flush=True)
    started = time.monotonic()
    threads = [threading.Thread(target=worker) for _ in range(min(args.parallel, args.runs))]
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    finally:
        shutil.rmtree(base, ignore_errors=True)

    minutes = (time.monotonic() - started) / 60
    print()
    print(f"test-repeat: {args.suite}: {args.runs} runs, {args.parallel} at a time, {minutes:.1f} min; "
          f"{failed_copies} runs failed; load average (1 min) at each run's end "
          f"{min(loads):.1f} to {max(loads):.1f}")
    if counts:
        width = max(len(name) for name in counts)
        print(f"| {'test':<{width}} | failures |")
        print(f"|{'-' * (width + 2)}|----------|")
        for name, count in sorted(counts.items(), key=lambda item: (-item[1], item[0])):
            print(f"| {name:<{width}} | {f'{count} of {args.runs}':>8} |")
        print(f"The failed runs' output: {keep}/")
    return 1 if failed_copies else 0


if __name__ == "__main__":
    sys.exit(main())
