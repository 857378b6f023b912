#!/usr/bin/env python3
"""Fails when a source room includes a room above it, or when two units include each other through a header.

A unit is a header with its source file (SchemaLoader.h + SchemaLoader.cpp). Rooms below may not know the
rooms above them: that keeps the core buildable without the window, and each room testable alone. Two
units whose headers reach each other cannot be read or tested apart; what they share belongs in a third.
Source files that know each other's headers (an application and its main window) are not a cycle of that
kind and pass.
"""
import pathlib
import re
import sys

# Each room and the rooms it may include (besides itself).
ALLOWED = {
    "settings": set(),
    "gateway": {"settings"},
    "schema": {"settings", "gateway"},
    "statements": {"settings", "gateway", "schema"},
    "scan": {"settings", "gateway", "schema", "statements"},
    "output": {"settings", "gateway", "schema", "statements"},
    "cli": {"settings", "gateway", "schema", "statements", "scan", "output"},
    "ui": {"settings", "gateway", "schema", "statements", "scan", "output"},
    "dialogs": {"settings", "gateway", "schema", "statements", "scan", "output", "ui"},
    "app": {"settings", "gateway", "schema", "statements", "scan", "output", "ui", "dialogs"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/([^"]+)\.(?:h|hpp)"', re.M)


def main(src: pathlib.Path) -> int:
    faults = []
    edges = {}
    for path in sorted(src.glob("*/*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        room = path.parent.name
        if room not in ALLOWED:
            faults.append(f"{path.relative_to(src)}: room '{room}' has no place in the order of rooms")
            continue
        unit = f"{room}/{path.stem}"
        for target_room, target_stem in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            target = f"{target_room}/{target_stem}"
            if target_room != room and target_room not in ALLOWED[room]:
                faults.append(f"{path.relative_to(src)}: includes {target}.h, a room above '{room}'")
            if target != unit:
                edges.setdefault(unit, {}).setdefault(target, False)
                if path.suffix == ".h":
                    edges[unit][target] = True
    for unit, targets in sorted(edges.items()):
        for target, from_header in sorted(targets.items()):
            back = edges.get(target, {})
            if unit < target and unit in back and (from_header or back[unit]):
                faults.append(f"{unit} and {target} include each other")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")))
