# SPDX-License-Identifier: MIT
"""The Debian package: packaging/build-deb run twice on this source in two folders
must give the same bytes; then its control fields, its notices, lintian, and a real
install with dpkg into a root folder of the test's, a run from PATH and a removal."""

import datetime
import gzip
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from support import SOURCE_DIR, read_png, require, run_until_escape, temp_dir

BUILD_DEB = os.path.join(SOURCE_DIR, "packaging", "build-deb")
INSTALLED = ["/usr/games/velmora", "/usr/share/velmora/Graph/EGAVGA.BGI",
             "/usr/share/velmora/Graph/TRIP.CHR", "/usr/share/applications/velmora.desktop",
             "/usr/share/man/man6/velmora.6.gz",
             "/usr/share/icons/hicolor/48x48/apps/velmora.png",
             "/usr/share/doc/velmora/copyright", "/usr/share/doc/velmora/changelog.Debian.gz"]
HERSHEY_ACKNOWLEDGEMENT = ("The Hershey Fonts were originally created by Dr. A. V. Hershey while "
                           "working at the U. S. National Bureau of Standards.")


def flat(text):
    return " ".join(text.split())


def dpkg_status(name, admin="/var/lib/dpkg"):
    done = subprocess.run(["dpkg-query", f"--admindir={admin}", "-W", "-f=${Status}", name],
                          capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else ""


def dpkg(*args):
    """dpkg, which waits a while for its lock as another install elsewhere may hold it."""
    deadline = time.monotonic() + 300
    # dpkg looks for ldconfig and start-stop-daemon on PATH, which for a user on
    # Debian holds no sbin folder.
    path = os.pathsep.join([os.environ.get("PATH", ""), "/usr/local/sbin", "/usr/sbin", "/sbin"])
    while True:
        done = subprocess.run(["dpkg", *args], capture_output=True, text=True,
                              env=dict(os.environ, PATH=path))
        if done.returncode == 0 or "lock" not in done.stderr or time.monotonic() > deadline:
            return done
        time.sleep(2)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("dpkg-deb", "git", "cmake")
        folder = tempfile.mkdtemp(prefix="velmora-deb-")
        cls.addClassCleanup(shutil.rmtree, folder, True)
        # Two folders of different names and depths: nothing of them may get in.
        cls.builds = []
        for work in (os.path.join(folder, "first"), os.path.join(folder, "second", "deeper")):
            done = subprocess.run([BUILD_DEB, SOURCE_DIR, work], capture_output=True, text=True)
            if done.returncode != 0:
                raise AssertionError(f"packaging/build-deb failed: {done.stderr[-3000:]}")
            cls.builds.append(done.stdout.strip())
        cls.package = cls.builds[0]

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.package, name], check=True,
                              capture_output=True, text=True).stdout.strip()

    def member(self, path):
        """One file of the package's data."""
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.package], check=True,
                                 capture_output=True).stdout
        done = subprocess.run(["tar", "-xOf", "-", "." + path], input=listing, capture_output=True)
        self.assertEqual(done.returncode, 0, f"{path} is not in the package")
        return done.stdout

    def test_reproducible(self):
        with open(self.builds[0], "rb") as a, open(self.builds[1], "rb") as b:
            self.assertTrue(a.read() == b.read(), f"{self.builds[0]} and {self.builds[1]} differ")
        commit_time = int(subprocess.run(["git", "-C", SOURCE_DIR, "log", "-1", "--format=%ct"],
                                         check=True, capture_output=True, text=True).stdout)
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.package], check=True,
                                 capture_output=True).stdout
        times = subprocess.run(["tar", "-tvf", "-", "--full-time", "--utc"], input=listing,
                               check=True, capture_output=True).stdout.decode().splitlines()
        stamp = datetime.datetime.fromtimestamp(commit_time, datetime.timezone.utc)
        wanted = stamp.strftime("%Y-%m-%d %H:%M:%S")
        self.assertEqual({" ".join(line.split()[3:5]) for line in times}, {wanted},
                         "every file is stamped with the last commit's time")

    def test_control_fields(self):
        self.assertEqual(
            [self.field(f) for f in ("Package", "Version", "Maintainer", "Section")],
            ["velmora", "0.1.0-1", "Velmora developers <velmora@example.org>", "games"])
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        self.assertIn("libsdl2-2.0-0", depends)
        listing = subprocess.run(["dpkg-deb", "-c", self.package], check=True,
                                 capture_output=True, text=True).stdout
        for path in INSTALLED:
            self.assertIn("." + path + "\n", listing)
        self.assertNotIn("LICENSE", listing, "Debian wants the licence in copyright only")

    def test_apt_show(self):
        # What a person reads before installing it.
        require("apt")
        done = subprocess.run(["apt", "show", self.package], capture_output=True, text=True,
                              env=dict(os.environ, LC_ALL="C.UTF-8"))
        self.assertEqual(done.returncode, 0, done.stderr)
        shown = done.stdout.strip().split("\n")
        fields = dict(line.split(": ", 1) for line in shown if line[:1] not in (" ", ""))
        self.assertEqual((fields["Package"], fields["Section"], fields["Priority"]),
                         ("velmora", "games", "optional"))
        start = shown.index("Description: Spinning star steered with single keys")
        self.assertEqual(shown[start + 1:], [
            " A five-pointed star spins, grows or shrinks and drifts across a 640x480",
            " window, steered with single keys, with a live panel of its values.",
            " .",
            " It runs in a window on X11 or Wayland, and a game controller steers it too.",
            " ESC quits, Alt+Enter switches between full screen and a window."])
        self.assertTrue(all(len(line) <= 80 for line in shown[start:]), "a line wider than 80")

    def test_desktop_entry_starts_the_installed_program(self):
        entry = self.member("/usr/share/applications/velmora.desktop").decode()
        self.assertIn("\nExec=/usr/games/velmora\n", entry)
        self.assertIn("\nTryExec=/usr/games/velmora\n", entry)

    def test_notices(self):
        copyright = self.member("/usr/share/doc/velmora/copyright").decode()
        with open(os.path.join(SOURCE_DIR, "packaging", "copyright")) as f:
            self.assertEqual(copyright, f.read())
        self.assertTrue(copyright.startswith(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"))
        text = flat(copyright)
        for words in (HERSHEY_ACKNOWLEDGEMENT, "James Hurt Cognition, Inc.",
                      "All console fonts are public domain by nature.",
                      "Permission is hereby granted, free of charge"):
            self.assertIn(words, text)
        changelog = gzip.decompress(self.member("/usr/share/doc/velmora/changelog.Debian.gz"))
        self.assertTrue(changelog.startswith(b"velmora (0.1.0-1) "), changelog[:60])
        self.assertIn(b" -- Velmora developers <velmora@example.org>  ", changelog)

    def test_lintian_is_clean(self):
        require("lintian")
        # Every tag at every level, informational and pedantic ones too; overrides
        # (packaging/lintian) each carry a comment saying why.
        done = subprocess.run(["lintian", "--display-info", "--pedantic", "--fail-on", "none",
                               self.package], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, "", "lintian has something to say")
        with open(os.path.join(SOURCE_DIR, "packaging", "lintian", "velmora")) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        for i, line in enumerate(lines):
            if not line.startswith("#"):
                self.assertTrue(i > 0 and lines[i - 1].startswith("#"),
                                f"override without a comment: {line}")

    def test_install_run_remove(self):
        """dpkg installs the package into a root folder of the test's own (no
        privileges needed, nothing of the machine's touched), the installed program
        runs from PATH until ESC, and dpkg removes every file again."""
        require("dpkg", "desktop-file-validate", "man")
        target = temp_dir(self)
        admin = os.path.join(target, "var", "lib", "dpkg")
        for folder in ("updates", "info"):
            os.makedirs(os.path.join(admin, folder))
        open(os.path.join(admin, "status"), "w").close()
        # The folder knows none of the libraries the package depends on.
        options = ["--force-not-root", "--force-depends", "--force-script-chrootless",
                   f"--root={target}", f"--admindir={admin}", "--log=/dev/null"]

        def installed(path):
            return os.path.join(target, path.lstrip("/"))

        try:
            done = dpkg(*options, "-i", self.package)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertTrue(dpkg_status("velmora", admin).endswith(" installed"))
            for path in INSTALLED:
                self.assertTrue(os.path.isfile(installed(path)), f"{path} is missing")
            # The installed desktop file, icon and manual page as a desktop and man read them.
            entry = installed("/usr/share/applications/velmora.desktop")
            checked = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
            self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
            width, height, _, _, _ = read_png(installed("/usr/share/icons/hicolor/48x48/apps/velmora.png"))
            self.assertEqual((width, height), (48, 48))
            shown = subprocess.run(["man", "-l", installed("/usr/share/man/man6/velmora.6.gz")],
                                   capture_output=True, text=True,
                                   env=dict(os.environ, MANWIDTH="80", MANPAGER="cat", LC_ALL="C.UTF-8"))
            self.assertEqual(shown.returncode, 0, shown.stderr)
            self.assertTrue(shown.stdout.startswith("VELMORA(6)"), shown.stdout[:80])

            bin_dir = os.path.dirname(installed("/usr/games/velmora"))
            path = f"{bin_dir}:/usr/local/bin:/usr/bin:/bin"
            self.assertEqual(shutil.which("velmora", path=path), installed("/usr/games/velmora"))
            # From an empty folder, so the driver can only come from the installed data.
            code, err = run_until_escape(self, ["velmora"], path=path)
            self.assertEqual(code, 0, err)
        finally:
            removed = dpkg(*options, "-r", "velmora")
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(dpkg_status("velmora", admin).endswith(" installed"))
        for path in INSTALLED:
            self.assertFalse(os.path.exists(installed(path)), f"{path} is left after the removal")


if __name__ == "__main__":
    unittest.main()
