// Time sources and call_later driven by an injected clock: firing ticks in seconds and frames,
// expiry nearest and after, one firing per tick, repetitions, the game root's pause and destroy,
// destruction from inside a callback, call_later's hidden root, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/instances/step/Step_Main.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/Array.h"
#include "runner/sequences/Function_Time.h"
#include "runner/sequences/TimeSource.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace {

// What the test callbacks saw and what they are asked to do.
struct TimeSourceCalls {
    std::vector<std::vector<double>> notes;  // the numeric arguments of each call of ts_note
    int32_t destroyInCallback = -1;          // ts_destroy_self destroys this id from its callback
    int32_t createUnder = -1;                // ts_create_more makes a source under this id
    // Id of the source CreateMore last made. It stays -1 until that callback has run, so a test
    // can tell a callback that never ran from one that did.
    int32_t made = -1;
};
// Global because the handlers are free or static functions and get no fixture pointer. SetUp
// assigns a fresh value, so notes and ids from one test do not reach the next.
TimeSourceCalls g_tsCalls;

// Records one entry per call, even a call with no arguments, so notes.size() counts calls. An
// argument that is not a real is stored as -999, so a wrong kind shows up as a wrong number in the
// comparison.
QN_BUILTIN_HANDLER(TsNote) {
    std::vector<double> seen;
    for (int32_t i = 0; i < argc; ++i) seen.push_back(RValue_Kind(&args[i]) == VALUE_REAL ? args[i].val : -999);
    g_tsCalls.notes.push_back(seen);
}

// Drives the time source builtins by name, as a script would, and moves time by hand. The usual
// path is Started to create and start a source, FiringTicks to feed both clocks and tick, then Num
// or Do to read the state back. Callbacks report through g_tsCalls.
class TimeSources : public ScriptObjectTest {
protected:
    // The base fixture comes first, then the time source table is emptied, which makes the ids
    // predictable: the first source a test creates gets id 3. The three callbacks must be
    // registered before a test looks them up through Callback.
    void SetUp() override {
        ScriptObjectTest::SetUp();
        TimeSources_Reset();
        g_tsCalls = TimeSourceCalls();
        Time_RegisterBuiltins();
        Function_Add("ts_note", TsNote, -1);
        Function_Add("ts_destroy_self", DestroySelf, -1);
        Function_Add("ts_create_more", CreateMore, -1);
    }
    // Takes things down in the reverse order: the sources go while the script runtime of the base
    // fixture is still up, since they were given callbacks and argument arrays that belong to it.
    void TearDown() override {
        TimeSources_Reset();
        Step_ResetSeams();
        ScriptObjectTest::TearDown();
    }

