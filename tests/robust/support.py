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
import sys
import tempfile
import termios
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
sys.path.insert(0, os.path.join(SOURCE, "tools"))

from harness import (BIN, DISPLAY_TOOLS, GRAPH_DIR, STARTUP_SECONDS, WHITE,  # noqa: E402,F401
                     XServer, base_env, _die_with_parent, require_display_tools, wait_for)

# Hang checks: how long a failure path or a fallback may take. Not a speed test; a
# slow machine may raise it through the environment.
HANG_SECONDS = float(os.environ.get("VELMORA_HANG_SECONDS") or 1.0)
CONSOLE_FONT = os.environ.get("VELMORA_CONSOLE_FONT") or "/usr/share/consolefonts/Uni2-VGA8.psf.gz"
# Set in AddressSanitizer builds: a library that runs the leak check in _exit.
EXIT_LEAK_CHECK = os.environ.get("VELMORA_EXIT_LEAK_CHECK")
SUPPRESSIONS = os.path.join(HERE, "lsan.supp")

NOT_FOUND = b"InitGraph (Device driver file not found (EGAVGA.BGI))\r\n"
INVALID = b"InitGraph (Invalid device driver file (EGAVGA.BGI))\r\n"
NO_DISPLAY = b"No graphics hardware detected\x07\r\n"
DISPLAY_LOST = b"Velmora: lost the connection to the display\r\n"


def options(given, *wanted):
    """A sanitizer options string: `given` plus those of `wanted` it does not set."""
    parts = [p for p in (given or "").split(":") if p]
    names = {p.split("=", 1)[0] for p in parts}
    return ":".join(parts + [w for w in wanted if w.split("=", 1)[0] not in names])


_readable_copies = {}


def readable_copy(path):
    """A copy of `path` that any user can read, for a run as another user: the build
    and source trees may sit in a folder only their owner can enter (/root)."""
    if path not in _readable_copies:
        import atexit
        folder = tempfile.mkdtemp(prefix="velmora-robust-shared-")
        atexit.register(shutil.rmtree, folder, True)
        os.chmod(folder, 0o755)
        copy = shutil.copy(path, os.path.join(folder, os.path.basename(path)))
        os.chmod(copy, 0o644)
        _readable_copies[path] = copy
    return _readable_copies[path]


def without(given, name):
    """A sanitizer options string without the option `name`."""
    return ":".join(p for p in (given or "").split(":") if p and p.split("=", 1)[0] != name)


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


def terminal_modes(fd):
    """A terminal as a person's would be, except that output is not translated, so the
    bytes the program writes arrive as they are."""
    attrs = termios.tcgetattr(fd)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return termios.tcgetattr(fd)


class Run:
    """The program in a session of its own.

    terminal: a pseudo-terminal as controlling terminal and standard streams; both its
      ends stay open here, so its modes can be read after the program has ended.
    stdio: {fd: file descriptor} to put in place of the terminal's (or of /dev/null
      without a terminal).
    user: (uid, gid) to run as.
    ignore_hangup: start with SIGHUP ignored, as nohup does.
    hang_up_first: close the terminal's master side before the program starts.
    leak_check: in a sanitizer build, check for leaks when the program exits (a leak
      ends it with code 23 and a report on its standard error).
    closed: standard descriptors (0, 1, 2) to start the program with closed.
    argv: the command to run instead of the binary alone (a loader, a wrapper).
    limits: {resource: (soft, hard)} to set before the program starts.
    """

    def __init__(self, binary, env, cwd=None, terminal=True, stdio=None, user=None,
                 ignore_hangup=False, hang_up_first=False, leak_check=True, closed=(),
                 argv=None, limits=None):
        if leak_check and EXIT_LEAK_CHECK:
            preload, suppressions, lsan = EXIT_LEAK_CHECK, SUPPRESSIONS, env.get("LSAN_OPTIONS")
            if user:
                # Everything the run reads comes from copies another user can read.
                preload, suppressions = readable_copy(preload), readable_copy(suppressions)
                lsan = without(lsan, "suppressions")
            env = dict(env, LD_PRELOAD=preload,
                       ASAN_OPTIONS=options(env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"),
                       LSAN_OPTIONS=options(lsan, f"suppressions={suppressions}",
                                            "print_suppressions=0"))
        self.master = self.slave = None
        self.modes = None
        if terminal:
            self.master, self.slave = os.openpty()
            self.modes = terminal_modes(self.slave)
        gate_read, gate_write = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                self._child(binary, env, cwd, stdio or {}, user, ignore_hangup, gate_read,
                            gate_write, closed, argv or [binary], limits or {})
            finally:
                os._exit(127)
        os.close(gate_read)
        self.pid = pid
        self.output = bytearray()
        self.code = None
        self.rusage = None
        self.started = time.monotonic()
        if hang_up_first:
            self.hang_up()
        os.write(gate_write, b"x")
        os.close(gate_write)

    def _child(self, binary, env, cwd, stdio, user, ignore_hangup, gate_read, gate_write,
               closed, argv, limits):
        _die_with_parent()
        os.close(gate_write)
        os.setsid()
        if self.slave is not None:
            fcntl.ioctl(self.slave, termios.TIOCSCTTY, 0)
            streams = {0: self.slave, 1: self.slave, 2: self.slave}
        else:
            null = os.open(os.devnull, os.O_RDWR)
            streams = {0: null, 1: null, 2: null}
        streams.update(stdio)
        for target, fd in streams.items():
            os.dup2(fd, target)
        # Python ignores SIGPIPE and SIGXFSZ; the program must meet the defaults.
        for number in (signal.SIGPIPE, signal.SIGXFSZ):
            signal.signal(number, signal.SIG_DFL)
        signal.signal(signal.SIGHUP, signal.SIG_IGN if ignore_hangup else signal.SIG_DFL)
        # Only now can the parent's close of the master hang the terminal up.
        if self.master is not None:
            os.close(self.master)
        if user:
            os.setgroups([])
            os.setgid(user[1])
            os.setuid(user[0])
        if cwd:
            os.chdir(cwd)
        os.read(gate_read, 1)
        os.closerange(3, 1024)
        for fd in closed:
            os.close(fd)
        for number, limit in limits.items():
            resource.setrlimit(number, limit)
        os.execve(argv[0], argv, env)

    def hang_up(self):
        """Closes the terminal's master side: the person's terminal is gone."""
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def _drain(self, timeout=0.0):
        while self.master is not None and select.select([self.master], [], [], timeout)[0]:
            try:
                chunk = os.read(self.master, 4096)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk
            timeout = 0.0

    def running(self):
        if self.code is None:
            pid, status, usage = os.wait4(self.pid, os.WNOHANG)
            if pid:
                self.code = os.waitstatus_to_exitcode(status)
                self.rusage = usage
        return self.code is None

    def wait(self, timeout=HANG_SECONDS):
        """The exit code (negative: the signal that ended it); fails after `timeout`."""
        deadline = time.monotonic() + timeout
        while self.running():
            if time.monotonic() > deadline:
                raise AssertionError(f"the program did not end within {timeout:g} s; "
                                     f"terminal so far: {bytes(self.output)!r}")
            self._drain(0.01)
        self._drain(0.05)
        return self.code

    def terminal(self):
        self._drain()
        return bytes(self.output)

    def modes_now(self):
        return termios.tcgetattr(self.slave)

    def type(self, data):
        os.write(self.master, data)

    def kill(self):
        if self.running():
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.code = -signal.SIGKILL
        self.hang_up()
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None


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

    def start(self, binary=BIN, **kwargs):
        run = Run(binary, **kwargs)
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
