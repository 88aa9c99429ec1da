// The built-in reference the build writes for game authors (qn_reference, docs/REFERENCE.md in the
// build folder) against the tables a started game sees: the same function names with the count a
// call by that name reaches, the same variable names, and the totals it states.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "runner/runtime/kit/Script_Kit.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

std::map<std::string, int32_t> g_functions;  // a name's first row wins, as a call by name finds it
std::set<std::string> g_variables;

QN_GLOBAL_SCRIPT_FUNCTION(reference_snapshot) {
    qn::Frame frame(__func__, self);
    for (int32_t row = 0; row < Function_Count(); ++row) {
        const char* name = nullptr;
        int32_t count = 0;
        Function_GetRow(row, &name, nullptr, &count);
        g_functions.emplace(name, count);
    }
    for (int32_t index = 0; index < Variable_BuiltInCount(); ++index) g_variables.insert(Variable_BuiltInName(index));
    return result;
}

struct Reference {
    std::map<std::string, int32_t> functions;
    std::set<std::string> variables;
    std::string functionTotal, variableTotal;  // the sections' "N functions." and "N variables" lines
};

// The rows of the two tables: "| `name` | count |" under "## Built-in functions", "| `name` | ..."
// under "## Built-in variables".
Reference Read(const std::string& path) {
    Reference r;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) {
            section = line;
            continue;
        }
        if (line.rfind("| `", 0) != 0) {
            if (section == "## Built-in functions" && r.functionTotal.empty() && !line.empty()) r.functionTotal = line;
            if (section == "## Built-in variables" && r.variableTotal.empty() && !line.empty()) r.variableTotal = line;
            continue;
        }
        const size_t end = line.find('`', 3);
        const std::string name = line.substr(3, end - 3);
        std::istringstream rest(line.substr(end + 1));
        std::string bar, count;
        rest >> bar >> count;
        if (section == "## Built-in functions") r.functions[name] = count == "any" ? -1 : std::stoi(count);
        if (section == "## Built-in variables") r.variables.insert(name);
    }
    return r;
}

using BuiltinReference = StartupFixture;

TEST_F(BuiltinReference, ListsTheNamesAndCountsAStartedGameHas) {
    DataFileDesc d;
    d.gameName = "reference_game";
    d.globalScripts = {"qnl_GlobalScript_reference_snapshot"};
    d.rooms.push_back(EmptyRoom("rm_reference"));
    ASSERT_EQ(Run("-game " + Write(d) + " -headless"), 0) << output;
    ASSERT_GT(g_functions.size(), 1000u);

    const Reference reference = Read(QN_REFERENCE_FILE);
    EXPECT_EQ(reference.functions, g_functions);
    EXPECT_EQ(reference.variables, g_variables);
    EXPECT_EQ(reference.functionTotal.rfind(std::to_string(g_functions.size()) + " functions.", 0), 0u)
        << reference.functionTotal;
    EXPECT_EQ(reference.variableTotal.rfind(std::to_string(g_variables.size()) + " variables", 0), 0u)
        << reference.variableTotal;
}

}  // namespace
