// Scripts loaded from writer-made files: names with and without the compiled prefix, references
// given as index + 100000, calls with arguments, and the global scripts, which run once before
// the first room and stop when one of them ends the game.
#include "runner/instances/step/Script_Perform.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "tests/instances/Object_Game_TestSupport.h"

namespace script_test {

namespace {

// script add(a, b): return a + b
RValue* qnl_Script_scr_add(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_scr_add", self);
    qn::Args arg(argc, args);
    return qn::Return(result, qn::Add(arg[0], arg[1]));
}
QN_REGISTER(qnl_Script_scr_add);

RValue* qnl_GlobalScript_scr_first(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_GlobalScript_scr_first", self);
    NoteRan("first global", self);
    return result;
}
QN_REGISTER(qnl_GlobalScript_scr_first);

// Ends the game, as game_end does: the pending room change says so.
RValue* qnl_GlobalScript_scr_ender(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_GlobalScript_scr_ender", self);
    NoteRan("ending global", self);
    RoomTarget = ROOM_TARGET_END;
    return result;
}
QN_REGISTER(qnl_GlobalScript_scr_ender);

RValue* qnl_GlobalScript_scr_late(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_GlobalScript_scr_late", self);
    NoteRan("late global", self);
    return result;
}
QN_REGISTER(qnl_GlobalScript_scr_late);

DataFileDesc Game() {
    DataFileDesc d;
    d.scripts = {{"qnl_Script_scr_add", "qnl_Script_scr_add"},
                 {"scr_plain", "qnl_Script_scr_add"},
                 {"qnl_Script_scr_add", "qnl_Script_scr_add"}};
    return d;
}

using Scripts = ObjectGameFixture;

TEST_F(Scripts, NamesDropTheCompiledPrefixAndTheLastMatchWins) {
    ASSERT_TRUE(Load(Game())) << output;
    EXPECT_STREQ(Script_GetName(0), "scr_add");
    EXPECT_STREQ(Script_GetName(1), "scr_plain");
    EXPECT_STREQ(Script_GetName(100001), "scr_plain");
    EXPECT_STREQ(Script_GetName(3), "<undefined>");
    EXPECT_EQ(Script_FindByScriptName("scr_add"), 100002);
    EXPECT_EQ(Script_FindByScriptName("scr_plain"), 100001);
    EXPECT_EQ(Script_FindByScriptName("qnl_Script_scr_add"), 100002);
    EXPECT_EQ(Script_FindByScriptName("scr_none"), -1);
    EXPECT_TRUE(Script_Exists(100000));
    EXPECT_FALSE(Script_Exists(-1));
}

TEST_F(Scripts, PerformPassesArgumentsAndABadIndexLeavesTheResultAlone) {
    ASSERT_TRUE(Load(Game())) << output;
    ASSERT_TRUE(Script_Prepare());
    RValue args[2] = {RValue_MakeReal(2), RValue_MakeReal(40)};
    qn::Value result;
    EXPECT_TRUE(Script_Perform(100001, nullptr, nullptr, 2, result.Ptr(), args));
    EXPECT_EQ(RValue_ToReal(result.Ptr()), 42);
    qn::Value untouched(7);
    EXPECT_FALSE(Script_Perform(9, nullptr, nullptr, 2, untouched.Ptr(), args));
    EXPECT_EQ(RValue_ToReal(untouched.Ptr()), 7);
}

TEST_F(Scripts, GlobalScriptsRunInOrderUntilOneEndsTheGame) {
    DataFileDesc d = Game();
    d.globalScripts = {"qnl_GlobalScript_scr_first", "qnl_GlobalScript_scr_ender", "qnl_GlobalScript_scr_late"};
    ASSERT_TRUE(Load(d)) << output;
    EXPECT_TRUE(Script_Prepare());
    ASSERT_EQ(Ran().size(), 2u);
    EXPECT_EQ(Ran()[0].tag, "first global");
    EXPECT_EQ(Ran()[1].tag, "ending global");
}

// The data file marks a constructor by bit 31 of its code index: the script is a constructor and
// keeps its code entry like any other.
TEST_F(Scripts, AScriptMarkedAsAConstructorLoadsAsOne) {
    DataFileDesc d = Game();
    d.scripts[1].constructor = true;
    ASSERT_TRUE(Load(d)) << output;
    ASSERT_TRUE(Script_Prepare());
    EXPECT_FALSE(Script_IsConstructor(Script_GetData(0)));
    ASSERT_TRUE(Script_IsConstructor(Script_GetData(1)));
    EXPECT_EQ(Script_Position(Script_GetData(1)), 1);
    EXPECT_NE(Script_GetData(1)->code, nullptr);
    EXPECT_EQ(Script_FindByScriptName("scr_plain"), 100001);
}

}  // namespace

}  // namespace script_test
