// The built-in table a game sees once start-up has registered everything: every name with its
// argument count, in registration order. Compiled code links built-ins by name and the table's
// order decides which of two rows of one name wins, so a change to how handlers are written or
// registered must leave this list exactly as it is.
#include <string>

#include "runner/runtime/kit/Script_Kit.h"
#include "tests/startup/Builtin_Table_Expected.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

std::string g_table;

QN_GLOBAL_SCRIPT_FUNCTION(table_snapshot) {
    qn::Frame frame(__func__, self);
    g_table.clear();
    for (int32_t row = 0; row < Function_Count(); ++row) {
        const char* name = nullptr;
        int32_t count = 0;
        Function_GetRow(row, &name, nullptr, &count);
        g_table += std::string(name) + " " + std::to_string(count) + "\n";
    }
    return result;
}

using BuiltinTable = StartupFixture;

TEST_F(BuiltinTable, StartUpRegistersEveryBuiltInWithItsCountInOrder) {
    DataFileDesc d;
    d.gameName = "table_game";
    d.globalScripts = {"qnl_GlobalScript_table_snapshot"};
    d.rooms.push_back(EmptyRoom("rm_table"));
    ASSERT_EQ(Run("-game " + Write(d) + " -headless"), 0) << output;
    EXPECT_EQ(g_table, EXPECTED_BUILTIN_TABLE);
}

}  // namespace