    static RValue N(double d) { return RValue_MakeReal(d); }
    // A callback is passed as a plain real holding the function's row, so the function must
    // already have been added under this name.
    static RValue Callback(const char* name) { return N(Row(name)); }
    // The result starts out undefined, so a builtin that writes no result reads as undefined here.
    // The refusal tests check for exactly that kind.
    static RValue Do(const char* name, std::vector<RValue> values) {
        RValue result = RValue_MakeUndefined();
        Call(name, &result, std::move(values));
        return result;
    }
    // Reads the number without looking at the kind. That suits reals and the bool of
    // time_source_exists, but a test that expects undefined has to use Do and check the kind
    // itself.
    static double Num(const char* name, std::vector<RValue> values) { return Do(name, std::move(values)).val; }
    // Runs the call and answers what it wrote on the console.
    template <typename F>
    static std::string Printed(F&& f) {
        // googletest allows one stdout capture at a time, so calls to Printed must not be nested.
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    // A started source noting each firing under the parent.
    static int32_t Started(int32_t parent, double period, int32_t units, int64_t reps, int32_t expiry) {
        // Passes all seven arguments in the builtin's order: parent, period, units, callback,
        // callback arguments, repetitions, expiry. The empty array means that ts_note records an
        // empty entry for each firing.
        const int32_t id = int32_t(Num("time_source_create", {N(parent), N(period), N(units), Callback("ts_note"),
                                                              ArrayOf({}), N(double(reps)), N(expiry)}));
        // Creating leaves a source in its initial state, where ticks do not advance it, so it has
        // to be started separately.
        Do("time_source_start", {N(id)});
        return id;
    }
    static RValue ArrayOf(std::vector<double> values) {
        RValue v = RValue_MakeUndefined();
        RValue_CreateRealArray(&v, int32_t(values.size()), values.data());
        return v;
    }
    // Ticks with real time (roots 0 and 2) and game time (root 1) of the same length; answers the
    // ticks (1-based) on which ts_note was called.
    static std::vector<int> FiringTicks(int ticks, int64_t microseconds) {
        std::vector<int> fired;
        for (int t = 1; t <= ticks; ++t) {
            // The note count before the tick is compared with the count after it, so a tick is
            // listed once however many callbacks ran in it. Notes are shared by all sources, so a
            // leftover source that still fires would show up here too.
            const size_t before = g_tsCalls.notes.size();
            // Both clocks are fed before the tick, so the same helper serves sources under any of
            // the roots.
            TimeSources_AddRealTime(microseconds);
            TimeSources_SetFrameDelta(microseconds);
            TimeSources_Tick();
            if (g_tsCalls.notes.size() > before) fired.push_back(t);
        }
        return fired;
    }

    // The empty note makes this call count as a firing in FiringTicks. The test must store the id
    // in destroyInCallback before the tick, because the id is not known until the source has been
    // created.
    static QN_BUILTIN_HANDLER(DestroySelf) {
        g_tsCalls.notes.push_back({});
        // Marked for the update to delete once this returns; the pass goes on over it safely.
        Do("time_source_destroy", {N(g_tsCalls.destroyInCallback)});
    }
    // Makes and starts an endless one-frame source during the update itself. createUnder must name
    // a parent before the tick; the new id comes back through made.
    static QN_BUILTIN_HANDLER(CreateMore) {
        g_tsCalls.made = Started(g_tsCalls.createUnder, 1, TIME_SOURCE_UNITS_FRAMES, -1, TIME_SOURCE_EXPIRE_AFTER);
    }
};

TEST_F(TimeSources, TheFirstSourceGetsIdThreeAndTheRootsAreFound) {
    // Ids 0, 1 and 2 belong to the built-in roots, so the first source made after a reset gets 3.
    EXPECT_EQ(Started(TIME_SOURCE_GLOBAL_ID, 1, 0, 1, 1), 3);
    // Checks the kind as well as the value, because Num would accept a real 1 just as readily as a
    // bool.
    EXPECT_TRUE(Do("time_source_exists", {N(TIME_SOURCE_GLOBAL_ID)}).kind == VALUE_BOOL);
    EXPECT_EQ(Num("time_source_exists", {N(TIME_SOURCE_GAME_ID)}), 1);
    EXPECT_EQ(Num("time_source_exists", {N(TIME_SOURCE_CALL_LATER_ID)}), 0) << "call_later's root is hidden";
    EXPECT_EQ(Step_Seams().timeSources, &TimeSources_Tick) << "the step ticks them";
    // The count covers created sources and leaves out the roots.
    EXPECT_EQ(TimeSources_Count(), 1);
}

// The firing ticks of the cases the timing rules name, fed real time on the global root.
TEST_F(TimeSources, SecondsSourcesFireOnTheTicksTheirPeriodAndExpiryGive) {
    struct Case {
        const char* what;
        double period;
        int64_t reps;
        int32_t expiry;
        int64_t tick;
        int ticks;
        std::vector<int> fired;
    };
    // Row 1: the clock reads 1.2, 2.0 and 3.2 s on ticks 3, 5 and 8, the first ticks to reach 1, 2
    // and 3 s. Nearest: tick 2 is at 40 ms, 5 ms short of 45, while tick 3 would be 15 ms late, so
    // tick 2 fires. The next target, 90 ms, lies 10 ms from both tick 4 and tick 5, and the tie
    // goes to the later one. After: 60 and 100 ms are the first ticks past 45 and 90.
    const Case cases[] = {
        {"1 s, 3 reps, 0.4 s ticks", 1, 3, TIME_SOURCE_EXPIRE_AFTER, 400000, 12, {3, 5, 8}},
        {"nearest 45 ms on 20 ms ticks", 0.045, -1, TIME_SOURCE_EXPIRE_NEAREST, 20000, 5, {2, 5}},
        {"after 45 ms on 20 ms ticks", 0.045, -1, TIME_SOURCE_EXPIRE_AFTER, 20000, 6, {3, 5}},
        {"one 2.5 s tick of a 1 s source fires once", 1, -1, TIME_SOURCE_EXPIRE_AFTER, 2500000, 1, {1}},
    };
    for (const Case& c : cases) {
        // The endless sources of earlier rows would go on adding notes and spoil the firing ticks
        // of this row.
        TimeSources_Reset();
        Started(TIME_SOURCE_GLOBAL_ID, c.period, TIME_SOURCE_UNITS_SECONDS, c.reps, c.expiry);
        EXPECT_EQ(FiringTicks(c.ticks, c.tick), c.fired) << c.what;
    }
    // After the last of three repetitions: stopped, nothing left.
    TimeSources_Reset();
    // Eight ticks of 0.4 s make 3.2 s, just enough for the third firing on the last tick.
    const int32_t three = Started(TIME_SOURCE_GLOBAL_ID, 1, TIME_SOURCE_UNITS_SECONDS, 3, TIME_SOURCE_EXPIRE_AFTER);
    FiringTicks(8, 400000);
    EXPECT_EQ(Num("time_source_get_state", {N(three)}), TIME_SOURCE_STATE_STOPPED);
    EXPECT_EQ(Num("time_source_get_reps_remaining", {N(three)}), 0);
    EXPECT_EQ(Num("time_source_get_reps_completed", {N(three)}), 3);
    EXPECT_EQ(Num("time_source_get_time_remaining", {N(three)}), 0);
    // The 2.5 s tick keeps 0.5 s of its excess, not 1.5 s.
    TimeSources_Reset();
    // The firing is 1.5 s late for a period of 1 s. The whole period in that excess is dropped and
    // 0.5 s is carried over, which leaves 1 - 0.5 = 0.5 s to the next firing.
    const int32_t once = Started(TIME_SOURCE_GLOBAL_ID, 1, TIME_SOURCE_UNITS_SECONDS, -1, TIME_SOURCE_EXPIRE_AFTER);
    FiringTicks(1, 2500000);
    EXPECT_DOUBLE_EQ(Num("time_source_get_time_remaining", {N(once)}), 0.5);
    // The nearest firing leaves a debt: 5 ms early on tick 2 means 50 ms remain.
    TimeSources_Reset();
    const int32_t nearest = Started(TIME_SOURCE_GLOBAL_ID, 0.045, TIME_SOURCE_UNITS_SECONDS, -1, TIME_SOURCE_EXPIRE_NEAREST);
    FiringTicks(2, 20000);
    EXPECT_DOUBLE_EQ(Num("time_source_get_time_remaining", {N(nearest)}), 0.05);
}

TEST_F(TimeSources, FrameSourcesCountTicksAndClipOrTruncateTheirPeriod) {
    struct Case {
        double period;
        int32_t expiry;
        const char* warning;
        std::vector<int> fired;
    };
    // A whole period prints nothing. 2.5 is cut to 2 rather than rounded to 3, hence ticks 2, 4
    // and 6. A period of 0 becomes 1 and fires on each tick.
    const Case cases[] = {
        {3, TIME_SOURCE_EXPIRE_NEAREST, "", {3, 6}},  // nearest acts as after on frames
        {2.5, TIME_SOURCE_EXPIRE_AFTER,
         "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n", {2, 4, 6}},
        {0, TIME_SOURCE_EXPIRE_AFTER, "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n",
         {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        TimeSources_Reset();
        // The capture spans both create and start, so the expected text is everything the two
        // calls print together.
        std::string printed = Printed([&] { Started(TIME_SOURCE_GAME_ID, c.period, TIME_SOURCE_UNITS_FRAMES, -1, c.expiry); });
        EXPECT_EQ(printed, c.warning) << c.period;
        // Frame sources count ticks whatever time they carry.
        EXPECT_EQ(FiringTicks(6, 123), c.fired) << c.period;
    }
}

TEST_F(TimeSources, CallbacksGetTheirArgumentsAndARunningSourceSurvivesItsOwnDestroy) {
    // Six arguments, with the expiry left to its default; create takes four to seven.
    const int32_t id = int32_t(Num("time_source_create", {N(TIME_SOURCE_GLOBAL_ID), N(1), N(TIME_SOURCE_UNITS_FRAMES),
                                                          Callback("ts_note"), ArrayOf({7, 8}), N(-1)}));
    Do("time_source_start", {N(id)});
    FiringTicks(1, 1);
    // An assert rather than an expect, because the next line indexes the first note.
    ASSERT_EQ(g_tsCalls.notes.size(), 1u);
    EXPECT_EQ(g_tsCalls.notes[0], (std::vector<double>{7, 8}));
    EXPECT_EQ(Do("time_source_get_reps_remaining", {N(id)}).kind, VALUE_UNDEFINED) << "for ever reads undefined";

    // Destroyed from inside its own callback: it stays valid for the rest of the callback and is
    // gone after the update.
    const int32_t self = int32_t(Num("time_source_create", {N(TIME_SOURCE_GLOBAL_ID), N(1), N(TIME_SOURCE_UNITS_FRAMES),
                                                            Callback("ts_destroy_self"), ArrayOf({}), N(-1)}));
    Do("time_source_start", {N(self)});
    g_tsCalls.destroyInCallback = self;
    FiringTicks(1, 1);
    EXPECT_EQ(Num("time_source_exists", {N(self)}), 0);
    // The one left is the first source of this test, which is still running and fires alongside
    // the others.
    EXPECT_EQ(TimeSources_Count(), 1);

    // A source made by a callback waits for the next tick.
    g_tsCalls.notes.clear();
    g_tsCalls.createUnder = TIME_SOURCE_GLOBAL_ID;
    // One repetition only: an endless maker would create another source on the second tick and
    // overwrite made, and the check after that tick would then look at the wrong source.
    const int32_t maker = int32_t(Num("time_source_create", {N(TIME_SOURCE_GLOBAL_ID), N(1), N(TIME_SOURCE_UNITS_FRAMES),
                                                             Callback("ts_create_more"), ArrayOf({}), N(1)}));
    Do("time_source_start", {N(maker)});
    FiringTicks(1, 1);
    // Stops the test if the callback never ran, since -1 is no usable id for the checks that
    // follow.
    ASSERT_GE(g_tsCalls.made, 0);
    EXPECT_EQ(Num("time_source_get_reps_completed", {N(g_tsCalls.made)}), 0) << "not visited in the pass that made it";
    FiringTicks(1, 1);
    EXPECT_EQ(Num("time_source_get_reps_completed", {N(g_tsCalls.made)}), 1);
}

TEST_F(TimeSources, TheGameRootRefusesDestroyLosesItsTreeAndPausesItsSources) {
    const int32_t running = Started(TIME_SOURCE_GAME_ID, 1, TIME_SOURCE_UNITS_FRAMES, -1, TIME_SOURCE_EXPIRE_AFTER);
    // Pausing the game root also turns its active child to paused, which the state of the child
    // shows directly.
    Do("time_source_pause", {N(TIME_SOURCE_GAME_ID)});
    EXPECT_EQ(Num("time_source_get_state", {N(running)}), TIME_SOURCE_STATE_PAUSED);
    EXPECT_EQ(Num("time_source_get_state", {N(TIME_SOURCE_GAME_ID)}), TIME_SOURCE_STATE_PAUSED);
    // Made after the pause: initial, and runs once started, even under the paused root.
    const int32_t later = Started(TIME_SOURCE_GAME_ID, 1, TIME_SOURCE_UNITS_FRAMES, -1, TIME_SOURCE_EXPIRE_AFTER);
    FiringTicks(2, 1);
    EXPECT_EQ(Num("time_source_get_reps_completed", {N(running)}), 0);
    EXPECT_EQ(Num("time_source_get_reps_completed", {N(later)}), 2);

    EXPECT_EQ(Printed([&] { Do("time_source_destroy", {N(TIME_SOURCE_GAME_ID)}); }),
              "Error: Cannot destroy a built-in time source\n");
    // The second argument asks for the whole tree to go. For a built-in root that means its
    // descendants: both sources vanish, but the root itself stays usable, as the source made below
    // proves.
    Do("time_source_destroy", {N(TIME_SOURCE_GAME_ID), RValue_MakeBool(true)});
    EXPECT_EQ(TimeSources_Count(), 0);
    EXPECT_EQ(Num("time_source_exists", {N(running)}), 0);
    Do("time_source_resume", {N(TIME_SOURCE_GAME_ID)});
    const int32_t again = Started(TIME_SOURCE_GAME_ID, 1, TIME_SOURCE_UNITS_FRAMES, -1, TIME_SOURCE_EXPIRE_AFTER);
    FiringTicks(1, 1);
    EXPECT_EQ(Num("time_source_get_reps_completed", {N(again)}), 1) << "the game root keeps working";

    // A parent with children is refused alone and goes with its tree.
    const int32_t child = Started(again, 1, TIME_SOURCE_UNITS_FRAMES, -1, TIME_SOURCE_EXPIRE_AFTER);
    // Without the flag the parent is refused and nothing is removed, so the next call still finds
    // both parent and child.
    EXPECT_EQ(Printed([&] { Do("time_source_destroy", {N(again)}); }),
              "Error: Cannot destroy the time source (index " + std::to_string(again) +
                  ") until its children have been destroyed\n");
    Do("time_source_destroy", {N(again), RValue_MakeBool(true)});
    EXPECT_EQ(Num("time_source_exists", {N(child)}), 0);
}

TEST_F(TimeSources, CallLaterHidesFromTheTimeSourceBuiltinsAndGoesAfterItsOneShot) {
    const int32_t later = int32_t(Num("call_later", {N(2), N(TIME_SOURCE_UNITS_FRAMES), Callback("ts_note")}));
    EXPECT_EQ(Num("time_source_exists", {N(later)}), 0);
    // The same message is expected twice: from a time_source builtin while the call is still
    // pending, and from call_cancel once the call has fired and its source is gone.
    const std::string notFound = "Error: Index " + std::to_string(later) + " does not correspond to an existing time source\n";
    EXPECT_EQ(Printed([&] { Do("time_source_get_period", {N(later)}); }), notFound);
    // Due on the second frame. The two further ticks show that it does not repeat.
    EXPECT_EQ(FiringTicks(4, 1), (std::vector<int>{2}));
    EXPECT_EQ(Printed([&] { Do("call_cancel", {N(later)}); }), notFound) << "gone once fired";

    // The fourth argument makes the call loop, so it fires on each tick until it is cancelled. An
    // accepted cancel prints nothing.
    const int32_t looping = int32_t(Num("call_later", {N(1), N(TIME_SOURCE_UNITS_FRAMES), Callback("ts_note"), N(1)}));
    EXPECT_EQ(FiringTicks(3, 1).size(), 3u);
    EXPECT_EQ(Printed([&] { Do("call_cancel", {N(looping)}); }), "");
    EXPECT_EQ(FiringTicks(2, 1).size(), 0u);
    // Here the hidden root is recognised and refused as built in, not reported as missing.
    EXPECT_EQ(Printed([&] { Do("call_cancel", {N(TIME_SOURCE_CALL_LATER_ID)}); }),
              "Error: Cannot destroy a built-in time source\n");
}

TEST_F(TimeSources, RootsRefuseStateChangesAndGettersAnswerUndefined) {
    struct Case {
        const char* builtin;
        int32_t id;
        const char* printed;
    };
    // The global root has no state to change, while the game root can be paused but not stopped. A
    // getter that does not apply to a root answers undefined in silence; an unknown id answers
    // undefined and prints an error.
    const Case cases[] = {
        {"time_source_start", TIME_SOURCE_GLOBAL_ID, "Error: Cannot change the state of a stateless built-in time source\n"},
        {"time_source_pause", TIME_SOURCE_GLOBAL_ID, "Error: Cannot change the state of a stateless built-in time source\n"},
        {"time_source_stop", TIME_SOURCE_GAME_ID, "Error: Cannot stop a built-in time source\n"},
        {"time_source_reset", TIME_SOURCE_GLOBAL_ID, "Error: Cannot reset a built-in time source\n"},
        {"time_source_get_period", TIME_SOURCE_GAME_ID, ""},
        {"time_source_get_state", 99, "Error: Index 99 does not correspond to an existing time source\n"},
    };
    for (const Case& c : cases) {
        RValue result = RValue_MakeUndefined();
        // The result is caught inside the lambda so that one call gives both the printed text and
        // the returned value.
        EXPECT_EQ(Printed([&] { result = Do(c.builtin, {N(c.id)}); }), c.printed) << c.builtin;
        EXPECT_EQ(result.kind, VALUE_UNDEFINED) << c.builtin;
    }
    // Beats per minute are 60 divided by the seconds, so 0.5 s gives 120. The reverse with 0 bpm
    // gives infinity rather than an error.
    EXPECT_EQ(Num("time_seconds_to_bpm", {N(0.5)}), 120);
    EXPECT_TRUE(std::isinf(Num("time_bpm_to_seconds", {N(0)})));
    // No sources exist in this test, so a parent without children answers an empty array, not
    // undefined.
    const RValue children = Do("time_source_get_children", {N(TIME_SOURCE_GLOBAL_ID)});
    ASSERT_EQ(children.kind, VALUE_ARRAY);
    EXPECT_EQ(children.pArray->Length(), 0);
}

// Stop keeps the remaining repetitions, and a start after the last firing restores them.
TEST_F(TimeSources, StopResetAndRestartKeepOrRestoreRepetitions) {
    // One of three repetitions is used before the stop. The two ticks while stopped fire nothing,
    // and after the restart only two firings come out of five ticks.
    const int32_t id = Started(TIME_SOURCE_GLOBAL_ID, 1, TIME_SOURCE_UNITS_FRAMES, 3, TIME_SOURCE_EXPIRE_AFTER);
    FiringTicks(1, 1);
    Do("time_source_stop", {N(id)});
    EXPECT_EQ(FiringTicks(2, 1).size(), 0u);
    Do("time_source_start", {N(id)});
    EXPECT_EQ(FiringTicks(5, 1).size(), 2u) << "the two left";
    EXPECT_EQ(Num("time_source_get_state", {N(id)}), TIME_SOURCE_STATE_STOPPED);
    // The source ran out of repetitions, so this start begins a new run with all three. The reset
    // after it returns the source to its initial state and clears the completed count.
    Do("time_source_start", {N(id)});
    EXPECT_EQ(Num("time_source_get_reps_remaining", {N(id)}), 3);
    Do("time_source_reset", {N(id)});
    EXPECT_EQ(Num("time_source_get_state", {N(id)}), TIME_SOURCE_STATE_INITIAL);
    EXPECT_EQ(Num("time_source_get_reps_completed", {N(id)}), 0);
}

TEST_F(TimeSources, BadConfigurationsAreRuntimeErrorsAndMakeNothing) {
    struct Case {
        std::vector<RValue> args;
        const char* message;
    };
    // Fixes a valid parent and period, so a row shows just the arguments that matter to it.
    auto create = [](double units, RValue callback, RValue args, double reps, double expiry) {
        return std::vector<RValue>{N(TIME_SOURCE_GLOBAL_ID), N(1), N(units), callback, args, N(reps), N(expiry)};
    };
    // The rows built by create spoil one argument apiece, so the message can only come from that
    // check. -1 means for ever, which makes -2 the nearest negative count to be refused. The last
    // row passes three arguments, one below the minimum.
    const Case cases[] = {
        {create(2, Callback("ts_note"), ArrayOf({}), 1, 1), "Illegal time source unit type: 2"},
        {create(0, N(-5), ArrayOf({}), 1, 1), "Time source callback must be a method or function"},
        {create(0, Callback("ts_note"), N(3), 1, 1), "Time source callback arguments must be an array"},
        {create(0, Callback("ts_note"), ArrayOf({}), 0, 1), "Illegal time source repetition value: 0"},
        {create(0, Callback("ts_note"), ArrayOf({}), -2, 1), "Illegal time source repetition value: -2"},
        {create(0, Callback("ts_note"), ArrayOf({}), 1, 2), "Illegal time source expiry type: 2"},
        {{N(TIME_SOURCE_GLOBAL_ID), N(1), N(0)}, "time_source_create: 4-7 arguments are required"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReportedBy([&] { Do("time_source_create", c.args); }), c.message);
    }
    // A refused create must not leave a half-made source behind.
    EXPECT_EQ(TimeSources_Count(), 0);
    // A refused reconfiguration leaves the source as it was.
    const int32_t id = Started(TIME_SOURCE_GLOBAL_ID, 2, TIME_SOURCE_UNITS_FRAMES, -1, TIME_SOURCE_EXPIRE_AFTER);
    // The period of 5 is valid and comes before the bad unit 9. Reading back 2 afterwards shows
    // that nothing is stored until the arguments have been checked.
    EXPECT_EQ(ReportedBy([&] {
                  Do("time_source_reconfigure", {N(id), N(5), N(9), Callback("ts_note")});
              }),
              "Illegal time source unit type: 9");
    EXPECT_EQ(Num("time_source_get_period", {N(id)}), 2);
    // The refusal does not stop the running source either.
    EXPECT_EQ(Num("time_source_get_state", {N(id)}), TIME_SOURCE_STATE_ACTIVE);
}

}  // namespace
