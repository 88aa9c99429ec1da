// The debug window object and its manager in the rig, on the game's own objects: activation
// events raised only on a change, the two rectangles initialize leaves, the content surface made,
// kept and resized, cleared before each drawing, the frame drawn at an alpha with the content
// opaque; the manager's list, its click activation, its back-to-front drawing at the three alphas,
// and the state file it restores from and writes back.
#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "tests/game/DebugTools_Fixture.h"

// What the listeners and drawers of these tests record, in globals the test reads.
namespace debug_tools_window_objects_recorders {
// Declares the handles used by the two recorders. Both globals must be set before a recorder runs,
// one to an array and the other to a number, which the fixture's SetUp does.
QN_BUILTIN(array_push);
QN_BUILTIN(draw_rectangle);
QN_GLOBAL(rig_heard);
QN_GLOBAL(rig_drawn);

// Every call's arguments as one array, appended to rig_heard.
QN_SCRIPT_FUNCTION(rigHear) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::Value call = qn::NewArray(self, other);
    qn::Value ignored;
    // Takes all argc values, including the undefined ones an event passes on; Heard cuts those off
    // later.
    for (int32_t i = 0; i < argc; ++i) qn::Call(builtin_array_push, self, other, ignored, call, arg[i]);
    qn::Call(builtin_array_push, self, other, ignored, qn::Global(global_rig_heard), call);
    return result;
}

