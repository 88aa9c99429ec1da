// Room and game control, events and alarms, variables by name, timelines and the general layer
// built-ins as game code calls them, over the writer-made room of Instance_Query_TestSupport.h
// (sixteen instances on the layer "Instances"; obj_crate's parent is obj_block), with two more
// rooms for the room requests. Ends with one run of every built-in with hostile arguments.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "runner/extensions/Function_Debug.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Function_Event.h"
#include "runner/instances/Function_Instance.h"
#include "runner/instances/timelines/Function_TimeLine.h"
#include "runner/instances/Function_Variable.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/instances/Instance_Variables.h"
#include "runner/library/game_state/Globals_Variables.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/rooms/layers/Function_Layer.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/drawing/Function_Display.h"
#include "runner/rooms/Room_Names.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Support_Signals.h"
#include "runner/runtime/vm/VM.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/startup/Function_Game.h"
#include "runner/startup/Run_Loop.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/TempFolder.h"
#include "tests/support/Game_Image.h"

namespace control_builtins_test {
using namespace query_test;

// The two extra rooms are appended, so the room of QueryGame keeps its place at the front of the
// order and the new ones follow as second and third. They hold nothing but a name and a size,
// since the room requests under test only need them to exist.
DataFileDesc ThreeRoomGame() {
    DataFileDesc d = QueryGame();
    for (const char* name : {"rm_second", "rm_third"}) {
        DataFileRoom room;
        room.name = name;
        room.width = 64, room.height = 64;
        d.rooms.push_back(room);
    }
    return d;
}

// The event functions below are plain functions that cannot capture a test's variables, so they
// leave their notes in this one list. It outlives a single test, which is why SetUp clears it and
// why tests clear it again between two checks.
std::vector<std::string>& EventsRun() {
    static std::vector<std::string> run;
    return run;
}

// An argument list of any values.
struct Args {
    std::vector<RValue> values;
    Args() = default;
    // The strings are owned once: an argument list moves, never copies.
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    // The source ends up with no values, so its destructor frees nothing and each string keeps
    // exactly one owner. The vector of argument lists in the hostile test depends on this
    // constructor, because copying is deleted.
    Args(Args&& from) noexcept : values(std::move(from.values)) { from.values.clear(); }
    // Not explicit, so a test can write a bare braced list such as {t, 5} where Args is expected.
    // Braces refuse narrowing, so an integer variable needs a double(...) around it, while an
    // integer constant such as 3 does not.
    Args(std::initializer_list<double> reals) {
        for (double r : reals) values.push_back(RValue_MakeReal(r));
    }
    // The string made here is not freed at the end of the call: it passes to the list, whose
    // destructor frees it. The list must therefore outlive the built-in call that reads it.
    Args& Text(const char* text) & {
        RValue v = RValue_MakeUndefined();
        RValue_SetString(&v, text);
        values.push_back(v);
        return *this;
    }
    Args& Real(double r) & {
        values.push_back(RValue_MakeReal(r));
        return *this;
    }
    // Takes the value as it stands. The destructor frees strings only, so a struct passed here
    // stays the caller's to keep alive; a string passed here would be freed together with the
    // list.
    Args& Value(const RValue& v) & {
        values.push_back(v);
        return *this;
    }
    // The same on a list being built in place: Args().Text("a").Real(1).
    Args&& Text(const char* text) && { return std::move(Text(text)); }
    Args&& Real(double r) && { return std::move(Real(r)); }
    Args&& Value(const RValue& v) && { return std::move(Value(v)); }
    ~Args() {
        for (RValue& v : values)
            if (RValue_Kind(&v) == VALUE_STRING) RValue_Free(&v);
    }
};

// Fixture for the tests that call built-ins through the function table. Run calls outside a try
// block and returns the result, Reported calls inside one and returns the error text, and Real,
// Text and Reals turn results into plain C++ values. The state that built-ins leave in globals is
// cleared between calls and between tests.
class ControlBuiltins : public QueryRoomFixture {
protected:
    void SetUp() override {
        QueryRoomFixture::SetUp();
        Variable_InitBuiltIns();
        Instance_RegisterBuiltInVariables();
        Globals_RegisterBuiltInVariables();
        Common_RegisterBuiltInVariables();
        // Invoke finds handlers by name, so a built-in can only be called once its group is
        // registered. A test that needs a further group has to have it registered here or in the
        // base fixture.
        Game_RegisterBuiltins();
        GameSpeed_RegisterBuiltins();
        Event_RegisterBuiltins();
        Variable_RegisterBuiltins();
        TimeLine_RegisterBuiltins();
        Layer_RegisterBuiltins();
        Debug_RegisterBuiltins();
        External_RegisterBuiltins();
        Clipboard_RegisterBuiltins();  // window_handle
        Instance_RegisterBuiltins();
        EventsRun().clear();
        // The exit code is a global that game_end leaves behind, so without this a test could see
        // the code set by an earlier one.
        GameExitCode = 0;
    }
    // The pending room change and the forced draw depth are program-wide and would carry over into
    // the next test. They are put back before the base fixture takes the room down.
    void TearDown() override {
        RoomTarget = ROOM_TARGET_NONE;
        Layer_ResetForcedDepth();
        QueryRoomFixture::TearDown();
    }

    // Looks the handler up by name and calls it with the given self and other. Nothing is captured
    // and no error state is reset here, so a test that must see an exception, or a setting that
    // the reset would undo, calls this directly instead of Run.
    static void Invoke(const char* name, const Args& args, ZKObjectBase* self, ZKObjectBase* other, RValue* result) {
        int32_t id = -1;
        EXPECT_TRUE(Function_FindId(name, &id)) << name;
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        // The handler gets a vector of its own, so a value it overwrites in its argument array
        // does not change the test's list, which may be used for a second call. An empty list
        // arrives as count 0 with a null pointer.
        std::vector<RValue> copy = args.values;
        handler(result, self, other, int32_t(copy.size()), copy.empty() ? nullptr : copy.data());
    }
    // Clears the error state a report left; the pending room change stays for the test to read.
    static void ClearReports() {
        const int target = RoomTarget;
        ResetErrorReporting();
        RoomTarget = target;
    }
    // Calls the built-in outside a try block (a report prints and returns, as in a running game);
    // the printed text goes to *printed.
    static RValue Run(const char* name, const Args& args, ZKObjectBase* self = nullptr, std::string* printed = nullptr,
                      ZKObjectBase* other = nullptr) {
        RValue result = RValue_MakeUndefined();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        Invoke(name, args, self, other, &result);
        // The two streams are joined with standard output first, so the text does not show in
        // which order lines of different streams were written. A test that compares the whole text
        // also proves that nothing else was printed on either.
        const std::string text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        if (printed != nullptr) *printed = text;
        ClearReports();
        // The result passes to the caller, who frees it when it holds a string, an array or an
        // object. Text and Reals do that themselves.
        return result;
    }
    // The text a built-in reports as a run-time error inside a try block; "" when none.
    static std::string Reported(const char* name, const Args& args, ZKObjectBase* self = nullptr) {
        // Only the message given by ReportedBy counts here. Standard output is captured to keep it
        // out of the test log, and the text is thrown away below.
        testing::internal::CaptureStdout();
        const std::string message = ReportedBy([&] {
            RValue result = RValue_MakeUndefined();
            Invoke(name, args, self, nullptr, &result);
            // Reached only when the built-in returns normally; a report inside the try block
            // leaves this function before it.
            RValue_Free(&result);
        });
        testing::internal::GetCapturedStdout();
        ClearReports();
        return message;
    }
    // Reals and bools both keep their number in val, so either kind is accepted. Any other kind
    // fails the check but still returns val, so the test goes on and may fail a second time on the
    // number.
    static double Real(const char* name, const Args& args, ZKObjectBase* self = nullptr) {
        RValue r = Run(name, args, self);
        EXPECT_TRUE(RValue_Kind(&r) == VALUE_REAL || RValue_Kind(&r) == VALUE_BOOL) << name << " gave kind " << RValue_Kind(&r);
        return r.val;
    }
    // Takes over the value and frees it. A result that is not a string gives a marker text, so a
    // comparison with a real name fails with a readable message instead of reading the wrong kind.
    static std::string Text(RValue v) {
        std::string s = RValue_Kind(&v) == VALUE_STRING ? ZKGetString(&v, 0) : "<not a string>";
        RValue_Free(&v);
        return s;
    }
    // Takes over the array and frees it after copying the numbers. A result that is no array gives
    // an empty vector, which looks the same as an empty array, and elements are read through val
    // without a look at their kind.
    static std::vector<double> Reals(RValue v) {
        std::vector<double> out;
        if (RValue_Kind(&v) == VALUE_ARRAY)
            for (int32_t i = 0; i < v.pArray->Length(); ++i) out.push_back(v.pArray->ElementAt(i)->val);
        RValue_Free(&v);
        return out;
    }
    // The struct is held only by local variables of the test, which the collector does not see, so
    // it is pushed as a temporary root. Each call needs one matching GC_PopTempRoots(1) at the end
    // of the test.
    static ZKObjectBase* NewStruct() {
        ZKObjectBase* s = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
        GC_PushTempRoot(s);
        return s;
    }
};

// Runs the same tests' helpers over a game of three rooms, so that requests for a next, a previous
// and a numbered room have somewhere to go. The base set-up runs first and its game is then
// replaced.
class ControlBuiltinsThreeRooms : public ControlBuiltins {
protected:
    void SetUp() override {
        ControlBuiltins::SetUp();
        // The same game with two more rooms in the order after the first.
        if (Room_Current() != nullptr) Run_GameEnd();
        // The first game has to be ended and cleaned up before the next load, which fills the same
        // m_image. If the load fails, the macro below stops the set-up there instead of starting a
        // game that is not loaded.
        Clean();
        ASSERT_NO_FATAL_FAILURE(LoadGameImage(ThreeRoomGame(), &m_image));
        Run_GameStart();
        // The tests index the order up to element 2, so a shorter order must stop the set-up here.
        ASSERT_EQ(RoomOrder().size(), 3u);
        Game_RegisterBuiltins();
    }
};

// ---- room and game control ----

TEST_F(ControlBuiltinsThreeRooms, TheLastRoomRequestOfAStepWinsUnlessTheGameIsEnding) {
    // A request only writes RoomTarget; no step runs in this test, so the room itself does not
    // change and each call simply replaces the one before. After 1 and then 2 the target is 2.
    Run("room_goto", {1});
    Run("room_goto", {2});
    EXPECT_EQ(RoomTarget, 2);
    Run("room_goto_next", {});
    // The neighbour is counted from the current room, not from the pending one: room 2 was already
    // requested, yet the answer is the second room of the order.
    EXPECT_EQ(RoomTarget, RoomOrder()[1]);
    Run("room_restart", {});
    EXPECT_EQ(RoomTarget, CurrentRoomIndex);

    std::string printed;
    Run("game_end", {}, nullptr, &printed);
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END);
    Run("room_goto", {1}, nullptr, &printed);
    // Once the end of the game is pending, a room request is refused with a message and the target
    // stays. Otherwise code that runs later in the same step could cancel game_end.
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END);
    EXPECT_NE(printed.find("Unable to change room when exiting the game"), std::string::npos) << printed;
}

