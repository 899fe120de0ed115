# SPDX-License-Identifier: MIT
"""F12 and Shift+F12 in the Windows program under Wine: the pictures and recordings it
writes into the Pictures known folder, read back with Pillow against the Linux
program's frames. The prefix's Pictures folder is pointed at a folder of the test's
own for the test's time (Wine points it at the home folder)."""

import os
import time
import unittest

import test_wine
from harness import HEIGHT, WIDTH, wait_for
from test_wine import WineProgramTest

RECORDING = "Velmora — recording"


def setUpModule():
    test_wine.setUpModule()


def pillow():
    try:
        from PIL import Image
    except ImportError:
        raise AssertionError("Pillow is missing: install the Debian package python3-pil")
    return Image


def rgb_planes(image):
    data = image.convert("RGB").tobytes()
    return (data[0::3], data[1::3], data[2::3])


class Captures(WineProgramTest):
    screen = (1024, 768)

    def setUp(self):
        super().setUp()
        import wine
        users = os.path.join(wine.prefix(), "drive_c", "users")
        user = next(n for n in os.listdir(users) if n != "Public")
        link = os.path.join(users, user, "Pictures")
        self.pictures = self.temp_dir()
        kept = link + ".kept-by-test"
        os.rename(link, kept)
        self.addCleanup(os.rename, kept, link)
        os.symlink(self.pictures, link)
        self.addCleanup(os.remove, link)

    def files(self):
        return sorted(os.listdir(self.pictures))

    def wait_for_file(self, suffix):
        return wait_for(lambda: (lambda n: n[0] if len(n) == 1 else None)(
            [f for f in self.files() if f.endswith(suffix)]), f"a {suffix} file", timeout=30)

    def title(self, window):
        return self.x.xdotool("getwindowname", str(window)).stdout.strip()

    def test_picture_and_recording_of_the_frames_shown(self):
        program = self.start_windows()
        window = self.shown_window(program)
        still = self.frames("")
        self.key(window, "F12")
        name = self.wait_for_file(".png")
        self.assertRegex(name, r"^velmora-\d{8}-\d{6}\.png$")
        image = pillow().open(os.path.join(self.pictures, name))
        image.load()
        self.assertEqual((image.mode, image.size), ("P", (WIDTH, HEIGHT)))
        self.assertEqual(rgb_planes(image), still[1])

        self.key(window, "shift+F12")
        wait_for(lambda: self.title(window) == RECORDING, "the recording title", timeout=30)
        time.sleep(1)
        self.key(window, "shift+F12")
        wait_for(lambda: self.title(window) == "Velmora", "the title back", timeout=30)
        name = self.wait_for_file(".gif")
        self.assertRegex(name, r"^velmora-\d{8}-\d{6}\.gif$")
        gif = pillow().open(os.path.join(self.pictures, name))
        self.assertEqual(gif.n_frames, 1, "the still star is one frame, held")
        self.assertEqual(rgb_planes(gif), still[1])
        self.assertGreaterEqual(gif.info["duration"], 900)
        self.assertEqual(gif.info["duration"] % 100, 0)

        # Ended while recording: the recording is kept whole, nothing else is left.
        self.key(window, "shift+F12")
        wait_for(lambda: self.title(window) == RECORDING, "the recording title", timeout=30)
        self.key(window, "Escape")
        self.assertEqual(program.wait(30), 0)
        wait_for(lambda: len(self.files()) == 3, "the second recording", timeout=30)
        self.assertEqual(sorted(f.rsplit(".", 1)[1] for f in self.files()), ["gif", "gif", "png"])
        for f in self.files():
            if f.endswith(".gif") and f != name:
                self.assertEqual(rgb_planes(pillow().open(os.path.join(self.pictures, f))), still[1])


if __name__ == "__main__":
    unittest.main()
