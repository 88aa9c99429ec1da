#!/usr/bin/env python3
"""Fails when a file under runner/ includes a header of a higher floor, or game code (game/,
debug_tools/, examples/) includes any of the runner but its script kit.

The floor order is read from QN_FLOORS in the top CMakeLists.txt, the one place it is written.
The link checks catch upward calls; an upward include of a header-only constant or inline
function links fine, so the include direction is checked here on its own.
"""
import os
import re
import sys

# The shared helper is imported from the source tree, which is left as it is: no bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import tool_args  # noqa: E402


def floors(repo):
    text = open(os.path.join(repo, "CMakeLists.txt"), encoding="utf-8").read()
    block = re.search(r"set\(QN_FLOORS\s*(.*?)\)", text, re.S)
    if block is None:
        sys.exit("include_direction: QN_FLOORS not found in CMakeLists.txt")
    order = {}
    for level, entry in enumerate(re.findall(r'"([^"]+)"', block.group(1))):
        for folder in entry.split()[1:]:
            order[folder] = level
    return order


INCLUDE = re.compile(r'^\s*#\s*include\s+"runner/([^/"]+)/', re.M)
ANY_RUNNER_INCLUDE = re.compile(r'^\s*#\s*include\s+"(runner/[^"]+)"', re.M)
GAME_FOLDERS = ("game", "debug_tools", "examples")
KIT = "runner/runtime/kit/"


def sources(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.join(root, n) for n in names if n.endswith((".h", ".cpp", ".inc"))]
    return found


def game_faults(repo, path):
    text = open(path, encoding="utf-8", errors="replace").read()
    for match in ANY_RUNNER_INCLUDE.finditer(text):
        if not match.group(1).startswith(KIT):
            line = text.count("\n", 0, match.start()) + 1
            yield f"{path}:{line}: game code includes {match.group(1)}, not the script kit"


def main():
    parser = tool_args.parser(__doc__)
    parser.add_argument("repository", nargs="?", default=".", help="the checkout (default: the working folder)")
    parser.add_argument("files", nargs="*", help="the files to check (default: every file under runner/, game/, debug_tools/ and examples/)")
    options = parser.parse_args()
    repo = options.repository
    order = floors(repo)
    files = options.files
    if not files:
        for folder in ("runner",) + GAME_FOLDERS:
            files += sources(os.path.join(repo, folder))
    faults = []
    for path in sorted(files):
        rel = os.path.relpath(path, repo).split(os.sep)
        if rel[0] in GAME_FOLDERS:
            faults += game_faults(repo, path)
            continue
        if len(rel) < 2 or rel[0] != "runner":
            continue
        own = rel[1]
        if own not in order:
            faults.append(f"{path}: folder runner/{own} is on no floor (QN_FLOORS)")
            continue
        text = open(path, encoding="utf-8", errors="replace").read()
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            if target not in order:
                faults.append(f"{path}:{line}: includes runner/{target}, which is on no floor")
            elif order[target] > order[own]:
                faults.append(f"{path}:{line}: runner/{own} includes runner/{target}, a higher floor")
    for fault in faults:
        print(fault)
    print(f"include direction: {len(files)} files, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
