#!/usr/bin/env python3
"""Fails when a fact that has one home is written a second time: defined again under any name, or
written as a bare number where the fact belongs.

A second copy of a number drifts from the first unnoticed; every file that needs one includes its
home instead. The homes are HOMES, and the values they cover are read from the homes themselves:
  - event kinds: 0 up to EVENT_TYPE_COUNT;
  - the other event's sub-kinds: 0 up to ASYNC_EVENT_FIRST, and those above ASYNC_EVENT_LAST
    (broadcast, rollback start, rollback event);
  - asynchronous event numbers: ASYNC_EVENT_FIRST to ASYNC_EVENT_LAST;
  - room-change codes and function-id bases: their constants' values.
A value is looked for only where it stands in the role its home covers (the patterns below): a
number that happens to equal an event kind elsewhere is no copy. A copy is
  - a number in a role: the kind or sub-kind argument of the calls that perform, find or name
    events, the sub-kind after EVENT_TYPE_OTHER, a case label in a switch over sub-kinds or event
    kinds, the event number an asynchronous request answers or posts, a value compared with an
    event number or kind, a room-change code given to or compared with RoomTarget, a function-id
    base added to or taken from a function's or script's id;
  - a definition (a constant, an enum member, a macro) of a value in a home's range whose name is
    written in one of those roles anywhere in the files checked, or that defines an asynchronous
    number in a file that speaks of other or asynchronous events, or whose name says what it holds
    (ASYNC_..., EVENT_OTHER_..., ROOM_TARGET_..., FUNCTION_ID_..._BASE, ...).

The files default to every file under the folders of SCOPE, all of them checked by value. A folder
put in BY_NAME_ONLY would be checked for definitions by name alone; none is: the game's and the
debug tools' code takes its constants from the kit and its asset indices from the writer's header.
"""
import os
import re
import sys

# The shared helper is imported from the source tree, which is left as it is: no bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import tool_args  # noqa: E402

SCOPE = ("runner", "tools", "tests", "debug_tools", "game")
BY_NAME_ONLY = ()

KINDS = "runner/instances/events/Event_Kinds.h"
OTHER = "runner/library/async/Other_Events.h"
ASYNC = "runner/library/async/Async_Events.h"
ROOM = "runner/instances/Room_Target.h"
FUNCTION_IDS = "runner/runtime/code/Function_Ids.h"
HOMES = {
    KINDS: "event kinds",
    OTHER: "other-event sub-kinds",
    ASYNC: "asynchronous event numbers",
    ROOM: "room-change codes",
    FUNCTION_IDS: "function-id bases",
}

FACT_NAME = re.compile(
    r"(ASYNC(?!_?STATE)|BROADCAST|ROOM_?TARGET|EVENT_?TYPE|EVENT_?KIND|OTHER_?EVENT|EVENT_?OTHER|USER_?EVENT|"
    r"OTHER_?ASYNC|OTHER_?SUB_?KIND|FUNCTION_?(ID_?)?(SCRIPT|EXTENSION)_?BASE|SCRIPT_?REFERENCE)",
    re.I)
NUMBER = r"-?[ \t]*(?:0x[0-9a-fA-F]+|[0-9]+)[uUlL]*"
# A value in a role: a number, or a name whose definition is then looked up.
VALUE = r"(?P<v>-?[ \t]*(?:0x[0-9a-fA-F]+|[0-9]+)[uUlL]*|[A-Za-z_]\w*(?:::\w+)*)"
# A constant: "const" or "constexpr" starts the statement that gives the name its number.
CONSTANT = re.compile(r"(?<![=!<>+\-*/%&|^])=\s*+(" + NUMBER + r")\s*+[;,]")
CONSTANT_NAME = re.compile(r"\b(\w+)\s*$")
CONSTANT_START = re.compile(r"\b(?:constexpr|const)\b[^;=(){}]*$")
MACRO = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(\w+)[ \t]+\(?(" + NUMBER + r")\)?[ \t]*$", re.M)
ENUM_BODY = re.compile(r"\benum\b[^{;]*\{([^}]*)\}", re.S)
ENUM_MEMBER = re.compile(r"(\w+)\s*=\s*(" + NUMBER + r")\s*(?:,|$)")

