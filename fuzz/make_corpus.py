#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

usage: fuzz/make_corpus.py [HERSHEY_TRIPLEX.jhf]

Seeds are small: the real files, each cut at its section boundaries, and one file per
table case the parsers must refuse. Files named regression-* are found faults and are
kept; everything else in the folders is rewritten, so the output is the same each run.
"""

import re
import shutil
import struct
import sys
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tools"))
sys.dont_write_bytecode = True  # leave tools/ as it is

import make_driver  # noqa: E402
import make_stroke_font  # noqa: E402

HERSHEY = "/usr/share/hershey-fonts/rowmant.jhf"


def with_crc(body):
    return bytes(body) + struct.pack("<I", zlib.crc32(bytes(body)) & 0xFFFFFFFF)


# --- Driver files ---------------------------------------------------------------

def driver_seeds():
    seeds = {}
    for name, adapters in make_driver.DRIVERS.items():
        seeds[name.lower()] = make_driver.driver_bytes(adapters)
    full = seeds["egavga.bgi"]

    # Cut at every section: magic, version, count, each adapter's header, modes, palette.
    cuts = {"magic": 8, "version": 10, "count": 12}
    at = 12
    for i, (_, modes, palette) in enumerate(make_driver.DRIVERS["EGAVGA.BGI"]):
        cuts[f"adapter{i}-header"] = at + 6
        cuts[f"adapter{i}-modes"] = at + 6 + 8 * len(modes)
        at += 6 + 8 * len(modes) + 3 * len(palette)
        cuts[f"adapter{i}-palette"] = at
    cuts["no-checksum"] = len(full) - 4
    cuts["one-short"] = len(full) - 1
    for label, size in cuts.items():
        seeds[f"egavga-cut-{label}"] = full[:size]

    def one(adapter=9, modes=((2, 640, 480, 16),), palette=make_driver.COLOUR16,
            version=1, count=None, tail=b""):
        body = bytearray(make_driver.MAGIC)
        body += struct.pack("<HH", version, 1 if count is None else count)
        body += struct.pack("<HHH", adapter, len(modes), len(palette))
        for m in modes:
            body += struct.pack("<HHHH", *m)
        for rgb in palette:
            body += bytes(rgb)
        return with_crc(body + tail)

    table = {
        "vga-only": one(),
        "wrong-magic": b"VLMDRV\n\r" + full[8:],
        "version-2": one(version=2),
        "no-adapters": one(count=0),
        "17-adapters": one(count=17),
        "no-modes": one(modes=()),
        "17-modes": one(modes=tuple((m, 640, 480, 16) for m in range(17))),
        "palette-1": one(palette=[(0, 0, 0)]),
        "palette-257": one(palette=[(1, 2, 3)] * 257),
        "width-0": one(modes=((2, 0, 480, 16),)),
        "width-4097": one(modes=((2, 4097, 480, 16),)),
        "height-4096": one(modes=((2, 640, 4096, 16),)),
        "colours-1": one(modes=((2, 640, 480, 1),)),
        "colours-over-palette": one(modes=((2, 640, 480, 17),)),
        "trailing-byte": one(tail=b"\0"),
        "other-adapter": one(adapter=3),
        "other-mode": one(modes=((1, 640, 350, 16),)),
        "bad-checksum": full[:-1] + bytes([full[-1] ^ 1]),
        # 16 adapters, the last with 16 modes and 256 colours: every count at its limit.
        "largest": make_driver.driver_bytes(
            [(a, [(0, 4096, 1, 2)], [(a, 0, 0), (0, a, 0)]) for a in range(15)]
            + [(9, [(m, 4096, 4096, 256) for m in range(16)], [(m, 9, 7) for m in range(256)])]),
    }
    seeds.update({f"case-{k}": v for k, v in table.items()})
    return seeds


# --- Stroked fonts ----------------------------------------------------------------

PEN_UP = (-128, -128)


def font_bytes(glyphs, first=32, ascent=9, descent=3, num=4, den=3, box=None, version=1,
               tail=b"", last_count=None):
    """glyphs: [(advance, [point, ...])] in code order from `first`; last_count replaces
    the point count in the last glyph's entry."""
    points = [p for _, pts in glyphs for p in pts]
    drawn = [p for p in points if p != PEN_UP] or [(0, 0)]
    if box is None:
        box = (min(x for x, _ in drawn), max(x for x, _ in drawn),
               min(y for _, y in drawn), max(y for _, y in drawn))
    out = bytearray(make_stroke_font.HEADER.pack(make_stroke_font.MAGIC, version, first,
                                                 len(glyphs), ascent, descent, num, den,
                                                 *box, len(points)))
    at = 0
    for i, (advance, pts) in enumerate(glyphs):
        count = last_count if i == len(glyphs) - 1 and last_count is not None else len(pts)
        out += make_stroke_font.GLYPH.pack(advance, at, count)
        at += len(pts)
    for x, y in points:
        out += struct.pack("<bb", x, y)
    return with_crc(out + tail)


