"""The command-line conventions of the Python programs of tools/, as Tool_CommandLine.h keeps them
for the C++ ones: --help prints the usage on standard output and ends with 0, --version prints
"<tool> <version>", an unknown option is refused on standard error with the usage and 2, and the
tool names itself by its file name. argparse does all but --version, which this adds.

    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
    import tool_args
    parser = tool_args.parser(__doc__)
"""
import argparse
import os
import re

_REPOSITORY = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def version():
    """The project's release, from the one place it is written: the top CMakeLists.txt."""
    try:
        with open(os.path.join(_REPOSITORY, "CMakeLists.txt"), encoding="utf-8") as f:
            found = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read())
    except OSError:
        found = None
    return found.group(1) if found else "0.0.0"


def parser(description):
    made = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    made.add_argument("--version", action="version", version="%(prog)s " + version())
    return made
