// The built-in reference the build writes for game authors (qn_reference, docs/REFERENCE.md in the
// build folder) against the tables a started game sees: the same function names, each with the
// arguments, result and summary its row in the built-in tables gives (or the row of another
// spelling with the same handler), the same variables with what they hold, and the totals it
// states. And every registered built-in says what it takes, gives and does, in the signature form
// the reference reads (tools/reference/Reference_Signature.h), and every constant a row names has
// its value in the kit and the reference.
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner/instances/events/Event_Names.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"
#include "tools/reference/Reference_Events.h"
#include "tools/reference/Reference_Signature.h"

namespace {

// What a started game's tables say of each name (the first row of a name is the one a call finds).
struct Described {
    int32_t count = 0;
    std::string signature, summary, sameAs;  // sameAs: the spelling whose row gave the text
};
std::map<std::string, Described> g_functions;
std::map<std::string, std::string> g_variables;  // name: what it holds ("" when its row says nothing)

Described Describe(int32_t row) {
    Described d;
    BuiltinHandler handler = nullptr;
    const char* name = nullptr;
    Function_GetRow(row, &name, &handler, &d.count);
    BuiltinDoc doc = Function_GetDoc(row);
    for (int32_t other = 0; other < Function_Count() && (doc.signature == nullptr || doc.summary == nullptr); ++other) {
        BuiltinHandler its = nullptr;
        const char* otherName = nullptr;
        Function_GetRow(other, &otherName, &its, nullptr);
        const BuiltinDoc found = Function_GetDoc(other);
        if (other != row && its == handler && found.signature != nullptr && found.summary != nullptr) {
            doc = found;
            d.sameAs = otherName;
        }
    }
    if (doc.signature != nullptr) d.signature = doc.signature;
    if (doc.summary != nullptr) d.summary = doc.summary;
    return d;
}

QN_GLOBAL_SCRIPT_FUNCTION(reference_snapshot) {
    qn::Frame frame(__func__, self);
    for (int32_t row = 0; row < Function_Count(); ++row) {
        const char* name = nullptr;
        Function_GetRow(row, &name, nullptr, nullptr);
        if (g_functions.count(name) == 0) g_functions.emplace(name, Describe(row));
    }
    for (int32_t index = 0; index < Variable_BuiltInCount(); ++index) {
        const BuiltinVariableEntry* row = Variable_GetBuiltInRow(index);
        g_variables[Variable_BuiltInName(index)] = row->summary != nullptr ? row->summary : "";
    }
    return result;
}

class BuiltinReference : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        g_functions.clear();
        g_variables.clear();
        DataFileDesc d;
        d.gameName = "reference_game";
        d.globalScripts = {"qnl_GlobalScript_reference_snapshot"};
        d.rooms.push_back(EmptyRoom("rm_reference"));
        ASSERT_EQ(Run("-game " + Write(d) + " -headless"), 0) << output;
        ASSERT_GT(g_functions.size(), 1000u);
    }
};

// The cells of a table row "| a | b | c |", with "\|" read as "|".
std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (line[i] == '|') {
            const size_t first = cell.find_first_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, cell.find_last_not_of(' ') - first + 1));
            cell.clear();
        } else {
            cell += line[i];
        }
    }
    return cells;
}

struct Reference {
    std::map<std::string, std::vector<std::string>> functions, variables;  // name: the row's other cells
    std::string functionTotal, variableTotal;  // the sections' "N functions." and "N variables" lines
};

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
        std::vector<std::string> cells = Cells(line);
        const std::string name = cells[0].substr(1, cells[0].size() - 2);
        cells.erase(cells.begin());
        if (section == "## Built-in functions") r.functions[name] = cells;
        if (section == "## Built-in variables") r.variables[name] = cells;
    }
    return r;
}