// A content drawer: one filled rectangle, counted in rig_drawn.
QN_SCRIPT_FUNCTION(rigDrawContent) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_draw_rectangle, self, other, ignored, 1.0, 2.0, 30.0, 40.0, qn::Value::Bool(false));
    // The counter is a script value, so it is raised with the script addition. It tells how often
    // the drawer ran in a whole test, whereas the call log is also read frame by frame.
    qn::SetGlobal(global_rig_drawn, qn::Add(qn::Global(global_rig_drawn), 1.0));
    return result;
}
}  // namespace debug_tools_window_objects_recorders

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_window_objects_test {

using namespace debug_tools_fixture;
namespace recorders = debug_tools_window_objects_recorders;
using Box = std::array<double, 4>;

// In hexadecimal these are 111111 and DDDDDD. The three channels are equal, so the order in which
// a colour packs them makes no difference.
constexpr double NEAR_BLACK = 1118481, LIGHT_GREY = 14540253;
// Appended directly to SaveArea() without a separator, so it must stay a relative path.
constexpr const char* STATE_FILE = "debug/window_states.json";

// Fixture for the real window and manager objects. Tests act on them through script methods and
// simulated input, then compare three records: the logged drawing and surface calls, what the
// listeners stored in rig_heard, and the count in rig_drawn.
class WindowObjects : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        rig::RigOptions options;
        // Prefixes of the builtins to log. Each name these tests look up in the log starts with
        // one of the two, and a check on a builtin outside them would need its prefix added here.
        options.logged = {"draw_", "surface_"};
        StartDebugObjects(options);
        // A new array for each test; rigHear appends to it in place and does not create it.
        SetGlobal("rig_heard", qn::NewArray(nullptr, nullptr));
        SetGlobal("rig_drawn", 0.0);
    }
    // Asked for at every use instead of being stored, because a test may destroy the manager and
    // then go on with a new one.
    double Manager() { return rig::Real(Call("_gdt_get_window_manager")); }
    // A window made by the library and initialised with the recording drawer.
    double Window(double x1, double y1, double x2, double y2) {
        const double window = rig::Real(Call("gdt_window_create"));
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // nothing. A failed initialize is therefore reported and the window is still returned.
        EXPECT_EQ(Method(qn::Value(window), "initialize", x1, y1, x2, y2,
                         qn::MethodValue(recorders::qnl_Script_rigDrawContent, nullptr))
                      .error,
                  "");
        return window;
    }
    void Listen(double window, const char* event) {
        const qn::Value e = Get(window, event);
        // A failed ASSERT leaves this helper only, not the test that called it.
        ASSERT_EQ(Method(e, "listen", qn::MethodValue(recorders::qnl_Script_rigHear, nullptr)).error, "");
    }
    // What the listeners heard: each call's arguments as numbers (booleans as 0 and 1), up to the
    // undefined ones an event passes on for the arguments it was not given.
    std::vector<std::vector<double>> Heard() {
        std::vector<std::vector<double>> out;
        const qn::Value heard = Global("rig_heard");
        for (int32_t i = 0, n = qn::ArrayLength(heard); i < n; ++i) {
            const qn::Value call = qn::Element(heard, i);
            std::vector<double> args;
            for (int32_t k = 0, m = qn::ArrayLength(call); k < m; ++k) {
                const qn::Value v = qn::Element(call, k);
                // Stops at the first undefined value, so a call recorded as window, true,
                // undefined, undefined reads as window, 1. Anything after an undefined argument
                // would not be seen.
                if (v.Kind() == VALUE_UNDEFINED) break;
                args.push_back(rig::Real(v));
            }
            out.push_back(args);
        }
        return out;
    }
    // The ids of a ds_list, in order.
    std::vector<double> List(const RValue& list) {
        std::vector<double> out;
        const int32_t n = int32_t(rig::Real(Builtin("ds_list_size", list)));
        for (int32_t i = 0; i < n; ++i) out.push_back(rig::Real(Builtin("ds_list_find_value", list, double(i))));
        return out;
    }
    // Front to back: index 0 is the window drawn last and the first to be considered for a click.
    // Activation reorders this list but not windows_by_id_list.
    std::vector<double> Order() { return List(Get(Manager(), "window_list")); }
    std::vector<double> ById() { return List(Get(Manager(), "windows_by_id_list")); }
    double Surface(double window) { return rig::Real(Get(window, "content_surface")); }
    bool ManagerCall(const char* method, double window) {
        const rig::ScriptCall call = Method(qn::Value(Manager()), method, window);
        EXPECT_EQ(call.error, "") << method;
        return qn::Truth(call.value);
    }
    // The manager's draw_surface_ext calls of the last frame: surface and alpha of each.
    std::vector<std::pair<double, double>> ShownSurfaces() {
        std::vector<std::pair<double, double>> out;
        // The log keeps earlier frames too, hence the test on the frame. In draw_surface_ext
        // argument 0 is the surface and argument 7 the alpha.
        for (const rig::LoggedCall& call : CallsOf("draw_surface_ext"))
            if (call.frame == Frame()) out.push_back({call.Arg(0), call.Arg(7)});
        return out;
    }
};

TEST_F(WindowObjects, ActiveChangesRaiseTheirEventOnceEach) {
    const double window = Window(10, 20, 110, 220);
    Listen(window, "active_changed_event");
    const qn::Value setActive = Get(window, "set_active");
    // Four calls but two changes: a new window is inactive, so the first true and the first false
    // raise the event and the repeats stay silent.
    for (bool value : {true, true, false, false}) {
        ASSERT_EQ(Guarded([&](qn::Value& r) {
                      qn::Frame frame("rig", nullptr);
                      // No self is passed, so the call works only because the method is bound to
                      // its window.
                      qn::CallMethod(setActive, nullptr, nullptr, r, qn::Value::Bool(value));
                  }).error,
                  "");
    }
    EXPECT_EQ(Heard(), (std::vector<std::vector<double>>{{window, 1}, {window, 0}}));
}

