#!/usr/bin/env python3
"""Fails when a source file includes a header of a floor above its own, or of a
folder it may not see (CONTRIBUTING.md: the floors). Run from anywhere."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Floor of each source folder; a file may include headers of its own floor's
# folder and of lower floors. sim and base share the ground floor but do not see
# each other; probes see nothing of the program.
FLOOR = {"base": 1, "sim": 1, "model": 2, "link": 3, "update": 4, "diag": 4, "shade": 4, "live": 4,
         "app": 5, "resources": 5}
SEES = {"base": {"base"}, "sim": {"sim"}, "probes": {"probes"}}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def allowed(src, dst):
    if src in SEES:
        return dst in SEES[src]
    if dst not in FLOOR:
        return False
    if FLOOR[dst] < FLOOR[src]:
        return True
    return dst == src or (FLOOR[dst] == FLOOR[src] == 5)


def main():
    files = subprocess.run(["git", "ls-files", "*.cpp", "*.h", "*.rc"], cwd=ROOT, capture_output=True,
                           text=True, check=True).stdout.split()
    bad = []
    for f in files:
        top = f.split("/")[0]
        if top not in FLOOR and top not in SEES:
            continue  # tests, tools: may include anything
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as h:
            text = h.read()
        for inc in INCLUDE.findall(text):
            if "/" not in inc:
                continue  # same folder
            dst = inc.split("/")[0]
            if not allowed(top, dst):
                bad.append(f"{f}: includes {inc} ({top} may not see {dst})")
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} include(s) against the floors")
        return 1
    print("floors: every include runs downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
