// Debug output and debug commands, the options of extension packages and native library calls.
// show_debug_message writes long text in chunks that stay under the console's line limit;
// debug_event always answers a new struct, filled by the commands that measure something, and
// leaves its command in the memory trace when one is open.
#include "runner/extensions/Function_Debug.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "runner/extensions/Debug_ResourceCounts.h"
#include "runner/graphics/Debug_Timing.h"
#include "runner/extensions/Extension_Main.h"
#include "runner/extensions/native/Native_Functions.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/vm/VM.h"

namespace {
using namespace qn::builtin;

// Text up to this long is written whole; longer text goes out in chunks of one byte less.
constexpr size_t DEBUG_MESSAGE_WHOLE = 1024;
// Chunks are written without a line end, so the console shows the pieces as one line; only the
// last piece brings the newline.
constexpr size_t DEBUG_MESSAGE_CHUNK = 1023;
constexpr uint32_t DEBUG_MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// Shared by show_debug_message and Debug_ShowMessageDirect. A string is used as it stands, any
// other value is first turned into text in the buffer, and an unset value leaves the buffer
// untouched.
void WriteDebugMessage(const RValue* value) {
    // Declared at function level because text may point into it until the last Printf below.
    ScopedTextBuffer buffer;
    const char* text;
    if (RValue_Kind(value) == VALUE_STRING) {
        text = ZKGetString(value, 0);
    } else {
        if (RValue_Kind(value) != VALUE_UNSET) TextBuffer_AppendValue(buffer.Get(), value);
        text = buffer.Text();
    }
    // The message queue gets the whole text in one call, before the console output is cut into
    // chunks. The text goes through "%s" here and below, so a percent sign in a game's message is
    // not taken for a format.
    Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "%s", text);
    const size_t length = std::strlen(text);
    if (length <= DEBUG_MESSAGE_WHOLE) {
        MainConsole->Printf("%s\n", text);
        return;
    }
    // Counts the full chunks that go before the last piece. Subtracting 1 keeps that piece from
    // being empty: 2046 bytes give 2045 / 1023 = 1 chunk and a last piece of 1023 bytes, while
    // 2047 bytes give 2 chunks and a last piece of 1 byte.
    const size_t chunks = (length - 1) / DEBUG_MESSAGE_CHUNK;
    for (size_t i = 0; i < chunks; ++i)
        MainConsole->Printf("%.*s", int(DEBUG_MESSAGE_CHUNK), text + i * DEBUG_MESSAGE_CHUNK);
    MainConsole->Printf("%s\n", text + chunks * DEBUG_MESSAGE_CHUNK);
}

QN_BUILTIN_HANDLER(F_ShowDebugMessage) { WriteDebugMessage(&args[0]); }

QN_BUILTIN_HANDLER(F_ShowDebugOverlay) {
    DebugOverlay_SetFlag(DEBUG_OVERLAY_TIMING, ReadBool(args, 0));
}

// ---- debug_event ----

void AddMeasure(void* data, const char* name, int64_t value) {
    // The data pointer is the answer struct F_DebugEvent hands to MemoryManager_ReportUsage, so
    // each reported measure becomes an int64 member of that struct. Passing any other type as data
    // would break the cast.
    static_cast<ZKObjectBase*>(data)->AddInt64(name, value, DEBUG_MEMBER_FLAGS);
}

// The process's private bytes: resident pages less those shared with other processes.
int64_t PrivateBytes() {
    // The first three fields of statm are total, resident and shared size, counted in pages and
    // not in bytes. With 5000 resident and 2000 shared pages of 4096 bytes the answer is 3000 *
    // 4096 = 12288000. It is -1 when the file cannot be opened or parsed.
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    long long size = 0, resident = 0, shared = 0;
    const bool read = std::fscanf(statm, "%lld %lld %lld", &size, &resident, &shared) == 3;
    // Closed before the check, so the failing path does not leak the handle.
    std::fclose(statm);
    if (!read || resident < shared) return -1;
    return int64_t(resident - shared) * int64_t(sysconf(_SC_PAGESIZE));
}

