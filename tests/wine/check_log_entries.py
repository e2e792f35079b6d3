#!/usr/bin/env python3
"""Checks that an activity log holds only whole entries: the start line, the
Refresh marker and ARP entries, each complete, every line ending in CR LF.

    check_log_entries.py LOG

Prints the first line that breaks the rule and exits 1."""
import re
import sys

STAMP = rb"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} "
MAC = rb"[0-9A-F]{2}(?::[0-9A-F]{2}){5}"
ADDRESS = rb"(?:\d{1,3}(?:\.\d{1,3}){3}|-{10})"
# Each entry: its lines, as patterns, in order.
ENTRIES = [
    [STAMP + rb"Ver 1\.0\.7 Start"],
    [STAMP + rb"-{18} Refresh, restart to find -{18}", rb""],
    [STAMP + rb"ID:\d+,TotalPacket:\d+,Protocol:ARP",
     rb"Src:" + MAC + rb"," + ADDRESS + rb":--->Dest:" + MAC + rb"," + ADDRESS + rb":--",
     rb""],
]


def main(path):
    data = open(path, "rb").read()
    if data and not data.endswith(b"\r\n"):
        print("the log does not end with CR LF")
        return 1
    lines = data.split(b"\r\n")[:-1]
    if any(b"\n" in line or b"\r" in line for line in lines):
        print("a line end other than CR LF")
        return 1
    at = 0
    while at < len(lines):
        for entry in ENTRIES:
            part = lines[at:at + len(entry)]
            if len(part) == len(entry) and all(
                    re.fullmatch(p, line) for p, line in zip(entry, part)):
                at += len(entry)
                break
        else:
            print(f"line {at + 1} is not part of a whole entry: {lines[at]!r}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
