#!/usr/bin/env python3
"""Fails when a fact that has one home is written a second time: defined again under any name, or
written as a number where the fact belongs.

A second copy of a number drifts from the first unnoticed; every file that needs one includes its
home instead. The homes are HOMES, and the values they cover are read from the homes themselves:
  - event kinds: 0 up to EVENT_TYPE_COUNT;
  - the other event's sub-kinds: 0 up to ASYNC_EVENT_FIRST, and those above ASYNC_EVENT_LAST
    (broadcast, rollback start, rollback event);
  - asynchronous event numbers: ASYNC_EVENT_FIRST to ASYNC_EVENT_LAST;
  - room-change codes and function-id bases: their constants' values;
  - the kit's standard constants (Script_Kit_Constants.h), list by list: key codes, mouse-event
    sub-kinds, the instance keywords all and noone, mouse buttons, gamepad inputs, colours, blend
    modes and factors, text alignments.
A value is looked for only where it stands in the role its home covers (the patterns below): a
number that happens to equal an event kind elsewhere is no copy. A value is "written as a number"
when it is a constant expression of numbers alone: 62, 60 + 2, int32_t(62), static_cast<int>(62),
62.0, either side of ok ? 62 : 63. A copy is
  - a number in a role: the kind or sub-kind argument of the calls that perform, find or name
    events (the runner's, the kit's qn::EventPerform, and any call that names the event_perform
    built-ins, qn::Call's and the tests' helpers), the sub-kind after EVENT_TYPE_OTHER, _MOUSE or a
    keyboard kind, a case label in a switch over sub-kinds, event kinds, keys or targets, the event
    number an asynchronous request answers or posts, a value compared with an event number or kind,
    a key, a target or an instance id, a room-change code given to or compared with RoomTarget, a
    function-id base added to or taken from a function's or script's id, the key, button, colour,
    blend mode or factor, alignment or gamepad input argument of the runner's input and render-state
    calls and of the built-ins that take one, a key's entry of the key state, a field of a table row
    whose field names the fact, a gamepad input's decimal number in a file that speaks of pads;
  - a definition (a constant, a variable, an enum member, a macro, of a number or of an expression
    with a number in it) of a value in a home's range whose name is read in one of those roles
    (from any file for a constant whose name reads as one, else from its own; a variable's every
    number but a starting sentinel), or that defines an asynchronous number in a file that speaks
    of other or asynchronous events, or whose name says what it holds (ASYNC_..., EVENT_OTHER_...,
    ROOM_TARGET_..., FUNCTION_ID_..._BASE, ...), or whose name says which of the kit's lists it
    belongs to and shares a word with the kit's constant of that value (kNobody = -4,
    ARROW_LEFT_KEY = 37, WHITE = 0xFFFFFF).
A name defined from a home's constant alone (TARGET_ALL = int32_t(qn::all)) is the home's value
under a second name, not a second copy of the number, and passes.

The files default to every file under the folders of SCOPE, all of them checked by value. A folder
put in BY_NAME_ONLY would be checked for definitions by name alone; none is: the game's and the
debug tools' code takes its constants from the kit and its asset indices from the writer's header.
The platform layer cannot include the kit: it writes the kit's key codes and mouse buttons again,
once, as named numbers in platform/window/Window_Keys.h, which the compiler ties to the kit
(runner/input/Window_KeyCodes.cpp); anywhere else in the platform such a number in a role (a key
code or button the window layer answers, a case label over keys) must be one of those names.
"""
import os
import re
import sys

# The shared helper is imported from the source tree, which is left as it is: no bytecode cache.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import tool_args  # noqa: E402

SCOPE = ("runner", "platform", "tools", "tests", "debug_tools", "game")
# The platform cannot include the kit: it names the kit's numbers it writes again in one list, which
# the compiler ties to the kit (runner/input/Window_KeyCodes.cpp).
PLATFORM, PLATFORM_NAMES = "platform/", "platform/window/Window_Keys.h"
BY_NAME_ONLY = ()

KINDS = "runner/instances/events/Event_Kinds.h"
OTHER = "runner/library/async/Other_Events.h"
ASYNC = "runner/library/async/Async_Events.h"
ROOM = "runner/instances/Room_Target.h"
FUNCTION_IDS = "runner/runtime/code/Function_Ids.h"
KIT = "runner/runtime/kit/Script_Kit_Constants.h"
HOMES = {
    KINDS: "event kinds",
    OTHER: "other-event sub-kinds",
    ASYNC: "asynchronous event numbers",
    ROOM: "room-change codes",
    FUNCTION_IDS: "function-id bases",
    KIT: "the kit's standard constants",
}

# The facts of the kit's home, one per list of Script_Kit_Constants.h (the blend list holds two).
KEYS, MOUSE_EVENTS, KEYWORDS, BUTTONS = "kit:keys", "kit:mouse events", "kit:keywords", "kit:buttons"
GAMEPAD, COLOURS, BLEND_MODES, BLEND_FACTORS = "kit:gamepad", "kit:colours", "kit:blend modes", "kit:blend factors"
ALIGNMENTS = "kit:alignments"
KIT_FACTS = {
    KEYS: ("QN_KIT_KEYS", "key codes"),
    MOUSE_EVENTS: ("QN_KIT_MOUSE_EVENTS", "mouse-event sub-kinds"),
    KEYWORDS: ("QN_KIT_INSTANCE_KEYWORDS", "instance keywords"),
    BUTTONS: ("QN_KIT_MOUSE_BUTTONS", "mouse buttons"),
    GAMEPAD: ("QN_KIT_GAMEPAD_INPUTS", "gamepad inputs"),
    COLOURS: ("QN_KIT_COLOURS", "colours"),
    BLEND_MODES: ("QN_KIT_BLEND_MODES", "blend modes"),
    BLEND_FACTORS: ("QN_KIT_BLEND_MODES", "blend factors"),
    ALIGNMENTS: ("QN_KIT_TEXT_ALIGNMENTS", "text alignments"),
}
BLEND_MODE_NAMES = {"bm_normal", "bm_add", "bm_max", "bm_subtract"}
# The numbers a variable of several values starts at before it holds anything.
SENTINELS = {-1, 0}
# Key codes so common as "none" and "any" that only a role naming keys outright counts them.
COMMON_KEYS = {0, 1}


