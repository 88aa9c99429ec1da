// The names the script compiler gives compiled code, in one place: every check of a compiled
// name and every name the kit makes reads them here.
//
//   qnl_Script_CarControl              a script, or a constructor (its global is "CarControl")
//   qnl_GlobalScript_scrCar            a script file's top-level code
//   qnl_Object_objCarPlayer_Step_0     an object event: object, event, sub-kind
//   ___struct___                       the class name of a struct literal
#pragma once

#include <cstring>
#include <string_view>

// A macro as well, so that the kit's link macros can paste it onto a name at compile time.
#define QN_SCRIPT_PREFIX_TEXT "qnl_Script_"

inline constexpr std::string_view SCRIPT_NAME_PREFIX = QN_SCRIPT_PREFIX_TEXT;
inline constexpr std::string_view GLOBAL_SCRIPT_NAME_PREFIX = "qnl_GlobalScript_";
// The interpreter reads an event's action number after it.
inline constexpr std::string_view OBJECT_EVENT_NAME_PREFIX = "qnl_Object_";
inline constexpr std::string_view LITERAL_STRUCT_CLASS_NAME = "___struct___";

// Whether text (may be null) begins with prefix.
inline bool Script_NameStartsWith(const char* text, std::string_view prefix) {
    return text != nullptr && std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// The same prefix without its closing '_'.
constexpr std::string_view Script_PrefixStem(std::string_view prefix) { return prefix.substr(0, prefix.size() - 1); }

// Whether a code entry of this name runs with the script convention (self, other, result,
// argument count, arguments) rather than the event one (self, other). The loader compares the
// prefixes without their closing '_' ("qnl_Script", "qnl_GlobalScript"), so "qnl_ScriptFoo" is a
// script too. The code entries and the kit's linker both ask here: were they to disagree, the
// linker would bind a function of one convention to an entry that calls it with the other.
inline bool Script_CodeEntryRunsAsScript(const char* name) {
    return Script_NameStartsWith(name, Script_PrefixStem(SCRIPT_NAME_PREFIX)) ||
           Script_NameStartsWith(name, Script_PrefixStem(GLOBAL_SCRIPT_NAME_PREFIX));
}
