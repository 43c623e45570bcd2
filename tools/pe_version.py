#!/usr/bin/env python3
"""Prints the file version of a Windows program's version resource (a.b.c.d).

Exit code 1 when the program has no version resource."""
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
    if len(sys.argv) != 2:
        print("usage: pe_version.py PROGRAM.exe", file=sys.stderr)
        return 2
    with open(sys.argv[1], "rb") as f:
        version = file_version(f.read())
    if version is None:
        print("%s: no version resource" % sys.argv[1], file=sys.stderr)
        return 1
    print(version)
    return 0


if __name__ == "__main__":
    sys.exit(main())
