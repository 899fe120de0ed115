# SPDX-License-Identifier: MIT
"""The window as a person sees it: its title, size, scaling, the first star, closing."""

import os
import subprocess
import time
import unittest

from harness import (HEIGHT, STAR_LINES, WIDTH, BLACK, Image, ProgramTest, require, send_close_request,
                     star_neighbourhood, wait_for)


def crop(image, left, top, width, height):
    """The part of a screenshot from (left, top), width x height."""
    def rows(plane):
        return b"".join(plane[(top + y) * image.width + left:(top + y) * image.width + left + width]
                        for y in range(height))
    return Image(width, height, rows(image.red), rows(image.green), rows(image.blue))

END_POINTS = sorted({p for line in STAR_LINES for p in line})
# Around the star, but clear of the value panel, the title and the help line.
CLEAR_AREA = (150, 100, 520, 400)


class FirstFrame(ProgramTest):
    def test_window_shows_the_star_on_black(self):
        program = self.start()
        window = self.window_of(program)
        self.assertEqual(self.x.xdotool("getwindowname", str(window)).stdout.strip(), "Velmora")
        self.assertEqual(self.x.geometry(window), (WIDTH, HEIGHT))

        image = self.capture(window)
        self.assert_white(image, END_POINTS, "star end points")
        self.assert_star_lines(image)
        near = star_neighbourhood(1)
        x1, y1, x2, y2 = CLEAR_AREA
        stray = [(x, y) for y in range(y1, y2 + 1) for x in range(x1, x2 + 1)
                 if (x, y) not in near and image.pixel(x, y) != BLACK]
        if stray:
            x, y = stray[0]
            self.fail(f"{len(stray)} pixels off the star are not black, first {stray[:5]} "
                      f"{image.pixel(x, y)}\n{image.art(x, y)}")

        self.quit_with_escape(program, window)
        self.assertEqual(program.terminal(), b"", "a windowed run writes nothing on the terminal")

    def test_star_is_never_presented_erased(self):
        # Each frame erases and redraws the star; a capture at any moment must find it whole.
        program = self.start()
        window = self.window_of(program)
        for _ in range(20):
            self.assert_star_lines(self.capture(window))
        self.quit_with_escape(program, window)


class WindowScale(ProgramTest):
    screen = None
    # screen size -> whole factor that fits; the height limits the 1280x959 screen
    CASES = (((1024, 768), 1), ((1280, 959), 1), ((1280, 960), 2), ((1920, 1080), 2),
             ((1950, 1440), 3))

    def test_largest_whole_factor_with_crisp_pixels(self):
        for screen, factor in self.CASES:
            with self.subTest(screen=screen):
                self.use_server(*screen)
                program = self.start()
                window = self.window_of(program)
                self.assertEqual(self.x.geometry(window), (WIDTH * factor, HEIGHT * factor))
                raw = self.x.capture(window)
                self.assertIsNone(raw.first_ragged_block(factor),
                                  f"a program pixel is not a solid {factor}x{factor} block")
                image = raw.scaled_down(factor) if factor > 1 else raw
                self.assert_star_lines(image)
                self.quit_with_escape(program, window)