TEST_F(WindowObjects, TheContentIsRenderedIntoASurfaceOfItsOwnSizeClearedEachFrame) {
    const double window = Window(10, 20, 110, 220);
    const qn::Value box = Get(window, "window_bbox"), content = Get(window, "content_bbox");
    EXPECT_EQ(Edges(box), (Box{10, 20, 110, 220}));
    EXPECT_EQ(Edges(content), (Box{10, 20, 110, 220}));
    // Moves an edge of the content rectangle alone. If initialize had stored one rectangle under
    // both names, window_bbox would move with it. The edge is put back below so the first surface
    // gets its true width.
    Set(content, "x2", 111.0);
    EXPECT_EQ(Edges(box), (Box{10, 20, 110, 220})) << "two rectangles, not one";
    Set(content, "x2", 110.0);

    Step();
    const double surface = Surface(window);
    ASSERT_TRUE(qn::Truth(Builtin("surface_exists", surface)));
    // The surface takes the size of the content rectangle: 110 - 10 = 100 wide and 220 - 20 = 200
    // high.
    EXPECT_EQ(rig::Real(Builtin("surface_get_width", surface)), 100);
    EXPECT_EQ(rig::Real(Builtin("surface_get_height", surface)), 200);
    Step();
    EXPECT_EQ(Surface(window), surface) << "the same size keeps the surface";
    Set(content, "x2", 160.0);
    Step();
    EXPECT_EQ(Surface(window), surface) << "a new size resizes it";
    EXPECT_EQ(rig::Real(Builtin("surface_get_width", surface)), 150);
    // Three steps, one creation. The wider content, 160 - 10 = 150, must be met by resizing the
    // existing surface, as a replacement would add a second call.
    EXPECT_TRUE(CallsOf("surface_create").size() == 1);
    EXPECT_EQ(rig::Real(Global("rig_drawn")), 3);

    // Every frame: target, clear to transparent black, the drawer, reset.
    std::vector<std::string> order;
    for (const rig::LoggedCall& call : Calls()) {
        if (call.frame != Frame()) continue;
        // draw_rectangle comes from the content drawer. The window's own frame uses
        // draw_rectangle_color, a different name in the log, and so stays out of this list.
        if (call.name == "surface_set_target" || call.name == "surface_reset_target" || call.name == "draw_rectangle")
            order.push_back(call.name);
        if (call.name == "draw_clear_alpha") order.push_back("clear " + std::to_string(int(call.Arg(0))) + " " +
                                                             std::to_string(int(call.Arg(1))));
    }
    // The order is the point: clearing before the target is set would wipe something other than
    // the content surface, and a missing reset would send later drawing into it.
    EXPECT_EQ(order, (std::vector<std::string>{"surface_set_target", "clear 0 0", "draw_rectangle",
                                               "surface_reset_target"}));
}

TEST_F(WindowObjects, AWindowWithoutAnAreaHasNoSurface) {
    const double window = rig::Real(Call("gdt_window_create"));
    // Two frames without initialize. The window must pass through both with its surface still at
    // -1.
    Step(2);
    EXPECT_EQ(Surface(window), -1) << "never initialised: nothing asked of the graphics layer";
    EXPECT_TRUE(CallsOf("surface_create").empty());
}

