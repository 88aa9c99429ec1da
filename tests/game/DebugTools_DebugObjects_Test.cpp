// The game's debug objects in the rig, on the game's own objects: the text dud's joined lines,
// anchors and restored draw state; the frame-rate meter's ten-step averages published every
// eleventh step and its colours; the debug object's set-up, its keys (F2's wide view for the steps
// it is held, F1's overlay in the draw-end phase, T and G on what exists) and the stacking bench.
#include <cmath>
#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "tests/game/DebugTools_Fixture.h"

// What the debug keys' targets record, and the frame loop's rates as the meter reads them.
namespace debug_tools_debug_objects_support {
// An array of instance ids. SetUp makes it empty for each test, and rigRecordSelf adds to it.
QN_GLOBAL(rig_calls);
QN_BUILTIN_VARIABLE(fps);
QN_BUILTIN_VARIABLE(fps_real);
QN_VARIABLE(id);

// Appends self's id to rig_calls.
QN_SCRIPT_FUNCTION(rigRecordSelf) {
    qn::Frame frame(__func__, self);
    qn::Value calls = qn::Global(global_rig_calls);
    // Writing at the current length grows the array by one, so the ids stand in the order of the
    // calls.
    qn::SetElement(calls, qn::ArrayLength(calls), qn::Member(self, var_id), self);
    qn::SetGlobal(global_rig_calls, calls);
    return result;
}

// The instance an id names, as a with-block over it sees it.
ZKObjectBase* InstanceObject(double id) {
    // The with-loop sets self to each instance that target matches, so the pointer is copied to
    // found inside the loop. An id matches at most one instance; when it matches none the loop
    // body does not run and the result is null.
    ZKObjectBase *self = nullptr, *other = nullptr, *found = nullptr;
    const qn::Value target(id);
    for (qn::With with(self, other, target); with.Next();) found = self;
    return found;
}

// Both rates belong to the frame loop and not to an instance, so they are read with no self.
double Fps() { return RValue_ToReal(qn::BuiltIn(nullptr, bvar_fps).Ptr()); }
double FpsReal() { return RValue_ToReal(qn::BuiltIn(nullptr, bvar_fps_real).Ptr()); }
}  // namespace debug_tools_debug_objects_support

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_debug_objects_test {

using namespace debug_tools_fixture;
namespace support = debug_tools_debug_objects_support;

constexpr int32_t KEY_T = 84, KEY_G = 71, KEY_F1 = int32_t(qn::vk_f1), KEY_F2 = int32_t(qn::vk_f2);

// Tests set fields on real game objects, run one frame with Step, and then read what that frame
// drew from the call log through ThisFrame and IndexOf.
class DebugObjects : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        rig::RigOptions options;
        // Chooses the built-ins the call log is to hold, by the start of their names: "draw_"
        // covers draw_text, draw_set_color and the draw_get_ calls alike. A test that looks for a
        // built-in of another family needs it added here.
        options.logged = {"draw_", "physics_", "camera_set_view_size"};
        StartDebugObjects(options);
        SetGlobal("rig_calls", qn::NewArray(nullptr, nullptr));
    }
    void TearDown() override {
        Builtin("display_set_gui_size", -1.0, -1.0);  // the GUI size outlives the game
        DebugToolsRig::TearDown();
    }
    // The log keeps the calls of earlier frames too, so they are sorted out by frame number. Call
    // this after Step, and before the next one.
    std::vector<rig::LoggedCall> ThisFrame(const std::string& name) {
        std::vector<rig::LoggedCall> out;
        for (const rig::LoggedCall& call : CallsOf(name))
            if (call.frame == Frame()) out.push_back(call);
        return out;
    }
    // The index in the call log of the first call of this frame matching the test; -1 when none.
    template <typename F>
    int32_t IndexOf(F&& matches) {
        // The result counts from the start of the whole log, not of the frame. So it can be used
        // on Calls() directly, and of two results the smaller is the earlier call.
        const std::vector<rig::LoggedCall>& calls = Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].frame == Frame() && matches(calls[i])) return int32_t(i);
        return -1;
    }
    double ViewWidth() {
        return rig::Real(Builtin("camera_get_view_width", Builtin("view_get_camera", 0.0)));
    }
};

// ---- the text dud ----

