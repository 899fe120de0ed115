#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the program's icon: its first star on a dark rounded square.

Usage: make_icon.py ICON_THEME_DIR SIZE...
       make_icon.py --ico FILE.ico SIZE...
       make_icon.py --web DIR
       make_icon.py --window FILE.cpp SIZE...

Writes ICON_THEME_DIR/SIZExSIZE/apps/velmora.png for each size, one Windows icon
file holding every size (the Windows program's resource), with --web the browser
page's icons into DIR (WEB_ICONS), or with --window the X window's own icon at each
size as C++ source (window_icon.h). The star is the one
the program shows at start (radius 0.6, vertex i at angle i*4pi/5, edge i from vertex
i+1 to vertex i, +Y downwards), drawn with antialiased lines. Output depends only on
the size, so builds are reproducible.
"""
import math
import struct
import sys
import zlib
from pathlib import Path

RADIUS = 0.6
VERTEX_ANGLE_STEP = 4 * math.pi / 5
BACKGROUND = (20, 24, 36)
STAR = (255, 255, 255)


def star_edges():
    """The five edges in the plane where -1..1 spans the image, as the program draws them."""
    vertices = [(RADIUS * math.cos(i * VERTEX_ANGLE_STEP), RADIUS * math.sin(i * VERTEX_ANGLE_STEP))
                for i in range(6)]
    return [(vertices[i + 1], vertices[i]) for i in range(5)]


def distance_to_segment(px, py, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)
    t = min(1.0, max(0.0, t))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def rounded_square_distance(px, py, size, inset, corner):
    """Signed distance (pixels) from the edge of the square; negative inside."""
    half = size / 2 - inset
    qx = abs(px - size / 2) - (half - corner)
    qy = abs(py - size / 2) - (half - corner)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - corner


def coverage(distance, half_width):
    """Fraction of a pixel covered by a shape edge `distance` away (a one-pixel ramp)."""
    return min(1.0, max(0.0, half_width + 0.5 - distance))


# The page's icons: name, size, and whether the square fills the whole image. A
# launcher cuts its own shape from a full one (a maskable icon, an Apple touch icon);
# the star, within 60 % of the half width, stays inside the 80 % circle it keeps.
WEB_ICONS = [("icon-192.png", 192, False), ("icon-512.png", 512, False),
             ("icon-maskable.png", 512, True), ("apple-touch-icon.png", 180, True)]


def render(size, full=False):
    """RGBA rows of the icon at `size` pixels; `full` fills the square to its edges."""
    scale = size / 2
    edges = [tuple(((x + 1) * scale, (y + 1) * scale) for x, y in edge) for edge in star_edges()]
    half_width = max(0.75, size / 72)
    inset, corner = (0, 0) if full else (size / 32, size * 0.18)
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            cx, cy = x + 0.5, y + 0.5
            alpha = coverage(rounded_square_distance(cx, cy, size, inset, corner), 0.0)
            ink = coverage(min(distance_to_segment(cx, cy, a, b) for a, b in edges), half_width)
            row += bytes(round(bg + (fg - bg) * ink) for bg, fg in zip(BACKGROUND, STAR))
            row.append(round(255 * alpha))
        rows.append(bytes(row))
    return rows


def png_bytes(width, height, rows, color_type, palette=None):
    """A PNG of 8-bit samples: colour type 6 (RGBA rows) or 3 (index rows + palette)."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
    if palette is not None:
        png += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    return png + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write_png(path, width, height, rows, color_type, palette=None):
    Path(path).write_bytes(png_bytes(width, height, rows, color_type, palette))


def ico_image(size, rows):
    """One image of an icon file: PNG from 256 pixels up, as Windows stores large
    icons; below that a 32-bit bitmap, which every reader takes, with its mask
    (transparent where nothing is drawn)."""
    if size >= 256:
        return png_bytes(size, size, rows, 6)
    # The bitmap's height counts the colours and the mask together; rows bottom up.
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes((row[x + 2], row[x + 1], row[x], row[x + 3]))
                       for row in reversed(rows) for x in range(0, 4 * size, 4))
    stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x in range(size):
            if row[4 * x + 3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colours + bytes(mask)


def write_ico(path, sizes):
    """A Windows icon file with an image at each size."""
    images = [ico_image(size, render(size)) for size in sizes]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        # A width or height of 0 stands for 256.
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_bytes(data + b"".join(images))


def window_icon(sizes):
    """The X property _NET_WM_ICON's values: for each size its width, its height and
    its pixels as 0xAARRGGBB (not premultiplied), row by row."""
    values = []
    for size in sizes:
        values += [size, size]
        for row in render(size):
            values += [row[x + 3] << 24 | row[x] << 16 | row[x + 1] << 8 | row[x + 2]
                       for x in range(0, 4 * size, 4)]
    return values


def write_window_icon(path, sizes):
    values = window_icon(sizes)
    lines = [", ".join(f"0x{v:08x}u" for v in values[i:i + 8]) for i in range(0, len(values), 8)]
    source = ("// Generated by tools/make_icon.py --window: do not edit.\n"
              '#include "hosts/sdl/window_icon.h"\n\n'
              f"const uint32_t WindowIcon[{len(values)}] = {{\n    " + ",\n    ".join(lines) + "};\n"
              f"const std::size_t WindowIconLength = {len(values)};\n")
    Path(path).parent.mkdir(parents=True, exist_ok=True)
    Path(path).write_text(source)


def main(argv):
    if len(argv) >= 4 and argv[1] == "--ico":
        write_ico(argv[2], [int(size) for size in argv[3:]])
        return
    if len(argv) >= 4 and argv[1] == "--window":
        write_window_icon(argv[2], [int(size) for size in argv[3:]])
        return
    if len(argv) < 3:
        sys.exit(__doc__.strip().splitlines()[2])
    root = Path(argv[1])
    if argv[1] == "--web":
        root = Path(argv[2])
        root.mkdir(parents=True, exist_ok=True)
        for name, size, full in WEB_ICONS:
            write_png(root / name, size, size, render(size, full), 6)
        return
    for size in map(int, argv[2:]):
        folder = root / f"{size}x{size}" / "apps"
        folder.mkdir(parents=True, exist_ok=True)
        write_png(folder / "velmora.png", size, size, render(size), 6)


if __name__ == "__main__":
    main(sys.argv)
