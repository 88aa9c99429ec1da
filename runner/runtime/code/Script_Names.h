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
// No caller yet: the interpreter reads an event's action number after it.
inline constexpr std::string_view OBJECT_EVENT_NAME_PREFIX = "qnl_Object_";
inline constexpr std::string_view LITERAL_STRUCT_CLASS_NAME = "___struct___";

// Whether text (may be null) begins with prefix.
inline bool Script_NameStartsWith(const char* text, std::string_view prefix) {
    return text != nullptr && std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// The same prefix without its closing '_': the loader's test of whether a code entry runs as a
// script compares only that many characters.
constexpr std::string_view Script_PrefixStem(std::string_view prefix) { return prefix.substr(0, prefix.size() - 1); }
