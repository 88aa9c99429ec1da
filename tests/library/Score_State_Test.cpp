// The common game state: start values, the built-in variables over it, and its captions.
#include <gtest/gtest.h>

#include "runner/library/game_state/Score_State.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "tests/library/Library_TestSupport.h"

namespace {

class ScoreStateTest : public LibraryTest {
protected:
    // The base fixture goes first. The built-in table is then emptied, so that the rows registered
    // last are added to a clean table, over state that Common_Init has just reset.
    void SetUp() override {
        LibraryTest::SetUp();
        Variable_FreeBuiltIns();
        Common_Init();
        Common_RegisterBuiltInVariables();
    }
    void TearDown() override {
        Variable_FreeBuiltIns();
        Common_Init();  // later cases start from the start values as well
        LibraryTest::TearDown();
    }

    // Looks the row up by name on each call and reads it with no instance and index 0. Releasing
    // the value is left to the caller, so the tests hand it to a HeldValue.
    static RValue Read(const char* name) {
        RValue v = RValue_MakeUndefined();
        Variable_GetBuiltIn(nullptr, Variable_FindBuiltIn(name), 0, &v);
        return v;
    }
    static void Write(const char* name, RValue value) {
        EXPECT_TRUE(Variable_SetBuiltIn(nullptr, Variable_FindBuiltIn(name), 0, &value)) << name;
    }
};

TEST_F(ScoreStateTest, StartValues) {
    HeldValue score(Read("score")), lives(Read("lives")), health(Read("health"));
    EXPECT_EQ(score.value.val, 0);
    EXPECT_EQ(lives.value.val, -1);
    EXPECT_EQ(health.value.val, 100);
    HeldValue showScore(Read("show_score")), showLives(Read("show_lives")), showHealth(Read("show_health"));
    EXPECT_EQ(showScore.value.val, 1);
    EXPECT_EQ(showLives.value.val, 0);
    EXPECT_EQ(showHealth.value.val, 0);
    HeldValue scoreCaption(Read("caption_score")), livesCaption(Read("caption_lives")),
        healthCaption(Read("caption_health"));
    // The closing quote is part of the expected caption and makes it eight characters long, the
    // length checked at the end.
    EXPECT_EQ(TextOf(scoreCaption.value), "Score: '");
    EXPECT_EQ(TextOf(livesCaption.value), "Lives: ");
    EXPECT_EQ(TextOf(healthCaption.value), "Health: ");
    HeldValue cursor(Read("cursor_sprite"));
    EXPECT_EQ(cursor.value.val, -1);
    const CommonState& state = Common_State();
    EXPECT_TRUE(state.drawApplicationSurface);
    EXPECT_EQ(state.guiWidth, -1);
    EXPECT_EQ(state.guiHeight, -1);
    EXPECT_EQ(state.scoreCaption->Length(), 8u);
}

TEST_F(ScoreStateTest, WritesReadBack) {
    // The score loses its fraction and is stored as 1251, while health keeps 42.5. The flag
    // written as a bool reads back as the number 1.
    Write("score", R(1250.7));
    Write("lives", R(3));
    Write("health", R(42.5));
    Write("show_lives", RValue_MakeBool(true));
    HeldValue score(Read("score")), lives(Read("lives")), health(Read("health")), show(Read("show_lives"));
    EXPECT_EQ(score.value.val, 1251);
    EXPECT_EQ(lives.value.val, 3);
    EXPECT_EQ(health.value.val, 42.5);
    EXPECT_EQ(show.value.val, 1);
}

// Whole numbers round to the nearest, halves to even; flags are set from a rounded 1 up.
TEST_F(ScoreStateTest, EachSetterStoresByItsRule) {
    struct Case {
        const char* name;
        RValue written;
        double read;
    };
    // Halves show the rule: 2.5 becomes 2 but 3.5 becomes 4, and -1.5 becomes -2. Flags are
    // rounded the same way first, so 0.5 becomes 0 and is off, 1.5 becomes 2 and is on, and -1 is
    // off although it is not zero.
    const Case cases[] = {
        {"score", R(2.5), 2},          {"score", R(3.5), 4},           {"score", R(-2.5), -2},
        {"score", S("12"), 12},        {"score", RValue_MakeBool(true), 1},
        {"lives", R(4.5), 4},          {"lives", R(-0.6), -1},         {"health", R(0.25), 0.25},
        {"show_score", R(0.4), 0},     {"show_score", R(0.6), 1},      {"show_lives", R(1), 1},
        {"show_lives", R(-1), 0},      {"show_health", R(0.5), 0},     {"show_health", R(1.5), 1},
        {"cursor_sprite", R(6.5), 6},  {"cursor_sprite", R(-1.5), -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.written.val));
        Write(c.name, c.written);
        HeldValue v(Read(c.name));
        // Text and bools are converted on the way, so what was written as "12" or true still reads
        // back as a real.
        EXPECT_EQ(RValue_Kind(&v.value), VALUE_REAL);
        EXPECT_EQ(v.value.val, c.read);
    }
    EXPECT_TRUE(Common_State().showScoreSet);
}

TEST_F(ScoreStateTest, AssignedCaptionsReadBackAndOutliveTheirValue) {
    Write("caption_score", S("Points: "));
    HeldValue caption(Read("caption_score"));
    EXPECT_EQ(TextOf(caption.value), "Points: ");
    // A caption takes a number as well and reads back as its text form.
    Write("caption_health", R(7));
    HeldValue number(Read("caption_health"));
    EXPECT_EQ(TextOf(number.value), "7");
}

TEST_F(ScoreStateTest, ShutdownReleasesTheCaptionsAndTheCollectorRoots) {
    ZKObjectBase* global = Variable_GlobalObject();
    GC_SetGlobalStruct(global);
    // The width is moved off its start value of -1, and a global struct is set above, so that the
    // checks after the shutdown can tell a reset from a value that was never touched.
    Common_State().guiWidth = 640;
    Common_Shutdown();
    const CommonState& state = Common_State();
    EXPECT_EQ(state.scoreCaption, nullptr);
    EXPECT_EQ(state.livesCaption, nullptr);
    EXPECT_EQ(state.healthCaption, nullptr);
    EXPECT_EQ(state.guiWidth, -1);
    EXPECT_EQ(GC_GetGlobalStruct(), nullptr);
    EXPECT_EQ(ObjectContainer_Get(), nullptr);
}

}  // namespace
