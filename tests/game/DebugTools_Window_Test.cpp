// The debug tools' window functions in the rig: the manager made lazily and only once, windows
// registered with it, activation handed to it, and window state files: a saved state read back
// from its ini file (section, key, the four numbers and the properties) with the file's other
// sections kept, the open-windows list, and states that are broken or incomplete.
#include <string>

#include "content/Game_Assets.h"
#include "tests/game/DebugTools_Fixture.h"

// A window of the plain form the state functions take: a struct with `windowed_bbox`,
// `serialized_properties` and `on_cleanup`, which keeps the saver it is handed in `saver`.
namespace debug_tools_window_struct {
QN_VARIABLE(saver);
// `self` is the struct the method was bound to, so the saver lands on the window whose on_cleanup
// was called.
QN_SCRIPT_FUNCTION(rigKeepSaver) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::SetMember(self, var_saver, arg[0]);
    return result;
}
}  // namespace debug_tools_window_struct

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_window_test {

using namespace debug_tools_fixture;
using Box = std::array<double, 4>;

class Windows : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        StartGame();
    }
    // Asking makes a manager if there is none, so a test that checks for its absence has to count
    // instances instead. WindowList and OpenWindows go through here and have the same effect.
    double Manager() { return rig::Real(Call("_gdt_get_window_manager")); }
    qn::Value WindowList() { return Get(Manager(), "window_list"); }
    qn::Value OpenWindows() { return Get(Get(Manager(), "window_state"), "open_windows"); }
    // Copies the names in list order, so a test can compare the whole list at once and catch extra
    // or repeated entries.
    std::vector<std::string> OpenNames() {
        std::vector<std::string> out;
        const qn::Value list = OpenWindows();
        for (int32_t i = 0, n = qn::ArrayLength(list); i < n; ++i) out.push_back(rig::Text(qn::Element(list, i)));
        return out;
    }
    // Hands out the window's own rectangle, so a Set or a method call on the result changes the
    // window. Inside this class the name hides the `Box` type above, which is why the tests spell
    // out std::array.
    qn::Value Box(double window) { return Get(window, "window_bbox"); }
    // The JSON record a state text stands for.
    qn::Value Decoded(const RValue& text) {
        // Undoes the two layers in reverse order: the base64 first, then the JSON inside it.
        return Builtin("json_parse", Builtin("base64_decode", text));
    }
    std::string Encoded(const char* json) { return rig::Text(Builtin("base64_encode", Text(json))); }
    // An ini file's value of section "s", key "s", read as the runner reads it.
    std::string StateText(const char* file) {
        // Opened and closed around the one read, so no ini file stays open for the game's own code
        // to run into. The last argument of the read is what comes back when the key is missing.
        Builtin("ini_open", Text(file));
        const std::string text = rig::Text(Builtin("ini_read_string", Text("s"), Text("s"), Text("")));
        Builtin("ini_close");
        return text;
    }
};

TEST_F(Windows, TheFirstWindowMakesTheManagerAndLaterOnesJoinIt) {
    // Counted directly, because Manager() would make the very instance that must not exist yet.
    EXPECT_EQ(Count(asset::__obj_gdt_window_manager), 0);
    const double first = rig::Real(Call("gdt_window_create"));
    EXPECT_EQ(Count(asset::__obj_gdt_window_manager), 1);
    const double manager = FirstOf(asset::__obj_gdt_window_manager);
    const double second = rig::Real(Call("gdt_window_create"));
    EXPECT_EQ(Count(asset::__obj_gdt_window_manager), 1) << "the second window makes no manager";
    EXPECT_EQ(Count(asset::__obj_gdt_window), 2);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Manager(), manager) << "the same instance every time";
    // The list keeps the order in which the windows were made.
    const qn::Value list = WindowList();
    ASSERT_EQ(qn::ArrayLength(list), 2);
    EXPECT_EQ(rig::Real(qn::Element(list, 0)), first);
    EXPECT_EQ(rig::Real(qn::Element(list, 1)), second);
    for (double w : {first, second}) EXPECT_EQ(Edges(Box(w)), (std::array<double, 4>{0, 0, 0, 0}));

    // Once the manager is gone, the next call makes a new one.
    Builtin("instance_destroy", manager);
    const double next = Manager();
    // A destroyed instance's id is not given out again, so a different id proves that this is a
    // new manager and not a remembered one.
    EXPECT_NE(next, manager);
    EXPECT_EQ(Count(asset::__obj_gdt_window_manager), 1);
}