TEST_F(ControlBuiltinsThreeRooms, NeighboursInTheRoomOrder) {
    const std::vector<int32_t>& order = RoomOrder();
    // Both ends of the order answer -1, and so does a number that is no room at all: 99, -3, and
    // 1e12, which does not fit a 32-bit index. The middle room is reached from each side.
    struct Case {
        const char* builtin;
        double room;
        double expected;
    } cases[] = {
        {"room_next", double(order[0]), double(order[1])},  {"room_next", double(order[2]), -1},
        {"room_next", 99, -1},                               {"room_next", -3, -1},
        {"room_previous", double(order[0]), -1},             {"room_previous", double(order[2]), double(order[1])},
        {"room_previous", 1e12, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.builtin, {c.room}), c.expected) << c.builtin << "(" << c.room << ")";
}

TEST_F(ControlBuiltinsThreeRooms, ARoomThatDoesNotExistOrLiesPastTheEndsIsReportedAndEndsTheGame) {
    // Reported inside a try block, the report travels on: a room that does not exist has already
    // ended the game; a request past the ends ends it only once the report returns (outside one).
    struct Case {
        const char* builtin;
        Args args;
        const char* message;
        // The value of RoomTarget right after a report that was caught. It differs from the
        // outcome outside a try block only for the request past the ends, where it is still
        // ROOM_TARGET_NONE.
        int32_t targetInTry;
    };
    const Case cases[] = {
        {"room_goto", {7}, "Unexisting room number: 7", ROOM_TARGET_END_GAME},
        {"room_goto", {-2}, "Unexisting room number: -2", ROOM_TARGET_END_GAME},
        {"room_goto_previous", {}, "Moving to previous room before the first room.", ROOM_TARGET_NONE},
    };
    for (const Case& c : cases) {
        // Cleared before each of the two calls, so that the target checked afterwards comes from
        // that call and not from the case or the half before it.
        RoomTarget = ROOM_TARGET_NONE;
        EXPECT_EQ(Reported(c.builtin, c.args), c.message);
        EXPECT_EQ(RoomTarget, c.targetInTry) << c.builtin;
        RoomTarget = ROOM_TARGET_NONE;
        // Outside a try block the report is not thrown to the test, so the message is announced
        // beforehand. All three cases then end with the same target, whatever they left inside a
        // try block.
        ExpectError(c.message);
        Run(c.builtin, c.args);
        EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME) << c.builtin;
    }
}

TEST_F(ControlBuiltins, GameEndWritesItsLineWithTheExitCodeWhichALaterCallWithoutOneKeeps) {
    std::string printed;
    Run("game_end", {3}, nullptr, &printed);
    // The line holds the exit code and ends with a newline, so a match on 3 cannot be the start of
    // a longer number.
    EXPECT_NE(printed.find("###game_end###3\n"), std::string::npos) << printed;
    EXPECT_EQ(GameExitCode, 3);
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END);
    Run("game_end", {}, nullptr, &printed);
    // SetUp put the code at 0, so the 3 seen here and in the second line can only be what the
    // first call left. A call without an argument must not reset it.
    EXPECT_EQ(GameExitCode, 3);
    EXPECT_NE(printed.find("###game_end###3\n"), std::string::npos) << printed;
}

TEST_F(ControlBuiltins, GameSpeedInFramesOrMicrosecondsAndTheFixedAnswers) {
    // The second argument is the unit: 0 for frames per second, 1 for microseconds per frame. 60
    // frames per second read back in unit 1 give 1000000 / 60 = 16666.67.
    Run("game_set_speed", {60, 0});
    EXPECT_DOUBLE_EQ(Real("game_get_speed", {0}), 60);
    EXPECT_NEAR(Real("game_get_speed", {1}), 16666.67, 0.01);
    Run("game_set_speed", {16666.67, 1});
    // 1000000 / 16666.67 is a little under 60, because the microseconds were rounded to two
    // places, so this and the later reads allow a small difference.
    EXPECT_NEAR(Real("game_get_speed", {0}), 60, 1e-3);
    // Unit 2 is neither of the two known ones, and the speed stays at 60 instead of becoming 30.
    Run("game_set_speed", {30, 2});
    EXPECT_NEAR(Real("game_get_speed", {0}), 60, 1e-3);
    EXPECT_EQ(Reported("game_set_speed", {-1, 0}), "game_set_speed() - game time can't run backwards");
    // The refused negative speed must leave the old one in place.
    EXPECT_NEAR(Real("game_get_speed", {0}), 60, 1e-3);
    // Zero microseconds per frame would mean a division by zero when turned into frames; the
    // answer is a speed of 0.
    Run("game_set_speed", {0, 1});
    EXPECT_EQ(Real("game_get_speed", {0}), 0);

    EXPECT_EQ(Real("transition_define", {1, 2}), -1);
    EXPECT_EQ(Real("transition_exists", {5}), -1);
    // A wait of nothing or less returns at once (a long one is capped, which no test times).
    Run("sleep", {0});
    Run("sleep", {-5});
}

// ---- events and alarms ----

