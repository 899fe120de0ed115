# SPDX-License-Identifier: MIT
"""`make dist`: the source tarball holds exactly the last commit's tracked files (no
build folders, no node_modules) under velmora-VERSION/, the same bytes each time, and
what it unpacks to builds: the Debian package, from a tree without git history."""

import io
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest

from support import SOURCE_DIR, require

BUILD_DEB = os.path.join("packaging", "build-deb")


def version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt")) as f:
        return re.search(r"^project\(Velmora VERSION ([0-9.]+)", f.read(), re.M).group(1)


def make_dist(folder):
    # Not the jobserver of a make that runs the tests.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    done = subprocess.run(["make", "--no-print-directory", "-C", SOURCE_DIR, "dist",
                           f"DIST_DIR={folder}"], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise AssertionError(f"make dist failed: {done.stdout}{done.stderr}")
    return os.path.join(folder, f"velmora-{version()}.tar.gz")


class SourceTarball(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        require("make", "git", "cmake", "gzip")
        cls.folder = tempfile.mkdtemp(prefix="velmora-dist-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)
        cls.tarball = make_dist(os.path.join(cls.folder, "one"))
        cls.prefix = f"velmora-{version()}"
        cls.commit_time = int(subprocess.run(
            ["git", "-C", SOURCE_DIR, "log", "-1", "--format=%ct"], check=True,
            capture_output=True, text=True).stdout)

    def test_holds_the_tracked_files(self):
        tracked = subprocess.run(["git", "-C", SOURCE_DIR, "ls-tree", "-r", "--name-only", "HEAD"],
                                 check=True, capture_output=True, text=True).stdout.split()
        with tarfile.open(self.tarball) as tar:
            members = tar.getmembers()
        names = {m.name for m in members if not m.isdir()}
        self.assertEqual(names, {f"{self.prefix}/{t}" for t in tracked}
                         | {f"{self.prefix}/source-date-epoch"})
        for name in names:  # build folders are build*/ at the top
            parts = name.split("/")
            self.assertFalse(parts[1].startswith("build") and len(parts) > 2, name)
            self.assertNotIn("node_modules", parts, name)
        for needed in ("LICENSE", "NOTICE", "packaging/copyright", "README.md"):
            self.assertIn(f"{self.prefix}/{needed}", names)
        with tarfile.open(self.tarball) as tar:
            stamp = tar.extractfile(f"{self.prefix}/source-date-epoch").read()
        self.assertEqual(int(stamp), self.commit_time)

    def test_same_bytes_each_time(self):
        again = make_dist(os.path.join(self.folder, "two"))
        with open(self.tarball, "rb") as a, open(again, "rb") as b:
            self.assertTrue(a.read() == b.read(), "two runs of make dist differ")

    def test_unpacked_tree_builds(self):
        require("dpkg-deb")
        unpacked = os.path.join(self.folder, "unpacked")
        os.makedirs(unpacked)
        with tarfile.open(self.tarball) as tar:
            tar.extractall(unpacked)
        tree = os.path.join(unpacked, self.prefix)
        self.assertFalse(os.path.exists(os.path.join(tree, ".git")))
        env = {k: v for k, v in os.environ.items() if k != "SOURCE_DATE_EPOCH"}
        done = subprocess.run([os.path.join(tree, BUILD_DEB), tree, os.path.join(unpacked, "work")],
                              capture_output=True, text=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr[-3000:])
        package = done.stdout.strip()
        self.assertTrue(os.path.basename(package).startswith(f"velmora_{version()}-"), package)
        self.assertTrue(os.access(os.path.join(unpacked, "work", "bin", "velmora"), os.X_OK))
        # Its time stamps come from the tarball's source-date-epoch.
        listing = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], check=True,
                                 capture_output=True).stdout
        with tarfile.open(fileobj=io.BytesIO(listing)) as data:
            self.assertEqual({m.mtime for m in data.getmembers()}, {self.commit_time})


if __name__ == "__main__":
    unittest.main()
