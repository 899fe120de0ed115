# SPDX-License-Identifier: MIT
"""`cmake --install` into a folder: the layout a desktop expects, files that its tools
accept, and a tree that still runs after it is moved."""

import configparser
import gzip
import math
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from support import BUILD_DIR, SOURCE_DIR, read_png, require, run_until_escape, temp_dir

ICON_SIZES = (32, 48, 128, 256)
FILES = ["bin/velmora", "share/velmora/Graph/EGAVGA.BGI", "share/velmora/Graph/TRIP.CHR",
         "share/applications/velmora.desktop", "share/man/man6/velmora.6.gz",
         "share/doc/velmora/copyright", "share/doc/velmora/LICENSE"] + [
         f"share/icons/hicolor/{s}x{s}/apps/velmora.png" for s in ICON_SIZES]

MAN_SECTIONS = ("NAME", "SYNOPSIS", "DESCRIPTION", "KEYS", "FILES", "EXIT STATUS")
# What the manual page must tell: every command key, every two-code key that acts,
# the data files and every exit status with its message.
MAN_MENTIONS = (
    "ESC", "U / D", "L / R", "F / B", "+ / ", "space", "Ctrl+Break",
    "Alt+D", "Alt+X", "F8, Ctrl+F5", "F10, Ctrl+F7", "Ins, Ctrl+PrtSc", "Shift+F2, Ctrl+End",
    "Ctrl+F9", "Alt+F5", "Alt+Enter",
    "share/velmora/Graph/EGAVGA.BGI", "share/velmora/Graph/TRIP.CHR", "drive P:",
    "current directory",
    "No graphics hardware detected", "InitGraph (Device driver file not found (EGAVGA.BGI))",
    "InitGraph (Invalid device driver file (EGAVGA.BGI))", "Runtime error 205 at 0001:0030.",
    "^C",
)
EXIT_STATUSES = ("0", "1", "2", "69", "205, 207", "255")


# What each artefact's notices must hold: the Hershey fonts' acknowledgements (their
# licence asks for them), the console font's status, and the MIT licence's text.
NOTICE_TEXTS = (
    "The Hershey Fonts were originally created by Dr. A. V. Hershey while working at the "
    "U. S. National Bureau of Standards.",
    "The format of the Font data in this distribution was originally created by James Hurt, "
    "Cognition, Inc., 900 Technology Park Drive, Billerica, MA 01821",
    "All console fonts are public domain by nature.",
    "Copyright: 2026 The Velmora developers",
    "Permission is hereby granted, free of charge, to any person obtaining a copy",
)