# The calls that take an event kind and sub-kind, with their places in the argument list (the
# last two unless said otherwise).
EVENT_CALLS = {
    "Event_Perform": None, "Event_PerformAll": None, "Event_PerformDirect": None, "Event_PerformFound": None,
    "RoomEvent_Perform": None, "PerformEvent": None, "Event_DispatchToObjects": None, "Event_Find": None,
    "Event_GetName": None, "Event_Key": None, "Object_EventCode": None, "ObjectLists_Count": None,
    "ObjectLists_Objects": None, "GetOwnEvent": None, "HasEvent": None, "Draw_PerformDrawEvent": None,
    "Sequence_PerformInstanceEvent": None, "Sequence_PerformRoomEvent": None,
    "Sequence_PerformCurrentRoomEvent": None, "Sequence_InstanceEventMember": None,
    "Sequence_RoomEventMember": None, "Draw_PerformPreDraw": (1, 2), "ForListedInstances": (0, 1),
}
# The calls that post an asynchronous event, with the place of its number.
ASYNC_CALLS = {"AsyncEvent_PostMap": -1, "AsyncEvent_PostMapBuffer": -1, "RunEvent": 0}
CALL = re.compile(r"\b(" + "|".join(sorted(set(EVENT_CALLS) | set(ASYNC_CALLS))) + r")\s*\(")
# A sub-kind written after the other event's kind, in a call, a row or a record.
AFTER_OTHER = re.compile(r"\bEVENT_TYPE_OTHER\s*,\s*" + VALUE + r"\s*[,)}]")
# Variables that hold the fact, compared with (on either side) or, for the room change, given a
# value. An event kind's and a sub-kind's holders are too often a record's fields with defaults to
# count their assignments.
COMPARED = r"\s*+(?:==|!=|<=|>=|<|>)\s*+"
GIVEN = r"\s*+(?:==|!=|<=|>=|<|>|=(?!=))\s*+"
HOLDERS = {
    "an asynchronous event number": (re.compile(r"\b(?:eventNumber|asyncEvent)\b"), COMPARED),
    "an event kind": (re.compile(r"\b(?:eventKind|eventType)\b"), COMPARED),
    "the room change": (re.compile(r"\bRoomTarget\b"), GIVEN),
}
# A function id is a built-in row, a script index plus the scripts' base or an extension function's
# index plus the extensions' base: the base is added to or taken from an id, a function or a script.
ID_HOLDER = r"\b\w*(?:[Ff]unction|[Ss]cript)\w*"
ID_BEFORE = re.compile(r"(?:" + ID_HOLDER + r"|\bScript_\w+\(\s*\w+)\s*(?:[-+]|[<>]=?|==|!=)\s*$")
ID_AFTER = re.compile(r"\s*\+\s*" + ID_HOLDER + r"\b")
# What an asynchronous request's completion answers is its event number.
COMPLETION = re.compile(r"\bint32_t\s+\w+\s*\([^()]*\bvoid\s*\*\s*\w*\s*,\s*int32_t\s*\*\s*\w*\s*\)\s*\{")
RETURN = re.compile(r"\breturn\s+" + VALUE + r"\s*;")
SWITCH = re.compile(r"\bswitch\s*\(([^()]*(?:\([^()]*\)[^()]*)*)\)\s*\{")
CASE = re.compile(r"\bcase\s+" + VALUE + r"\s*:")
# A file that speaks of other or asynchronous events: a number of the asynchronous range defined
# there is taken for a copy even before anything uses it.
SPEAKS_OF_EVENTS = re.compile(r'\b(?:ASYNC_EVENT|EVENT_OTHER)_\w+|#\s*include\s+"runner/library/async/'
                              r'(?:Async_Events|Other_Events|Async_Request)\.h"')
# A switch over sub-kinds: on an asynchronous event number, or in a function that names other or
# asynchronous events (a sub-kind alone says nothing: draw, step and mouse events have theirs).
SUB_SELECTOR = re.compile(r"^\s*(?:\w+(?:\.|->))?(?:eventNumber|asyncEvent)\s*$")
FUNCTION_START = re.compile(r"^[A-Za-z][\w:<>,*& ]*?\b(\w+)\s*\(", re.M)
SUB_FUNCTION = re.compile(r"Async|OtherEvent")
# Comments, raw strings, strings and character literals, in the order they can start.
LITERALS = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|\bR"(?P<d>[^(\s]{0,16})\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'
                      r"(?<![\w'])'(?:\\.|[^'\\\n])*'", re.S)


def strip(text):
    """The text with comments, string and character literals blanked, line breaks kept."""
    return LITERALS.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def number(text):
    text = re.sub(r"[uUlL]+$", "", text.replace(" ", ""))
    try:
        return int(text, 0)
    except ValueError:
        return None


