# SPDX-License-Identifier: MIT
"""Bad driver files (EGAVGA.BGI): each ends with its one line and exit 2 within the
hang deadline, shows no window and leaves nothing behind."""

import unittest

from bad_files import BadFiles, cases, driver_cuts
from support import HANG_SECONDS, INVALID, NOT_FOUND


class DriverFile(BadFiles):
    file_name = "EGAVGA.BGI"

    def test_bad_driver_files(self):
        for name, change in cases(driver_cuts(self.good_file()), other_adapter=True):
            with self.subTest(name):
                install, before, watch, run = self.run_case(name, change, watch=True)
                expected = NOT_FOUND if name == "missing" else INVALID
                self.assertEqual((run.wait(HANG_SECONDS), run.terminal()), (2, expected))
                self.assertEqual(watch.mapped(), [], "a window was shown")
                watch.close()
                self.finish(name, install, before, run)


if __name__ == "__main__":
    unittest.main()