def where(rel, fact):
    """The home to name a fact from, as the file's floor sees it: the platform's own list for the
    kit's numbers it writes."""
    if rel.startswith(PLATFORM) and fact.startswith("kit:"):
        return f"the window layer's names of {what_of(fact)} ({PLATFORM_NAMES})"
    return f"{what_of(fact)} ({home_of(fact)})"


def home_of(fact):
    return KIT if fact.startswith("kit:") else fact


def what_of(fact):
    return "the kit's " + KIT_FACTS[fact][1] if fact.startswith("kit:") else HOMES[fact]


FACT_NAME = re.compile(
    r"(ASYNC(?!_?STATE)|BROADCAST|ROOM_?TARGET|EVENT_?TYPE|EVENT_?KIND|OTHER_?EVENT|EVENT_?OTHER|USER_?EVENT|"
    r"OTHER_?ASYNC|OTHER_?SUB_?KIND|FUNCTION_?(ID_?)?(SCRIPT|EXTENSION)_?BASE|SCRIPT_?REFERENCE)",
    re.I)
NUMBER = r"-?[ \t]*(?:0x[0-9a-fA-F]+|[0-9]+(?:\.[0-9]*)?(?:[eE][+-]?[0-9]+)?)[uUlLfF]*"
NAME = r"[A-Za-z_]\w*(?:::\w+)*"
# A value in a role: a number (possibly a cast or an expression of numbers), or a name whose
# definition is then looked up.
VALUE = (r"(?P<v>(?:\(\s*)?(?:(?:static_cast\s*<[^<>;]*>|\b(?:u?int(?:8|16|32|64)_t|int|double|float|unsigned)\b)"
         r"\s*[({]\s*)?" + NUMBER + r"(?:\s*[-+*|]\s*" + NUMBER + r")*(?:\s*[)}])*|" + NAME + r")")
ENUM_BODY = re.compile(r"\benum\b[^{;]*\{([^}]*)\}", re.S)
ENUM_MEMBER = re.compile(r"(\w+)\s*=\s*([^,}]+?)\s*(?:,|$)")
MACRO = re.compile(r"^[ \t]*#[ \t]*define[ \t]+(\w+)[ \t]+([^\n\\]+?)[ \t]*$", re.M)
# A name given a value with "=": a definition, or a write of a variable.
GIVEN_NAME = re.compile(r"(?<![\w.>:\]])(\w+)\s*(?:\[[^\]=;]*\])?\s*=(?!=)")
INCREMENT = re.compile(r"(?:\+\+|--)\s*(\w+)\b|\b(\w+)\s*(?:\+\+|--|[-+*/%&|^]=|<<=|>>=)")
TYPE_BEFORE = re.compile(r"(?:[\w>]\s*[*&]?|[*&])\s*$")
KEYWORDS_BEFORE = {"return", "case", "else", "do", "goto", "throw", "co_return", "delete", "new"}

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
    "EventPerform": None,
}
# The calls that post an asynchronous event, with the place of its number.
ASYNC_CALLS = {"AsyncEvent_PostMap": -1, "AsyncEvent_PostMapBuffer": -1, "RunEvent": 0}
# The runner's own calls that take one of the kit's facts: (place in the arguments, fact).
FACT_CALLS = {
    **{name: (0, KEYS) for name in ("IO_KeyDown", "IO_KeyPressed", "IO_KeyReleased", "IO_OnKeyDown", "IO_OnKeyUp",
                                     "IO_ClearKey", "Event_DispatchKeyboard", "Event_DispatchKeyPress",
                                     "Event_DispatchKeyRelease")},
    **{name: (0, MOUSE_EVENTS) for name in ("Event_DispatchMouseKind", "Event_DispatchMouseAtPointer")},
    **{name: (0, BUTTONS) for name in ("IO_MouseButtonDown", "IO_MouseButtonPressed", "IO_MouseButtonReleased",
                                        "IO_OnMouseDown", "IO_OnMouseUp")},
    "SetBlendMode": (0, BLEND_MODES),
}
CALL = re.compile(r"\b(" + "|".join(sorted(set(EVENT_CALLS) | set(ASYNC_CALLS) | set(FACT_CALLS))) + r")\s*\(")
# The built-ins that take a fact, as qn::Call (builtin_<name>) and the tests' helpers ("<name>")
# name them: the facts of their last arguments, counted from the end. An event built-in's sub-kind
# belongs where its kind says (None).
EVENT_BUILTINS = ("event_perform", "event_perform_object")
BUILTIN_FACTS = {
    **{name: (KEYS,) for name in ("keyboard_check", "keyboard_check_pressed", "keyboard_check_released",
                                   "keyboard_check_direct", "keyboard_key_press", "keyboard_key_release",
                                   "keyboard_clear")},
    "keyboard_set_map": (KEYS, KEYS),
    **{name: (BUTTONS,) for name in ("mouse_check_button", "mouse_check_button_pressed",
                                      "mouse_check_button_released", "mouse_clear", "device_mouse_check_button",
                                      "device_mouse_check_button_pressed", "device_mouse_check_button_released")},
    **{name: (GAMEPAD,) for name in ("gamepad_button_check", "gamepad_button_check_pressed",
                                      "gamepad_button_check_released", "gamepad_button_value", "gamepad_axis_value")},
    **{name: (COLOURS,) for name in ("draw_set_colour", "draw_set_color", "draw_clear")},
    "draw_clear_alpha": (COLOURS, None),
    "draw_set_halign": (ALIGNMENTS,), "draw_set_valign": (ALIGNMENTS,),
    "gpu_set_blendmode": (BLEND_MODES,),
    "gpu_set_blendmode_ext": (BLEND_FACTORS, BLEND_FACTORS),
    "gpu_set_blendmode_ext_sepalpha": (BLEND_FACTORS,) * 4,
}
BUILTIN_NAME = re.compile(r'\bbuiltin_(\w+)\b|"(\w+)"')
# A sub-kind written after an event kind's name, in a call, a row or a record.
AFTER_KIND = re.compile(r"\bEVENT_TYPE_(OTHER|MOUSE|KEYBOARD|KEY_PRESS|KEY_RELEASE)\s*,\s*" + VALUE + r"\s*[,)}]")
# Variables that hold the fact, compared with (on either side) or, for the room change, given a
# value. An event kind's and a sub-kind's holders are too often a record's fields with defaults to
# count their assignments.
COMPARED = r"\s*+(?:==|!=|<=|>=|<|>)\s*+"
GIVEN = r"\s*+(?:==|!=|<=|>=|<|>|=(?!=))\s*+"
KEY_HOLDER = re.compile(r"(?:\b\w*?(?:[Kk]ey(?:[Cc]ode)?|[Vv]irtual[Kk]ey)|\bvk)\b")
TARGET_HOLDER = re.compile(r"(?:\b\w*?(?:[Tt]arget|[Ii]nstance(?:_?[Ii]d)?|[Ii]d|ID|_kind)|\b[Kk]ind|\b[Ww]ho)\b")
HOLDERS = {
    "an asynchronous event number": (re.compile(r"\b(?:eventNumber|asyncEvent)\b"), COMPARED, ASYNC),
    "an event kind": (re.compile(r"\b(?:eventKind|eventType)\b"), COMPARED, KINDS),
    "the room change": (re.compile(r"\bRoomTarget\b"), GIVEN, ROOM),
    "a key code": (KEY_HOLDER, COMPARED, KEYS),
    "a target or instance id": (TARGET_HOLDER, GIVEN, KEYWORDS),
}
# What the window layer answers: a key code ({37, false}) or a button (Event{EventKind::ButtonDown, 1}).
PLATFORM_KEY = re.compile(r"\breturn\s*\{\s*" + VALUE + r"\s*,\s*(?:true|false)\s*\}")
PLATFORM_BUTTON = re.compile(r"\bEventKind::Button(?:Down|Up)\s*,\s*" + VALUE)
# Whether a file can hold a copy for a holder to find: the instance keywords are negative numbers,
# and a key's holder is named for keys. (Holders are the check's slowest pass.)
HOLDER_WORTH = {
    ASYNC: lambda text: True, KINDS: lambda text: True, ROOM: lambda text: "RoomTarget" in text,
    KEYS: lambda text: "ey" in text or "vk" in text,
    KEYWORDS: lambda text: re.search(r"-\s*[34](?![\w.])", text) is not None or "#define" in text,
}
# A key's entry of the key state: keyDown[37].
KEY_INDEX = re.compile(r"\b(?:key(?:Down|Pressed|Released|State)\w*|m_down|m_keys?\w*)\s*\[\s*" + VALUE + r"\s*\]")
# The render state's blend-factor words, given or compared.
BLEND_WORD = re.compile(r"\bRS_(?:SRC|DEST)BLEND(?:ALPHA)?\s*(?:,\s*|\)\s*(?:==|!=)\s*)" + VALUE)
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
# A gamepad input's number is distinctive enough to be a copy wherever it stands as a decimal
# number in a file that speaks of pads (a hexadecimal one is a bit pattern).
GAMEPAD_NUMBER = re.compile(r"(?<![\w.])[0-9]+[uUlL]*(?![\w.])")
SPEAKS_OF_PADS = re.compile(r"[Gg]amepad|GAMEPAD|\bgp_|_PAD_|\bPad\w")
# A file that speaks of other or asynchronous events: a number of the asynchronous range defined
# there is taken for a copy even before anything uses it.
SPEAKS_OF_EVENTS = re.compile(r'\b(?:ASYNC_EVENT|EVENT_OTHER)_\w+|#\s*include\s+"runner/library/async/'
                              r'(?:Async_Events|Other_Events|Async_Request)\.h"')
