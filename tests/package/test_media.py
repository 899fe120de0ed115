"""The README's pictures: the capture tool's frames, and the PNG and GIF made of them."""

import os
import random
import shutil
import subprocess
import sys
import unittest

from support import BUILD_DIR, SOURCE_DIR, read_png, require, temp_dir

sys.path.insert(0, os.path.join(SOURCE_DIR, "tools", "capture"))
from make_media import gif, read_ppm  # noqa: E402

CAPTURE = os.path.join(BUILD_DIR, "bin", "velmora_capture")
MAKE_MEDIA = os.path.join(SOURCE_DIR, "tools", "capture", "make_media.py")
WHITE = b"\xff\xff\xff"


def star_centre(pixels, width=640):
    """Mean of the white pixels between the panel and the help line."""
    points = [(i % width, i // width) for i in range(100 * width, 400 * width)
              if pixels[3 * i:3 * i + 3] == WHITE]
    return (sum(p[0] for p in points) / len(points), sum(p[1] for p in points) / len(points))


class Capture(unittest.TestCase):
    def setUp(self):
        if not os.access(CAPTURE, os.X_OK):
            self.skipTest(f"no capture tool at {CAPTURE}")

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
        require("convert")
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
        decoded = subprocess.run(["convert", path, "-coalesce", "-depth", "8", "rgb:-"],
                                 check=True, capture_output=True).stdout
        size = 3 * width * height
        self.assertEqual(len(decoded), size * len(frames))
        for i, frame in enumerate(frames):
            self.assertTrue(decoded[i * size:(i + 1) * size] == frame, f"frame {i} differs")


if __name__ == "__main__":
    unittest.main()
