#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the page's service worker for the files of one web build.

Usage: make_service_worker.py TEMPLATE DIR FILE...

Reads each FILE (names relative to DIR: every file the page loads), and writes
DIR/service-worker.js: TEMPLATE with its `const BUILD = null;` line holding each
file's SHA-256 and a hash over all of them, which names the worker's cache. Run
after everything else of the build, so a new worker appears only beside the files
it names; the file is rewritten only when it changes.
"""
import hashlib
import json
import sys
from pathlib import Path

PLACEHOLDER = "const BUILD = null;"
OUTPUT = "service-worker.js"


def build_of(folder, names):
    """The BUILD record: per file its SHA-256, and the build's hash over those."""
    files = {name: hashlib.sha256((folder / name).read_bytes()).hexdigest() for name in names}
    listing = "".join(f"{digest}  {name}\n" for name, digest in files.items())
    return {"hash": hashlib.sha256(listing.encode()).hexdigest()[:16], "files": files}


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__.strip().splitlines()[2])
    template = Path(argv[1]).read_text(encoding="utf-8")
    folder = Path(argv[2])
    if template.count(PLACEHOLDER) != 1:
        sys.exit(f"{argv[1]}: no single line '{PLACEHOLDER}'")
    record = json.dumps(build_of(folder, argv[3:]), indent=2)
    worker = template.replace(PLACEHOLDER, f"const BUILD = {record};")
    out = folder / OUTPUT
    if not out.exists() or out.read_text(encoding="utf-8") != worker:
        out.write_text(worker, encoding="utf-8")


if __name__ == "__main__":
    main(sys.argv)
