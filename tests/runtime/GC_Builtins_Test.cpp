/*
 * Drives the collector's built-ins by calling their handlers directly and reading back the result,
 * the collector's statistics or whether an object is still in the table. Structs stored in the
 * global struct survive a step, while those held only by a C++ local are garbage to it. The last
 * two tests call GC_Collect themselves to check which generation is chosen next.
 */
#include <gtest/gtest.h>

#include <string>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/Function_GC.h"
#include "tests/runtime/GC_TestSupport.h"

namespace gc_builtins_test {

namespace {

class GCBuiltins : public GCFixture {
protected:
    // Passes one argument even to handlers that need none; it is undefined unless the caller gives
    // one.
    static RValue Call(BuiltinHandler handler, RValue argument = RValue_MakeUndefined()) {
        RValue result = RValue_MakeUndefined();
        handler(&result, nullptr, nullptr, 1, &argument);
        return result;
    }

    // Answers -1 when the member is missing or not a real, which no expected figure equals, so an
    // absent figure fails the test.
    static double Figure(const RValue& stats, const char* name) {
        const RValue* slot = stats.pObj->FindOwnSlot(Id(name));
        return slot != nullptr && RValue_Kind(slot) == VALUE_REAL ? slot->val : -1.0;
    }

    // Keeps count structs reachable from the global struct.
    void KeepStructs(int32_t count) {
        // The names start at k0 on each call, so a later call overwrites the earlier members and
        // drops their structs instead of adding to them.
        for (int32_t i = 0; i < count; ++i) Store(global, ("k" + std::to_string(i)).c_str(), NewStruct());
    }
};

}  // namespace

TEST_F(GCBuiltins, AreRegisteredByName) {
    // Read before registering, so that the table is freed only when it held no one else's rows.
    const bool tableWasEmpty = Function_Count() == 0;
    GC_RegisterBuiltins();
    for (const char* name : {"gc_collect", "gc_enable", "gc_is_enabled", "gc_get_stats", "gc_target_frame_time",
                             "gc_get_target_frame_time"}) {
        int32_t id = -1;
        EXPECT_TRUE(Function_FindId(name, &id)) << name;
    }
    if (tableWasEmpty) Function_FreeTable();
}

TEST_F(GCBuiltins, TargetFrameTimeStoresNegativeValuesAsZero) {
    struct Case {
        RValue argument;
        int64_t stored;
    };
    const Case cases[] = {
        {RValue_MakeReal(-5), 0},
        {RValue_MakeInt64(250), 250},
        {RValue_MakeReal(0), 0},
        {RValue_MakeInt64(int64_t(1) << 40), int64_t(1) << 40},
    };
    for (const Case& c : cases) {
        Call(F_GCTargetFrameTime, c.argument);
        const RValue read = Call(F_GCGetTargetFrameTime);
        // Reads back as a 64-bit integer even when a real was stored; the 1 << 40 case would not
        // fit in 32 bits.
        ASSERT_EQ(RValue_Kind(&read), VALUE_INT64);
        EXPECT_EQ(read.v64, c.stored);
    }
}

TEST_F(GCBuiltins, EnableAndIsEnabled) {
    RValue enabled = Call(F_GCIsEnabled);
    ASSERT_EQ(RValue_Kind(&enabled), VALUE_REAL);
    EXPECT_EQ(enabled.val, 1.0);
    Call(F_GCEnable, RValue_MakeBool(false));
    EXPECT_EQ(Call(F_GCIsEnabled).val, 0.0);
    // Nothing the collector marks refers to it, so an enabled step would free it.
    ZKObjectBase* local = NewStruct();
    Frame();
    EXPECT_TRUE(InTable(local)) << "a disabled collector takes no steps";
    Call(F_GCEnable, RValue_MakeReal(1));
    EXPECT_EQ(Call(F_GCIsEnabled).val, 1.0);
}

TEST_F(GCBuiltins, StatsHaveFiguresOnlyAfterACompletedStep) {
    KeepStructs(10);
    NewStruct();
    NewStruct();
    Frame();
    RValue stats = Call(F_GCGetStats);
    ASSERT_EQ(RValue_Kind(&stats), VALUE_OBJECT);
    // The ten kept structs are the ones touched, and the two made without a holder are the ones
    // collected.
    EXPECT_EQ(Figure(stats, "objects_touched"), 10.0);
    EXPECT_EQ(Figure(stats, "objects_collected"), 2.0);
    EXPECT_EQ(Figure(stats, "generation_collected"), 0.0);
    EXPECT_EQ(Figure(stats, "gc_frame"), 0.0);
    EXPECT_GE(Figure(stats, "traversal_time"), 0.0);
    EXPECT_EQ(Figure(stats, "num_generations"), 5.0);

    // A step that stops half-way leaves no figures.
    KeepStructs(3000);
    // With a target of 0 and the tick at 50, the step runs out of time before it gets through the
    // 3000 structs.
    GC_SetTargetFrameTime(0);
    SetTick(50);
    Frame();
    ASSERT_FALSE(GC_LastStepCompleted());
    // The old statistics struct is released before its slot is overwritten.
    RValue_Free(&stats);
    stats = Call(F_GCGetStats);
    EXPECT_EQ(Figure(stats, "objects_touched"), 0.0);
    EXPECT_EQ(Figure(stats, "objects_collected"), 0.0);
    EXPECT_EQ(Figure(stats, "num_generations"), 5.0);
    RValue_Free(&stats);
}

TEST_F(GCBuiltins, CollectOnlyAsksTheNextStep) {
    ZKObjectBase* local = NewStruct();
    Call(F_GCCollect);
    EXPECT_TRUE(InTable(local)) << "no collection runs inside the built-in";
    EXPECT_FALSE(GC_IsCollecting());
    Frame();
    EXPECT_FALSE(InTable(local));
    // A requested collection runs on generation 3, not on the young one an ordinary step would
    // start with.
    EXPECT_EQ(GC_GetStats().generationCollected, 3);
}

// The next-generation rule: cheap collections stay young; a collection that marks many objects
// and frees few, against a baseline that freed more, moves on to the next older generation,
// never past 3.
TEST_F(GCBuiltins, NextGenerationFollowsTheCostOfTheLastCollection) {
    struct Case {
        int32_t kept;
        int32_t generation;
        int32_t next;
    };
    const Case cases[] = {
        {50, 0, 0},    // few objects: cheap
        {300, 0, 1},   // many marked, few freed: escalate
        {300, 2, 3},
        {300, 3, 0},   // generation 3 escalates only on growth against its baseline
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kept << " kept, generation " << c.generation);
        // Rebuilds the collector for each case, as the baseline and survivors of the previous case
        // would otherwise influence the next choice.
        TearDown();
        SetUp();
        KeepStructs(c.kept);
        // Twenty garbage structs against 300 kept: many marked, few freed.
        for (int32_t i = 0; i < 20; ++i) NewStruct();
        GC_Collect(c.generation);
        ASSERT_TRUE(GC_LastStepCompleted());
        EXPECT_EQ(GC_NextGeneration(), c.next);
    }
}

TEST_F(GCBuiltins, GrowthAgainstTheBaselineEscalatesToGenerationThree) {
    KeepStructs(300);
    GC_Collect(3);  // the baseline: 300 marked
    // Reuses k0 to k299, so 1000 structs are held afterwards, not 1300. That is still above twice
    // the baseline, 2 * 300 = 600.
    KeepStructs(1000);
    GC_Collect(3);  // now more than twice as many survive
    EXPECT_EQ(GC_NextGeneration(), 3);
}

}  // namespace gc_builtins_test
