# SPDX-License-Identifier: MIT
"""Runs the real program as a person meets it: on an X server of its own (Xvfb),
typed into with xdotool, its terminal a pseudo-terminal.

Everything started here is also killed when the test process dies (parent-death
signal), so a test run cut short leaves no server or program behind.
"""

import errno
import fcntl
import math
import os
import resource
import select
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

import kit
from kit import (STARTUP_SECONDS, base_env, die_with_parent, read_xwd, require,  # noqa: F401
                 temp_dir)

HERE = os.path.dirname(os.path.abspath(__file__))
# ctest sets both; by hand, the build tree of `make`.
BIN = os.environ.get("VELMORA_BIN") or os.path.join(HERE, "..", "..", "build", "bin", "velmora")
DATA_DIR = os.environ.get("VELMORA_DATA_DIR") or os.path.join(HERE, "..", "..", "build", "share", "velmora")
GRAPH_DIR = os.path.join(DATA_DIR, "Graph")

WIDTH, HEIGHT = 640, 480
WHITE, BLACK = (255, 255, 255), (0, 0, 0)

# The five edges of the star as first shown, in program pixels.
STAR_LINES = (
    ((164, 323), (511, 239)),
    ((378, 102), (164, 323)),
    ((378, 376), (378, 102)),
    ((164, 155), (378, 376)),
    ((511, 239), (164, 155)),
)
STAR_BOX = (164, 102, 511, 376)  # x1, y1, x2, y2

# The band where only the star is drawn: below the value panel and the title, above
# the help line.
STAR_FIELD = (0, 100, WIDTH - 1, 400)

# Variables that would point the program at a display (or at SDL's invisible drivers).

