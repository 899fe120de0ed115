# SPDX-License-Identifier: MIT
"""The Windows program from its zip, under Wine on an Xvfb of its own: the folder's
contents, the first frame and the keys' frames pixel for pixel against the Linux
program's, the exit codes and the console lines.

Wine's console wraps each write in cursor hide/show sequences of its own; those two
sequences are taken out before the bytes are compared, nothing else.
"""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from harness import HEIGHT, WIDTH, Image, Program, ProgramTest, XServer, send_close_request, wait_for  # noqa: E402

import wine  # noqa: E402

import make_icon  # noqa: E402

ZIP = os.environ.get("VELMORA_WINDOWS_ZIP", "")
LINUX_CAPTURE = os.environ.get("VELMORA_LINUX_CAPTURE", "")
BUILD = os.environ.get("VELMORA_WINDOWS_BUILD", "")
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")

NOT_FOUND = b"InitGraph (Device driver file not found (EGAVGA.BGI))\r\n"
NO_DISPLAY = b"No graphics hardware detected\x07\r\n"
WINE_START_SECONDS = 120  # a deadline for a hang, not a speed test
FRAMES = 80  # ten frames a second: eight seconds after a key is far more than a test waits


def console_bytes(raw):
    return raw.replace(b"\x1b[?25l", b"").replace(b"\x1b[?25h", b"")


