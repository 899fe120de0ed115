#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks or adds the licence tag at the top of Velmora's own source files.

Usage: spdx.py --check          lists every source file without the tag; exit 1 if any
       spdx.py --fix [FILE...]  adds the tag to those files (default: every one
                                that lacks it), after a #! line, as a comment of
                                the file's language

Source files are the tracked C++, C, Python, JavaScript, shell, CMake files and
Makefiles (shell scripts without an extension are known by their #! line).
"""
import os
import subprocess
import sys

TAG = "SPDX-License-Identifier: MIT"
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The tag counts when it is within the first lines, as the SPDX tools look for it.
NEAR_TOP = 5

SLASHES = "// "
HASH = "# "
BY_EXTENSION = {
    ".cpp": SLASHES, ".cc": SLASHES, ".h": SLASHES, ".hpp": SLASHES, ".c": SLASHES,
    ".js": SLASHES, ".mjs": SLASHES, ".cjs": SLASHES,
    ".py": HASH, ".sh": HASH, ".cmake": HASH,
}
BY_NAME = {"CMakeLists.txt": HASH, "Makefile": HASH, "makefile": HASH, "GNUmakefile": HASH}
SHELLS = ("sh", "bash", "dash", "python3", "python")


def comment_of(path):
    """The comment opener for `path`, or None when it is no source file of ours."""
    name = os.path.basename(path)
    if name in BY_NAME:
        return BY_NAME[name]
    extension = os.path.splitext(name)[1]
    if extension in BY_EXTENSION:
        return BY_EXTENSION[extension]
    if extension == "":
        try:
            with open(path, "rb") as f:
                first = f.readline(200)
        except OSError:
            return None
        if first.startswith(b"#!"):
            words = first[2:].decode(errors="replace").split()
            interpreter = os.path.basename(words[0]) if words else ""
            if interpreter == "env" and len(words) > 1:
                interpreter = words[1]
            if interpreter in SHELLS:
                return HASH
    return None


def tracked_files(root):
    """The files under version control, or (in an unpacked tarball) every file
    outside the build folders (build*/ at the top) and npm's."""
    try:
        done = subprocess.run(["git", "-C", root, "ls-files", "-z"], capture_output=True, check=True)
        return [os.path.join(root, p) for p in done.stdout.decode().split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for folder, dirs, files in os.walk(root):
            top = folder == root
            dirs[:] = sorted(d for d in dirs if not (top and d.startswith("build"))
                             and d not in (".git", "node_modules"))
            found += [os.path.join(folder, f) for f in sorted(files)]
        return found


def has_tag(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        head = [f.readline() for _ in range(NEAR_TOP)]
    return any(TAG in line for line in head)


def lacking(root):
    return [p for p in tracked_files(root)
            if os.path.isfile(p) and not os.path.islink(p) and comment_of(p) and not has_tag(p)]


def add_tag(path):
    """Puts the tag on the first line, or the second after a #! line. Returns whether
    the file changed."""
    opener = comment_of(path)
    if opener is None:
        raise ValueError(f"{path}: not a source file of a known language")
    if has_tag(path):
        return False
    with open(path, "rb") as f:
        data = f.read()
    line = (opener + TAG + "\n").encode()
    if data.startswith(b"#!"):
        end = data.find(b"\n")
        if end < 0:
            data, end = data + b"\n", len(data)
        data = data[:end + 1] + line + data[end + 1:]
    else:
        data = line + data
    mode = os.stat(path).st_mode
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)
    return True


def main(argv):
    root = os.environ.get("VELMORA_SPDX_ROOT") or ROOT
    if argv[1:2] == ["--check"] and len(argv) == 2:
        missing = lacking(root)
        for path in missing:
            print(os.path.relpath(path, root))
        if missing:
            print(f"{len(missing)} source files lack '{TAG}' in their first {NEAR_TOP} lines "
                  f"(tools/spdx.py --fix adds it)", file=sys.stderr)
            return 1
        print(f"every source file carries '{TAG}'")
        return 0
    if argv[1:2] == ["--fix"]:
        paths = [os.path.abspath(p) for p in argv[2:]] or lacking(root)
        for path in paths:
            if add_tag(path):
                print(os.path.relpath(path, root))
        return 0
    print(__doc__.strip().split("\n\n")[0] + "\n\n" + __doc__.strip().split("\n\n")[1],
          file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
