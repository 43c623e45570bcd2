#!/usr/bin/env python3
"""Fails when a source file below the application calls a window function (the
window manager's or the common dialogs'): the floors below app/ reach the user only
through their seats (link/seat.h, base/base_hooks.h). Run from anywhere; with file
names as arguments, checks those files instead of the tracked ones."""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BELOW_APP = ("base", "model", "link", "sim", "update", "diag", "shade", "live")
# Window functions, each with its A/W/Ex forms.
NAMES = [
    # texts and items of windows and dialogs
    "SetWindowText", "GetWindowText", "GetWindowTextLength", "SetDlgItemText", "GetDlgItemText", "SetDlgItemInt",
    "GetDlgItemInt", "GetDlgItem", "CheckDlgButton", "IsDlgButtonChecked", "CheckRadioButton",
    # messages
    "SendMessage", "SendDlgItemMessage", "PostMessage", "PostThreadMessage", "PostQuitMessage", "PeekMessage",
    "GetMessage", "DispatchMessage", "TranslateMessage", "IsDialogMessage", "DefWindowProc", "CallWindowProc",
    # message boxes and common dialogs
    "MessageBox", "MessageBoxIndirect", "MessageBeep", "GetOpenFileName", "GetSaveFileName", "CommDlgExtendedError",
    "ChooseColor", "ChooseFont", "PrintDlg", "BrowseForFolder", "SHBrowseForFolder",
    # windows and dialogs themselves
    "CreateWindow", "CreateDialog", "CreateDialogParam", "CreateDialogIndirect", "CreateDialogIndirectParam",
    "DialogBox", "DialogBoxParam", "DialogBoxIndirect", "DialogBoxIndirectParam", "EndDialog", "DestroyWindow",
    "ShowWindow", "EnableWindow", "IsWindow", "IsWindowVisible", "IsWindowEnabled", "SetFocus", "GetFocus",
    "SetForegroundWindow", "GetForegroundWindow", "SetActiveWindow", "FindWindow", "MoveWindow", "SetWindowPos",
    "InvalidateRect", "UpdateWindow", "RedrawWindow", "SetTimer", "KillTimer", "RegisterClass", "SetWindowLong",
    "SetWindowLongPtr", "GetWindowLong", "GetWindowLongPtr", "GetParent", "SetParent", "EnumWindows",
    "EnumChildWindows", "EnumThreadWindows", "SetMenu", "GetMenu", "EnableMenuItem", "CheckMenuItem",
]
CALL = re.compile(r"\b(?:" + "|".join(NAMES) + r")(?:Ex)?[AW]?\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
STRING = re.compile(r'"(?:\\.|[^"\\\n])*"')
# Known calls that remain below app/, each with its reason (CONTRIBUTING.md: the seats).
# A listed file may call only the functions named beside it.
KNOWN = {
    # The default of the replaceable message box of the shell (pfnShell_message_box);
    # tests answer it, the program keeps it.
    "base/message_box.cpp": {"MessageBoxA"},
    # Edit_append_text: appends to an edit control of a dialog the caller names.
    "base/text_win.cpp": {"GetDlgItem", "SendMessageA", "SetDlgItemTextA"},
}


def calls(text):
    text = STRING.sub('""', COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text))
    for n, line in enumerate(text.split("\n"), 1):
        for m in CALL.finditer(line):
            yield n, m.group(0).rstrip("( \t")


def main(argv):
    if argv:
        files = [os.path.relpath(os.path.abspath(f), ROOT).replace(os.sep, "/") for f in argv]
    else:
        files = subprocess.run(["git", "ls-files", "*.cpp", "*.h"], cwd=ROOT, capture_output=True, text=True,
                               check=True).stdout.split()
    bad = []
    for f in files:
        if f.split("/")[0] not in BELOW_APP:
            continue
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as h:
            text = h.read()
        for n, name in calls(text):
            if name not in KNOWN.get(f, ()):
                bad.append(f"{f}:{n}: calls {name} (below app/, a window call goes up through the seat)")
    for line in bad:
        print(line)
    if bad:
        print(f"{len(bad)} window call(s) below app/")
        return 1
    print("window calls: none below app/")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
