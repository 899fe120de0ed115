# SPDX-License-Identifier: MIT
"""Game controllers in the Windows program under Wine: our stand-in XInput DLL
(xinput_script.c) in the prefix's System32, loaded by a DLL override, plays a script
of controller readings, and the window must show exactly the Linux program's frames
for the keys the buttons stand for; Start and Back+Start end it as ESC and Ctrl+Break
do; controllers plugged in and out while it runs; the older XInput DLLs when the
newer are missing, and none at all."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_wine  # noqa: E402
import wine  # noqa: E402
from test_wine import Program, WineProgramTest, console_bytes, planes, wait_for, windows_path  # noqa: E402

SCRIPT_DLL = os.environ.get("VELMORA_XINPUT_SCRIPT", "")
XINPUTS = ("xinput1_4", "xinput1_3", "xinput9_1_0")  # the order the program tries them


def setUpModule():
    if not os.path.isfile(SCRIPT_DLL):
        raise AssertionError(f"no stand-in XInput DLL at {SCRIPT_DLL!r} (VELMORA_XINPUT_SCRIPT): "
                             "`make windows` builds it")
    test_wine.setUpModule()


def tap(slot, button):
    return [f"press {slot} {button}", f"release {slot} {button}"]


def push(slot, x, y):
    return [f"stick {slot} {x} {y}", f"stick {slot} 0 0"]


# Controller scripts against the keys their buttons stand for; each ends with the
# star at rest, so the last picture compares whenever it is taken. XInput's stick
# has +Y up.
CASES = (
    ("D-pad and shoulder buttons", 0,
     tap(0, "right") + tap(0, "right") + tap(0, "down") + tap(0, "left") + tap(0, "left") + tap(0, "up")
     + tap(0, "rshoulder") + tap(0, "rshoulder") + tap(0, "lshoulder"),
     "rrdllu++-"),
    ("the left stick past half-way, in the fourth slot", 3,
     push(3, 32767, 0) + push(3, 20000, 0) + push(3, 0, -32768) + push(3, -32768, 0)
     + push(3, -20000, 0) + push(3, 0, 20000) + push(3, 0, -12000),
     "rrdllu"),
    # The lower slot first: the program asks the slots in order, so a turn from one to
    # the next is read in the same poll and the keys come one a frame, as typed.
    ("face buttons on two controllers: Y and B clockwise, X back, A freezes", (1, 2),
     tap(1, "y") + tap(1, "x") + tap(1, "b") + tap(2, "right") + tap(2, "a") + tap(2, "x") + tap(2, "left")
     + tap(2, "a"),
     "fbfr bl "),
)


class Controller(WineProgramTest):
    def use_script_dll(self, name=XINPUTS[0]):
        """Our DLL as System32's `name`, Wine's own put back afterwards; the ones the
        program would try first are turned off."""
        installed = self.__dict__.setdefault("installed", set())
        if name not in installed:
            system32 = os.path.join(wine.prefix(), "drive_c", "windows", "system32")
            target, saved = os.path.join(system32, name + ".dll"), os.path.join(system32, name + ".dll.wine")
            if not os.path.exists(saved):  # else a run that was killed left it there
                os.replace(target, saved)
            self.addCleanup(os.replace, saved, target)
            shutil.copyfile(SCRIPT_DLL, target)
            installed.add(name)
        before = XINPUTS[:XINPUTS.index(name)]
        return ";".join([f"{n}=" for n in before] + [f"{name}=n"])

    def start_with_pad(self, overrides=None):
        """The program with the script DLL (as xinput1_4 unless `overrides` says
        otherwise); nothing plugged in yet."""
        folder = tempfile.mkdtemp(prefix="pad-", dir=test_wine.BUILD or None)
        self.addCleanup(shutil.rmtree, folder, True)
        script, log = os.path.join(folder, "script"), os.path.join(folder, "log")
        open(script, "w").close()
        overrides = self.use_script_dll() if overrides is None else overrides
        env = wine.env(self.x.display, WINEDLLOVERRIDES=f"mscoree,mshtml=;{overrides}",
                       VELMORA_PAD_SCRIPT=windows_path(script), VELMORA_PAD_LOG=windows_path(log))
        exe = os.path.join(test_wine.FOLDERS["non-ASCII"], "velmora.exe")
        program = Program(env, binary=wine.wine64(), args=[exe])
        self.addCleanup(program.kill)
        program.script, program.log, program.written = script, log, 0
        return program

    def pad(self, program, *lines):
        with open(program.script, "a") as f:
            f.write("".join(f"{line}\n" for line in lines))
        program.written += len(lines)

    def log(self, program):
        if not os.path.exists(program.log):
            return []
        with open(program.log) as f:
            return f.read().splitlines()

    def pad_done(self, program):
        """Waits until the script has done every line written so far."""
        def done():
            if not program.running():
                raise AssertionError(f"the program ended (code {program.code}); "
                                     f"console: {program.terminal()!r}")
            return sum(line.startswith("did ") for line in self.log(program)) >= program.written
        wait_for(done, "the controller script to be played to its end", timeout=30)

    def asks(self, program, slot):
        """When the program asked about `slot` (ms) and what it heard."""
        found = []
        for line in self.log(program):
            words = line.split()
            if words[:2] == ["ask", str(slot)]:
                found.append((int(words[2]), words[3]))
        return found

    def at_rest(self, keys):
        frames = self.frames(keys)
        self.assertEqual(frames[-1], frames[-2], f"the keys {keys!r} leave the star moving")
        return frames[-1]

    def assert_shows(self, window, wanted, what):
        last = [None]

        def shown():
            last[0] = planes(self.capture(window))
            return last[0] == wanted
        try:
            wait_for(shown, what, timeout=30)
        except AssertionError:
            differ = sum(a != b for mine, theirs in zip(last[0], wanted) for a, b in zip(mine, theirs))
            self.fail(f"{what}: {differ} pixel channels differ from the Linux program's frame")

    def test_buttons_and_stick_steer_exactly_like_their_keys(self):
        for what, slots, lines, keys in CASES:
            with self.subTest(what), self.case(self.start_with_pad()) as program:
                wanted = self.at_rest(keys)
                window = self.shown_window(program)
                slots = slots if isinstance(slots, tuple) else (slots,)
                self.pad(program, *[f"plug {slot}" for slot in slots], *lines)
                self.pad_done(program)
                self.assert_shows(window, wanted, f"the picture after {what}")
                self.key(window, "Escape")
                self.assertEqual(program.wait(30), 0)

    def test_start_quits_and_back_with_start_breaks(self):
        for lines, code, console in ((tap(0, "start"), 0, b""),
                                     (["press 0 back"] + tap(0, "start") + ["release 0 back"], 255, b"^C\r\n")):
            with self.subTest(lines=lines), self.case(self.start_with_pad()) as program:
                self.shown_window(program)
                self.pad(program, "plug 0", *lines)
                self.assertEqual(program.wait(30), code, f"console: {program.terminal()!r}")
                self.assertEqual(console_bytes(program.terminal()), console)

    def settled(self, window, quiet=1.0):
        """The picture once it has not changed for `quiet` seconds."""
        last, since = planes(self.capture(window)), time.monotonic()
        deadline = since + 30
        while time.monotonic() - since < quiet:
            if time.monotonic() > deadline:
                raise AssertionError("the picture did not come to rest")
            time.sleep(0.05)
            now = planes(self.capture(window))
            if now != last:
                last, since = now, time.monotonic()
        return last

    def test_plugged_in_and_out_while_running(self):
        program = self.start_with_pad()
        window = self.shown_window(program)
        time.sleep(3)  # nothing plugged in: the empty slots are asked a few times

        # Plugged in: found at the slot's next look, and it steers (a frame's drift left).
        self.pad(program, "plug 1", *tap(1, "left"), *tap(1, "right"))
        self.pad_done(program)
        self.assert_shows(window, self.at_rest("lr"), "the picture after D-pad left, right")

        # Unplugged while a button is held: one press, and no repeats once it is gone,
        # so one key R stops the drift. Repeats would leave it drifting.
        self.pad(program, "press 1 left", "unplug 1")
        self.pad_done(program)
        time.sleep(1.0)  # well past the repeat delay
        self.key(window, "r")
        rest = self.settled(window)

        # And in again: a frame's drift right, then one left, back where it was.
        self.pad(program, "plug 1", *tap(1, "right"), *tap(1, "left"))
        self.pad_done(program)
        self.assertNotEqual(self.settled(window), rest, "the controller plugged in again did nothing")
        self.pad(program, *tap(1, "left"), *tap(1, "right"))
        self.pad_done(program)
        self.assert_shows(window, rest, "the picture after D-pad left, right")
        self.key(window, "Escape")
        self.assertEqual(program.wait(30), 0)

        # An empty slot is slow to ask: about once a second, never more often; a
        # plugged-in one at each poll, one or two a frame, never in a loop of its own.
        for slot in (0, 2, 3):
            times = [ms for ms, _ in self.asks(program, slot)]
            gaps = [b - a for a, b in zip(times, times[1:])]
            self.assertGreaterEqual(len(gaps), 3, f"slot {slot} was hardly asked")
            self.assertGreaterEqual(min(gaps), 900, f"slot {slot}, empty, asked too often: {gaps}")
            self.assertLessEqual(max(gaps), 2500, f"slot {slot}, empty, not asked for too long: {gaps}")
        connected = [ms for ms, state in self.asks(program, 1) if state == "connected"]
        busiest = max(sum(1 for t in connected if s <= t < s + 1000) for s in connected)
        self.assertLessEqual(busiest, 30, "a plugged-in slot asked more than a poll a frame")

    def test_older_xinput_and_none(self):
        # Each older DLL with the newer ones missing; then none at all, where the
        # program runs as ever and the keys steer it.
        for name in XINPUTS[1:] + (None,):
            with self.subTest(xinput=name):
                overrides = self.use_script_dll(name) if name else ";".join(f"{n}=" for n in XINPUTS)
                with self.case(self.start_with_pad(overrides)) as program:
                    window = self.shown_window(program)
                    still = planes(self.capture(window))
                    if name:
                        self.pad(program, "plug 0", *tap(0, "right"))
                        self.pad_done(program)
                    else:
                        self.key(window, "r")
                        self.assertEqual(self.log(program), [], "an XInput was loaded")
                    wait_for(lambda: planes(self.capture(window)) != still, "the star to drift", timeout=30)
                    frames = self.frames("r")
                    for _ in range(3):
                        self.assert_matches_a_frame(self.capture(window), frames, f"after R, {name}")
                    self.key(window, "Escape")
                    self.assertEqual(program.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