void CrateUserEvent(ZKObjectBase* self, ZKObjectBase* other) {
    // Notes its own run before it calls event_inherited, so the list shows the child first and the
    // parent second. The built-in gets no arguments: which event to inherit comes from the event
    // being run, not from this function.
    EventsRun().push_back("crate");
    int32_t id = -1;
    Function_FindId("event_inherited", &id);
    BuiltinHandler handler = nullptr;
    Function_GetRow(id, nullptr, &handler, nullptr);
    RValue result = RValue_MakeUndefined();
    handler(&result, self, other, 0, nullptr);
}
void BlockUserEvent(ZKObjectBase* self, ZKObjectBase*) {
    // The id shows which instance the event ran on. That is how the tests tell an inherited or
    // borrowed event on the caller's self from one run on some block.
    EventsRun().push_back("block:" + std::to_string(Instance_FromObject(self)->id));
}
// Hangs a compiled function on an object as its event of the kind EVENT_TYPE_OTHER. subKind is the
// full sub-kind, not the number that event_user takes: 13 here is user event 3 there.
void GiveUserEvent(int32_t object, int32_t subKind, CompiledEventFunction function) {
    auto* event = new CEvent(object, -1);
    event->compiledEvent = function;
    Object_FindByIndex(object)->SetEvent(Event_Key(EVENT_TYPE_OTHER, subKind), event);
    // The local hold on the event is given up only after SetEvent has handed it to the object,
    // which must still have it when the tests run the event.
    CEvent::Release(event);
}

TEST_F(ControlBuiltins, EventUserRunsTheSubKindAndEventInheritedRunsTheParentsEventOnSelf) {
    GiveUserEvent(BLOCK, 13, BlockUserEvent);
    GiveUserEvent(CRATE, 13, CrateUserEvent);
    CInstance* crate = At(1);
    Run("event_user", {3}, crate);
    // User event 3 is sub-kind 10 + 3 = 13. The crate's function runs first and then, through
    // event_inherited, the block's; the block's note carries the crate's id, so the parent's event
    // ran on the same self.
    EXPECT_EQ(EventsRun(), (std::vector<std::string>{"crate", "block:" + std::to_string(crate->id)}));

    // A block has no parent: inheriting from its event runs nothing more.
    EventsRun().clear();
    // The function that inherits is now put on the block itself, at sub-kind 14, which event_user
    // reaches as 4. With no parent to go to, event_inherited returns and only one note is left.
    GiveUserEvent(BLOCK, 14, CrateUserEvent);
    Run("event_user", {4}, At(0));
    EXPECT_EQ(EventsRun(), (std::vector<std::string>{"crate"}));

    // event_perform_object runs another object's event on self.
    EventsRun().clear();
    // The block's event is named directly and runs without any inheritance. Self stays the
    // instance that made the call, as the id in the note shows.
    Run("event_perform_object", {double(BLOCK), EVENT_TYPE_OTHER, EVENT_OTHER_USER_FIRST + 3}, At(2));
    EXPECT_EQ(EventsRun(), (std::vector<std::string>{"block:" + std::to_string(At(2)->id)}));
}

// throw 42 from a user event.
void ThrowingUserEvent(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_ctl_Throw", self);
    qn::Throw(RValue_MakeReal(42));
}

// event_perform_object lets the exception reach the calling script, which may catch it; event_user
// runs the event as the runner's own dispatch does, so one that escapes ends at the unhandled path.
TEST_F(ControlBuiltins, AnExceptionReachesTheCallerFromEventPerformObjectAndTheUnhandledPathFromEventUser) {
    GiveUserEvent(BLOCK, 15, ThrowingUserEvent);
    CInstance* block = At(0);
    double caught = 0;
    try {
        RValue result = RValue_MakeUndefined();
        // Invoke is used because the exception must pass straight through to this try. In Run it
        // would skip the lines that end the two output captures.
        Invoke("event_perform_object", Args{double(BLOCK), EVENT_TYPE_OTHER, EVENT_OTHER_USER_FIRST + 5}, block, block, &result);
    } catch (const ScriptException& e) {
        caught = RValue_ToInt32(&e.Value());
    }
    EXPECT_EQ(caught, 42);
    // Set to 0 so that the code checked below can only come from the unhandled path.
    GameExitCode = 0;
    // The handler's return value becomes the exit code: 42 / 6 = 7. The 7 differs both from the
    // thrown 42 and from the starting 0, so it proves that the handler ran and received the thrown
    // value.
    Script_SetUnhandledExceptionHandler([](const ScriptException& e) { return RValue_ToInt32(&e.Value()) / 6; });
    RValue result = RValue_MakeUndefined();
    // No try is needed around this call: the exception ends inside event_user's own dispatch and
    // the call returns normally.
    Invoke("event_user", Args{5}, block, block, &result);
    EXPECT_EQ(GameExitCode, 7);
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME) << "the runner's shut-down ends the game";
    GameExitCode = 0;
}

TEST_F(ControlBuiltins, AlarmsOutsideTheTwelveReadMinusOneAndAreNotWritten) {
    CInstance* i = At(0);
    Run("alarm_set", {3, 40}, i);
    EXPECT_EQ(Real("alarm_get", {3}, i), 40);
    // The twelve alarms are 0 to 11. 12 is the first index past them, -1 the first below, and 1e10
    // does not fit a 32-bit index, so it must not wrap round to a valid one.
    for (double index : {12.0, -1.0, 1e10}) {
        Run("alarm_set", {index, 5}, i);
        EXPECT_EQ(Real("alarm_get", {index}, i), -1) << index;
    }
    // A struct has no alarms. Writing one does nothing and reading gives the same -1 as an index
    // out of range.
    ZKObjectBase* aStruct = NewStruct();
    Run("alarm_set", {0, 5}, aStruct);
    EXPECT_EQ(Real("alarm_get", {0}, aStruct), -1);
    GC_PopTempRoots(1);
}

void NoteAlarm(ZKObjectBase* self, ZKObjectBase*) {
    EventsRun().push_back("alarm:" + std::to_string(Instance_FromObject(self)->id));
}

// An alarm counts down once a step and fires on the step it reaches 0; one set to 0 is off.
TEST_F(ControlBuiltins, AnAlarmFiresWhenItReachesZeroAndOneSetToZeroNever) {
    auto* event = new CEvent(GHOST, -1);
    event->compiledEvent = NoteAlarm;
    Object_FindByIndex(GHOST)->SetEvent(Event_Key(EVENT_TYPE_ALARM, 0), event);
    CEvent::Release(event);
    // The alarm event was given to the object after the game had been loaded, so the object lists
    // are built anew before HandleAlarm runs.
    ObjectLists_Build();
    CInstance* counting = At(2);
    CInstance* zeroed = At(6);
    // Alarm 0 starts at 2: the first step brings it to 1, the second to 0, where it fires, and the
    // third finds it off. That gives the three lists compared below: empty, one note, empty.
    Run("alarm_set", {0, 2}, counting);
    Run("alarm_set", {0, 0}, zeroed);
    const std::string fired = "alarm:" + std::to_string(counting->id);
    std::vector<std::vector<std::string>> steps;
    for (int step = 0; step < 3; ++step) {
        EventsRun().clear();
        HandleAlarm();
        steps.push_back(EventsRun());
    }
    // The instance whose alarm was set to 0 would add a note of its own with another id, so the
    // exact comparison also proves that it did not fire in any of the three steps.
    EXPECT_EQ(steps, (std::vector<std::vector<std::string>>{{}, {fired}, {}}));
    // A fired alarm rests at -1, and so does the one that was set to 0, although that one went
    // there without an event.
    EXPECT_EQ(Real("alarm_get", {0}, counting), -1);
    EXPECT_EQ(Real("alarm_get", {0}, zeroed), -1);
}

// ---- variables by name ----

TEST_F(ControlBuiltins, StructVariablesSetReadListAndRemove) {
    ZKObjectBase* s = NewStruct();
    const RValue target = RValue_MakeObject(s);
    Run("variable_struct_set", Args().Value(target).Text("hp").Real(5));
    EXPECT_EQ(Real("variable_struct_get", Args().Value(target).Text("hp")), 5);
    // The two forms store alike but answer differently: the post form gives the value from before
    // the write, 5, and the pre form on the next line gives the value just written, 7.
    EXPECT_EQ(Real("variable_struct_set_post", Args().Value(target).Text("hp").Real(6)), 5);
    EXPECT_EQ(Real("variable_struct_set_pre", Args().Value(target).Text("hp").Real(7)), 7);
    EXPECT_TRUE(Run("variable_struct_exists", Args().Value(target).Text("hp")).val);
    EXPECT_FALSE(Run("variable_struct_exists", Args().Value(target).Text("never_seen_name")).val);
    RValue missing = Run("variable_struct_get", Args().Value(target).Text("never_seen_name"));
    EXPECT_EQ(RValue_Kind(&missing), VALUE_UNDEFINED);

    RValue names = Run("variable_struct_get_names", Args().Value(target));
    ASSERT_EQ(RValue_Kind(&names), VALUE_ARRAY);
    // hp has been written several times by now, yet it is listed once: a further write changes the
    // member and adds none.
    ASSERT_EQ(names.pArray->Length(), 1);
    EXPECT_EQ(std::string(ZKGetString(names.pArray->ElementAt(0), 0)), "hp");
    // The array came out of Run, so the test owns it and frees it once the name has been read.
    RValue_Free(&names);

    // After the removal the name must be gone from both views, the count and the exists check,
    // since a slot left half filled would still show in one of them.
    Run("variable_struct_remove", Args().Value(target).Text("hp"));
    EXPECT_EQ(Real("variable_struct_names_count", Args().Value(target)), 0);
    EXPECT_FALSE(Run("variable_struct_exists", Args().Value(target).Text("hp")).val);
    // The freed slot is taken again by the next member.
    Run("variable_struct_set", Args().Value(target).Text("mp").Real(9));
    EXPECT_EQ(Real("variable_struct_get", Args().Value(target).Text("mp")), 9);
    // A number that stands for no target answers -1, which keeps it apart from a struct with no
    // members, which answers 0.
    EXPECT_EQ(Real("variable_struct_names_count", {-4}), -1);
    GC_PopTempRoots(1);
}

