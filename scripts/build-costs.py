#!/usr/bin/env python3
"""Where a build's and a test run's time goes.

Reads ninja's log of each build folder given (default: every preset under build/) and prints the ten
costliest targets by summed job time (compiles plus links), the total job time and the wall span of
the last build. When the folder has run its tests, it also prints the ten costliest test executables
and test suites from ctest's recorded costs.

    scripts/build-costs.py [build/release ...] [--top N] [--files]
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys


def last_build_entries(log_path):
    """The log's entries, the newest per output; ninja appends one line per finished job."""
    entries = {}
    with open(log_path) as log:
        for line in log:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 5:
                continue
            start, end, _mtime, output, _hash = fields
            entries[output] = (int(start), int(end))
    return entries


def target_of(output):
    """The CMake target a ninja output belongs to."""
    match = re.match(r"CMakeFiles/([^/]+)\.dir/", output)
    if match:
        return match.group(1)
    name = os.path.basename(output)
    match = re.match(r"lib(.+)\.(a|so)$", name)
    if match:
        return match.group(1)
    if "/" not in output and "." not in name:
        return name  # an executable at the top of the build folder
    return "(other)"


def is_link(output):
    return not output.endswith((".o", ".gch", ".pch")) and target_of(output) != "(other)"


def minutes(ms):
    return f"{ms / 60000:6.1f} min"


def report_build(build_dir, top, show_files):
    log_path = os.path.join(build_dir, ".ninja_log")
    if not os.path.exists(log_path):
        print(f"{build_dir}: no ninja log")
        return
    entries = last_build_entries(log_path)
    per_target = collections.Counter()
    per_target_links = collections.Counter()
    jobs = collections.Counter()
    for output, (start, end) in entries.items():
        target = target_of(output)
        per_target[target] += end - start
        jobs[target] += 1
        if is_link(output):
            per_target_links[target] += end - start
    total = sum(per_target.values())
    span = max(e for _, e in entries.values()) - min(s for s, _ in entries.values()) if entries else 0
    print(f"== {build_dir}: {len(entries)} jobs, total job time {minutes(total)}, wall span {minutes(span)}")
    print(f"   {'target':<28}{'job time':>12}{'share':>8}{'jobs':>6}{'link':>10}")
    for target, ms in per_target.most_common(top):
        print(f"   {target:<28}{minutes(ms):>12}{100 * ms / total:7.1f}%{jobs[target]:>6}"
              f"{per_target_links[target] / 1000:9.1f}s")
    if show_files:
        print("   costliest jobs:")
        costly = sorted(entries.items(), key=lambda kv: kv[1][0] - kv[1][1])[:top]
        for output, (start, end) in costly:
            print(f"   {(end - start) / 1000:8.1f}s  {output}")


def test_executables(build_dir):
    """Test name -> executable, from ctest's own listing."""
    try:
        listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                                 capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    names = {}
    for test in json.loads(listing).get("tests", []):
        command = test.get("command") or ["?"]
        names[test["name"]] = os.path.basename(command[0])
    return names


def report_tests(build_dir, top):
    cost_path = os.path.join(build_dir, "Testing", "Temporary", "CTestCostData.txt")
    if not os.path.exists(cost_path):
        return
    costs = {}
    with open(cost_path) as data:
        for line in data:
            fields = line.split()
            if line.startswith("---"):
                break
            if len(fields) == 3:
                costs[fields[0]] = float(fields[2])
    executables = test_executables(build_dir)
    per_exe = collections.Counter()
    per_suite = collections.Counter()
    counts = collections.Counter()
    for name, seconds in costs.items():
        exe = executables.get(name, "(unknown)")
        per_exe[exe] += seconds
        counts[exe] += 1
        per_suite[name.split(".")[0]] += seconds
    total = sum(costs.values())
    print(f"   tests: {len(costs)} tests, summed time {total:.1f}s")
    for exe, seconds in per_exe.most_common(top):
        print(f"   {exe:<28}{seconds:9.1f}s{counts[exe]:>7} tests")
    print("   costliest suites:")
    for suite, seconds in per_suite.most_common(top):
        print(f"   {suite:<40}{seconds:9.1f}s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dirs", nargs="*")
    parser.add_argument("--top", type=int, default=10)
    parser.add_argument("--files", action="store_true", help="also list the costliest single jobs")
    args = parser.parse_args()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    dirs = args.build_dirs or [os.path.join(root, "build", p) for p in ("release", "asan", "tsan")]
    for build_dir in dirs:
        if os.path.isdir(build_dir):
            report_build(build_dir, args.top, args.files)
            report_tests(build_dir, args.top)
    return 0


if __name__ == "__main__":
    sys.exit(main())
