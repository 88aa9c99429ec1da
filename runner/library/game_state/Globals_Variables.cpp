/*
 * Supplies the getters and setters behind the engine's built-in script variables and registers
 * them by name. A getter fills the result and a setter takes the value; both answer true, or false
 * after an error has been reported. Most hold no state and ask another module at each read: the
 * running script's arguments, the game header, the clock, the system or the error state. The
 * working and program folders are kept here instead, so Globals_SetWorkingDirectory and
 * Globals_SetProgramDirectory have to run before scripts read them, and Globals_ResetEnvironment
 * forgets both.
 */
#include "runner/library/game_state/Globals_Variables.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

#include <string>
#include "runner/library/system/OS_Info.h"

#include "runner/gamedata/GameData_Header.h"
#include "runner/library/files/SaveArea.h"
#include "runner/library/math/Date_Now.h"
#include "runner/runtime/code/Script_Arguments.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/Error_Flags.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Convert.h"

namespace {

// Wraps a function that makes a value into a getter. The maker is a template argument, so each
// constant becomes a plain function of its own that fits the registration call; object and index
// are ignored.
template <auto Make>
bool Constant(ZKObjectBase*, int32_t, RValue* result) {
    *result = Make();
    return true;
}
RValue Undefined() { return RValue_MakeUndefined(); }
RValue PointerNull() { return RValue_MakePtr(nullptr); }
// Built as a pointer first so the kind is right, then all 64 bits of the payload are set, which
// keeps it different from pointer_null.
RValue PointerInvalid() {
    RValue v = RValue_MakePtr(nullptr);
    v.v64 = ~uint64_t(0);
    return v;
}
// The bits are written directly, so the result is one fixed pattern: exponent all ones and the top
// fraction bit set, which is a quiet NaN in IEEE 754 doubles.
RValue QuietNaN() {
    RValue v = RValue_MakeReal(0);
    v.v64 = 0x7FF8000000000000ull;
    return v;
}
RValue Infinity() { return RValue_MakeReal(std::numeric_limits<double>::infinity()); }
// Serves every variable here that reads as a fixed 0: argument_relative and the two transition
// variables.
RValue Zero() { return RValue_MakeReal(0); }

// Room transitions do not exist; the kind stays 0 whatever is written.
bool SetTransitionKind(ZKObjectBase*, int32_t, RValue*) {
    DebugConsole->Printf("%s", "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                               "SV_TransitionKind() .\n");
    // The write counts as done although the value is dropped, so a script that sets the variable
    // carries on.
    return true;
}
// Accepts the value and drops it, without the console line that SetTransitionKind prints.
bool SetTransitionSteps(ZKObjectBase*, int32_t, RValue*) { return true; }

bool GetErrorOccurred(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Error_Occurred() ? 1 : 0);
    return true;
}
// The value is read in full before the flag changes, so a value that is no number changes nothing.
bool SetErrorOccurred(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (RValue_Kind(value) == VALUE_REAL) {
        number = value->val;
    } else {
        // RValue_ToReal hands back only a number, so a failed conversion is recognised by the
        // report count having changed across the call.
        const uint32_t reports = Error_ReportCount();
        number = RValue_ToReal(value);
        if (Error_ReportCount() != reports) return false;
    }
    // The cut is at one half: 0.5 and 1 set the flag, while 0.4, -1 and NaN clear it.
    Error_SetOccurred(number >= 0.5);
    return true;
}
bool GetErrorLast(ZKObjectBase*, int32_t, RValue* result) {
    RValue_InitString(result, Error_LastText());
    return true;
}
// Only a string is an error text; anything else is refused and the text kept.
bool SetErrorLast(ZKObjectBase*, int32_t, RValue* value) {
    // The kind is tested before pRefString is touched, because that field means something only in
    // a string value.
    if (RValue_Kind(value) != VALUE_STRING) {
        Error_Report("error_last can only be set to a string, not %s", RValue_KindName(value));
        return false;
    }
    // A string value may carry no RefString; null is then passed on in place of a text.
    const char* text = value->pRefString != nullptr ? value->pRefString->text : nullptr;
    Error_SetLastText(text);
    return true;
}

bool GetCurrentTime(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(double(Timing_GetGameMicroseconds() / 1000));
    return true;
}
// Makes one getter per calendar field from a function that picks the field. Nothing is kept
// between reads: each one calls Date_GetNow again.
template <int (*Field)(const struct tm&)>
bool DateField(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Field(Date_GetNow()));
    return true;
}
// tm_year counts from 1900, so 125 stands for 2025.
int Year(const struct tm& t) { return t.tm_year + 1900; }
// tm_mon runs from 0, so January's 0 becomes 1; tm_mday below already starts at 1 and needs no
// shift.
int Month(const struct tm& t) { return t.tm_mon + 1; }
int Day(const struct tm& t) { return t.tm_mday; }
// tm_wday is already 0 for Sunday, so it passes through unchanged.
int Weekday(const struct tm& t) { return t.tm_wday; }
int Hour(const struct tm& t) { return t.tm_hour; }
int Minute(const struct tm& t) { return t.tm_min; }
int Second(const struct tm& t) { return t.tm_sec; }

