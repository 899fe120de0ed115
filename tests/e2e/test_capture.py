# SPDX-License-Identifier: MIT
"""F12 and Shift+F12 in the real window: the pictures and recordings it writes, read
back with Pillow (a decoder of its own, not the one that wrote them), against the
headless program's frames of the same keys."""

import os
import shutil
import signal
import time
import unittest

import harness
from harness import HEIGHT, WIDTH, ProgramTest, wait_for

CAPTURE_TOOL = os.environ.get("VELMORA_CAPTURE") or os.path.join(
    harness.HERE, "..", "..", "build", "bin", "velmora_capture")
FULL_DISK = os.environ.get("VELMORA_FULL_DISK") or os.path.join(
    harness.HERE, "..", "..", "build", "tests", "libvelmora_full_disk.so")
FRAMES = 120
RECORDING = "Velmora — recording"


def pillow():
    try:
        from PIL import Image
    except ImportError:
        raise AssertionError("Pillow is missing: install the Debian package python3-pil")
    return Image


_headless = {}


def headless_frames(keys, folder):
    """The headless program's frames (RGB bytes) with `keys` typed from its second on."""
    if keys not in _headless:
        import subprocess
        if not os.access(CAPTURE_TOOL, os.X_OK):
            raise AssertionError(f"no capture tool at {CAPTURE_TOOL}: build velmora_capture")
        out = os.path.join(folder, "frames-" + (keys or "still"))
        done = subprocess.run([CAPTURE_TOOL, out, str(FRAMES), keys], capture_output=True, timeout=120)
        if done.returncode != 0:
            raise AssertionError(f"velmora_capture failed: {done.stderr.decode(errors='replace')}")
        header = f"P6\n{WIDTH} {HEIGHT}\n255\n".encode()
        frames = []
        for i in range(FRAMES):
            with open(os.path.join(out, f"frame-{i:04d}.ppm"), "rb") as f:
                frames.append(f.read()[len(header):])
        _headless[keys] = frames
    return _headless[keys]


def full_disk():
    if not os.path.exists(FULL_DISK):
        raise AssertionError(f"no full-disk library at {FULL_DISK}: build velmora_full_disk")
    return FULL_DISK


def read_png(path):
    image = pillow().open(path)
    image.load()
    return image


def read_gif(path):
    """Each frame as shown (RGB bytes) and its time on screen in milliseconds."""
    image = pillow().open(path)
    frames = []
    for i in range(image.n_frames):
        image.seek(i)
        frames.append((image.convert("RGB").tobytes(), image.info.get("duration")))
    return frames


