# SPDX-License-Identifier: MIT
"""The layer rule the build enforces (tools/check_layers.py), on small source trees."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECK = Path(__file__).resolve().parents[2] / "tools" / "check_layers.py"

# (file, the header it includes, allowed?)
CASES = [
    ("platform/graph.cpp", "platform/raster.h", True),
    ("platform/graph.cpp", "main/state.h", False),
    ("platform/runtime.h", "main/types.h", False),
    ("platform/host.cpp", "hosts/sdl/host_sdl.h", False),
    ("main/state.h", "platform/real.h", True),
    ("main/state.h", "draw/format_value.h", False),
    ("draw/star.cpp", "main/state.h", True),
    ("draw/star.cpp", "main/frame_loop.h", False),
    ("main/frame_loop.cpp", "draw/star.h", True),
    ("main/startup.cpp", "hosts/headless/host_headless.h", False),
    ("hosts/sdl/main.cpp", "main/startup.h", True),
    ("hosts/sdl/main.cpp", "hosts/sdl/host_sdl.h", True),
    ("hosts/web/main.cpp", "hosts/sdl/host_sdl.h", False),
    ("platform/graph_test.cpp", "hosts/headless/host_headless.h", True),  # tests see all
]


def check(tree):
    return subprocess.run([sys.executable, str(CHECK), str(tree)], capture_output=True, text=True)


class LayerRule(unittest.TestCase):
    def test_each_include_against_the_rule(self):
        for source, header, allowed in CASES:
            with self.subTest(source=source, header=header), tempfile.TemporaryDirectory() as tree:
                path = Path(tree) / source
                path.parent.mkdir(parents=True)
                path.write_text(f'#include "{header}"\n')
                result = check(tree)
                self.assertEqual(result.returncode, 0 if allowed else 1, result.stderr)
                if not allowed:
                    # The message names the file, the header and the rule broken.
                    self.assertIn(source, result.stderr)
                    self.assertIn(f'"{header}"', result.stderr)
                    self.assertIn("may not use", result.stderr)

    def test_the_real_tree_keeps_the_rule(self):
        result = check(CHECK.parents[1] / "src")
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