TEST_F(WindowObjects, TheFrameIsDrawnAtTheAlphaAndTheContentOpaque) {
    const double window = Window(10, 20, 110, 220);
    // One whole frame, so that the content surface exists before _draw is called by hand.
    Step();
    Builtin("draw_set_alpha", 0.7);
    // The setting is read back and used for the comparisons below, so the test does not depend on
    // how exactly 0.7 is stored.
    const double before = rig::Real(Builtin("draw_get_alpha"));
    // Drops the calls of the step and of the setup, so the counts below belong to the two _draw
    // calls alone.
    ClearCalls();
    for (bool active : {false, true}) {
        // Written straight to the member, which skips set_active and its event; only the look of
        // the frame matters here.
        Set(window, "active", qn::Value::Bool(active));
        ASSERT_EQ(Method(qn::Value(window), "_draw", 0.25).error, "");
    }
    const std::vector<rig::LoggedCall> boxes = CallsOf("draw_rectangle_color");
    ASSERT_EQ(boxes.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        // Each _draw makes two boxes, so indexes 0 and 1 belong to the inactive window and 2 and 3
        // to the active one. Even boxes are the near-black fill; the outline is black when
        // inactive and light grey when active.
        const double colour = i % 2 == 0 ? NEAR_BLACK : (i < 2 ? 0 : LIGHT_GREY);
        EXPECT_EQ((std::vector<double>{boxes[i].Arg(0), boxes[i].Arg(1), boxes[i].Arg(2), boxes[i].Arg(3)}),
                  (std::vector<double>{10, 20, 110, 220}));
        // Arguments 4 to 7 are the four corner colours; all equal means a flat colour, not a
        // gradient.
        for (size_t c = 4; c < 8; ++c) EXPECT_EQ(boxes[i].Arg(c), colour) << i;
        EXPECT_EQ(boxes[i].Arg(8), i % 2 == 0 ? 0 : 1) << "filled, then the outline";
    }
    const std::vector<rig::LoggedCall> alphas = CallsOf("draw_set_alpha");
    ASSERT_EQ(alphas.size(), 4u);
    EXPECT_DOUBLE_EQ(alphas[0].Arg(0), 0.25);
    EXPECT_DOUBLE_EQ(alphas[1].Arg(0), before) << "put back";
    const std::vector<rig::LoggedCall> shown = CallsOf("draw_surface_ext");
    ASSERT_EQ(shown.size(), 2u);
    // The content is drawn at alpha 1 although _draw was given 0.25, at the window's top-left
    // corner and with white, which leaves its colours as they are.
    EXPECT_EQ((std::vector<double>{shown[0].Arg(0), shown[0].Arg(1), shown[0].Arg(2), shown[0].Arg(6), shown[0].Arg(7)}),
              (std::vector<double>{Surface(window), 10, 20, qn::c_white, 1}));
    EXPECT_DOUBLE_EQ(rig::Real(Builtin("draw_get_alpha")), before);
}

TEST_F(WindowObjects, CleanUpRaisesItsEventFreesTheSurfaceAndLeavesTheManager) {
    const double bare = rig::Real(Call("gdt_window_create")), drawn = Window(0, 0, 50, 50);
    Listen(bare, "cleanup_event");
    Listen(drawn, "cleanup_event");
    Step();
    // Read now, because the window's members are out of reach once it has been destroyed.
    const double surface = Surface(drawn);
    Builtin("instance_destroy", bare);
    EXPECT_TRUE(CallsOf("surface_free").empty()) << "a window that never drew frees nothing";
    Builtin("instance_destroy", drawn);
    // Each window is heard once, in the order of destruction. bare was never initialised and
    // raises its event all the same.
    EXPECT_EQ(Heard(), (std::vector<std::vector<double>>{{bare}, {drawn}}));
    ASSERT_EQ(CallsOf("surface_free").size(), 1u);
    EXPECT_EQ(CallsOf("surface_free")[0].Arg(0), surface);
    EXPECT_TRUE(Order().empty());
    EXPECT_TRUE(ById().empty());
}

