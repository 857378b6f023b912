#!/usr/bin/env python3
"""The room check itself: each case is a small tree of sources, and whether the check must refuse it."""
import pathlib
import subprocess
import sys
import tempfile

CHECK = pathlib.Path(__file__).with_name("rooms_look_down.py")

# (file, include, refused)
CASES = [
    ("statements/Statements.cpp", "scan/Scan.h", True),   # the scan builds statements, never the reverse
    ("schema/DbSchema.cpp", "scan/Scan.h", True),
    ("scan/Scan.cpp", "output/OutputFormat.h", True),
    ("scan/Scan.cpp", "cli/CheckRun.h", True),
    ("scan/Scan.cpp", "statements/Statements.h", False),
    ("cli/CheckRun.cpp", "scan/Scan.h", False),
    ("dialogs/RelationshipsDlg.cpp", "scan/Relationships.h", False),
    ("app/KeelwickDlg.cpp", "scan/Scan.h", False),
]


def main() -> int:
    faults = []
    for source, include, refused in CASES:
        with tempfile.TemporaryDirectory() as top:
            src = pathlib.Path(top)
            target = src / source
            target.parent.mkdir(parents=True)
            target.write_text(f'#include "{include}"\n', encoding="utf-8")
            header = src / (include[: -len(".h")] + ".h")
            header.parent.mkdir(parents=True, exist_ok=True)
            header.write_text("#pragma once\n", encoding="utf-8")
            run = subprocess.run([sys.executable, str(CHECK), str(src)], capture_output=True, text=True)
            if (run.returncode != 0) != refused:
                faults.append(f"{source} including {include}: expected {'refusal' if refused else 'a pass'}, "
                              f"got exit {run.returncode}: {run.stdout.strip()}")
            elif refused and include[: -len(".h")] not in run.stdout:
                faults.append(f"{source} including {include}: the refusal does not name the include: {run.stdout}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
