# SPDX-License-Identifier: MIT
"""Bad font files (TRIP.CHR): each leaves the program running with its built-in 8x8
font within the hang deadline; ESC ends it with 0, nothing written, nothing left."""

import unittest

from bad_files import BadFiles, cases, font_cuts
from support import HANG_SECONDS


class FontFile(BadFiles):
    file_name = "TRIP.CHR"

    def test_bad_font_files_fall_back_to_the_built_in_font(self):
        expected = self.labels_in_bitmap_font()
        table = [("intact (the stroked font)", lambda path, install: None)]
        table += cases(font_cuts(self.good_file()), other_adapter=False)
        for name, change in table:
            with self.subTest(name):
                install, before, _, run = self.run_case(name, change)
                window, labels = self.panel_after_start(run)
                if name.startswith("intact"):
                    self.assertNotEqual(labels, expected, "the stroked font looks like 8x8")
                    self.assertTrue(any(y >= 32 for _x, y in labels), "no stroked labels")
                else:
                    self.assertEqual(sorted(labels ^ expected)[:10], [],
                                     "the labels are not the 8x8 font's (first differences)")
                self.x.key(window, "Escape")
                self.assertEqual((run.wait(HANG_SECONDS), run.terminal()), (0, b""))
                self.finish(name, install, before, run)


if __name__ == "__main__":
    unittest.main()