TEST_F(DebugObjects, TheDudJoinsItsLinesAndPlacesThemAtItsAnchor) {
    // Anchors count across and then down: 0 is top left, 2 top right, 4 the centre and 8 bottom
    // right. Far edges are the size less one, so a 960 by 540 GUI gives 959 and 539, and a width
    // of 400 gives 399. The unknown anchor 9 lands where 0 does.
    struct Case {
        const char* label;
        int64_t anchor;
        bool topToBottom;
        double offsetX, offsetY;
        double guiWidth, guiHeight;  // -1: the window's
        const char* text;
        // NAN marks a place the test works out with the runtime's own round.
        double x, y;
    } cases[] = {
        {"top left, first line on top", 0, true, 0, 0, -1, -1, "a\nb\n", 0, 0},
        {"last line on top", 0, false, 0, 0, -1, -1, "b\na\n", 0, 0},
        {"offsets", 0, true, 5, 5, -1, -1, "a\nb\n", 5, 5},
        {"centre", 4, true, 0, 0, -1, -1, "a\nb\n", 480, 270},
        {"bottom right", 8, true, 0, 0, -1, -1, "a\nb\n", 959, 539},
        {"top right of a GUI of its own", 2, true, 0, 0, 400, 300, "a\nb\n", 399, 0},
        {"a half-pixel centre rounds after the offset", 4, true, 0.25, 0, 961, 541, "a\nb\n", NAN, NAN},
        {"an unknown anchor", 9, true, 0, 0, -1, -1, "a\nb\n", 0, 0},
    };
    const double dud = Make(asset::__obj_gdt_dud);
    // One dud serves all the cases, so each case sets every field it depends on, and a GUI size of
    // -1 undoes the size a case before it chose.
    for (const Case& c : cases) {
        Builtin("display_set_gui_size", c.guiWidth, c.guiHeight);
        Set(dud, "anchor", c.anchor);
        Set(dud, "top_to_bottom", qn::Value::Bool(c.topToBottom));
        Set(dud, "offset_x", c.offsetX);
        Set(dud, "offset_y", c.offsetY);
        Call("dud_show_text", Text("a"));
        Call("dud_show_text", Text("b"));
        // The frame draws the two lines as one text and empties the list, which is why the next
        // case starts clean.
        Step();
        const std::vector<rig::LoggedCall> texts = ThisFrame("draw_text");
        ASSERT_EQ(texts.size(), 1u) << c.label;
        EXPECT_EQ(texts[0].Text(2), c.text) << c.label;
        // Half of 961 is 480.5, and with the offset of 0.25 it is 480.75, which rounds to 481.
        // Rounding before adding the offset would give 480.25 instead. The height's half, 270.5,
        // has no offset and rounds to the even 270.
        const double x = std::isnan(c.x) ? rig::Real(Builtin("round", 480.5 + c.offsetX)) : c.x;
        const double y = std::isnan(c.y) ? rig::Real(Builtin("round", 270.5)) : c.y;
        EXPECT_EQ(texts[0].Arg(0), x) << c.label;
        EXPECT_EQ(texts[0].Arg(1), y) << c.label;
        EXPECT_EQ(qn::ArrayLength(Get(dud, "_lines")), 0) << c.label << ": the lines last one frame";
    }
}

TEST_F(DebugObjects, TheDudDrawsInItsStyleAndPutsTheDrawStateBack) {
    const double dud = Make(asset::__obj_gdt_dud);
    EXPECT_EQ(rig::Real(Get(dud, "color")), qn::c_white);
    EXPECT_EQ(rig::Real(Get(dud, "font")), -1);
    // The kind matters as well as the value: the default anchor is a 64-bit integer, and the cases
    // above set it as one.
    EXPECT_EQ(Get(dud, "anchor").Kind(), uint32_t(VALUE_INT64));
    Set(dud, "color", qn::c_red);
    Set(dud, "halign", 2.0);
    Set(dud, "font", 3.0);
    Step();
    std::vector<std::string> sets;
    std::vector<double> got;
    for (const rig::LoggedCall& call : Calls()) {
        if (call.frame != Frame()) continue;
        // The five values the dud reads before changing anything, in the order alpha, colour,
        // halign, valign, font. The expected list uses them by that position.
        if (call.name.rfind("draw_get_", 0) == 0) got.push_back(call.result.number);
        // Only the first argument is kept, which for draw_text is its x. Numbers go through
        // to_string here and in the expected list, so both sides are written with the same digits.
        if (call.name.rfind("draw_set_", 0) == 0 || call.name == "draw_text")
            sets.push_back(call.name + " " + std::to_string(call.Arg(0)));
    }
    // Has to stop the test on failure, because got[0] to got[4] are read next.
    ASSERT_EQ(got.size(), 5u);
    // Three parts in order: the dud's own style, the text, and then the five saved values put
    // back. A style call after the text, or a value not restored, changes the list.
    const std::vector<std::string> expected = {
        "draw_set_alpha " + std::to_string(1.0),       "draw_set_color " + std::to_string(qn::c_red),
        "draw_set_halign " + std::to_string(2.0),      "draw_set_valign " + std::to_string(0.0),
        "draw_set_font " + std::to_string(3.0),        "draw_text " + std::to_string(0.0),
        "draw_set_alpha " + std::to_string(got[0]),    "draw_set_color " + std::to_string(got[1]),
        "draw_set_halign " + std::to_string(got[2]),   "draw_set_valign " + std::to_string(got[3]),
        "draw_set_font " + std::to_string(got[4])};
    EXPECT_EQ(sets, expected);
    EXPECT_EQ(ThisFrame("draw_text")[0].Text(2), "") << "an empty dud draws an empty text";
}