def windows_path(path):
    """A Linux path as Wine's drive Z: sees it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    header = f"P6\n{WIDTH} {HEIGHT}\n255\n".encode()
    if not data.startswith(header):
        raise AssertionError(f"{path}: not a {WIDTH}x{HEIGHT} PPM picture")
    pixels = data[len(header):]
    return (pixels[0::3], pixels[1::3], pixels[2::3])


def linux_frames(keys, folder):
    """The Linux program's frames with `keys` typed from its second frame on."""
    if not os.access(LINUX_CAPTURE, os.X_OK):
        raise AssertionError(f"no Linux capture tool at {LINUX_CAPTURE!r} (VELMORA_LINUX_CAPTURE): "
                             "`make test-windows` builds it")
    out = os.path.join(folder, keys or "still")
    done = subprocess.run([LINUX_CAPTURE, out, str(FRAMES), keys], capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError(f"velmora_capture failed: {done.stderr.decode(errors='replace')}")
    return [read_ppm(os.path.join(out, f"frame-{i:04d}.ppm")) for i in range(FRAMES)]


RT_ICON, RT_GROUP_ICON, RT_VERSION = 3, 14, 16
ICON_SIZES = (16, 24, 32, 48, 256)


def pe_resources(path):
    """The resources of a PE file as {(type, id): bytes}, the first language of each."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise AssertionError(f"{path}: not a PE file")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x20B:
        raise AssertionError(f"{path}: not a 64-bit program")
    root_rva = struct.unpack_from("<I", data, optional + 112 + 2 * 8)[0]  # data directory 2

    def offset_of(rva):
        for i in range(sections):
            size, address, _, raw = struct.unpack_from("<IIII", data, optional + optional_size + 40 * i + 8)
            if address <= rva < address + max(size, 1):
                return raw + rva - address
        raise AssertionError(f"{path}: address {rva:#x} is in no section")

    root = offset_of(root_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", data, root + directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, root + directory + 16 + 8 * i)
            yield name, target

    found = {}
    for kind, types in entries(0):
        for name, names in entries(types & 0x7FFFFFFF):
            language = next(entries(names & 0x7FFFFFFF))[1]
            rva, size = struct.unpack_from("<II", data, root + language)
            found[(kind, name)] = data[offset_of(rva):offset_of(rva) + size]
    return found


def version_strings(block):
    """The strings of a version resource's StringFileInfo, as {name: value}."""
    def node(at):
        length, value_length, kind = struct.unpack_from("<HHH", block, at)
        end = block.index(b"\0\0", at + 6)
        while (end - at - 6) % 2:
            end = block.index(b"\0\0", end + 1)
        key = block[at + 6:end].decode("utf-16-le")
        body = (end + 2 + 3) & ~3
        return at + length, key, value_length, kind, body

    strings = {}

    def walk(at, stop):
        while at < stop:
            after, key, value_length, kind, body = node(at)
            if kind == 1 and value_length:  # a string: its length counts UTF-16 units
                strings[key] = block[body:body + 2 * value_length].decode("utf-16-le").rstrip("\0")
            else:
                children = (body + (value_length if kind == 0 else 2 * value_length) + 3) & ~3
                walk(children, after)
            at = (after + 3) & ~3
    walk(0, len(block))
    return strings


def markdown_table(text, heading):
    """The body rows of the first table under `heading` in a Markdown text, as cells."""
    lines = text.split(f"\n{heading}\n", 1)[1].splitlines()
    first = next(i for i, line in enumerate(lines) if line.startswith("|"))
    rows = []
    for line in lines[first + 2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows


def text_table(text, heading):
    """The rows of the first table under `heading` in a plain text, columns set apart
    by two spaces or more, as cells."""
    for paragraph in text.split(f"\n{heading}\n", 1)[1].split("\n\n"):
        lines = paragraph.splitlines()
        if lines and all(re.search(r"\S {2,}\S", line) for line in lines):
            return [re.split(r" {2,}", line.strip()) for line in lines]
    return []


def cjk_folder(base, count):
    """A folder `count` CJK characters below `base`, in names of at most 85 of them
    (255 bytes, the most a Linux name holds)."""
    names, left, i = [], count, 0
    while left > 0:
        names.append(chr(0x4E00 + i) * min(85, left))
        left -= min(85, left)
        i += 1
    return os.path.join(base, *names)


def planes(image):
    return (image.red, image.green, image.blue)


def differences(image, frame):
    """Where the picture differs from a frame: the count and the first few pixels."""
    found = [i for i in range(WIDTH * HEIGHT)
             if any(mine[i] != theirs[i] for mine, theirs in zip(planes(image), frame))]
    return len(found), [(i % WIDTH, i // WIDTH) for i in found[:5]]


def setUpModule():
    global FOLDERS, REFERENCE
    for tool in ("Xvfb", "xdotool", "xwd"):
        if not shutil.which(tool):
            raise AssertionError(f"{tool} is missing: scripts/install-deps --test installs it")
    wine.wine64()
    if not os.path.isfile(ZIP):
        raise AssertionError(f"no zip at {ZIP!r} (VELMORA_WINDOWS_ZIP): `make windows` writes it")
    work = tempfile.mkdtemp(prefix="wine-tests-", dir=BUILD or None)
    unittest.addModuleCleanup(shutil.rmtree, work, True)
    # The folder where a person unzipped it: a non-ASCII name, and one past 260 characters.
    FOLDERS = {}
    deep = os.path.join(*[f"a folder with a long name {i}" for i in range(100, 112)])
    for name, place in (("non-ASCII", "Spiele \u00fcber \u65e5\u672c \U0001F31F"), ("long", deep)):
        target = os.path.join(work, place)
        os.makedirs(target)
        with zipfile.ZipFile(ZIP) as z:
            z.extractall(target)
        FOLDERS[name] = os.path.join(target, "velmora")
    REFERENCE = os.path.join(work, "frames")


class WineProgramTest(ProgramTest):
    """A test class's Xvfb, with the Windows program started under Wine on it."""

    @classmethod
    def setUpClass(cls):
        cls.x = XServer(*cls.screen)
        cls.addClassCleanup(cls.x.stop)

    def setUp(self):
        # Every Wine process of the prefix ends with the test, so none outlives its display.
        self.addCleanup(wine.stop)

    def start_windows(self, folder="non-ASCII", through_cmd=False, display=True):
        exe = os.path.join(FOLDERS[folder] if folder in FOLDERS else folder, "velmora.exe")
        # From cmd.exe, as a person at a console starts it; else as Wine starts it.
        args = ["cmd.exe", "/c", windows_path(exe)] if through_cmd else [exe]
        program = Program(wine.env(self.x.display if display else None), binary=wine.wine64(), args=args)
        self.addCleanup(program.kill)
        return program

    def case(self, program):
        """Ends the program and Wine after one case of a table, whatever its outcome."""
        outer = self

        class Ending:
            def __enter__(self):
                return program

            def __exit__(self, *exc):
                program.kill()
                wine.stop()
                return False
        return Ending()

    def windows_of(self, program):
        # Started through cmd.exe, the program is not the process we started.
        found = self.x.xdotool("search", "--all", "--onlyvisible", "--name", "^Velmora$", check=False)
        return [int(w) for w in found.stdout.split()]

    def shown_window(self, program):
        def shown():
            if not program.running():
                raise AssertionError(f"the program ended (code {program.code}) before showing its "
                                     f"window; console: {program.terminal()!r}")
            windows = self.windows_of(program)
            return windows[0] if len(windows) == 1 else None
        # Wine's start of a program took over 30 s on a machine under heavy load.
        window = wait_for(shown, "the Velmora window", timeout=WINE_START_SECONDS)
        # The first frame shows the panel before its values; from the second on all
        # are alike until a key.
        settled = self.frames("")[1]
        wait_for(lambda: planes(self.capture(window)) == settled, "the still star", timeout=30)
        return window

    def key(self, window, *keys):
        # Real key events (XTEST) into the focused window, as a keyboard makes them:
        # Wine keeps its key state (Shift for "+") from those only. With no window
        # manager, the test gives the focus itself.
        self.x.xdotool("windowfocus", str(window), check=False)
        for key in keys:
            wait_for(lambda: self.x.xdotool("key", "--delay", "30", key, check=False).returncode == 0,
                     f"xdotool to send {key}", timeout=10)

    def frames(self, keys):
        cache = getattr(WineProgramTest, "_frames", {})
        WineProgramTest._frames = cache
        if keys not in cache:
            os.makedirs(REFERENCE, exist_ok=True)
            cache[keys] = linux_frames(keys, REFERENCE)
        return cache[keys]

    def assert_matches_a_frame(self, image, frames, what):
        if any(planes(image) == frame for frame in frames):
            return
        kept = os.path.join(REFERENCE, "mismatch-" + "".join(c if c.isalnum() else "-" for c in what) + ".ppm")
        with open(kept, "wb") as f:
            f.write(f"P6\n{image.width} {image.height}\n255\n".encode())
            f.write(bytes(b for px in zip(*planes(image)) for b in px))
        count, first = min((differences(image, frame) for frame in frames), key=lambda d: d[0])
        x, y = first[0]
        self.fail(f"{what}: the window matches none of the Linux program's {len(frames)} frames; "
                  f"the nearest differs in {count} pixels, first {first}\n{image.art(x, y)}")


class Package(unittest.TestCase):
    def test_zip_holds_the_portable_folder(self):
        with zipfile.ZipFile(ZIP) as z:
            names = {n for n in z.namelist() if not n.endswith("/")}
        texts = {f"velmora/{n if '.' in n else n + '.txt'}" for n in os.listdir(SOURCE)
                 if n.startswith(("LICENSE", "COPYING", "NOTICE")) or
                 (n.startswith("THIRD") and "PARTY" in n)}
        self.assertEqual(names, {"velmora/velmora.exe", "velmora/Graph/EGAVGA.BGI",
                                 "velmora/Graph/TRIP.CHR", "velmora/README.txt"} | texts)

    def test_readme_says_how_to_start_it_and_the_keys(self):
        with zipfile.ZipFile(ZIP) as z:
            raw = z.read("velmora/README.txt")
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""), "a line that does not end in CRLF")
        text = raw.decode("utf-8").replace("\r\n", "\n")
        self.assertTrue(text.startswith("Velmora 0.1.0 for Windows\n"), text[:40])
        start = " ".join(text.split("How to start it")[1].split("Keys\n")[0].split())
        for words in ("Extract the whole zip first: right-click it, Extract All.",
                      "Double-click velmora.exe in the extracted velmora folder."):
            self.assertIn(words, start)
        # The keys and the controller buttons as the project's README lists them.
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        for heading, table in (("## Keys", "Keys"), ("## Controllers", "Controllers")):
            with self.subTest(table):
                self.assertEqual(text_table(text, table), markdown_table(readme, heading))

    def test_version_resource_names_the_makers(self):
        resources = pe_resources(os.path.join(FOLDERS["non-ASCII"], "velmora.exe"))
        self.assertIn((RT_VERSION, 1), resources, "no version resource")
        strings = version_strings(resources[(RT_VERSION, 1)])
        self.assertEqual(strings, {
            "CompanyName": "The Velmora developers", "FileDescription": "Velmora",
            "FileVersion": "0.1.0", "ProductName": "Velmora", "ProductVersion": "0.1.0",
            "LegalCopyright": "Copyright (c) 2026 The Velmora developers, MIT License",
            "OriginalFilename": "velmora.exe"})

    def test_zip_carries_the_licence_and_notices(self):
        with zipfile.ZipFile(ZIP) as z:
            for name, source in (("velmora/NOTICE.txt", "NOTICE"), ("velmora/LICENSE.txt", "LICENSE")):
                with open(os.path.join(SOURCE, source), "rb") as f:
                    self.assertEqual(z.read(name), f.read(), f"{name} is not {source}")
            notice = " ".join(z.read("velmora/NOTICE.txt").decode().split())
        for words in ("The Hershey Fonts were originally created by Dr. A. V. Hershey while working "
                      "at the U. S. National Bureau of Standards.", "MinGW-w64"):
            self.assertIn(words, notice)

    def test_program_needs_only_what_windows_has(self):
        # -static: no MinGW run-time DLLs; a windowed program, so Explorer opens no console.
        exe = os.path.join(FOLDERS["non-ASCII"], "velmora.exe")
        dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True,
                              text=True, check=True).stdout
        dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
                if "DLL Name:" in line}
        system = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll", "msvcrt.dll",
                  "advapi32.dll", "shell32.dll", "ole32.dll"}
        self.assertTrue(dlls <= system, f"DLLs a clean Windows lacks: {sorted(dlls - system)}")
        self.assertRegex(dump, r"Subsystem\s+00000002", "not a windowed (GUI) program")
        with open(exe, "rb") as f:
            self.assertIn(b"PerMonitorV2", f.read(), "no per-monitor DPI manifest")

    def test_program_carries_its_icon_at_every_size(self):
        # Group icon 1, the one Explorer shows: an entry per size, each naming an icon
        # that holds the desktop icon's picture at that size.
        resources = pe_resources(os.path.join(FOLDERS["non-ASCII"], "velmora.exe"))
        self.assertIn((RT_GROUP_ICON, 1), resources, "no group icon 1")
        group = resources[(RT_GROUP_ICON, 1)]
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind), (0, 1))
        sizes = {}
        for i in range(count):
            width, height, _, _, _, bits, length, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            size = width or 256
            self.assertEqual((height or 256, bits), (size, 32), f"entry {i}")
            sizes[size] = resources.get((RT_ICON, number))
            self.assertIsNotNone(sizes[size], f"the {size} px entry names no icon")
            self.assertEqual(len(sizes[size]), length, f"the {size} px icon's length")
        self.assertEqual(sorted(sizes), list(ICON_SIZES))
        for size in ICON_SIZES:
            self.assertEqual(sizes[size], make_icon.ico_image(size, make_icon.render(size)),
                             f"the {size} px icon is not the desktop icon's picture")