TEST_F(ControlBuiltins, InternalNamesAreRefusedOnWriteAndReadNormally) {
    ZKObjectBase* s = NewStruct();
    const RValue target = RValue_MakeObject(s);
    const char* refusal = "illegal to use internal names (names that start with @@)";
    for (const char* builtin : {"variable_struct_set", "variable_instance_set", "variable_struct_set_pre", "variable_struct_set_post"})
        EXPECT_EQ(Reported(builtin, Args().Value(target).Text("@@Dispose@@").Real(1)), refusal) << builtin;
    EXPECT_EQ(Reported("variable_global_set", Args().Text("@@x").Real(1)), refusal);
    // The refused writes must stop before anything is stored. The struct was new, so a count of 0
    // shows that none of the four built-ins added the member first and complained afterwards.
    EXPECT_EQ(Real("variable_struct_names_count", Args().Value(target)), 0);
    // An empty text means that nothing was reported: the ban covers writing only, and a read of an
    // internal name goes through like a read of any other.
    EXPECT_EQ(Reported("variable_struct_get", Args().Value(target).Text("@@Dispose@@")), "");
    GC_PopTempRoots(1);
}

// A name reaches only the target it names: a program-wide built-in's name on an instance or a
// struct is that target's own member, and an instance's built-in has no global form.
TEST_F(ControlBuiltins, NamesNeverReachOutsideTheirTarget) {
    // Both names must be known as built-ins. If one were not, it would be an ordinary name and the
    // checks below would pass without proving anything.
    ASSERT_GE(Variable_FindBuiltIn("score"), 0);
    ASSERT_GE(Variable_FindBuiltIn("x"), 0);
    Run("variable_global_set", Args().Text("score").Real(10));
    EXPECT_EQ(Real("variable_global_get", Args().Text("score")), 10);

    const double crate = At(1)->id;
    // The write goes to a member of the crate itself, so the two values exist side by side: the
    // game's score stays 10 while the crate's own reads 99.
    Run("variable_instance_set", Args().Real(crate).Text("score").Real(99));
    EXPECT_EQ(Real("variable_global_get", Args().Text("score")), 10);
    EXPECT_EQ(Real("variable_instance_get", Args().Real(crate).Text("score")), 99);

    ZKObjectBase* s = NewStruct();
    const RValue target = RValue_MakeObject(s);
    Run("variable_struct_set", Args().Value(target).Text("score").Real(5));
    EXPECT_EQ(Real("variable_global_get", Args().Text("score")), 10);
    EXPECT_EQ(Real("variable_struct_get", Args().Value(target).Text("score")), 5);

    // "x" is each instance's own: the global forms neither read nor write it.
    const float x = At(1)->x;
    RValue globalX = Run("variable_global_get", Args().Text("x"));
    EXPECT_EQ(RValue_Kind(&globalX), VALUE_UNDEFINED);
    Run("variable_global_set", Args().Text("x").Real(-50));
    // The write of -50 through the global form must not land on an instance, so the crate's
    // position is compared with the one saved before.
    EXPECT_EQ(At(1)->x, x);
    EXPECT_EQ(Real("variable_instance_get", Args().Real(crate).Text("x")), x);
    Run("variable_instance_set", Args().Real(crate).Text("x").Real(300));
    // By contrast the instance form does reach the built-in: it changes the x field of the
    // instance itself and does not make a member with the same name.
    EXPECT_EQ(At(1)->x, 300);

    // An object index names its first instance; a deactivated instance is read, not tested.
    At(1)->SetDeactivated(true);
    EXPECT_EQ(Real("variable_instance_get", Args().Real(CRATE).Text("x")), 300);
    GC_PopTempRoots(1);
}

// ---- timelines ----

TEST_F(ControlBuiltins, TimelinesAddMomentsInOrderAndAnswerForMissingOnes) {
    const double t = Real("timeline_add", {});
    // A new timeline is named after its own index, so the first part of the name is fixed and the
    // number is the value that timeline_add returned.
    EXPECT_EQ(Text(Run("timeline_get_name", {t})), "__newtimeline" + std::to_string(int32_t(t)));
    EXPECT_EQ(Real("timeline_max_moment", {t}), 0);
    // The steps go in out of order as 5, 20, 10 and are kept sorted as 5, 10, 20. That is why the
    // largest is 20 although 10 came last, and why entry 1 below is the moment at step 10.
    for (double step : {5.0, 20.0, 10.0}) Run("timeline_moment_add_script", {t, step, 100000});
    EXPECT_EQ(Real("timeline_size", {t}), 3);
    EXPECT_EQ(Real("timeline_max_moment", {t}), 20);
    // Step 10 already has a moment, so its script is replaced and the size stays at 3.
    Run("timeline_moment_add_script", {t, 10, 100001});
    EXPECT_EQ(Real("timeline_size", {t}), 3);
    EXPECT_EQ(TimeLine_GetData(int32_t(t))->GetMomentEntry(1)->script, 100001);
    // No moment lies at step 7, and the call must not take a neighbour away in its place.
    Run("timeline_moment_clear", {t, 7});
    EXPECT_EQ(Real("timeline_size", {t}), 3);
    std::string printed;
    Run("timeline_moment_add", {t, 0, 0}, nullptr, &printed);
    // The old built-in only writes this line. The size is checked afterwards because a moment at
    // step 0 would have made it 4.
    EXPECT_EQ(printed, "timeline_moment_add :: deprecated function\n");
    EXPECT_EQ(Real("timeline_size", {t}), 3);
    Run("timeline_clear", {t});
    EXPECT_EQ(Real("timeline_size", {t}), 0);

    // One index below the table and one past it. The queries answer with a value, while
    // timeline_delete reports an error. The name is the text "<undefined>" sent by the built-in
    // itself, not the marker that the Text helper gives for a wrong kind.
    for (double missing : {-1.0, 999.0}) {
        EXPECT_EQ(Real("timeline_size", {missing}), -1);
        EXPECT_EQ(Real("timeline_max_moment", {missing}), -1);
        EXPECT_EQ(Real("timeline_exists", {missing}), 0);
        EXPECT_EQ(Text(Run("timeline_get_name", {missing})), "<undefined>");
        EXPECT_EQ(Reported("timeline_delete", {missing}), "Trying to delete non-existing timeline.");
    }
    EXPECT_EQ(Real("timeline_delete", {t}), 1);
    EXPECT_EQ(Real("timeline_exists", {t}), 0);
}

// ---- layers ----

