// qn_reference OUTPUT: writes the built-in reference of the author guide (docs/AUTHORING.md) as
// Markdown. It registers the runner's tables as start-up does for a data file of our writer and
// prints what is registered: every built-in function with its arguments, its result's kind and
// what it does (each from its row in the built-in tables), every built-in variable with whether
// scripts may set it and what it holds, and the constants a game names (the kit's, and the event
// kinds and sub-kinds), each from the table that holds it.
// The build runs it, so the reference cannot drift from the runner; tests/startup's reference test
// reads the result back against the table a started game sees.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "runner/gamedata/GameData_Header.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/Runner_Startup.h"
#include "tools/common/Tool_CommandLine.h"
#include "tools/reference/Reference_Calls.h"
#include "tools/reference/Reference_Constants.h"
#include "tools/reference/Reference_Tables.h"

namespace {

// A table cell: "|" would end it.
std::string Cell(const std::string& text) {
    std::string cell;
    for (const char c : text) cell += c == '|' ? std::string("\\|") : std::string(1, c);
    return cell;
}

// The heading of an area's functions, and the anchor a link to it takes.
std::string AreaHeading(const std::string& area) { return "Functions: " + (area.empty() ? std::string("other") : area); }
std::string AreaAnchor(const std::string& area) {
    std::string anchor;
    for (const char c : AreaHeading(area))
        if (c == ' ')
            anchor += '-';
        else if (c != ':')
            anchor += char(std::tolower(static_cast<unsigned char>(c)));
    return anchor;
}

void WriteFunctionRow(std::ostream& out, const reference::Function& f) {
    std::string arguments = f.count < 0 ? "any" : std::to_string(f.count), result = "?", summary = "?";
    if (f.doc.signature != nullptr) {
        arguments = f.signature.ArgumentsText();
        result = f.signature.ResultText();
        summary = f.sameAs != nullptr ? std::string("the same as `") + f.sameAs + "`" : f.doc.summary;
    }
    out << "| `" << f.name << "` | " << Cell(arguments.empty() ? "-" : arguments) << " | " << Cell(result) << " | "
        << Cell(summary) << " |\n";
}

// Every built-in function by name, as a call by that name reaches it (the first row of the name):
// an index of all of them by name, then each area's with its arguments, its result's kind and what
// it does.
void WriteFunctions(std::ostream& out, const std::vector<reference::Function>& functions) {
    out << "## Built-in functions\n\n"
        << functions.size() << " functions. A game's code calls one as `qn::fn::name(self, other, arguments...)`\n"
        << "(runner/runtime/kit/Script_Kit_Builtins.h, which the build writes from the same rows as this\n"
        << "list), or through a `QN_BUILTIN(name)` link entry with `qn::Call`. An argument in brackets may be\n"
        << "left out, and one marked \"...\" stands for any number more; every other argument must be given.\n"
        << "The result is a real (a number: ids and the older built-ins' 1 or 0 for true and false among\n"
        << "them), bool, string, array, struct, method, ref (an instance's reference), pointer, int64,\n"
        << "undefined, any (it depends on the arguments) or none (no result: the call's value is undefined,\n"
        << "and its `qn::fn` function gives nothing). Names beginning with `@@` are the entries compiled\n"
        << "code calls for literals, not for scripts. The functions are grouped by the area that registers\n"
        << "them; the index lists them all by name.\n\n";
    std::map<std::string, std::vector<const reference::Function*>> byArea;
    for (const reference::Function& f : functions) byArea[f.area].push_back(&f);
    out << "### Index\n\n";
    std::string initial;
    for (const reference::Function& f : functions) {
        const char c = char(std::tolower(static_cast<unsigned char>(f.name[0])));
        const std::string letter = c >= 'a' && c <= 'z' ? std::string(1, c) : std::string("other");
        if (letter != initial) {
            out << (initial.empty() ? "" : "\n") << "- **" << letter << "**:";
            initial = letter;
        } else {
            out << ",";
        }
        out << " [`" << f.name << "`](#" << AreaAnchor(f.area) << ")";
    }
    out << "\n\n";
    for (const auto& [area, rows] : byArea) {
        out << "### " << AreaHeading(area) << "\n\n" << rows.size()
            << " functions.\n\n| Function | Arguments | Result | What it does |\n|---|---|---|---|\n";
        for (const reference::Function* f : rows) WriteFunctionRow(out, *f);
        out << "\n";
    }
}

const char* Access(const reference::Variable& v) {
    if (v.reserved) return "not built yet: reads undefined";
    return v.writable ? "read and write" : "read-only";
}

void WriteVariables(std::ostream& out, const std::vector<reference::Variable>& variables) {
    out << "## Built-in variables\n\n"
        << variables.size() << " variables, read with `qn::get::name(self)` and written with\n"
        << "`qn::set::name(self, value)` (Script_Kit_Builtins.h), or through a `QN_BUILTIN_VARIABLE(name)` link\n"
        << "entry with `qn::BuiltIn` and `qn::SetBuiltIn`. An instance variable belongs to self (or the\n"
        << "instance named); a global one is the same for every instance. A read-only variable has no\n"
        << "`qn::set` writer, and writing one through its link entry reports an error.\n\n"
        << "| Variable | Of | Access | What it holds |\n|---|---|---|---|\n";
    for (const reference::Variable& v : variables)
        out << "| `" << v.name << "` | " << (v.instance ? "instance" : "global") << " | " << Access(v) << " | "
            << Cell(v.summary != nullptr ? v.summary : "?") << " |\n";
    out << "\n";
}

// What a newcomer to these built-ins trips on; tests/startup's calls test holds the built-ins to it.
constexpr const char* CONVENTIONS = R"(## Conventions a newcomer trips on

- Text counts its characters from 1: `string_char_at(s, 1)` is the first. `string_char_at`,
  `string_ord_at`, `string_byte_at`, `string_copy` and `string_insert` take an index of 0 as 1, but
  `string_delete` deletes nothing from an index below 1.
- A number's text (`string`, `qn::Value::Text()`) is whole without a fraction and otherwise has two
  decimals: `string(1.5)` is "1.50". In `string_format(value, total, decimals)`, total is the width
  of the whole-number part, padded with spaces on the left, not of the whole text.
- `json_parse` gives JSON's true and false as the reals 1 and 0, not as bools, as most of the
  older built-ins answer truth.
- `median` of an even count is the higher of the two middle numbers: `median(1, 2, 3, 4)` is 3.
- Directions are degrees counter-clockwise from the right while y grows down the screen:
  `point_direction(0, 0, 0, -10)`, up the screen, is 90, and `point_direction(0, 0, 0, 10)` is 270.
- Under `-noaudio` every audio built-in returns at once and answers nothing: `audio_play_sound` gives
  undefined, not a voice's id, and so do `audio_exists`, `audio_is_playing`, `audio_sound_length` and
  the rest; only `audio_system_is_available` (true), `audio_sound_is_playable` (0) and
  `audio_stop_recording` (-1) answer. Test an answer with `is_undefined` before comparing it.
- `game_set_speed` before the first room (in a global script) does not last: once the game is
  prepared, the data file's speed (the manifest's `speed` line) replaces it. Set it in the first
  room's creation code or in an instance's Create event.

)";

