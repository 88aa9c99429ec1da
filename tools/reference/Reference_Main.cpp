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
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Names.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/Runner_Startup.h"
#include "tools/common/Tool_CommandLine.h"
#include "tools/reference/Reference_Calls.h"
#include "tools/reference/Reference_Tables.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

struct Named {
    const char* name;
    int32_t value;
};

// Compiled event functions are named qnl_Object_<object>_<part>_<sub-kind> by convention.
struct EventKindRow {
    int32_t kind;
    const char* functionPart;
};
constexpr EventKindRow EVENT_KINDS[] = {
    {EVENT_TYPE_CREATE, "Create"},   {EVENT_TYPE_DESTROY, "Destroy"},    {EVENT_TYPE_ALARM, "Alarm"},
    {EVENT_TYPE_STEP, "Step"},       {EVENT_TYPE_COLLISION, "Collision"}, {EVENT_TYPE_KEYBOARD, "Keyboard"},
    {EVENT_TYPE_MOUSE, "Mouse"},     {EVENT_TYPE_OTHER, "Other"},        {EVENT_TYPE_DRAW, "Draw"},
    {EVENT_TYPE_KEY_PRESS, "KeyPress"}, {EVENT_TYPE_KEY_RELEASE, "KeyRelease"}, {EVENT_TYPE_CLEANUP, "CleanUp"},
    {EVENT_TYPE_PRE_CREATE, "PreCreate"},
};
constexpr Named STEP_SUB_KINDS[] = {{"step", STEP_NORMAL}, {"begin step", STEP_BEGIN}, {"end step", STEP_END}};
constexpr Named DRAW_SUB_KINDS[] = {
    {"draw", DRAW_NORMAL},       {"draw GUI", DRAW_GUI},         {"draw begin", DRAW_BEGIN},
    {"draw end", DRAW_END},      {"draw GUI begin", DRAW_GUI_BEGIN}, {"draw GUI end", DRAW_GUI_END},
    {"pre-draw", DRAW_PRE},      {"post-draw", DRAW_POST},
};

std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", unsigned(value));
    return text;
}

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

void WriteNamed(std::ostream& out, const char* heading, const char* intro, std::span<const Named> rows) {
    out << "### " << heading << "\n\n" << intro << "\n\n| Name | Value |\n|---|---|\n";
    for (const Named& row : rows) out << "| " << row.name << " | " << row.value << " |\n";
    out << "\n";
}

// A list of the kit's constants: `qn::name`, its value, and what else the runner calls it.
void WriteKitList(std::ostream& out, const char* heading, const char* intro, std::span<const qn::KitConstant> rows,
                  const char* (*named)(int32_t) = nullptr) {
    out << "### " << heading << "\n\n" << intro << "\n\n| Name | Value |" << (named ? " Named |" : "")
        << "\n|---|---|" << (named ? "---|" : "") << "\n";
    for (const qn::KitConstant& c : rows) {
        out << "| `qn::" << c.name << "` | " << c.value << " |";
        if (named) out << " " << named(c.value) << " |";
        out << "\n";
    }
    out << "\n";
}

void WriteKitConstants(std::ostream& out) {
    out << "### Colours\n\n"
        << "`qn::c_*` (Script_Kit_Constants.h), as the drawing built-ins take them: 0xBBGGRR, red in the\n"
        << "low byte.\n\n| Name | Value | Hex |\n|---|---|---|\n";
    for (const qn::KitConstant& c : qn::KitColours())
        out << "| `qn::" << c.name << "` | " << c.value << " | " << Hex(c.value) << " |\n";
    out << "\n### Keys\n\n"
        << "`qn::vk_*` (Script_Kit_Constants.h), the codes of `keyboard_check` and kin and the sub-kinds of\n"
        << "keyboard, key-press and key-release events, with the name error messages give the key. A letter\n"
        << "or digit is its upper-case character (`qn::KeyOf('w')` is 87, as `ord(\"W\")`).\n\n"
        << "| Name | Value | Named |\n|---|---|---|\n";
    for (const qn::KitConstant& k : qn::KitKeys()) {
        const char* shown = Key_GetName(k.value);
        out << "| `qn::" << k.name << "` | " << k.value << " | " << (std::strcmp(shown, "<unknown>") != 0 ? shown : "")
            << " |\n";
    }
    out << "\n";
}

