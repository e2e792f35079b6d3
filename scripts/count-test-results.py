#!/usr/bin/env python3
"""Prints "PASSED FAILED" from a CTest JUnit result file (ctest --output-junit).

Every test case that did not run and pass counts as failed: a test that was
skipped, not run or disabled has shown nothing. Exits 1 when the file is
missing, unreadable or holds no test case at all.
"""
import sys
import xml.etree.ElementTree as ET


def main(path):
    try:
        cases = ET.parse(path).getroot().iter("testcase")
    except (OSError, ET.ParseError) as error:
        print(f"count-test-results: {path}: {error}", file=sys.stderr)
        return 1
    passed = failed = 0
    for case in cases:
        if case.get("status") == "run" and case.find("failure") is None \
                and case.find("skipped") is None:
            passed += 1
        else:
            failed += 1
    if passed + failed == 0:
        print(f"count-test-results: {path}: no test case", file=sys.stderr)
        return 1
    print(passed, failed)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: count-test-results.py RESULTS.xml", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