# A switch over sub-kinds: on an asynchronous event number, or in a function that names other or
# asynchronous events (a sub-kind alone says nothing: draw, step and mouse events have theirs).
SUB_SELECTOR = re.compile(r"^\s*(?:\w+(?:\.|->))?(?:eventNumber|asyncEvent)\s*$")
KEY_SELECTOR = re.compile(r"^\s*(?:[\w.>-]*(?:\.|->))?(?:\w*[Kk]ey(?:[Cc]ode)?|vk|\w*[Vv]irtual[Kk]ey)\s*$")
TARGET_SELECTOR = re.compile(r"^\s*(?:[\w.>-]*(?:\.|->))?(?:\w*[Tt]arget|\w*[Ii]nstance[Ii]d)\s*$")
FUNCTION_START = re.compile(r"^[A-Za-z][\w:<>,*& ]*?\b(\w+)\s*\(", re.M)
SUB_FUNCTION = re.compile(r"Async|OtherEvent")
MOUSE_FUNCTION = re.compile(r"Mouse")
# A constant's name that reads as one: known by it in every file.
CONSTANT_LOOKING = re.compile(r"^(?:[A-Z][A-Z0-9_]*|k[A-Z]\w*|[A-Z][a-z]\w*)$")
# Table rows: a struct's fields, and arrays of it given rows.
STRUCT = re.compile(r"\bstruct\s+(\w+)?\s*(?:final\s*)?(?::[^{;]*)?\{")
ARRAY_OF = re.compile(r"\b(\w+)\s+(?:const\s+)?\w+\s*\[[^\]]*\]\s*=\s*\{")
FIELD_FACTS = [
    (re.compile(r"^(?:eventNumber|asyncEvent|asyncNumber|event_number)$"), ASYNC),
    (re.compile(r"^(?:eventKind|eventType|event_kind|event_type)$"), KINDS),
    (re.compile(r"^(?:subKind|sub_kind|subkind|eventSubKind)$"), OTHER),
    (re.compile(r"^(?:key|keyCode|key_code|vk|virtualKey)$"), KEYS),
    (re.compile(r"^(?:target|instanceId|instance_id)$"), KEYWORDS),
    (re.compile(r"^(?:mouseButton|mouse_button)$"), BUTTONS),
]
# The field beside a sub-kind that says whose sub-kind it is.
KIND_FIELD = re.compile(r"^(?:eventKind|eventType|event_kind|event_type|kind|type)$")
# Words of a name that say nothing of which constant it copies.
GENERIC_WORDS = {"vk", "ev", "mb", "gp", "bm", "fa", "c", "k", "g", "s", "m", "mouse", "button", "key", "keys",
                 "kind", "kinds", "event", "events", "the", "id", "ids", "global", "first", "last", "count", "max",
                 "min", "code", "codes", "value", "default", "kit", "qn", "number", "of", "to", "is", "no", "type",
                 "input", "state", "src", "dest", "inv", "colour", "color", "blend", "mode", "align", "alignment",
                 "joystick1", "joystick2", "press", "release", "pressed", "released"}
