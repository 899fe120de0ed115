# SPDX-License-Identifier: MIT
"""Hostile environments: closed standard streams, a Wayland compositor that is
broken or goes away, X protocol errors, the display lost during start-up, too little
memory, no /proc, drivers that show nothing, a screen smaller than the window."""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from hostile import CuttingProxy, Weston, require
from support import (DISPLAY_LOST, HANG_SECONDS, NO_DISPLAY, NOT_FOUND,
                     RobustTest, base_env, wait_for)

WAYLAND_UNUSABLE = b"Velmora: the Wayland compositor could not be used\r\n"
LOADER = "/lib64/ld-linux-x86-64.so.2"


def sdl_version():
    """The version of the SDL library the program loads (Debian's libsdl2-2.0-0)."""
    class Version(ctypes.Structure):
        _fields_ = [("major", ctypes.c_uint8), ("minor", ctypes.c_uint8), ("patch", ctypes.c_uint8)]
    found = Version()
    ctypes.CDLL("libSDL2-2.0.so.0").SDL_GetVersion(ctypes.byref(found))
    return (found.major, found.minor, found.patch)


class ClosedStreams(RobustTest):
    def test_break_key_with_closed_streams_and_no_terminal(self):
        # The first X connection would get descriptor 2, and "^C" would be written
        # into it; the program then waited for ever for the server's reply.
        for closed in ((1, 2), (0, 1, 2)):
            with self.subTest(closed=closed):
                x = self.server()
                run = self.start(env=x.env, terminal=False, closed=closed)
                window, _ = self.first_frame(x, run)
                x.key(window, "ctrl+Pause")
                self.assertEqual(run.wait(), 255)