// The lines must go even in a frame that draws nothing. Otherwise "unseen" would wait in the list
// and come out in front of "seen" once the dud is visible again.
TEST_F(DebugObjects, AnInvisibleDudDropsItsLines) {
    const double dud = Make(asset::__obj_gdt_dud);
    Set(dud, "visible", qn::Value::Bool(false));
    Call("dud_show_text", Text("unseen"));
    Step();
    EXPECT_TRUE(ThisFrame("draw_text").empty());
    EXPECT_EQ(qn::ArrayLength(Get(dud, "_lines")), 0);
    Set(dud, "visible", qn::Value::Bool(true));
    Call("dud_show_text", Text("seen"));
    Step();
    ASSERT_EQ(ThisFrame("draw_text").size(), 1u);
    EXPECT_EQ(ThisFrame("draw_text")[0].Text(2), "seen\n");
}

// ---- the frame-rate meter ----

TEST_F(DebugObjects, TheMeterAveragesTenStepsAndPublishesInTheEleventh) {
    const double meter = Make(asset::objDebugFpsMeter);
    // The model: the rates each step samples (fps as the frame counts it, fps_real as the frame
    // before measured it), ten summed, published and cleared in the eleventh.
    double sum = 0, sumReal = 0, average = 0, averageReal = 0;
    int32_t counter = 0, published = 0;
    for (int32_t step = 1; step <= 100; ++step) {
        // Taken before Step, since the frame puts a new fps_real in place after the meter has
        // sampled the old one. The plain fps is read after Step, when it holds what the meter saw.
        const double real = support::FpsReal();
        Step();
        // Ten steps sample and the eleventh only publishes, so that step's rates enter no average.
        // The counter reads 10 after step 10 and 0 after step 11.
        if (counter < 10) {
            sum += support::Fps();
            sumReal += real;
            ++counter;
        } else {
            average = sum / 10;
            averageReal = sumReal / 10;
            sum = sumReal = 0;
            counter = 0;
            ++published;
        }
        // Compared after every step and not just on publishing, so an average that moves early or
        // between two publishings fails at its step.
        ASSERT_DOUBLE_EQ(rig::Real(Get(meter, "fpsAverage")), average) << "step " << step;
        ASSERT_DOUBLE_EQ(rig::Real(Get(meter, "fpsRealAverage")), averageReal) << "step " << step;
        EXPECT_EQ(rig::Real(Get(meter, "fpsCumulatorCounter")), counter) << "step " << step;
        if (step < 11) {
            EXPECT_EQ(average, 0) << "nothing published before the 11th step";
        }
    }
    // A round is eleven steps, so 100 steps hold nine full rounds, and step 100 is the first
    // sample of the tenth.
    EXPECT_EQ(published, 9);
    EXPECT_GT(average, 0) << "the clock passed a second: the frames were counted";
}

