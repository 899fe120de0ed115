# SPDX-License-Identifier: MIT
"""The README's pictures: the capture tool's frames, and the PNG and GIF made of them."""

import os
import random
import subprocess
import sys
import unittest

from support import BUILD_DIR, SOURCE_DIR, read_png, temp_dir

from make_media import gif, read_ppm  # noqa: E402

CAPTURE = os.path.join(BUILD_DIR, "bin", "velmora_capture")
MAKE_MEDIA = os.path.join(SOURCE_DIR, "tools", "capture", "make_media.py")
WHITE = b"\xff\xff\xff"


def star_centre(pixels, width=640):
    """Mean of the white pixels between the panel and the help line."""
    points = [(i % width, i // width) for i in range(100 * width, 400 * width)
              if pixels[3 * i:3 * i + 3] == WHITE]
    return (sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points))


def decode_gif(data):
    """Every frame of a GIF as RGB bytes, as a viewer shows it: a decoder of its own,
    written from the GIF89a format rather than from our encoder, so the two cannot
    share a mistake. Handles colour tables, transparency and disposal."""
    if data[:6] not in (b"GIF87a", b"GIF89a"):
        raise ValueError("not a GIF")
    width, height = int.from_bytes(data[6:8], "little"), int.from_bytes(data[8:10], "little")
    flags, background = data[10], data[11]
    pos = 13

    def colour_table(flags, pos):
        if not flags & 0x80:
            return None, pos
        size = 3 * (2 << (flags & 7))
        table = [data[i:i + 3] for i in range(pos, pos + size, 3)]
        return table, pos + size

    global_table, pos = colour_table(flags, pos)
    canvas = bytearray(3 * width * height)
    if global_table:
        canvas[:] = global_table[background] * (width * height)
    frames, transparent, disposal = [], None, 0

    def sub_blocks(pos):
        out = bytearray()
        while data[pos]:
            out += data[pos + 1:pos + 1 + data[pos]]
            pos += 1 + data[pos]
        return bytes(out), pos + 1

    while True:
        kind = data[pos]
        if kind == 0x3B:
            return frames
        if kind == 0x21:
            label = data[pos + 1]
            body, pos = sub_blocks(pos + 2)
            if label == 0xF9:  # graphic control: disposal, transparency
                disposal = (body[0] >> 2) & 7
                transparent = body[3] if body[0] & 1 else None
            continue
        if kind != 0x2C:
            raise ValueError(f"unknown block {kind:#x} at {pos}")
        x0, y0, w, h = (int.from_bytes(data[pos + 1 + 2 * i:pos + 3 + 2 * i], "little")
                        for i in range(4))
        image_flags = data[pos + 9]
        if image_flags & 0x40:
            raise ValueError("interlaced frames are not expected")
        table, pos = colour_table(image_flags, pos + 10)
        table = table or global_table
        min_code_size = data[pos]
        packed, pos = sub_blocks(pos + 1)
        indices = lzw_decode(packed, min_code_size, w * h)
        before = bytes(canvas)
        for i, index in enumerate(indices):
            if index != transparent:
                x, y = x0 + i % w, y0 + i // w
                if x < width and y < height:
                    canvas[3 * (y * width + x):3 * (y * width + x) + 3] = table[index]
        frames.append(bytes(canvas))
        if disposal == 2:
            for y in range(y0, min(height, y0 + h)):
                for x in range(x0, min(width, x0 + w)):
                    canvas[3 * (y * width + x):3 * (y * width + x) + 3] = global_table[background]
        elif disposal == 3:
            canvas[:] = before
        transparent, disposal = None, 0


