// Every built-in variable row is filled once start-up has run: none is left reading undefined as
// a reserved row, exactly the read-only rows lack a setter, and the rows that start-up feeds (the
// game's folder, the executable's folder, the game's names, lives and health reaching the
// instances) read what the game sees. Seen from a writer-made game's global script.
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "runner/library/game_state/Score_State.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/instances/ReadOnly_Rows_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

// Carries what the probe script finds to the test body: the script fills it while the game runs,
// and the test compares it once Run has returned. An empty list means that no row failed that
// check.
struct TableSeen {
    std::vector<std::string> reserved;
    // Rows without an entry, or whose setter disagrees with ReadOnlyRows in either direction.
    std::vector<std::string> wrongSetter;
    std::string workingDirectory, programDirectory, projectName, displayName;
    double lives = 0;
    bool livesReachInstances = false;
    std::string apiServer;
    std::vector<std::string> neutral;  // rows whose value differs from what they read without the system behind them
};
TableSeen g_table;

QN_BUILTIN_VARIABLE(working_directory);
QN_BUILTIN_VARIABLE(program_directory);
QN_BUILTIN_VARIABLE(game_project_name);
QN_BUILTIN_VARIABLE(game_display_name);
QN_BUILTIN_VARIABLE(lives);
QN_BUILTIN_VARIABLE(rollback_api_server);

// What rows read while nothing behind them has happened: no session, no asynchronous event, no
// window in a headless pass.
struct NeutralRow {
    const char* name;
    uint32_t kind;
    // Compared as a double for the int64 rows too, and not looked at when kind is VALUE_UNDEFINED.
    double value;
};
constexpr NeutralRow NEUTRAL_ROWS[] = {
    {"rollback_current_frame", VALUE_INT64, 0}, {"rollback_confirmed_frame", VALUE_INT64, -1},
    {"rollback_event_id", VALUE_INT64, 0},      {"rollback_game_running", VALUE_BOOL, 0},
    {"rollback_event_param", VALUE_UNDEFINED, 0}, {"async_load", VALUE_REAL, -1},
    {"event_data", VALUE_REAL, -1},             {"event_action", VALUE_REAL, 0},
    {"browser_width", VALUE_REAL, 0},           {"browser_height", VALUE_REAL, 0},
    {"display_aa", VALUE_REAL, 0},              {"os_type", VALUE_REAL, 6},
    {"os_device", VALUE_REAL, -1},              {"os_browser", VALUE_REAL, -1},
    {"webgl_enabled", VALUE_REAL, 1},
};

// Written out on purpose: which rows game code may write is a contract. The instance rows, then
// the global ones.
const std::set<std::string>& ReadOnlyRows() {
    static const std::set<std::string> rows = [] {
        std::set<std::string> all(std::begin(READ_ONLY_INSTANCE_ROWS), std::end(READ_ONLY_INSTANCE_ROWS));
        all.insert({"argument_relative", "argument_count", "debug_mode", "pointer_invalid",
            "pointer_null", "undefined", "NaN", "infinity", "room_first", "room_last", "game_id",
            "game_display_name", "game_project_name", "game_save_id", "working_directory", "temp_directory",
            "program_directory", "instance_count", "instance_id", "background_width", "background_height",
            "view_current", "mouse_x", "mouse_y", "fps", "fps_real", "current_time", "current_year",
            "current_month", "current_day", "current_weekday", "current_hour", "current_minute", "current_second",
            "event_type", "event_number", "event_object", "event_action", "application_surface", "os_type",
            "os_device", "os_version", "os_browser", "browser_width", "browser_height", "rollback_current_frame",
            "rollback_confirmed_frame", "rollback_event_id", "rollback_event_param", "rollback_game_running",
            "rollback_api_server"});
        return all;
    }();
    return rows;
}

std::string ProbeText(const qn::Value& v) { return ZKGetString(&static_cast<const RValue&>(v), 0); }
// Reads the real field without checking the kind, so it fits only a row that holds a real.
double ProbeNumber(const qn::Value& v) { return static_cast<const RValue&>(v).val; }