# The words one of which a name must hold to be read as a copy of a constant of that list: a
# definition LEFT = 0 is no alignment, ALIGN_LEFT = 0 is. A colour's own word says enough.
FAMILY_WORDS = {
    KEYS: {"vk", "key", "keys", "keyboard"},
    MOUSE_EVENTS: {"ev", "mouse", "wheel", "joystick", "joystick1", "joystick2"},
    KEYWORDS: {"all", "noone", "target", "instance", "keyword"},
    BUTTONS: {"mb", "button", "buttons"},
    GAMEPAD: {"gp", "pad", "gamepad"},
    COLOURS: None,
    BLEND_MODES: {"bm", "blend"},
    BLEND_FACTORS: {"bm", "blend"},
    ALIGNMENTS: {"fa", "align", "halign", "valign", "alignment"},
}
# Words that name the same constant: the instance keywords' other spellings.
SYNONYMS = {"centre": "center", "nobody": "noone", "none": "noone", "everyone": "all", "every": "all", "everybody": "all",
            "color": "colour", "grey": "gray"}
# Comments, raw strings, strings and character literals, in the order they can start.
LITERALS = re.compile(r'//[^\n]*|/\*.*?(?:\*/|\Z)|\bR"(?P<d>[^(\s]{0,16})\(.*?\)(?P=d)"|"(?:\\.|[^"\\\n])*"|'
                      r"(?<![\w'])'(?:\\.|[^'\\\n])*'", re.S)


def strip(text):
    """The text with comments, string and character literals blanked, line breaks kept."""
    return LITERALS.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


# ---- constant expressions ----

CAST = re.compile(r"\b(?:static_cast|reinterpret_cast)\s*<[^<>;]*>\s*(?=\()|"
                  r"\b(?:u?int(?:8|16|32|64)_t|int|unsigned|long|short|double|float|size_t|char|bool)\s*(?=[({])|"
                  r"\(\s*(?:const\s+)?(?:u?int(?:8|16|32|64)_t|int|unsigned(?:\s+int)?|long|short|double|float|"
                  r"size_t)\s*\)")
TOKEN = re.compile(r"\s*(?:(?P<n>0x[0-9a-fA-F]+|[0-9]+(?:\.[0-9]*)?(?:[eE][+-]?[0-9]+)?|\.[0-9]+)[uUlLfF]*|"
                   r"(?P<id>[A-Za-z_]\w*(?:\s*::\s*\w+)*)|(?P<op><<|>>|[-+*/%|&^~()]))")


class Expression:
    """A constant expression's value (None when it is not one), whether it holds a number, and the
    names it was made of."""

    def __init__(self, text, lookup=None):
        self.value, self.literal, self.names = None, False, []
        text = CAST.sub("", text).replace("{", "(").replace("}", ")").strip()
        tokens, at = [], 0
        while at < len(text):
            match = TOKEN.match(text, at)
            if match is None or match.end() == at:
                return
            at = match.end()
            if match.group("n") is not None:
                tokens.append(("n", match.group("n")))
            elif match.group("id") is not None:
                tokens.append(("id", re.sub(r"\s+", "", match.group("id"))))
            else:
                tokens.append(("op", match.group("op")))
        if not tokens:
            return
        values = []
        for kind, token in tokens:
            if kind == "n":
                self.literal = True
                values.append(("n", literal(token)))
            elif kind == "id":
                self.names.append(token)
                found = lookup(token) if lookup is not None else None
                if found is None:
                    return
                values.append(("n", found))
            else:
                values.append(("op", token))
        self.tokens, self.at = values, 0
        try:
            value = self.parse(0)
        except (ValueError, IndexError, ZeroDivisionError, TypeError, OverflowError):
            return
        if self.at == len(values) and value is not None:
            self.value = value

    # Precedence climbing over the binary operators C shares with Python.
    LEVELS = [("|",), ("^",), ("&",), ("<<", ">>"), ("+", "-"), ("*", "/", "%")]

    def parse(self, level):
        if level == len(self.LEVELS):
            return self.unary()
        left = self.parse(level + 1)
        while self.at < len(self.tokens) and self.tokens[self.at] in [("op", o) for o in self.LEVELS[level]]:
            op = self.tokens[self.at][1]
            self.at += 1
            right = self.parse(level + 1)
            left = apply(op, left, right)
        return left

    def unary(self):
        kind, token = self.tokens[self.at]
        self.at += 1
        if kind == "n":
            return token
        if token == "-":
            return -self.unary()
        if token == "+":
            return self.unary()
        if token == "~":
            return ~int(self.unary())
        if token == "(":
            value = self.parse(0)
            if self.tokens[self.at] != ("op", ")"):
                raise ValueError
            self.at += 1
            return value
        raise ValueError


def literal(token):
    token = re.sub(r"[uUlLfF]+$", "", token) if not token.lower().startswith("0x") else re.sub(r"[uUlL]+$", "", token)
    if token.lower().startswith("0x"):
        return int(token, 16)
    if re.fullmatch(r"0[0-7]+", token):
        return int(token, 8)
    if re.fullmatch(r"[0-9]+", token):
        return int(token, 10)
    return float(token)


def apply(op, a, b):
    if op in ("|", "^", "&", "<<", ">>", "%") and (a != int(a) or b != int(b)):
        raise ValueError
    ints = isinstance(a, int) and isinstance(b, int)
    if op == "+":
        return a + b
    if op == "-":
        return a - b
    if op == "*":
        return a * b
    if op == "/":
        return int(a / b) if ints else a / b
    return {"|": int.__or__, "^": int.__xor__, "&": int.__and__, "<<": int.__lshift__, ">>": int.__rshift__,
            "%": int.__mod__}[op](int(a), int(b))


def number(text, lookup=None):
    """The whole number a constant expression written with numbers alone (or the names lookup
    knows) stands for; None for anything else."""
    expression = Expression(text, lookup)
    value = expression.value
    if value is None or value != int(value):
        return None
    return int(value)


def bare(text):
    """The value of text when it is written with numbers alone, else None."""
    expression = Expression(text)
    if expression.value is None or expression.names or expression.value != int(expression.value):
        return None
    return int(expression.value)


# ---- definitions ----

class Definition:
    def __init__(self, name, text, at, constant):
        self.name, self.text, self.at, self.constant = name, text.strip(), at, constant
        self.value = None
        self.literal = False  # a number is written in it
        self.derived = False  # it names a constant that is no home's, nor made of theirs alone
        self.names = []


def expression_end(text, start):
    """Where the expression from start ends: at a ";", or a "," or closing bracket of depth 0."""
    depth = 0
    for i in range(start, min(len(text), start + 400)):
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return i
            depth -= 1
        elif c == ";" or (c == "," and depth == 0):
            return i
    return None