TEST_F(DebugObjects, TheMeterShowsRoundedAveragesInTheirColour) {
    // The colour goes by the averages before rounding. 29.6 shows as 30 but is red, even with a
    // real rate of 400. From 30 up the real rate decides: 60 is still yellow, and 60.5 is lime
    // although it also shows as 60.
    struct Case {
        double average, realAverage;
        const char* text;
        double colour;
    } cases[] = {
        // round halves to even, as the runtime's round does
        {0, 0, "0\n0", qn::c_red},        {29.6, 400, "30\n400", qn::c_red}, {30, 60, "30\n60", qn::c_yellow},
        {30, 60.5, "30\n60", qn::c_lime}, {60, 400, "60\n400", qn::c_lime},  {59.4, 59.5, "59\n60", qn::c_yellow},
    };
    const double meter = Make(asset::objDebugFpsMeter);
    for (const Case& c : cases) {
        Set(meter, "fpsCumulatorCounter", 0.0);  // a sampling step: the averages stay as set
        Set(meter, "fpsAverage", c.average);
        Set(meter, "fpsRealAverage", c.realAverage);
        Step();
        const std::vector<rig::LoggedCall> texts = ThisFrame("draw_text"), colours = ThisFrame("draw_set_color");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].Text(2), c.text);
        // The text's right end is 5 in from the 960 wide GUI.
        EXPECT_EQ((std::vector<double>{texts[0].Arg(0), texts[0].Arg(1)}), (std::vector<double>{955, 5}));
        // Two colour changes in the frame: the first for the box, the second for the text drawn
        // over it.
        ASSERT_EQ(colours.size(), 2u) << c.text;
        EXPECT_EQ(colours[0].Arg(0), 0) << "the box is black";
        EXPECT_EQ(colours[1].Arg(0), c.colour) << c.text;
        const std::vector<rig::LoggedCall> boxes = ThisFrame("draw_rectangle");
        ASSERT_EQ(boxes.size(), 1u);
        // Measured by the runtime, so the expected box follows the font's real widths.
        const double w = rig::Real(Builtin("string_width", Text(c.text)));
        // The box starts 5 left of the text, whose left end is 955 - w, and ends 2 right of it at
        // 957. Argument 3, the bottom edge, is left out of the comparison; argument 4 is the
        // outline flag, and 0 fills the box.
        EXPECT_EQ((std::vector<double>{boxes[0].Arg(0), boxes[0].Arg(1), boxes[0].Arg(2), boxes[0].Arg(4)}),
                  (std::vector<double>{955 - w - 5, 3, 957, 0}));
    }
    // Right-aligned on the GUI's right edge, wherever that is.
    Builtin("display_set_gui_size", 640.0, 360.0);
    Step();
    // 640 less the same margin of 5, so the place is worked out from the GUI size of the frame and
    // not kept from when the meter was made.
    EXPECT_EQ(ThisFrame("draw_text")[0].Arg(0), 635);
    EXPECT_EQ(ThisFrame("draw_set_halign").back().Arg(0), 2);
    EXPECT_EQ(ThisFrame("draw_set_font").back().Arg(0), 3);
}

// ---- the debug object ----

TEST_F(DebugObjects, TheDebugObjectSetsUpTheToolsEachTimeItIsMade) {
    Make(asset::objDebug);
    EXPECT_EQ(Count(asset::obj_hotloom), 1);
    EXPECT_EQ(Count(asset::objDebugFpsMeter), 1);
    // These two stop the test on failure, because FirstOf below needs an instance to find.
    ASSERT_EQ(Count(asset::__obj_gdt_dud), 1);
    ASSERT_EQ(Count(asset::obj_gizmos), 1);
    const double dud = FirstOf(asset::__obj_gdt_dud);
    // The dud's style as the debug object leaves it, which differs from a new dud's: colour 0
    // instead of white, font 3 instead of -1, and offsets of 5.
    const std::vector<std::pair<const char*, double>> style = {{"alpha", 1},    {"color", 0},    {"halign", 0},
                                                               {"valign", 0},   {"font", 3},     {"offset_x", 5},
                                                               {"offset_y", 5}, {"top_to_bottom", 1}};
    for (const auto& [name, value] : style) EXPECT_EQ(rig::Real(Get(dud, name)), value) << name;
    EXPECT_EQ(rig::Real(Get(FirstOf(asset::obj_gizmos), "default_font")), 2);
    Call("dud_show_text", Text("speed 12"));
    Step();
    // Found by its text, since the frame-rate meter made along with the dud draws a text in the
    // same frame.
    const int32_t line = IndexOf([](const rig::LoggedCall& c) { return c.name == "draw_text" && c.Text(2) == "speed 12\n"; });
    ASSERT_GE(line, 0);
    EXPECT_EQ((std::vector<double>{Calls()[size_t(line)].Arg(0), Calls()[size_t(line)].Arg(1)}),
              (std::vector<double>{5, 5}));

    // A second debug object does not look for tools already there: it makes its own set, so there
    // are two of each.
    Make(asset::objDebug);
    for (int32_t object : {asset::obj_hotloom, asset::objDebugFpsMeter, asset::__obj_gdt_dud, asset::obj_gizmos})
        EXPECT_EQ(Count(object), 2);
}