// ---- the running function's arguments ----

constexpr const char* ARGUMENT_NOT_PROVIDED = "illegal access of argument, argument is not provided to script";

// Here the array index is the argument number, so argument[3] reads the fourth argument. The index
// is passed on as it came, without the fallback to 0 that SetArgument has, and a missing argument
// is an error that leaves the result unfilled.
bool GetArgument(ZKObjectBase*, int32_t index, RValue* result) {
    const RValue* argument = ScriptArguments_At(ScriptArguments_Current(), index);
    if (argument == nullptr) {
        Error_Report("%s", ARGUMENT_NOT_PROVIDED);
        return false;
    }
    RValue_InitCopy(result, argument);
    return true;
}
// Indices outside the sixteen write argument 0. Only the values passed exist: writing past them is
// reported and stores nothing.
bool SetArgument(ZKObjectBase*, int32_t index, RValue* value) {
    // An index of 16 or -1 becomes 0 before the slot is looked up, so such a write lands in the
    // first argument, if one was passed.
    if (index < 0 || index > 15) index = 0;
    RValue* slot = ScriptArguments_WritableSlot(ScriptArguments_Current(), index);
    if (slot == nullptr) {
        Error_Report("%s", ARGUMENT_NOT_PROVIDED);
        return false;
    }
    RValue_Assign(slot, value);
    return true;
}

// Reads argument N, where N is fixed by the variable's name and the index selects an element
// inside that argument: argument2[5] has N = 2 and index 5. A missing argument gives undefined
// without an error, unlike GetArgument, so scripts can test for optional arguments.
template <int32_t N>
bool GetArgumentN(ZKObjectBase* self, int32_t index, RValue* result) {
    RValue* argument = ScriptArguments_At(ScriptArguments_Current(), N);
    if (argument == nullptr) {
        *result = RValue_MakeUndefined();
        return true;
    }
    // ARRAY_INDEX_WHOLE marks an access without an index, which copies the argument itself,
    // whatever its kind.
    if (index == ARRAY_INDEX_WHOLE) {
        RValue_InitCopy(result, argument);
        return true;
    }
    return Variable_AccessArrayElement(result, argument, self, index, false, false);
}
// The write side of GetArgumentN, but stricter: an argument that was not passed has no slot, so
// the write is reported and fails where the read would give undefined.
template <int32_t N>
bool SetArgumentN(ZKObjectBase* self, int32_t index, RValue* value) {
    RValue* slot = ScriptArguments_WritableSlot(ScriptArguments_Current(), N);
    if (slot == nullptr) {
        Error_Report("%s", ARGUMENT_NOT_PROVIDED);
        return false;
    }
    if (index == ARRAY_INDEX_WHOLE) {
        RValue_Assign(slot, value);
        return true;
    }
    // With an index the value goes into one element of what the slot holds, and the outcome of
    // that call becomes the setter's own.
    return Variable_SetSlot(slot, value, self, index);
}

