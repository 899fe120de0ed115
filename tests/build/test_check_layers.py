# SPDX-License-Identifier: MIT
"""The layer rule the build enforces (tools/check_layers.py), on small source trees."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"

# Lowest first; each folder's own layer is the folder name.
FOLDERS = ["platform", "model", "draw", "program", "hosts/sdl"]
HEADER = {"platform": "platform/real.h", "model": "model/state.h", "draw": "draw/star.h",
          "program": "program/startup.h", "hosts/sdl": "hosts/sdl/host_sdl.h"}

# (file, the header it includes, allowed?) beyond the folder-by-folder table below.
CASES = [
    ("hosts/web/main.cpp", "hosts/sdl/host_sdl.h", False),  # no host sees another
    ("hosts/sdl/main.cpp", "hosts/sdl/host_sdl.h", True),
    ("hosts/sdl/sub/part.cpp", "hosts/sdl/host_sdl.h", True),
    ("platform/graph_test.cpp", "hosts/headless/host_headless.h", True),  # tests see all
    ("model/state.h", "<vector>", True),
    ("draw/star.cpp", "star.h", True),  # a header beside it
]


def folder_cases():
    """A new file in every folder: each header of its own layer or below is allowed,
    each of a layer above refused."""
    for i, folder in enumerate(FOLDERS):
        for j, other in enumerate(FOLDERS):
            yield (f"{folder}/new_file.h", HEADER[other], j <= i)
            yield (f"{folder}/new_file.cpp", HEADER[other], j <= i)


def check(tree):
    return subprocess.run([sys.executable, str(CHECK), str(tree)], capture_output=True, text=True)


def tree_with(tree, source, text):
    path = Path(tree) / source
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


class LayerRule(unittest.TestCase):
    def test_each_include_against_the_rule(self):
        for source, header, allowed in [*folder_cases(), *CASES]:
            with self.subTest(source=source, header=header), tempfile.TemporaryDirectory() as tree:
                line = f"#include {header}\n" if header.startswith("<") else f'#include "{header}"\n'
                tree_with(tree, source, line)
                result = check(tree)
                self.assertEqual(result.returncode, 0 if allowed else 1, result.stderr)
                if not allowed:
                    # The message names the file, the header and the rule broken.
                    self.assertIn(source, result.stderr)
                    self.assertIn(f'"{header}"', result.stderr)
                    self.assertIn("may not use", result.stderr)

    def test_a_file_outside_the_layer_folders_fails(self):
        for source in ("main/motion.h", "util/strings.cpp", "loose.cpp"):
            with self.subTest(source=source), tempfile.TemporaryDirectory() as tree:
                tree_with(tree, source, '#include "platform/real.h"\n')
                result = check(tree)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(source, result.stderr)
                self.assertIn("no layer", result.stderr)

    def test_the_real_tree_keeps_the_rule(self):
        result = check(CHECK.parents[1] / "src")
        self.assertEqual(result.returncode, 0, result.stderr)
        top = sorted(p.name for p in (CHECK.parents[1] / "src").iterdir() if p.is_dir())
        self.assertEqual(top, sorted(f.split("/")[0] for f in FOLDERS))


if __name__ == "__main__":
    unittest.main()
