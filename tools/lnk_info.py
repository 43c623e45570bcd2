#!/usr/bin/env python3
"""Prints what a Windows shortcut (.lnk) starts: its target, arguments and working
folder, one "name: value" line each (the install test reads them)."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON, IS_UNICODE = 0x10, 0x20, 0x40, 0x80


def c_string(data, at):
    end = data.index(b"\0", at)
    return data[at:end].decode("mbcs" if sys.platform == "win32" else "latin-1")


def read(data):
    if len(data) < 0x4C or struct.unpack_from("<I", data, 0)[0] != 0x4C:
        raise ValueError("not a shortcut")
    flags = struct.unpack_from("<I", data, 0x14)[0]
    at = 0x4C
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & HAS_LINK_INFO:
        size, header, info_flags, _, base, _, suffix = struct.unpack_from("<IIIIIII", data, at)
        if info_flags & 1:  # a local path
            target = c_string(data, at + base) + c_string(data, at + suffix)
        at += size
    strings = {}
    for bit, name in ((HAS_NAME, "description"), (HAS_RELATIVE_PATH, "relative"),
                      (HAS_WORKING_DIR, "working folder"), (HAS_ARGUMENTS, "arguments"),
                      (HAS_ICON, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            if flags & IS_UNICODE:
                # (Wine counts the terminating NUL too.)
                strings[name] = data[at:at + 2 * count].decode("utf-16-le").rstrip("\0")
                at += 2 * count
            else:
                strings[name] = data[at:at + count].decode("latin-1").rstrip("\0")
                at += count
    return target, strings


def main():
    if len(sys.argv) != 2:
        print("usage: lnk_info.py SHORTCUT.lnk", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        target, strings = read(f.read())
    print("target: %s" % target)
    print("arguments: %s" % strings.get("arguments", ""))
    print("working folder: %s" % strings.get("working folder", ""))
    return 0


if __name__ == "__main__":
    sys.exit(main())
