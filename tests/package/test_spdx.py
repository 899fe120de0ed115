# SPDX-License-Identifier: MIT
"""tools/spdx.py: every source file of ours carries the MIT licence tag; --check
finds those that do not, --fix adds it in each language's comment, after a #! line."""

import os
import subprocess
import sys
import tempfile
import unittest

from support import SOURCE_DIR

SPDX = os.path.join(SOURCE_DIR, "tools", "spdx.py")
TAG = "SPDX-License-Identifier: MIT"

# (path, content before, content after --fix); None after: not a source file.
CASES = [
    ("a.cpp", "int x;\n", f"// {TAG}\nint x;\n"),
    ("src/b.h", "#pragma once\n", f"// {TAG}\n#pragma once\n"),
    ("c.c", "int y;\n", f"// {TAG}\nint y;\n"),
    ("tools/d.py", '#!/usr/bin/env python3\n"""Doc."""\n',
     f'#!/usr/bin/env python3\n# {TAG}\n"""Doc."""\n'),
    ("e.py", '"""Doc."""\n', f'# {TAG}\n"""Doc."""\n'),
    ("f.mjs", "export {};\n", f"// {TAG}\nexport {{}};\n"),
    ("g.js", "x();\n", f"// {TAG}\nx();\n"),
    ("CMakeLists.txt", "project(x)\n", f"# {TAG}\nproject(x)\n"),
    ("cmake/h.cmake", "set(a 1)\n", f"# {TAG}\nset(a 1)\n"),
    ("Makefile", "all:\n", f"# {TAG}\nall:\n"),
    ("scripts/run-it", "#!/bin/sh\necho hi\n", f"#!/bin/sh\n# {TAG}\necho hi\n"),
    ("i.sh", "#!/usr/bin/env bash", f"#!/usr/bin/env bash\n# {TAG}\n"),
    ("tagged.py", f"#!/usr/bin/python3\n# {TAG}\nx = 1\n", f"#!/usr/bin/python3\n# {TAG}\nx = 1\n"),
    ("README.md", "# Title\n", None),
    ("data/blob", "\x00\x01", None),
    ("build/generated.cpp", "int z;\n", None),  # build folders are not sources
    ("build-web/x.js", "y();\n", None),
    ("tests/build/k.py", "z = 1\n", f"# {TAG}\nz = 1\n"),  # but a folder named build inside is
    ("tools/web/node_modules/m.js", "w();\n", None),
]


def spdx(root, *args):
    return subprocess.run([sys.executable, SPDX, *args], capture_output=True, text=True,
                          env=dict(os.environ, VELMORA_SPDX_ROOT=root))


class Spdx(unittest.TestCase):
    def test_every_source_file_is_tagged(self):
        done = subprocess.run([sys.executable, SPDX, "--check"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, "untagged: " + ", ".join(done.stdout.split()))

    def test_check_and_fix_on_a_tree(self):
        with tempfile.TemporaryDirectory() as root:
            for path, before, _ in CASES:
                os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as f:
                    f.write(before)
            os.chmod(os.path.join(root, "scripts/run-it"), 0o755)
            lacking = [p for p, before, after in CASES if after is not None and before != after]
            done = spdx(root, "--check")
            self.assertEqual((done.returncode, sorted(done.stdout.split())), (1, sorted(lacking)))

            done = spdx(root, "--fix")
            self.assertEqual((done.returncode, sorted(done.stdout.split())), (0, sorted(lacking)))
            for path, before, after in CASES:
                with self.subTest(path=path), open(os.path.join(root, path)) as f:
                    self.assertEqual(f.read(), before if after is None else after)
            self.assertEqual(os.stat(os.path.join(root, "scripts/run-it")).st_mode & 0o777, 0o755)

            self.assertEqual(spdx(root, "--check").returncode, 0)
            done = spdx(root, "--fix")  # nothing more to do
            self.assertEqual((done.returncode, done.stdout), (0, ""))

    def test_bad_arguments(self):
        for args in ([], ["--frob"], ["--check", "x"]):
            with self.subTest(args=args):
                self.assertEqual(spdx(SOURCE_DIR, *args).returncode, 2)


if __name__ == "__main__":
    unittest.main()