bool GetArgumentCount(ZKObjectBase*, int32_t, RValue* result) {
    // This is null when no script's arguments are current, and the count then reads as 0.
    const ScriptArguments* arguments = ScriptArguments_Current();
    // A compiled function keeps a count below zero as it came; it passed none.
    *result = RValue_MakeReal(arguments != nullptr && arguments->count > 0 ? arguments->count : 0);
    return true;
}

// ---- the game and where it lives ----

std::string g_workingDirectory;
// Kept apart from the text because an empty folder is a valid outcome: a game file named without a
// folder leaves the text empty but still counts as set.
bool g_workingDirectorySet = false;
std::string g_programDirectory;

// A folder as scripts see it: with its separator at the end, so names can be appended. An empty
// folder is the current one.
void SetDirectory(RValue* result, const std::string& folder) {
    std::string text = folder.empty() ? std::string("./") : folder;
    if (text.back() != '/' && text.back() != '\\') text += '/';
    RValue_InitString(result, text.c_str());
}

// The header stores the opposite sense: quiet set reads as 0, quiet clear as 1.
bool GetDebugMode(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Game_Header().quiet ? 0 : 1);
    return true;
}
bool GetGameId(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Game_Header().gameId);
    return true;
}
bool GetDisplayName(ZKObjectBase*, int32_t, RValue* result) {
    // The header may hold no name; an empty string is given then, so the variable is a string
    // either way.
    const char* name = Game_Header().displayName;
    RValue_InitString(result, name != nullptr ? name : "");
    return true;
}
bool GetProjectName(ZKObjectBase*, int32_t, RValue* result) {
    const char* name = Game_Header().gameName;
    RValue_InitString(result, name != nullptr ? name : "");
    return true;
}
bool GetSaveId(ZKObjectBase*, int32_t, RValue* result) {
    // Asked for at each read, so a change of the game's name shows up here. The first read may be
    // the one that builds the prefix and logs it.
    SetDirectory(result, SavePrePend_Get());
    return true;
}
bool GetWorkingDirectory(ZKObjectBase*, int32_t, RValue* result) {
    SetDirectory(result, g_workingDirectory);
    return true;
}
bool GetTempDirectory(ZKObjectBase*, int32_t, RValue* result) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise SetDirectory would turn it into "./", the current
    // folder.
    SetDirectory(result, tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp");
    return true;
}
// Reads as "./" until Globals_SetProgramDirectory has been given a folder.
bool GetProgramDirectory(ZKObjectBase*, int32_t, RValue* result) {
    SetDirectory(result, g_programDirectory);
    return true;
}

// ---- the system ----

bool GetOsType(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(OS_GetType());
    return true;
}
bool GetOsDevice(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(OS_GetDeviceType());
    return true;
}
bool GetOsBrowser(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(OS_BROWSER_NONE);
    return true;
}
bool GetOsVersion(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(OS_GetVersion());
    return true;
}

}  // namespace

// The first call with a file name decides; later ones are ignored until Globals_ResetEnvironment
// clears the flag. A null name is ignored without using up that one chance.
void Globals_SetWorkingDirectory(const char* gameFile) {
    if (g_workingDirectorySet || gameFile == nullptr) return;
    g_workingDirectorySet = true;
    const std::string path = gameFile;
    size_t separator = path.find_last_of('/');
    // The backslash is tried only when the path has no slash at all, so in a mixed path the last
    // slash decides.
    if (separator == std::string::npos) separator = path.find_last_of('\\');
    if (separator == std::string::npos) {
        // A bare file name means the current folder: the text stays empty, scripts read "./", and
        // the log lines below are skipped.
        g_workingDirectory.clear();
        return;
    }
    // The separator is kept: "/games/a/data.bin" gives "/games/a/". For a file directly under the
    // root this leaves "/", where cutting it off would leave an empty text that reads as the
    // current folder.
    g_workingDirectory = path.substr(0, separator + 1);
    const char* rule = "#########################################################################\n";
    StartupConsole->Printf("%s", rule);
    StartupConsole->Printf("####!!!!$$$$$$ pwd - %s\n", g_workingDirectory.c_str());
    StartupConsole->Printf("%s", rule);
}

