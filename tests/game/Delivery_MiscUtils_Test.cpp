// The utility scripts (scrMiscUtils) run in the rig over the fixture game: rounding to a step, the
// safe destroy helpers, Vec and the intersections, the drawing helpers, curve evaluation and
// playing a sound.
#include <cmath>
#include <functional>
#include <string>

#include "content/Game_Assets.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/script_objects/Struct.h"
#include "tests/game/Delivery_Fixture.h"

// The fixture's victim: its Destroy and CleanUp events count in globals.
namespace delivery_misc_victim {
// The counts live in globals because the instance that runs the events is gone by the time a test
// looks at them. The tests reach them by the same names, and the fixture's SetUp puts both to 0
// before the first addition.
QN_GLOBAL(victimDestroyed);
QN_GLOBAL(victimCleaned);

QN_EVENT_FUNCTION(rigVictim_Destroy_0) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_victimDestroyed, qn::Add(qn::Global(global_victimDestroyed), 1.0));
}
// Counted apart from Destroy, so a test can tell that each of the two events ran exactly once.
QN_EVENT_FUNCTION(rigVictim_CleanUp_0) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_victimCleaned, qn::Add(qn::Global(global_victimCleaned), 1.0));
}
}  // namespace delivery_misc_victim

// Named: the game's own sources share this target's unity batches.
namespace delivery_misc_test {

using namespace delivery_fixture;

class MiscUtils : public rig::GameRig {
protected:
    void SetUp() override {
        rig::GameRig::SetUp();
        rig::RigOptions options;
        // Entries are beginnings of names: "draw_" covers both draw_text_color and
        // draw_sprite_ext, which the drawing tests read back with CallsOf.
        options.logged = {"draw_", "audio_play_sound", "audio_sound_gain", "audio_sound_pitch"};
        ASSERT_TRUE(Start(Game(), options)) << output;
        // These globals belong to the started game. A test that ends it and starts another has to
        // set Cam and Run again before it calls the scripts.
        SetGlobal("Cam", CAMERA_ID);
        SetGlobal("Run", qn::noone);
        SetGlobal("victimDestroyed", 0.0);
        SetGlobal("victimCleaned", 0.0);
        // Drops what starting the game has logged, so that exact counts such as the five draws of
        // an outlined text begin from nothing.
        ClearCalls();
    }
    // Both arguments are handed on as they are, so an undefined value stays an argument that was
    // given. To leave one out altogether a test calls qn::New itself.
    static qn::Value NewVec(const qn::In& x, const qn::In& y) {
        qn::Value v;
        qn::New(Global("Vec"), nullptr, nullptr, v, x, y);
        return v;
    }
    static double XX(const qn::Value& v) { return rig::Real(Get(v, "xx")); }
    static double YY(const qn::Value& v) { return rig::Real(Get(v, "yy")); }
};

// ---- rounding ----

TEST_F(MiscUtils, RoundToNumberTruncatesTowardsZeroAndMultipliesByTheStep) {
    // The rows fit one sum: add half the step, drop the fraction, divide by the whole part of the
    // step without remainder, then multiply by the full step. 7 with step 5 gives 9.5, 9, 1 and so
    // 5. 7 with step 2.5 gives 8.25, 8 and, divided by 2, 4, which makes 10 and not 7.5. -7 with
    // step 5 gives -4.5, -4 and 0, whereas -8 gives -5.5, -5, -1 and so -5.
    struct Case {
        double value, step, expected;
    } cases[] = {{7, 5, 5},   {7.5, 5, 10}, {12.5, 5, 15}, {2.4, 5, 0},   {-7, 5, 0},  {-8, 5, -5},
                 {7, 2.5, 10}, {2.5, 5, 5},  {-7.5, 5, -5}, {-12.5, 5, -10}, {92, 5, 90}, {93, 5, 95}};
    for (const Case& c : cases) {
        const rig::ScriptCall call = CallGlobal("RoundToNumber", qn::noone, c.value, c.step);
        EXPECT_EQ(call.error, "") << c.value << ", " << c.step;
        EXPECT_EQ(rig::Real(call.value), c.expected) << c.value << ", " << c.step;
    }
}

TEST_F(MiscUtils, RoundToNumberWithAStepWithoutAWholePartDividesByZero) {
    // Each of these steps has the whole part 0, also -0.9, since the fraction is dropped towards
    // zero. The script has to raise the error rather than return some number.
    for (double step : {0.0, 0.5, -0.9}) {
        const rig::ScriptCall call = CallGlobal("RoundToNumber", qn::noone, 3.0, step);
        EXPECT_NE(call.error.find("Divide by zero"), std::string::npos) << step << ": " << call.error;
    }
    // A step that is left out fails differently: undefined cannot be turned into a whole number,
    // so the call ends with that error and not with the division's.
    const rig::ScriptCall missing = CallGlobal("RoundToNumber", qn::noone, 3.0);
    EXPECT_NE(missing.error.find("I64 argument is undefined"), std::string::npos) << missing.error;
}

// ---- destroy helpers ----

TEST_F(MiscUtils, EachHelperGivenNothingFreesNothingAndAnswersItsFixedValue) {
    const qn::Value u;
    // A live list as witness. A helper that took a missing handle for a number could free a
    // structure that happens to bear it, and the check at the end would notice.
    const double list = rig::Real(CallBuiltin("ds_list_create", qn::noone).value);
    for (const char* helper : {"destroy_surface", "destroy_buffer", "destroy_grid", "destroy_map", "destroy_list",
                               "destroy_priority", "destroy_queue", "destroy_instance"}) {
        // The instance helper answers with noone, which is -4; the helpers for data structures,
        // surfaces and buffers answer with -1.
        const double fixed = std::string(helper) == "destroy_instance" ? -4 : -1;
        // An argument left out and one passed as undefined are separate calls, and both have to
        // end in the same value without an error.
        const rig::ScriptCall leftOut = CallGlobal(helper, qn::noone);
        const rig::ScriptCall given = CallGlobal(helper, qn::noone, u);
        EXPECT_EQ(leftOut.error, "") << helper;
        EXPECT_EQ(given.error, "") << helper;
        EXPECT_EQ(rig::Real(leftOut.value), fixed) << helper;
        EXPECT_EQ(rig::Real(given.value), fixed) << helper;
    }
    EXPECT_EQ(rig::Real(CallBuiltin("ds_exists", qn::noone, list, 2.0).value), 1) << "nothing freed";
    // The same check for destroy_instance: the fixture's car must have outlived the calls without
    // a handle.
    EXPECT_EQ(FirstOf(OBJ_CAR), CAR_ID);
}

TEST_F(MiscUtils, AListFreedOnceIsNotFreedAgainAndAMapIsNoList) {
    qn::Value list = CallBuiltin("ds_list_create", qn::noone).value.Copy();
    // The number is kept apart because the next call overwrites the variable with -1, and the test
    // still has to ask whether the old list exists.
    const double number = rig::Real(list);
    // The list is freed and the variable cleared; again, nothing happens.
    list = CallGlobal("destroy_list", qn::noone, list).value.Copy();
    EXPECT_EQ(rig::Real(list), -1);
    EXPECT_EQ(rig::Real(CallBuiltin("ds_exists", qn::noone, number, 2.0).value), 0) << "the list is gone";
    const rig::ScriptCall again = CallGlobal("destroy_list", qn::noone, list);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(rig::Real(again.value), -1);
    // A live map's number names no list: destroy_list leaves the map alone.
    double map = -1;
    // Maps and lists are numbered separately, so a map may bear the same number as a live list,
    // and destroy_list would then rightly free that list. The loop makes up to eight maps and
    // takes the first whose number is no list's. If there is none, map stays -1 and the assert
    // below stops the test.
    for (int i = 0; i < 8 && map < 0; ++i) {
        const double made = rig::Real(CallBuiltin("ds_map_create", qn::noone).value);
        if (rig::Real(CallBuiltin("ds_exists", qn::noone, made, 2.0).value) == 0) map = made;
    }
    ASSERT_GE(map, 0);
    EXPECT_EQ(CallGlobal("destroy_list", qn::noone, map).error, "");
    EXPECT_EQ(rig::Real(CallBuiltin("ds_exists", qn::noone, map, 1.0).value), 1) << "the map is untouched";
}

// handle = destroy_x(handle), the game's own shape: the script runs with the handle as both its
// argument and its result, still frees what the handle named and leaves the fixed value in it.
TEST_F(MiscUtils, EachHelperRunIntoItsOwnHandleFreesTheResourceAndLeavesTheFixedValue) {
    const auto made = [this](const rig::ScriptCall& call) {
        EXPECT_EQ(call.error, "");
        return rig::Real(call.value);
    };
    // The builtins come in two shapes: surface_exists, buffer_exists and instance_exists take the
    // handle alone, ds_exists also needs the kind of structure. A negative type selects the first
    // shape.
    const auto exists = [this](const char* builtin, double handle, double type) {
        const rig::ScriptCall call =
            type < 0 ? CallBuiltin(builtin, qn::noone, handle) : CallBuiltin(builtin, qn::noone, handle, type);
        EXPECT_EQ(call.error, "") << builtin;
        return qn::Truth(call.value);
    };
    struct Case {
        const char* script;
        // A function rather than a ready handle, so that each resource is made when its row's turn
        // comes and an error in making it is reported under that row.
        std::function<double()> create;
        const char* exists;
        double type;  // the ds_exists type; -1 for an exists that takes the handle alone
        double fixed;
    } cases[] = {
        {"destroy_surface", [&] { return made(CallBuiltin("surface_create", qn::noone, 8.0, 8.0)); }, "surface_exists",
         -1, -1},
        {"destroy_buffer", [&] { return made(CallBuiltin("buffer_create", qn::noone, 16.0, 1.0, 1.0)); },
         "buffer_exists", -1, -1},
        {"destroy_grid", [&] { return made(CallBuiltin("ds_grid_create", qn::noone, 2.0, 2.0)); }, "ds_exists", 5, -1},
        {"destroy_map", [&] { return made(CallBuiltin("ds_map_create", qn::noone)); }, "ds_exists", 1, -1},
        {"destroy_list", [&] { return made(CallBuiltin("ds_list_create", qn::noone)); }, "ds_exists", 2, -1},
        {"destroy_priority", [&] { return made(CallBuiltin("ds_priority_create", qn::noone)); }, "ds_exists", 6, -1},
        {"destroy_queue", [&] { return made(CallBuiltin("ds_queue_create", qn::noone)); }, "ds_exists", 4, -1},
        {"destroy_instance",
         [&] { return made(CallBuiltin("instance_create_depth", qn::noone, 10.0, 10.0, 0.0, double(OBJ_VICTIM))); },
         "instance_exists", -1, qn::noone},
    };
    for (const Case& c : cases) {
        const qn::ScriptLink script{(std::string("qnl_Script_") + c.script).c_str()};
        // The test is about a script that writes into the place its caller names, so that property
        // is confirmed before argument and result are made to share one value.
        EXPECT_TRUE(script.WritesResult()) << c.script;
        // Kept beside the handle, which loses the number in the first round; the final check still
        // needs it to ask whether the resource is gone.
        const double number = c.create();
        ASSERT_TRUE(exists(c.exists, number, c.type)) << c.script;
        qn::Value handle(number);
        for (int round = 0; round < 2; ++round) {  // the second time the handle names nothing
            const rig::ScriptCall call = Guarded([&](qn::Value&) {
                qn::Frame frame("rig", nullptr);
                // The same value is passed twice, first as the place for the result and then as
                // the argument. A script that prepared its result before reading the argument
                // would lose the handle and free nothing.
                qn::CallScript(script, nullptr, nullptr, handle, handle);
            });
            EXPECT_EQ(call.error, "") << c.script;
            // The kind is checked on its own, so a handle left undefined cannot pass for one that
            // holds the fixed value.
            EXPECT_EQ(handle.Kind(), VALUE_REAL) << c.script;
            EXPECT_EQ(rig::Real(handle), c.fixed) << c.script << " round " << round;
        }
        EXPECT_FALSE(exists(c.exists, number, c.type)) << c.script << ": freed";
    }
    // Only the last row makes a victim. Its first round runs both events once; the second passes
    // noone and must add nothing.
    EXPECT_EQ(rig::Real(Global("victimDestroyed")), 1);
    EXPECT_EQ(rig::Real(Global("victimCleaned")), 1);
}

TEST_F(MiscUtils, DestroyInstanceRunsDestroyAndCleanUpOnceOnALiveInstanceOnly) {
    const double victim =
        rig::Real(CallBuiltin("instance_create_depth", qn::noone, 10.0, 10.0, 0.0, double(OBJ_VICTIM)).value);
    ASSERT_GT(victim, 0);
    const rig::ScriptCall first = CallGlobal("destroy_instance", qn::noone, victim);
    EXPECT_EQ(first.error, "");
    EXPECT_EQ(rig::Real(first.value), -4);
    EXPECT_EQ(rig::Real(Global("victimDestroyed")), 1);
    EXPECT_EQ(rig::Real(Global("victimCleaned")), 1);
    // Destroyed already, noone, or deactivated: -4 and no event.
    const double sleeper =
        rig::Real(CallBuiltin("instance_create_depth", qn::noone, 10.0, 10.0, 0.0, double(OBJ_VICTIM)).value);
    // This deactivates by object, and the first victim is already destroyed, so it is the sleeper
    // that it puts out of reach.
    CallBuiltin("instance_deactivate_object", qn::noone, double(OBJ_VICTIM));
    for (double handle : {victim, qn::noone, sleeper}) {
        const rig::ScriptCall call = CallGlobal("destroy_instance", qn::noone, handle);
        EXPECT_EQ(call.error, "") << handle;
        EXPECT_EQ(rig::Real(call.value), -4) << handle;
    }
    // Both counts are still 1 from the first call: none of the three handles ran an event, and
    // neither did the deactivation.
    EXPECT_EQ(rig::Real(Global("victimDestroyed")), 1);
    EXPECT_EQ(rig::Real(Global("victimCleaned")), 1);
}

// ---- geometry ----

TEST_F(MiscUtils, VecHoldsWhatItWasGiven) {
    // Vec puts no 0 in place of an undefined coordinate; whoever reads the fields gets undefined
    // back.
    const qn::Value none = NewVec(qn::Value(), qn::Value());
    EXPECT_EQ(Get(none, "xx").Kind(), VALUE_UNDEFINED);
    EXPECT_EQ(Get(none, "yy").Kind(), VALUE_UNDEFINED);
    qn::Value three;
    // Called directly because NewVec would pass a second argument, and here it has to be missing.
    qn::New(Global("Vec"), nullptr, nullptr, three, 3.0);
    EXPECT_EQ(XX(three), 3);
    EXPECT_EQ(Get(three, "yy").Kind(), VALUE_UNDEFINED);
    const rig::ScriptCall name = CallBuiltin("instanceof", qn::noone, three);
    EXPECT_EQ(rig::Text(name.value), "Vec");
}

TEST_F(MiscUtils, LineLineIntersectionTable) {
    struct Case {
        const char* what;
        // Each segment is given as x1, y1, x2, y2. The last two rows bracket the tolerance: a
        // crossing 0.00005 past the end of a segment of length 10 still counts and is reported at
        // 10.00005, one 0.01 past it does not. Parallel, collinear and zero-length segments have
        // no single crossing point and count as none.
        double a[4], b[4];
        bool crosses;
        double x, y;
    } cases[] = {
        {"a cross", {0, 0, 10, 0}, {5, -5, 5, 5}, true, 5, 0},
        {"touching at an end", {0, 0, 10, 0}, {10, 0, 10, 5}, true, 10, 0},
        {"parallel", {0, 0, 10, 0}, {0, 1, 10, 1}, false, 0, 0},
        {"collinear overlapping", {0, 0, 10, 0}, {5, 0, 15, 0}, false, 0, 0},
        {"zero length", {3, 3, 3, 3}, {0, 0, 10, 10}, false, 0, 0},
        {"within the epsilon past an end", {0, 0, 10, 0}, {10.00005, -5, 10.00005, 5}, true, 10.00005, 0},
        {"clearly past an end", {0, 0, 10, 0}, {10.01, -5, 10.01, 5}, false, 0, 0},
    };
    for (const Case& c : cases) {
        // None of the segments comes near (-99, -99), so a result that was written in spite of a
        // false answer shows up.
        qn::Value out = NewVec(-99.0, -99.0);
        const rig::ScriptCall call = CallGlobal("LineLineIntersection", qn::noone, c.a[0], c.a[1], c.a[2], c.a[3],
                                                c.b[0], c.b[1], c.b[2], c.b[3], out);
        EXPECT_EQ(call.error, "") << c.what;
        EXPECT_EQ(qn::Truth(call.value), c.crosses) << c.what;
        EXPECT_NEAR(XX(out), c.crosses ? c.x : -99, 1e-9) << c.what << ": untouched when false";
        EXPECT_NEAR(YY(out), c.crosses ? c.y : -99, 1e-9) << c.what;
    }
}

TEST_F(MiscUtils, LineRectangleIntersectionKeepsTheCrossingNearestTheStart) {
    struct Case {
        const char* what;
        double seg[4];
        double rect[4];
        // With two crossings the one nearer the start wins. From (-50, 50) the left side is met
        // after 50 and the right side after 150, so (0, 50) is kept. The segment along the top
        // edge is parallel to it, so the crossings come from the left and right sides, at (0, 0)
        // and (100, 0), and the first is nearer to its start at (-10, 0).
        double result, x, y;
    } cases[] = {
        {"out through the right", {50, 50, 150, 50}, {0, 0, 100, 100}, 1, 100, 50},
        {"through both sides", {-50, 50, 150, 50}, {0, 0, 100, 100}, 1, 0, 50},
        {"inside", {20, 20, 80, 80}, {0, 0, 100, 100}, 0, -99, -99},
        {"through a corner: the top edge first", {50, 50, 150, -50}, {0, 0, 100, 100}, 1, 100, 0},
        {"along the top edge", {-10, 0, 110, 0}, {0, 0, 100, 100}, 1, 0, 0},
        {"corners in the other order", {50, 50, 150, 50}, {100, 100, 0, 0}, 1, 100, 50},
    };
    for (const Case& c : cases) {
        // The segment that lies inside crosses no side: the answer is 0 and these values have to
        // survive.
        qn::Value out = NewVec(-99.0, -99.0);
        const rig::ScriptCall call =
            CallGlobal("LineRectangleIntersection", qn::noone, c.seg[0], c.seg[1], c.seg[2], c.seg[3], c.rect[0],
                       c.rect[1], c.rect[2], c.rect[3], out);
        EXPECT_EQ(call.error, "") << c.what;
        EXPECT_EQ(rig::Real(call.value), c.result) << c.what;
        EXPECT_NEAR(XX(out), c.x, 1e-9) << c.what;
        EXPECT_NEAR(YY(out), c.y, 1e-9) << c.what;
    }
}

// The indicators pass the tracked Vec as the end point and as the result: the same answer.
TEST_F(MiscUtils, TheResultMayBeTheVecThatGaveTheEndPoint) {
    qn::Value tracked = NewVec(150.0, 50.0);
    // The end point's coordinates are read out before the call, and the Vec itself is handed over
    // as the place for the result. The later sides must still be tested against (150, 50), even
    // though the answer overwrites it with (100, 50).
    const rig::ScriptCall call = CallGlobal("LineRectangleIntersection", qn::noone, 50.0, 50.0, Get(tracked, "xx"),
                                            Get(tracked, "yy"), 0.0, 0.0, 100.0, 100.0, tracked);
    EXPECT_EQ(rig::Real(call.value), 1);
    EXPECT_EQ(XX(tracked), 100);
    EXPECT_EQ(YY(tracked), 50);
}

// Called every frame by the indicators: one scratch point, made by the first call, serves them all.
TEST_F(MiscUtils, EveryIntersectionCallSharesOneScratchPoint) {
    int32_t id = -1;
    // The statics are looked up by the script's full name, prefix included, and must be there
    // before the loop can read from them.
    ASSERT_TRUE(Function_FindId("qnl_Script_LineRectangleIntersection", &id));
    ZKObjectBase* statics = Code_GetFunctionStatics(id);
    ASSERT_NE(statics, nullptr);
    qn::Value out = NewVec(0.0, 0.0);
    const ZKObjectBase* scratch = nullptr;
    for (int call = 0; call < 3; ++call) {
        CallGlobal("LineRectangleIntersection", qn::noone, 50.0, 50.0, 150.0, 50.0, 0.0, 0.0, 100.0, 100.0, out);
        const qn::Value now = Get(qn::ObjectValue(statics), "tentativeOutPoint");
        ASSERT_NE(qn::ObjectOf(now), nullptr);
        // The point is made by the first call, so it can only be remembered from inside the loop.
        // Later rounds compare the object itself, not its coordinates: a new point with equal
        // values would fail.
        if (scratch == nullptr) scratch = qn::ObjectOf(now);
        EXPECT_EQ(qn::ObjectOf(now), scratch) << "call " << call;
    }
    // Handing out the shared point would let the next call change a result that the caller still
    // holds.
    EXPECT_NE(qn::ObjectOf(out), scratch) << "the caller's point is its own";
}

// The scratch point hangs from a link the first call makes and keeps. A game started after this one
// has ended, without the script, links it again without a word; this game started again finds it
// bound and its scratch point made afresh.
TEST_F(MiscUtils, TheIntersectionsKeptLinkIsNoProblemOfTheNextGameAndServesThisOneAgain) {
    // One fixed segment that leaves the rectangle through its right side at (100, 50), so the
    // calls before and after the restart can be held to the same answer.
    const auto crossing = [this](qn::Value& out) {
        return CallGlobal("LineRectangleIntersection", qn::noone, 50.0, 50.0, 150.0, 50.0, 0.0, 0.0, 100.0, 100.0, out);
    };
    qn::Value out = NewVec(0.0, 0.0);
    EXPECT_EQ(crossing(out).error, "");
    // The Vec is an object of the running game, so the test lets go of it before that game ends;
    // the same is done before the last End.
    out.Clear();
    End();

    // (Other games' code in this program links names of its own at file scope, reported here.)
    ASSERT_TRUE(Start(ManifestGame("game other\nwindow 64 64\nroom rmOnly 64 64 60\n"))) << output;
    End();
    EXPECT_EQ(output.find("LineRectangleIntersection"), std::string::npos) << output;

    // No logging is asked for, since this part looks at the answer and the output but not at
    // logged calls.
    ASSERT_TRUE(Start(Game())) << output;
    // What SetUp had put into these globals went with the first game.
    SetGlobal("Cam", CAMERA_ID);
    SetGlobal("Run", qn::noone);
    // A new Vec for the new game; the coordinates checked below can only come from the call that
    // follows.
    out = NewVec(0.0, 0.0);
    const rig::ScriptCall again = crossing(out);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(rig::Real(again.value), 1);
    EXPECT_EQ(XX(out), 100);
    EXPECT_EQ(YY(out), 50);
    out.Clear();
    End();
    EXPECT_EQ(output.find("LineRectangleIntersection"), std::string::npos) << output;
}

// ---- drawing ----

TEST_F(MiscUtils, OutlinedTextIsFiveOpaqueTextDraws) {
    const rig::ScriptCall call =
        CallGlobal("DrawTextOutlined", qn::noone, 100.0, 50.0, qn::Value::String("Deliver!"), 0xFFFFFF, 0x252426);
    ASSERT_EQ(call.error, "");
    const std::vector<rig::LoggedCall> draws = CallsOf("draw_text_color");
    ASSERT_EQ(draws.size(), 5u);
    // Four copies in the outline colour, shifted one pixel left, right, up and down, then the text
    // itself. The order matters: drawn last, the text lies on top of its outline.
    const double expected[5][3] = {{99, 50, 0x252426}, {101, 50, 0x252426}, {100, 49, 0x252426}, {100, 51, 0x252426},
                                   {100, 50, 0xFFFFFF}};
    for (size_t i = 0; i < 5; ++i) {
        const rig::LoggedCall& d = draws[i];
        EXPECT_EQ(d.Arg(0), expected[i][0]) << i;
        EXPECT_EQ(d.Arg(1), expected[i][1]) << i;
        EXPECT_EQ(d.Text(2), "Deliver!");
        // Arguments 3 to 6 are the colours of the four corners. They are equal, so the text shows
        // no gradient.
        for (size_t corner = 3; corner < 7; ++corner) EXPECT_EQ(d.Arg(corner), expected[i][2]) << i;
        EXPECT_EQ(d.Arg(7), 1) << "opaque whatever the draw alpha";
    }
}

TEST_F(MiscUtils, ALineIsTheLineSpriteStretchedAndTurned) {
    CallGlobal("DrawSpriteLineWidthColor", qn::noone, 0.0, 0.0, 30.0, 40.0, 6.0, 0x00FF00, 0.5);
    const std::vector<rig::LoggedCall> draws = CallsOf("draw_sprite_ext");
    ASSERT_EQ(draws.size(), 1u);
    const rig::LoggedCall& d = draws[0];
    EXPECT_EQ(d.Arg(0), asset::sprLine);
    EXPECT_EQ(d.Arg(1), 0);
    EXPECT_EQ(d.Arg(2), 0);
    EXPECT_EQ(d.Arg(3), 0);
    // The line from (0, 0) to (30, 40) is 50 long, the root of 900 + 1600, and that length goes in
    // as the horizontal scale.
    EXPECT_NEAR(d.Arg(4), 50, 1e-4);
    // Half of the width 6 is passed as the vertical scale.
    EXPECT_EQ(d.Arg(5), 3);
    // Angles run anticlockwise while y grows downwards, so a line going down to the right has 360
    // - 53.13 = 306.87 degrees.
    EXPECT_NEAR(d.Arg(6), 306.87, 0.01);
    EXPECT_EQ(d.Arg(7), 0x00FF00);
    EXPECT_EQ(d.Arg(8), 0.5);
}

// Each dash as the span along x it covers.
struct DashSpan {
    double from, to;
};

// Dash 12 and gap 8 repeat every 20. With offset 5 the dashes start at 5, 25, 45, 65 and 85, and
// the next, at 105, would lie past the end. Offset 15 is larger than the gap, so the tail of the
// dash before it shows from 0 to 15 - 8 = 7; the last dash starts at 95 and is cut at 100 instead
// of reaching 107.
TEST_F(MiscUtils, DashedLinesFollowTheirPhaseTable) {
    struct Case {
        const char* what;
        double endX, offset;
        std::vector<DashSpan> spans;
    } cases[] = {
        {"offset within the gap", 100, 5, {{5, 17}, {25, 37}, {45, 57}, {65, 77}, {85, 97}}},
        {"offset past the gap: a lead-in", 100, 15, {{0, 7}, {15, 27}, {35, 47}, {55, 67}, {75, 87}, {95, 100}}},
        {"a first dash past the end", 20, 15, {{0, 7}, {15, 27}}},
        {"no length, offset past the gap", 0, 15, {{0, 7}}},
        {"no length", 0, 5, {}},
    };
    for (const Case& c : cases) {
        // The log runs on through the rows, so it is emptied first; otherwise the draws of earlier
        // rows would count towards this one.
        ClearCalls();
        const rig::ScriptCall call = CallGlobal("DrawDashedSpriteLine", qn::noone, 0.0, 0.0, c.endX, 0.0, c.offset,
                                                12.0, 8.0, 2.0, 0xFFFFFF, 1.0);
        ASSERT_EQ(call.error, "") << c.what;
        const std::vector<rig::LoggedCall> draws = CallsOf("draw_sprite_ext");
        ASSERT_EQ(draws.size(), c.spans.size()) << c.what;
        for (size_t i = 0; i < draws.size(); ++i) {
            EXPECT_NEAR(draws[i].Arg(2), c.spans[i].from, 1e-4) << c.what << " dash " << i;
            // The horizontal scale is the dash's length, so start plus scale gives its end. This
            // holds because the lines here run along +x.
            EXPECT_NEAR(draws[i].Arg(2) + draws[i].Arg(4), c.spans[i].to, 1e-4) << c.what << " dash " << i;
            EXPECT_NEAR(draws[i].Arg(6), 0, 1e-9) << "along +x";
            EXPECT_EQ(draws[i].Arg(5), 1) << "half of width 2";
        }
    }
}

TEST_F(MiscUtils, ADashedLineWithoutLengthToItsDashesStillEnds) {
    // With no length, or a negative one, there is no dash to draw. Reaching the checks at all
    // shows that the script's loop came to an end.
    for (double dash : {0.0, -3.0}) {
        ClearCalls();
        const rig::ScriptCall call =
            CallGlobal("DrawDashedSpriteLine", qn::noone, 0.0, 0.0, 100.0, 0.0, 0.0, dash, 8.0, 2.0, 0xFFFFFF, 1.0);
        EXPECT_EQ(call.error, "");
        EXPECT_TRUE(CallsOf("draw_sprite_ext").empty()) << dash;
    }
}

// ---- curves and sounds ----

TEST_F(MiscUtils, CurvePositionsOutsideZeroToOneAreClamped) {
    // Between 0 and 1 the fixture's curve rises evenly from 0.5 to 1.5. Position 1.5 has to give
    // the value at 1, and -0.2 the value at 0, instead of following the slope to 2.0 or 0.3.
    struct Case {
        double position, expected;
    } cases[] = {{0, 0.5}, {0.5, 1.0}, {1, 1.5}, {1.5, 1.5}, {-0.2, 0.5}};
    for (const Case& c : cases) {
        const rig::ScriptCall byName =
            CallGlobal("AnimCurveEvaluate", qn::noone, 0.0, qn::Value::String("scale"), c.position);
        // "scale" is the curve's first channel, so index 0 has to give the same value as the name.
        const rig::ScriptCall byIndex = CallGlobal("AnimCurveEvaluate", qn::noone, 0.0, 0.0, c.position);
        EXPECT_EQ(byName.error, "");
        EXPECT_NEAR(rig::Real(byName.value), c.expected, 1e-6) << c.position;
        EXPECT_NEAR(rig::Real(byIndex.value), c.expected, 1e-6) << c.position;
    }
    // An unknown channel name must raise an error; a default value would hide the misspelling from
    // the caller.
    EXPECT_NE(CallGlobal("AnimCurveEvaluate", qn::noone, 0.0, qn::Value::String("color"), 0.5).error, "")
        << "a channel no curve bears";
}

TEST_F(MiscUtils, SoundPlayPlaysOnceWithItsOwnGainPitchAndPriority) {
    struct Case {
        const char* what;
        // The number of arguments passed, with the sound and its pitch counted. What a row leaves
        // out has to come back as the default: gain 1 and priority 0.5.
        int argc;
        double pitch, gain, priority;
    } cases[] = {{"pitch only", 2, 1.2, 1, 0.5}, {"a gain", 3, 1, 0.3, 0.5}, {"undefined gain, a priority", 4, 1, 1, 2}};
    for (const Case& c : cases) {
        ClearCalls();
        const qn::Value u;
        // Written as separate calls because the number of arguments is what is being tested. In
        // the last one undefined fills the place of the gain so that a priority can follow, and
        // the gain has to come out as 1.
        rig::ScriptCall call = c.argc == 2   ? CallGlobal("SoundPlay", qn::noone, 0.0, c.pitch)
                               : c.argc == 3 ? CallGlobal("SoundPlay", qn::noone, 0.0, c.pitch, c.gain)
                                             : CallGlobal("SoundPlay", qn::noone, 0.0, c.pitch, u, c.priority);
        ASSERT_EQ(call.error, "") << c.what;
        const std::vector<rig::LoggedCall> plays = CallsOf("audio_play_sound");
        ASSERT_EQ(plays.size(), 1u) << c.what;
        EXPECT_EQ(plays[0].Arg(0), 0);
        EXPECT_EQ(plays[0].Arg(1), c.priority) << c.what;
        EXPECT_EQ(plays[0].Arg(2), 0) << "not looped";
        // The id comes from the logged play call. Gain and pitch must be set on this id and not on
        // the sound 0 itself, or they would reach beyond the one instance just started.
        const double id = plays[0].result.number;
        EXPECT_EQ(rig::Real(call.value), id) << "the new instance's id";
        const std::vector<rig::LoggedCall> gains = CallsOf("audio_sound_gain");
        const std::vector<rig::LoggedCall> pitches = CallsOf("audio_sound_pitch");
        ASSERT_EQ(gains.size(), 1u);
        ASSERT_EQ(pitches.size(), 1u);
        EXPECT_EQ(gains[0].Arg(0), id);
        EXPECT_NEAR(gains[0].Arg(1), c.gain, 1e-9) << c.what;
        EXPECT_EQ(gains[0].Arg(2), 0) << "at once";
        EXPECT_EQ(pitches[0].Arg(0), id);
        EXPECT_NEAR(pitches[0].Arg(1), c.pitch, 1e-9) << c.what;
    }
}

TEST_F(MiscUtils, TwoPlaysOfOneSoundKeepTheirOwnPitches) {
    const double low = rig::Real(CallGlobal("SoundPlay", qn::noone, 0.0, 0.9).value);
    const double high = rig::Real(CallGlobal("SoundPlay", qn::noone, 0.0, 1.15).value);
    ASSERT_NE(low, high);
    // Both pitches are read after the second play, so a pitch set for the sound as a whole would
    // show 1.15 here.
    EXPECT_NEAR(rig::Real(CallBuiltin("audio_sound_get_pitch", qn::noone, low).value), 0.9, 1e-6);
    EXPECT_NEAR(rig::Real(CallBuiltin("audio_sound_get_pitch", qn::noone, high).value), 1.15, 1e-6);
}

}  // namespace delivery_misc_test
