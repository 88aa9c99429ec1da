#!/usr/bin/env python3
"""Prints "<passed> <failed> <skipped>" for a ctest JUnit file (ctest --output-junit), counting
Google Test's tests inside each CTest test: most CTest tests run several whole suites in one
process, so the CTest count would say how many processes ran. A CTest test whose output has no
Google Test summary (a crash, a timeout, a test of another kind) counts as one: failed, skipped or
passed as CTest found it."""
import re
import sys
import xml.etree.ElementTree as ET

SUMMARY = re.compile(r"^\[  (PASSED|SKIPPED|FAILED)  ?\] (\d+) tests?", re.M)


def main(path):
    totals = {"PASSED": 0, "SKIPPED": 0, "FAILED": 0}
    for case in ET.parse(path).getroot().iter("testcase"):
        out = case.findtext("system-out") or ""
        counts = {"PASSED": 0, "SKIPPED": 0, "FAILED": 0}
        found = False
        for kind, n in SUMMARY.findall(out):
            counts[kind] += int(n)
            found = True
        ctest_failed = case.find("failure") is not None or case.get("status") == "fail"
        # A process that failed with every test passed (a crash, or the leak check at exit) is one
        # failure more; a CTest test without a summary counts as one.
        if ctest_failed and counts["FAILED"] == 0:
            counts["FAILED"] = 1
        elif not found:
            counts["SKIPPED" if case.find("skipped") is not None else "PASSED"] = 1
        for kind in totals:
            totals[kind] += counts[kind]
    print(totals["PASSED"], totals["FAILED"], totals["SKIPPED"])


if __name__ == "__main__":
    main(sys.argv[1])