TEST_F(DebugObjects, F2WidensTheViewForTheStepsItIsHeld) {
    Make(asset::objDebug);
    Step();
    EXPECT_EQ(ViewWidth(), 960);
    KeyDown(KEY_F2);
    Step();
    // The width is read after the frame is over, so the wide view is still in place then. Nothing
    // in the frame undoes it.
    EXPECT_EQ(ViewWidth(), 6000) << "held: the view is wide for this frame's drawing";
    EXPECT_EQ(rig::Real(Builtin("camera_get_view_height", Builtin("view_get_camera", 0.0))), 3375);
    // Both calls happen in each held frame and the later one wins, so the order of step before end
    // step is what makes the key work. The height keeps the window's shape: 6000 * 540 / 960 =
    // 3375.
    const std::vector<rig::LoggedCall> sizes = ThisFrame("camera_set_view_size");
    ASSERT_EQ(sizes.size(), 2u) << "the camera's step, then the debug object's end step";
    EXPECT_EQ((std::vector<double>{sizes[0].Arg(1), sizes[1].Arg(1), sizes[1].Arg(2)}),
              (std::vector<double>{960, 6000, 3375}));
    Step();
    EXPECT_EQ(ViewWidth(), 6000) << "still held";
    KeyUp(KEY_F2);
    Step();
    // One step is enough, because the camera sets its 960 in each step and the debug object no
    // longer writes over it.
    EXPECT_EQ(ViewWidth(), 960) << "released: the camera's step gives the view back";
}

TEST_F(DebugObjects, F1DrawsTheAreasAtTheirAlphasAfterTheLayersAndBeforeTheGui) {
    Make(asset::objDebug);
    // Each field gets a value of its own, so that arguments passed in the wrong order show up in
    // the comparison below.
    const double fence = Make(asset::objFenceArea), home = Make(asset::objHomeDeliveryArea);
    Set(fence, "x", 100.0);
    Set(fence, "y", 50.0);
    Set(fence, "image_xscale", 300.0);
    Set(fence, "image_yscale", 200.0);
    Set(fence, "image_angle", 45.0);
    Set(home, "x", 400.0);
    Set(home, "image_xscale", 120.0);
    Set(home, "visible", qn::Value::Bool(false));  // drawn all the same
    Step();
    // Argument 7 of draw_sprite_ext is the blend colour. The two kinds of area are told apart by
    // it: lime for the fence, orange for the home area.
    auto tinted = [&](double colour) {
        return IndexOf([&](const rig::LoggedCall& c) { return c.name == "draw_sprite_ext" && c.Arg(7) == colour; });
    };
    EXPECT_EQ(tinted(qn::c_lime), -1) << "nothing without F1";

    KeyDown(KEY_F1);
    // The line is a marker: it is drawn with the Instances layer, so its place in the log shows
    // when the layers were drawn.
    Call("gizmos_set_target_layer", Text("Instances"));
    Call("gizmos_draw_line", 0.0, 0.0, 10.0, 10.0);  // drawn by the layer's drawer in the draw phase
    Step();
    const int32_t layerLine = IndexOf([](const rig::LoggedCall& c) { return c.name == "draw_line"; });
    const int32_t world = IndexOf([](const rig::LoggedCall& c) { return c.name == "physics_world_draw_debug"; });
    const int32_t fences = tinted(qn::c_lime), homes = tinted(qn::c_orange);
    const int32_t gui = IndexOf([](const rig::LoggedCall& c) { return c.name == "draw_text"; });
    // A call that was not found has index -1. With the marker at 0 or above, the rising chain that
    // follows also proves that the other four were found.
    ASSERT_GE(layerLine, 0);
    EXPECT_LT(layerLine, world) << "after the layers' draw events";
    EXPECT_LT(world, fences);
    EXPECT_LT(fences, homes);
    EXPECT_LT(homes, gui) << "before the GUI";
    // Arguments 2 to 6 are x, y, the two scales and the angle, taken over from the area unchanged,
    // and argument 8 is the alpha: 0.1 for a fence and 0.5 for a home area.
    const rig::LoggedCall& f = Calls()[size_t(fences)];
    EXPECT_EQ((std::vector<double>{f.Arg(2), f.Arg(3), f.Arg(4), f.Arg(5), f.Arg(6), f.Arg(8)}),
              (std::vector<double>{100, 50, 300, 200, 45, 0.1}));
    EXPECT_EQ(Calls()[size_t(world)].Arg(0), 1) << "shapes only";
    const rig::LoggedCall& h = Calls()[size_t(homes)];
    EXPECT_EQ((std::vector<double>{h.Arg(2), h.Arg(4), h.Arg(8)}), (std::vector<double>{400, 120, 0.5}));
    EXPECT_GT(ThisFrame("physics_draw_debug").size(), 3u) << "every instance in the room is asked";
    KeyUp(KEY_F1);
    Step();
    EXPECT_EQ(tinted(qn::c_lime), -1);
}

