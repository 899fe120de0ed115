# SPDX-License-Identifier: MIT
"""What the package tests share: where the build is, a PNG reader, and the program
started the way a person starts it, then quit with ESC."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
from harness import STARTUP_SECONDS, WIDTH, XServer, wait_for  # noqa: E402

BUILD_DIR = os.environ.get("VELMORA_BUILD_DIR") or os.path.join(SOURCE_DIR, "build")
PACKAGE_DIR = os.environ.get("VELMORA_PACKAGE_DIR") or os.path.join(BUILD_DIR, "packages")


# The Debian package of each tool the tests run (scripts/install-deps --test installs them).
PACKAGE_OF = {"Xvfb": "xvfb", "xdotool": "xdotool", "xwd": "x11-apps",
              "desktop-file-validate": "desktop-file-utils", "groff": "groff-base",
              "man": "man-db", "dpkg-deb": "dpkg", "dpkg": "dpkg", "lintian": "lintian",
              "git": "git", "cmake": "cmake", "tar": "tar", "gzip": "gzip",
              "zcat": "gzip", "file": "file", "make": "make"}


def require(*tools):
    """A missing tool fails the test, naming the package that brings it."""
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        raise AssertionError("not installed: " + ", ".join(
            f"{tool} (Debian package {PACKAGE_OF.get(tool, '?')})" for tool in missing)
            + "; scripts/install-deps --test installs them")


def temp_dir(test):
    path = tempfile.mkdtemp(prefix="velmora-package-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


def read_png(path):
    """(width, height, colour type, rows, palette) of an 8-bit PNG without filtering,
    as our tools write them."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    pos, chunks = 8, {}
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc, = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        # A viewer rejects a chunk whose checksum is wrong.
        if zlib.crc32(kind + body) != crc:
            raise ValueError(f"{path}: bad checksum in {kind.decode(errors='replace')}")
        chunks.setdefault(kind, []).append(body)
        pos += 12 + length
    if list(chunks)[0] != b"IHDR" or b"IEND" not in chunks:
        raise ValueError(f"{path}: IHDR first and IEND last are required")
    width, height, depth, colour_type = struct.unpack(">IIBB", chunks[b"IHDR"][0][:10])
    if depth != 8:
        raise ValueError(f"{path}: {depth}-bit samples")
    channels = {3: 1, 6: 4}[colour_type]
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    stride = 1 + channels * width
    rows = [raw[y * stride:(y + 1) * stride] for y in range(height)]
    if any(row[0] != 0 for row in rows):
        raise ValueError(f"{path}: filtered rows")
    plte = chunks.get(b"PLTE", [b""])[0]
    palette = [tuple(plte[i:i + 3]) for i in range(0, len(plte), 3)]
    return width, height, colour_type, [row[1:] for row in rows], palette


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
