# SPDX-License-Identifier: MIT
"""Signals and vanished terminals: the real program ends promptly with the status the
signal or its failure gives, and leaves its terminal's modes as it found them."""

import os
import signal
import unittest

from support import (HANG_SECONDS, NO_DISPLAY, NOT_FOUND, RobustTest, base_env)

NO_DISPLAY_ENV = base_env(XDG_RUNTIME_DIR=None)


def send(number):
    return lambda run, window, x: os.kill(run.pid, number)


def escape(run, window, x):
    x.key(window, "Escape")


def type_ctrl_c(run, window, x):
    run.type(b"\x03")


def hang_up(run, window, x):
    run.hang_up()


class RunningProgram(RobustTest):
    # (what, action, exit code or -signal, terminal, modes still readable)
    CASES = (
        ("ESC", escape, 0, b"", True),
        ("SIGTERM", send(signal.SIGTERM), -signal.SIGTERM, b"", True),
        ("SIGHUP", send(signal.SIGHUP), -signal.SIGHUP, b"", True),
        ("SIGINT", send(signal.SIGINT), 255, b"", True),
        # The terminal itself echoes the ^C; the program writes nothing more.
        ("Ctrl-C typed on the terminal", type_ctrl_c, 255, b"^C", True),
        ("terminal closed", hang_up, -signal.SIGHUP, b"", False),
    )

    def test_signals_end_it_promptly(self):
        x = self.server()
        for name, act, code, shown, modes in self.CASES:
            with self.subTest(name):
                # SIGINT ends it with _exit in a signal handler: no leak check there.
                run = self.start(env=x.env, leak_check=False)
                window, _ = self.first_frame(x, run)
                act(run, window, x)
                self.assertEqual(run.wait(HANG_SECONDS), code, f"terminal: {run.terminal()!r}")
                self.assertEqual(run.terminal(), shown)
                if modes:
                    self.assertEqual(run.modes_now(), run.modes, "the terminal's modes changed")
                run.kill()


class FailurePaths(RobustTest):
    """The failure lines with the person's terminal intact, gone, or replaced by a pipe
    nobody reads."""

    def test_failure_paths_survive_a_missing_terminal(self):
        x = self.server()
        install = self.install()
        os.remove(install.path("EGAVGA.BGI"))
        paths = (("no display", NO_DISPLAY_ENV, 1, NO_DISPLAY),
                 ("no driver", x.env, 2, NOT_FOUND))
        for path, env, code, line in paths:
            with self.subTest(path, terminal="intact"):
                run = self.start(binary=install.binary, env=env, cwd=install.cwd)
                self.assertEqual((run.wait(HANG_SECONDS), run.terminal()), (code, line))
                self.assertEqual(run.modes_now(), run.modes, "the terminal's modes changed")
                run.kill()
            with self.subTest(path, terminal="closed before the line, hang-up ignored"):
                run = self.start(binary=install.binary, env=env, cwd=install.cwd,
                                 ignore_hangup=True, hang_up_first=True)
                self.assertEqual(run.wait(HANG_SECONDS), code)
                run.kill()
            with self.subTest(path, terminal="none, output a closed pipe"):
                read_end, write_end = os.pipe()
                os.close(read_end)
                try:
                    run = self.start(binary=install.binary, env=env, cwd=install.cwd,
                                     terminal=False, stdio={1: write_end, 2: write_end})
                finally:
                    os.close(write_end)
                self.assertEqual(run.wait(HANG_SECONDS), code, "not the failure's exit code")
                run.kill()


if __name__ == "__main__":
    unittest.main()