// Runs as the game's global script. It first walks both row orders for reserved rows and setters,
// then copies the rows that start-up feeds, and last reads the neutral ones.
QN_GLOBAL_SCRIPT_FUNCTION(table_probe) {
    qn::Frame frame(__func__, self);
    for (auto order : {Variable_InstanceRowOrder(), Variable_GlobalRowOrder()}) {
        for (const char* name : order) {
            const int32_t row = Variable_FindBuiltIn(name);
            if (Variable_IsReservedBuiltIn(row)) g_table.reserved.push_back(name);
            const BuiltinVariableEntry* entry = Variable_GetBuiltInRow(row);
            // Equal sides are the failure: a setter on a listed row, or none on an unlisted one.
            // For fps, which is listed, canSet must be false; for lives, which is not, it must be
            // true. The null test comes first, so a missing entry is reported and not
            // dereferenced.
            if (entry == nullptr || entry->canSet == (ReadOnlyRows().count(name) != 0))
                g_table.wrongSetter.push_back(name);
        }
    }
    g_table.workingDirectory = ProbeText(qn::BuiltIn(self, bvar_working_directory));
    g_table.programDirectory = ProbeText(qn::BuiltIn(self, bvar_program_directory));
    g_table.projectName = ProbeText(qn::BuiltIn(self, bvar_game_project_name));
    g_table.displayName = ProbeText(qn::BuiltIn(self, bvar_game_display_name));
    // The fraction shows that the write passes through the row's setter: the test expects 2.6 to
    // read back as 3, where a plain store would give 2.6.
    qn::SetBuiltIn(self, bvar_lives, 2.6);
    g_table.lives = ProbeNumber(qn::BuiltIn(self, bvar_lives));
    g_table.livesReachInstances = Common_Hooks().performOtherEvent != nullptr;
    g_table.apiServer = ProbeText(qn::BuiltIn(self, bvar_rollback_api_server));
    for (const NeutralRow& row : NEUTRAL_ROWS) {
        RValue v = RValue_MakeUnset();
        Variable_GetBuiltIn(self, Variable_FindBuiltIn(row.name), INT32_MIN, &v);
        // An int64 lies in its own field, so the -1 of rollback_confirmed_frame has to come from
        // v64; val serves the other kinds.
        const double number = RValue_Kind(&v) == VALUE_INT64 ? double(v.v64) : v.val;
        // The kind is compared as well as the number, so a real 0 in place of
        // rollback_current_frame's int64 0 counts as a failure.
        if (RValue_Kind(&v) != row.kind || (row.kind != VALUE_UNDEFINED && number != row.value))
            g_table.neutral.push_back(row.name);
        // Freed on each pass, because v is made anew for every row.
        RValue_Free(&v);
    }
    return result;
}

DataFileDesc TableGame() {
    DataFileDesc d;
    d.gameName = "table_game";
    d.displayName = "Table Game";
    // This entry makes the game run table_probe. Without it the lists would stay empty and pass,
    // and only the text, lives and hook checks would fail.
    d.globalScripts = {"qnl_GlobalScript_table_probe"};
    d.rooms.push_back(EmptyRoom("rm_table"));
    return d;
}

class GlobalsWiring : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        // The global outlives a case and its lists only grow, so a repeated run would otherwise
        // see the names left by the last one.
        g_table = TableSeen{};
    }
};

}  // namespace

TEST_F(GlobalsWiring, EveryRowIsFilledAndExactlyTheReadOnlyOnesLackASetter) {
    const std::string game = Write(TableGame());
    ASSERT_EQ(Run("-game " + game + " -headless api_env=rollback.invalid"), 0) << output;
    EXPECT_EQ(g_table.reserved, std::vector<std::string>{});
    EXPECT_EQ(g_table.wrongSetter, std::vector<std::string>{});
    EXPECT_EQ(g_table.workingDirectory, folder.Path() + "/");
    EXPECT_EQ(g_table.programDirectory, folder.Path() + "/");
    EXPECT_EQ(g_table.projectName, "table_game");
    EXPECT_EQ(g_table.displayName, "Table Game");
    EXPECT_EQ(g_table.lives, 3);
    EXPECT_TRUE(g_table.livesReachInstances);
    EXPECT_EQ(g_table.apiServer, "https://rollback.invalid");
    EXPECT_EQ(g_table.neutral, std::vector<std::string>{});
}