TEST_F(WindowObjects, TheManagerKeepsEachWindowOnceAndActivationReorders) {
    const double a = Window(0, 0, 60, 60), b = Window(100, 0, 160, 60), c = Window(200, 0, 260, 60);
    EXPECT_EQ(Order(), (std::vector<double>{a, b, c})) << "new windows at the back";
    EXPECT_FALSE(ManagerCall("_add_window", a));
    EXPECT_FALSE(ManagerCall("_remove_window", 12345));
    EXPECT_EQ(Order(), (std::vector<double>{a, b, c}));
    // c moves to the front and the others keep their order, so a, b, c becomes c, a, b.
    Call("gdt_window_activate", c);
    EXPECT_EQ(Order(), (std::vector<double>{c, a, b}));
    EXPECT_EQ(ById(), (std::vector<double>{a, b, c}));
    for (double w : {a, b, c}) EXPECT_EQ(qn::Truth(Get(w, "active")), w == c);
    Call("gdt_window_activate", qn::noone);
    EXPECT_EQ(Order(), (std::vector<double>{c, a, b})) << "noone keeps the order";
    for (double w : {a, b, c}) EXPECT_FALSE(qn::Truth(Get(w, "active")));

    // After its clean-up the manager's lists are gone and its methods answer false.
    const double manager = Manager();
    // The method is fetched while the manager lives, which lets the test call it after the
    // instance is gone.
    const qn::Value add = Get(manager, "_add_window");
    Builtin("instance_destroy", manager);
    const rig::ScriptCall late = Guarded([&](qn::Value& r) {
        qn::Frame frame("rig", nullptr);
        qn::CallMethod(add, nullptr, nullptr, r, 1.0);
    });
    EXPECT_EQ(late.error, "");
    EXPECT_FALSE(qn::Truth(late.value));
}

TEST_F(WindowObjects, ThreeWindowsAreShownBackToFrontAtTheirAlphas) {
    const double back = Window(0, 0, 100, 100), middle = Window(200, 0, 300, 100), front = Window(400, 0, 500, 100);
    // The list starts as back, middle, front. Activating middle gives middle, back, front, and
    // activating front then gives front, middle, back.
    Call("gdt_window_activate", middle);
    Call("gdt_window_activate", front);
    EXPECT_EQ(Order(), (std::vector<double>{front, middle, back}));
    MouseMove(250, 50);
    Step(2);  // the first end step finds the pointer, the next frame draws with it
    // Drawing runs through the list from its end. The pointer at 250 is inside middle, so the
    // hovered window gets 0.5, the active one 1 and the remaining one 0.25.
    EXPECT_EQ(ShownSurfaces(), (std::vector<std::pair<double, double>>{
                                   {Surface(back), 0.25}, {Surface(middle), 0.5}, {Surface(front), 1}}));
    const std::vector<rig::LoggedCall> shown = CallsOf("draw_surface_ext");
    EXPECT_EQ(shown.back().Arg(1), 400) << "at the window's top-left corner";
    EXPECT_EQ(shown.back().Arg(2), 0);

    MouseMove(450, 50);
    Step(2);
    EXPECT_EQ(ShownSurfaces(), (std::vector<std::pair<double, double>>{
                                   {Surface(back), 0.25}, {Surface(middle), 0.25}, {Surface(front), 1}}))
        << "hovered and active: opaque";
}

TEST_F(WindowObjects, AClickActivatesTheFrontmostWindowUnderThePointer) {
    const double under = Window(0, 0, 200, 200), over = Window(100, 100, 300, 300);
    Call("gdt_window_activate", over);
    MouseMove(150, 150);  // inside both
    // A frame with the pointer in place and the button still up, so that the press in the next
    // frame meets a manager that already knows what is under the pointer.
    Step();
    MouseDown(1);
    Step();
    EXPECT_TRUE(qn::Truth(Get(over, "active")));
    EXPECT_FALSE(qn::Truth(Get(under, "active")));
    // The button has to come up before the next MouseDown can count as a new press.
    MouseUp(1);
    // Inside under alone, since over starts at 100. The click must bring under to the front and
    // take the active state from over.
    MouseMove(50, 50);
    Step();
    MouseDown(1);
    Step();
    EXPECT_EQ(Order(), (std::vector<double>{under, over}));
    EXPECT_TRUE(qn::Truth(Get(under, "active")));
    MouseUp(1);
    MouseMove(700, 500);
    Step();
    MouseDown(1);
    Step();
    EXPECT_FALSE(qn::Truth(Get(under, "active"))) << "a click on no window leaves none active";
    EXPECT_FALSE(qn::Truth(Get(over, "active")));
}