def statement_start(text, at):
    """The start of the statement holding at: just after the last ";", "{", "}" or "(" before it,
    skipping a declarator list's earlier members."""
    i = at
    depth = 0
    while i > 0 and at - i < 300:
        c = text[i - 1]
        if c in ")]":
            depth += 1
        elif c in "([" and depth > 0:
            depth -= 1
        elif depth == 0 and c in ";{}(":
            return i
        i -= 1
    return i


def definitions(text):
    """Every name given a value: constants, variables, enum members and macros, each with the text
    of its value."""
    found = []
    enums = [(m.start(1), m.end(1)) for m in ENUM_BODY.finditer(text)]
    for match in GIVEN_NAME.finditer(text):
        name = match.group(1)
        if any(start <= match.start() < end for start, end in enums):
            continue
        start = statement_start(text, match.start(1))
        if start > 0 and text[start - 1] == "(":
            continue  # a parameter's default, or a for or if statement's own variable
        prefix = text[start:match.start(1)]
        # A statement after a case label: the label is no part of it.
        label = re.match(r"\s*(?:(?:case\b[^;:]*|default\s*):(?!:)\s*)+", prefix)
        if label is not None:
            prefix = prefix[label.end():]
        if re.search(r"\b(?:operator|if|while|for|switch)\s*$", prefix) or name in KEYWORDS_BEFORE:
            continue
        # A member of a list of declarators: the prefix is the whole list up to this name.
        head = re.split(r",(?![^(<{]*[)>}])", prefix)[0]
        first_word = re.match(r"\s*(\w+)", head)
        if first_word is not None and first_word.group(1) in KEYWORDS_BEFORE:
            continue
        end = expression_end(text, match.end())
        if end is None:
            continue
        declared = TYPE_BEFORE.search(head) is not None and head.strip() != ""
        constant = declared and re.search(r"\b(?:const|constexpr|constinit)\b", head) is not None
        found.append(Definition(name, text[match.end():end], match.start(1), constant))
    for match in MACRO.finditer(text):
        found.append(Definition(match.group(1), match.group(2), match.start(1), True))
    for body in ENUM_BODY.finditer(text):
        for member in ENUM_MEMBER.finditer(body.group(1)):
            found.append(Definition(member.group(1), member.group(2), body.start(1) + member.start(1), True))
    return found


def writes(text):
    """How many times each name is written: given a value or stepped."""
    counted = {}
    for match in GIVEN_NAME.finditer(text):
        counted[match.group(1)] = counted.get(match.group(1), 0) + 1
    for match in INCREMENT.finditer(text):
        name = match.group(1) or match.group(2)
        counted[name] = counted.get(name, 0) + 1
    return counted


def kit_lists(text):
    """The kit's lists: {macro name: [(constant, value)]}."""
    lists = {}
    for match in re.finditer(r"^#define\s+(QN_KIT_\w+)\(X\)((?:[^\n]*\\\n)*[^\n]*)", text, re.M):
        lists[match.group(1)] = [(n, literal(v)) if not v.startswith("-") else (n, -literal(v[1:]))
                                 for n, v in re.findall(r"\bX\((\w+),\s*(-?(?:0x[0-9A-Fa-f]+|[0-9]+))\)", match.group(2))]
    return lists


def all_words(name):
    """The words of a name, lower case: kNobodyId -> {nobody, id}; VK_LEFT -> {vk, left}."""
    name = re.sub(r"^(?:k|g_|s_|m_)(?=[A-Z_])", "", name)
    words = re.findall(r"[A-Z]+[0-9]*(?![a-z])|[A-Z]?[a-z]+[0-9]*|[0-9]+", name.replace("_", " "))
    return {SYNONYMS.get(w.lower(), w.lower()) for w in words}


def name_words(name):
    """The words of a name that may say which constant it is: kNobodyId -> {noone}."""
    return all_words(name) - GENERIC_WORDS


class Homes:
    """Each home's constants and the range of values it covers."""

    def __init__(self, repo):
        self.names = {}  # name -> home
        self.values = {}  # name -> value, for the expressions that name a home's constant
        values = {home: {} for home in HOMES if home != KIT}
        for home in values:
            text = strip(open(os.path.join(repo, home), encoding="utf-8").read())
            for definition in definitions(text):
                value = number(definition.text, self.values.get)
                if value is None:
                    continue
                values[home][definition.name] = value
                self.names[definition.name] = home
                self.values[definition.name] = value
        kinds, asynchronous = values[KINDS], values[ASYNC]
        self.kind_values = kinds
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
        self.async_last = last
        lists = kit_lists(open(os.path.join(repo, KIT), encoding="utf-8").read())
        self.kit = {}  # fact -> {name: value}
        for fact, (macro, _) in KIT_FACTS.items():
            rows = lists.get(macro, [])
            if fact == BLEND_MODES:
                rows = [(n, v) for n, v in rows if n in BLEND_MODE_NAMES]
            elif fact == BLEND_FACTORS:
                rows = [(n, v) for n, v in rows if n not in BLEND_MODE_NAMES]
            elif fact == KEYWORDS:
                # self and other are -1 and -2, the sentinels of "none" and "not found" all through
                # the tree: a text check cannot tell a copy of them by value. all and noone it can.
                rows = [(n, v) for n, v in rows if n in ("all", "noone")]
            self.kit[fact] = dict(rows)
            self.ranges[fact] = set(self.kit[fact].values())
            for name, value in rows:
                self.names[name] = KIT
                self.values[name] = value
                self.values["qn::" + name] = value

    def sub_kind_home(self, value):
        for home in (ASYNC, OTHER):
            if value in self.ranges[home]:
                return home
        return None

    def fact(self, fact, leave=()):
        """The role's test of a value: the fact when the value is one of it."""
        return lambda value: fact if value in self.ranges[fact] and value not in leave else None

    def sub_of_kind(self, kind):
        """The fact a sub-kind of the event kind belongs to; None for kinds whose sub-kinds have no
        home."""
        k = self.kind_values
        if kind == k["EVENT_TYPE_OTHER"]:
            return self.sub_kind_home
        if kind == k["EVENT_TYPE_MOUSE"]:
            return self.fact(MOUSE_EVENTS)
        if kind in (k["EVENT_TYPE_KEYBOARD"], k["EVENT_TYPE_KEY_PRESS"], k["EVENT_TYPE_KEY_RELEASE"]):
            return self.fact(KEYS)
        return None

    def copied_constant(self, name, value):
        """The kit's constant of that value whose name shares a word with name, when name also says
        which of the kit's lists it belongs to (a key, a button, a blend, ...); or None."""
        words, said = name_words(name), all_words(name)
        if not words:
            return None
        for fact, constants in self.kit.items():
            family = FAMILY_WORDS[fact]
            # A colour's own word says enough, but for a byte (a channel, not a colour).
            if family is None and value <= 0xFF and not said & {"c", "colour"}:
                continue
            if family is not None and not said & family:
                continue
            for constant, constant_value in constants.items():
                # An instance keyword's number is distinctive: a name that speaks of instances or
                # targets is enough (NO_INSTANCE_ID = -4).
                if constant_value == value and (words & name_words(constant) or fact == KEYWORDS):
                    return fact, constant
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
                if text[start:i].strip():
                    found.append((text[start:i], start))
                return found
        elif c == "," and depth == 1:
            found.append((text[start:i], start))
            start = i + 1
        elif c == ";":
            break
    return []