TEST_F(DebugObjects, TAndGActOnWhatExistsAndNothingElse) {
    Make(asset::objDebug);
    // With no run and no scissors car the keys do nothing (and report nothing).
    for (int32_t key : {KEY_T, KEY_G}) {
        // The second step runs with the key up, so the next key is tried alone.
        KeyDown(key);
        Step();
        KeyUp(key);
        Step();
    }
    EXPECT_EQ(qn::ArrayLength(Global("rig_calls")), 0);

    const double run = Make(GAME_OBJ_TOOL_A), car = Make(asset::objCarEnemyScissors), second = Make(asset::objCarEnemyScissors);
    // The T key goes through this global, so an instance of another object can take the run's part
    // as long as it has the fields the frame reads: a StartNewLevel method, and a player for the
    // camera.
    SetGlobal("Run", run);
    const qn::Value player = qn::NewStruct();  // what the camera follows of a run: no car
    Set(player, "car", qn::noone);
    Set(run, "player", player);
    // Each target gets the recording function bound to itself in place of the real method, so an
    // entry in rig_calls names the instance that was called. The second car gets it too: were it
    // to snip as well, a third entry would show it.
    for (double target : {run, car, second}) {
        const char* method = target == run ? "StartNewLevel" : "StartSnipAnimation";
        Set(target, method, qn::MethodValue(support::qnl_Script_rigRecordSelf, support::InstanceObject(target)));
    }
    // Both keys go down before one step, which puts the order of the two actions under test along
    // with their targets.
    KeyDown(KEY_T);
    KeyDown(KEY_G);
    Step();
    const qn::Value calls = Global("rig_calls");
    ASSERT_EQ(qn::ArrayLength(calls), 2) << "both in one step, T first";
    EXPECT_EQ(rig::Real(qn::Element(calls, 0)), run);
    EXPECT_EQ(rig::Real(qn::Element(calls, 1)), car) << "the first scissors car snips";
    // The keys are still down in this step. A check for held keys would add two more entries.
    Step();
    EXPECT_EQ(qn::ArrayLength(Global("rig_calls")), 2) << "pressed, not held";
}

// ---- the stacking bench ----

TEST_F(DebugObjects, TheBenchCollectsEverySpriteButTheEdgeAndTurnsTheCamera) {
    const double bench = Make(asset::objTest);
    const qn::Value sprites = Get(bench, "sprites");
    std::vector<double> got;
    for (int32_t i = 0, n = qn::ArrayLength(sprites); i < n; ++i) got.push_back(rig::Real(qn::Element(sprites, i)));
    std::vector<double> expected;
    // Sprite ids run from 0 without gaps up to the first that does not exist, which ends the loop.
    // The edge sprite is passed over by its id, and the order of the rest must match too.
    for (int32_t i = 0; qn::Truth(Builtin("sprite_exists", double(i))); ++i)
        if (i != 7) expected.push_back(i);
    EXPECT_EQ(got, expected);
    // Keeps the comparison from passing on two lists that are empty or nearly so.
    EXPECT_GT(got.size(), 30u);

    struct Case {
        int64_t ms;
        double angle;
    } times[] = {{3600, 360}, {36000, 3600}};
    // The angle is the time in milliseconds divided by 10, a full turn in 3.6 seconds, and it is
    // not wrapped: 36000 ms gives 3600 and not 0. The tolerance of 2 degrees is worth 20 ms of
    // clock.
    for (const Case& t : times) {
        SetTimeMilliseconds(t.ms);
        Step();
        EXPECT_NEAR(rig::Real(Get(GAME_CAMERA_ID, "horAngle")), t.angle, 2) << t.ms;
    }
}

}  // namespace debug_tools_debug_objects_test