TEST_F(ControlBuiltins, LayerCreateNamesUnnamedLayersByTheirHexIdAndGetIdLooksForText) {
    const double a = Real("layer_create", {100});
    char expected[32];
    // The id is written in small hex letters without padding, so a layer with id 26 would be
    // called _layer_1a.
    std::snprintf(expected, sizeof expected, "_layer_%x", int32_t(a));
    EXPECT_EQ(Text(Run("layer_get_name", {a})), expected);
    EXPECT_EQ(Real("layer_get_id", Args().Text(expected)), a);
    const double named = Real("layer_create", Args().Real(5).Text("7"));
    // The argument is the number 7, yet the layer found is the one whose name is the text "7": the
    // number is turned into text and looked up as a name, not taken as a layer id.
    EXPECT_EQ(Real("layer_get_id", {7}), named);
    // Layer names are compared without regard to case, so both spellings give the same id.
    EXPECT_EQ(Real("layer_get_id", Args().Text("INSTANCES")), Real("layer_get_id", Args().Text("instances")));
    EXPECT_EQ(Real("layer_get_depth", {named}), 5);
    // Two unmanaged layers at one depth; managed ones are never listed.
    const double b = Real("layer_create", {100});
    EXPECT_EQ(Reals(Run("layer_get_id_at_depth", {100})), (std::vector<double>{a, b}));
    // A depth without any layer gives an array with the single element -1, not an empty array, so
    // a script that reads element 0 finds something there.
    EXPECT_EQ(Reals(Run("layer_get_id_at_depth", {4321})), (std::vector<double>{-1}));
    Layer_CreateManaged(Room_Current(), 100);
    // The managed layer was made at the same depth of 100, and the list must still hold just the
    // two made by layer_create.
    EXPECT_EQ(Reals(Run("layer_get_id_at_depth", {100})), (std::vector<double>{a, b}));
    for (double id : Reals(Run("layer_get_all", {}))) EXPECT_FALSE(Layer_FindByID(Room_Current(), int32_t(id))->managed);
}

TEST_F(ControlBuiltins, LayerMessagesForMissingLayersAndWrongCounts) {
    struct Case {
        const char* builtin;
        Args args;
        // An empty text is a check too: the built-in must stay silent for a missing layer. Null
        // means that the call outside a try block is not made for this case.
        const char* console;  // the console line, or null
        const char* error;    // the run-time error, or null
    };
    // 4242 and 987654 are ids that no layer and no element of the room has. Most built-ins here
    // answer a missing layer with a console line and go on; layer_add_instance and the wrong
    // argument counts are run-time errors.
    const Case cases[] = {
        {"layer_get_depth", {4242}, "layer_get_depth() - layer not found in current room\n", nullptr},
        {"layer_destroy", {4242}, "layer_destroy() - layer not found in current room\n", nullptr},
        {"layer_destroy_instances", {4242}, "layer_destroy_instances() - can't find specified layer\n", nullptr},
        {"layer_set_visible", {4242, 1}, "layer_set_visible() - could not find specified layer in current room\n", nullptr},
        {"layer_get_visible", {4242}, "layer_get_visible() - could not find specified layer in current room\n", nullptr},
        {"layer_get_all_elements", {4242}, "layer_get_all_elements() - can't find specified layer\n", nullptr},
        {"layer_depth", {4242, 3}, "layer_depth() - can't find specified layer\n", nullptr},
        {"layer_has_instance", {4242, 0}, "layer_has_instance() - could not find specified layer in current room\n", nullptr},
        {"layer_get_element_layer", {987654}, "layer_get_element_layer() - can't find specified element\n", nullptr},
        {"layer_get_element_type", {987654}, "layer_get_element_type() - can't find specified element\n", nullptr},
        {"layer_element_move", {987654, 0}, "layer_element_move() - can't find specified element\n", nullptr},
        {"layer_exists", {4242}, "", nullptr},
        {"layer_x", {4242, 1}, "", nullptr},
        {"layer_add_instance", {4242, 100001}, nullptr, "layer_add_instance() - could not find specified layer in current room"},
        {"layer_get_id", {}, nullptr, "layer_get_id() - wrong number of arguments"},
        {"layer_create", {}, nullptr, "layer_create() - must have at least 1 argument"},
        {"layer_get_all", {1}, nullptr, "layer_get_all() - doesn't take any arguments"},
        {"layer_get_name", {}, nullptr, "layer_get_name() - takes a layer name or ID"},
        {"layer_depth", {1}, nullptr, "layer_depth() - wrong number of parameters"},
        {"layer_element_move", {1}, nullptr, "layer_element_move() - takes two parameters"},
        {"layer_force_draw_depth", {1}, nullptr, "layer_force_draw_depth() - takes two parameters"},
        {"layer_get_id_at_depth", {}, nullptr, "layer_get_id_at_depth() - takes a single argument"},
        {"sequence_instance_exists", {}, nullptr, "sequence_instance_exists() - wrong number of arguments"},
    };
    for (const Case& c : cases) {
        if (c.console != nullptr) {
            std::string printed;
            RValue r = Run(c.builtin, c.args, nullptr, &printed);
            RValue_Free(&r);
            // The whole captured text is compared, so a second line or an error report next to the
            // expected message would fail the case.
            EXPECT_EQ(printed, c.console) << c.builtin;
        }
        if (c.error != nullptr) {
            EXPECT_EQ(Reported(c.builtin, c.args), c.error) << c.builtin;
        }
    }
}

TEST_F(ControlBuiltins, LayerInstancesChildObjectsDepthAndActivation) {
    const double layer = Real("layer_get_id", Args().Text("Instances"));
    ASSERT_GE(layer, 0);
    // An object index counts instances of its children (crates descend from blocks).
    EXPECT_TRUE(Run("layer_has_instance", {layer, double(BLOCK)}).val);
    EXPECT_TRUE(Run("layer_has_instance", {layer, double(At(1)->id)}).val);
    // The layer holds no marker, so the answer has to be false: a built-in that only looked at
    // whether the layer has instances would fail here.
    EXPECT_FALSE(Run("layer_has_instance", {layer, double(MARKER)}).val);

    Run("layer_depth", {layer, 250});
    EXPECT_EQ(Real("layer_get_depth", {layer}), 250);
    // The new depth goes to the instances on the layer as well as to the layer itself.
    EXPECT_EQ(At(5)->depth, 250);

    Run("instance_deactivate_layer", {layer});
    // The built-in marks the instances and notes them as changed; this call moves them between the
    // active and the deactivated list. It has to run before the second pass, whose check expects
    // no changes still waiting.
    UpdateActiveLists();
    for (int32_t n = 0; n < INSTANCE_COUNT; ++n) EXPECT_NE(At(n)->m_instanceFlags & INSTANCE_DEACTIVATED, 0u) << n;
    // A second pass stops at the first deactivated instance and changes nothing.
    Run("instance_deactivate_layer", {layer});
    // Zero means that the second pass noted no instance at all. If it noted them again, the next
    // update would handle instances that had already moved.
    EXPECT_EQ(InstanceLists_ActivationChanged()->count, 0);
    Run("instance_activate_layer", {layer});
    UpdateActiveLists();
    for (int32_t n = 0; n < INSTANCE_COUNT; ++n) EXPECT_EQ(At(n)->m_instanceFlags & INSTANCE_DEACTIVATED, 0u) << n;

    // The element of an instance gives a reference; other kinds and missing elements -4.
    const std::vector<double> elements = Reals(Run("layer_get_all_elements", {layer}));
    // Each instance on the layer has one element, so the count equals the number of instances. The
    // check also guards the read of elements[0] below.
    ASSERT_EQ(elements.size(), size_t(INSTANCE_COUNT));
    RValue ref = Run("layer_instance_get_instance", {elements[0]});
    EXPECT_EQ(RValue_Kind(&ref), VALUE_REF);
    EXPECT_EQ(Real("layer_instance_get_instance", {987654}), -4);

    Run("layer_destroy_instances", {layer});
    // instance removal has two stages: the built-in marks the instances as destroyed, and this
    // call takes them out of the room. Only after it can the layer's elements be expected to be
    // gone, while the layer itself stays.
    Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    EXPECT_EQ(Real("layer_exists", {layer}), 1);
    EXPECT_EQ(Reals(Run("layer_get_all_elements", {layer})).size(), 0u);
}

// Adding an instance to the managed layer it is alone on: taking it off drops that layer, so it is
// placed again by its depth instead of onto the freed layer.
TEST_F(ControlBuiltins, AddingAnInstanceToTheManagedLayerItIsAloneOnKeepsItOnALayer) {
    // No layer of the room lies at depth 777, so the instance gets a managed one made for it and
    // is the only one there. The three checks below make sure of that before the real call.
    RValue made = Run("instance_create_depth", {10, 10, 777, double(MARKER)});
    CInstance* lone = Instance_FindById(IdOf(made));
    ASSERT_NE(lone, nullptr);
    RoomLayer* managed = Layer_FindByID(Room_Current(), lone->layer);
    ASSERT_NE(managed, nullptr);
    ASSERT_TRUE(managed->managed);
    Run("layer_add_instance", {double(lone->layer), double(lone->id)});
    EXPECT_NE(lone->m_instanceFlags & INSTANCE_ON_LAYER, 0u);
    // The layer is looked up again through the instance, because the earlier pointer may refer to
    // a layer that no longer exists.
    RoomLayer* now = Layer_FindByID(Room_Current(), lone->layer);
    ASSERT_NE(now, nullptr);
    // The instance is on a layer at the depth it was created with, so placing it again by depth
    // lost nothing.
    EXPECT_EQ(now->depth, 777);
}