enum class DebugWord {
    DumpMemory,
    CrashNow,
    Nothing,
    TraceOn,
    TraceOff,
    BadRefsIgnore,
    BadRefsCrash,
    ThreadedReleaseOn,
    ThreadedReleaseOff,
    OutputDebugOn,
    OutputDebugOff,
    BreakOnError,
    ResourceCounts,
    GetUsedMem,
    Unknown
};

// The first word whose leading bytes the command starts with.
DebugWord FindDebugWord(const char* command) {
    // bytes is how much of text has to match, which may be less than its full length: "DumpMemory"
    // compares 6 bytes, so "DumpMe" is already enough.
    struct Word {
        const char* text;
        size_t bytes;
        DebugWord word;
    };
    static const Word words[] = {
        {"DumpMemory", 6, DebugWord::DumpMemory},       {"CrashNow", 8, DebugWord::CrashNow},
        {"gg_callback", 11, DebugWord::Nothing},        {"VMTraceOn", 9, DebugWord::TraceOn},
        {"VMTraceOff", 10, DebugWord::TraceOff},        {"VMBadRefsIgnore", 15, DebugWord::BadRefsIgnore},
        {"VMBadRefsCrash", 14, DebugWord::BadRefsCrash}, {"MultithreadGCOn", 15, DebugWord::ThreadedReleaseOn},
        {"MultithreadGCOff", 15, DebugWord::ThreadedReleaseOff}, {"OutputDebugOn", 13, DebugWord::OutputDebugOn},
        {"OutputDebugOff", 14, DebugWord::OutputDebugOff}, {"BreakOnError", 12, DebugWord::BreakOnError},
        {"ResourceCounts", 14, DebugWord::ResourceCounts}, {"GetUsedMem", 10, DebugWord::GetUsedMem},
    };
    // Case counts, and whatever follows the compared bytes is ignored, so "GetUsedMemory" finds
    // GetUsedMem. The On and Off forms stay apart because each compared length reaches past "O":
    // "VMTraceOff" differs from "VMTraceOn" at the ninth byte. A new word that begins with an
    // existing entry's compared bytes must stand before that entry, or it is never reached.
    for (const Word& w : words)
        if (std::strncmp(command, w.text, w.bytes) == 0) return w.word;
    return DebugWord::Unknown;
}

QN_BUILTIN_HANDLER(F_DebugEvent) {
    // The row is registered with a count of -1, so the handler reads its arguments through a
    // two-slot padded copy and not straight from args.
    PaddedArgs<2> padded(argc, args);
    const char* command = ReadString(padded.Values(), 0);
    // The flag counts only when exactly two arguments are given; with one, or with three, it is
    // false. DumpMemory and ResourceCounts are the commands that use it.
    const bool flag = argc == 2 && ReadBool(padded.Values(), 1);
    MemoryManager_TraceEvent(command);
    Debug_QueueMessage(DEBUG_MESSAGE_SCRIPT, "%s", command);
    // The struct is made before the command is looked at, so commands that measure nothing, and
    // unknown ones, still answer an empty struct.
    RValue_Free(result);
    RValue_CreateStruct(result);
    Struct_InitPlainObject(result);
    // A borrowed pointer: the struct belongs to result, and the commands below only add members to
    // it.
    ZKObjectBase* answer = result->pObj;
    const DebugWord word = FindDebugWord(command);
    switch (word) {
        case DebugWord::DumpMemory:
            MemoryManager_ReportUsage(AddMeasure, answer, flag);
            break;
        case DebugWord::CrashNow:
            // The game asked for the crash path on purpose: the fault goes to the crash handling.
            std::raise(SIGSEGV);
            break;
        case DebugWord::GetUsedMem:
            // The member is added even when the reading failed, and then holds -1.
            answer->AddInt64("usedMem", PrivateBytes(), DEBUG_MEMBER_FLAGS);
            break;
        case DebugWord::ResourceCounts:
            Debug_ResourceCounts(answer, flag);
            break;
        // The On and Off words share one body here and in the pairs below; the comparison turns
        // the word found into the switch's new state.
        case DebugWord::TraceOn:
        case DebugWord::TraceOff:
            VM_SetTrace(word == DebugWord::TraceOn);
            break;
        case DebugWord::BadRefsIgnore:
        case DebugWord::BadRefsCrash:
            VM_SetBadRefsIgnored(word == DebugWord::BadRefsIgnore);
            break;
        case DebugWord::ThreadedReleaseOn:
        case DebugWord::ThreadedReleaseOff:
            GC_SetThreadedRelease(word == DebugWord::ThreadedReleaseOn);
            break;
        case DebugWord::OutputDebugOn:
        case DebugWord::OutputDebugOff:
            // The system log's stand-in: every console line also goes to standard error.
            Runtime_Settings().outputDebugString = word == DebugWord::OutputDebugOn;
            break;
        case DebugWord::BreakOnError:
            // Only switches breaking on; no word in the table switches it off again.
            Error_SetBreakOnError(true);
            break;
        // Nothing is a command that is recognised but has no effect, so it ends like an unknown
        // one.
        case DebugWord::Nothing:
        case DebugWord::Unknown:
            break;
    }
}

