# SPDX-License-Identifier: MIT
"""Broken, odd and hostile data files in a private install of the real program, on a
display: the table of cases and the running of one, for test_bad_driver_files and
test_bad_font_files."""

import os
import shutil
import struct
import time

from support import (GRAPH_DIR, HANG_SECONDS, WHITE, RobustTest, bitmap_glyphs, bitmap_text,
                     tree, unprivileged_user)

SPARSE_SIZE = 1 << 30
# Well above what the program needs (with sanitizers too), well below the file's size.
MAX_RESIDENT_KB = 512 * 1024


def driver_cuts(data):
    """Where to cut a driver file: inside and after each of its parts."""
    cuts = [("magic", 4), ("after the magic", 8), ("version", 9), ("adapter count", 11)]
    at = 12
    for adapter in range(struct.unpack_from("<H", data, 10)[0]):
        _number, modes, palette = struct.unpack_from("<3H", data, at)
        cuts.append((f"adapter {adapter} header", at + 3))
        at += 6
        cuts.append((f"adapter {adapter} modes", at + 8 * modes - 3))
        at += 8 * modes
        cuts.append((f"adapter {adapter} palette", at + 3 * palette - 2))
        at += 3 * palette
    assert at + 4 == len(data), "driver_cuts does not know this driver layout"
    return cuts + [("before the checksum", at), ("checksum", at + 2)]


def font_cuts(data):
    """Where to cut a font file (docs/font-format.md): inside and after each part."""
    glyphs, = struct.unpack_from("<H", data, 12)
    points, = struct.unpack_from("<I", data, 26)
    table, point_data = 30, 30 + 8 * glyphs
    checksum = point_data + 2 * points
    assert checksum + 4 == len(data), "font_cuts does not know this font layout"
    return [("magic", 4), ("after the magic", 8), ("version", 9), ("header", 20),
            ("after the header", table), ("glyph table", table + 8 * glyphs // 2 + 3),
            ("after the glyph table", point_data), ("points", point_data + points + 1),
            ("before the checksum", checksum), ("checksum", checksum + 2)]


def write(path, data):
    if os.path.lexists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.write(data)


def truncate(size):
    return lambda path, install: os.truncate(path, size)


def replace(make):
    def change(path, install):
        os.remove(path)
        make(path)
    return change


def flip_last_byte_before_the_checksum(path, install):
    with open(path, "r+b") as f:
        f.seek(-5, os.SEEK_END)
        byte = f.read(1)
        f.seek(-5, os.SEEK_END)
        f.write(bytes([byte[0] ^ 0x01]))


def sparse(path):
    with open(path, "wb") as f:
        f.truncate(SPARSE_SIZE)


UNREADABLE = "unreadable"


def cases(cuts, other_adapter):
    table = [
        ("missing", lambda path, install: os.remove(path)),
        ("empty", lambda path, install: write(path, b"")),
        ("garbage", lambda path, install: write(path, bytes(range(256)) * 16)),
        ("one byte changed", flip_last_byte_before_the_checksum),
    ]
    table += [(f"cut in {part} ({size} bytes)", truncate(size)) for part, size in cuts]
    if other_adapter:
        table.append(("driver of another adapter",
                      lambda path, install: shutil.copy(install.path("HERC.BGI"), path)))
    table += [
        ("directory", replace(os.mkdir)),
        ("FIFO", replace(os.mkfifo)),
        (UNREADABLE, lambda path, install: os.chmod(path, 0)),
        ("symlink loop", replace(lambda path: os.symlink(os.path.basename(path), path))),
        ("endless device (link to /dev/zero)", replace(lambda path: os.symlink("/dev/zero", path))),
        ("1 GB sparse file", replace(sparse)),
    ]
    return table


class BadFiles(RobustTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.glyphs = bitmap_glyphs()
        cls.nobody, cls.why_not_nobody = unprivileged_user()

    def setUp(self):
        self.x = self.server()

    def run_case(self, name, change, watch=False):
        """Starts the program in a fresh private install with `change` made to the file;
        with `watch`, also records the windows mapped from then on."""
        install = self.install()
        path = install.path(self.file_name)
        change(path, install)
        user = None
        # Root reads every file, so it runs the program as nobody; any other user
        # cannot read a file with mode 0 and runs it as itself.
        if name == UNREADABLE and os.geteuid() == 0:
            if not self.nobody:
                self.fail(f"cannot run as another user: {self.why_not_nobody}")
            user = self.nobody
        before = tree(install.root)
        watch = self.x.watch_windows() if watch else None
        run = self.start(binary=install.binary, env=install.env(self.x.env), cwd=install.cwd,
                         user=user)
        return install, before, watch, run

    def finish(self, name, install, before, run):
        self.assertEqual(run.modes_now(), run.modes, "the terminal's modes changed")
        if "sparse" in name:
            self.assertLess(run.rusage.ru_maxrss, MAX_RESIDENT_KB, "the sparse file was read")
        run.kill()
        self.assert_left_nothing(install, before)

    def good_file(self):
        with open(os.path.join(GRAPH_DIR, self.file_name), "rb") as f:
            return f.read()

    # --- what the panel looks like ---

    def labels_in_bitmap_font(self):
        lit = set()
        for row, label in enumerate(("Angle = ", "Radius= ", "DX    = ", "DY    = ")):
            lit |= bitmap_text(self.glyphs, label, 0, 8 * row)
        return lit

    def label_pixels(self, image):
        """The lit pixels of the label column (x 0..55, the labels' text) in its top 40
        rows: 8x8 labels fill rows 0..31, the stroked font's reach further down."""
        return {(x, y) for y in range(40) for x in range(56) if image.pixel(x, y) == WHITE}

    def panel_after_start(self, run):
        """The window and its label pixels once the first frame is shown."""
        left = HANG_SECONDS - (time.monotonic() - run.started)
        window, image = self.first_frame(self.x, run, timeout=left)
        return window, self.label_pixels(image)