TEST_F(ControlBuiltins, ForcedDrawDepthIsClamped) {
    Run("layer_force_draw_depth", {1, 99999});
    EXPECT_EQ(Real("layer_is_draw_depth_forced", {}), 1);
    EXPECT_EQ(Real("layer_get_forced_depth", {}), 16000);
    // The depth is limited to the range from -16000 to 16000 at both ends. It is stored and
    // limited even when the first argument switches forcing off, as the last check shows.
    Run("layer_force_draw_depth", {0, -99999});
    EXPECT_EQ(Real("layer_is_draw_depth_forced", {}), 0);
    EXPECT_EQ(Real("layer_get_forced_depth", {}), -16000);
}

// ---- debug output and commands ----

// A console that keeps each write apart, so that the chunks of a long message show.
class ChunkConsole : public tagIConsole {
public:
    bool Output(const char* text) override {
        chunks.emplace_back(text);
        return true;
    }
    void Printf(const char* format, ...) override {
        va_list args;
        va_start(args, format);
        // vasprintf allocates a buffer of the right size, so a long message is not cut by the
        // console itself, and the buffer is freed after its text has been copied. When formatting
        // fails, no chunk is recorded.
        char* text = nullptr;
        if (vasprintf(&text, format, args) >= 0) chunks.emplace_back(text);
        std::free(text);
        va_end(args);
    }
    std::vector<std::string> chunks;
};

TEST_F(ControlBuiltins, LongDebugMessagesAreWrittenInChunksOf1023Bytes) {
    // A text of up to 1024 bytes goes out in one write; a longer one is split every 1023 bytes
    // until nothing is left. So 1025 gives 1023 + 2, and 2047 gives 1023 + 1023 + 1, although the
    // rest after the first chunk is exactly 1024.
    struct Case {
        size_t length;
        std::vector<size_t> chunks;  // the lengths written; the last one ends with the newline
    } cases[] = {
        {0, {0}}, {1024, {1024}}, {1025, {1023, 2}}, {2046, {1023, 1023}}, {2047, {1023, 1023, 1}},
    };
    tagIConsole* saved = MainConsole;
    for (const Case& c : cases) {
        std::string text;
        // The letters repeat every 26 bytes, so a byte lost or doubled where two chunks meet
        // changes the joined text and is found by the last comparison.
        for (size_t i = 0; i < c.length; ++i) text += char('a' + i % 26);
        ChunkConsole console;
        MainConsole = &console;
        Run("show_debug_message", Args().Text(text.c_str()));
        // Put back before any check: a failed ASSERT leaves the test at once, and MainConsole
        // would then point at a console that no longer exists.
        MainConsole = saved;
        ASSERT_EQ(console.chunks.size(), c.chunks.size()) << c.length;
        std::string joined;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            const bool last = i + 1 == c.chunks.size();
            // Only the last write carries the newline, which is one byte more than the length in
            // the table. For the empty text that makes a single write of one byte.
            EXPECT_EQ(console.chunks[i].size(), c.chunks[i] + (last ? 1 : 0)) << c.length << " chunk " << i;
            joined += console.chunks[i];
        }
        EXPECT_EQ(joined, text + "\n");
    }
    ChunkConsole console;
    MainConsole = &console;
    Run("show_debug_message", {2.5});
    MainConsole = saved;
    // A number is written with two decimals, so 2.5 comes out as 2.50.
    EXPECT_EQ(console.chunks, (std::vector<std::string>{"2.50\n"}));
}

// A game a debugger may listen to echoes its script messages to the debugger's queue, whole.
TEST_F(ControlBuiltins, ScriptMessagesAreEchoedToTheDebuggerQueue) {
    Debug_SetMessagesEnabled(true);
    // Takes away whatever was queued earlier, so that the count of two below refers to this test
    // alone.
    Debug_TakeMessages();
    tagIConsole* saved = MainConsole;
    ChunkConsole console;
    MainConsole = &console;
    // 1500 bytes are more than the console writes at once and also more than a queued message may
    // hold. The console gets it in pieces, but the queue must get one message, cut at its own
    // limit.
    const std::string longText(1500, 'q');
    Run("show_debug_message", Args().Text(longText.c_str()));
    RValue answer = Run("debug_event", Args().Text("nonsense"));
    RValue_Free(&answer);
    MainConsole = saved;
    const std::vector<DebugMessage> taken = Debug_TakeMessages();
    // Switched off before the checks, so that a failed one does not leave the echo on for the next
    // test.
    Debug_SetMessagesEnabled(false);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].kind, DEBUG_MESSAGE_SCRIPT);
    EXPECT_EQ(taken[0].text, std::string(DEBUG_MESSAGE_MAX_TEXT, 'q'));
    // The text of a debug_event command is queued as well, even when the command is not a known
    // one.
    EXPECT_EQ(taken[1].text, "nonsense");
}

// "DumpMe" gets the same answer as "DumpMemory", because only the leading bytes of a command are
// compared. Unknown and empty commands still give a struct, one without members, so a script may
// look into the answer without testing its kind first.
TEST_F(ControlBuiltins, DebugEventComparesLeadingBytesAndAlwaysAnswersAStruct) {
    struct Case {
        const char* command;
        const char* member;  // the member the answer holds, or null for an empty struct
    } cases[] = {
        {"DumpMemory", "totalUsed"}, {"DumpMe", "totalUsed"}, {"GetUsedMem", "usedMem"},
        {"gg_callback", nullptr},    {"nonsense", nullptr},   {"", nullptr},
    };
    for (const Case& c : cases) {
        // The second argument of 1 is the quiet flag, which keeps the memory lines from being
        // written.
        RValue answer = Run("debug_event", Args().Text(c.command).Real(1));
        ASSERT_EQ(RValue_Kind(&answer), VALUE_OBJECT) << c.command;
        // A struct that was given no member may have no member table at all, so a null table
        // counts as 0.
        const int32_t members = answer.pObj->m_members != nullptr ? answer.pObj->m_members->Count() : 0;
        if (c.member == nullptr) {
            EXPECT_EQ(members, 0) << c.command;
        } else {
            EXPECT_EQ(members, 1) << c.command;
            EXPECT_NE(answer.pObj->FindVarByName(c.member), nullptr) << c.command;
        }
        RValue_Free(&answer);
    }
    // Without the quiet flag the memory lines are written.
    std::string printed;
    RValue answer = Run("debug_event", Args().Text("DumpMemory"), nullptr, &printed);
    RValue_Free(&answer);
    EXPECT_NE(printed.find("Total memory used = "), std::string::npos) << printed;
}

// The switch words set what they name (leading bytes compared, so a longer word still switches);
// OutputDebugOn copies every console line to standard error until OutputDebugOff.
TEST_F(ControlBuiltins, DebugEventWordsSetTheirSwitches) {
    // Remembered because the table below switches it both ways; the last line of the test puts it
    // back for the tests that follow.
    const bool threaded = GC_ThreadedRelease();
    // Each row names a command, a function that reads the switch, and the state expected
    // afterwards. The order matters: a switch is turned one way and then back, so the second row
    // of a pair proves a change and not merely a starting value.
    struct Case {
        const char* command;
        bool (*read)();
        bool on;
    } cases[] = {
        {"VMTraceOnPlease", VM_Trace, true},
        {"VMTraceOff", VM_Trace, false},
        {"VMBadRefsIgnore", VM_BadRefsIgnored, true},
        {"VMBadRefsCrash", VM_BadRefsIgnored, false},
        {"MultithreadGCOff", GC_ThreadedRelease, false},
        {"MultithreadGCOn", GC_ThreadedRelease, true},
        {"OutputDebugOn", [] { return Runtime_Settings().outputDebugString; }, true},
        {"OutputDebugOff", [] { return Runtime_Settings().outputDebugString; }, false},
        {"BreakOnError", Error_BreakOnError, true},
    };
    // Called as the game calls it: Run would put the settings back afterwards.
    auto debugEvent = [](const char* command) {
        testing::internal::CaptureStdout();
        RValue answer = RValue_MakeUndefined();
        Invoke("debug_event", Args().Text(command), nullptr, nullptr, &answer);
        RValue_Free(&answer);
        return testing::internal::GetCapturedStdout();
    };
    for (const Case& c : cases) {
        const std::string printed = debugEvent(c.command);
        EXPECT_EQ(c.read(), c.on) << c.command;
        // The words are known, so none of them may be answered with a text saying that it has no
        // effect.
        EXPECT_EQ(printed.find("no effect"), std::string::npos) << printed;
    }
    // Switched on once more, because the table left it off. The captures are opened only after
    // that, so the text compared below holds the console line alone.
    debugEvent("OutputDebugOn");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    MainConsole->Printf("%s", "a line for the system log\n");
    testing::internal::GetCapturedStdout();
    const std::string copied = testing::internal::GetCapturedStderr();
    // Switched off before the check, or the copying to standard error would go on into later tests
    // if the check failed.
    debugEvent("OutputDebugOff");
    EXPECT_EQ(copied, "a line for the system log\n");
    // No debugger traces the tests: an error after BreakOnError goes on to the dialog as before.
    EXPECT_FALSE(Signals_BreakIntoDebugger());
    // The table turned this on in its last row and has no row that turns it off.
    Error_SetBreakOnError(false);
    GC_SetThreadedRelease(threaded);
}