class CaptureTest(ProgramTest):

    def setUp(self):
        self.home = self.temp_dir()
        self.pictures = os.path.join(self.home, "Bilder")
        os.mkdir(self.pictures)
        config = os.path.join(self.home, "config")
        os.mkdir(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_PICTURES_DIR="$HOME/Bilder"\n')
        self.stderr = os.path.join(self.home, "stderr")

    def env(self, **extra):
        if "LD_PRELOAD" in extra:
            # A sanitizer build's runtime would refuse to start behind the test's library.
            extra.setdefault("ASAN_OPTIONS", harness.options(self.x.env.get("ASAN_OPTIONS"),
                                                             "verify_asan_link_order=0"))
        return dict(self.x.env, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"), **extra)

    def run_program(self, **extra):
        program = self.start(self.env(**extra), redirect={2: self.stderr})
        return program, self.window_of(program)

    def readable_install(self):
        root = self.temp_dir()
        os.makedirs(os.path.join(root, "bin"))
        binary = shutil.copy(harness.BIN, os.path.join(root, "bin", "velmora"))
        shutil.copytree(harness.GRAPH_DIR, os.path.join(root, "share", "velmora", "Graph"))
        for folder, _, files in os.walk(root):
            os.chmod(folder, 0o755)
            for name in files:
                path = os.path.join(folder, name)
                os.chmod(path, 0o755 if path == binary else 0o644)
        return binary

    def errors(self):
        with open(self.stderr, "rb") as f:
            return f.read()

    def files(self):
        return sorted(os.listdir(self.pictures))

    def wait_for_files(self, count, suffix):
        return wait_for(lambda: (lambda names: names if len(names) >= count else None)(
            [n for n in self.files() if n.endswith(suffix)]), f"{count} {suffix} file(s) in {self.pictures}")

    def title(self, window):
        return self.x.xdotool("getwindowname", str(window)).stdout.strip()

    def wait_for_title(self, window, title):
        wait_for(lambda: self.title(window) == title, f"the title {title!r}")

    def spin(self, window):
        """Starts the star spinning and waits until the window shows it."""
        still = self.capture(window)
        self.key(window, "f")
        wait_for(lambda: self.capture(window).red != still.red, "the star to turn after f")

    def end(self, program, window):
        self.quit_with_escape(program, window)
        self.assertEqual(program.terminal(), b"")

    def assert_one_of(self, rgb, frames, what):
        if rgb not in frames:
            count, index = min((sum(a != b for a, b in zip(rgb, f)), i) for i, f in enumerate(frames))
            near = frames[index]
            where = [(i // 3 % WIDTH, i // 3 // WIDTH) for i in range(0, len(rgb), 3) if rgb[i:i + 3] != near[i:i + 3]]
            self.fail(f"{what} is none of the headless frames; the nearest, {index}, differs in {count} bytes, "
                      f"first at {where[:8]}")


class Picture(CaptureTest):
    screen = None

    def test_picture_at_each_scale_is_the_frame_shown(self):
        for scale in (1, 2, 3):
            with self.subTest(scale=scale):
                self.use_server(WIDTH * scale, HEIGHT * scale)
                for name in self.files():
                    os.remove(os.path.join(self.pictures, name))
                program, window = self.run_program()
                self.assertEqual(self.x.geometry(window), (WIDTH * scale, HEIGHT * scale))
                self.key(window, "F12")
                name, = self.wait_for_files(1, ".png")
                self.assertRegex(name, r"^velmora-\d{8}-\d{6}\.png$")
                image = read_png(os.path.join(self.pictures, name))
                self.assertEqual((image.mode, image.size), ("P", (WIDTH, HEIGHT)))
                self.assertEqual(len(image.getpalette()) // 3, 16, "the 16 colours, no more")
                self.assert_one_of(image.convert("RGB").tobytes(), headless_frames("", self.home)[:2],
                                   f"the picture at {scale}x")
                self.end(program, window)
                self.assertEqual(self.files(), [name], "nothing else is left")
                self.assertEqual(self.errors(), b"")


class Pictures(CaptureTest):

    def test_a_name_that_exists_is_never_replaced(self):
        # Every name of the coming seconds is taken, so the picture gets a -2.
        now = time.time()
        taken = {time.strftime("velmora-%Y%m%d-%H%M%S.png", time.localtime(now + s)) for s in range(-1, 60)}
        for name in taken:
            with open(os.path.join(self.pictures, name), "w") as f:
                f.write("someone's")
        program, window = self.run_program()
        self.key(window, "F12")
        new = wait_for(lambda: [n for n in self.files() if n not in taken], "a new picture")
        self.assertEqual(len(new), 1)
        self.assertRegex(new[0], r"^velmora-\d{8}-\d{6}-2\.png$")
        self.assertIn(new[0][:-6] + ".png", taken)
        read_png(os.path.join(self.pictures, new[0]))
        for name in taken:
            with open(os.path.join(self.pictures, name)) as f:
                self.assertEqual(f.read(), "someone's")
        self.end(program, window)

    def test_full_disk_says_so_and_leaves_nothing(self):
        program, window = self.run_program(LD_PRELOAD=full_disk(), VELMORA_DISK_ROOM="0")
        self.key(window, "F12")
        line = f"Velmora: could not save the picture in {self.pictures}: No space left on device\n".encode()
        wait_for(lambda: self.errors() == line, "the line on standard error")
        self.spin(window)
        self.assertEqual(self.files(), [])
        self.end(program, window)

    def test_read_only_folder_says_where_and_the_program_goes_on(self):
        user = None
        if os.geteuid() == 0:
            # Root writes anywhere: the program runs as nobody.
            import grp
            import pwd
            user = (pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)
            for folder in (self.home, os.path.join(self.home, "config")):
                os.chmod(folder, 0o755)
            os.chown(self.home, *user)
            # The build may sit where nobody cannot reach (a checkout in /root): a copy
            # of the program and its data that every user can read.
            binary = self.readable_install()
        else:
            binary = harness.BIN
        os.chmod(self.pictures, 0o555)
        program = self.start(self.env(), redirect={2: self.stderr}, user=user, binary=binary)
        window = self.window_of(program)
        self.key(window, "F12")
        line = f"Velmora: could not save the picture in {self.pictures}: Permission denied\n".encode()
        wait_for(lambda: self.errors() == line, "the line on standard error")
        self.spin(window)
        self.assertEqual(self.files(), [])
        self.end(program, window)

    def test_missing_folder_says_where_and_the_program_goes_on(self):
        os.rmdir(self.pictures)
        program, window = self.run_program()
        self.key(window, "F12")
        line = f"Velmora: could not save the picture in {self.pictures}: No such file or directory\n".encode()
        wait_for(lambda: self.errors() == line, "the line on standard error")
        self.spin(window)  # still running, still steered
        self.key(window, "shift+F12")
        wait_for(lambda: self.errors() == line + line.replace(b"save the picture", b"record"),
                 "the recording's line on standard error")
        self.assertEqual(self.title(window), "Velmora")
        self.end(program, window)
        self.assertFalse(os.path.exists(self.pictures))


class Recording(CaptureTest):

    def recorded(self):
        name, = self.wait_for_files(1, ".gif")
        self.assertRegex(name, r"^velmora-\d{8}-\d{6}\.gif$")
        self.assertEqual(self.files(), [name], "nothing else is left")
        return read_gif(os.path.join(self.pictures, name))

    def test_recording_is_the_frames_shown_100_ms_each(self):
        program, window = self.run_program()
        self.spin(window)
        # A few frames on, the turning star is the headless one frame for frame.
        for _ in range(3):
            shown = self.capture(window)
            wait_for(lambda: self.capture(window).red != shown.red, "another frame")
        self.key(window, "shift+F12")
        self.wait_for_title(window, RECORDING)
        time.sleep(1.5)  # a run of frames to record
        self.key(window, "shift+F12")
        self.wait_for_title(window, "Velmora")
        frames = self.recorded()
        spinning = headless_frames("f", self.home)
        self.assertGreaterEqual(len(frames), 12)
        start = spinning.index(frames[0][0])
        for i, (rgb, duration) in enumerate(frames[:-1]):
            self.assertEqual(rgb, spinning[start + i], f"frame {i}")
            self.assertEqual(duration, 100, f"frame {i}")
        self.assertEqual(frames[-1][0], spinning[start + len(frames) - 1])
        self.assertEqual(frames[-1][1] % 100, 0)
        self.end(program, window)

    def test_a_still_picture_is_one_frame_held(self):
        program, window = self.run_program()
        self.key(window, "shift+F12")
        self.wait_for_title(window, RECORDING)
        time.sleep(1)
        self.key(window, "shift+F12")
        self.wait_for_title(window, "Velmora")
        frames = self.recorded()
        # The program's first frames, then the same frame for the rest of the second.
        still = headless_frames("", self.home)
        self.assertEqual(still[2:], [still[1]] * (len(still) - 2))
        self.assertLessEqual(len(frames), 2)
        self.assertEqual([rgb for rgb, _ in frames], still[2 - len(frames):2])
        self.assertGreaterEqual(sum(d for _, d in frames), 900)
        self.assertEqual([d % 100 for _, d in frames], [0] * len(frames))
        self.end(program, window)

    def test_escape_and_ctrl_break_keep_the_recording_whole(self):
        for keys, code, console in ((("Escape",), 0, b""), (("ctrl+Pause",), 255, b"^C\r\n")):
            with self.subTest(keys=keys):
                for name in self.files():
                    os.remove(os.path.join(self.pictures, name))
                program, window = self.run_program()
                self.key(window, "shift+F12")
                self.wait_for_title(window, RECORDING)
                self.spin(window)
                self.key(window, *keys)
                self.assertEqual(program.wait(), code)
                self.assertEqual(program.terminal(), console)
                frames = self.recorded()
                self.assertGreaterEqual(len(frames), 2)
                self.assertEqual(self.errors(), b"")

    def test_disk_filling_up_ends_it_saying_so_and_leaves_nothing(self):
        program, window = self.run_program(LD_PRELOAD=full_disk(), VELMORA_DISK_ROOM="30000")
        self.key(window, "shift+F12")
        self.wait_for_title(window, RECORDING)
        self.spin(window)  # the turning star fills the room in a second or two
        self.wait_for_title(window, "Velmora — recording failed")
        self.assertEqual(self.errors(), f"Velmora: the recording in {self.pictures} stopped and was not saved: "
                                        "No space left on device\n".encode())
        self.assertEqual(self.files(), [])
        self.wait_for_title(window, "Velmora")
        self.end(program, window)

    def test_killed_or_interrupted_leaves_nothing(self):
        for sig, code in ((signal.SIGKILL, -signal.SIGKILL), (signal.SIGINT, 255)):
            with self.subTest(signal=sig):
                program, window = self.run_program()
                self.key(window, "shift+F12")
                self.wait_for_title(window, RECORDING)
                self.spin(window)
                os.kill(program.pid, sig)
                self.assertEqual(program.wait(), code)
                self.assertEqual(self.files(), [])


if __name__ == "__main__":
    unittest.main()
