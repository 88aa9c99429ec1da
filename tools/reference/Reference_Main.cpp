// qn_reference OUTPUT: writes the built-in reference of the author guide (docs/AUTHORING.md) as
// Markdown. It registers the runner's tables as start-up does for a data file of our writer and
// prints what is registered: every built-in function with its arguments, its result's kind and
// what it does (each from its row in the built-in tables), every built-in variable with whether
// scripts may set it and what it holds, and the constants a game names (the kit's, and the event
// kinds and sub-kinds), each from the table that holds it.
// The build runs it, so the reference cannot drift from the runner; tests/startup's reference test
// reads the result back against the table a started game sees.
#include <algorithm>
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
#include "tools/reference/Reference_Signature.h"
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

// What the reference says of a row: its own text, or that of the first row with the same handler
// that has one (another spelling of the same built-in), named in sameAs.
struct RowText {
    BuiltinDoc doc;
    const char* sameAs = nullptr;
};

RowText TextOfRow(int32_t row) {
    RowText text{Function_GetDoc(row)};
    if (text.doc.signature != nullptr && text.doc.summary != nullptr) return text;
    BuiltinHandler handler = nullptr;
    Function_GetRow(row, nullptr, &handler, nullptr);
    for (int32_t other = 0; other < Function_Count(); ++other) {
        BuiltinHandler its = nullptr;
        const char* name = nullptr;
        Function_GetRow(other, &name, &its, nullptr);
        const BuiltinDoc doc = Function_GetDoc(other);
        if (other != row && its == handler && doc.signature != nullptr && doc.summary != nullptr)
            return RowText{doc, name};
    }
    return text;
}

// A table cell: "|" would end it.
std::string Cell(const std::string& text) {
    std::string cell;
    for (const char c : text) cell += c == '|' ? std::string("\\|") : std::string(1, c);
    return cell;
}

// Every built-in function by name, as a call by that name reaches it (the first row of the name):
// its arguments, its result's kind and what it does.
void WriteFunctions(std::ostream& out) {
    std::map<std::string, int32_t> functions;
    for (int32_t row = 0; row < Function_Count(); ++row) {
        const char* name = nullptr;
        Function_GetRow(row, &name, nullptr, nullptr);
        functions.emplace(name, row);
    }
    out << "## Built-in functions\n\n"
        << functions.size() << " functions. A game's code calls one after a `QN_BUILTIN(name)` link entry, which\n"
        << "links it by name when the game starts. An argument in brackets may be left out, and one marked\n"
        << "\"...\" stands for any number more; every other argument must be given. The result is a real (a\n"
        << "number: ids and the older built-ins' 1 or 0 for true and false among them), bool, string, array,\n"
        << "struct, method, ref (an instance's reference), pointer, int64, undefined, any (it depends on the\n"
        << "arguments) or none (no result: the call's value is undefined). Names beginning with `@@` are the\n"
        << "entries compiled code calls for literals, not for scripts.\n\n"
        << "| Function | Arguments | Result | What it does |\n|---|---|---|---|\n";
    for (const auto& [name, row] : functions) {
        int32_t count = 0;
        Function_GetRow(row, nullptr, nullptr, &count);
        const RowText text = TextOfRow(row);
        std::string arguments = count < 0 ? "any" : std::to_string(count), result = "?", summary = "?";
        if (text.doc.signature != nullptr) {
            const reference::Signature signature = reference::ParseSignature(text.doc.signature, count);
            arguments = signature.ArgumentsText();
            result = signature.ResultText();
            summary = text.sameAs != nullptr ? std::string("the same as `") + text.sameAs + "`" : text.doc.summary;
        }
        out << "| `" << name << "` | " << Cell(arguments.empty() ? "-" : arguments) << " | " << Cell(result) << " | "
            << Cell(summary) << " |\n";
    }
    out << "\n";
}

const char* Access(const BuiltinVariableEntry& row, int32_t index) {
    if (Variable_IsReservedBuiltIn(index)) return "not built yet: reads undefined";
    return row.setter != nullptr && row.canSet ? "read and write" : "read-only";
}

void WriteVariables(std::ostream& out) {
    std::map<std::string, int32_t> rows;
    for (int32_t index = 0; index < Variable_BuiltInCount(); ++index) rows.emplace(Variable_BuiltInName(index), index);
    out << "## Built-in variables\n\n"
        << rows.size() << " variables, read with `qn::BuiltIn(self, bvar_name)` and written with\n"
        << "`qn::SetBuiltIn` after a `QN_BUILTIN_VARIABLE(name)` link entry. An instance variable belongs to\n"
        << "self (or the instance named); a global one is the same for every instance. Writing a read-only\n"
        << "variable reports an error.\n\n"
        << "| Variable | Of | Access | What it holds |\n|---|---|---|---|\n";
    for (const auto& [name, index] : rows) {
        const BuiltinVariableEntry* row = Variable_GetBuiltInRow(index);
        out << "| `" << name << "` | " << (Variable_IsInstanceBuiltIn(index) ? "instance" : "global") << " | "
            << Access(*row, index) << " | " << Cell(row->summary != nullptr ? row->summary : "?") << " |\n";
    }
    out << "\n";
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
    const tool::Usage usage{"OUTPUT",
                            "Writes the built-in reference (every built-in function and variable a game can link, and\n"
                            "the constants it names) as Markdown to OUTPUT, from the tables the runner registers.\n"};
    if (const int answered = tool::AnswerConventions(argc, argv, usage); answered >= 0) return answered;
    const std::vector<std::string> arguments = tool::Arguments(argc, argv);
    if (arguments.size() != 1) return tool::Refuse(argv[0], usage, "one output file is needed");
    const std::string& output = arguments[0];
    // The tables as start-up registers them for a data file of our writer, which is a version-2 one.
    Game_Header().version2 = true;
    Runner_EarlyInit();
    InitQNLFunctions();
    std::ostringstream text;
    text << "# Built-in reference\n\n"
         << "Written by qn_reference from the tables the runner registers at start; the build makes it, so\n"
         << "it lists exactly what a game's code can link. See AUTHORING.md for how a game uses them.\n\n";
    WriteFunctions(text);
    WriteVariables(text);
    WriteConstants(text);
    std::ofstream out(output, std::ios::binary);
    out << text.str();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", tool::Name(argv[0]), output.c_str());
        return 1;
    }
    return 0;
}