// The census reads every table's owner: two lists made and the first deleted give one live list
// at index 1 in a table of two; the room's instances are counted while it runs.
TEST_F(ControlBuiltins, DebugEventResourceCountsFillsTheStructAndWritesTheLinesUnlessQuiet) {
    // Starts from empty tables, since lists or maps left by an earlier test would change the
    // counts. The same call at the end removes the list that is still alive.
    Ds_ResetForTest();
    DsList_Table().Claim(new CDS_List());
    DsList_Table().Claim(new CDS_List());
    // Take hands the list back without deleting it, so the test deletes it. The other list keeps
    // index 1: entries do not move up when one before them goes.
    delete DsList_Table().Take(0);
    std::string printed;
    RValue quiet = Run("debug_event", Args().Text("ResourceCounts").Real(1), nullptr, &printed);
    ASSERT_EQ(RValue_Kind(&quiet), VALUE_OBJECT);
    EXPECT_EQ(printed.find("Resource Counts"), std::string::npos) << printed;
    const auto member = [&](const char* name) {
        const RValue* v = quiet.pObj->FindVarByName(name);
        // A missing member, or one that is no real, gives -12345. An ordinary 0 or -1 would not
        // do, because both are valid answers in the census.
        return v != nullptr && RValue_Kind(v) == VALUE_REAL ? v->val : -12345.0;
    };
    // One list is alive, the highest live index is 1, and the table has 2 places: the count, the
    // largest index and the size are three different things once an entry in front has been freed.
    EXPECT_EQ(member("listCount"), 1);
    EXPECT_EQ(member("listMaxIndex"), 1);
    EXPECT_EQ(member("listArrayAllocatedSize"), 2);
    EXPECT_EQ(member("mapCount"), 0);
    // For an empty table the largest index is -1, as 0 would mean an entry at index 0.
    EXPECT_EQ(member("mapMaxIndex"), -1);
    EXPECT_EQ(member("instanceCount"), Room_CurrentInstanceList()->count);
    // These are checked only for being there as reals, because their values depend on what else
    // the game has loaded.
    for (const char* name :
         {"queueCount", "queueMaxIndex", "queueArrayAllocatedSize", "gridCount", "priorityCount", "stackCount",
          "mpGridCount", "mpGridMaxIndex", "bufferCount", "bufferArrayAllocatedSize", "surfaceCount",
          "audioEmitterCount", "audioEmitterMaxIndex", "partSystemCount", "partEmitterCount", "partTypeCount",
          "partTypeArrayAllocatedSize", "timeSourceCount", "spriteCount", "pathCount", "fontCount", "roomCount",
          "timelineCount"})
        EXPECT_NE(member(name), -12345.0) << name;
    RValue_Free(&quiet);

    RValue loud = Run("debug_event", Args().Text("ResourceCounts"), nullptr, &printed);
    RValue_Free(&loud);
    // The numbers in the text have to agree with the struct: one list and no maps. The two lines
    // are matched together with the heading, which fixes their order as well.
    EXPECT_NE(printed.find("Resource Counts\nDS Lists: 1\nDS Maps: 0\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Instances: " + std::to_string(Room_CurrentInstanceList()->count) + "\n"), std::string::npos)
        << printed;
    Ds_ResetForTest();
}

// Every command goes into the memory trace while one is open, as an "EVNT" record: its length as a
// little-endian word, then the text cut to 511 bytes. With the trace closed nothing is written.
TEST_F(ControlBuiltins, DebugEventLeavesItsCommandInTheMemoryTrace) {
    TempFolder folder;
    const std::string path = folder.Path() + "/memory.trace";
    // One command before the trace is opened and one after it is closed. The comparison at the end
    // covers the whole file, so a record from either of them would show.
    RValue before = Run("debug_event", Args().Text("nonsense"));
    RValue_Free(&before);
    ASSERT_TRUE(MemoryManager_OpenTrace(path.c_str()));
    // 600 bytes are more than a record holds, so this command is cut to 511.
    const std::string longCommand(600, 'c');
    for (const char* command : {"GetUsedMem", longCommand.c_str()}) {
        RValue answer = Run("debug_event", Args().Text(command).Real(1));
        RValue_Free(&answer);
    }
    // Closed before the file is read, so that everything written to it is there.
    MemoryManager_CloseTrace();
    RValue after = Run("debug_event", Args().Text("nonsense"));
    RValue_Free(&after);
    const auto record = [](const std::string& text) {
        const size_t n = text.size();
        // The low byte comes first. GetUsedMem has 10 letters, so its length is written as 0A 00
        // 00 00; the cut text has 511, which is FF 01 00 00. The length stored is that of the text
        // as cut, not that of the command.
        return "EVNT" + std::string{char(n & 0xFF), char(n >> 8 & 0xFF), '\0', '\0'} + text;
    };
    EXPECT_EQ(ReadWholeFile(path), record("GetUsedMem") + record(std::string(511, 'c')));
}

TEST_F(ControlBuiltins, ExtensionBuiltinsCheckTheirCountAndKnowNoPackage) {
    EXPECT_EQ(Real("extension_exists", Args().Text("anything")), 0);
    RValue count = Run("extension_get_option_count", Args().Text("anything"));
    EXPECT_EQ(RValue_Kind(&count), VALUE_UNDEFINED);
    // The count is checked before the name is looked at, so the error appears although no
    // extension is called "a".
    EXPECT_EQ(Reported("extension_get_options", Args().Text("a").Text("b")),
              "extension_get_options() - requires one argument to be passed in");
    EXPECT_EQ(Reported("extension_get_option_value", Args().Text("a")),
              "extension_get_option_value() - requires two arguments to be passed in");
}

// Definitions are checked before any library is looked for; a library that is not there is refused,
// and a call answers -1 for a negative id and 0 for an id no definition made.
TEST_F(ControlBuiltins, ExternalDefinitionsAreCheckedAndRefused) {
    struct Case {
        Args args;
        const char* message;
    };
    // The arguments are two names, two numbers, the count of arguments and then one type for each,
    // where type 1 is a string. The first three cases lack the count or some types. Five arguments
    // are refused when one of them is a string; with only reals the definition passes these checks
    // and fails later, because the library is not there.
    const Case cases[] = {
        {Args().Text("a.so").Text("f").Real(0).Real(0), "Wrong number of arguments to external_define()"},
        {Args().Text("a.so").Text("f").Real(0).Real(0).Real(2).Real(0), "Wrong number of arguments to external_define()"},
        {Args().Text("a.so").Text("f").Real(0).Real(0).Real(17), "Wrong number of arguments to external_define()"},
        {Args().Text("a.so").Text("f").Real(0).Real(0).Real(5).Real(0).Real(0).Real(1).Real(0).Real(0),
         "DLL functions with more than 4 arguments cannot have string arguments"},
        {Args().Text("a.so").Text("f").Real(0).Real(0).Real(5).Real(0).Real(0).Real(0).Real(0).Real(0),
         "Error defining an external function."},
        {Args().Text("a.so").Text("f").Real(0).Real(1).Real(1).Real(1), "Error defining an external function."},
    };
    for (const Case& c : cases) EXPECT_EQ(Reported("external_define", c.args), c.message);
    Args seventeen;
    seventeen.Text("a.so").Text("f").Real(0).Real(0).Real(17);
    for (int i = 0; i < 17; ++i) seventeen.Real(0);
    // With all 17 types present the limit of 16 is what stops the definition. The case above that
    // says 17 but gives no types stops earlier, with the message about the wrong number of
    // arguments.
    EXPECT_EQ(Reported("external_define", seventeen), "DLL functions can have at most 16 arguments");
    ExpectError("Error defining an external function.");
    // The same failure outside a try block: the error is printed and the built-in returns -1 to
    // the script.
    EXPECT_EQ(Real("external_define", Args().Text("a.so").Text("f").Real(0).Real(0).Real(0)), -1);
    EXPECT_EQ(Real("external_call", {-1}), -1);
    EXPECT_EQ(Real("external_call", {0, 1, 2}), 0);
}

