# SPDX-License-Identifier: MIT
"""Alt+Enter as a person meets it: on an X server with no window manager (nothing
carries the full-screen request out), with one, with one that starts and one that
quits while the program runs. Each time the window must show exactly the resting
picture laid out for the size the server gives the window: the largest whole
factor, centred on black."""

import os
import shutil
import subprocess
import tempfile
import time

from harness import (HEIGHT, STARTUP_SECONDS, WIDTH, Image, ProgramTest, die_with_parent,
                     require, wait_for)

SCREEN = (1024, 768)


def laid_out(picture, width, height):
    """`picture` (WIDTH x HEIGHT) in a width x height window, scaled by the largest
    whole factor that fits and centred on black."""
    factor = max(1, min(width // WIDTH, height // HEIGHT))
    left, top = (width - WIDTH * factor) // 2, (height - HEIGHT * factor) // 2

    def plane(source):
        black_row = bytes(width)
        rows = []
        for y in range(height):
            py = (y - top) // factor
            if not 0 <= py < HEIGHT or y < top:
                rows.append(black_row)
                continue
            line = source[py * WIDTH:(py + 1) * WIDTH]
            scaled = bytes(v for v in line for _ in range(factor))
            rows.append(bytes(left) + scaled + bytes(width - left - len(scaled)))
        return b"".join(rows)
    return Image(width, height, plane(picture.red), plane(picture.green), plane(picture.blue))


def differing(image, wanted):
    if (image.width, image.height) != (wanted.width, wanted.height):
        return [("size", (image.width, image.height))]
    return [(i % image.width, i // image.width) for i in range(image.width * image.height)
            if (image.red[i], image.green[i], image.blue[i]) !=
            (wanted.red[i], wanted.green[i], wanted.blue[i])]


class WindowManager:
    """openbox on the display, with its files in a folder of its own."""

    def __init__(self, x):
        require("openbox")
        self.x = x
        self.home = tempfile.mkdtemp(prefix="velmora-wm-")
        env = dict(x.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"))
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     preexec_fn=die_with_parent)
        # openbox may lose a window mapped while it starts (it is never mapped): it
        # is ready once it has framed one of ours, mapped again until it is.
        from Xlib import X, display
        conn = display.Display(x.display)
        try:
            root = conn.screen().root
            probe = root.create_window(0, 0, 10, 10, 0, X.CopyFromParent)

            def framed():
                self.running()
                probe.unmap()
                probe.map()
                conn.sync()
                deadline = time.monotonic() + 0.5
                while time.monotonic() < deadline:
                    if probe.query_tree().parent != root:
                        return True
                    time.sleep(0.02)
                return False
            wait_for(framed, "openbox to frame a window", interval=0)
            probe.destroy()
            conn.sync()
        finally:
            conn.close()

    def running(self):
        if self.proc.poll() is not None:
            raise AssertionError(f"openbox ended with {self.proc.returncode}")
        return True

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        shutil.rmtree(self.home, True)


def spoil(display_name, window):
    """Paints the window's content red from another client: only a fresh paint by the
    program makes it right again."""
    from Xlib import display
    conn = display.Display(display_name)
    try:
        target = conn.create_resource_object("window", window)
        gc = target.create_gc(foreground=0xFF0000)
        size = target.get_geometry()
        target.fill_rectangle(gc, 0, 0, size.width, size.height)
        conn.sync()
    finally:
        conn.close()


class FullScreen(ProgramTest):
    screen = None

    def setUp(self):
        require("openbox")
        self.use_server(*SCREEN)

    def window_manager(self):
        wm = WindowManager(self.x)
        self.addCleanup(wm.stop)
        return wm

    def resting_picture(self, program):
        """The window and its picture at 1x once two captures agree."""
        window = self.window_of(program)
        self.assertEqual(self.x.geometry(window), (WIDTH, HEIGHT))
        last, deadline = self.x.capture(window), time.monotonic() + STARTUP_SECONDS
        while time.monotonic() < deadline:
            time.sleep(0.3)
            now = self.x.capture(window)
            if (now.red, now.green, now.blue) == (last.red, last.green, last.blue):
                return window, now
            last = now
        self.fail("the picture did not come to rest")

    def assert_exact(self, window, picture, what, size=None):
        """Waits until the window shows exactly `picture` laid out for the size the
        server reports for it (which must be `size` when given)."""
        found = {}

        def exact():
            try:
                image = self.x.capture(window)
            except AssertionError:
                return None  # unmapped for a moment while a window manager takes it
            found["image"] = image
            if size and (image.width, image.height) != size:
                return None
            return not differing(image, laid_out(picture, image.width, image.height))
        try:
            wait_for(exact, what, timeout=8)
        except AssertionError:
            image = found.get("image")
            if image is None:
                raise
            wrong = differing(image, laid_out(picture, image.width, image.height))
            self.fail(f"{what}: the {image.width}x{image.height} window (wanted {size}) has "
                      f"{len(wrong)} pixels off the laid-out picture, first {wrong[:5]}")

    def toggle(self, window, picture, what, size=None):
        spoil(self.x.display, window)
        self.x.key(window, "alt+Return")
        self.assert_exact(window, picture, what, size)

    def test_without_a_window_manager(self):
        # Nothing acts on the request: the window keeps its size, and so does the picture.
        program = self.start()
        window, picture = self.resting_picture(program)
        self.toggle(window, picture, "Alt+Enter with no window manager", (WIDTH, HEIGHT))
        self.toggle(window, picture, "Alt+Enter again", (WIDTH, HEIGHT))
        self.quit_with_escape(program, window)

    def test_with_a_window_manager(self):
        self.window_manager()
        program = self.start()
        window, picture = self.resting_picture(program)
        self.toggle(window, picture, "full screen", SCREEN)
        self.toggle(window, picture, "back in a window", (WIDTH, HEIGHT))
        self.toggle(window, picture, "full screen again", SCREEN)
        self.quit_with_escape(program, window)

    def test_window_manager_starts_while_running(self):
        program = self.start()
        window, picture = self.resting_picture(program)
        self.toggle(window, picture, "Alt+Enter with no window manager", (WIDTH, HEIGHT))
        spoil(self.x.display, window)
        self.window_manager()
        self.assert_exact(window, picture, "once a window manager took the window")
        sizes = set()
        for n in range(2):
            self.toggle(window, picture, f"Alt+Enter {n + 1} under the window manager")
            sizes.add(self.x.geometry(window))
        self.assertEqual(sizes, {SCREEN, (WIDTH, HEIGHT)}, "full screen and back")
        self.quit_with_escape(program, window)

    def test_window_manager_quits_while_running(self):
        wm = self.window_manager()
        program = self.start()
        window, picture = self.resting_picture(program)
        self.toggle(window, picture, "full screen", SCREEN)
        spoil(self.x.display, window)
        wm.stop()
        self.assert_exact(window, picture, "once the window manager quit")
        for n in range(2):
            self.toggle(window, picture, f"Alt+Enter {n + 1} with the window manager gone")
        self.quit_with_escape(program, window)