// The rows whose table count is not the number of arguments the built-in reads: the count is the
// one the data files were made against, so it stays, and the signature says what is read.
const std::set<std::string> COUNT_IS_NOT_WHAT_IS_READ = {
    "@@NewObject@@", "@@NewProperty@@", "@@NewQNLArray@@", "angle_difference", "array_get_2D", "array_set_2D", "array_set_2D_post", "array_set_2D_pre",
    "network_send_broadcast", "physics_particle_get_data_particle", "physics_particle_group_add_point",
    "physics_particle_group_box", "physics_particle_group_circle", "physics_particle_group_polygon",
    "rollback_define_mock_input", "rollback_join_game", "rollback_leave_game", "rollback_start_game",
    "rollback_sync_on_frame", "skeleton_skin_get", "tilemap_set_height", "tilemap_set_width", "url_get_domain",
};

TEST_F(BuiltinReference, EveryRegisteredBuiltinSaysWhatItTakesGivesAndDoes) {
    std::vector<std::string> silent, faults;
    for (const auto& [name, d] : g_functions) {
        if (d.signature.empty() || d.summary.empty()) {
            silent.push_back(name);
            continue;
        }
        const bool countApart = COUNT_IS_NOT_WHAT_IS_READ.count(name) != 0;
        const reference::Signature s = reference::ParseSignature(d.signature, countApart ? -1 : d.count);
        if (!s.fault.empty()) faults.push_back(name + " \"" + d.signature + "\": " + s.fault);
        if (countApart && reference::ParseSignature(d.signature, d.count).fault.empty())
            faults.push_back(name + ": its count fits its signature, so it is no exception any more");
        // One line, short, as a table cell shows it.
        if (d.summary.find('\n') != std::string::npos || d.summary.size() > 120 || d.summary.back() == '.')
            faults.push_back(name + " summary \"" + d.summary + "\": one line of at most 120 characters, no full stop");
    }
    std::string listed;
    for (size_t i = 0; i < silent.size() && i < 40; ++i) listed += " " + silent[i];
    EXPECT_TRUE(silent.empty()) << silent.size() << " built-ins say nothing of themselves:" << listed;
    for (size_t i = 0; i < faults.size() && i < 40; ++i) ADD_FAILURE() << faults[i];
    std::vector<std::string> quiet;
    for (const auto& [name, summary] : g_variables) {
        if (summary.empty()) quiet.push_back(name);
    }
    listed.clear();
    for (size_t i = 0; i < quiet.size() && i < 40; ++i) listed += " " + quiet[i];
    EXPECT_TRUE(quiet.empty()) << quiet.size() << " built-in variables say nothing of what they hold:" << listed;
}

TEST_F(BuiltinReference, ListsWhatAStartedGameHas) {
    const Reference reference = Read(QN_REFERENCE_FILE);
    std::set<std::string> written, registered;
    for (const auto& [name, cells] : reference.functions) written.insert(name);
    for (const auto& [name, d] : g_functions) registered.insert(name);
    EXPECT_EQ(written, registered);
    for (const auto& [name, d] : g_functions) {
        const auto row = reference.functions.find(name);
        if (row == reference.functions.end() || row->second.size() != 3 || d.signature.empty()) continue;
        const reference::Signature s = reference::ParseSignature(d.signature, d.count);
        const std::string arguments = s.ArgumentsText().empty() ? "-" : s.ArgumentsText();
        EXPECT_EQ(row->second[0], arguments) << name;
        EXPECT_EQ(row->second[1], s.ResultText()) << name;
        EXPECT_EQ(row->second[2], d.sameAs.empty() ? d.summary : "the same as `" + d.sameAs + "`") << name;
    }
    std::set<std::string> variables;
    for (const auto& [name, cells] : reference.variables) {
        variables.insert(name);
        ASSERT_EQ(cells.size(), 3u) << name;
        if (g_variables.count(name) != 0 && !g_variables[name].empty()) {
            EXPECT_EQ(cells[2], g_variables[name]) << name;
        }
    }
    std::set<std::string> registeredVariables;
    for (const auto& [name, summary] : g_variables) registeredVariables.insert(name);
    EXPECT_EQ(variables, registeredVariables);
    EXPECT_EQ(reference.functionTotal.rfind(std::to_string(g_functions.size()) + " functions.", 0), 0u)
        << reference.functionTotal;
    EXPECT_EQ(reference.variableTotal.rfind(std::to_string(g_variables.size()) + " variables", 0), 0u)
        << reference.variableTotal;
}

