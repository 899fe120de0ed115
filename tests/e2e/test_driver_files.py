# SPDX-License-Identifier: MIT
"""A broken or moved graphics driver file, in a private install of the program."""

import os
import shutil
import time
import unittest

from harness import BIN, GRAPH_DIR, ProgramTest, wait_for

NOT_FOUND = b"InitGraph (Device driver file not found (EGAVGA.BGI))\r\n"
INVALID = b"InitGraph (Invalid device driver file (EGAVGA.BGI))\r\n"
RUNS = None


# Each change works on (the install's Graph folder, the current directory).
def missing(graph, cwd):
    os.remove(os.path.join(graph, "EGAVGA.BGI"))


def only_in_cwd(graph, cwd):
    shutil.move(os.path.join(graph, "EGAVGA.BGI"), os.path.join(cwd, "egavga.bgi"))


def lower_case_names(graph, cwd):
    os.rename(os.path.join(graph, "EGAVGA.BGI"), os.path.join(graph, "egavga.bgi"))
    os.rename(graph, os.path.join(os.path.dirname(graph), "graph"))


def garbage(graph, cwd):
    with open(os.path.join(graph, "EGAVGA.BGI"), "wb") as f:
        f.write(bytes(range(256)) * 16)


def empty(graph, cwd):
    open(os.path.join(graph, "EGAVGA.BGI"), "wb").close()


def truncated(graph, cwd):
    path = os.path.join(graph, "EGAVGA.BGI")
    os.truncate(path, os.path.getsize(path) // 2)


def other_adapter(graph, cwd):
    shutil.copy(os.path.join(graph, "HERC.BGI"), os.path.join(graph, "EGAVGA.BGI"))


def bad_here_good_in_cwd(graph, cwd):
    # Found but unusable is an error; the current directory is only for a missing file.
    shutil.copy(os.path.join(graph, "EGAVGA.BGI"), cwd)
    garbage(graph, cwd)


def no_data_folder(graph, cwd):
    shutil.rmtree(os.path.dirname(graph))


def no_data_folder_driver_in_cwd(graph, cwd):
    shutil.copy(os.path.join(graph, "EGAVGA.BGI"), cwd)
    no_data_folder(graph, cwd)


CASES = (
    (missing, NOT_FOUND),
    (only_in_cwd, RUNS),
    (lower_case_names, RUNS),
    (garbage, INVALID),
    (empty, INVALID),
    (truncated, INVALID),
    (other_adapter, INVALID),
    (bad_here_good_in_cwd, INVALID),
    (no_data_folder, NOT_FOUND),
    (no_data_folder_driver_in_cwd, RUNS),
)


class DriverFile(ProgramTest):
    def private_install(self):
        """A copy of the program and its data; returns (binary, Graph folder, cwd)."""
        root = self.temp_dir()
        os.makedirs(os.path.join(root, "bin"))
        binary = shutil.copy(BIN, os.path.join(root, "bin", "velmora"))
        graph = shutil.copytree(GRAPH_DIR, os.path.join(root, "share", "velmora", "Graph"))
        cwd = os.path.join(root, "work")
        os.makedirs(cwd)
        return binary, graph, cwd

    def test_driver_file_cases(self):
        for change, expected in CASES:
            with self.subTest(change.__name__):
                binary, graph, cwd = self.private_install()
                change(graph, cwd)
                watch = self.x.watch_windows()
                self.addCleanup(watch.close)
                program = self.start(binary=binary, cwd=cwd)
                if expected is RUNS:
                    window = self.window_of(program)
                    self.assertIn(window, watch.mapped())  # the watch does see windows
                    self.quit_with_escape(program, window)
                    continue
                self.assertEqual((program.wait(), program.terminal()), (2, expected))
                self.assertEqual(watch.mapped(), [], "a window was shown")

    def test_font_file_in_the_current_directory_is_used(self):
        # The panel as drawn at the first frame: the stroked font's, wherever TRIP.CHR
        # was found, and the built-in font's without it.
        def panel(move_font):
            binary, graph, cwd = self.private_install()
            if move_font is not None:
                font = os.path.join(graph, "TRIP.CHR")
                if move_font:
                    shutil.move(font, os.path.join(cwd, "trip.chr"))
                else:
                    os.remove(font)
            program = self.start(binary=binary, cwd=cwd)
            window = self.window_of(program)

            # The first frame shows the radius before the first step, later ones after
            # it: compare the settled panel, the same in two captures a few frames apart.
            def settled():
                first = self.capture(window)
                time.sleep(0.25)
                second = self.capture(window)
                pixels = [[image.pixel(x, y) for y in range(0, 100) for x in range(0, 640)]
                          for image in (first, second)]
                return pixels[0] if pixels[0] == pixels[1] else None
            shown = wait_for(settled, "a settled value panel")
            self.quit_with_escape(program, window)
            return shown
        stroked = panel(None)
        self.assertEqual(panel(True), stroked, "TRIP.CHR in the current directory was not used")
        self.assertNotEqual(panel(False), stroked, "the built-in font looks like the stroked one")


if __name__ == "__main__":
    unittest.main()
