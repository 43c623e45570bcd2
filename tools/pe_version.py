#!/usr/bin/env python3
"""Prints the file version of each Windows program's version resource (a.b.c.d), one
line each.

Exit code 1 when a program has no version resource."""
import struct
import sys


def file_version(data):
    # VS_FIXEDFILEINFO starts with its signature 0xFEEF04BD; the file version follows
    # the structure version.
    at = data.find(struct.pack("<I", 0xFEEF04BD))
    if at < 0:
        return None
    ms, ls = struct.unpack_from("<II", data, at + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def main():
    if len(sys.argv) < 2:
        print("usage: pe_version.py PROGRAM.exe...", file=sys.stderr)
        return 2
    rc = 0
    for name in sys.argv[1:]:
        with open(name, "rb") as f:
            version = file_version(f.read())
        if version is None:
            print("%s: no version resource" % name, file=sys.stderr)
            rc = 1
        else:
            print(version)
    return rc


if __name__ == "__main__":
    sys.exit(main())