def check_dep5(test, text):
    """Debian's machine-readable copyright format: a header paragraph, Files
    paragraphs with Copyright and License, and a licence text for every short name."""
    paragraphs = [p for p in text.split("\n\n") if p.strip()]
    fields = []
    for paragraph in paragraphs:
        entry, name = {}, None
        for line in paragraph.splitlines():
            if line[:1] in (" ", "\t"):
                test.assertIsNotNone(name, f"continuation line first: {line!r}")
                entry[name] += "\n" + line
            else:
                name, _, value = line.partition(":")
                test.assertTrue(_, f"not a field: {line!r}")
                entry[name] = value.strip()
        fields.append(entry)
    test.assertEqual(fields[0].get("Format"),
                     "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
    files = [f for f in fields if "Files" in f]
    test.assertTrue(files and files[0]["Files"] == "*", "the first Files paragraph is *")
    named = {f["License"].split("\n")[0] for f in fields if "License" in f and "Files" not in f}
    for entry in files:
        test.assertIn("Copyright", entry)
        first = entry["License"].split("\n")[0]
        if "\n" not in entry["License"]:  # a short name only: its text is elsewhere
            for name in first.replace(" and ", " or ").split(" or "):
                test.assertIn(name.strip(), named, f"no licence text for {name}")


class InstallTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(BUILD_DIR, "cmake_install.cmake")):
            raise AssertionError(f"no configured build in {BUILD_DIR}")
        folder = tempfile.mkdtemp(prefix="velmora-package-")
        cls.addClassCleanup(shutil.rmtree, folder, True)
        cls.prefix = os.path.join(folder, "first")
        subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix],
                       check=True, stdout=subprocess.DEVNULL)

    def path(self, name):
        return os.path.join(self.prefix, name)

    def test_layout(self):
        for name in FILES:
            self.assertTrue(os.path.isfile(self.path(name)), f"{name} is not installed")
        self.assertTrue(os.access(self.path("bin/velmora"), os.X_OK))
        self.assertEqual(os.listdir(self.path("bin")), ["velmora"],
                         "only the program is installed, no tools or tests")

    def test_notices(self):
        # The licence and the third parties' terms travel with the files they cover.
        with open(os.path.join(SOURCE_DIR, "LICENSE")) as f:
            licence = f.read()
        with open(self.path("share/doc/velmora/LICENSE")) as f:
            self.assertEqual(f.read(), licence)
        self.assertTrue(licence.startswith("MIT License\n"))
        with open(self.path("share/doc/velmora/copyright")) as f:
            copyright = f.read()
        check_dep5(self, copyright)
        text = " ".join(copyright.split())
        for words in NOTICE_TEXTS:
            self.assertIn(words, text)

    def test_desktop_entry(self):
        require("desktop-file-validate")
        entry = self.path("share/applications/velmora.desktop")
        done = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry)
        fields = parser["Desktop Entry"]
        self.assertEqual((fields["Name"], fields["Exec"], fields["Icon"], fields["Type"]),
                         ("Velmora", "velmora", "velmora", "Application"))
        self.assertIn("Game", fields["Categories"].split(";"))

    def test_icons_show_the_first_star(self):
        # The star as the program starts: radius 0.6, vertex i at angle i*4pi/5.
        tips = [(0.6 * math.cos(i * 4 * math.pi / 5), 0.6 * math.sin(i * 4 * math.pi / 5))
                for i in range(5)]
        for size in ICON_SIZES:
            with self.subTest(size=size):
                width, height, colour_type, rows, _ = read_png(
                    self.path(f"share/icons/hicolor/{size}x{size}/apps/velmora.png"))
                self.assertEqual((width, height, colour_type), (size, size, 6))

                def pixel(u, v):  # plane point -> RGBA of the pixel under it
                    x, y = min(size - 1, int((u + 1) * size / 2)), min(size - 1, int((v + 1) * size / 2))
                    return tuple(rows[y][4 * x:4 * x + 4])
                self.assertEqual(pixel(-1, -1)[3], 0, "the corners are transparent")
                self.assertEqual(pixel(0, -0.9)[3], 255, "the square is opaque")
                self.assertLess(max(pixel(0, 0)[:3]), 64, "the star's middle is dark")
                for i in range(5):  # each edge's middle, from vertex i+1 to vertex i
                    (u0, v0), (u1, v1) = tips[(i + 1) % 5], tips[i]
                    for u, v in ((u1, v1), ((u0 + u1) / 2, (v0 + v1) / 2)):
                        self.assertGreater(min(pixel(u, v)[:3]), 128,
                                           f"no star at ({u:.3f}, {v:.3f})")

    def test_manual_page(self):
        require("groff", "man")
        page = self.path("share/man/man6/velmora.6.gz")
        with open(page, "rb") as f:
            packed = f.read()
        self.assertEqual((packed[3] & 0x08, packed[4:8]), (0, b"\0\0\0\0"),
                         "compressed without a file name or time stamp (gzip -9n)")
        source = gzip.decompress(packed)
        lint = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=source,
                              capture_output=True)
        self.assertEqual((lint.returncode, lint.stderr.decode()), (0, ""))

        shown = subprocess.run(["man", "-l", page], capture_output=True, text=True,
                               env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", LC_ALL="C.UTF-8"))
        self.assertEqual(shown.returncode, 0, shown.stderr)
        text = shown.stdout
        headings = re.findall(r"^([A-Z][A-Z ]+)$", text, re.M)
        self.assertEqual(headings, list(MAN_SECTIONS))
        flat = " ".join(text.replace("\u2212", "-").split())
        for words in MAN_MENTIONS:
            self.assertIn(words, flat)
        statuses = re.findall(r"^ {7}(\d+(?:, \d+)*)", text.split("EXIT STATUS")[1], re.M)
        self.assertEqual(statuses, list(EXIT_STATUSES))
        # What each way of stopping prints, as the program does it (tests/robust/test_signals.py):
        # "^C" after Ctrl+Break, nothing after SIGINT.
        last = " ".join(text.split("EXIT STATUS")[1].split("\n       255")[1].split("\n\n")[0].split())
        self.assertEqual(last, "Ctrl+Break: ^C. SIGINT: nothing (the ^C a terminal shows after "
                               "Ctrl+C is its own echo).")
        self.assertIn("an interrupt (SIGINT), as Ctrl+C in the terminal sends, ends the program "
                      "with status 255 and prints nothing.", flat)

    def test_moved_tree_runs(self):
        moved = os.path.join(temp_dir(self), "moved")
        os.rename(self.prefix, moved)
        self.addCleanup(os.rename, moved, self.prefix)
        code, err = run_until_escape(self, [os.path.join(moved, "bin", "velmora")])
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
