// The build's comparison of a manifest with the compiled functions of its game's program
// (qn_datafile --check-code): a line naming a function the program lacks and an event function no
// line binds are each one problem, with the line that would bind it when its name follows the
// convention; everything else agrees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/datafile/DataFile_CodeCheck.h"

namespace {

// obj_wall must stay the second object line, because a test below reaches it as objects[1].
// obj_paddle has no code line, so a collision function of its own can stand unbound. The text ends
// with a newline so that further lines can be appended directly.
const char* const MANIFEST = R"(game check
object obj_ball
object obj_wall
object obj_paddle
script bounce qnl_Script_bounce
event obj_ball step 0 qnl_Object_obj_ball_Step_0
collision obj_ball obj_wall qnl_Object_obj_ball_Collision_obj_wall
room rm_play 640 480 60
instance rm_play obj_ball 10 10
)";

// The program's functions for the manifest above, every line bound.
std::vector<DataFileCompiledFunction> Bound() {
    // The flag is true for an event function and false for a script; only the former is a problem
    // when no line binds it.
    return {{"qnl_Object_obj_ball_Step_0", true},
            {"qnl_Object_obj_ball_Collision_obj_wall", true},
            {"qnl_Script_bounce", false}};
}

// Parses the manifest with extraLines appended and returns what the check finds. Each extra line
// needs its own closing newline.
std::vector<std::string> Problems(const std::vector<DataFileCompiledFunction>& functions,
                                  const std::string& extraLines = "") {
    DataFileDesc desc;
    std::string error;
    // An ASSERT cannot be used here, as it returns without a value and this function returns a
    // vector. After a failed parse the check therefore still runs, on whatever desc then holds.
    EXPECT_TRUE(DataFile_ParseManifest(MANIFEST + extraLines, &desc, &error)) << error;
    return DataFile_CheckCode(desc, functions);
}

TEST(DataFileCodeCheck, AManifestAndItsProgramThatBindEachOtherAgree) {
    EXPECT_TRUE(Problems(Bound()).empty());
    // A script no line names is no problem: a method bound by code has no line.
    std::vector<DataFileCompiledFunction> functions = Bound();
    // The false flag is what keeps this unbound function from being reported.
    functions.push_back({"qnl_Script_anon_obj_ball_Create_0_12", false});
    EXPECT_TRUE(Problems(functions).empty());
    // Nor is a named entry that carries bytecode: it runs on the interpreter.
    DataFileDesc desc;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest(MANIFEST, &desc, &error)) << error;
    // The entry has the same name as the event added next. Without it, that name would have
    // neither bytecode nor a compiled function and would count as a problem.
    desc.bytecode.push_back({"qnl_Object_obj_wall_Create_0", "push.i 6\nconv.i.v\nret.v\n"});
    desc.objects[1].events.push_back({0, 0, "qnl_Object_obj_wall_Create_0"});
    EXPECT_TRUE(DataFile_CheckCode(desc, Bound()).empty());
}

TEST(DataFileCodeCheck, EachFunctionWithoutItsPartnerIsOneProblem) {
    struct Case {
        const char* what;
        std::vector<DataFileCompiledFunction> functions;
        std::string extraLines;
        std::string problem;  // the one problem expected
    };
    auto with = [](DataFileCompiledFunction f) {
        std::vector<DataFileCompiledFunction> functions = Bound();
        functions.push_back(f);
        return functions;
    };
    // Drops the function from the program's side only; the manifest still names it, which makes
    // the mismatch.
    auto without = [](const std::string& name) {
        std::vector<DataFileCompiledFunction> functions;
        for (const DataFileCompiledFunction& f : Bound())
            if (f.name != name) functions.push_back(f);
        return functions;
    };
    // A suggested line is built from the name: qnl_Object_obj_ball_Draw_64 gives object obj_ball,
    // event draw and number 64. With obj_bal, which is no object of the manifest, only the general
    // advice is expected.
    const std::vector<Case> cases = {
        {"an event function of a step no line binds", with({"qnl_Object_obj_ball_Draw_64", true}), "",
         "qnl_Object_obj_ball_Draw_64 is defined, but no line of the manifest binds it, so it would never run: add "
         "the line \"event obj_ball draw 64 qnl_Object_obj_ball_Draw_64\""},
        {"a collision no line binds", with({"qnl_Object_obj_paddle_Collision_obj_ball", true}), "",
         "qnl_Object_obj_paddle_Collision_obj_ball is defined, but no line of the manifest binds it, so it would "
         "never run: add the line \"collision obj_paddle obj_ball qnl_Object_obj_paddle_Collision_obj_ball\""},
        {"an event function of an object the manifest lacks", with({"qnl_Object_obj_bal_Step_0", true}), "",
         "qnl_Object_obj_bal_Step_0 is defined, but no line of the manifest binds it, so it would never run: bind "
         "it with an event, collision or other code line"},
        {"other code of no convention", with({"room_start_code", true}), "",
         "room_start_code is defined, but no line of the manifest binds it, so it would never run: bind it with an "
         "event, collision or other code line"},
        {"an event line whose function is misspelt", Bound(), "event obj_wall create 0 qnl_Object_obj_wal_Create_0\n",
         "qnl_Object_obj_wal_Create_0 is named by the manifest, but the program defines no function of that name"},
        {"a script line the program has no function for", without("qnl_Script_bounce"), "",
         "qnl_Script_bounce is named by the manifest, but the program defines no function of that name"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> problems = Problems(c.functions, c.extraLines);
        // Stops the whole test on a wrong count, since reading problems[0] from an empty list
        // would be undefined.
        ASSERT_EQ(problems.size(), 1u) << c.what;
        // The full text is compared, so rewording a message in the checker means changing these
        // cases too.
        EXPECT_EQ(problems[0], c.problem) << c.what;
    }
}

TEST(DataFileCodeCheck, TheProgramsListIsReadLineByLine) {
    std::vector<DataFileCompiledFunction> functions;
    std::string error;
    // The blank middle line yields no entry, so three lines give two functions.
    ASSERT_TRUE(DataFile_ReadCompiledFunctions("event qnl_Object_a_Step_0\n\nscript qnl_Script_b\n", &functions, &error));
    ASSERT_EQ(functions.size(), 2u);
    EXPECT_TRUE(functions[0].event);
    EXPECT_EQ(functions[1].name, "qnl_Script_b");
    EXPECT_FALSE(functions[1].event);
    // In turn: no kind before the name, a kind without a name, a word too many, and an unknown
    // kind.
    for (const char* bad : {"qnl_Object_a_Step_0\n", "event\n", "event a b\n", "method qnl_Script_b\n"}) {
        functions.clear();
        EXPECT_FALSE(DataFile_ReadCompiledFunctions(bad, &functions, &error)) << bad;
        EXPECT_NE(error.find("line 1 of the compiled functions"), std::string::npos) << error;
    }
}

}  // namespace