def wait_for(probe, what, timeout=STARTUP_SECONDS, interval=0.05):
    """Polls `probe` until it returns something truthy; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


# --- Bresenham ----------------------------------------------------------------------

def line_pixels(p0, p1):
    """Pixels of the line from p0 to p1, one per step along the major axis. At an exact
    tie between two minor positions both are given (as a pair), since either rounding is
    a faithful line."""
    (x0, y0), (x1, y1) = p0, p1
    dx, dy = x1 - x0, y1 - y0
    major = max(abs(dx), abs(dy))
    steps = []
    for k in range(major + 1):
        if major == 0:
            steps.append(((x0, y0),))
            continue
        # minor offset k*minor/major, in halves to find ties exactly
        if abs(dx) >= abs(dy):
            num, sign = 2 * k * abs(dy), (1 if dy >= 0 else -1)
            x = x0 + k * (1 if dx >= 0 else -1)
            lo, rem = divmod(num, 2 * major)
            if rem == major:
                steps.append(((x, y0 + sign * lo), (x, y0 + sign * (lo + 1))))
            else:
                off = (num + major) // (2 * major)
                steps.append(((x, y0 + sign * off),))
        else:
            num, sign = 2 * k * abs(dx), (1 if dx >= 0 else -1)
            y = y0 + k * (1 if dy >= 0 else -1)
            lo, rem = divmod(num, 2 * major)
            if rem == major:
                steps.append(((x0 + sign * lo, y), (x0 + sign * (lo + 1), y)))
            else:
                off = (num + major) // (2 * major)
                steps.append(((x0 + sign * off, y),))
    return steps


def star_neighbourhood(margin):
    """All pixels within `margin` (Chebyshev) of a pixel of the first star."""
    near = set()
    for p0, p1 in STAR_LINES:
        for choices in line_pixels(p0, p1):
            for x, y in choices:
                for ddx in range(-margin, margin + 1):
                    for ddy in range(-margin, margin + 1):
                        near.add((x + ddx, y + ddy))
    return near


# --- Screenshots ----------------------------------------------------------------------

class Image:
    """A screenshot: three byte strings of red, green and blue, row by row (of a
    30-bit screen, arrays of 10-bit levels)."""

    def __init__(self, width, height, red, green, blue):
        self.width, self.height = width, height
        self.red, self.green, self.blue = red, green, blue
        self.white = tuple(255 if isinstance(p, bytes) else 1023 for p in (red, green, blue))

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        i = y * self.width + x
        return (self.red[i], self.green[i], self.blue[i])

    def is_white(self, x, y):
        return self.pixel(x, y) == self.white

    def scaled_down(self, factor):
        """Program pixels of a window scaled by `factor` (top-left of each block)."""
        w, h = self.width // factor, self.height // factor
        def pick(plane):
            rows = [plane[(y * factor) * self.width:(y * factor + 1) * self.width:factor]
                    for y in range(h)]
            return b"".join(row[:w] for row in rows)
        return Image(w, h, pick(self.red), pick(self.green), pick(self.blue))

    def first_ragged_block(self, factor):
        """The first `factor`x`factor` block whose pixels are not all alike, or None."""
        w = self.width
        for plane in (self.red, self.green, self.blue):
            for y in range(0, self.height, factor):
                top = plane[y * w:(y + 1) * w]
                rows = [top[dx::factor] for dx in range(factor)]
                rows += [plane[(y + dy) * w:(y + dy + 1) * w][dx::factor]
                         for dy in range(1, factor) for dx in range(factor)]
                for row in rows:
                    if row != rows[0]:
                        bx = next(i for i in range(len(row)) if row[i] != rows[0][i])
                        return (bx * factor, y)
        return None

    def white_points(self, box=STAR_FIELD):
        x1, y1, x2, y2 = box
        rows = range(max(0, y1), min(self.height - 1, y2) + 1)
        if not isinstance(self.red, bytes):
            return [(x, y) for y in rows for x in range(max(0, x1), min(self.width - 1, x2) + 1)
                    if self.pixel(x, y) == self.white]
        points = []
        for y in rows:
            base = y * self.width
            row_r = self.red[base + x1:base + x2 + 1]
            start = 0
            while True:
                i = row_r.find(b"\xff", start)
                if i < 0:
                    break
                if self.green[base + x1 + i] == 255 and self.blue[base + x1 + i] == 255:
                    points.append((x1 + i, y))
                start = i + 1
        return points

    def art(self, cx, cy, radius=6, marked=()):
        """ASCII picture around (cx, cy): '#' white, '.' black, 'o' another colour;
        marked pixels show as '@' when white and 'X' when not."""
        marked = set(marked)
        lines = [f"around ({cx},{cy}); '@'/'X' = expected white, found white/not white"]
        for y in range(cy - radius, cy + radius + 1):
            row = []
            for x in range(cx - radius, cx + radius + 1):
                p = self.pixel(x, y)
                if (x, y) in marked:
                    row.append("@" if p == WHITE else "X")
                elif p is None:
                    row.append(" ")
                else:
                    row.append("#" if p == WHITE else "." if p == BLACK else "o")
            lines.append(f"{y:4d} " + "".join(row))
        return "\n".join(lines)


def channel_as_shown(level, bits):
    """An 8-bit level as a screen with channels `bits` wide shows it: the nearest of
    its levels, widened again as read_xwd does for channels narrower than 8 bits."""
    v = (level * ((1 << bits) - 1) + 127) // 255
    return (v << (8 - bits)) | (v >> (2 * bits - 8)) if bits < 8 else v


# --- The X server -----------------------------------------------------------------------

class XServer(kit.XServer):
    """An Xvfb on a free display number, with xdotool and xwd on it."""

    def xdotool(self, *args, check=True):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True,
                              text=True, timeout=20)
        if check and done.returncode != 0:
            raise AssertionError(f"xdotool {' '.join(args)} failed: {done.stderr.strip()}")
        return done

    def key(self, window, *keys):
        """Types keys into the window. A key that ends the program (ESC, Ctrl+Break)
        can take the window away before xdotool has sent its last release, and the
        server then answers BadWindow: that is no failure here, since the caller
        checks what the keys did (the picture, or the exit code)."""
        done = self.xdotool("key", "--window", str(window), *keys, check=False)
        if done.returncode != 0 and "BadWindow" not in done.stderr:
            raise AssertionError(f"xdotool key --window {window} {' '.join(keys)} failed: "
                                 f"{done.stderr.strip()}")
        if done.returncode != 0:
            # xdotool stopped before its releases: a modifier it pressed would stay down
            # on this server and change every key of the next test (Ctrl+F is no F).
            held = sorted({part for key in keys for part in key.split("+")[:-1]})
            if held:
                self.xdotool("keyup", *held, check=False)

    def windows_of(self, pid):
        found = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(pid),
                             "--name", "^Velmora$", check=False)
        return [int(w) for w in found.stdout.split()]

    def capture(self, window):
        done = subprocess.run(["xwd", "-id", str(window), "-silent"], env=self.env,
                              capture_output=True, timeout=20)
        if done.returncode != 0:
            raise AssertionError(f"xwd failed: {done.stderr.decode(errors='replace')}")
        return Image(*read_xwd(done.stdout))

    def geometry(self, window):
        out = self.xdotool("getwindowgeometry", "--shell", str(window)).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def watch_windows(self):
        return WindowWatch(self.display)


class WindowWatch:
    """Records every top-level window mapped on the display from now on."""

    def __init__(self, display_name):
        from Xlib import X, display
        self._X = X
        self.conn = display.Display(display_name)
        self.conn.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.conn.sync()

    def mapped(self):
        self.conn.sync()
        windows = []
        while self.conn.pending_events():
            event = self.conn.next_event()
            if event.type == self._X.MapNotify:
                windows.append(event.window.id)
        return windows

    def close(self):
        self.conn.close()


def send_close_request(display_name, window):
    """What a window manager sends when the person clicks the close button."""
    from Xlib import X, display, protocol
    conn = display.Display(display_name)
    try:
        target = conn.create_resource_object("window", window)
        protocols = conn.intern_atom("WM_PROTOCOLS")
        delete = conn.intern_atom("WM_DELETE_WINDOW")
        offered = target.get_wm_protocols() or []
        event = protocol.event.ClientMessage(window=target, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        target.send_event(event, event_mask=X.NoEventMask)
        conn.sync()
        return delete in offered
    finally:
        conn.close()


# --- The program, as a person or a hostile environment starts it ----------------------

# Set in AddressSanitizer builds: a library that runs the leak check in _exit.
EXIT_LEAK_CHECK = os.environ.get("VELMORA_EXIT_LEAK_CHECK")
SUPPRESSIONS = os.path.join(os.path.dirname(HERE), "robust", "lsan.supp")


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


def terminal_modes(fd):
    """A terminal as a person's would be, except that output is not translated, so the
    bytes the program writes arrive as they are."""
    attrs = termios.tcgetattr(fd)
    attrs[1] &= ~termios.OPOST
    termios.tcsetattr(fd, termios.TCSANOW, attrs)
    return termios.tcgetattr(fd)


class Program:
    """The program in a session of its own: the one runner of the real binary.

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

    def __init__(self, env, cwd=None, redirect=None, binary=BIN, args=(), terminal=True,
                 stdio=None, user=None, ignore_hangup=False, hang_up_first=False,
                 leak_check=False, closed=(), argv=None, limits=None,
                 wait_seconds=STARTUP_SECONDS):
        self.wait_seconds = wait_seconds
        opened = []
        for target, path in (redirect or {}).items():
            opened.append(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
            stdio = dict(stdio or {}, **{str(target): opened[-1]})
        stdio = {int(k): v for k, v in (stdio or {}).items()}
        if leak_check and EXIT_LEAK_CHECK:
            preload, suppressions, lsan = EXIT_LEAK_CHECK, SUPPRESSIONS, env.get("LSAN_OPTIONS")
            if user:
                # Everything the run reads comes from copies another user can read.
                preload, suppressions = readable_copy(preload), readable_copy(suppressions)
                lsan = without(lsan, "suppressions")
            # Before any library the test preloads itself.
            env = dict(env, LD_PRELOAD=" ".join(filter(None, (preload, env.get("LD_PRELOAD")))),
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
                self._child(binary, env, cwd, stdio, user, ignore_hangup, gate_read,
                            gate_write, closed, argv or [binary, *args], limits or {})
            finally:
                os._exit(127)
        os.close(gate_read)
        for fd in opened:
            os.close(fd)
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
        die_with_parent()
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

    def wait(self, timeout=None):
        """The exit code (negative: the signal that ended it); fails after `timeout`
        (by default the run's wait_seconds)."""
        timeout = self.wait_seconds if timeout is None else timeout
        deadline = time.monotonic() + timeout
        while self.running():
            if time.monotonic() > deadline:
                raise AssertionError(f"the program did not end within {timeout:g} s; "
                                     f"terminal so far: {bytes(self.output)!r}")
            self._drain(0.01)
        self._drain_to_end()
        return self.code

    # Written behind the program's output once it has ended: control bytes that no
    # output mode of the terminal changes, and that the program never writes.
    END_MARK = b"\0\x1f\x1e\x1d\x1c\0"

    def _drain_to_end(self):
        """Reads all the program wrote. The kernel passes a pseudo-terminal's bytes to
        the reading side a little after they are written: a line written just before
        the exit may still be on its way when the exit is seen, the longer the busier
        the machine. A mark written to the terminal after the exit comes out behind
        all of it."""
        if self.master is None or self.slave is None:
            self._drain(0.05)
            return
        # Wine's console and its own processes keep the terminal open and can write the
        # program's last line after the program itself has ended: they go first.
        deadline = time.monotonic() + STARTUP_SECONDS
        while self._others_holding_terminal() and time.monotonic() < deadline:
            self._drain(0.05)
        start = len(self.output)
        os.write(self.slave, self.END_MARK)
        deadline = time.monotonic() + STARTUP_SECONDS
        while (at := self.output.find(self.END_MARK, start)) < 0:
            if time.monotonic() > deadline:
                raise AssertionError(f"the terminal's last output did not arrive: {bytes(self.output)!r}")
            self._drain(0.1)
        del self.output[at:at + len(self.END_MARK)]

    def _others_holding_terminal(self):
        """Whether a process other than this one still has the terminal open."""
        terminal, me = os.ttyname(self.slave), str(os.getpid())
        for pid in os.listdir("/proc"):
            if not pid.isdigit() or pid == me:
                continue
            try:
                for fd in os.listdir(f"/proc/{pid}/fd"):
                    if os.readlink(f"/proc/{pid}/fd/{fd}") == terminal:
                        return True
            except OSError:
                continue  # gone meanwhile, or another user's
        return False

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



# --- Test cases ------------------------------------------------------------------------

DISPLAY_TOOLS = ("Xvfb", "xdotool", "xwd")


def require_display_tools(tools=DISPLAY_TOOLS):
    """A missing tool or program fails the test, naming what to install or build."""
    require(*tools)
    if not os.access(BIN, os.X_OK):
        raise AssertionError(f"no program at {BIN}: build it first")


class ProgramTest(unittest.TestCase):
    """Gives each test class an X server of its own; programs started through start()
    are killed after each test whatever its outcome."""

    screen = (1024, 768)  # None: each test picks its own with use_server()

    @classmethod
    def setUpClass(cls):
        require_display_tools()
        if cls.screen:
            cls.x = XServer(*cls.screen)
            cls.addClassCleanup(cls.x.stop)

    def use_server(self, width, height):
        """Moves this test onto an X server of the given screen size."""
        self.x = XServer(width, height)
        self.addCleanup(self.x.stop)
        return self.x

    def start(self, env=None, **kwargs):
        program = Program(self.x.env if env is None else env, **kwargs)
        self.addCleanup(program.kill)
        return program

    def temp_dir(self):
        return temp_dir(self, "velmora-e2e-")

    def window_of(self, program):
        """The program's window once it is shown, with the star drawn. A window may
        vanish between finding and capturing it (SDL can replace the first one it
        makes): then it is looked for again."""
        def drawn():
            if not program.running():
                raise AssertionError(f"the program ended (code {program.code}) before showing "
                                     f"its window; terminal: {program.terminal()!r}")
            windows = self.x.windows_of(program.pid)
            if len(windows) != 1:
                return None
            try:
                image = self.capture(windows[0])
            except AssertionError:
                return None
            return windows[0] if len(self.star_points(image)) > 100 else None
        return wait_for(drawn, "the Velmora window with the star, drawn in pure white")

    def capture(self, window):
        """The window's content in program pixels."""
        image = self.x.capture(window)
        factor = image.width // WIDTH
        return image.scaled_down(factor) if factor > 1 else image

    def star_points(self, image):
        return image.white_points(STAR_FIELD)

    def key(self, window, *keys):
        self.x.key(window, *keys)

    def quit_with_escape(self, program, window):
        self.key(window, "Escape")
        self.assertEqual(program.wait(), 0, f"terminal: {program.terminal()!r}")

    def assert_white(self, image, points, what):
        missing = [p for p in points if not image.is_white(*p)]
        if missing:
            x, y = missing[0]
            self.fail(f"{what}: {len(missing)} of {len(points)} pixels are not white, first "
                      f"{missing[:5]}\n{image.art(x, y, marked=points)}")

    def assert_star_lines(self, image, lines=STAR_LINES):
        """Every step of each Bresenham line is a white pixel."""
        for p0, p1 in lines:
            missing = [choices for choices in line_pixels(p0, p1)
                       if not any(image.is_white(*p) for p in choices)]
            if missing:
                x, y = missing[0][0]
                marked = [c[0] for c in line_pixels(p0, p1)]
                self.fail(f"line {p0}-{p1}: {len(missing)} steps without a white pixel, "
                          f"first at {missing[0]}\n{image.art(x, y, marked=marked)}")


def bounding_box(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), min(ys), max(xs), max(ys))


def tip_angle(points):
    """Direction of the star's farthest tip from the screen centre in plane units
    (y grows downwards, as on the screen), in radians."""
    def polar(p):
        u, v = (p[0] - 319.5) / 319.5, (p[1] - 239.5) / 239.5
        return (u * u + v * v, math.atan2(v, u))
    return max(polar(p) for p in points)[1]