TEST_F(Windows, AManagerMadeElsewhereIsTheOneGiven) {
    // Made without the script, so the script has to find it among the instances rather than rely
    // on having made it.
    const double placed = Make(asset::__obj_gdt_window_manager);
    EXPECT_EQ(Manager(), placed);
    EXPECT_EQ(Count(asset::__obj_gdt_window_manager), 1);
}

TEST_F(Windows, ActivationIsTheManagersToDo) {
    // Even `noone` is passed on to the manager unfiltered: it is the first entry of `activated`
    // below.
    EXPECT_EQ(Call("gdt_window_activate", qn::noone).Kind(), uint32_t(VALUE_UNDEFINED));
    ASSERT_EQ(Count(asset::__obj_gdt_window_manager), 1) << "activating made the manager";
    const double window = rig::Real(Call("gdt_window_create"));
    EXPECT_EQ(Call("gdt_window_activate", window).Kind(), uint32_t(VALUE_UNDEFINED));
    const qn::Value asked = Get(Manager(), "activated");
    ASSERT_EQ(qn::ArrayLength(asked), 2);
    EXPECT_EQ(rig::Real(qn::Element(asked, 0)), qn::noone);
    EXPECT_EQ(rig::Real(qn::Element(asked, 1)), window);
}

TEST_F(Windows, ASavedStateIsReadBackFromItsFileAndTheOtherSectionsStay) {
    // The state goes in as a tool would have left it, after a foreign section that has to survive
    // the save. Base64 contains no quotes, so the JSON's own quotes can't end the ini value early.
    WriteFile(SaveArea() + "tool_a.ini", "[other]\r\nkept=\"yes\"\r\n[s]\r\ns=\"" +
                                             Encoded("{\"wx1\":10,\"wy1\":20,\"wx2\":110,\"wy2\":220,"
                                                     "\"serialized_properties\":{\"zoom\":2,\"title\":\"map\"}}") +
                                             "\"\r\n");
    const double window = rig::Real(Call("gdt_window_create"));
    // The tool's object name, not its instance id, is what the open-windows list receives.
    const double tool = Make(OBJ_TOOL_A);
    // Does two jobs: it restores the rectangle and properties now, and arranges for the window's
    // clean-up to write them back.
    EXPECT_EQ(Call("gdt_window_load_and_save", window, tool, Text("tool_a.ini")).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Edges(Box(window)), (std::array<double, 4>{10, 20, 110, 220}));
    // Fetched only after the load, because reading a record gives the window a new properties
    // struct; one fetched earlier would no longer be the window's.
    const qn::Value properties = Get(window, "serialized_properties");
    EXPECT_EQ(rig::Real(Get(properties, "zoom")), 2);
    EXPECT_EQ(rig::Text(Get(properties, "title")), "map");
    EXPECT_EQ(OpenNames(), std::vector<std::string>{"objToolA"});

    // The window moves and its tool keeps something new; its clean-up saves both.
    Set(Box(window), "x1", 15.0);
    Set(Box(window), "x2", 115.5);
    Set(properties, "zoom", 3.0);
    // Destroying the window runs its clean-up, and with it the saver, so the file is complete when
    // this returns.
    Builtin("instance_destroy", window);
    EXPECT_EQ(OpenNames(), std::vector<std::string>{}) << "the saver takes the tool off the list";
    const std::string file = ReadFile(SaveArea() + "tool_a.ini");
    // Checked in the raw text, line ends included, so a rewrite that altered the other section's
    // form would show as well.
    EXPECT_NE(file.find("[other]\r\nkept=\"yes\"\r\n"), std::string::npos) << file;
    const qn::Value record = Decoded(Text(StateText("tool_a.ini").c_str()));
    EXPECT_EQ(rig::Real(Get(record, "wx1")), 15);
    EXPECT_EQ(rig::Real(Get(record, "wy1")), 20);
    EXPECT_EQ(rig::Real(Get(record, "wx2")), 115.5);
    EXPECT_EQ(rig::Real(Get(record, "wy2")), 220);
    EXPECT_EQ(rig::Real(Get(Get(record, "serialized_properties"), "zoom")), 3);

    // A new window of the tool is put back where the first one was left.
    const double again = rig::Real(Call("gdt_window_create"));
    Call("gdt_window_load_and_save", again, tool, Text("tool_a.ini"));
    EXPECT_EQ(Edges(Box(again)), (std::array<double, 4>{15, 20, 115.5, 220}));
    EXPECT_EQ(rig::Text(Get(Get(again, "serialized_properties"), "title")), "map");
}

