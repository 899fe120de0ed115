# SPDX-License-Identifier: MIT
"""X servers unlike the usual one: 15- and 16-bit screens, where the window still
draws into its own surface (no GL library loaded) and shows every pixel as the
24-bit screen does, within its channels' levels; and a server of three screens,
where the window opens on the screen DISPLAY names and is sized by it."""

import time

from harness import STARTUP_SECONDS, HEIGHT, WIDTH, Image, ProgramTest, XServer, channel_as_shown


def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as maps:
        return {line.split()[-1] for line in maps if "/" in line}


def graphics_libraries(pid):
    return sorted(path for path in mapped_libraries(pid)
                  if any(name in path for name in ("libGL", "libEGL", "mesa", "dri/")))


class Screens(ProgramTest):
    screen = None  # each test makes its own server

    def first_picture_on(self, server):
        """The program's picture on `server` once the panel has its first values
        (the first frame shows others), and the program."""
        self.x = server
        program = self.start()
        window = self.window_of(program)
        last, deadline = self.capture(window), time.monotonic() + STARTUP_SECONDS
        while time.monotonic() < deadline:
            time.sleep(0.3)
            now = self.capture(window)
            if (now.red, now.green, now.blue) == (last.red, last.green, last.blue):
                return program, window, now
            last = now
        self.fail("the picture did not come to rest")

    def reference(self):
        """The first picture on a usual 24-bit screen."""
        program, window, image = self.first_picture_on(self.use_server(1024, 768))
        self.quit_with_escape(program, window)
        return image

    def test_shallow_screens_draw_into_the_window_surface(self):
        wanted = self.reference()
        for depth, bits in ((16, (5, 6, 5)), (15, (5, 5, 5))):
            with self.subTest(depth=depth):
                server = XServer(screens=[f"1024x768x{depth}"])
                self.addCleanup(server.stop)
                program, window, got = self.first_picture_on(server)
                self.assertEqual(graphics_libraries(program.pid), [],
                                 "a GL or driver library in the process")
                planes = [bytes(channel_as_shown(v, b) for v in plane)
                          for plane, b in zip((wanted.red, wanted.green, wanted.blue), bits)]
                self.assertEqual((got.width, got.height), (WIDTH, HEIGHT))
                for name, plane, shown in zip("RGB", planes, (got.red, got.green, got.blue)):
                    differ = sum(a != b for a, b in zip(plane, shown))
                    self.assertEqual(differ, 0, f"{name}: {differ} pixels differ from the 24-bit picture")
                self.quit_with_escape(program, window)

    def test_the_window_opens_on_the_screen_display_names(self):
        wanted = self.reference()
        server = XServer(screens=["1024x768x24", "800x600x24", "320x200x24"])
        self.addCleanup(server.stop)
        for number, size in ((1, (WIDTH, HEIGHT)), (2, (320, 200))):
            with self.subTest(screen=number):
                on = server.screen(number)
                program, window, got = self.first_picture_on(on)
                self.assertEqual(on.geometry(window), size)
                for other in (0, 1, 2):
                    found = server.xdotool("search", "--screen", str(other), "--onlyvisible", "--pid",
                                           str(program.pid), "--name", "^Velmora$", check=False)
                    self.assertEqual(found.stdout.split() != [], other == number,
                                     f"the window on screen {other}")
                if number == 2:
                    # Smaller than the picture: all of it, scaled down, keeping its shape,
                    # centred on black.
                    fit_w, left = 200 * WIDTH // HEIGHT, (320 - 200 * WIDTH // HEIGHT) // 2
                    raw = on.capture(window)
                    expected = Image(320, 200, *(
                        bytes(plane[(y * HEIGHT // 200) * WIDTH + (x - left) * WIDTH // fit_w]
                              if left <= x < left + fit_w else 0
                              for y in range(200) for x in range(320))
                        for plane in (wanted.red, wanted.green, wanted.blue)))
                    for name, a, b in zip("RGB", (expected.red, expected.green, expected.blue),
                                          (raw.red, raw.green, raw.blue)):
                        self.assertEqual(sum(p != q for p, q in zip(a, b)), 0, f"{name} channel")
                else:
                    self.assertEqual(got.red + got.green + got.blue,
                                     wanted.red + wanted.green + wanted.blue)
                self.quit_with_escape(program, window)
