#!/usr/bin/env python3
"""Fails when a dialog is named by a bare number in app/: every call of the dialog
manager (and of the progress display, which belongs to a dialog) names its dialog
by the names of app/dialog_ids.h, and so does every comparison with a dialog
number. Also fails when a file of app/ other than the manager (app/dialogs.h/.cpp)
reaches a dialog entry itself, and when a procedure of the dialog table does not
speak the dialog protocol (Dlg_protocol before its own handling). Run from
anywhere; with file arguments, checks those files instead (the table's procedures
are then not looked up)."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The functions that take a dialog number, and the position of that argument.
DIALOG_ARG = {
    "Dlg_register": 0, "Dlg_open": 0, "Dlg_available": 0, "Dlg_is_open": 0, "Dlg_init": 1,
    "Dlg_centre": 0, "Dlg_close": 0, "Dlg_on_size": 0, "Dlg_draw_item": 0, "Dlg_tab_click": 0,
    "Dlg_post_update": 0, "Dlg_icon_step": 0, "Dlg_window": 0, "Dlg_is_window": 0,
    "Dlg_set_icon": 0, "Dlg_icon_kind": 0, "Dlg_set_icon_back": 0, "Dlg_want_updates": 0,
    "Dlg_wants_updates": 0, "Dlg_update_done": 0, "Dlg_take_events": 0, "Dlg_set_flags": 0,
    "Dlg_protocol": 0, "Progress_start": 0, "Progress_draw": 0,
}
CALL = re.compile(r"\b(" + "|".join(DIALOG_ARG) + r")\s*\(")
NUMBER = re.compile(r"^\s*[0-9][0-9a-fA-FxXuUlL']*\s*$")
# A variable that holds a dialog number, compared with or set to a bare number.
NUMBER_VAR = r"(?:dNumber|dDialog|dNo|\.dDialog)"
COMPARE = [
    re.compile(r"\b" + NUMBER_VAR + r"\s*(?:==|!=|<=|>=|<|>|=)\s*[0-9]"),
    re.compile(r"(?<![\w.])[0-9][0-9a-fA-FxXuU]*\s*(?:==|!=)\s*\w*" + NUMBER_VAR + r"\b"),
]
# Loops over every entry (n < N_DLG_ENTRIES from 0) are not a dialog named by number.
LOOP_START = re.compile(r"\bfor\s*\(\s*std::uint32_t\s+\w+\s*=\s*0\s*;")


def strip_comments_and_strings(text):
    """The text with comments, strings and characters blanked (lines kept)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def arguments(text, start):
    """The top-level arguments of the call whose '(' is at start."""
    depth, args, cur = 0, [], []
    for ch in text[start:]:
        if ch in "([{":
            depth += 1
            if depth == 1:
                continue
        elif ch in ")]}":
            depth -= 1
            if depth == 0:
                args.append("".join(cur))
                return args
        elif ch == "," and depth == 1:
            args.append("".join(cur))
            cur = []
            continue
        cur.append(ch)
    return args


# The dialog entries and the functions that hand out or replace a whole entry
# belong to the manager (tests reach them for checks of the manager).
ENTRY = re.compile(r"\b(qDlg_entry|DLG_entry|Dlg_entry_copy|Dlg_put_entry|Dlg_forget_all)\b")
MANAGER_FILES = ("app/dialogs.cpp", "app/dialogs.h")
TABLE_PROC = re.compile(r"\{\s*DLG_\w+\s*,[^{}]*,\s*(\w+)\s*\}", re.S)


def check(path, name):
    with open(path, encoding="utf-8", errors="replace") as h:
        text = strip_comments_and_strings(h.read())
    bad = []
    for m in CALL.finditer(text):
        args = arguments(text, m.end() - 1)
        k = DIALOG_ARG[m.group(1)]
        if k < len(args) and NUMBER.match(args[k]):
            line = text.count("\n", 0, m.start()) + 1
            bad.append(f"{name}:{line}: {m.group(1)} names dialog {args[k].strip()} by number")
    for lineno, line in enumerate(text.split("\n"), 1):
        if LOOP_START.search(line):
            continue
        for pattern in COMPARE:
            m = pattern.search(line)
            if m:
                bad.append(f"{name}:{lineno}: dialog number set to or compared with a bare number: {m.group(0).strip()}")
        m = ENTRY.search(line)
        if m and name.replace(os.sep, "/") not in MANAGER_FILES:
            bad.append(f"{name}:{lineno}: {m.group(1)} is the dialog manager's: use the accessors of app/dialogs.h")
    return bad


def check_protocol(files):
    """Every procedure of the dialog table calls Dlg_protocol before its own cases."""
    table = os.path.join(ROOT, "app", "dialog_table.cpp")
    with open(table, encoding="utf-8") as h:
        procs = TABLE_PROC.findall(strip_comments_and_strings(h.read()))
    bad = []
    for proc in procs:
        found = False
        for path, name in files:
            with open(path, encoding="utf-8", errors="replace") as h:
                text = strip_comments_and_strings(h.read())
            m = re.search(r"INT_PTR\s+CALLBACK\s+" + proc + r"\s*\([^)]*\)\s*\{", text)
            if not m:
                continue
            found = True
            body = text[m.end():]
            first_case = body.find("case ")
            if "Dlg_protocol(" not in body[: first_case if first_case >= 0 else len(body)]:
                line = text.count("\n", 0, m.start()) + 1
                bad.append(f"{name}:{line}: {proc} does not call Dlg_protocol before its own handling")
        if not found:
            bad.append(f"app/dialog_table.cpp: the procedure {proc} is not defined in app/")
    return bad


def main(argv):
    if argv:
        files = [(f, f) for f in argv]
    else:
        listed = subprocess.run(["git", "ls-files", "app/*.cpp", "app/*.h"], cwd=ROOT, capture_output=True,
                                text=True, check=True).stdout.split()
        files = [(os.path.join(ROOT, f), f) for f in listed]
    bad = []
    for path, name in files:
        bad += check(path, name)
    if not argv:
        bad += check_protocol(files)
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} finding(s): name dialogs by app/dialog_ids.h, reach entries through app/dialogs.h, "
              "and let every dialog procedure call Dlg_protocol first")
        return 1
    print("dialog calls: every dialog is named, no entry is reached outside the manager, every procedure speaks "
          "the protocol")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
