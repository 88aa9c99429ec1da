// Gizmos in the rig: commands queued on the target layer's drawer and drawn through the draw log
// in the next frame, from the controller's defaults, with the draw state put back afterwards; one
// drawer per layer and controller; commands without a live target go nowhere.
#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "tests/game/DebugTools_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_gizmos_test {

using namespace debug_tools_fixture;


// Cases queue commands through the library's global functions, look at the waiting records in a
// drawer's queue, then run a frame with Step and read the logged drawing calls.
class Gizmos : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        StartGame();
        // One frame runs before the case and its calls are thrown away, so the log a case reads
        // holds only what its own frames drew.
        Step();
        ClearCalls();
    }
    double Layer(const char* name) { return rig::Real(Builtin("layer_get_id", Text(name))); }
    // The controller's map is keyed by layer id and not by name, so callers pass the result of
    // Layer().
    double DrawerOn(double controller, double layer) {
        return rig::Real(Builtin("ds_map_find_value", Get(controller, "_drawers_per_layer"), layer));
    }
    // Fetches the array from the drawer on each call, so a check after Step sees the queue as the
    // frame left it.
    qn::Value Queue(double drawer) { return Get(drawer, "_draw_commands"); }
    // The names of the drawing calls one frame made, set calls with their first argument.
    std::vector<std::string> Drawn() const {
        std::vector<std::string> out;
        for (const rig::LoggedCall& call : Calls()) {
            // Reads of the draw state draw nothing and are left out, which keeps the expected
            // lists to calls that change something.
            if (call.name.rfind("draw_get_", 0) == 0) continue;
            std::string text = call.name;
            // The cast cuts off fractions: an alpha of 0.5 would read "draw_set_alpha 0". Cases
            // with such values look at the logged arguments instead.
            if (call.name.rfind("draw_set_", 0) == 0) text += " " + std::to_string(int64_t(call.Arg(0)));
            out.push_back(text);
        }
        return out;
    }
};

// One frame with a filled queue makes 13 calls: five that set the defaults, the three queued
// commands in order, and five that put the earlier state back.
TEST_F(Gizmos, ALineIsDrawnInTheNextFrameFromTheDefaultsAndTheStateComesBack) {
    const double controller = Make(asset::obj_gizmos);
    Call("gizmos_set_target_layer", Text("Gizmos"));
    EXPECT_EQ(Call("gizmos_draw_line", 1.0, 2.0, 30.0, 40.0).Kind(), uint32_t(VALUE_UNDEFINED));
    Call("gizmos_draw_set_color", qn::c_red);
    Call("gizmos_draw_rectangle", 5.0, 6.0, 7.0, 8.0, qn::Value::Bool(true));
    const double drawer = DrawerOn(controller, Layer("Gizmos"));
    // The colour change waits in the queue like a shape. It therefore acts only on what was queued
    // after it: the line is drawn in the default 16777215, the rectangle in 255.
    ASSERT_EQ(qn::ArrayLength(Queue(drawer)), 3);
    // The record's type is stored as a 64-bit integer, not as a real.
    EXPECT_EQ(Get(qn::Element(Queue(drawer), 0), "type").Kind(), uint32_t(VALUE_INT64));

    Step();
    // Taken before the expected list is built, because building that list calls draw_get_color
    // itself to learn which colour the drawer put back.
    const std::vector<std::string> drawn = Drawn();
    const std::vector<std::string> expected = {
        "draw_set_alpha 1", "draw_set_color 16777215", "draw_set_halign 0", "draw_set_valign 0", "draw_set_font -1",
        "draw_line", "draw_set_color 255", "draw_rectangle",
        // the state the drawer found, back in the order colour, alpha, alignments, font
        "draw_set_color " + std::to_string(int64_t(rig::Real(Builtin("draw_get_color")))), "draw_set_alpha 1",
        "draw_set_halign 0", "draw_set_valign 0", "draw_set_font -1"};
    EXPECT_EQ(drawn, expected);
    const std::vector<rig::LoggedCall> lines = CallsOf("draw_line");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].args.size(), 4u);
    EXPECT_EQ(lines[0].Arg(0), 1);
    EXPECT_EQ(lines[0].Arg(1), 2);
    EXPECT_EQ(lines[0].Arg(2), 30);
    EXPECT_EQ(lines[0].Arg(3), 40);
    const std::vector<rig::LoggedCall> boxes = CallsOf("draw_rectangle");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].args.size(), 5u);
    EXPECT_EQ(boxes[0].Arg(4), 1) << "the outline flag as given";
    EXPECT_EQ(qn::ArrayLength(Queue(drawer)), 0) << "the queue is emptied";

    // Without this the first frame's line would still be in the log and the checks after the
    // second frame would fail.
    ClearCalls();
    Step();
    EXPECT_TRUE(CallsOf("draw_line").empty()) << "a gizmo shows for one frame";
    EXPECT_TRUE(CallsOf("draw_set_color").empty()) << "an empty queue leaves the draw state alone";
}