TEST_F(WindowObjects, TheStateFileBringsBackItsToolsOnceAndIsWrittenBackWhole) {
    // Written before the first window, as making the window brings up the manager that reads the
    // file. The list holds a repeated tool, an unknown name and the manager's own object between
    // the two usable names.
    WriteFile(SaveArea() + STATE_FILE,
              "{\"open_windows\":[\"objToolA\",\"objToolA\",\"noSuchObject\",\"__obj_gdt_window_manager\","
              "\"objToolB\"],\"kept\":{\"k\":1}}");
    Window(0, 0, 50, 50);
    EXPECT_EQ(Count(GAME_OBJ_TOOL_A), 0) << "one step after the manager is made";
    Step();
    // objToolA is listed twice but exists once, and the unknown name has not kept objToolB, which
    // comes after it, from being made.
    EXPECT_EQ(Count(GAME_OBJ_TOOL_A), 1);
    EXPECT_EQ(Count(GAME_OBJ_TOOL_B), 1);
    EXPECT_EQ(Count(asset::__obj_gdt_window_manager), 1);
    Step(3);
    EXPECT_EQ(Count(GAME_OBJ_TOOL_A), 1) << "the alarm fires once";

    // Destroying the manager is what writes the state file.
    Builtin("instance_destroy", Manager());
    const std::string text = ReadFile(SaveArea() + STATE_FILE);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '}') << "nothing after the JSON text";
    const qn::Value saved = Builtin("json_parse", Text(text.c_str()));
    // All five names come back, the repeated and unknown ones too: restoring skips entries but
    // does not remove them from the state.
    EXPECT_EQ(qn::ArrayLength(Get(saved, "open_windows")), 5);
    EXPECT_EQ(rig::Real(Get(Get(saved, "kept"), "k")), 1);
}

TEST_F(WindowObjects, AStateFileThatIsNoObjectRestoresNothingAndLosesNoMembers) {
    // Each row is one state file and the members expected when the manager writes its state back.
    // open_windows is in every row because the manager supplies an empty list when the file gives
    // no usable one; in the fourth row it joins other, making two.
    struct Case {
        const char* label;
        const char* file;  // null: none
        std::vector<std::string> members;  // of the state written back
    } cases[] = {
        {"no file", nullptr, {"open_windows"}},
        {"not JSON", "{\"open_windows\": [", {"open_windows"}},
        {"an array", "[\"objToolA\"]", {"open_windows"}},
        {"no open_windows", "{\"other\": 2}", {"open_windows", "other"}},
        {"open_windows of another kind", "{\"open_windows\": \"objToolA\"}", {"open_windows"}},
    };
    for (const Case& c : cases) {
        // The manager of the previous round left a file behind, which would otherwise stand in for
        // the row that has none. Removing a file that does not exist is no error.
        std::filesystem::remove(SaveArea() + STATE_FILE);
        if (c.file != nullptr) WriteFile(SaveArea() + STATE_FILE, c.file);
        const double window = Window(0, 0, 50, 50);
        Step();
        EXPECT_EQ(Count(GAME_OBJ_TOOL_A), 0) << c.label;
        Builtin("instance_destroy", window);
        // The window goes first and the manager second, so the state is saved and the next row
        // starts with a new manager that reads its own file.
        Builtin("instance_destroy", Manager());
        const qn::Value saved = Builtin("json_parse", Text(ReadFile(SaveArea() + STATE_FILE).c_str()));
        EXPECT_EQ(qn::ArrayLength(Get(saved, "open_windows")), 0) << c.label;
        // Compares the number of members, while open_windows itself is read by name in the check
        // above.
        EXPECT_EQ(rig::Real(Builtin("variable_struct_names_count", saved)), double(c.members.size())) << c.label;
    }
    End();
    EXPECT_NE(output.find("debug/window_states.json is not a JSON object: no windows restored from it"),
              std::string::npos);
}

}  // namespace debug_tools_window_objects_test