class WaylandFailures(RobustTest):
    def weston(self, backend="headless", x_display=None):
        w = Weston(backend, x_display)
        self.addCleanup(w.stop)
        return w

    def test_seatless_compositor_with_an_x_display_uses_x11(self):
        # SDL's Wayland driver crashes on a compositor without an input seat; with
        # an X display set, X11 is used and Wayland never touched.
        w = self.weston()
        x = self.server()
        run = self.start(env=w.env(x.env))
        self.first_frame(x, run)

    def test_seatless_compositor_alone_gives_a_window_or_one_line(self):
        # What a person gets on a compositor without an input seat depends on SDL:
        # before 2.30 its Wayland driver crashes there, and the program ends with one
        # line and 69; later ones open the window and draw, and the program runs as
        # anywhere (Ctrl-C from its terminal ends it with 255 and no line).
        w = self.weston()
        draws = sdl_version() >= (2, 30, 0)
        for chosen in (None, "wayland"):
            with self.subTest(SDL_VIDEODRIVER=chosen, sdl=sdl_version()):
                run = self.start(env=w.env(base_env(SDL_VIDEODRIVER=chosen)))
                if draws:
                    time.sleep(2)
                    self.assertTrue(run.running(), f"ended: {run.code} {run.terminal()!r}")
                    os.kill(run.pid, signal.SIGINT)
                    self.assertEqual((run.wait(STARTUP_WAIT), run.terminal()), (255, b""))
                else:
                    self.assertEqual(run.wait(STARTUP_WAIT), 69, run.terminal())
                    self.assertEqual(run.terminal(), WAYLAND_UNUSABLE)

    def test_compositor_killed_while_the_window_is_up(self):
        x = self.server()
        w = self.weston("x11", x.display)
        run = self.start(env=w.env(base_env()))
        # The window is on weston's output, not on the X server: wait until the
        # program has run a few frames.
        time.sleep(1.5)
        self.assertTrue(run.running(), f"ended early: {run.code} {run.terminal()!r}")
        w.kill()
        self.assertEqual(run.wait(), 69, run.terminal())
        self.assertEqual(run.terminal(), DISPLAY_LOST)

    def test_decoration_plugin_is_never_loaded(self):
        # On a compositor that leaves decorations to its clients (weston), SDL would
        # load every plugin of libdecor's folder; the system's GTK one then ended the
        # process itself when the compositor went away. The plugin here marks a load.
        plugin = os.environ.get("VELMORA_DECORATION_PLUGIN")
        self.assertTrue(plugin and os.path.exists(plugin), "no decoration plugin: build the tests first")
        folder = tempfile.mkdtemp(prefix="velmora-decoration-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy(plugin, os.path.join(folder, "libdecor-plugin.so"))
        mark = os.path.join(folder, "loaded")
        x = self.server()
        for chosen in (None, "wayland"):
            with self.subTest(SDL_VIDEODRIVER=chosen):
                w = self.weston("x11", x.display)
                run = self.start(env=w.env(base_env(SDL_VIDEODRIVER=chosen, LIBDECOR_PLUGIN_DIR=folder,
                                                    VELMORA_PLUGIN_MARK=mark)))
                # The window is on weston's output: wait until the program has run a
                # few frames.
                time.sleep(1.5)
                self.assertTrue(run.running(), f"ended early: {run.code} {run.terminal()!r}")
                w.kill()
                self.assertEqual((run.wait(), run.terminal()), (69, DISPLAY_LOST))
                self.assertFalse(os.path.exists(mark), "the decoration plugin was loaded")
                w.stop()

    def test_compositor_killed_during_start_up(self):
        # At 0-4 ms SDL crashed in its set-up, at 5-30 ms it spun in SDL_CreateWindow.
        x = self.server()
        endings = {(1, NO_DISPLAY), (69, DISPLAY_LOST), (69, WAYLAND_UNUSABLE)}
        for delay_ms in (0, 2, 5, 10, 15, 20, 30, 60):
            with self.subTest(delay_ms=delay_ms):
                w = self.weston("x11", x.display)
                # No exit leak check: SDL's Wayland driver, when the compositor dies
                # under its set-up, keeps what it had made (its own and
                # libwayland-client's memory, found once in a few hundred runs).
                run = self.start(env=w.env(base_env()), leak_check=False)
                time.sleep(delay_ms / 1000)
                w.kill()
                code = run.wait(STARTUP_WAIT)
                self.assertIn((code, run.terminal()), endings)
                run.kill()
                w.stop()


STARTUP_WAIT = max(HANG_SECONDS, 8.0)  # a probe of a hung compositor may take 5 s


class XErrors(RobustTest):
    def test_window_destroyed_by_another_client_counts_as_closed(self):
        x = self.server()
        run = self.start(env=x.env)
        window, _ = self.first_frame(x, run)
        x.xdotool("windowclose", str(window))
        self.assertEqual(run.wait(), 0, run.terminal())
        self.assertEqual(run.terminal(), b"")

    def test_connection_cut_during_start_up(self):
        # A connection cut anywhere after the program found the display ends with
        # one line and 69; before that, it is no display at all. Set-up takes some
        # 50 kB; a program that got through is cut while it runs.
        x = self.server()
        seen = set()
        for limit in (0, 12, 100, 500, 1000, 2000, 4000, 8000, 12000, 16000, 20000, 24000,
                      28000, 32000, 36000, 40000, 44000, 48000, 52000, 56000, 10 ** 9):
            with self.subTest(limit=limit):
                proxy = CuttingProxy(x.display, limit)
                self.addCleanup(proxy.stop)
                run = self.start(env=base_env(DISPLAY=proxy.display))
                deadline = time.monotonic() + STARTUP_WAIT
                while run.running() and not x.windows_of(run.pid):
                    self.assertLess(time.monotonic(), deadline, "neither a window nor an end")
                    time.sleep(0.02)
                if run.running():
                    time.sleep(0.3)
                    proxy.cut_now()
                code = run.wait(STARTUP_WAIT)
                self.assertIn((code, run.terminal()), {(1, NO_DISPLAY), (69, DISPLAY_LOST)})
                seen.add(code)
                proxy.stop()
        self.assertEqual(seen, {1, 69})


class FindingTheData(RobustTest):
    def test_started_through_the_dynamic_loader(self):
        install = self.install()
        x = self.server()
        run = self.start(install.binary, env=x.env, cwd=install.cwd,
                         argv=[LOADER, install.binary])
        self.first_frame(x, run)

    def test_without_proc_the_install_prefix_is_used(self):
        prefix_data = os.environ.get("VELMORA_INSTALLED_DATA_DIR")
        no_proc = os.environ.get("VELMORA_NO_PROC")
        self.assertTrue(prefix_data, "VELMORA_INSTALLED_DATA_DIR is not set")
        self.assertTrue(no_proc and os.path.isfile(no_proc), "VELMORA_NO_PROC names no library")
        install = self.install()
        data = os.path.dirname(install.graph)
        x = self.server()
        # /proc hidden from the program alone by a preloaded library (no privilege
        # needed, so also in a chroot or a container), and the configured prefix's
        # data folder shown as the install's data or as a folder that is not there.
        for there in (True, False):
            with self.subTest(data_at_prefix=there):
                moved = dict(x.env, LD_PRELOAD=no_proc, VELMORA_MOVE_FROM=prefix_data,
                             VELMORA_MOVE_TO=data if there else os.path.join(install.root, "absent"))
                run = self.start(install.binary, env=moved, cwd=install.cwd)
                if there:
                    self.first_frame(x, run)
                else:
                    self.assertEqual(run.wait(STARTUP_WAIT), 2, run.terminal())
                    self.assertEqual(run.terminal(), NOT_FOUND)
                run.kill()


class InvisibleDrivers(RobustTest):
    needs_display = False

    def test_drivers_that_show_nothing_are_no_display(self):
        for driver in ("dummy", "offscreen", "evdev", "dummy,offscreen"):
            with self.subTest(driver=driver):
                run = self.start(env=base_env(SDL_VIDEODRIVER=driver))
                self.assertEqual(run.wait(), 1, run.terminal())
                self.assertEqual(run.terminal(), NO_DISPLAY)


class SmallScreen(RobustTest):
    def test_window_fits_a_small_screen_and_shows_the_whole_picture(self):
        for width, height in ((320, 200), (400, 400), (600, 300)):
            with self.subTest(screen=(width, height)):
                x = self.server(width, height)
                run = self.start(env=x.env)
                window, picture = self.first_frame(x, run)
                out = x.xdotool("getwindowgeometry", "--shell", str(window)).stdout
                geometry = {k: int(v) for k, v in (line.split("=", 1) for line in out.split())
                            if k in ("X", "Y", "WIDTH", "HEIGHT")}
                self.assertGreaterEqual(geometry["X"], 0, geometry)
                self.assertGreaterEqual(geometry["Y"], 0, geometry)
                self.assertLessEqual(geometry["X"] + geometry["WIDTH"], width, geometry)
                self.assertLessEqual(geometry["Y"] + geometry["HEIGHT"], height, geometry)
                # The picture keeps 4:3, centred: lit pixels only inside it, and the
                # panel (top left) and the help line (bottom) are in view.
                scale = min(picture.width / 640, picture.height / 480)
                left = (picture.width - 640 * scale) / 2
                top = (picture.height - 480 * scale) / 2
                lit = picture.white_points((0, 0, picture.width - 1, picture.height - 1))
                lit += [(px, py) for py in range(picture.height) for px in range(picture.width)
                        if picture.pixel(px, py) not in ((0, 0, 0), (255, 255, 255))]
                self.assertTrue(lit)
                for px, py in lit:
                    self.assertTrue(left - 1 <= px <= left + 640 * scale + 1 and
                                    top - 1 <= py <= top + 480 * scale + 1, (px, py))
                panel = [p for p in lit if p[0] < left + 200 * scale and p[1] < top + 90 * scale]
                help_line = [p for p in lit if p[1] > top + 440 * scale]
                self.assertTrue(panel, "the value panel is not in view")
                self.assertTrue(help_line, "the help line is not in view")
                run.kill()


if __name__ == "__main__":
    unittest.main()
