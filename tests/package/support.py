# SPDX-License-Identifier: MIT
"""What the package tests share: where the build is, and the program started the way
a person starts it, then quit with ESC; the tools, folders and PNG reader of the kit."""

import os
import subprocess

from harness import STARTUP_SECONDS, WIDTH, XServer, wait_for
from kit import read_png, require, temp_dir  # noqa: F401

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))

BUILD_DIR = os.environ.get("VELMORA_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
PACKAGE_DIR = os.environ.get("VELMORA_PACKAGE_DIR") or os.path.join(BUILD_DIR, "packages")


def run_until_escape(test, command, cwd=None, path=None):
    """Starts `command` on an X server of its own, waits for its window titled
    Velmora, types ESC into it; returns the exit code and what it wrote to stderr."""
    require("Xvfb", "xdotool", "xwd")
    x = XServer()
    test.addCleanup(x.stop)
    env = dict(x.env)
    if path is not None:
        env["PATH"] = path
    program = subprocess.Popen(command, env=env, cwd=cwd or temp_dir(test),
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)

    def stop():
        if program.poll() is None:
            program.kill()
        program.communicate()
    test.addCleanup(stop)

    def shown():
        if program.poll() is not None:
            _, err = program.communicate()
            raise AssertionError(f"{command} ended with {program.returncode} before showing "
                                 f"its window: {err.decode(errors='replace')}")
        windows = x.windows_of(program.pid)
        return windows[0] if windows else None

    window = wait_for(shown, "the Velmora window")

    def star_drawn():
        image = x.capture(window)
        factor = image.width // WIDTH
        image = image.scaled_down(factor) if factor > 1 else image
        return len(image.white_points()) > 100
    # A key sent before the first frame could reach a window not yet listening.
    wait_for(star_drawn, "the star")
    x.key(window, "Escape")
    _, err = program.communicate(timeout=STARTUP_SECONDS)
    return program.returncode, err.decode(errors="replace")