// Unlike the working folder this can be set again at any time; null empties it.
void Globals_SetProgramDirectory(const char* folder) { g_programDirectory = folder != nullptr ? folder : ""; }

// The flag has to be cleared along with the text, or the next Globals_SetWorkingDirectory would
// return early and leave the folder empty.
void Globals_ResetEnvironment() {
    g_workingDirectory.clear();
    g_workingDirectorySet = false;
    g_programDirectory.clear();
}

// Each call gives the script name, a description, the getter and the setter; the setter is null
// where this code offers no way to write the variable.
void Globals_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("argument_relative", "0: no action's relative checkbox here", Constant<Zero>, nullptr);
    // The only entry whose index picks the argument. argument[3] and argument3 reach the same
    // value, but differ when it was not passed: the first reports an error, the second reads
    // undefined.
    Variable_RegisterBuiltIn("argument", "the arguments of the script running (an array variable)",
                             GetArgument, SetArgument);
    // The number in the name and both template arguments must agree. They count from 0 while the
    // descriptions count from one, so argument0 is the first argument.
    Variable_RegisterBuiltIn("argument0", "the script's first argument", GetArgumentN<0>, SetArgumentN<0>);
    Variable_RegisterBuiltIn("argument1", "the script's second argument", GetArgumentN<1>, SetArgumentN<1>);
    Variable_RegisterBuiltIn("argument2", "the script's third argument", GetArgumentN<2>, SetArgumentN<2>);
    Variable_RegisterBuiltIn("argument3", "the script's fourth argument", GetArgumentN<3>, SetArgumentN<3>);
    Variable_RegisterBuiltIn("argument4", "the script's fifth argument", GetArgumentN<4>, SetArgumentN<4>);
    Variable_RegisterBuiltIn("argument5", "the script's sixth argument", GetArgumentN<5>, SetArgumentN<5>);
    Variable_RegisterBuiltIn("argument6", "the script's seventh argument", GetArgumentN<6>, SetArgumentN<6>);
    Variable_RegisterBuiltIn("argument7", "the script's eighth argument", GetArgumentN<7>, SetArgumentN<7>);
    Variable_RegisterBuiltIn("argument8", "the script's ninth argument", GetArgumentN<8>, SetArgumentN<8>);
    Variable_RegisterBuiltIn("argument9", "the script's tenth argument", GetArgumentN<9>, SetArgumentN<9>);
    Variable_RegisterBuiltIn("argument10", "the script's eleventh argument", GetArgumentN<10>, SetArgumentN<10>);
    Variable_RegisterBuiltIn("argument11", "the script's twelfth argument", GetArgumentN<11>, SetArgumentN<11>);
    Variable_RegisterBuiltIn("argument12", "the script's thirteenth argument", GetArgumentN<12>, SetArgumentN<12>);
    Variable_RegisterBuiltIn("argument13", "the script's fourteenth argument", GetArgumentN<13>, SetArgumentN<13>);
    Variable_RegisterBuiltIn("argument14", "the script's fifteenth argument", GetArgumentN<14>, SetArgumentN<14>);
    Variable_RegisterBuiltIn("argument15", "the script's sixteenth argument", GetArgumentN<15>, SetArgumentN<15>);
    Variable_RegisterBuiltIn("argument_count", "the number of arguments the script running was given",
                             GetArgumentCount, nullptr);
    Variable_RegisterBuiltIn("debug_mode", "whether the game was started in debug mode", GetDebugMode, nullptr);
    Variable_RegisterBuiltIn("game_id", "the game's id, from its data file", GetGameId, nullptr);
    Variable_RegisterBuiltIn("game_display_name", "the game's display name, from its data file",
                             GetDisplayName, nullptr);
    Variable_RegisterBuiltIn("game_project_name", "the game's project name, from its data file",
                             GetProjectName, nullptr);
    Variable_RegisterBuiltIn("game_save_id", "the folder the game saves in, with a separator at its end",
                             GetSaveId, nullptr);
    Variable_RegisterBuiltIn("working_directory", "the folder the game's files are looked for in (the data file's), with a separator",
                             GetWorkingDirectory, nullptr);
    Variable_RegisterBuiltIn("temp_directory", "the system's folder for temporary files, with a separator",
                             GetTempDirectory, nullptr);
    Variable_RegisterBuiltIn("program_directory", "the folder the program is in, with a separator",
                             GetProgramDirectory, nullptr);
    Variable_RegisterBuiltIn("os_type", "the system the game runs on (os_linux here)", GetOsType, nullptr);
    Variable_RegisterBuiltIn("os_device", "the kind of device the game runs on (-1: no phone or tablet)",
                             GetOsDevice, nullptr);
    Variable_RegisterBuiltIn("os_version", "the system's version, as major * 65536 + minor", GetOsVersion, nullptr);
    Variable_RegisterBuiltIn("os_browser", "the browser the game runs in (browser_not_a_browser here)",
                             GetOsBrowser, nullptr);
    // Differs from pointer_null only in its payload, all ones instead of null.
    Variable_RegisterBuiltIn("pointer_invalid", "a pointer that points nowhere and is not null",
                             Constant<PointerInvalid>, nullptr);
    Variable_RegisterBuiltIn("pointer_null", "the null pointer", Constant<PointerNull>, nullptr);
    Variable_RegisterBuiltIn("undefined", "the undefined value", Constant<Undefined>, nullptr);
    Variable_RegisterBuiltIn("NaN", "the number that is not a number", Constant<QuietNaN>, nullptr);
    Variable_RegisterBuiltIn("infinity", "the infinite number", Constant<Infinity>, nullptr);
    // Has a setter so that scripts may assign to it, but the getter is a constant: after writing 5
    // it still reads 0. The same holds for transition_steps.
    Variable_RegisterBuiltIn("transition_kind", "the room transition to show: kept, but rooms change without transitions",
                             Constant<Zero>, SetTransitionKind);
    Variable_RegisterBuiltIn("transition_steps", "the steps a room transition takes: kept, but rooms change without transitions",
                             Constant<Zero>, SetTransitionSteps);
    Variable_RegisterBuiltIn("current_time", "the milliseconds since the game started", GetCurrentTime, nullptr);
    Variable_RegisterBuiltIn("current_year", "the year now", DateField<Year>, nullptr);
    Variable_RegisterBuiltIn("current_month", "the month now, 1 to 12", DateField<Month>, nullptr);
    Variable_RegisterBuiltIn("current_day", "the day of the month now, 1 to 31", DateField<Day>, nullptr);
    Variable_RegisterBuiltIn("current_weekday", "the day of the week now, 0 for Sunday to 6",
                             DateField<Weekday>, nullptr);
    Variable_RegisterBuiltIn("current_hour", "the hour now, 0 to 23", DateField<Hour>, nullptr);
    Variable_RegisterBuiltIn("current_minute", "the minute now, 0 to 59", DateField<Minute>, nullptr);
    Variable_RegisterBuiltIn("current_second", "the second now, 0 to 59", DateField<Second>, nullptr);
    // Scripts may write both error variables, for instance to clear the flag with 0 before trying
    // something; their setters refuse values that do not convert or are not a string.
    Variable_RegisterBuiltIn("error_occurred", "whether an error has been reported",
                             GetErrorOccurred, SetErrorOccurred);
    Variable_RegisterBuiltIn("error_last", "the text of the last error reported", GetErrorLast, SetErrorLast);
}
