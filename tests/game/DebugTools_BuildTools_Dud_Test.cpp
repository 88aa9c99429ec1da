// The build-environment readers and the on-screen debug text in the rig: NAME=VALUE lines split at
// their first "=" (CR LF lines included), read once per run, a missing file giving nothing; and
// dud_show_text handing each line to every text dud.
#include <algorithm>
#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "tests/game/DebugTools_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_build_tools_test {

using namespace debug_tools_fixture;

// A bare name: tests put Bundle() or SaveArea() in front to write the file, while the console
// error quotes it as it stands.
constexpr const char* ENV_FILE = "__build_tools_pre_build_env_vars.txt";

// The first lookup of a run is what reads the file, so a test has to write it before calling Var
// or Names unless it is after the missing-file case.
class BuildTools : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        StartGame();
    }
    qn::Value Var(const char* name) { return Call("build_tools_get_env_var", Text(name)); }
    // Sorted so the comparison does not hang on the order the names come in. A vector rather than
    // a set keeps a name listed twice visible.
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        const qn::Value names = Call("build_tools_get_env_var_names");
        for (int32_t i = 0, n = qn::ArrayLength(names); i < n; ++i) out.push_back(rig::Text(qn::Element(names, i)));
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(BuildTools, EachLineSplitsAtItsFirstEquals) {
    // One line for each edge of the split: PATH keeps the second "=" in its value, "=x" has an
    // empty name, spaces round the "=" stay on both sides, A comes twice and the later value wins,
    // and the last line has no line end.
    WriteFile(Bundle() + ENV_FILE,
              "PATH=C:\\a=b\r\n"
              "=x\r\n"
              "KEY=\r\n"
              "SPACED = value\r\n"
              "no equals here\r\n"
              "\r\n"
              "A=1\r\n"
              "A=2\r\n"
              "LAST=no line end");
    struct Case {
        const char* name;
        const char* value;  // null: undefined
    } cases[] = {
        {"PATH", "C:\\a=b"}, {"", "x"},           {"KEY", ""},          {"SPACED ", " value"},
        {"SPACED", nullptr}, {"A", "2"},          {"LAST", "no line end"}, {"no equals here", nullptr},
        {"path", nullptr},
    };
    for (const Case& c : cases) {
        const qn::Value v = Var(c.name);
        // The null test comes first because a null pointer cannot be compared with a string. The
        // kind check in the other branch keeps KEY, found with an empty value, apart from a name
        // that was not found.
        if (c.value == nullptr) {
            EXPECT_EQ(v.Kind(), uint32_t(VALUE_UNDEFINED)) << "[" << c.name << "]";
        } else {
            EXPECT_EQ(v.Kind(), uint32_t(VALUE_STRING)) << "[" << c.name << "]";
            EXPECT_EQ(rig::Text(v), c.value) << "[" << c.name << "]";
        }
    }
    // Nine lines give six names: two have no "=" and the two A lines share one entry.
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "A", "KEY", "LAST", "PATH", "SPACED "}));
    EXPECT_EQ(Call("build_tools_get_env_var", 1.0).Kind(), uint32_t(VALUE_UNDEFINED)) << "a number finds nothing";
    const qn::Value once = Call("build_tools_get_env_var_names");
    EXPECT_TRUE(qn::Equal(once, Call("build_tools_get_env_var_names"))) << "the same array on every call";
}

TEST_F(BuildTools, TheFileIsReadOncePerRunUnlessItsMapGoes) {
    WriteFile(SaveArea() + ENV_FILE, "MODE=first\n");
    EXPECT_EQ(rig::Text(Var("MODE")), "first");
    WriteFile(SaveArea() + ENV_FILE, "MODE=second\n");
    EXPECT_EQ(rig::Text(Var("MODE")), "first") << "read once";
    // The function hands out the map that the lookups use. With that map destroyed, the next
    // lookup has to read the file again and so sees the second text.
    Builtin("ds_map_destroy", Call("__build_tools_get_env_var_map"));
    EXPECT_EQ(rig::Text(Var("MODE")), "second") << "a destroyed map is read again";
}

TEST_F(BuildTools, AMissingFileGivesNothingAndIsNotLookedForAgain) {
    ExpectConsoleError(std::string("Failed to open file: ") + ENV_FILE);
    EXPECT_EQ(Var("PATH").Kind(), uint32_t(VALUE_UNDEFINED));
    {
        // The block ends the life of names before End() closes the game below.
        const qn::Value names = Call("build_tools_get_env_var_names");
        EXPECT_EQ(names.Kind(), uint32_t(VALUE_ARRAY));
        EXPECT_EQ(qn::ArrayLength(names), 0);
    }
    // The file now exists, so an undefined answer here shows that the failed first read is
    // remembered.
    WriteFile(Bundle() + ENV_FILE, "PATH=/bin\n");
    EXPECT_EQ(Var("PATH").Kind(), uint32_t(VALUE_UNDEFINED)) << "made later in the run: still nothing";
    End();
    size_t lines = 0;
    // Counts the message in the whole run's output. Three lookups were made, and one message means
    // only one of them tried the file.
    for (size_t at = output.find("Failed to open file: "); at != std::string::npos;
         at = output.find("Failed to open file: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << output;
}

class Dud : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        StartGame();
    }
    // Read this before the next Step: a dud empties its lines each frame.
    std::vector<std::string> Lines(double dud) {
        std::vector<std::string> out;
        const qn::Value lines = Get(dud, "_lines");
        for (int32_t i = 0, n = qn::ArrayLength(lines); i < n; ++i) out.push_back(rig::Text(qn::Element(lines, i)));
        return out;
    }
};

TEST_F(Dud, EveryDudGetsEveryLineInTheOrderOfTheCalls) {
    // No dud exists yet, so this line goes nowhere. It is not kept for later either, as the duds
    // made next start with "first".
    EXPECT_EQ(Call("dud_show_text", Text("nobody listens")).Kind(), uint32_t(VALUE_UNDEFINED));
    const double first = Make(asset::__obj_gdt_dud), second = Make(asset::__obj_gdt_dud);
    EXPECT_EQ(Call("dud_show_text", Text("first")).Kind(), uint32_t(VALUE_UNDEFINED));
    // Values that are not strings are turned to text on the way in: 42.0 becomes "42", 2.5 becomes
    // "2.50" and a missing argument "undefined".
    Call("dud_show_text", 42.0);
    Call("dud_show_text", 2.5);
    Call("dud_show_text");
    const std::vector<std::string> expected = {"first", "42", "2.50", "undefined"};
    EXPECT_EQ(Lines(first), expected);
    EXPECT_EQ(Lines(second), expected);
    // Both arrays were just shown to hold the same four texts, so Equal can only tell them apart
    // by identity.
    EXPECT_FALSE(qn::Equal(Get(first, "_lines"), Get(second, "_lines"))) << "each dud its own lines";
}

}  // namespace debug_tools_build_tools_test