def small_font(**kw):
    # Space, '!' (a bar and a dot), '"' (two ticks): every kind of stroke list.
    glyphs = [(6, []),
              (4, [(1, -9), (1, -2), PEN_UP, (1, 0), (1, 0)]),
              (6, [(1, -9), (1, -6), PEN_UP, (4, -9), (4, -6)])]
    glyphs = kw.pop("glyphs", glyphs)
    return font_bytes(glyphs, **kw)


def font_seeds(hershey):
    seeds = {}
    trip = make_stroke_font.build(make_stroke_font.read_jhf(hershey))
    seeds["trip.chr"] = trip
    glyph_count = struct.unpack_from("<H", trip, 12)[0]
    point_count = struct.unpack_from("<I", trip, 26)[0]
    table_end = 30 + 8 * glyph_count
    cuts = {"magic-part": 4, "magic": 8, "version": 10, "header-part": 20, "header": 30,
            "table-part": 30 + 8 * (glyph_count // 2), "table": table_end,
            "points-part": table_end + point_count, "points": table_end + 2 * point_count,
            "one-short": len(trip) - 1}
    for label, size in cuts.items():
        seeds[f"trip-cut-{label}"] = trip[:size]

    small = small_font()
    bar = [(1, -9), (1, -2)]
    table = {
        "small": small,
        "space-only": font_bytes([(5, [])]),
        "wrong-magic": b"VLMFONT!" + small[8:],
        "version-2": small_font(version=2),
        "no-glyphs": font_bytes([]),
        "past-code-255": small_font(first=254),
        "no-space": small_font(first=33),
        "ascent-0": small_font(ascent=0),
        "ascent-128": small_font(ascent=128),
        "descent-128": small_font(descent=128),
        "scale-0": small_font(num=0),
        "scale-1001": small_font(den=1001),
        "largest-scale": small_font(num=1000, den=1),
        "smallest-scale": small_font(num=1, den=1000),
        "box-pen-up": small_font(box=(-128, 10, -10, 10)),
        "box-inverted": small_font(box=(5, 1, -10, 10)),
        "point-outside-box": small_font(box=(0, 0, -9, 0)),
        "advance-256": small_font(glyphs=[(256, [])]),
        "one-point-stroke": small_font(glyphs=[(6, []), (4, [(1, 1)])]),
        "starts-with-pen-up": small_font(glyphs=[(6, []), (4, [PEN_UP] + bar)]),
        "ends-with-pen-up": small_font(glyphs=[(6, []), (4, bar + [PEN_UP])]),
        "two-pen-ups": small_font(glyphs=[(6, []), (4, bar + [PEN_UP, PEN_UP] + bar)]),
        "points-left-over": small_font(last_count=3),
        "points-overrun": small_font(last_count=6),
        "trailing-byte": small_font(tail=b"\0"),
        "bad-checksum": small[:-1] + bytes([small[-1] ^ 0x80]),
        "all-codes": font_bytes([(9, [])] + [(200, [(-127, -127), (127, 127)])] * 223),
    }
    seeds.update({f"case-{k}": v for k, v in table.items()})
    return seeds


# --- DOS paths: [options byte][path]; the tree is the one fuzz_dos_path.cpp makes -------

def dos_path_seeds():
    paths = [
        r"P:\Graph\EGAVGA.BGI", "p:/graph/egavga.bgi", r"P:\GRAPH\TRIP.CHR",
        r"P:\Graph\readme.txt", r"P:\Graph\ReadMe.Txt", r"P:\Graph\README.txt",
        r"P:\Graph\Sub\Deeper\X", r"P:\Inside\Sub\Inner.dat", r"P:\inner.lnk",
        r"P:\.\Graph\.\\EGAVGA.BGI", r"P:\Graph\EGAVGA.BGI\\", r"P:\Graph\empty",
        r"P:\Graph\big.bin", r"P:\Graph\pipe", r"P:\Dir.BGI", r"P:\Graph", r"P:\Loop",
        r"P:\Loop\x", r"P:\Graph\..\Graph\EGAVGA.BGI", r"P:\..\secret", r"..\secret",
        r"sub\..\..\secret", "EGAVGA.BGI", "egavga.bgi", "LOCAL.TXT", r"sub\file", "fifo",
        "Self", r"Self\x", r"\local.txt", r"Q:\Graph\EGAVGA.BGI", "P:", "P:\\", "", ".",
        r"P:Graph\EGAVGA.BGI", r"P:\Graph:x", r"P:\Graph\EGAVGA.BGI:", "c:", "P:" + "\\A" * 250,
        "P:\\" + "A" * 255, "P:\\" + "A" * 256, "P:\\Graph\\EGAVGA.BGI\0junk",
    ]
    seeds = {}
    for i, path in enumerate(paths):
        # Cycle through buffer sizes, read limits and the absent drive.
        options = (i % 8) | ((i * 3 % 8) << 3) | (0x40 if i % 11 == 10 else 0)
        seeds[f"path-{i:02d}"] = bytes([options]) + path.encode("latin-1")
    seeds["full-buffer-egavga"] = b"\0" + paths[0].encode()
    return seeds


# --- Host key events: the byte code is described in fuzz_key_events.cpp --------------

def physical_keys():
    text = (ROOT / "src/platform/keys.h").read_text()
    body = re.search(r"enum class PhysicalKey : uint8_t \{(.*?)\};", text, re.S).group(1)
    names = [n.strip() for n in body.replace("\n", " ").split(",") if n.strip()]
    return {name: index for index, name in enumerate(names)}


def key_event_seeds():
    keys = physical_keys()
    count = keys["Count"]
    shift, ctrl, alt = 1, 2, 4

    def down(name, mods=0):
        return bytes([0 | mods << 3, keys[name]])

    def typed(name, char, mods=0):
        return bytes([2 | mods << 3, keys[name], ord(char)])

    def char(code):
        if code < 256:
            return bytes([1, code])
        if code < 0x10000:
            return bytes([1 | 2 << 3]) + struct.pack("<H", code)
        return bytes([1 | 3 << 3]) + struct.pack("<I", code)

    close, brk, pressed, read = b"\x03", b"\x04", b"\x05", b"\x06"
    seeds = {}
    # Every key with each modifier, each press read out fully.
    for name in list(keys)[1:count]:
        seeds[f"key-{name}"] = b"".join(down(name, m) + pressed + read + read
                                        for m in (0, shift, ctrl, alt, ctrl | alt))
    seeds["key-none-and-unknown"] = bytes([0, 0, 0, count, 0, count + 1]) + read + read
    seeds["typed-hello"] = b"".join(typed("Key" + c.upper(), c) for c in "hello") + read * 6
    seeds["typed-commands"] = (typed("KeyU", "u") + typed("NumpadAdd", "+") + typed("Space", " ")
                               + down("Escape") + pressed + read * 5)
    seeds["text-cp437"] = (char(0xE9) + char(0x2591) + char(0x20AC) + char(0x1F600)
                           + char(0x7F) + char(0x1F) + read * 4)
    seeds["cp437-table"] = bytes(b for code in range(256) for b in (1 | 1 << 3, code)) + read * 16
    seeds["sixteen-keys-fill-queue"] = typed("KeyA", "a") * 16 + (pressed + read) * 17
    seeds["two-code-then-close"] = down("F10") + read + close + read + read
    seeds["close-discards"] = down("F1") * 5 + close + read + read
    seeds["break-then-read"] = down("KeyA", ctrl) + brk + pressed + read
    seeds["break-while-waiting"] = read + brk
    seeds["keys-while-waiting"] = read + down("F8") + read + read
    seeds["ctrl-key-drops-its-text"] = (down("KeyC", ctrl) + char(ord("c")) + char(ord("d"))
                                        + read * 3)
    seeds["empty-reads"] = read * 3 + pressed
    return seeds


# --- Numbers: 8 bytes of a double, then optionally N (8), K and J for a boundary -------

def format_value_seeds():
    values = [0.0, -0.0, 0.6, 0.05, -0.025, 0.0625, -0.0625, -0.0004, 0.0006, -1.234567,
              9.9996, 12.5, 999.9996, 1.0005, -1.0005, 2.0005, -2.0005, 0.0015, -0.0015, 1e8,
              99999999.9995, 123456789.987654, 1e9 + 0.5, 1e15, 2.0 ** 52, 2.0 ** 53 + 2,
              1e300, -1e300, 1.7976931348623157e308, 5e-324, -5e-324, 2.2250738585072014e-308,
              float("inf"), float("nan")]
    seeds = {f"value-{i:02d}": struct.pack("<d", v) for i, v in enumerate(values)}
    # Boundaries: third decimal (2^-4 steps), eleventh digit of 9-16 digit and huge values.
    boundaries = [(0.0625, 0, 0, 128), (1.0, 12345678, 0, 124), (0.0, 12345678901, 0, 128),
                  (0.0, 12345678901, 6, 128), (0.0, 99999999999, 3, 200), (0.0, 1, 0, 60)]
    for i, (v, n, k, j) in enumerate(boundaries):
        seeds[f"boundary-{i}"] = struct.pack("<dQBB", v, n, k, j)
    return seeds


# --- Drawing: operations on the screen services, see fuzz_drawing.cpp ----------------

def drawing_seeds():
    near = lambda *xs: bytes(max(0, min(255, (x + 64) // 3)) for x in xs)
    far = lambda *xs: b"".join(struct.pack("<h", x) for x in xs)
    line = lambda *xs: b"\x10" + near(*xs)
    line_far = lambda *xs: b"\x00" + far(*xs)
    colour = lambda c: bytes([1, c])
    view = lambda clip, *xs: bytes([2 | 16 | (8 if clip else 0)]) + near(*xs)
    clear, present = b"\x03", b"\x07"
    style = lambda triplex, size: bytes([4 | (8 if triplex else 0), size])
    text = lambda x, y, t: bytes([5 | 16]) + near(x, y) + bytes([len(t)]) + t
    console = lambda t: bytes([6, len(t)]) + t
    star = [(511, 239), (164, 323), (378, 102), (378, 376), (164, 155), (511, 239)]
    draw_star = b"".join(line(*star[i + 1], *star[i]) for i in range(5))
    seeds = {
        "star-drawn-erased-drawn": colour(15) + draw_star + present + colour(0) + draw_star + present
                                   + colour(15) + draw_star + present,
        "star-same-again": colour(15) + draw_star + present + draw_star + present,
        "panel-text": view(True, 0, 0, 200, 60) + clear + style(True, 1) + text(2, 2, b"Radius 0.600")
                      + present + clear + text(2, 2, b"Radius 0.605") + present,
        "bitmap-text-clipped": view(True, 600, 440, 639, 479) + style(False, 3) + text(-5, -5, b"clipped")
                               + present,
        "lines-past-every-edge": line_far(-32768, 240, 32767, 241) + line_far(320, -32768, 321, 32767)
                                 + line_far(-32768, -32768, 32767, 32767) + present
                                 + line(-64, -64, 700, 700) + present,
        "many-small-lines": b"".join(line(x, x // 2, x + 3, x // 2 + 1) for x in range(0, 640, 40)) + present,
        "viewport-cleared-over-text": view(True, 100, 100, 300, 200) + text(5, 5, b"hello") + clear + present,
        "console-on-screen": console(b"line one\r\nline two\r\n") + present + console(b"\x07x") + present,
        "refused-viewport": view(True, 300, 300, 100, 100) + clear + present,
        "nothing": b"",
    }
    return seeds


def main(argv):
    hershey = argv[1] if len(argv) > 1 else HERSHEY
    targets = {
        "fuzz_driver_file": driver_seeds(),
        "fuzz_font_file": font_seeds(hershey),
        "fuzz_dos_path": dos_path_seeds(),
        "fuzz_key_events": key_event_seeds(),
        "fuzz_format_value": format_value_seeds(),
        "fuzz_drawing": drawing_seeds(),
    }
    for target, seeds in targets.items():
        folder = HERE / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            if not old.name.startswith("regression-"):
                old.unlink() if old.is_file() else shutil.rmtree(old)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)
        print(f"{target}: {len(seeds)} seeds")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
