# SPDX-License-Identifier: MIT
"""The template host's program: it runs the whole program and shows and writes
nothing; Ctrl-C ends it with 255, as on every host, without the host's Exit."""
import os
import signal
import subprocess
import time
import unittest
from pathlib import Path

TEMPLATE = os.environ["VELMORA_TEMPLATE"]
GRAPH = Path(os.environ["VELMORA_DATA_DIR"]) / "Graph"
# Start-up reads the driver whole, then the font: past both, only frames are left.
START_UP_BYTES = (GRAPH / "EGAVGA.BGI").stat().st_size + (GRAPH / "TRIP.CHR").stat().st_size


def catches_interrupt(pid):
    """Whether the process has its SIGINT handler in place (SigCgt in /proc)."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & (1 << (signal.SIGINT - 1)) != 0
    except FileNotFoundError:
        pass
    return False


def bytes_read(pid):
    try:
        with open(f"/proc/{pid}/io") as io:
            for line in io:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


class TemplateHost(unittest.TestCase):
    def test_runs_silently_until_ctrl_c(self):
        child = subprocess.Popen([TEMPLATE], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        try:
            deadline = time.monotonic() + 20
            while not (catches_interrupt(child.pid) and bytes_read(child.pid) >= START_UP_BYTES):
                self.assertIsNone(child.poll(), "the template's program ended before Ctrl-C")
                self.assertLess(time.monotonic(), deadline, "start-up not done after 20 s")
                time.sleep(0.01)
            self.assertIsNone(child.poll(), "the program must be running its frames")
            child.send_signal(signal.SIGINT)
            out, err = child.communicate(timeout=20)
        finally:
            if child.poll() is None:
                child.kill()
                child.communicate()
        self.assertEqual(child.returncode, 255)
        self.assertEqual(out, b"")
        self.assertEqual(err, b"")


if __name__ == "__main__":
    unittest.main()