def definitions(text):
    for match in CONSTANT.finditer(text):
        name = CONSTANT_NAME.search(text, max(0, match.start() - 64), match.start())
        if name is not None and CONSTANT_START.search(text, max(0, match.start() - 160), name.start(1)):
            yield name.group(1), number(match.group(1)), name.start(1)
    for match in MACRO.finditer(text):
        yield match.group(1), number(match.group(2)), match.start(1)
    for body in ENUM_BODY.finditer(text):
        for member in ENUM_MEMBER.finditer(body.group(1)):
            yield member.group(1), number(member.group(2)), body.start(1) + member.start(1)


class Homes:
    """Each home's constants and the range of values it covers."""

    def __init__(self, repo):
        self.names = {}  # name -> home
        values = {home: {} for home in HOMES}
        for home in HOMES:
            text = strip(open(os.path.join(repo, home), encoding="utf-8").read())
            for name, value, _ in definitions(text):
                values[home][name] = value
                self.names[name] = home
        kinds, asynchronous = values[KINDS], values[ASYNC]
        first, last = asynchronous["ASYNC_EVENT_FIRST"], asynchronous["ASYNC_EVENT_LAST"]
        other = set(values[OTHER].values())
        self.ranges = {
            KINDS: set(range(0, kinds["EVENT_TYPE_COUNT"])),
            ASYNC: set(range(first, last + 1)),
            # The other event's sub-kinds below the asynchronous ones, and those after them.
            OTHER: set(range(0, first)) | {v for v in other if v > last},
            ROOM: set(values[ROOM].values()),
            FUNCTION_IDS: set(values[FUNCTION_IDS].values()),
        }

    def sub_kind_home(self, value):
        for home in (ASYNC, OTHER):
            if value in self.ranges[home]:
                return home
        return None


def line_of(text, at):
    return text.count("\n", 0, at) + 1


