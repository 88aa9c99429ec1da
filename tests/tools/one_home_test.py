#!/usr/bin/env python3
"""The one-home check on planted files: each copy is found, and the numbers that only look alike
are left alone. The homes are the repository's own.
Usage: one_home_test.py REPOSITORY
"""
import os
import sys
import tempfile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "house_check"))
import one_home  # noqa: E402

# (what the file holds, the copies the check must find in it)
CASES = [
    ("an async event number under a new name, posted",
     "constexpr int32_t kReplyEvent = 62;\nvoid Post(int32_t map) { AsyncEvent_PostMap(map, kReplyEvent); }\n", 1),
    ("an async event number under a new name, answered by a completion",
     "constexpr int32_t HTTP_DONE = 62;\n"
     "int32_t Done(ASYNC_REQ_CONTEXT* r, void*, int32_t* map) { return HTTP_DONE; }\n", 1),
    ("an async event number under a new name beside the home's constants, not used yet",
     "#include \"runner/library/async/Async_Events.h\"\nconstexpr int32_t kHttpReply = 62;\n"
     "int32_t First() { return ASYNC_EVENT_FIRST; }\n", 1),
    ("a bare case label in the async names",
     "const char* AsyncEvent_Name(int32_t sub) {\n    switch (sub) {\n        case 62: return \"HTTP\";\n"
     "        default: return nullptr;\n    }\n}\n", 1),
    ("a bare case label beside the home's constants",
     "const char* Name(int32_t n) {\n    switch (n) {\n        case ASYNC_EVENT_SOCIAL: return \"Social\";\n"
     "        case 62: return \"HTTP\";\n    }\n    return nullptr;\n}\n", 1),
    ("a bare sub-kind and event kind",
     "void F(CInstance* i) { Event_PerformAll(EVENT_TYPE_OTHER, 4); RoomEvent_Perform(i, 12, 0); }\n", 2),
    ("a bare room-change code", "void End() { RoomTarget = -400; }\n", 1),
    ("a bare function-id base", "CScript* S(int32_t id) { return Script_GetData(id - 100000); }\n", 1),
    ("a home's constant defined again", "constexpr int32_t ASYNC_EVENT_HTTP = 62;\n", 1),
    ("numbers that only look alike",
     "constexpr int32_t WIDTH = 62;\nconstexpr uint16_t ELF_MACHINE = 62;\n"
     "const char* Machine(int m) {\n    switch (m) {\n        case 62: return \"x64\";\n    }\n    return \"\";\n}\n"
     "const char* Key(int32_t code) {\n    switch (code) {\n        case 65: return \"A\";\n    }\n    return \"\";\n}\n"
     "void G() { Event_PerformAll(EVENT_TYPE_DRAW, 64); int32_t sound = id - 100000; }\n", 0),
]


# Game code is checked by value too: a copy planted in game/ of a checkout holding the homes.
GAME_CASE = ("an async event number under a new name in game code",
             "constexpr double kReplyEvent = 62;\nvoid Post(int32_t map) { AsyncEvent_PostMap(map, kReplyEvent); }\n", 1)


def check_in_game(repo):
    """The copies found in GAME_CASE's text as a file of game/delivery/ beside a copy of the homes."""
    with tempfile.TemporaryDirectory() as checkout:
        for home in one_home.HOMES:
            os.makedirs(os.path.dirname(os.path.join(checkout, home)), exist_ok=True)
            with open(os.path.join(repo, home), encoding="utf-8") as source:
                with open(os.path.join(checkout, home), "w", encoding="utf-8") as copy:
                    copy.write(source.read())
        path = os.path.join(checkout, "game", "delivery", "planted.cpp")
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="utf-8") as f:
            f.write(GAME_CASE[1])
        return one_home.check(checkout, [path])


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else "."
    failed = 0
    found = check_in_game(repo)
    if len(found) != GAME_CASE[2]:
        failed += 1
        print(f"{GAME_CASE[0]}: {len(found)} copies found, {GAME_CASE[2]} expected")
    with tempfile.TemporaryDirectory() as folder:
        for n, (what, text, expected) in enumerate(CASES):
            path = os.path.join(folder, f"planted_{n}.cpp")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            found = one_home.check(repo, [path])
            if len(found) != expected:
                failed += 1
                print(f"{what}: {len(found)} copies found, {expected} expected")
                for fault in found:
                    print("  " + fault)
    print(f"one home test: {len(CASES) + 1} cases, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
