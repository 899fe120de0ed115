# SPDX-License-Identifier: MIT
"""Helpers for the robustness tests of the real program, on top of tests/e2e/harness.py:
private installs, a pseudo-terminal held open on both sides (so its modes can be
compared after the program ends), another user, a closed terminal, resource usage.
"""

import fcntl
import gzip
import os
import resource
import select
import shutil
import signal
import stat
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

from harness import (BIN, DISPLAY_TOOLS, EXIT_LEAK_CHECK, GRAPH_DIR,  # noqa: E402,F401
                     STARTUP_SECONDS, SUPPRESSIONS, WHITE, Program, XServer, base_env,
                     die_with_parent, options, readable_copy, require_display_tools,
                     terminal_modes, wait_for, without)

# Hang checks: how long a failure path or a fallback may take before it counts as
# hung. Not a speed test: a hang is for ever, so the deadline is generous enough for
# a machine under heavy load (a loaded CI runner took over a second to start and end).
HANG_SECONDS = float(os.environ.get("VELMORA_HANG_SECONDS") or 10.0)
CONSOLE_FONT = os.environ.get("VELMORA_CONSOLE_FONT") or "/usr/share/consolefonts/Uni2-VGA8.psf.gz"
# Set in AddressSanitizer builds: a library that runs the leak check in _exit.

NOT_FOUND = b"InitGraph (Device driver file not found (EGAVGA.BGI))\r\n"
INVALID = b"InitGraph (Invalid device driver file (EGAVGA.BGI))\r\n"
NO_DISPLAY = b"No graphics hardware detected\x07\r\n"
DISPLAY_LOST = b"Velmora: lost the connection to the display\r\n"


def unprivileged_user():
    """(uid, gid) of nobody, or a reason why another user cannot be had."""
    if os.geteuid() != 0:
        return None, "switching to another user needs root"
    import grp
    import pwd
    try:
        uid = pwd.getpwnam("nobody").pw_uid
        gid = grp.getgrnam("nogroup").gr_gid
    except KeyError:
        return None, "no user nobody or group nogroup"
    return (uid, gid), ""


def processes_of(binary):
    """Processes whose executable is `binary`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink(f"/proc/{entry}/exe") == binary:
                    found.append(int(entry))
            except OSError:
                pass
    return found


def tree(root):
    """What is in a folder: (path, type, size, mode) of every entry, links not followed."""
    entries = []
    for folder, dirs, files in os.walk(root):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            info = os.lstat(path)
            entries.append((os.path.relpath(path, root), stat.S_IFMT(info.st_mode),
                            info.st_size if stat.S_ISREG(info.st_mode) else 0,
                            stat.S_IMODE(info.st_mode)))
    return sorted(entries)


class PrivateInstall:
    """TMP/bin/velmora with its data in TMP/share/velmora/Graph, an empty current
    directory and an empty TMPDIR, all readable by other users."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="velmora-robust-")
        os.makedirs(os.path.join(self.root, "bin"))
        self.binary = shutil.copy(BIN, os.path.join(self.root, "bin", "velmora"))
        self.graph = shutil.copytree(GRAPH_DIR, os.path.join(self.root, "share", "velmora",
                                                             "Graph"))
        self.cwd = os.path.join(self.root, "work")
        self.tmp = os.path.join(self.root, "tmp")
        os.makedirs(self.cwd)
        os.makedirs(self.tmp)
        for folder, dirs, files in os.walk(self.root):
            os.chmod(folder, 0o755)
            for name in files:
                path = os.path.join(folder, name)
                os.chmod(path, 0o755 if path == self.binary else 0o644)
        os.chmod(self.tmp, 0o777)

    def path(self, name):
        return os.path.join(self.graph, name)

    def env(self, base):
        return dict(base, TMPDIR=self.tmp)

    def remove(self):
        shutil.rmtree(self.root)
        return not os.path.exists(self.root)


class RobustTest(unittest.TestCase):
    """Runs the real program; what a test starts is killed after it, whatever happens."""

    needs_display = True

    @classmethod
    def setUpClass(cls):
        require_display_tools(DISPLAY_TOOLS if cls.needs_display else ())

    def server(self, width=1024, height=768):
        x = XServer(width, height)
        self.addCleanup(x.stop)
        return x

    def start(self, binary=BIN, leak_check=True, **kwargs):
        run = Program(binary=binary, leak_check=leak_check, wait_seconds=HANG_SECONDS, **kwargs)
        self.addCleanup(run.kill)
        return run

    def install(self):
        install = PrivateInstall()
        self.addCleanup(shutil.rmtree, install.root, True)
        return install

    def shown(self, x, run):
        """(window, picture) of the program's window, or None while there is none yet.
        A window may vanish between finding and capturing it (SDL can replace the
        first one it makes); that counts as none yet."""
        if not run.running():
            raise AssertionError(f"the program ended (code {run.code}) before showing its "
                                 f"window; terminal: {run.terminal()!r}")
        windows = x.windows_of(run.pid)
        if len(windows) != 1:
            return None
        try:
            return windows[0], x.capture(windows[0])
        except AssertionError:
            return None

    def first_frame(self, x, run, timeout=STARTUP_SECONDS):
        """(window, picture) once the first frame (the star) is shown."""
        def star():
            found = self.shown(x, run)
            return found if found and len(found[1].white_points()) > 100 else None
        return wait_for(star, "the first frame", timeout=timeout, interval=0.02)

    def assert_left_nothing(self, install, before):
        """No process of the install's program, the install unchanged, TMPDIR empty, and
        the whole private install removable."""
        self.assertEqual(processes_of(install.binary), [], "a process was left behind")
        self.assertEqual(tree(install.root), before, "the program changed its files")
        self.assertEqual(os.listdir(install.tmp), [], "the program left temporary files")
        self.assertTrue(install.remove(), "the private install could not be removed")


# --- The built-in 8x8 font, as the program compiles it in --------------------------------

def bitmap_glyphs():
    """The 256 glyphs of code page 437 (8 row bytes each) from the console font."""
    import make_bitmap_font as font
    with open(CONSOLE_FONT, "rb") as f:
        data = f.read()
    if CONSOLE_FONT.endswith(".gz"):
        data = gzip.decompress(data)
    _width, _height, glyphs, table = font.read_psf(data)
    result = []
    for code, point in enumerate(font.cp437_unicode()):
        index = table.get(point, table.get(font.SUBSTITUTES.get(point, -1)))
        blank = code == 0 or point == 0x20 or index is None
        result.append(bytes(8) if blank else bytes(glyphs[index][:8]))
    return result


def bitmap_text(glyphs, text, x0, y0):
    """The pixels lit by `text` in the 8x8 font with its top-left corner at (x0, y0)."""
    lit = set()
    for index, char in enumerate(text.encode("cp437")):
        for row in range(8):
            bits = glyphs[char][row]
            for column in range(8):
                if bits >> (7 - column) & 1:
                    lit.add((x0 + 8 * index + column, y0 + row))
    return lit