// ---- extension packages ----

bool OneArgument(int32_t argc, const char* name) {
    if (argc == 1) return true;
    Error_Report("%s() - requires one argument to be passed in", name);
    return false;
}

QN_BUILTIN_HANDLER(F_ExtensionExists) {
    SetReal(result, 0);
    if (!OneArgument(argc, "extension_exists")) return;
    SetTruth(result, Extension_FindByName(ReadString(args, 0)) >= 0);
}
QN_BUILTIN_HANDLER(F_ExtensionGetOptions) {
    SetUndefined(result);
    // An unknown name gives index -1, which Extension_GetOptions answers with undefined, so no
    // separate check is needed here or in the other option queries.
    if (OneArgument(argc, "extension_get_options")) Extension_GetOptions(Extension_FindByName(ReadString(args, 0)), result);
}
QN_BUILTIN_HANDLER(F_ExtensionGetOptionCount) {
    SetUndefined(result);
    if (!OneArgument(argc, "extension_get_option_count")) return;
    const int32_t count = Extension_GetOptionCount(Extension_FindByName(ReadString(args, 0)));
    // A count of -1 means there is no such package and leaves undefined; a package without options
    // answers 0.
    if (count >= 0) SetInt64(result, count);
}
QN_BUILTIN_HANDLER(F_ExtensionGetOptionNames) {
    SetUndefined(result);
    if (OneArgument(argc, "extension_get_option_names"))
        Extension_GetOptionNames(Extension_FindByName(ReadString(args, 0)), result);
}
QN_BUILTIN_HANDLER(F_ExtensionGetOptionValue) {
    SetUndefined(result);
    if (argc != 2) return Error_Report("%s", "extension_get_option_value() - requires two arguments to be passed in");
    const int32_t package = Extension_FindByName(ReadString(args, 0));
    // Undefined also comes back when the package exists but has no option of that name.
    Extension_GetOptionValue(package, ReadString(args, 1), result);
}

// ---- native library calls ----

constexpr int64_t EXTERNAL_MAX_ARGUMENTS = 16;
constexpr int64_t EXTERNAL_MAX_TEXT_ARGUMENTS_COUNT = 4;
constexpr int32_t EXTERNAL_TYPE_TEXT = 1;

