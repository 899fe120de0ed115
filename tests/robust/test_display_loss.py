# SPDX-License-Identifier: MIT
"""The X server goes away under the running program: one line on its terminal and
exit code 69, at once, instead of hanging, spinning or Xlib's own exit; also when
there is no terminal and its output is a pipe nobody reads."""

import os
import signal
import unittest

from support import DISPLAY_LOST, HANG_SECONDS, RobustTest


class DisplayLoss(RobustTest):
    def test_server_gone_ends_with_one_line_and_69(self):
        cases = (("killed", signal.SIGKILL, True), ("terminated", signal.SIGTERM, True),
                 ("killed", signal.SIGKILL, False))
        for name, number, terminal in cases:
            with self.subTest(server=name, terminal=terminal):
                x = self.server()
                stdio = {}
                if not terminal:
                    read_end, write_end = os.pipe()
                    os.close(read_end)
                    stdio = {1: write_end, 2: write_end}
                run = self.start(env=x.env, terminal=terminal, stdio=stdio)
                for fd in set(stdio.values()):
                    os.close(fd)
                self.first_frame(x, run)
                x.proc.send_signal(number)
                x.proc.wait()
                self.assertEqual(run.wait(HANG_SECONDS), 69, f"terminal: {run.terminal()!r}")
                if terminal:
                    self.assertEqual(run.terminal(), DISPLAY_LOST)
                    self.assertEqual(run.modes_now(), run.modes, "the terminal's modes changed")
                run.kill()


if __name__ == "__main__":
    unittest.main()