// ---- hostile arguments ----

TEST_F(ControlBuiltins, HostileArgumentsNeitherCrashNorTouchFreedMemory) {
    // The number is kept after the instance has been destroyed and removed, so the built-ins are
    // later handed an id that no longer leads anywhere.
    const double freedId = At(15)->id;
    Run("instance_destroy", {freedId});
    Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    ASSERT_EQ(Instance_FindById(int32_t(freedId)), nullptr);
    // Destroyed but not yet removed from the room, so the pointer stays valid while the built-ins
    // must treat the instance as gone. RemoveDeadInstances may therefore run only after the loops,
    // since this instance is also one of the callers.
    CInstance* destroyed = At(14);
    Run("instance_destroy", {double(destroyed->id)});
    CInstance* deactivated = At(13);
    deactivated->SetDeactivated(true);
    // Ids of a real timeline and a real layer, so that the calls also get past the first lookup
    // and reach the code behind it.
    const double timeline = Real("timeline_add", {});
    const double layer = Real("layer_create", {0});

    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<Args> argumentSets;
    argumentSets.emplace_back(Args{NaN, NaN, NaN, NaN, NaN, NaN});
    argumentSets.emplace_back(Args{inf, -inf, inf, -inf, inf, -inf});
    argumentSets.emplace_back(Args{1e300, -1e300, 1e300, -1e300, 1e300, -1e300});
    // -2147483649 and 2147483648 lie one outside the 32-bit range on either side, where a plain
    // conversion to an integer index has no defined result.
    argumentSets.emplace_back(Args{-2147483649.0, 2147483648.0, 3e9, -3e9, 3e9, -3e9});
    argumentSets.emplace_back(Args{freedId, freedId, freedId, freedId, freedId, freedId});
    argumentSets.emplace_back(Args{double(destroyed->id), double(destroyed->id), 0, 0, 0, 0});
    argumentSets.emplace_back(Args{double(deactivated->id), double(deactivated->id), 1, 1, 1, 1});
    argumentSets.emplace_back(Args{timeline, timeline, 10, 10, 10, 10});
    argumentSets.emplace_back(Args{layer, layer, 0, 0, 0, 0});
    argumentSets.emplace_back(Args{-7, -6, -5, -4, -3, -2});
    argumentSets.emplace_back(Args{-1, -1, -1, -1, -1, -1});
    argumentSets.emplace_back(Args{99999, 100000, 12, 11, 0, 0});
    // With no values the handler gets a count of 0 and a null pointer, so it must look at the
    // count before it reads an argument.
    argumentSets.emplace_back(Args{});
    // Built one by one because the braced form takes reals only, and then moved into the set,
    // since argument lists cannot be copied.
    Args undefineds;
    for (int i = 0; i < 6; ++i) undefineds.Value(RValue_MakeUndefined());
    argumentSets.push_back(std::move(undefineds));
    Args texts;
    for (const char* t : {"@@", "", "x", "score", "Instances", "not a number"}) texts.Text(t);
    argumentSets.push_back(std::move(texts));
    // Serves both as an argument and as a caller, and stays a temporary root until the loops are
    // over.
    ZKObjectBase* aStruct = NewStruct();
    Args structs;
    for (int i = 0; i < 6; ++i) structs.Value(RValue_MakeObject(aStruct));
    argumentSets.push_back(std::move(structs));

    // sleep is left out: it waits, and its cap is not what this test is about.
    const char* names[] = {
        "room_goto", "room_goto_next", "room_goto_previous", "room_restart", "room_next", "room_previous", "game_end",
        "game_restart", "game_save", "game_save_buffer", "game_load", "game_load_buffer", "transition_define",
        "transition_exists", "scheduler_resolution_get", "game_set_speed", "game_get_speed",
        "event_inherited", "event_perform", "event_perform_object", "event_user", "event_perform_async", "alarm_get",
        "alarm_set", "scheduler_resolution_set",
        "variable_global_exists", "variable_global_get", "variable_global_set", "variable_instance_exists",
        "variable_struct_exists", "variable_instance_get", "variable_struct_get", "variable_instance_set",
        "variable_struct_set", "variable_struct_set_pre", "variable_struct_set_post", "variable_instance_get_names",
        "variable_struct_get_names", "variable_instance_names_count", "variable_struct_names_count",
        "variable_struct_remove", "timeline_exists", "timeline_get_name", "timeline_add", "timeline_delete",
        "timeline_clear", "timeline_moment_clear", "timeline_moment_add_script", "timeline_moment_add", "timeline_size",
        "timeline_max_moment", "layer_get_id", "layer_get_id_at_depth", "layer_get_depth", "layer_create",
        "layer_add_instance", "layer_has_instance", "layer_set_visible", "layer_get_visible", "layer_exists", "layer_x",
        "layer_y", "layer_get_x", "layer_get_y", "layer_hspeed", "layer_vspeed", "layer_get_hspeed", "layer_get_vspeed",
        "layer_script_begin", "layer_script_end", "layer_shader", "layer_get_script_begin", "layer_get_script_end",
        "layer_get_shader", "layer_set_target_room", "layer_get_target_room", "layer_get_all", "layer_get_all_elements",
        "layer_get_name", "layer_depth", "layer_get_element_layer", "layer_get_element_type", "layer_element_move",
        "layer_force_draw_depth", "layer_is_draw_depth_forced", "layer_get_forced_depth", "layer_instance_get_instance",
        "instance_activate_layer", "instance_deactivate_layer", "sequence_instance_exists", "layer_reset_target_room",
        "layer_destroy_instances", "layer_destroy", "show_debug_message", "show_debug_overlay", "debug_event",
        "extension_exists", "extension_get_options", "extension_get_option_count", "extension_get_option_names",
        "extension_get_option_value", "window_handle", "external_define", "external_call", "external_free",
    };
    // Self is in turn a living instance, a destroyed one, a deactivated one, a struct that is no
    // instance, and nothing at all. With sixteen argument lists that makes 80 calls for each
    // built-in.
    std::vector<ZKObjectBase*> callers = {At(0), destroyed, deactivated, aStruct, nullptr};
    for (const char* name : names) {
        for (ZKObjectBase* caller : callers) {
            for (const Args& args : argumentSets) {
                testing::internal::CaptureStdout();
                // The message is ignored: a reported error is as good an outcome as a normal
                // return. The test is passed by getting through every call with the game still in
                // order.
                ReportedBy([&] {
                    int32_t id = -1;
                    ASSERT_TRUE(Function_FindId(name, &id)) << name;
                    BuiltinHandler handler = nullptr;
                    Function_GetRow(id, nullptr, &handler, nullptr);
                    std::vector<RValue> copy = args.values;
                    RValue result = RValue_MakeUndefined();
                    handler(&result, caller, At(1), int32_t(copy.size()), copy.empty() ? nullptr : copy.data());
                    RValue_Free(&result);
                });
                testing::internal::GetCapturedStdout();
                ResetErrorReporting();
                // Every call starts from the same state. Without these resets a game_end would
                // make each later room request be refused, and a target room set for layers would
                // send the layer calls after it to another room.
                RoomTarget = ROOM_TARGET_NONE;
                Game_ResetEndState();
                Layer_SetTargetRoom(-1);
            }
        }
        // Activation changes are applied after each built-in, so the next one works on lists that
        // already hold them.
        UpdateActiveLists();
    }
    GC_PopTempRoots(1);
    Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    // Both lists are counted, because some built-ins deactivate instances. The sum only has to be
    // above 0: it shows that the room still has instances and that its lists can be read after all
    // the calls.
    EXPECT_GT(Room_CurrentInstanceList()->count + Room_CurrentDeactivatedList()->count, 0);
}

}  // namespace control_builtins_test
