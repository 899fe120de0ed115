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
    """A press and its release; "N:name" for controller N."""
    pad, _, button = name.rpartition(":")
    prefix = f"{pad}:" if pad else ""
    return [f"{prefix}press {button}", f"{prefix}release {button}"]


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


def wake_ups(pid):
    """How often every thread of the process has been woken so far, from the
    scheduler's own counts."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as status:
            for line in status:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    total += int(line.split()[1])
    return total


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

    def plug_in_several(self, program, count, opened=None):
        self.pad(program, *(f"{n}:attach" for n in range(count)))
        self.pad_done(program, "opened", count if opened is None else opened)

    def changes_within(self, window, seconds):
        """How many times the picture changes in the next `seconds`."""
        changes, last = 0, self.picture(window)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            now = self.picture(window)
            changes += now != last
            last = now
        return changes

    def test_buttons_held_on_several_controllers_stop_when_let_go(self):
        # Each repeat is a key the program reads one a frame: were each controller
        # to repeat every frame, the queue would fill and the star go on growing for
        # a second and a half after the buttons are let go.
        for count in (2, 4):
            with self.subTest(controllers=count):
                program, window = self.start_with_pad()
                self.plug_in_several(program, count)
                start = self.settled(window, quiet=0.3)
                self.pad(program, *(f"{n}:press rightshoulder" for n in range(count)))
                time.sleep(3.0)
                self.pad(program, *(f"{n}:release rightshoulder" for n in range(count)))
                self.pad_done(program, f"{count - 1}:release rightshoulder")
                self.assertLessEqual(self.changes_within(window, 1.5), 2,
                                     "the picture went on changing after the buttons were let go")
                self.assertNotEqual(self.picture(window), start, "holding + grew nothing")
                self.quit_with_escape(program, window)

    def test_a_fifth_controller_is_read_once_one_of_four_goes(self):
        typed = self.start()
        window = self.window_of(typed)
        self.key(window, "plus", "plus", "r", "l")
        wanted = self.settled(window)
        self.quit_with_escape(typed, window)

        program, window = self.start_with_pad()
        self.plug_in_several(program, 5, opened=4)
        self.pad(program, "0:detach")
        self.pad_done(program, "opened", 5)
        self.pad(program, *tap("4:rightshoulder"), *tap("4:rightshoulder"), *tap("4:dpright"),
                 *tap("4:dpleft"))
        self.assert_becomes(window, wanted, "the picture after the fifth controller's + + r l")
        self.quit_with_escape(program, window)

    def test_an_idle_controller_lets_the_program_sleep(self):
        program, window = self.start_with_pad()
        self.plug_in_several(program, 1)
        self.settled(window, quiet=0.5)
        before, since = wake_ups(program.pid), time.monotonic()
        time.sleep(3.0)
        rate = (wake_ups(program.pid) - before) / (time.monotonic() - since)
        # Ten frames a second wake it some twenty times; polling a controller every
        # millisecond would wake it a thousand.
        self.assertLess(rate, 30, f"{rate:.0f} wake-ups a second with an idle controller")
        # A press is still seen within a frame or so.
        self.pad(program, *tap("start"))
        self.assertEqual(program.wait(), 0)
