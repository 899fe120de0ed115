"""The Debian package from `make package`: its control fields and, as root, a real
install with dpkg, a run from PATH and a removal."""

import glob
import os
import shutil
import subprocess
import sys
import unittest

from support import BUILD_DIR, PACKAGE_DIR, require, run_until_escape

INSTALLED = ["/usr/bin/velmora", "/usr/share/velmora/Graph/EGAVGA.BGI",
             "/usr/share/velmora/Graph/TRIP.CHR", "/usr/share/applications/velmora.desktop",
             "/usr/share/man/man6/velmora.6.gz",
             "/usr/share/icons/hicolor/48x48/apps/velmora.png"]


def newest_build_file():
    """Modification time of the newest file the package is made from."""
    paths = [os.path.join(BUILD_DIR, "bin", "velmora")]
    for root, _, names in os.walk(os.path.join(BUILD_DIR, "share")):
        paths += [os.path.join(root, n) for n in names]
    return max(os.path.getmtime(p) for p in paths if os.path.exists(p))


def find_package():
    found = sorted(glob.glob(os.path.join(PACKAGE_DIR, "velmora_*.deb")))
    if not found:
        raise unittest.SkipTest(f"no package in {PACKAGE_DIR}: run `make package` first")
    package = found[-1]
    if os.path.getmtime(package) < newest_build_file():
        raise unittest.SkipTest(f"{package} is older than the build: run `make package` first")
    return package


def dpkg_status(name):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Status}", name], capture_output=True, text=True)
    return done.stdout if done.returncode == 0 else ""


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("dpkg-deb")
        cls.package = find_package()

    def field(self, name):
        return subprocess.run(["dpkg-deb", "-f", self.package, name], check=True,
                              capture_output=True, text=True).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(
            [self.field(f) for f in ("Package", "Maintainer", "Section")],
            ["velmora", "Velmora developers", "games"])
        depends = [d.split()[0] for d in self.field("Depends").split(", ")]
        self.assertIn("libsdl2-2.0-0", depends)
        listing = subprocess.run(["dpkg-deb", "-c", self.package], check=True,
                                 capture_output=True, text=True).stdout
        for path in INSTALLED:
            self.assertIn("." + path + "\n", listing)
        if shutil.which("lintian"):  # advice only: the package has no copyright or changelog yet
            done = subprocess.run(["lintian", self.package], capture_output=True, text=True)
            sys.stderr.write(f"lintian (for information):\n{done.stdout}")

    def test_install_run_remove(self):
        if os.geteuid() != 0:
            self.skipTest("installing with dpkg needs root")
        require("dpkg")
        if dpkg_status("velmora").endswith(" installed"):
            self.skipTest("a velmora package is installed already; leaving it alone")
        try:
            done = subprocess.run(["dpkg", "-i", self.package], capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            for path in INSTALLED:
                self.assertTrue(os.path.isfile(path), f"{path} is missing")
            path = "/usr/local/bin:/usr/bin:/bin"
            self.assertEqual(shutil.which("velmora", path=path), "/usr/bin/velmora")
            # From an empty folder, so the driver can only come from the installed data.
            code, err = run_until_escape(self, ["velmora"], path=path)
            self.assertEqual(code, 0, err)
        finally:
            removed = subprocess.run(["dpkg", "-r", "velmora"], capture_output=True, text=True)
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(dpkg_status("velmora").endswith(" installed"))
        self.assertFalse(os.path.exists("/usr/bin/velmora"))


if __name__ == "__main__":
    unittest.main()