def enclosing_open(text, at):
    """The "(" of the innermost call holding at, or None."""
    depth = 0
    for i in range(at - 1, max(-1, at - 2000), -1):
        c = text[i]
        if c in ")]}":
            depth += 1
        elif c in "[{":
            if depth == 0:
                return None
            depth -= 1
        elif c == "(":
            if depth == 0:
                return i
            depth -= 1
        elif c == ";":
            return None
    return None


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

    def __init__(self, written, at, homes, what, local=False):
        self.written = written.strip()
        self.at = at + len(written) - len(written.lstrip())
        self.homes = homes  # a function of the value, giving its home or None
        self.what = what
        # A role a name too often stands in by chance (a key of a map, a field's default): a
        # name counts here only when its own file defines it.
        self.local = local


def branches(written, at):
    """The values a role's text may stand for: both sides of a conditional, else the text."""
    match = re.fullmatch(r"([^?]*)\?(.*?)(?<!:):(?!:)(.*)", written, re.S)
    if match is None:
        return [(written, at)]
    return [(match.group(2), at + match.start(2)), (match.group(3), at + match.start(3))]


def kind_home(homes):
    return lambda value: KINDS if value in homes.ranges[KINDS] else None


def event_roles(homes, name, kind, kind_at, subkind, sub_at):
    """The roles of an event call's kind and sub-kind: the sub-kind's home follows from the kind."""
    yield Role(kind, kind_at, kind_home(homes), "the event kind of " + name)
    kind_value = number(kind, homes.values.get)
    sub = homes.sub_of_kind(kind_value) if kind_value is not None else None
    if sub is not None:
        yield Role(subkind, sub_at, sub, "the sub-kind of " + name)


def builtin_roles(raw, text, homes):
    """The fact arguments of every call that names a built-in taking one."""
    for match in BUILTIN_NAME.finditer(raw):
        name = match.group(1) or match.group(2)
        if name not in BUILTIN_FACTS and name not in EVENT_BUILTINS:
            continue
        open_at = enclosing_open(text, match.start())
        if open_at is None:
            continue
        args = arguments(text, open_at)
        place = next((i for i, (arg, start) in enumerate(args) if start <= match.start() < start + len(arg)), None)
        if place is None:
            continue
        rest = args[place + 1:]
        # The built-in's arguments handed over as one list: {kind, sub-kind} or Args{...}.
        listed = next(((arg, start) for arg, start in rest if re.match(r"\s*\w*\s*\{", arg)), None)
        if listed is not None:
            inner, inner_start = body_of(text, listed[1] + listed[0].index("{"))
            rest = split_items(inner, inner_start)
        facts = BUILTIN_FACTS.get(name)
        if facts is None:
            if len(rest) >= 2:
                (kind, kind_at), (subkind, sub_at) = rest[-2], rest[-1]
                yield from event_roles(homes, name, kind, kind_at, subkind, sub_at)
            continue
        if len(rest) < len(facts):
            continue
        for (written, at), fact in zip(rest[-len(facts):], facts):
            if fact is not None:
                yield Role(written, at, homes.fact(fact), "the " + KIT_FACTS[fact][1][:-1] + " argument of " + name)


def table_roles(text, homes, fields_of):
    """The fields of table rows whose field names a fact: {"http", 62} of a row {name, eventNumber}."""
    for array in ARRAY_OF.finditer(text):
        fields = fields_of.get(array.group(1))
        if fields is None:
            continue
        body, start = body_of(text, array.end() - 1)
        for row in re.finditer(r"\{([^{}]*)\}", body):
            items = split_items(row.group(1), start + row.start(1))
            named = {}
            for place, (item, at) in enumerate(items):
                designated = re.match(r"\s*\.(\w+)\s*=\s*", item)
                field = designated.group(1) if designated else (fields[place] if place < len(fields) else None)
                if designated:
                    at += designated.end()
                    item = item[designated.end():]
                if field is not None:
                    named[field] = (item, at)
            yield from row_roles(homes, named)


def split_items(text, start):
    """The items of a list's text at depth 0: (text, start) pairs, a blanked string's too (its place
    counts); a trailing comma adds none."""
    items, depth, begin = [], 0, 0
    for i, c in enumerate(text + ","):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == "," and depth == 0:
            items.append((text[begin:i], start + begin))
            begin = i + 1
    if items and not items[-1][0].strip():
        items.pop()
    return items


def row_roles(homes, named):
    kind = next(((field, item, at) for field, (item, at) in named.items() if KIND_FIELD.match(field)), None)
    has_sub = any(FIELD_FACTS[2][0].match(field) for field in named)
    if kind is not None and has_sub and not FIELD_FACTS[1][0].match(kind[0]):
        # A row of a kind and a sub-kind: the kind is an event kind.
        yield Role(kind[1], kind[2], kind_home(homes), "the " + kind[0] + " of a table row", True)
    kind = kind[1:] if kind is not None else None
    for field, (item, at) in named.items():
        for pattern, fact in FIELD_FACTS:
            if not pattern.match(field):
                continue
            what = "the " + field + " of a table row"
            if fact == OTHER:
                kind_value = number(kind[0], homes.values.get) if kind is not None else None
                sub = homes.sub_of_kind(kind_value) if kind_value is not None else None
                # Without its kind only the numbers no other sub-kind shares are the fact's.
                test = sub or (lambda v: ASYNC if v in homes.ranges[ASYNC] else
                               OTHER if v > homes.async_last and v in homes.ranges[OTHER] else None)
                yield Role(item, at, test, what, True)
            elif fact == KINDS:
                yield Role(item, at, kind_home(homes), what, True)
            elif fact == KEYS:
                yield Role(item, at, homes.fact(KEYS, COMMON_KEYS), what, True)
            else:
                yield Role(item, at, homes.fact(fact), what, True)
            break


