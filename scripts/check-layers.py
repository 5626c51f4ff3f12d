#!/usr/bin/env python3
"""No library includes one above it.

Each folder stands on a floor; a source file may include headers of its own
folder and of folders on lower floors only. Tests and benchmarks may include
anything. Exit 1 with one line per include that runs up or sideways.

    scripts/check-layers.py
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The floors of docs/development.md, "The layers".
FLOORS = {
    "stores": 1,
    "protocol": 2,
    "runtime": 2,
    "server": 3,
    "history": 3,
    "mqtt": 3,
    "host": 4,
    "web": 5,
    "app": 6,
    "service": 6,
    # The capture writer of tools/wireshark serves the simulator too.
    "tools/wireshark": 4,
    "tools/scanner": 6,
    "tools/history": 6,
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The folder of FLOORS that holds `path` (relative to ROOT), or None."""
    best = None
    for folder in FLOORS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def main():
    faults = []
    for folder in FLOORS:
        for dirpath, _, names in os.walk(os.path.join(ROOT, folder)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), ROOT)
                own = folder_of(path)
                with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    target = folder_of(included)
                    if target is None or target == own:
                        continue
                    if FLOORS[target] >= FLOORS[own]:
                        faults.append("%s includes %s: %s is not below %s"
                                      % (path, included, target + "/", own + "/"))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