// Writes the file unless it already holds the text, so that what includes it is not compiled again
// when nothing in it changed.
bool WriteIfChanged(const std::string& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream held;
        held << in.rdbuf();
        if (in && held.str() == text) return true;
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const tool::Usage usage{"[--call-header FILE] OUTPUT",
                            "Writes the built-in reference (every built-in function and variable a game can link, and\n"
                            "the constants it names) as Markdown to OUTPUT, from the tables the runner registers.\n"
                            "--call-header also writes FILE, the kit's header of one checked call per built-in\n"
                            "function and a reader and a writer per built-in variable; a header that would not\n"
                            "change is left as it is.\n"};
    if (const int answered = tool::AnswerConventions(argc, argv, usage, {"--call-header FILE"}); answered >= 0)
        return answered;
    std::vector<std::string> arguments;
    std::string callHeader;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--call-header") {
            if (i + 1 == argc) return tool::Refuse(argv[0], usage, "--call-header needs a file");
            callHeader = argv[++i];
        } else {
            arguments.push_back(word);
        }
    }
    if (arguments.size() != 1) return tool::Refuse(argv[0], usage, "one output file is needed");
    const std::string& output = arguments[0];
    // The tables as start-up registers them for a data file of our writer, which is a version-2 one.
    Game_Header().version2 = true;
    Runner_EarlyInit();
    InitQNLFunctions();
    const std::vector<reference::Function> functions = reference::Functions();
    const std::vector<reference::Variable> variables = reference::Variables();
    std::ostringstream text;
    text << "# Built-in reference\n\n"
         << "Written by qn_reference from the tables the runner registers at start; the build makes it, so\n"
         << "it lists exactly what a game's code can link. See AUTHORING.md for how a game uses them.\n\n";
    text << CONVENTIONS;
    WriteFunctions(text, functions);
    WriteVariables(text, variables);
    reference::WriteConstants(text);
    std::ofstream out(output, std::ios::binary);
    out << text.str();
    out.close();
    if (!out ||
        (!callHeader.empty() && !WriteIfChanged(callHeader, reference::CallHeader(functions, variables)))) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool::Name(argv[0]),
                     (callHeader.empty() ? output : output + " or " + callHeader).c_str());
        return 1;
    }
    return 0;
}
