#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Converts a Hershey font (.jhf) into our stroked font file; see docs/font-format.md.

usage: make_stroke_font.py INPUT.jhf OUTPUT.CHR

The input must hold the 95 printable ASCII glyphs, space first, in code order.
Glyphs after them (rowmant.jhf has a degree sign for code 127) are left out.
"""

import os
import struct
import sys
import zlib
from fractions import Fraction

MAGIC = b"VLMFONT\0"
VERSION = 1
FIRST_CODE = 32
GLYPH_COUNT = 95
PEN_UP = -128
COORD_LIMIT = 127
MAX_ADVANCE = 255
CAP_HEIGHT_PX = 12  # at size 1; readable on a 640x480 screen
MAX_SCALE_DEN = 16
ORIGIN = ord("R")  # JHF coordinates are characters offset from 'R'

HEADER = struct.Struct("<8sHHHHHHHbbbbI")
GLYPH = struct.Struct("<HIH")
CRC = struct.Struct("<I")


class FontError(Exception):
    pass


def read_jhf(path):
    """Returns [(hershey_number, left, right, strokes)] with strokes as lists of (x, y)."""
    with open(path, "rb") as f:
        text = f.read().decode("ascii")
    lines = text.splitlines()
    glyphs = []
    i = 0
    while i < len(lines):
        line_no = i + 1
        line = lines[i]
        i += 1
        if not line.strip():
            continue
        try:
            number = int(line[0:5])
            count = int(line[5:8])
        except ValueError:
            raise FontError(f"{path}:{line_no}: bad glyph header {line[:8]!r}")
        if count < 1:
            raise FontError(f"{path}:{line_no}: glyph without bearings")
        # Long glyphs may be wrapped onto following lines (classically at 72 columns);
        # the pair count in the header tells how much to gather.
        data = line[8:]
        while len(data) < 2 * count and i < len(lines):
            data += lines[i]
            i += 1
        if len(data) > 2 * count and not data[2 * count:].strip():
            data = data[: 2 * count]
        if len(data) != 2 * count:
            raise FontError(f"{path}:{line_no}: glyph {number} has {len(data)} coordinate "
                            f"characters, header says {2 * count}")
        pairs = [data[k:k + 2] for k in range(0, len(data), 2)]
        left, right = (ord(c) - ORIGIN for c in pairs[0])
        strokes = [[]]
        for pair in pairs[1:]:
            if pair == " R":
                strokes.append([])
                continue
            if not all(" " <= c <= "~" for c in pair):
                raise FontError(f"{path}:{line_no}: glyph {number}: bad coordinate {pair!r}")
            strokes[-1].append((ord(pair[0]) - ORIGIN, ord(pair[1]) - ORIGIN))
        strokes = [s for s in strokes if s]
        glyphs.append((number, left, right, strokes))
    return glyphs


def check_order(glyphs):
    """The file carries no character codes, so check that it is laid out in ASCII order."""
    if len(glyphs) < GLYPH_COUNT:
        raise FontError(f"expected {GLYPH_COUNT} glyphs (codes 32..126), found {len(glyphs)}")
    if glyphs[0][3]:
        raise FontError("the first glyph is not a blank space")
    # Hershey numbers run consecutively within digits and within each letter case;
    # a shifted or reordered file breaks at least one run.
    for first, last in (("0", "9"), ("A", "Z"), ("a", "z")):
        numbers = [glyphs[c - FIRST_CODE][0] for c in range(ord(first), ord(last) + 1)]
        if numbers != list(range(numbers[0], numbers[0] + len(numbers))):
            raise FontError(f"glyphs {first}..{last} are not in order: {numbers}")


def choose_scale(ascent):
    """Smallest-denominator fraction putting the cap height closest to CAP_HEIGHT_PX."""
    best = None
    for den in range(1, MAX_SCALE_DEN + 1):
        num = max(1, round(Fraction(CAP_HEIGHT_PX * den, ascent)))
        error = abs(Fraction(ascent * num, den) - CAP_HEIGHT_PX)
        if best is None or error < best[0]:
            best = (error, num, den)
    return best[1], best[2]


def build(glyphs):
    check_order(glyphs)
    glyphs = glyphs[:GLYPH_COUNT]
    cap_ys = [y for stroke in glyphs[ord("H") - FIRST_CODE][3] for _, y in stroke]
    baseline, cap_top = max(cap_ys), min(cap_ys)
    ascent = baseline - cap_top
    lowest = max(y for g in glyphs for stroke in g[3] for _, y in stroke)
    # One unit of leading below the lowest stroke, so rows set at the text height
    # keep descenders off the cap line of the row below.
    descent = lowest - baseline + 1
    num, den = choose_scale(ascent)

    table = []
    points = []
    for number, left, right, strokes in glyphs:
        xs = [x for stroke in strokes for x, _ in stroke]
        if xs and right <= left:
            # rowmant.jhf gives 'J' (3010) equal bearings, which would stack the next
            # letter on top of it; give it the same side bearing on the right as on the left.
            right = max(xs) + (min(xs) - left)
        advance = right - left
        if not 0 <= advance <= MAX_ADVANCE:
            raise FontError(f"glyph {number}: advance {advance} out of range")
        first = len(points)
        for k, stroke in enumerate(strokes):
            if k:
                points.append((PEN_UP, PEN_UP))
            if len(stroke) == 1:
                stroke = stroke * 2  # a lone point is a dot: keep it as a zero-length line
            for x, y in stroke:
                points.append((x - left, y - baseline))
        table.append((advance, first, len(points) - first))

    drawn = [p for p in points if p[0] != PEN_UP]
    xs = [x for x, _ in drawn]
    ys = [y for _, y in drawn]
    box = (min(xs), max(xs), min(ys), max(ys))
    if any(abs(v) > COORD_LIMIT for v in box) or not 0 < ascent <= COORD_LIMIT \
            or not 0 <= descent <= COORD_LIMIT:
        raise FontError(f"glyphs too large for the format: box {box}, ascent {ascent}, "
                        f"descent {descent}")

    out = bytearray(HEADER.pack(MAGIC, VERSION, FIRST_CODE, len(glyphs), ascent, descent,
                                num, den, *box, len(points)))
    for entry in table:
        out += GLYPH.pack(*entry)
    for x, y in points:
        out += struct.pack("<bb", x, y)
    out += CRC.pack(zlib.crc32(out))
    return bytes(out)


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    try:
        data = build(read_jhf(argv[1]))
    except (OSError, UnicodeDecodeError, FontError) as e:
        sys.stderr.write(f"make_stroke_font: {e}\n")
        return 1
    # Write beside the target and rename, so a failed run never leaves half a font.
    temp = argv[2] + ".tmp"
    with open(temp, "wb") as f:
        f.write(data)
    os.replace(temp, argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
