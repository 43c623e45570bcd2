#!/usr/bin/env python3
"""Fails when a product header declares a mutable global that CONTRIBUTING.md does
not list with its reason ("Every global of a product header"). Names the listed
globals that no header declares any more. Run from anywhere; given header names it
checks those alone (the list still comes from CONTRIBUTING.md)."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PRODUCT = ("base", "model", "link", "update", "diag", "shade", "live", "app")
SECTION = "### Every global of a product header"
# An extern declaration at the start of a line; const ones are no mutable state.
EXTERN = re.compile(r"^extern\s+(?!\"C\")([^;]*);", re.M)
# The declared name: a function pointer's (*name)(...), else the last identifier
# before an array bound or the end.
POINTER_NAME = re.compile(r"\(\s*\*\s*(?:const\s+)?([A-Za-z_]\w*)\s*\)")
PLAIN_NAME = re.compile(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*$")
LISTED = re.compile(r"^- `([A-Za-z_]\w*)` \(`([^`]+)`\): \S", re.M)


def declared(text):
    """(name, declaration) of every mutable extern of a header's text."""
    out = []
    for m in EXTERN.finditer(text):
        decl = " ".join(m.group(1).split())
        p = POINTER_NAME.search(decl)
        if p:
            # A function pointer is constant only when the pointer itself is, (* const
            # name): a const in its return type or parameter list makes it no less
            # replaceable.
            if re.search(r"\*\s*const\s+" + re.escape(p.group(1)) + r"\b", decl):
                continue
        elif re.search(r"\bconstexpr\b", decl):
            continue
        elif re.search(r"\*", decl.split("[")[0]):
            # A pointer is constant only when the pointer itself is (* const name); a
            # pointer to const data can still be pointed elsewhere.
            if re.search(r"\*\s*const\s+\w+\s*(\[|$)", decl):
                continue
        elif re.search(r"\bconst\b", decl):
            continue
        n = p or PLAIN_NAME.search(decl)
        if n:
            out.append((n.group(1), decl))
    return out


def listed(contributing):
    """{name: header} of the list in CONTRIBUTING.md's section."""
    start = contributing.find(SECTION)
    if start < 0:
        return None
    end = contributing.find("\n## ", start)
    body = contributing[start:end if end >= 0 else len(contributing)]
    # The list of header globals ends where the app/ file-level variables begin.
    cut = body.find("file-level variables")
    if cut >= 0:
        body = body[:cut]
    return {m.group(1): m.group(2) for m in LISTED.finditer(body)}


def main(argv):
    with open(os.path.join(ROOT, "CONTRIBUTING.md"), encoding="utf-8") as h:
        known = listed(h.read())
    if known is None:
        print(f"CONTRIBUTING.md has no section '{SECTION}'")
        return 1
    if argv:
        headers = [os.path.relpath(os.path.abspath(a), ROOT) for a in argv]
    else:
        headers = subprocess.run(["git", "ls-files", "*.h"], cwd=ROOT, capture_output=True, text=True,
                                 check=True).stdout.split()
    headers = [f for f in headers if f.split("/")[0] in PRODUCT]
    found = {}
    for f in headers:
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as h:
            for name, decl in declared(h.read()):
                found[name] = (f, decl)
    bad = [f"{f}: global '{name}' ({decl}) is not in CONTRIBUTING.md's list: add it with its reason, or "
           f"pass it as a parameter" for name, (f, decl) in sorted(found.items()) if name not in known]
    for line in bad:
        print(line)
    if not argv:
        for name in sorted(set(known) - set(found)):
            print(f"note: '{name}' ({known[name]}) is listed in CONTRIBUTING.md but no header declares it: "
                  f"take it off the list")
    if bad:
        print(f"{len(bad)} global(s) of product headers without a reason in CONTRIBUTING.md")
        return 1
    print(f"globals: every one of the {len(found)} mutable globals of product headers is listed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
