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
    # The forms a copy takes beside a bare number and a constant.
    ("an async event number written as a sum", "void Post(int32_t map) { AsyncEvent_PostMap(map, 60 + 2); }\n", 1),
    ("async event numbers on either side of a conditional",
     "void Post(int32_t m, bool ok) { AsyncEvent_PostMap(m, ok ? 62 : 63); }\n", 2),
    ("an async event number through casts",
     "void Post(int32_t m) {\n    AsyncEvent_PostMap(m, static_cast<int32_t>(62));\n"
     "    AsyncEvent_PostMap(m, int32_t(63));\n    AsyncEvent_PostMap(m, (int32_t)68);\n}\n", 3),
    ("a definition through a cast and a sum, used",
     "constexpr int32_t kReply = static_cast<int32_t>(60) + 2;\nvoid Post(int32_t m) { AsyncEvent_PostMap(m, kReply); }\n",
     1),
    ("table entries: a row of a name and an event number, and of a kind and a sub-kind",
     "struct AsyncName { const char* name; int32_t eventNumber; };\n"
     "constexpr AsyncName NAMES[] = {{\"http\", 62}, {\"dialog\", 63}};\n"
     "struct Row { int32_t kind; int32_t subKind; };\nconst Row ROWS[] = {{7, 4}, {.kind = 3, .subKind = 0}};\n", 5),
    ("a variable written once, then used; a variable given numbers in turn, then used",
     "int32_t reply = 62;\nvoid Post(int32_t map) { AsyncEvent_PostMap(map, reply); }\n"
     "void Blend(int mode) {\n    uint32_t source = 5;\n    switch (mode) {\n        case 1: source = 2; break;\n"
     "        default: break;\n    }\n    rs.SetRenderState(RS_SRCBLEND, source);\n}\n", 4),
    ("macros of an expression and of a home's constant plus a number",
     "#define HTTP_REPLY (60 + 2)\n#define DIALOG_REPLY (ASYNC_EVENT_FIRST + 3)\n"
     "void Post(int32_t map) { AsyncEvent_PostMap(map, HTTP_REPLY); AsyncEvent_PostMap(map, DIALOG_REPLY); }\n", 2),
    ("the kit's own calls with bare numbers",
     "RValue* F(ZKObjectBase* self, ZKObjectBase* other, RValue* result) {\n"
     "    qn::EventPerform(self, other, 7, 62);\n"
     "    qn::Call(builtin_event_perform_object, self, other, result, asset::objCar, 7.0, 4.0);\n"
     "    return result;\n}\n", 4),
    ("a test helper naming an event built-in, its arguments as a list",
     "void T() { Run(\"event_perform\", {12, 0}); CallBuiltin(\"event_perform_object\", car, obj, 3.0, 0.0); }\n", 2),
    # The kit's constants, written again in the runner.
    ("the instance keywords: a constant by its name, one by its use, a bare comparison, a case label",
     "constexpr int32_t kNobody = -4;\nconstexpr int32_t K_EVERYONE = -3;\nconstexpr int32_t kZ = -4;\n"
     "bool Any(int32_t target) { return target == kZ; }\nbool None(int32_t id) { return id != -4; }\n"
     "int32_t Count(int32_t target) {\n    switch (target) {\n        case -3: return 2;\n    }\n    return 0;\n}\n"
     "constexpr int32_t NO_INSTANCE_ID = -4;\n", 6),
    ("key codes: by name, in the input calls, a key-state entry, a switch over keys, a kit built-in",
     "constexpr int32_t ARROW_LEFT_KEY = 37;\nconstexpr int32_t kJump = 32;\n"
     "void K(RValue* r) {\n    IO_OnKeyDown(kJump, false);\n    bool held = IO_KeyDown(38 + 1);\n"
     "    frame.keyDown[40] = 1;\n    qn::Call(builtin_keyboard_check, self, other, r, 27.0);\n}\n"
     "const char* N(int32_t key) {\n    switch (key) {\n        case 13: return \"enter\";\n    }\n    return \"\";\n}\n", 6),
    ("a key code that differs from the kit's under the kit's name", "constexpr int32_t vk_left = 38;\n", 1),
    ("mouse-event sub-kinds: an event call, the dispatch, a definition by its name",
     "constexpr int32_t kWheelUp = 60;\n"
     "void M(CInstance* i) { Event_Perform(i, i, EVENT_TYPE_MOUSE, 10); Event_DispatchMouseKind(50 + 3); }\n", 3),
    ("a keyboard event's sub-kind is a key code", "void K() { Event_DispatchToObjects(EVENT_TYPE_KEY_PRESS, 37); }\n", 1),
    ("mouse buttons, blend modes and factors, a colour, an alignment, a gamepad input",
     "constexpr int32_t MOUSE_LEFT_BUTTON = 1;\nconstexpr uint32_t WHITE = 0xFFFFFF;\nconstexpr int32_t BLEND_ADD = 1;\n"
     "constexpr int32_t ALIGN_CENTRE = 1;\nconstexpr int32_t GAMEPAD_FACE1 = 32769;\n"
     "void B(bool additive) {\n    bool down = IO_MouseButtonDown(2, 0);\n    RenderState().SetBlendMode(additive ? 1 : 0);\n"
     "    rs.SetRenderState(RS_SRCBLEND, 5);\n}\n", 9),
    ("names of the kit's values defined from the kit, and home constants with offsets",
     "constexpr int32_t TARGET_ALL = int32_t(qn::all);\nconstexpr int32_t KEY_ANY = int32_t(qn::vk_anykey);\n"
     "bool A(int32_t target) { return target == TARGET_ALL; }\n"
     "void U() { Event_PerformAll(EVENT_TYPE_OTHER, EVENT_OTHER_USER_FIRST + 3); IO_KeyDown(qn::KeyOf('W')); }\n", 0),
    ("numbers that only look alike",
     "constexpr int32_t WIDTH = 62;\nconstexpr uint16_t ELF_MACHINE = 62;\n"
     "const char* Machine(int m) {\n    switch (m) {\n        case 62: return \"x64\";\n    }\n    return \"\";\n}\n"
     "const char* Key(int32_t code) {\n    switch (code) {\n        case 65: return \"A\";\n    }\n    return \"\";\n}\n"
     "void G() { Event_PerformAll(EVENT_TYPE_DRAW, 64); int32_t sound = id - 100000; }\n"
     "constexpr int32_t TOP_LEFT = 0, NINESLICE_RIGHT = 2, SPACE = 32, HASH_KEY_BITS = 16;\n"
     "const uint8_t red = 255;\nstd::string keys[32];\nint32_t offset = x - 4;\n"
     "void W(uint32_t key = 0, int32_t n = 37) { for (int32_t k = 8; k < 256; ++k) IO_KeyDown(k); }\n"
     "int32_t Sequence(int32_t wrap) { return wrap == 32769 ? 1 : 0; }\n"
     "const struct { int32_t constant, slot; } AXES[] = {{0, 0x8001}};\n"
     "int32_t g_pendingRoom = -1;\nvoid Go() { if (g_pendingRoom >= 0) RoomTarget = g_pendingRoom; g_pendingRoom = -1; }\n", 0),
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