def roles(raw, text, homes, fields_of):
    """Every value written in one of the facts' roles."""
    sub = homes.sub_kind_home
    asynchronous = homes.fact(ASYNC)
    for call in CALL.finditer(text):
        name = call.group(1)
        args = arguments(text, call.end() - 1)
        if name in ASYNC_CALLS:
            if len(args) > abs(ASYNC_CALLS[name]):
                written, at = args[ASYNC_CALLS[name]]
                yield Role(written, at, asynchronous, "the event number of " + name)
            continue
        if name in FACT_CALLS:
            place, fact = FACT_CALLS[name]
            if len(args) > place:
                written, at = args[place]
                leave = COMMON_KEYS if fact == KEYS and name.startswith("IO_") else ()
                yield Role(written, at, homes.fact(fact, leave), "the " + KIT_FACTS[fact][1][:-1] + " of " + name)
            continue
        places = EVENT_CALLS[name] or (-2, -1)
        if len(args) < 2 or len(args) <= max(places):
            continue
        (kind, kind_at), (subkind, sub_at) = args[places[0]], args[places[1]]
        yield from event_roles(homes, name, kind, kind_at, subkind, sub_at)
    yield from builtin_roles(raw, text, homes)
    for match in AFTER_KIND.finditer(text):
        which = homes.sub_of_kind(homes.kind_values["EVENT_TYPE_" + match.group(1)])
        yield Role(match.group("v"), match.start("v"), which, "a sub-kind after EVENT_TYPE_" + match.group(1))
    for what, (holder, operator, fact) in HOLDERS.items():
        if not HOLDER_WORTH[fact](text):
            continue
        after, before = re.compile(operator + VALUE), re.compile(VALUE + operator + r"$")
        test = {KINDS: kind_home(homes), KEYS: homes.fact(KEYS, COMMON_KEYS)}.get(fact) or homes.fact(fact)
        for value, at in either_side(text, holder, after, before):
            # A key's holder is too often a map's key for a name from afar to count; the keywords'
            # negative numbers are distinctive enough.
            yield Role(value, at, test, "a value " + what + " is compared with or given", fact == KEYS)
    for match in PLATFORM_KEY.finditer(text):
        yield Role(match.group("v"), match.start("v"), homes.fact(KEYS), "a key code the window layer answers")
    for match in PLATFORM_BUTTON.finditer(text):
        yield Role(match.group("v"), match.start("v"), homes.fact(BUTTONS), "a button the window layer answers")
    for match in KEY_INDEX.finditer(text):
        yield Role(match.group("v"), match.start("v"), homes.fact(KEYS, COMMON_KEYS), "a key's entry of the key state",
                   True)
    for match in BLEND_WORD.finditer(text):
        yield Role(match.group("v"), match.start("v"), homes.fact(BLEND_FACTORS), "a blend-factor render word")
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
        beside = {homes.names.get(label.split("::")[-1]) for label, _ in labels}
        selector = switch.group(1)
        if SUB_SELECTOR.search(selector) or SUB_FUNCTION.search(enclosing) or beside & {OTHER, ASYNC}:
            test, what = sub, "a case label of a switch over sub-kinds"
        elif KINDS in beside:
            test, what = kind_home(homes), "a case label of a switch over event kinds"
        elif KEY_SELECTOR.search(selector):
            test, what = homes.fact(KEYS, COMMON_KEYS), "a case label of a switch over keys"
        elif TARGET_SELECTOR.search(selector):
            test, what = homes.fact(KEYWORDS), "a case label of a switch over targets"
        elif "Blend" in enclosing and re.search(r"[Mm]ode\s*$", selector):
            test, what = homes.fact(BLEND_MODES), "a case label of a switch over blend modes"
        elif MOUSE_FUNCTION.search(enclosing) and re.search(r"[Ss]ub[Kk]ind", selector):
            test, what = homes.fact(MOUSE_EVENTS), "a case label of a switch over mouse sub-kinds"
        else:
            continue
        weak = what.endswith(("keys", "mouse sub-kinds", "blend modes"))
        for label, at in labels:
            yield Role(label, at, test, what, weak)
    yield from table_roles(text, homes, fields_of)
    for match in GAMEPAD_NUMBER.finditer(text) if SPEAKS_OF_PADS.search(text) else ():
        value = literal(match.group(0))
        if value in homes.ranges[GAMEPAD]:
            yield Role(match.group(0), match.start(), homes.fact(GAMEPAD), "a gamepad input's number")
    ids = lambda value: FUNCTION_IDS if value in homes.ranges[FUNCTION_IDS] else None
    for match in homes.id_values.finditer(text):
        if ID_BEFORE.search(text, max(0, match.start() - 48), match.start()) or ID_AFTER.match(text, match.end()):
            yield Role(match.group(0), match.start(), ids, "a function id's base")


def constant_declared(text, holder, given):
    """Whether the holder is a constant being declared with the value (its definition judges it)."""
    if "==" in text[holder.end():given.start("v")] or "=" not in text[holder.end():given.start("v")]:
        return False
    head = text[statement_start(text, holder.start()):holder.start()]
    return re.search(r"\b(?:const|constexpr)\b", head) is not None and TYPE_BEFORE.search(head) is not None


# A comparison or an assignment, the only places a holder is read in.
OPERATOR_NEAR = re.compile(r"[=!<>]")


def either_side(text, holder, after, before):
    """The values written on either side of an operator next to each holder."""
    for match in holder.finditer(text):
        if not OPERATOR_NEAR.search(text, max(0, match.start() - 72), min(len(text), match.end() + 4)):
            continue
        right = after.match(text, match.end())
        if right is not None and not constant_declared(text, match, right):
            yield right.group("v"), right.start("v")
        left = before.search(text, max(0, match.start() - 64), match.start())
        if left is not None:
            yield left.group("v"), left.start("v")