// The coordinates within a shape differ from each other, so two fields stored or replayed in the
// wrong order show up as a wrong argument.
TEST_F(Gizmos, EachKindReplaysItsFieldsInOrder) {
    Make(asset::obj_gizmos);
    Call("gizmos_set_target_layer", Text("Gizmos"));
    Call("gizmos_draw_line_color", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0);
    Call("gizmos_draw_circle", 10.0, 20.0, 5.0, qn::Value::Bool(false));
    Call("gizmos_draw_triangle", 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, qn::Value::Bool(true));
    Call("gizmos_draw_text", 8.0, 9.0, Text("hello"));
    // The state commands come after the shapes, so the shapes are still drawn with the defaults.
    Call("gizmos_draw_set_alpha", 0.5);
    Call("gizmos_draw_set_halign", 1.0);
    Call("gizmos_draw_set_valign", 2.0);
    Step();
    struct Case {
        const char* name;
        std::vector<double> args;
    } cases[] = {
        {"draw_line_color", {1, 2, 3, 4, 5, 6}},
        {"draw_circle", {10, 20, 5, 0}},
        {"draw_triangle", {1, 2, 3, 4, 5, 6, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<rig::LoggedCall> calls = CallsOf(c.name);
        ASSERT_EQ(calls.size(), 1u) << c.name;
        // The number of arguments is asserted first, so the loop reads only arguments that were
        // logged. The outline flag arrives as a number: false as 0 for the circle, true as 1 for
        // the triangle.
        ASSERT_EQ(calls[0].args.size(), c.args.size()) << c.name;
        for (size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(calls[0].Arg(i), c.args[i]) << c.name << " " << i;
    }
    const std::vector<rig::LoggedCall> texts = CallsOf("draw_text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text(2), "hello");
    const std::vector<rig::LoggedCall> alphas = CallsOf("draw_set_alpha");
    // The middle entry is the queued command. The first comes from the defaults and the last from
    // putting the state back.
    ASSERT_EQ(alphas.size(), 3u) << "default, the command, the restore";
    EXPECT_EQ(alphas[1].Arg(0), 0.5);
}

// Arguments left out read back as undefined and no default is filled in. No Step follows, so the
// record is examined while it waits and is not drawn.
TEST_F(Gizmos, ACircleWithOnlyItsCentreKeepsUndefinedFields) {
    const double controller = Make(asset::obj_gizmos);
    Call("gizmos_set_target_layer", Text("Gizmos"));
    Call("gizmos_draw_circle", 10.0, 20.0);
    const qn::Value record = qn::Element(Queue(DrawerOn(controller, Layer("Gizmos"))), 0);
    EXPECT_EQ(rig::Real(Get(record, "x")), 10);
    EXPECT_EQ(rig::Real(Get(record, "y")), 20);
    EXPECT_EQ(Get(record, "radius").Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Get(record, "outline").Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(Gizmos, BeforeAnyTargetCommandsGoIntoOnePlaceholder) {
    // No controller at all, then a controller without a target: nothing is queued or drawn.
    Call("gizmos_draw_line", 1.0, 2.0, 3.0, 4.0);
    Make(asset::obj_gizmos);
    EXPECT_EQ(Call("gizmos_draw_line", 5.0, 6.0, 7.0, 8.0).Kind(), uint32_t(VALUE_UNDEFINED));
    // The push function gives back the record that the caller then fills in. Without a target it
    // still has to give a struct, so that writing the fields raises no error.
    const qn::Value dummy = Call("__gizmos_push_draw_command", qn::Value::Int64(0));
    EXPECT_TRUE(qn::Equal(dummy, Call("__gizmos_push_draw_command", qn::Value::Int64(1)))) << "always the same one";
    // The 5 comes from the second line call above, which shows that the drawing functions write
    // into this same struct.
    EXPECT_EQ(rig::Real(Get(dummy, "x1")), 5) << "the fields written into it stay";
    // The type passed to the push function is not stored in the placeholder, although two
    // different types were passed.
    EXPECT_FALSE(rig::Real(Builtin("variable_struct_exists", dummy, Text("type"))) != 0);
    Step();
    EXPECT_TRUE(CallsOf("draw_line").empty());
    EXPECT_EQ(Count(asset::__obj_gdt_gizmos_drawer), 0);
}

TEST_F(Gizmos, OneDrawerPerLayerKeepsItsQueueWhileTheTargetMoves) {
    const double controller = Make(asset::obj_gizmos);
    Call("gizmos_set_target_layer", Text("Gizmos"));
    Call("gizmos_draw_line", 1.0, 1.0, 2.0, 2.0);
    // The target can be given as a name or as an id. Choosing the same layer again must find the
    // drawer already in the map, so the count stays at 1.
    Call("gizmos_set_target_layer", Layer("gizmos"));  // the same layer by id (names ignore case)
    EXPECT_EQ(Count(asset::__obj_gdt_gizmos_drawer), 1);
    Call("gizmos_set_target_layer", Text("Ground"));
    Call("gizmos_draw_line", 3.0, 3.0, 4.0, 4.0);
    Call("gizmos_set_target_layer", Text("Gizmos"));
    Call("gizmos_draw_line", 5.0, 5.0, 6.0, 6.0);
    EXPECT_EQ(Count(asset::__obj_gdt_gizmos_drawer), 2);
    const double onGizmos = DrawerOn(controller, Layer("Gizmos")), onGround = DrawerOn(controller, Layer("Ground"));
    EXPECT_EQ(qn::ArrayLength(Queue(onGizmos)), 2);
    EXPECT_EQ(qn::ArrayLength(Queue(onGround)), 1);
    // The drawer points back to the controller that made it.
    EXPECT_EQ(rig::Real(Get(onGround, "gizmos")), controller);
    Step();
    // Layers draw from the highest depth down: Ground (100) before Gizmos (-100).
    const std::vector<rig::LoggedCall> lines = CallsOf("draw_line");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].Arg(0), 3);
    EXPECT_EQ(lines[1].Arg(0), 1);
    EXPECT_EQ(lines[2].Arg(0), 5);

    // A destroyed drawer is made again on the next choice of its layer.
    Builtin("instance_destroy", onGizmos);
    Call("gizmos_set_target_layer", Text("Gizmos"));
    // The map still held the id of the destroyed drawer, so its entry has to be replaced. The
    // count of 2 is the "Ground" drawer and the new one.
    EXPECT_NE(DrawerOn(controller, Layer("Gizmos")), onGizmos);
    EXPECT_EQ(Count(asset::__obj_gdt_gizmos_drawer), 2);
}

// Choosing a target reaches both controllers, and each keeps its own map, so one layer gets two
// drawers. A drawing command goes to a single queue.
TEST_F(Gizmos, TwoControllersEachMakeADrawerAndTheFirstTakesTheCommands) {
    const double first = Make(asset::obj_gizmos), second = Make(asset::obj_gizmos);
    Call("gizmos_set_target_layer", Text("Gizmos"));
    EXPECT_EQ(Count(asset::__obj_gdt_gizmos_drawer), 2);
    Call("gizmos_draw_line", 1.0, 1.0, 2.0, 2.0);
    const double a = DrawerOn(first, Layer("Gizmos")), b = DrawerOn(second, Layer("Gizmos"));
    EXPECT_NE(a, b);
    // The case does not assume which instance comes first. It finds out from the queue that
    // received the line.
    const bool firstTook = qn::ArrayLength(Queue(a)) == 1;
    EXPECT_EQ(qn::ArrayLength(Queue(a)) + qn::ArrayLength(Queue(b)), 1) << "one command, one queue";
    // The one that took it comes first in with order: drawing it with its own default colour shows which.
    Set(firstTook ? first : second, "default_color", qn::c_red);
    Step();
    ASSERT_EQ(CallsOf("draw_line").size(), 1u);
    // The first colour call in the log is the default of the drawer that drew. The other drawer's
    // queue is empty, so it sets no colour.
    EXPECT_EQ(CallsOf("draw_set_color")[0].Arg(0), qn::c_red);
}

TEST_F(Gizmos, ALayerThatDoesNotExistLeavesNoTarget) {
    const double controller = Make(asset::obj_gizmos);
    // Call expects no script error, so an unknown layer must be reported on the console without
    // stopping the script.
    Call("gizmos_set_target_layer", Text("Nowhere"));
    EXPECT_EQ(rig::Real(Get(controller, "_target_drawer")), qn::noone);
    Call("gizmos_draw_line", 1.0, 1.0, 2.0, 2.0);
    Step();
    EXPECT_TRUE(CallsOf("draw_line").empty());
    // The run is ended before its output is searched, the same order TearDown uses.
    End();
    EXPECT_NE(output.find("Specified layer does not exist"), std::string::npos);
}

TEST_F(Gizmos, TheControllersCleanUpFreesTheMapAndLeavesTheDrawers) {
    const double controller = Make(asset::obj_gizmos);
    Call("gizmos_set_target_layer", Text("Gizmos"));
    // The map's id is read while the controller still exists, since its variables cannot be asked
    // for it after the destroy.
    const double map = rig::Real(Get(controller, "_drawers_per_layer"));
    Call("gizmos_draw_line", 1.0, 1.0, 2.0, 2.0);
    Builtin("instance_destroy", controller);
    EXPECT_EQ(rig::Real(Builtin("ds_exists", map, 1.0)), 0);
    EXPECT_EQ(Count(asset::__obj_gdt_gizmos_drawer), 1);
    // Its drawer still holds a command but has no defaults to start from: it drops the queue.
    Step();
    EXPECT_TRUE(CallsOf("draw_line").empty());
    // The drawer's link to its controller is dead during that frame, and following it must not end
    // the game.
    EXPECT_TRUE(Running()) << output;
}

}  // namespace debug_tools_gizmos_test