TEST_F(Windows, ANewStateIsBase64OfTheRecordUnderSectionSKeyS) {
    const double window = rig::Real(Call("gdt_window_create"));
    // The file is in a folder the test doesn't make, so saving has to cope with that too.
    Call("gdt_window_load_and_save", window, Make(OBJ_TOOL_A), Text("debug/fresh.ini"));
    EXPECT_EQ(Edges(Box(window)), (std::array<double, 4>{0, 0, 0, 0})) << "no file: nothing restored";
    Method(Box(window), "set", 10.0, 20.0, 110.0, 220.0);
    // Taken while the window still exists, to be compared with what its clean-up writes. Nothing
    // changes in between, so the two must be identical.
    const std::string text = rig::Text(Call("_gdt_window_serialize", window));
    // Any of these characters would end or break the quoted value in the ini file.
    EXPECT_EQ(text.find_first_of("\r\n\""), std::string::npos) << text;
    Builtin("instance_destroy", window);
    EXPECT_EQ(StateText("debug/fresh.ini"), text);
    const std::string file = ReadFile(SaveArea() + "debug/fresh.ini");
    EXPECT_EQ(file, "[s]\r\ns=\"" + text + "\"\r\n");
    const qn::Value record = Decoded(Text(text.c_str()));
    // The four edges and serialized_properties.
    EXPECT_EQ(rig::Real(Builtin("variable_struct_names_count", record)), 5);
    EXPECT_EQ(rig::Real(Get(record, "wx1")), 10);
    EXPECT_EQ(rig::Real(Get(record, "wy2")), 220);
    // Properties are written even when there are none, as an empty struct.
    EXPECT_EQ(rig::Real(Builtin("variable_struct_names_count", Get(record, "serialized_properties"))), 0);
}

TEST_F(Windows, TheOpenWindowsListHoldsEachToolOnce) {
    const double w1 = rig::Real(Call("gdt_window_create")), w2 = rig::Real(Call("gdt_window_create"));
    const double w3 = rig::Real(Call("gdt_window_create"));
    // toolA and otherA are two instances of the same object, so they share one name in the list.
    const double toolA = Make(OBJ_TOOL_A), otherA = Make(OBJ_TOOL_A), toolB = Make(OBJ_TOOL_B);
    Call("gdt_window_load_and_save", w1, toolA, Text("a1.ini"));
    Call("gdt_window_load_and_save", w2, otherA, Text("a2.ini"));
    Call("gdt_window_load_and_save", w3, toolB, Text("b.ini"));
    EXPECT_EQ(OpenNames(), (std::vector<std::string>{"objToolA", "objToolB"}));
    // w1 is still open for the same object, but the list doesn't count its users: the first window
    // to close takes the name away.
    Builtin("instance_destroy", w2);
    EXPECT_EQ(OpenNames(), std::vector<std::string>{"objToolB"}) << "either saver removes the name entirely";
    EXPECT_NE(StateText("a2.ini"), "");
    EXPECT_EQ(qn::ArrayLength(WindowList()), 2) << "the window left the manager";
}

TEST_F(Windows, ABrokenOrPartialStateChangesOnlyWhatItHolds) {
    struct Case {
        const char* label;
        std::string text;
        std::array<double, 4> edges;
        // True when the window must still hold the very struct it had before the call, false when
        // an empty one must have replaced it.
        bool propertiesKept;
    } cases[] = {
        {"not base64", "@@@ not base64 @@@", {1, 2, 3, 4}, true},
        {"base64 of broken JSON", Encoded("{\"wx1\": "), {1, 2, 3, 4}, true},
        {"base64 of an array", Encoded("[10, 20]"), {1, 2, 3, 4}, true},
        {"two edges only", Encoded("{\"wx2\": 50, \"wy1\": -5}"), {1, -5, 50, 4}, false},
        {"properties of the wrong kind", Encoded("{\"serialized_properties\": [1]}"), {1, 2, 3, 4}, false},
    };
    for (const Case& c : cases) {
        const double window = rig::Real(Call("gdt_window_create"));
        // Four different numbers, so an edge that was written, or swapped with another, shows up.
        // From {1, 2, 3, 4} the record with wx2 50 and wy1 -5 gives {1, -5, 50, 4}.
        Method(Box(window), "set", 1.0, 2.0, 3.0, 4.0);
        const qn::Value before = Get(window, "serialized_properties");
        // The mark tells the old struct from a replacement, which has to come out with no names at
        // all.
        Set(before, "mark", 1.0);
        EXPECT_EQ(Call("_gdt_window_deserialize", window, Text(c.text.c_str())).Kind(), uint32_t(VALUE_UNDEFINED))
            << c.label;
        EXPECT_EQ(Edges(Box(window)), c.edges) << c.label;
        const qn::Value after = Get(window, "serialized_properties");
        // Structs are equal only when they are the same one, not when their contents match. A
        // record that parses to a struct replaces the properties even if it holds none; text that
        // doesn't, or an array, leaves everything alone.
        EXPECT_EQ(qn::Equal(after, before), c.propertiesKept) << c.label;
        if (!c.propertiesKept) {
            EXPECT_EQ(rig::Real(Builtin("variable_struct_names_count", after)), 0) << c.label;
        }
    }
}