def arguments(text, open_at):
    """The top-level arguments of the call whose "(" is at open_at: (text, start) pairs."""
    depth, start, found = 0, open_at + 1, []
    for i in range(open_at, min(len(text), open_at + 2000)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                found.append((text[start:i], start))
                return found
        elif c == "," and depth == 1:
            found.append((text[start:i], start))
            start = i + 1
        elif c == ";":
            break
    return []


def body_of(text, open_at):
    """The text between the "{" at open_at and its closing brace."""
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return text[open_at + 1:i], open_at + 1
    return text[open_at + 1:], open_at + 1


class Role:
    """A value written where a home's fact belongs: which homes it may belong to, and where."""

    def __init__(self, written, at, homes, what):
        self.written = written.strip()
        self.at = at + len(written) - len(written.lstrip())
        self.homes = homes  # a function of the value, giving its home or None
        self.what = what


def kind_home(homes):
    return lambda value: KINDS if value in homes.ranges[KINDS] else None


def roles(text, homes):
    """Every value written in one of the facts' roles."""
    sub = homes.sub_kind_home
    asynchronous = lambda value: ASYNC if value in homes.ranges[ASYNC] else None
    for call in CALL.finditer(text):
        name = call.group(1)
        args = arguments(text, call.end() - 1)
        if name in ASYNC_CALLS:
            if len(args) > abs(ASYNC_CALLS[name]):
                written, at = args[ASYNC_CALLS[name]]
                yield Role(written, at, asynchronous, "the event number of " + name)
            continue
        places = EVENT_CALLS[name] or (-2, -1)
        if len(args) < 2 or len(args) <= max(places):
            continue
        (kind, kind_at), (subkind, sub_at) = args[places[0]], args[places[1]]
        yield Role(kind, kind_at, kind_home(homes), "the event kind of " + name)
        if kind.strip() in ("EVENT_TYPE_OTHER", "7"):
            yield Role(subkind, sub_at, sub, "the sub-kind of " + name)
    for match in AFTER_OTHER.finditer(text):
        yield Role(match.group("v"), match.start("v"), sub, "a sub-kind after EVENT_TYPE_OTHER")
    holder_homes = {
        "an asynchronous event number": asynchronous,
        "an event kind": kind_home(homes),
        "the room change": lambda value: ROOM if value in homes.ranges[ROOM] else None,
    }
    for what, (holder, operator) in HOLDERS.items():
        after, before = re.compile(operator + VALUE), re.compile(VALUE + operator + r"$")
        for value, at in either_side(text, holder, after, before):
            yield Role(value, at, holder_homes[what], "a value " + what + " is compared with or given")
    for completion in COMPLETION.finditer(text):
        body, start = body_of(text, completion.end() - 1)
        for match in RETURN.finditer(body):
            yield Role(match.group("v"), start + match.start("v"), asynchronous,
                       "the event number an asynchronous request answers")
    functions = [(m.start(), m.group(1)) for m in FUNCTION_START.finditer(text)]
    for switch in SWITCH.finditer(text):
        body, start = body_of(text, switch.end() - 1)
        enclosing = next((name for at, name in reversed(functions) if at < switch.start()), "")
        labels = [(m.group("v"), start + m.start("v")) for m in CASE.finditer(body)]
        beside = {homes.names.get(label) for label, _ in labels}
        if SUB_SELECTOR.search(switch.group(1)) or SUB_FUNCTION.search(enclosing) or beside & {OTHER, ASYNC}:
            for label, at in labels:
                yield Role(label, at, sub, "a case label of a switch over sub-kinds")
        elif KINDS in beside:
            for label, at in labels:
                yield Role(label, at, kind_home(homes), "a case label of a switch over event kinds")
    ids = lambda value: FUNCTION_IDS if value in homes.ranges[FUNCTION_IDS] else None
    for match in homes.id_values.finditer(text):
        if ID_BEFORE.search(text, max(0, match.start() - 48), match.start()) or ID_AFTER.match(text, match.end()):
            yield Role(match.group(0), match.start(), ids, "a function id's base")


def either_side(text, holder, after, before):
    """The values written on either side of an operator next to each holder."""
    for match in holder.finditer(text):
        right = after.match(text, match.end())
        if right is not None:
            yield right.group("v"), right.start("v")
        left = before.search(text, max(0, match.start() - 48), match.start())
        if left is not None:
            yield left.group("v"), left.start("v")


def sources(repo):
    found = []
    for folder in SCOPE:
        for root, _, names in os.walk(os.path.join(repo, folder)):
            found += [os.path.join(root, n) for n in names if n.endswith((".h", ".cpp", ".inc"))]
    return found


def check(repo, files):
    """Every copy in the files, one line each."""
    homes = Homes(repo)
    texts, raw = {}, {}
    for path in sorted(files):
        rel = os.path.relpath(path, repo).replace(os.sep, "/")
        if rel not in HOMES:
            raw[path] = open(path, encoding="utf-8", errors="replace").read()
            texts[path] = (rel, strip(raw[path]))

    faults = []
    by_value = {path: text for path, (rel, text) in texts.items() if not rel.startswith(BY_NAME_ONLY)}
    # A function id's base is a number too common to look for in every role: only the bases and the
    # names given their values are looked at, where they meet an id.
    bases = homes.ranges[FUNCTION_IDS]
    defined = {path: list(definitions(text)) for path, (rel, text) in texts.items()}
    copies = {name for path in by_value for name, value, _ in defined[path] if value in bases}
    homes.id_values = re.compile(r"\b(?:" + "|".join([str(v) for v in sorted(bases)] + sorted(copies)) + r")\b")
    # Names written in a role, with the home the role gives each of their values.
    used = {}
    for path, text in by_value.items():
        seen = set()  # a number two roles find is one copy
        for role in roles(text, homes):
            value = number(role.written)
            if value is None:
                used.setdefault(role.written.split("::")[-1], []).append(role)
                continue
            home = role.homes(value)
            if home is not None and role.at not in seen:
                seen.add(role.at)
                faults.append(f"{path}:{line_of(text, role.at)}: {role.written} is written bare as {role.what}; "
                              f"name it from {home} ({HOMES[home]})")
    for path, (rel, text) in texts.items():
        for name, value, at in defined[path]:
            if name in homes.names and value is not None:
                faults.append(f"{path}:{line_of(text, at)}: {name} is defined again outside {homes.names[name]}")
                continue
            in_role = [r for r in used.get(name, []) if value is not None and r.homes(value) is not None]
            if not in_role and path in by_value and value in homes.ranges[ASYNC] and SPEAKS_OF_EVENTS.search(raw[path]):
                in_role = [Role(name, at, lambda v: ASYNC, "a definition beside the events' own")]
            if in_role and path in by_value:
                home = in_role[0].homes(value)
                faults.append(f"{path}:{line_of(text, at)}: {name} = {value} copies a value of {home} "
                              f"({HOMES[home]}); include the home instead")
            elif FACT_NAME.search(name):
                faults.append(f"{path}:{line_of(text, at)}: {name} is defined outside its home; include one of "
                              + ", ".join(HOMES) + " instead")
    return sorted(set(faults))


def main():
    parser = tool_args.parser(__doc__)
    parser.add_argument("repository", nargs="?", default=".", help="the checkout (default: the working folder)")
    parser.add_argument("files", nargs="*",
                        help="the files to check (default: every file under " + ", ".join(SCOPE) + ")")
    options = parser.parse_args()
    repo = options.repository
    files = options.files or sources(repo)
    faults = check(repo, files)
    for fault in faults:
        print(fault)
    print(f"one home: {len(files)} files, {len(faults)} facts written twice")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