std::string ReferenceText() {
    std::ifstream in(QN_REFERENCE_FILE);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every constant of the kit's lists and of the generated header's events is listed with its
// value, each mouse sub-kind with the name the runner gives that event.
TEST_F(BuiltinReference, ListsTheKitsConstants) {
    const std::string text = ReferenceText();
    for (const qn::KitList& list : qn::KitLists()) {
        for (const qn::KitConstant& c : list.rows)
            EXPECT_NE(text.find(std::string("| `qn::") + c.name + "` | " + std::to_string(c.value) + " |"),
                      std::string::npos)
                << list.name << ": " << c.name;
    }
    for (const reference::EventConstantList& list : reference::EventConstants()) {
        for (const reference::EventConstant& c : list.rows)
            EXPECT_NE(text.find("| " + std::to_string(c.value) + " | `qn::" + c.name + "` |"), std::string::npos)
                << list.heading << ": " << c.name;
    }
    for (const qn::KitConstant& c : qn::KitMouseEvents())
        EXPECT_NE(text.find(std::string("| `qn::") + c.name + "` | " + std::to_string(c.value) + " | " +
                            MouseEvent_GetName(c.value) + " |"),
                  std::string::npos)
            << c.name;
}

// The cloud built-ins answer an id, but this runner has no cloud service, so no event with that id
// ever comes: their rows say so (they used to promise an asynchronous cloud event).
TEST_F(BuiltinReference, TheCloudRowsPromiseNoEvent) {
    const Reference reference = Read(QN_REFERENCE_FILE);
    for (const char* name : {"cloud_file_save", "cloud_string_save", "cloud_synchronise"}) {
        const auto row = reference.functions.find(name);
        ASSERT_NE(row, reference.functions.end()) << name;
        ASSERT_EQ(row->second.size(), 3u) << name;
        const std::string& summary = row->second[2];
        EXPECT_NE(summary.find("no event follows"), std::string::npos) << name << ": " << summary;
        EXPECT_EQ(summary.find("event says"), std::string::npos) << name << ": " << summary;
    }
}

// A constant a row names in what it says (buffer_grow, "ds_type_map and kin", "phy_joint_*
// fields") is one the kit defines, and so one the reference gives a value: a word of lower-case
// parts joined by "_" that names no built-in function, variable or argument is taken for one, and
// a word ending in "_*" stands for every constant it begins.
TEST_F(BuiltinReference, EveryConstantARowNamesHasAValue) {
    std::set<std::string> constants, names;
    for (const qn::KitList& list : qn::KitLists())
        for (const qn::KitConstant& c : list.rows) constants.insert(c.name);
    for (const reference::EventConstantList& list : reference::EventConstants())
        for (const reference::EventConstant& c : list.rows) constants.insert(c.name);
    std::vector<std::pair<std::string, std::string>> texts;  // (whose, what it says)
    for (const auto& [name, d] : g_functions) {
        names.insert(name);
        for (const reference::SignatureArgument& a : reference::ParseSignature(d.signature, -1).arguments)
            names.insert(a.name);
        texts.emplace_back(name, d.summary);
    }
    for (const auto& [name, summary] : g_variables) {
        names.insert(name);
        texts.emplace_back(name, summary);
    }
    const std::regex word(R"(\b[a-z][a-z0-9]*(?:_[A-Za-z0-9]+)+(_\*)?|\b[a-z][a-z0-9]*_\*)");
    std::vector<std::string> unvalued;
    for (const auto& [whose, said] : texts) {
        for (std::sregex_iterator m(said.begin(), said.end(), word), end; m != end; ++m) {
            const std::string found = m->str();
            if (found.size() > 2 && found.compare(found.size() - 2, 2, "_*") == 0) {
                const std::string prefix = found.substr(0, found.size() - 1);
                const auto first = constants.lower_bound(prefix);
                if (first == constants.end() || first->rfind(prefix, 0) != 0) unvalued.push_back(whose + ": " + found);
            } else if (names.count(found) == 0 && constants.count(found) == 0) {
                unvalued.push_back(whose + ": " + found);
            }
        }
    }
    for (const std::string& u : unvalued) ADD_FAILURE() << "a constant with no value in the kit: " << u;
}

}  // namespace
