# SPDX-License-Identifier: MIT
"""Game controllers in the window: SDL's virtual joystick, plugged into the real
program by a preloaded library (virtual_pad.c), steers exactly as the keys that its
buttons stand for do, plugged in or out while the program runs."""

import os
import time

from harness import STARTUP_SECONDS, ProgramTest, wait_for

PAD_LIBRARY = os.environ.get("VELMORA_VIRTUAL_PAD") or ""

# Button and stick presses against the keys they stand for, typed in one burst each
# side. Every case ends with the star at rest (drifts and spins cancel), so the
# final pictures compare pixel for pixel whenever they are taken.
def tap(name):
    return [f"press {name}", f"release {name}"]


def push(axis, value):
    return [f"axis {axis} {value}", f"axis {axis} 0"]


CASES = (
    ("D-pad and shoulder buttons",
     tap("dpright") + tap("dpright") + tap("dpdown") + tap("dpleft") + tap("dpleft") + tap("dpup")
     + tap("rightshoulder") + tap("rightshoulder") + tap("leftshoulder"),
     ["r", "r", "d", "l", "l", "u", "plus", "plus", "minus"]),
    ("the left stick past its dead zone",
     push("leftx", 32767) + push("leftx", 20000) + push("lefty", 32767) + push("leftx", -32768)
     + push("leftx", -20000) + push("lefty", -20000) + push("lefty", 12000),
     ["r", "r", "d", "l", "l", "u"]),
    ("face buttons: Y and B turn clockwise, X back, A freezes the panel",
     tap("y") + tap("x") + tap("b") + tap("dpright") + tap("a") + tap("x") + tap("dpleft") + tap("a"),
     ["f", "b", "f", "r", "space", "b", "l", "space"]),
)


class Controller(ProgramTest):
    def setUp(self):
        if not os.access(PAD_LIBRARY, os.R_OK):
            self.fail("VELMORA_VIRTUAL_PAD does not name the virtual controller library "
                      f"({PAD_LIBRARY!r}); ctest sets it")

    def start_with_pad(self):
        """The program with the virtual controller library; the controller is not
        plugged in yet."""
        folder = self.temp_dir()
        fifo = os.path.join(folder, "pad")
        os.mkfifo(fifo)
        # Read and write: never blocks, and the program's end never closes it under us.
        writer = os.open(fifo, os.O_RDWR)
        self.addCleanup(os.close, writer)
        log = os.path.join(folder, "log")
        asan = ":".join(filter(None, (self.x.env.get("ASAN_OPTIONS"), "verify_asan_link_order=0")))
        env = dict(self.x.env, LD_PRELOAD=PAD_LIBRARY, VELMORA_PAD_FIFO=fifo, VELMORA_PAD_LOG=log,
                   ASAN_OPTIONS=asan)
        program = self.start(env)
        program.pad = writer
        program.pad_log = log
        return program, self.window_of(program)

    def pad(self, program, *lines):
        """Writes the lines at once, so they reach the program in one poll."""
        os.write(program.pad, "".join(f"{line}\n" for line in lines).encode())

    def pad_done(self, program, line, count=1):
        """Waits until the controller library has done `line` `count` times."""
        def done():
            if not program.running():
                raise AssertionError(f"the program ended (code {program.code}); "
                                     f"terminal: {program.terminal()!r}")
            if not os.path.exists(program.pad_log):
                return False
            with open(program.pad_log) as log:
                return log.read().splitlines().count(line) >= count
        wait_for(done, f"the virtual controller to do {line!r}")

    def plug_in(self, program, times=1):
        self.pad(program, "attach")
        self.pad_done(program, "opened", times)

    def picture(self, window):
        image = self.capture(window)
        return image.red + image.green + image.blue

    def settled(self, window, quiet=1.0):
        """The window's picture once it has not changed for `quiet` seconds."""
        last, since = self.picture(window), time.monotonic()
        deadline = since + STARTUP_SECONDS
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise AssertionError("the picture did not come to rest")
            time.sleep(0.05)
            now = self.picture(window)
            if now != last:
                last, since = now, time.monotonic()
        return last

    def assert_becomes(self, window, wanted, what):
        """Waits for the window to show exactly `wanted`; fails telling how far off."""
        last = [b""]

        def shown():
            last[0] = self.picture(window)
            return last[0] == wanted
        try:
            wait_for(shown, what)
        except AssertionError:
            got = last[0]
            differ = sum(a != b for a, b in zip(got, wanted)) if len(got) == len(wanted) else "all"
            self.fail(f"{what}: {differ} of {len(wanted)} pixel channels differ")

    def test_buttons_and_stick_steer_exactly_like_their_keys(self):
        for what, lines, keys in CASES:
            with self.subTest(what):
                typed = self.start()
                window = self.window_of(typed)
                start = self.settled(window, quiet=0.3)
                self.key(window, *keys)
                wanted = self.settled(window)
                self.assertNotEqual(wanted, start, f"the keys {keys} changed nothing")
                self.quit_with_escape(typed, window)

                steered, window = self.start_with_pad()
                self.plug_in(steered)
                self.pad(steered, *lines)
                self.assert_becomes(window, wanted, f"the picture after {what}")
                self.quit_with_escape(steered, window)

    def test_start_quits_and_back_with_start_breaks(self):
        for lines, code, terminal in ((tap("start"), 0, b""),
                                      (["press back"] + tap("start") + ["release back"], 255, b"^C\r\n")):
            with self.subTest(lines=lines):
                program, window = self.start_with_pad()
                self.plug_in(program)
                self.pad(program, *lines)
                self.assertEqual(program.wait(), code, f"terminal: {program.terminal()!r}")
                self.assertEqual(program.terminal(), terminal)

    def test_plugged_in_and_out_while_running(self):
        program, window = self.start_with_pad()
        start = self.settled(window, quiet=0.3)
        # Nothing plugged in: the keys work as ever.
        self.key(window, "r", "l")
        moved = self.settled(window)
        self.assertNotEqual(moved, start)

        # Plugged in: at once a controller; the star goes back.
        self.plug_in(program)
        self.pad(program, *tap("dpleft"), *tap("dpright"))
        self.assert_becomes(window, start, "the picture after D-pad left, right")

        # Unplugged while a button is held: one press, and no repeats once it is gone,
        # so one key r stops the drift. Repeats would leave it drifting.
        self.pad(program, "press dpleft", "detach")
        self.pad_done(program, "detach")
        time.sleep(1.0)  # well past the repeat delay
        self.key(window, "r")
        rest = self.settled(window)

        # And in again, as a new controller.
        self.plug_in(program, times=2)
        self.pad(program, *tap("dpright"), *tap("dpleft"))
        self.assertNotEqual(self.settled(window), rest, "the controller plugged in again did nothing")
        self.key(window, "l", "r")
        self.assert_becomes(window, rest, "the picture after the keys l r")
        self.quit_with_escape(program, window)
