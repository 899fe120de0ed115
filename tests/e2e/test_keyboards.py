# SPDX-License-Identifier: MIT
"""Keys as keyboards deliver them: a held key's flood with ESC behind it, the keypad
with NumLock off, and a non-Latin layout."""

import subprocess
import unittest

from harness import ProgramTest, bounding_box, wait_for
from kit import FRAME_MS

MIN_X, MIN_Y, MAX_X, MAX_Y = range(4)
QUEUE = 15
FRAME_SECONDS = FRAME_MS / 1000


class Keyboards(ProgramTest):
    def running_star(self):
        program = self.start()
        window = self.window_of(program)
        return program, window, bounding_box(self.star_points(self.capture(window)))

    def assert_drifts(self, window, start, edge, sign, what):
        def probe():
            box = bounding_box(self.star_points(self.capture(window)))
            return box if abs(box[edge] - start[edge]) >= 12 else None
        box = wait_for(probe, f"the star to drift after {what}")
        self.assertGreater(sign * (box[edge] - start[edge]), 0, f"{what}: {start} -> {box}")

    def test_escape_behind_a_full_queue_still_quits(self):
        # Auto-repeat of a held key fills the queue; the ESC that follows takes the
        # newest key's place and is read once the keys before it are.
        program, window, _ = self.running_star()
        self.x.xdotool("type", "--window", str(window), "--delay", "0", "x" * (3 * QUEUE))
        self.key(window, "Escape")
        self.assertEqual(program.wait(timeout=QUEUE * FRAME_SECONDS + 5), 0,
                         f"terminal: {program.terminal()!r}")

    def test_keypad_with_numlock_off_acts_as_the_grey_keys(self):
        # keypad Ins is Ins (R), Ctrl+keypad End is Ctrl+End (U), keypad 4 is Left (no command)
        for keys, edge, sign in ((["KP_Insert"], MIN_X, +1), (["ctrl+KP_End"], MAX_Y, -1)):
            with self.subTest(keys=keys):
                program, window, start = self.running_star()
                self.key(window, *keys)
                self.assert_drifts(window, start, edge, sign, keys)
                self.quit_with_escape(program, window)

    def test_non_latin_layout_steers_by_key_position(self):
        for tool, package in (("setxkbmap", "x11-xkb-utils"),):
            if subprocess.run(["which", tool], capture_output=True).returncode:
                self.fail(f"{tool} is not installed: apt-get install {package}")
        x = self.use_server(1024, 768)
        subprocess.run(["setxkbmap", "-display", x.display, "-layout", "ru"], check=True)
        program, window, start = self.running_star()
        # The key R of a US keyboard types Cyrillic ka on a Russian one.
        self.key(window, "Cyrillic_ka")
        self.assert_drifts(window, start, MIN_X, +1, "the R key typing к")
        self.quit_with_escape(program, window)


if __name__ == "__main__":
    unittest.main()
