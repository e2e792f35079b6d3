#!/usr/bin/env python3
"""Compares an activity log with what it must hold, byte for byte apart from
the time stamps.

    check_log.py LOG EXPECTED

EXPECTED is UTF-8 text: each line is one line of the log without its line
end (every line of the log must end in CR LF); "{stamp}" stands for a time
stamp "YYYY-MM-DD hh:mm:ss". Prints the first difference and exits 1."""
import re
import sys

STAMP = r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}"


def main(log_path, expected_path):
    log = open(log_path, "rb").read()
    expected = open(expected_path, encoding="utf-8").read().splitlines()
    if not log.endswith(b"\r\n"):
        print("log does not end with CR LF")
        return 1
    lines = log[:-2].split(b"\r\n")
    if any(b"\n" in line or b"\r" in line for line in lines):
        print("a line end that is not CR LF")
        return 1
    for number, (got, want) in enumerate(zip(lines, expected), 1):
        pattern = re.escape(want).replace(re.escape("{stamp}"), STAMP)
        if not re.fullmatch(pattern.encode(), got):
            print(f"line {number}: got {got!r}, expected {want!r}")
            return 1
    if len(lines) != len(expected):
        print(f"{len(lines)} lines, expected {len(expected)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