class Window(WineProgramTest):
    def test_first_frames_are_the_linux_programs_pixel_for_pixel(self):
        for folder in ("non-ASCII", "long"):
            with self.subTest(folder=folder), self.case(self.start_windows(folder)) as program:
                window = wait_for(lambda: self.windows_of(program), "the window",
                                  timeout=WINE_START_SECONDS)[0]
                first = wait_for(lambda: (lambda i: i if len(self.star_points(i)) > 100 else None)(
                    self.capture(window)), "the star", timeout=30)
                self.assert_matches_a_frame(first, self.frames("")[:2], "first frames")
                self.assertEqual(self.x.xdotool("getwindowname", str(window)).stdout.strip(), "Velmora")
                self.assertEqual(self.x.geometry(window), (WIDTH, HEIGHT))
                self.shown_window(program)  # then the still frames
                self.key(window, "Escape")
                self.assertEqual(program.wait(30), 0)
                self.assertEqual(console_bytes(program.terminal()), b"")

    def test_window_shows_the_programs_icon(self):
        # Wine hands the window class's large and small icons to the X window as its
        # icon; without them it would show its own.
        from Xlib import X, display
        program = self.start_windows()
        window = self.shown_window(program)
        screen = display.Display(self.x.display)
        self.addCleanup(screen.close)
        prop = screen.create_resource_object("window", window).get_full_property(
            screen.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        self.assertIsNotNone(prop, "the window has no icon")
        values, icons = list(prop.value), {}
        while len(values) >= 2:
            width, height = values[:2]
            icons[(width, height)] = values[2:2 + width * height]
            values = values[2 + width * height:]
        self.assertEqual(sorted(icons), [(16, 16), (32, 32)])
        for (size, _), pixels in icons.items():
            wanted = [row[x + 3] << 24 | row[x] << 16 | row[x + 1] << 8 | row[x + 2]
                      for row in make_icon.render(size) for x in range(0, 4 * size, 4)]
            self.assertEqual(pixels, wanted, f"the {size} px icon is not the program's")
        self.key(window, "Escape")
        self.assertEqual(program.wait(30), 0)

    def test_keys_steer_it_as_on_linux(self):
        # key sent -> what the Linux program was typed; F10 is 0 then 68, the code of D.
        cases = (("r", "r"), ("f", "f"), ("plus", "+"), ("F10", "d"))
        for key, typed in cases:
            with self.subTest(key=key), self.case(self.start_windows()) as program:
                window = self.shown_window(program)
                still = planes(self.capture(window))
                self.key(window, key)
                wait_for(lambda: planes(self.capture(window)) != still, f"a change after {key}",
                         timeout=30)
                frames = self.frames(typed)
                for _ in range(3):
                    self.assert_matches_a_frame(self.capture(window), frames, f"after {key}")
                self.key(window, "Escape")
                self.assertEqual(program.wait(30), 0)

    def test_alt_and_the_system_menu_keys_leave_the_frames_running(self):
        program = self.start_windows()
        window = self.shown_window(program)
        still = planes(self.capture(window))
        self.key(window, "alt")
        self.key(window, "alt+space")
        self.key(window, "r")
        wait_for(lambda: planes(self.capture(window)) != still, "the star to drift after Alt, "
                 "Alt+Space and R", timeout=30)
        self.key(window, "Escape")
        self.assertEqual(program.wait(30), 0)

    def test_runs_from_the_deepest_folder_wine_can_make(self):
        # Wine opens a file through its prefix's drive link, one Linux path of at most
        # 4,095 bytes; the deepest the program opens is its driver. At that depth, in
        # CJK characters (three bytes each), the program runs as anywhere else; one
        # character more and Wine cannot reach the driver.
        base = tempfile.mkdtemp(prefix="deep-", dir=BUILD or None)
        self.addCleanup(shutil.rmtree, base, True)
        through = len(os.path.join(wine.prefix(), "dosdevices", "z:").encode())
        driver = os.path.join("velmora", "Graph", "EGAVGA.BGI")
        deepest = 1
        while through + len(os.path.join(cjk_folder(base, deepest + 1), driver).encode()) <= 4095:
            deepest += 1
        for count, code in ((deepest, 0), (deepest + 1, 2)):
            with self.subTest(characters=count):
                folder = cjk_folder(base, count)
                os.makedirs(folder)
                with zipfile.ZipFile(ZIP) as z:
                    z.extractall(folder)
                with self.case(self.start_windows(os.path.join(folder, "velmora"))) as program:
                    if code == 0:
                        window = self.shown_window(program)
                        self.key(window, "Escape")
                    self.assertEqual(program.wait(60), code, f"{count} characters deep")
                shutil.rmtree(os.path.join(base, cjk_folder("", count).split(os.sep)[0]), True)

    def test_close_button_and_alt_f4_end_with_success(self):
        for how in ("close button", "Alt+F4"):
            with self.subTest(how), self.case(self.start_windows()) as program:
                window = self.shown_window(program)
                if how == "Alt+F4":
                    self.key(window, "alt+F4")
                else:
                    send_close_request(self.x.display, window)
                self.assertEqual(program.wait(30), 0)
                self.assertEqual(console_bytes(program.terminal()), b"")


class Console(WineProgramTest):
    def test_break_key_writes_ctrl_c_on_the_console_and_ends_with_255(self):
        for through_cmd in (True, False):
            with self.subTest(through_cmd=through_cmd), \
                    self.case(self.start_windows(through_cmd=through_cmd)) as program:
                window = self.shown_window(program)
                self.key(window, "ctrl+Pause")
                self.assertEqual(program.wait(30), 255)
                self.assertEqual(console_bytes(program.terminal()), b"^C\r\n")

    def test_failure_lines_and_exit_codes(self):
        no_driver = tempfile.mkdtemp(prefix="no-driver-", dir=BUILD or None)
        self.addCleanup(shutil.rmtree, no_driver, True)
        folder = shutil.copytree(FOLDERS["non-ASCII"], os.path.join(no_driver, "velmora"))
        os.remove(os.path.join(folder, "Graph", "EGAVGA.BGI"))
        # A console sounds the bell instead of showing it.
        cases = (("missing driver", folder, True, 2, NOT_FOUND),
                 ("no display", "non-ASCII", False, 1, NO_DISPLAY.replace(b"\x07", b"")))
        for name, where, display, code, line in cases:
            with self.subTest(name), \
                    self.case(self.start_windows(where, through_cmd=True, display=display)) as program:
                self.assertEqual(program.wait(60), code)
                self.assertEqual(console_bytes(program.terminal()), line)

    def test_exe_opened_inside_the_zip_says_to_extract_the_folder(self):
        # Explorer extracts only the exe it opens from a zip, and starts it with no
        # console and no standard streams: the line goes to a message box, which
        # says what to do. Its reader presses OK, and the exit code stays.
        reader = os.environ.get("VELMORA_MESSAGE_BOX", "")
        self.assertTrue(os.path.isfile(reader), f"no message box reader at {reader!r} (VELMORA_MESSAGE_BOX)")
        alone = tempfile.mkdtemp(prefix="exe-alone-", dir=BUILD or None)
        self.addCleanup(shutil.rmtree, alone, True)
        with zipfile.ZipFile(ZIP) as z:
            z.extract("velmora/velmora.exe", alone)
        exe = os.path.join(alone, "velmora", "velmora.exe")
        # As Explorer does: through the shell, with nothing of the caller's.
        program = Program(wine.env(self.x.display), binary=wine.wine64(), cwd=alone, terminal=False,
                          args=["start", "/wait", "/unix", exe])
        self.addCleanup(program.kill)
        shown = subprocess.run([wine.wine64(), reader], env=wine.env(self.x.display),
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=WINE_START_SECONDS)
        self.assertEqual(shown.returncode, 0, "no message box")
        # The box's static text has Windows' line ends.
        self.assertEqual(shown.stdout.decode().replace("\r\n", "\n"),
                         "InitGraph (Device driver file not found (EGAVGA.BGI))\n\n"
                         "Velmora needs the Graph folder that comes with it, beside velmora.exe. If "
                         "you opened velmora.exe inside the zip, extract the whole folder first "
                         "(right-click the zip, Extract All), then start velmora.exe in the "
                         "extracted folder.")
        self.assertEqual(program.wait(60), 2)

    def test_without_a_console_the_line_goes_to_standard_error(self):
        # No terminal, so Wine gives the program no console: standard error is a pipe,
        # and the bytes arrive as written, the bell included.
        exe = os.path.join(FOLDERS["non-ASCII"], "velmora.exe")
        wine.serve()  # Wine's own processes must not hold the pipe
        done = subprocess.run([wine.wine64(), exe], env=wine.env(None), stdin=subprocess.DEVNULL,
                              capture_output=True, start_new_session=True, timeout=120)
        wine.stop()
        self.assertEqual((done.returncode, done.stderr, done.stdout), (1, NO_DISPLAY, b""))


if __name__ == "__main__":
    unittest.main()
