# SPDX-License-Identifier: MIT
"""What every Python test and bench/run.py share: the Debian package of each tool
they need (a missing tool fails, naming it), temporary folders, an X server (Xvfb)
on a free display, and readers of the images the tools write (xwd dumps, PNG).
The tests find this folder through PYTHONPATH, which CMake sets for them.
"""

import array
import copy
import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parents[2]


def _frame_period_ms():
    """The program's frame, read where the program has it."""
    header = (SOURCE_DIR / "src" / "platform" / "crt.h").read_text()
    return int(re.search(r"constexpr uint16_t FramePeriodMs = (\d+);", header).group(1))


FRAME_MS = _frame_period_ms()
STARTUP_SECONDS = 10.0  # generous deadlines: a loaded CI machine must not fail a test
DISPLAY_VARIABLES = ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY")

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    """For preexec_fn: the child is killed when the test process dies, so a run cut
    short leaves nothing behind."""
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def base_env(**extra):
    """The test's environment without any display, plus `extra` (None removes)."""
    env = {k: v for k, v in os.environ.items() if k not in DISPLAY_VARIABLES}
    for key, value in extra.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


# The Debian package of each tool the tests run (scripts/install-deps installs them).
PACKAGE_OF = {"Xvfb": "xvfb", "xdotool": "xdotool", "xwd": "x11-apps", "weston": "weston",
              "desktop-file-validate": "desktop-file-utils", "groff": "groff-base",
              "man": "man-db", "dpkg-deb": "dpkg", "dpkg": "dpkg", "lintian": "lintian",
              "git": "git", "cmake": "cmake", "tar": "tar", "gzip": "gzip",
              "zcat": "gzip", "file": "file", "make": "make", "openbox": "openbox",
              "apt": "apt", "xtrace": "xtrace"}


def require(*tools):
    """A missing tool fails the test, naming the Debian package that brings it."""
    missing = [tool for tool in tools if not shutil.which(tool)]
    if missing:
        raise AssertionError("not installed: " + ", ".join(
            f"{tool} (Debian package {PACKAGE_OF.get(tool, '?')})" for tool in missing)
            + "; scripts/install-deps --test installs them")


def temp_dir(test, prefix="velmora-test-"):
    """A new folder, removed with everything in it when `test` is done."""
    path = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, path, True)
    return path


class XServer:
    """An Xvfb on a free display number, as Xvfb itself reports it."""

    def __init__(self, width=1024, height=768, screens=None, args=()):
        """One screen of width x height at depth 24, or the screens given as
        "WxHxDEPTH" each; `args` are more of Xvfb's options."""
        self.size = (width, height)
        screens = screens or [f"{width}x{height}x24"]
        screen_args = [arg for n, geometry in enumerate(screens) for arg in ("-screen", str(n), geometry)]
        read_end, write_end = os.pipe()
        try:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), *screen_args,
                 "-nolisten", "tcp", "-noreset", *args],
                pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
        finally:
            os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + STARTUP_SECONDS
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not report its display")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb exited before reporting its display")
                number += chunk
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.env = base_env(DISPLAY=self.display)

    def screen(self, number):
        """The same server as a client sees it with DISPLAY=:N.number."""
        view = copy.copy(self)
        view.env = dict(self.env, DISPLAY=f"{self.display}.{number}")
        return view

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def read_xwd(data):
    """(width, height, red, green, blue) of the ZPixmap dumps that xwd writes of 15-,
    16-, 24- and 30-bit windows, each channel a byte string, row by row;
    channels narrower than 8 bits are widened as a screen shows them (their top bits
    repeated below), so black and white stay 0 and 255; 10-bit ones are arrays of
    their own levels, 0 to 1023."""
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, pixmap_format, depth, width, height, _xoffset, byte_order,
     _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, visual_class, red_mask,
     green_mask, blue_mask, _bits_per_rgb, _entries, ncolors) = fields[:20]
    if pixmap_format != 2 or (bits_per_pixel, depth) not in ((32, 24), (32, 32), (32, 30), (16, 16), (16, 15)):
        raise ValueError(f"unsupported xwd image: format {pixmap_format}, depth {depth}, "
                         f"{bits_per_pixel} bits per pixel")
    colours = data[header_size:header_size + 12 * ncolors]
    if bits_per_pixel == 16 or depth == 30:
        return _parse_xwd_masked(data[header_size + 12 * ncolors:], width, height, bytes_per_line,
                                 byte_order, bits_per_pixel, (red_mask, green_mask, blue_mask),
                                 colours if visual_class == 5 else b"")
    pixels = data[header_size + 12 * ncolors:]
    rows = b"".join(pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
                    for y in range(height))

    def channel(mask):
        shift = (mask & -mask).bit_length() - 1
        if mask >> shift != 0xFF or shift % 8:
            raise ValueError(f"unsupported channel mask {mask:#x}")
        index = shift // 8 if byte_order == 0 else 3 - shift // 8
        return rows[index::4], shift

    planes = [channel(m) for m in (red_mask, green_mask, blue_mask)]
    result = [plane for plane, _ in planes]
    # A DirectColor window's pixel values go through its colour map.
    if visual_class == 5 and ncolors:
        tables = [bytearray(range(256)) for _ in range(3)]
        for i in range(ncolors):
            pixel, r, g, b, _flags = struct.unpack(">IHHHBx", colours[12 * i:12 * i + 12])
            for table, (_, shift), value in zip(tables, planes, (r, g, b)):
                table[(pixel >> shift) & 0xFF] = value >> 8
        result = [plane.translate(bytes(t)) for plane, t in zip(result, tables)]
    return (width, height, *result)


def _parse_xwd_masked(pixels, width, height, bytes_per_line, byte_order, bits_per_pixel, masks,
                      colours):
    """Pixels of channels that are not whole bytes, one pixel at a time; `colours` is
    a DirectColor window's colour map (empty for TrueColor)."""
    order, unit = ("<" if byte_order == 0 else ">"), ("H" if bits_per_pixel == 16 else "I")
    values = [struct.unpack_from(f"{order}{width}{unit}", pixels, y * bytes_per_line) for y in range(height)]
    planes = []
    for index, mask in enumerate(masks):
        shift = (mask & -mask).bit_length() - 1
        bits = (mask >> shift).bit_length()
        table = list(range(1 << bits))
        for i in range(len(colours) // 12):
            pixel, *rgb = struct.unpack(">I3H", colours[12 * i:12 * i + 10])
            table[(pixel & mask) >> shift] = rgb[index] >> (16 - bits)
        if bits < 8:
            table = [(v << (8 - bits)) | (v >> (2 * bits - 8)) for v in table]
        plane = [table[(v & mask) >> shift] for row in values for v in row]
        planes.append(bytes(plane) if bits <= 8 else array.array("H", plane))
    return (width, height, *planes)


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
