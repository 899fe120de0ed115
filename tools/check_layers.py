#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first: platform, model (the state record and shared types),
draw, program; each host folder sits on top and sees no other host. Tests may
include anything. Usage: check_layers.py SRC_DIR
"""
import re
import sys
from pathlib import Path

MODEL = {"main/state.h", "main/types.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(relative):
    """The layer of a file or header path relative to src/."""
    if relative in MODEL or relative.startswith("main/state."):
        return "model"
    top = relative.split("/")[0]
    if top == "main":
        return "program"
    if top == "hosts":
        return "hosts/" + relative.split("/")[1]
    return top


RANK = {"platform": 0, "model": 1, "draw": 2, "program": 3}


def allowed(includer, included):
    if included == includer:
        return True
    if includer.startswith("hosts/"):
        return not included.startswith("hosts/")
    if included.startswith("hosts/"):
        return False
    return RANK[included] <= RANK[includer]


def main():
    src = Path(sys.argv[1])
    faults = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.stem.endswith("_test"):
            continue
        relative = path.relative_to(src).as_posix()
        includer = layer_of(relative)
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            if "/" not in header or header.split("/")[0] not in ("platform", "main", "draw", "hosts"):
                continue
            included = layer_of(header)
            if not allowed(includer, included):
                faults.append(f"{path}: includes \"{header}\": the {includer} layer may not use "
                              f"the {included} layer above it (docs/architecture.md)")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