def struct_fields(text):
    """{struct name: [field names in order]} of the structs the text defines."""
    found = {}
    for match in STRUCT.finditer(text):
        body, _ = body_of(text, match.end() - 1)
        fields = []
        for statement in re.sub(r"\{[^{}]*\}", "", body).split(";"):
            statement = statement.strip()
            if "(" in statement or re.match(r"(?:static|using|enum|friend|typedef|struct|class)\b", statement):
                continue
            declarators = statement.split(",")
            # The first declarator names the type; the others only their member.
            if not re.search(r"[\w>]\s*[*&]?\s+[*&]?\s*\w+\s*(?:\[[^\]]*\])?\s*(?:=.*)?$", declarators[0], re.S):
                continue
            for declarator in declarators:
                name = re.search(r"(\w+)\s*(?:\[[^\]]*\])?\s*(?:=.*)?$", declarator.strip(), re.S)
                if name is not None:
                    fields.append(name.group(1))
        after = re.match(r"\s*(\w+)\s*\[[^\]]*\]\s*=", text[match.end() + len(body) + 1:])
        if match.group(1):
            found[match.group(1)] = fields
        if after is not None:
            found[after.group(1)] = fields
    return found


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
    rel_of = {path: rel for path, (rel, text) in texts.items()}
    by_value = {path: text for path, (rel, text) in texts.items() if not rel.startswith(BY_NAME_ONLY)}
    defined = {path: definitions(text) for path, (rel, text) in texts.items()}
    written = {path: writes(text) for path, (rel, text) in texts.items()}
    # A constant whose name reads as one (ALL_CAPS, kName, an enum member) is known by that name in
    # every file; any other constant, and a variable written once, only in its own.
    constants = {}
    for path in texts:
        for d in defined[path]:
            if d.constant and CONSTANT_LOOKING.match(d.name):
                constants.setdefault(d.name, d)

    def lookup_in(path):
        local = {d.name: d for d in defined[path] if d.constant}

        def lookup(name, depth=0):
            if name in homes.values:
                return homes.values[name]
            bare_name = name.split("::")[-1]
            d = local.get(bare_name) or constants.get(bare_name)
            if d is None or depth > 4 or d.text == "":
                return None
            return number(d.text, lambda n: lookup(n, depth + 1))
        return lookup

    for path in texts:
        lookup = lookup_in(path)
        for d in defined[path]:
            expression = Expression(d.text, lookup)
            if expression.value is not None and expression.value == int(expression.value):
                d.value, d.literal, d.names = int(expression.value), expression.literal, expression.names

    def rooted(name, path, depth=0):
        """Whether the name is a home's constant, or a constant defined from those alone."""
        if name in homes.values:
            return True
        bare_name = name.split("::")[-1]
        local = next((d for d in defined[path] if d.constant and d.name == bare_name), None)
        d = local or constants.get(bare_name)
        if d is None or d.value is None or d.literal or depth > 4:
            return False
        return all(rooted(n, path, depth + 1) for n in d.names)

    for path in texts:
        for d in defined[path]:
            if d.value is not None:
                d.derived = not all(rooted(n, path) for n in d.names)
    # A function id's base is a number too common to look for in every role: only the bases and the
    # names given their values are looked at, where they meet an id.
    bases = homes.ranges[FUNCTION_IDS]
    copies = {d.name for path in by_value for d in defined[path]
              if d.value in bases and d.literal and d.constant}
    homes.id_values = re.compile(r"\b(?:" + "|".join([str(v) for v in sorted(bases)] + sorted(copies)) + r")\b")
    fields_of = {}
    for path, (rel, text) in texts.items():
        fields_of.update(struct_fields(text))
    # Names written in a role, with the home the role gives each of their values: by name in every
    # file, and in the role's own file.
    used, used_here = {}, {}
    for path, text in by_value.items():
        seen = set()  # a number two roles find is one copy
        found = []
        for role in roles(raw[path], text, homes, fields_of):
            if role.homes is None:
                continue
            # Either side of a conditional stands in the role too.
            sides = branches(role.written, role.at)
            found += [Role(written, at, role.homes, role.what, role.local) for written, at in sides] \
                if len(sides) > 1 else [role]
        for role in found:
            value = bare(role.written)
            if value is None:
                if re.fullmatch(NAME, role.written):
                    name = role.written.split("::")[-1]
                    if not role.local:
                        used.setdefault(name, []).append(role)
                    used_here.setdefault((path, name), []).append(role)
                continue
            home = role.homes(value)
            if home is not None and role.at not in seen:
                seen.add(role.at)
                faults.append(f"{path}:{line_of(text, role.at)}: {role.written} is written bare as {role.what}; "
                              f"name it from {where(rel_of[path], home)}")
    for path, (rel, text) in texts.items():
        for d in defined[path]:
            if d.value is None or not (d.literal or d.derived):
                continue  # no number of its own: a home's constant under a second name
            if d.name in homes.names and d.constant:
                faults.append(f"{path}:{line_of(text, d.at)}: {d.name} is defined again outside "
                              f"{homes.names[d.name]}")
                continue
            # A variable's every number is judged in its own file's roles: a variable given a bare
            # number that a role then reads is that number written there. A variable given several
            # values may start at a sentinel (-1, 0) that no role reads.
            if not d.constant and written[path].get(d.name, 0) > 1 and d.value in SENTINELS:
                continue
            candidates = used_here.get((path, d.name), [])
            if d.constant and CONSTANT_LOOKING.match(d.name):
                candidates = candidates + used.get(d.name, [])
            in_role = [r for r in candidates if r.homes(d.value) is not None]
            if not in_role and path in by_value and d.constant and d.value in homes.ranges[ASYNC] \
                    and SPEAKS_OF_EVENTS.search(raw[path]):
                in_role = [Role(d.name, d.at, lambda v: ASYNC, "a definition beside the events' own")]
            if in_role and path in by_value:
                home = in_role[0].homes(d.value)
                faults.append(f"{path}:{line_of(text, d.at)}: {d.name} = {d.value} copies a value of "
                              f"{where(rel, home)}; include the home instead")
            elif d.constant and d.literal and FACT_NAME.search(d.name):
                faults.append(f"{path}:{line_of(text, d.at)}: {d.name} is defined outside its home; include one of "
                              + ", ".join(HOMES) + " instead")
            elif d.constant and path in by_value:
                copied = homes.copied_constant(d.name, d.value)
                if copied is not None:
                    faults.append(f"{path}:{line_of(text, d.at)}: {d.name} = {d.value} copies qn::{copied[1]} of "
                                  f"{where(rel, copied[0])}; take it from there")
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