def lzw_decode(packed, min_code_size, count):
    """The `count` indices of one frame's LZW data (codes least significant bit first,
    growing to 12 bits, clear and end codes)."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    bits = int.from_bytes(packed, "little")
    available = 8 * len(packed)
    at, out = 0, []
    table, width, previous = None, None, None
    while True:
        if table is None:
            table = [[i] for i in range(clear)] + [None, None]
            width, previous = min_code_size + 1, None
        if at + width > available:
            raise ValueError("the LZW data ends without an end code")
        code = (bits >> at) & ((1 << width) - 1)
        at += width
        if code == clear:
            table = None
            continue
        if code == end:
            break
        if code < len(table) and table[code] is not None:
            entry = table[code]
            if previous is not None:
                table.append(previous + entry[:1])
        elif code == len(table) and previous is not None:
            entry = previous + previous[:1]
            table.append(entry)
        else:
            raise ValueError(f"LZW code {code} is not in the table ({len(table)} entries)")
        out += entry
        previous = entry
        if len(table) == 1 << width and width < 12:
            width += 1
    if len(out) != count:
        raise ValueError(f"{len(out)} pixels decoded, the frame has {count}")
    return out


class Capture(unittest.TestCase):
    def setUp(self):
        self.assertTrue(os.access(CAPTURE, os.X_OK),
                        f"no capture tool at {CAPTURE}: build the target velmora_capture")

    def test_one_key_per_frame_from_the_second(self):
        folder = temp_dir(self)
        subprocess.run([CAPTURE, folder, "4", "rr"], check=True)
        self.assertEqual(sorted(os.listdir(folder)), [f"frame-000{i}.ppm" for i in range(4)])
        frames = [read_ppm(os.path.join(folder, f"frame-000{i}.ppm")) for i in range(4)]
        self.assertEqual({f[:2] for f in frames}, {(640, 480)})
        centres = [star_centre(f[2]) for f in frames]
        # One drift step to the right is 0.025 of half the width: 8 pixels per frame.
        steps = [round(b[0] - a[0]) for a, b in zip(centres, centres[1:])]
        self.assertEqual(steps, [8, 16, 16])
        self.assertTrue(all(abs(c[1] - centres[0][1]) < 0.5 for c in centres))

    def test_bad_arguments(self):
        for args in (["0"], ["x"], []):
            with self.subTest(args=args):
                done = subprocess.run([CAPTURE, temp_dir(self), *args], capture_output=True)
                self.assertEqual(done.returncode, 2)


class Pictures(unittest.TestCase):
    def test_png_keeps_every_pixel(self):
        folder = temp_dir(self)
        rng = random.Random(5)
        colours = [bytes((r, g, b)) for r, g, b in ((0, 0, 0), (255, 255, 255), (170, 0, 170))]
        pixels = b"".join(rng.choice(colours) for _ in range(37 * 11))
        with open(os.path.join(folder, "in.ppm"), "wb") as f:
            f.write(b"P6\n37 11\n255\n" + pixels)
        out = os.path.join(folder, "out.png")
        subprocess.run([sys.executable, MAKE_MEDIA, "png", os.path.join(folder, "in.ppm"), out],
                       check=True)
        width, height, colour_type, rows, palette = read_png(out)
        self.assertEqual((width, height, colour_type), (37, 11, 3))
        self.assertEqual(b"".join(bytes(palette[i]) for row in rows for i in row), pixels)

    def test_gif_decodes_to_the_frames(self):
        # Noise fills the code table several times over (clear codes, 12-bit codes);
        # then an unchanged frame, and one small change over a transparent surround.
        width, height = 160, 120
        rng = random.Random(7)
        colours = [bytes((17 * i, 255 - 17 * i, (40 * i) % 256)) for i in range(16)]
        noise = b"".join(rng.choice(colours) for _ in range(width * height))
        blank = colours[0] * (width * height)
        dot = bytearray(blank)
        dot[3 * (50 * width + 70):3 * (50 * width + 73)] = colours[15] * 3
        frames = [noise, blank, blank, bytes(dot)]
        folder = temp_dir(self)
        path = os.path.join(folder, "out.gif")
        with open(path, "wb") as f:
            f.write(gif(width, height, frames, 10))
        with open(path, "rb") as f:
            decoded = decode_gif(f.read())
        self.assertEqual(len(decoded), len(frames))
        for i, frame in enumerate(frames):
            self.assertTrue(decoded[i] == frame, f"frame {i} differs")

    def test_readme_animation_decodes(self):
        # The committed picture itself: every frame whole, the star on each.
        with open(os.path.join(SOURCE_DIR, "docs", "star.gif"), "rb") as f:
            frames = decode_gif(f.read())
        self.assertGreater(len(frames), 10)
        for i, frame in enumerate(frames):
            self.assertEqual(len(frame), 3 * 640 * 480)
            star_centre(frame)  # fails when a frame has no white star pixels


if __name__ == "__main__":
    unittest.main()
