#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the graphics driver files into a folder.

Usage: make_driver.py OUTPUT_DIR

The format is described in docs/driver-format.md. Each file serves the adapters
of one family; the program's detection reports a VGA adapter in its 640x480 mode.
"""
import struct
import sys
import zlib
from pathlib import Path

MAGIC = b"VLMDRV\r\n"
VERSION = 1

# The 16 colours of a colour adapter's default palette.
COLOUR16 = [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170),
    (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
    (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255),
    (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255),
]
MONO = [(0, 0, 0), (255, 255, 255)]

CGA, MCGA, EGA, EGA64, EGAMONO, HERCMONO, VGA, PC3270 = 1, 2, 3, 4, 5, 7, 9, 10

# file name -> [(adapter, [(mode, width, height, colours)], palette)]
DRIVERS = {
    "EGAVGA.BGI": [
        (EGA, [(0, 640, 200, 16), (1, 640, 350, 16)], COLOUR16),
        (EGA64, [(0, 640, 200, 16), (1, 640, 350, 4)], COLOUR16),
        (EGAMONO, [(3, 640, 350, 2)], MONO),
        (VGA, [(0, 640, 200, 16), (1, 640, 350, 16), (2, 640, 480, 16)], COLOUR16),
    ],
    "CGA.BGI": [
        (CGA, [(4, 640, 200, 2)], MONO),
        (MCGA, [(5, 640, 480, 2)], MONO),
    ],
    "HERC.BGI": [(HERCMONO, [(0, 720, 348, 2)], MONO)],
    "PC3270.BGI": [(PC3270, [(0, 720, 350, 2)], MONO)],
}


def driver_bytes(adapters):
    out = bytearray(MAGIC)
    out += struct.pack("<HH", VERSION, len(adapters))
    for number, modes, palette in adapters:
        out += struct.pack("<HHH", number, len(modes), len(palette))
        for mode in modes:
            out += struct.pack("<HHHH", *mode)
        for rgb in palette:
            out += bytes(rgb)
    out += struct.pack("<I", zlib.crc32(out) & 0xFFFFFFFF)
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, adapters in DRIVERS.items():
        (folder / name).write_bytes(driver_bytes(adapters))


if __name__ == "__main__":
    main()