TEST_F(Windows, AWindowWithItsOwnSavedRectangleAndCleanUpHook) {
    const qn::Value windowed = NewRect(0, 0, 0, 0), other = NewRect(7, 7, 8, 8);
    // A bare struct with no instance behind it: no clean-up event will ever run, so the test has
    // to call the saver itself.
    const qn::Value window = qn::NewStruct();
    Set(window, "windowed_bbox", windowed);
    Set(window, "window_bbox", other);
    Set(window, "serialized_properties", qn::NewStruct());
    // Bound to the window struct, so that rigKeepSaver stores the saver there.
    Set(window, "on_cleanup", qn::MethodValue(debug_tools_window_struct::qnl_Script_rigKeepSaver, qn::ObjectOf(window)));
    // Placed with the game's bundled files and not in the save area. The load still finds it,
    // while the save below goes to the save area.
    WriteFile(Bundle() + "shipped.ini", "[s]\r\ns=\"" + Encoded("{\"wx1\":1,\"wy1\":2,\"wx2\":3,\"wy2\":4}") + "\"\r\n");
    Call("gdt_window_load_and_save", window, Make(OBJ_TOOL_B), Text("shipped.ini"));
    EXPECT_EQ(Edges(windowed), (std::array<double, 4>{1, 2, 3, 4}));
    EXPECT_EQ(Edges(other), (std::array<double, 4>{7, 7, 8, 8})) << "windowed_bbox is the one kept";
    // The saver goes to on_cleanup; run as the window's clean-up would, it writes the save area.
    const qn::Value saver = Get(window, "saver");
    ASSERT_EQ(saver.Kind(), uint32_t(VALUE_OBJECT));
    // Moves the left edge from 1 to 11, which tells the saved record from the bundled one.
    Method(windowed, "translate", 10.0, 0.0);
    ASSERT_EQ(Guarded([&](qn::Value& result) {
                  qn::Frame frame("rig", nullptr);
                  // The saver takes the window as its argument, so it is called without a self.
                  // Guarded turns an error in it into text the test can check.
                  qn::CallMethod(saver, nullptr, nullptr, result, window);
              }).error,
              "");
    EXPECT_EQ(rig::Real(Get(Decoded(Text(StateText("shipped.ini").c_str())), "wx1")), 11);
    EXPECT_NE(ReadFile(SaveArea() + "shipped.ini"), "");
    EXPECT_EQ(OpenNames(), std::vector<std::string>{});
}

TEST_F(Windows, AnEmptyStateFileNameIsRefused) {
    // An empty name would read and later write whatever ini file is open: another tool's file.
    Builtin("ini_open", Text("someone_else.ini"));
    const double window = rig::Real(Call("gdt_window_create"));
    // The error is the expected outcome here, so the call's result is kept and its text examined.
    const rig::ScriptCall call = CallGlobal("gdt_window_load_and_save", qn::noone, window, Make(OBJ_TOOL_A), Text(""));
    EXPECT_NE(call.error.find("file name must be a non-empty string"), std::string::npos) << call.error;
    Builtin("ini_close");
    // The refusal comes before the tool is entered in the list.
    EXPECT_EQ(OpenNames(), std::vector<std::string>{});
    // Runs the clean-up as well: a refused call must not have left a saver behind that would write
    // now.
    Builtin("instance_destroy", window);
    EXPECT_FALSE(std::filesystem::exists(SaveArea() + "someone_else.ini")) << "nothing written into it";
}

}  // namespace debug_tools_window_test