QN_BUILTIN_HANDLER(F_ExternalDefine) {
    // The answer for every early return below, so a refused definition looks to the game like a
    // failed one.
    SetReal(result, -1);
    if (argc <= 4 || args == nullptr) return Error_Report("%s", "Wrong number of arguments to external_define()");
    const int64_t count = ReadInt32(args, 4);
    // The first five arguments are library, name, call type, result type and argument count,
    // followed by one type per argument: a function of 2 arguments needs argc 7. Since argc is at
    // least 5 here, passing this check also proves that count is not negative. The sum is done in
    // 64 bits so that a huge count cannot overflow.
    if (int64_t(argc) != count + 5) return Error_Report("%s", "Wrong number of arguments to external_define()");
    // Must come before the loop, which writes kinds[i] for each argument; the array has exactly
    // this many slots.
    if (count > EXTERNAL_MAX_ARGUMENTS) return Error_Report("%s", "DLL functions can have at most 16 arguments");
    const char* library = ReadString(args, 0);
    const char* name = ReadString(args, 1);
    const int32_t convention = ReadInt32(args, 2);
    const bool textResult = ReadInt32(args, 3) == EXTERNAL_TYPE_TEXT;
    int32_t kinds[EXTERNAL_MAX_ARGUMENTS] = {};
    for (int32_t i = 0; i < int32_t(count); ++i) {
        const int32_t type = ReadInt32(args, 5 + i);
        // Above four arguments every type has to be 0, so any other value is refused, not just the
        // text type. With four or fewer, a type other than 1 is treated as not text.
        if (count > EXTERNAL_MAX_TEXT_ARGUMENTS_COUNT && type != 0)
            return Error_Report("%s", "DLL functions with more than 4 arguments cannot have string arguments");
        kinds[i] = type == EXTERNAL_TYPE_TEXT ? 1 : 0;
    }
    const int32_t id = DLL_Define(library, name, convention, int32_t(count), kinds, textResult);
    // Stored before the failure is reported, so the game gets the negative id as well as the
    // error.
    SetReal(result, id);
    if (id < 0) Error_Report("%s", "Error defining an external function.");
}

QN_BUILTIN_HANDLER(F_ExternalCall) {
    SetReal(result, -1);
    if (argc < 1 || args == nullptr) return;
    const int32_t id = ReadInt32(args, 0);
    // An id from a failed external_define ends here quietly and the call answers -1.
    if (id < 0) return;
    // The id is the index DLL_Define gave and goes to DLL_Call as it is, unlike the ids of
    // Extension_CallFunction, which are first mapped to such an index. The id itself is dropped
    // from the arguments, hence argc - 1 and args + 1.
    DLL_Call(self, other, id, argc - 1, args + 1, result);
}

QN_BUILTIN_HANDLER(F_ExternalFree) { DLL_Free(ReadString(args, 0)); }

// external_define and external_call carry -1 as their count because they take a varying number of
// arguments; their handlers check argc themselves.
constexpr BuiltinRow EXTERNAL_ROWS[] = {
    {"external_define", F_ExternalDefine, -1, "library, name, call_type, result_type, argument_count, argument_type... -> real",
     "declares a function of a native library; its id (-1 when none)"},
    {"external_call", F_ExternalCall, -1, "id, argument... -> any",
     "calls a declared native function with the arguments"},
    Guarded<1, F_ExternalFree>("external_free", "library -> none", "unloads a native library"),
};

constexpr BuiltinRow DEBUG_ROWS[] = {
    Guarded<1, F_ShowDebugMessage>("show_debug_message", "value -> none", "prints the value as text on the console"),
    Guarded<1, F_ShowDebugOverlay>("show_debug_overlay", "enable -> none", "shows or hides the frame-time overlay"),
    {"debug_event", F_DebugEvent, -1, "command, [quiet] -> struct",
     "runs a debug command (like \"ResourceCounts\") and answers what it found"},
    {"extension_exists", F_ExtensionExists, 1, "name -> real",
     "1 when an extension package of that name is loaded, else 0"},
    {"extension_get_options", F_ExtensionGetOptions, 1, "name -> struct|undefined",
     "a struct of an extension's options and their values"},
    {"extension_get_option_count", F_ExtensionGetOptionCount, 1, "name -> int64|undefined",
     "the number of an extension's options"},
    {"extension_get_option_names", F_ExtensionGetOptionNames, 1, "name -> array|undefined",
     "the names of an extension's options"},
    {"extension_get_option_value", F_ExtensionGetOptionValue, 2, "name, option -> any",
     "the value of one of an extension's options"},
};
}  // namespace

// Takes the same path as the built-in, so compiled code gets the same queueing and chunking.
void Debug_ShowMessageDirect(const RValue* value) { WriteDebugMessage(value); }
void Debug_RegisterBuiltins() { RegisterBuiltins(DEBUG_ROWS); }
void External_RegisterBuiltins() { RegisterBuiltins(EXTERNAL_ROWS); }
