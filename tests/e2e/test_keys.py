# SPDX-License-Identifier: MIT
"""Single-key commands typed into the window, the break key and Ctrl+C."""

import math
import os
import signal
import time
import unittest

from harness import ProgramTest, bounding_box, tip_angle, wait_for

MIN_X, MIN_Y, MAX_X, MAX_Y = range(4)


class Commands(ProgramTest):
    def running_star(self):
        program = self.start()
        window = self.window_of(program)
        return program, window, self.star_points(self.capture(window))

    def wait_for_box(self, window, good, what):
        """The star's bounding box once `good(box)` holds."""
        def probe():
            box = bounding_box(self.star_points(self.capture(window)))
            return box if good(box) else None
        return wait_for(probe, what)

    def test_drift(self):
        # key -> the bounding-box edge that stays in view while the star drifts, its
        # direction, and the two edges of the other axis that must not move.
        cases = (("r", MIN_X, +1, (MIN_Y, MAX_Y)), ("l", MAX_X, -1, (MIN_Y, MAX_Y)),
                 ("d", MIN_Y, +1, (MIN_X, MAX_X)), ("u", MAX_Y, -1, (MIN_X, MAX_X)))
        for key, edge, sign, fixed in cases:
            with self.subTest(key=key):
                program, window, before = self.running_star()
                start = bounding_box(before)
                self.key(window, key)
                box = self.wait_for_box(window, lambda b: abs(b[edge] - start[edge]) >= 12,
                                        f"the star to drift after '{key}'")
                self.assertGreater(sign * (box[edge] - start[edge]), 0,
                                   f"'{key}' moved the star the wrong way: {start} -> {box}")
                for other in fixed:
                    self.assertLessEqual(abs(box[other] - start[other]), 1,
                                         f"'{key}' also moved the other axis: {start} -> {box}")
                self.quit_with_escape(program, window)

    def test_spin(self):
        # Angles grow clockwise on the screen (y points down).
        for key, sign in (("f", +1), ("b", -1)):
            with self.subTest(key=key):
                program, window, before = self.running_star()
                start = tip_angle(before)
                self.key(window, key)

                def turned():
                    angle = tip_angle(self.star_points(self.capture(window)))
                    # tips repeat every 72 degrees: compare within one period
                    delta = (angle - start + math.pi / 5) % (2 * math.pi / 5) - math.pi / 5
                    return delta if abs(delta) >= 0.1 else None
                delta = wait_for(turned, f"the star to turn after '{key}'")
                self.assertGreater(sign * delta, 0, f"'{key}' turned the star the wrong way")
                self.quit_with_escape(program, window)

    def test_radius_changes_once_per_key_press(self):
        # Six presses change the radius 0.6 by 0.03; the star is 347 px wide at 0.6.
        for key, expected_width in (("plus", 347 * 0.63 / 0.6), ("minus", 347 * 0.57 / 0.6)):
            with self.subTest(key=key):
                program, window, before = self.running_star()
                start = bounding_box(before)
                # Keys are taken one per frame, in order: once the star drifts left, all
                # six presses have been applied.
                self.key(window, *[key] * 6, "l")
                box = self.wait_for_box(window, lambda b: b[MAX_X] <= start[MAX_X] - 30,
                                        "the star to drift after the radius keys")
                for _ in range(3):  # the width stays put while the star drifts on
                    width = box[MAX_X] - box[MIN_X]
                    self.assertLessEqual(abs(width - expected_width), 2.5,
                                         f"after six '{key}': {start} -> {box}")
                    last = box[MAX_X]
                    box = self.wait_for_box(window, lambda b: b[MAX_X] <= last - 8,
                                            "the star to drift on")
                self.quit_with_escape(program, window)


def sleeps_begun(pid):
    """Voluntary context switches of every thread of the process: each is a wait begun."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/status") as status:
            total += sum(int(line.split()[1]) for line in status if line.startswith("voluntary_ctxt_switches:"))
    return total


class Idle(ProgramTest):
    STILL_SECONDS = 4

    def test_a_still_star_sleeps_and_keys_after_that_act_one_a_frame(self):
        program = self.start()
        window = self.window_of(program)
        def wakeups_in(seconds):
            before = sleeps_begun(program.pid)
            time.sleep(seconds)  # the time measured
            return sleeps_begun(program.pid) - before
        # Its first frames drawn and its controllers started, it stops waking: at most
        # once a second (the plain loop wakes ten times).
        wait_for(lambda: wakeups_in(1) <= 1, "the program to sleep while nothing changes")
        woke = wakeups_in(self.STILL_SECONDS)
        self.assertLessEqual(woke, self.STILL_SECONDS,
                             f"{woke} wake-ups in {self.STILL_SECONDS} s with nothing on the screen changing")
        # Six radius steps, then a drift: each key in a frame of its own, in order,
        # none lost by the sleep they woke.
        start = bounding_box(self.star_points(self.capture(window)))
        self.key(window, *["plus"] * 6, "l")

        def drifted():
            box = bounding_box(self.star_points(self.capture(window)))
            return box if box[MAX_X] <= start[MAX_X] - 30 else None
        box = wait_for(drifted, "the star to drift after the radius keys")
        self.assertLessEqual(abs(box[MAX_X] - box[MIN_X] - 347 * 0.63 / 0.6), 2.5, f"{start} -> {box}")
        self.quit_with_escape(program, window)


class Interrupts(ProgramTest):
    def test_break_key_writes_ctrl_c_and_ends_with_255(self):
        program = self.start()
        window = self.window_of(program)
        self.key(window, "ctrl+Pause")
        self.assertEqual(program.wait(), 255)
        self.assertEqual(program.terminal(), b"^C\r\n")

    def test_ctrl_c_in_the_window_is_an_ordinary_key(self):
        program = self.start()
        window = self.window_of(program)
        self.key(window, "ctrl+c", "Escape")  # if Ctrl+C broke off, the code would be 255
        self.assertEqual(program.wait(), 0)
        self.assertEqual(program.terminal(), b"")

    def test_interrupt_signal_ends_with_255(self):
        program = self.start()
        self.window_of(program)
        os.kill(program.pid, signal.SIGINT)
        self.assertEqual(program.wait(), 255)


if __name__ == "__main__":
    unittest.main()
