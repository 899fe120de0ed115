# SPDX-License-Identifier: MIT
"""Without a display the program says so on the person's terminal and ends."""

import os
import shutil
import tempfile
import unittest

from harness import BIN, HERE, Program, base_env, require

MESSAGE = b"No graphics hardware detected\x07\r\n"
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
HINT = (b"make run: the window needs a display: start it from a desktop session or over "
        b"ssh -X, or run make serve and open the page in a browser\n")


class NoDisplay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.access(BIN, os.X_OK):
            raise AssertionError(f"no program at {BIN}: build it first")

    def run_program(self, env, **kwargs):
        program = Program(env, **kwargs)
        self.addCleanup(program.kill)
        return program.wait(), program.terminal()

    def test_message_on_the_terminal(self):
        # XDG_RUNTIME_DIR unset, so that a chatty library would speak up.
        cases = (("no display", base_env(XDG_RUNTIME_DIR=None)),
                 ("display with no server", base_env(DISPLAY=":65533", XDG_RUNTIME_DIR=None)))
        for name, env in cases:
            with self.subTest(name):
                self.assertEqual(self.run_program(env), (1, MESSAGE))

    def test_message_bypasses_redirected_output(self):
        folder = tempfile.mkdtemp(prefix="velmora-e2e-")
        self.addCleanup(shutil.rmtree, folder, True)
        for fds in ((1,), (1, 2)):
            with self.subTest(redirected=fds):
                paths = {fd: os.path.join(folder, f"fd{fd}.txt") for fd in fds}
                self.assertEqual(self.run_program(base_env(XDG_RUNTIME_DIR=None),
                                                  redirect=paths), (1, MESSAGE))
                for fd, path in paths.items():
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), b"", f"file descriptor {fd} must stay empty")


class MakeRunWithoutDisplay(unittest.TestCase):
    def test_program_line_then_the_hint(self):
        require("make")
        build = os.path.dirname(os.path.dirname(os.path.abspath(BIN)))
        with open(os.path.join(SOURCE_DIR, "Makefile")) as f:
            line = next(n for n, text in enumerate(f, 2) if text.startswith("run:"))
        # The make of `make test` must not leak its jobserver or level into this one;
        # -o build runs the target's own recipe on the program already built.
        env = base_env(XDG_RUNTIME_DIR=None, MAKEFLAGS=None, MFLAGS=None, MAKELEVEL=None)
        make = Program(env, cwd=SOURCE_DIR,
                       argv=[shutil.which("make"), "-o", "build", "run", f"BUILD={build}"])
        self.addCleanup(make.kill)
        # The terminal passes bytes as they are written: make's lines end in a bare LF.
        self.assertEqual(make.wait(), 2)
        self.assertEqual(make.terminal(),
                         f"{build}/bin/velmora\n".encode() + MESSAGE + HINT
                         + f"make: *** [Makefile:{line}: run] Error 1\n".encode())


if __name__ == "__main__":
    unittest.main()