void WriteEventKinds(std::ostream& out) {
    std::map<int32_t, std::string> words;
    for (const DataFileEventKindWord& w : DataFile_EventKindWords()) words[w.kind] = w.word;
    out << "### Event kinds\n\n"
        << "The manifest's `event OBJECT KIND SUBKIND FUNCTION` line names the kind by its word or number;\n"
        << "the compiled function is named `<object>_<part>_<sub-kind>` by convention\n"
        << "(`QN_EVENT_FUNCTION(obj_player_Step_0)` defines `qnl_Object_obj_player_Step_0`). A collision\n"
        << "event's sub-kind is the other object, bound with a `collision OBJECT OTHER FUNCTION` line.\n\n"
        << "| Kind | Manifest word | Function part |\n|---|---|---|\n";
    for (const EventKindRow& k : EVENT_KINDS) {
        const auto word = words.find(k.kind);
        out << "| " << k.kind << " | " << (word != words.end() ? word->second : "(its number)") << " | "
            << k.functionPart << " |\n";
    }
    out << "\n";
    WriteNamed(out, "Step sub-kinds", "The steps of a frame, in the order they run: begin, then step, then end.",
               STEP_SUB_KINDS);
    WriteNamed(out, "Draw sub-kinds", "The draw events of a frame.", DRAW_SUB_KINDS);
    WriteKitList(out, "Mouse sub-kinds",
                 "The sub-kinds of the mouse event (kind 6): a button held, pressed or released over the\n"
                 "instance, the pointer entering or leaving it, the same buttons anywhere in the room (global),\n"
                 "the wheel, and the joysticks.",
                 qn::KitMouseEvents(), MouseEvent_GetName);
    out << "### Other sub-kinds\n\nThe sub-kinds of the other event (kind " << EVENT_TYPE_OTHER
        << "); from " << ASYNC_EVENT_FIRST << " up the asynchronous events.\n\n| Sub-kind | Event |\n|---|---|\n";
    for (int32_t sub = 0; sub <= ASYNC_EVENT_LAST; ++sub) {
        const char* name = sub >= ASYNC_EVENT_FIRST ? AsyncEvent_GetName(sub) : OtherEvent_GetName(sub);
        if (std::strcmp(name, "<unknown>") != 0) out << "| " << sub << " | " << name << " |\n";
    }
    out << "\n";
}

void WriteConstants(std::ostream& out) {
    out << "## Constants\n\n"
        << "The kit names these (runner/runtime/kit/Script_Kit_Constants.h): `qn::c_yellow`, `qn::mb_left` and\n"
        << "the rest.\n\n";
    WriteKitList(out, "Instance keywords",
                 "Where a built-in takes an instance, an object or one of these. In a compiled function `self`\n"
                 "and `other` are also its parameters, the instances themselves.",
                 qn::KitInstanceKeywords());
    WriteKitConstants(out);
    WriteKitList(out, "Mouse buttons", "The buttons of `mouse_check_button` and kin (`mb_any`: any of them, `mb_none`: none).",
                 qn::KitMouseButtons());
    WriteKitList(out, "Text alignments", "The alignments of `draw_set_halign` (left, center, right) and `draw_set_valign`\n"
                 "(top, middle, bottom).", qn::KitTextAlignments());
    WriteKitList(out, "Blend modes", "The modes of `gpu_set_blendmode` (normal, add, max, subtract), then the factors of\n"
                 "`gpu_set_blendmode_ext` and `gpu_set_blendmode_ext_sepalpha`.", qn::KitBlendModes());
    WriteKitList(out, "Gamepad inputs", "The buttons and axes of `gamepad_button_check`, `gamepad_axis_value` and kin.",
                 qn::KitGamepadInputs());
    WriteEventKinds(out);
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
    WriteFunctions(text, functions);
    WriteVariables(text, variables);
    WriteConstants(text);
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
