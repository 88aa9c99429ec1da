#!/usr/bin/env python3
"""Fails when an event kind, an other-event sub-kind, an asynchronous event number or a room-change
code is defined outside its one home.

A second definition of the same number drifts from the first unnoticed; every file that needs one
includes its home instead. Definitions are named constants, enum members and macros given a number
whose name says what they hold (ASYNC_..., EVENT_OTHER_..., kBroadcast..., ROOM_TARGET_...).
"""
import os
import re
import sys

# The shared helper is imported from the source tree, which is left as it is: no bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import tool_args  # noqa: E402

HOMES = {
    "runner/instances/events/Event_Kinds.h": "event kinds",
    "runner/library/async/Other_Events.h": "other-event sub-kinds",
    "runner/library/async/Async_Events.h": "asynchronous event numbers",
    "runner/instances/Room_Target.h": "room-change codes",
}

FACT_NAME = re.compile(
    r"(ASYNC(?!_?STATE)|BROADCAST|ROOM_?TARGET|EVENT_?TYPE|EVENT_?KIND|OTHER_?EVENT|EVENT_?OTHER|USER_?EVENT|OTHER_?ASYNC)",
    re.I)
NUMBER = r"-?\s*(?:0x[0-9a-fA-F]+|[0-9]+)[uUlL]*"
DEFINITIONS = [
    re.compile(r"\b(?:constexpr|const)\b[^;=()]*?\b(\w+)\s*=\s*" + NUMBER + r"\s*[;,]"),
    re.compile(r"^\s*#\s*define\s+(\w+)\s+\(?" + NUMBER + r"\)?\s*$", re.M),
]
ENUM_BODY = re.compile(r"\benum\b[^{;]*\{([^}]*)\}", re.S)
ENUM_MEMBER = re.compile(r"(\w+)\s*=\s*" + NUMBER + r"\s*(?:,|$)")


def definitions(text):
    for pattern in DEFINITIONS:
        for match in pattern.finditer(text):
            yield match.group(1), match.start(1)
    for body in ENUM_BODY.finditer(text):
        for member in ENUM_MEMBER.finditer(body.group(1)):
            yield member.group(1), body.start(1) + member.start(1)


def sources(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names if n.endswith((".h", ".cpp", ".inc"))]
    return found


def main():
    parser = tool_args.parser(__doc__)
    parser.add_argument("repository", nargs="?", default=".", help="the checkout (default: the working folder)")
    parser.add_argument("files", nargs="*", help="the files to check (default: every file under runner/ and debug_tools/)")
    options = parser.parse_args()
    repo = options.repository
    files = options.files or sources(os.path.join(repo, "runner")) + sources(os.path.join(repo, "debug_tools"))
    faults = []
    for path in sorted(files):
        rel = os.path.relpath(path, repo).replace(os.sep, "/")
        if rel in HOMES:
            continue
        text = open(path, encoding="utf-8", errors="replace").read()
        for name, at in definitions(text):
            if FACT_NAME.search(name):
                line = text.count("\n", 0, at) + 1
                faults.append(f"{path}:{line}: {name} is defined outside its home; include one of "
                              + ", ".join(HOMES) + " instead")
    for fault in faults:
        print(fault)
    print(f"one home: {len(files)} files, {len(faults)} facts defined twice")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
