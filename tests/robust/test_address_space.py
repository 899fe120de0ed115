# SPDX-License-Identifier: MIT
"""The window program with too little address space: a window, or the out-of-memory
line and exit 2, never a crash. Not registered in sanitizer builds, whose shadow
memory makes an address-space limit meaningless."""

import resource
import time
import unittest

from support import HANG_SECONDS, RobustTest

NO_MEMORY = b"InitGraph (Not enough memory to load driver)\r\n"
STARTUP_WAIT = max(HANG_SECONDS, 8.0)


class Memory(RobustTest):
    def test_too_little_memory_is_not_enough_memory(self):
        x = self.server()
        outcomes = set()
        for half_mb in range(40, 60):  # 20 to 29.5 MB of address space
            limit = half_mb * 512 * 1024
            with self.subTest(mb=half_mb / 2):
                run = self.start(env=x.env, limits={resource.RLIMIT_AS: (limit, limit)},
                                 leak_check=False)
                deadline = time.monotonic() + STARTUP_WAIT
                while run.running() and not x.windows_of(run.pid):
                    self.assertLess(time.monotonic(), deadline, "neither a window nor an end")
                    time.sleep(0.05)
                if run.running():
                    outcomes.add("window")
                    run.kill()
                    continue
                out = run.terminal()
                if run.code == 127:  # the loader could not map a library: before the program
                    self.assertIn(b"error while loading shared libraries", out)
                    continue
                self.assertEqual((run.code, out), (2, NO_MEMORY))
                outcomes.add("no memory")
        self.assertEqual(outcomes, {"window", "no memory"})


if __name__ == "__main__":
    unittest.main()