class WindowResize(ProgramTest):
    # window size -> whole factor, and where the letterboxed picture's corner lands
    CASES = (((1000, 600), 1, (180, 60)), ((1400, 1000), 2, (60, 20)), ((700, 900), 1, (30, 210)))

    def test_picture_keeps_its_shape_centred_and_crisp(self):
        self.use_server(1920, 1080)
        program = self.start()
        window = self.window_of(program)
        for (width, height), factor, (left, top) in self.CASES:
            with self.subTest(size=(width, height)):
                self.x.xdotool("windowsize", str(window), str(width), str(height))
                wait_for(lambda: self.x.geometry(window) == (width, height), "the new size")

                def shows_picture():
                    raw = self.x.capture(window)
                    if (raw.width, raw.height) != (width, height):
                        return None
                    small = crop(raw, left, top, WIDTH * factor, HEIGHT * factor)
                    small = small.scaled_down(factor) if factor > 1 else small
                    return raw if all(small.is_white(x, y) for x, y in END_POINTS) else None
                raw = wait_for(shows_picture, "the picture at its new place")
                picture = crop(raw, left, top, WIDTH * factor, HEIGHT * factor)
                self.assertIsNone(picture.first_ragged_block(factor),
                                  f"a program pixel is not a solid {factor}x{factor} block")
                self.assert_star_lines(picture.scaled_down(factor) if factor > 1 else picture)
                bars = [(x, y) for x, y in ((0, 0), (raw.width - 1, raw.height - 1),
                                             (left - 1, top), (0, raw.height // 2))
                        if 0 <= x < raw.width and (x < left or y < top) and raw.pixel(x, y) != BLACK]
                self.assertEqual(bars, [], "the bars around the picture are black")
        self.quit_with_escape(program, window)


class ChangedPartsOnly(ProgramTest):
    screen = None

    def test_frames_drawn_piecewise_match_a_whole_repaint(self):
        # The window converts only what changed between frames; after the star has
        # spun and drifted and stopped, the window must hold exactly what a whole
        # repaint (after a resize and back) puts there: no trail, nothing missing.
        for screen, factor in (((1024, 768), 1), ((1920, 1080), 2)):
            with self.subTest(factor=factor):
                self.use_server(*screen)
                program = self.start()
                window = self.window_of(program)
                size = self.x.geometry(window)
                self.key(window, "f", "r", "d", "plus")
                wait_for(lambda: None if self.still_same(window) else True, "the star to move", timeout=5)
                self.key(window, "b", "l", "u", "minus")
                piecewise = wait_for(lambda: self.still_same(window), "the star to stop")
                self.x.xdotool("windowsize", str(window), str(size[0] + 64), str(size[1] + 64))
                wait_for(lambda: self.x.geometry(window) != size, "the larger size")
                self.x.xdotool("windowsize", str(window), str(size[0]), str(size[1]))
                wait_for(lambda: self.x.geometry(window) == size, "the first size again")
                whole = wait_for(lambda: self.still_same(window), "the repainted picture")
                differ = [(x, y) for y in range(whole.height) for x in range(whole.width)
                          if whole.pixel(x, y) != piecewise.pixel(x, y)]
                if differ:
                    x, y = differ[0]
                    self.fail(f"{len(differ)} window pixels differ from the whole repaint, first "
                              f"{differ[:5]}\n{piecewise.art(x, y)}\n{whole.art(x, y)}")
                self.quit_with_escape(program, window)

    def still_same(self, window):
        """The window's raw picture when two captures 250 ms apart agree, else None."""
        first = self.x.capture(window)
        time.sleep(0.25)
        second = self.x.capture(window)
        same = (first.width, first.height) == (second.width, second.height) and \
            (first.red, first.green, first.blue) == (second.red, second.green, second.blue)
        return second if same else None


def window_icons(display_name, window):
    """{size: 0xAARRGGBB pixels} of the window's _NET_WM_ICON, as a desktop reads it."""
    from Xlib import Xatom, display
    conn = display.Display(display_name)
    try:
        target = conn.create_resource_object("window", window)
        found = target.get_full_property(conn.intern_atom("_NET_WM_ICON"), Xatom.CARDINAL)
    finally:
        conn.close()
    if found is None:
        return {}
    values, icons = list(found.value), {}
    while len(values) >= 2:
        width, height = values[:2]
        icons[(width, height)] = values[2:2 + width * height]
        values = values[2 + width * height:]
    return icons


class WindowIcon(ProgramTest):
    def test_window_carries_the_star_icon_at_each_size(self):
        import make_icon
        program = self.start()
        window = self.window_of(program)
        icons = window_icons(self.x.display, window)
        self.assertEqual(sorted(icons), [(16, 16), (32, 32), (48, 48), (64, 64)])
        for (size, _), pixels in icons.items():
            with self.subTest(size=size):
                drawn = [row[x + 3] << 24 | row[x] << 16 | row[x + 1] << 8 | row[x + 2]
                         for row in make_icon.render(size) for x in range(0, 4 * size, 4)]
                self.assertEqual(pixels, drawn, "not the desktop icon's drawing")
                # The star shows: white in its middle column, clear in the corner.
                self.assertEqual(pixels[0] >> 24, 0, "the corner is not transparent")
                self.assertGreater(sum(1 for p in pixels if p == 0xFFFFFFFF), size // 2,
                                   "no white star")
        self.quit_with_escape(program, window)


class NoRoundTripPerFrame(ProgramTest):
    """The moving star's frames go to the X server without waiting for its answer:
    requests that wait for one (Xlib's sync is a GetInputFocus) come at start-up
    only. Every request is seen through xtrace, between the program and the server."""
    PUTS = 300

    def proxy(self, log):
        """xtrace on a display of its own, forwarding to this test's server."""
        for number in range(400 + os.getpid() % 300, 1000):
            if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            tracer = subprocess.Popen(["xtrace", "-n", "-k", "-d", self.x.display, "-D", f":{number}", "-o", log],
                                      stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            self.addCleanup(tracer.wait)
            self.addCleanup(tracer.kill)
            socket = f"/tmp/.X11-unix/X{number}"
            if wait_for(lambda: os.path.exists(socket) or tracer.poll() is not None, "xtrace to listen") \
                    and tracer.poll() is None:
                return f":{number}"
        self.fail("no display number free for xtrace")

    def requests(self, log, what):
        with open(log, errors="replace") as lines:
            return sum(1 for line in lines if what in line)

    def test_frames_are_put_without_a_round_trip(self):
        require("xtrace")
        log = os.path.join(self.temp_dir(), "requests.log")
        program = self.start(env=dict(self.x.env, DISPLAY=self.proxy(log)))
        window = self.window_of(program)
        self.key(window, "f", "r")
        # A frame of the moving star puts a few rectangles: some fifty frames.
        wait_for(lambda: self.requests(log, "PutImage") >= self.PUTS, f"{self.PUTS} rectangles put")
        syncs = self.requests(log, "GetInputFocus")
        self.assertLessEqual(syncs, 25, f"{syncs} waits for the server's answer while {self.PUTS} rectangles were put")
        self.quit_with_escape(program, window)


class CloseRequest(ProgramTest):
    def test_window_manager_close_ends_with_success(self):
        program = self.start()
        window = self.window_of(program)
        offered = send_close_request(self.x.display, window)
        self.assertTrue(offered, "the window does not take part in WM_DELETE_WINDOW")
        self.assertEqual(program.wait(), 0, f"terminal: {program.terminal()!r}")
        self.assertEqual(program.terminal(), b"")


if __name__ == "__main__":
    unittest.main()
