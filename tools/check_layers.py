#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a source file includes a header of a layer above its own.

A file's layer is its top folder under src/, lowest first: platform, model, draw,
program, hosts. Each folder of hosts/ sits on top and sees no other host. A source
file in a folder that is not a layer fails too, so a new folder must be placed in
the order below. Tests may include anything. Usage: check_layers.py SRC_DIR
"""
import re
import sys
from pathlib import Path

LAYERS = ["platform", "model", "draw", "program", "hosts"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(relative):
    """The layer of a path relative to src/: its top folder, or hosts/NAME."""
    parts = relative.split("/")
    if parts[0] == "hosts" and len(parts) > 2:
        return "hosts/" + parts[1]
    return parts[0]


def rank(layer):
    return LAYERS.index(layer.split("/")[0])


def allowed(includer, included):
    if included == includer:
        return True
    if includer.startswith("hosts/") and included.startswith("hosts/"):
        return False
    return rank(included) <= rank(includer)


def main():
    src = Path(sys.argv[1])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.stem.endswith("_test"):
            continue
        relative = path.relative_to(src).as_posix()
        includer = layer_of(relative)
        if "/" not in relative or includer.split("/")[0] not in LAYERS:
            faults.append(f"{path}: the folder is no layer (one of {', '.join(LAYERS)}; "
                          f"docs/architecture.md)")
            continue
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if header.split("/")[0] not in LAYERS or "/" not in header:
                continue  # a header beside the file, or not ours
            included = layer_of(header)
            if not allowed(includer, included):
                faults.append(f"{path}: includes \"{header}\": the {includer} layer may not use "
                              f"the {included} layer above it (docs/architecture.md)")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
