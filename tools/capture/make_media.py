#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns frames from velmora_capture into the README's pictures.

Usage: make_media.py png FRAME.ppm OUTPUT.png
       make_media.py gif FRAMES_PER_SECOND OUTPUT.gif FRAME.ppm...

The frames have the program's 16 colours, so both pictures keep the exact pixels:
an indexed PNG, and a looping GIF whose frames after the first hold only the
rectangle that changed, with unchanged pixels in it transparent.
"""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from make_icon import write_png  # noqa: E402


def read_ppm(path):
    """(width, height, RGB bytes) of a binary PPM as velmora_capture writes it."""
    data = Path(path).read_bytes()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + 3 * width * height]
    if len(pixels) != 3 * width * height:
        raise ValueError(f"{path}: truncated")
    return width, height, pixels


def index_frames(frames):
    """One palette for all frames, and each frame as index bytes."""
    palette, lookup, indexed = [], {}, []
    for pixels in frames:
        out = bytearray(len(pixels) // 3)
        for i in range(len(out)):
            colour = pixels[3 * i:3 * i + 3]
            index = lookup.get(colour)
            if index is None:
                index = lookup[colour] = len(palette)
                palette.append(tuple(colour))
            out[i] = index
        indexed.append(bytes(out))
    return palette, indexed


def lzw(indices, min_code_size):
    """GIF's variable-width LZW, packed least significant bit first."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out, bits, nbits = bytearray(), 0, 0

    def emit(code):
        nonlocal bits, nbits
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8

    width, table, next_code = min_code_size + 1, {}, end + 1
    emit(clear)
    prefix = None
    for value in indices:
        if prefix is None:
            prefix = value
            continue
        key = (prefix, value)
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        # 4095 stays unused, as in the common encoders, so every decoder keeps up.
        if next_code < 4095:
            table[key] = next_code
            if next_code == 1 << width:
                width += 1
            next_code += 1
        else:
            emit(clear)
            width, table, next_code = min_code_size + 1, {}, end + 1
        prefix = value
    if prefix is not None:
        emit(prefix)
    emit(end)
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def changed_box(previous, current, width, height):
    """(x, y, w, h) of the pixels that differ, or None."""
    rows = [y for y in range(height)
            if previous[y * width:(y + 1) * width] != current[y * width:(y + 1) * width]]
    if not rows:
        return None
    left, right = width, -1
    for y in rows:
        a, b = previous[y * width:(y + 1) * width], current[y * width:(y + 1) * width]
        first = next(x for x in range(width) if a[x] != b[x])
        last = next(x for x in range(width - 1, -1, -1) if a[x] != b[x])
        left, right = min(left, first), max(right, last)
    return left, rows[0], right - left + 1, rows[-1] - rows[0] + 1


def gif(width, height, frames, delay_cs):
    """A looping GIF of RGB frames (at most 255 colours in all)."""
    palette, indexed = index_frames(frames)
    if len(palette) > 255:
        raise ValueError("more than 255 colours")
    transparent = len(palette)
    table_bits = max(1, (transparent).bit_length())  # room for the transparent index
    min_code_size = max(2, table_bits)
    colours = palette + [(0, 0, 0)] * ((1 << table_bits) - len(palette))

    out = bytearray(b"GIF89a")
    out += width.to_bytes(2, "little") + height.to_bytes(2, "little")
    out += bytes([0xF0 | (table_bits - 1), 0, 0])
    out += b"".join(bytes(c) for c in colours)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    previous = None
    for current in indexed:
        if previous is None:
            box, pixels, flags = (0, 0, width, height), current, 0
        else:
            box = changed_box(previous, current, width, height) or (0, 0, 1, 1)
            x0, y0, w, h = box
            pixels = bytearray()
            for y in range(y0, y0 + h):
                for x in range(x0, x0 + w):
                    i = y * width + x
                    pixels.append(transparent if current[i] == previous[i] else current[i])
            flags = 1
        # Disposal 1: what this frame leaves stays for the next one.
        out += bytes([0x21, 0xF9, 4, (1 << 2) | flags]) + delay_cs.to_bytes(2, "little")
        out += bytes([transparent, 0])
        x0, y0, w, h = box
        out += b"\x2C" + b"".join(v.to_bytes(2, "little") for v in (x0, y0, w, h)) + b"\x00"
        data = lzw(pixels, min_code_size)
        out.append(min_code_size)
        for i in range(0, len(data), 255):
            block = data[i:i + 255]
            out += bytes([len(block)]) + block
        out.append(0)
        previous = current
    out.append(0x3B)
    return bytes(out)


def png(width, height, pixels):
    """An indexed PNG of one RGB frame."""
    palette, (indexed,) = index_frames([pixels])
    rows = [indexed[y * width:(y + 1) * width] for y in range(height)]
    return rows, palette


def main(argv):
    if len(argv) == 4 and argv[1] == "png":
        width, height, pixels = read_ppm(argv[2])
        rows, palette = png(width, height, pixels)
        write_png(argv[3], width, height, rows, 3, palette)
    elif len(argv) >= 5 and argv[1] == "gif":
        frames = [read_ppm(p) for p in argv[4:]]
        width, height = frames[0][:2]
        if any(f[:2] != (width, height) for f in frames):
            sys.exit("the frames differ in size")
        delay_cs = round(100 / float(argv[2]))
        Path(argv[3]).write_bytes(gif(width, height, [f[2] for f in frames], delay_cs))
    else:
        sys.exit(__doc__.strip().split("\n\n")[1])


if __name__ == "__main__":
    main(sys.argv)
