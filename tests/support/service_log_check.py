#!/usr/bin/env python3
"""Reads a service log as a spreadsheet would (Python's csv module) and writes its
rows for the test that started it: fields separated by 0x1F, rows by 0x1E, UTF-8.

Usage: service_log_check.py LOG OUT. Exit 0 when the log is UTF-8 with a byte-order
mark, has the header line and every row has as many fields as the header; else 1,
with the reason in OUT. OUT begins "OK\n" or "ERROR\n" (written last, in one go).
"""
import csv
import io
import os
import sys


def main():
    log, out = sys.argv[1], sys.argv[2]
    try:
        with open(log, "rb") as f:
            data = f.read()
        if not data.startswith(b"\xef\xbb\xbf"):
            raise ValueError("no UTF-8 byte-order mark")
        text = data[3:].decode("utf-8")
        rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
        if not rows or rows[0][:2] != ["UTC time", "Local time"]:
            raise ValueError("no header line")
        for i, row in enumerate(rows):
            if len(row) != len(rows[0]):
                raise ValueError("row %d has %d fields, the header %d" % (i, len(row), len(rows[0])))
    except (OSError, ValueError, csv.Error) as e:
        write(out, "ERROR\n" + str(e))
        return 1
    write(out, "OK\n" + "\x1e".join("\x1f".join(row) for row in rows))
    return 0


def write(path, text):
    # Written under another name and renamed: the reader never sees half of it.
    with open(path + ".part", "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(path + ".part", path)


if __name__ == "__main__":
    sys.exit(main())
