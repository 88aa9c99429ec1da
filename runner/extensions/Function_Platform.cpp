// The platform area's built-in functions that ask the system (OS, language, region, machine, network,
// timer, configuration), open URLs, save to the cloud, digest and encode text, and send analytics,
// and the area's registrar, which lays out every row of the area in its fixed order: these, the
// display and input rows (Function_PlatformDisplay.cpp), the video rows (Function_Video.cpp) and
// the names of other platforms (Function_PlatformOther.cpp), then the script runtime's intrinsics.
//
// This runner has no cloud service, analytics back end, orientation or power-save control: those
// built-ins check their arguments and answer as if the service took the request and did nothing.
#include "runner/extensions/Function_Platform.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/extensions/Function_PlatformOther.h"
#include "runner/extensions/Function_Platform_Internal.h"
#include "runner/extensions/Platform_Url.h"
#include "runner/gamedata/GameData_Header.h"
#include "runner/input/Window_Geometry.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Base64.h"
#include "runner/library/buffers/Hash_Digest.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/system/OS_Info.h"
#include "runner/library/values/String_Utf8.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Timing.h"

namespace {

using namespace qn::builtin;

// ---- URLs ----

bool StartsWithNoCase(const char* text, const char* prefix) {
    // Only the text is lowered, so the prefix must be given in lower case: "FILE:/x" matches
    // "file:/", but a prefix "File:/" would match nothing. A text shorter than the prefix fails on
    // its own terminating zero, so the loop does not run past its end.
    for (; *prefix != '\0'; ++text, ++prefix)
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
    return true;
}

// A text without a scheme names a file of the save or bundle area, opened as a file: URL (which
// the opener then refuses like any address that is not a web or mail one).
void OpenUrlArgument(RValue* result, int32_t expectedCount, int32_t argc, RValue* args) {
    // The answer is set before any check, so each error return below leaves 0 as the result.
    SetReal(result, 0);
    if (argc != expectedCount) return Error_Report("Illegal argument count");
    // Only the first argument is checked, because it is the only one read. The target and options
    // of the longer forms count towards expectedCount and are otherwise ignored.
    if (RValue_Kind(&args[0]) != VALUE_STRING) return Error_Report("Illegal argument type");
    const char* url = ReadString(args, 0);
    const char* colon = std::strchr(url, ':');
    if (colon == nullptr || colon - url == 1) {
        std::string path;
        // The save area is asked first, so a saved file hides a bundled one of the same name.
        if (LoadSave_SaveFileExists(url)) path = LoadSave_MapSavePath(url);
        else if (LoadSave_BundleFileExists(url)) path = LoadSave_MapBundlePath(url);
        else
            return Error_Report(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or included file.");
        // This returns before the "file:/" test below, so that test meets only addresses the
        // script itself wrote. If the mapping gave an empty path, the original text goes on to
        // OpenURL unchanged.
        if (!path.empty()) return SetReal(result, OpenURL(("file:/" + path).c_str()));
    }
    if (StartsWithNoCase(url, "file:/")) return Error_Report("file URI protocol not support.");
    SetReal(result, OpenURL(url));
}

// The three handlers differ only in the argument count they insist on, and they share
// OpenUrlArgument for everything else.
QN_BUILTIN_HANDLER(F_UrlOpen) { OpenUrlArgument(result, 1, argc, args); }
QN_BUILTIN_HANDLER(F_UrlOpenExt) { OpenUrlArgument(result, 2, argc, args); }
QN_BUILTIN_HANDLER(F_UrlOpenFull) { OpenUrlArgument(result, 3, argc, args); }
QN_BUILTIN_HANDLER(F_UrlGetDomain) { SetString(result, "localhost"); }

// ---- cloud saves: no service, so nothing is sent and no event follows ----

bool CloudArgumentsValid(int32_t argc, const RValue* args) {
    // The count is tested first because the kind test below reads args[0] and args[1]. The
    // function reports the error itself, so a caller only has to return when it gets false.
    if (argc != 2) {
        Error_Report("Illegal argument count");
        return false;
    }
    if (RValue_Kind(&args[0]) != VALUE_STRING && RValue_Kind(&args[1]) != VALUE_STRING) {
        Error_Report("Illegal argument type");
        return false;
    }
    return true;
}

QN_BUILTIN_HANDLER(F_CloudFileSave) {
    SetReal(result, 0);
    if (!CloudArgumentsValid(argc, args)) return;
    const char* name = ReadString(args, 0);
    int32_t size = 0;
    // The file is really loaded, save area before bundle, although its bytes and size go unused:
    // loading it is how the handler learns whether a real request could have been made.
    uint8_t* data = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                    : LoadSave_BundleFileExists(name) ? LoadSave_ReadBundleFile(name, &size)
                                                      : nullptr;
    // A file that cannot be loaded is logged to the console instead of raised as a script error.
    // The result stays 0, and no request id is used up.
    if (data == nullptr) {
        DebugConsole->Printf("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The loaded block belongs to this handler, so it has to be released on the success path too,
    // before an id is handed out.
    QN_FREE(data);
    SetReal(result, AsyncRequests_NextId());
}

QN_BUILTIN_HANDLER(F_CloudStringSave) {
    SetReal(result, 0);
    if (!CloudArgumentsValid(argc, args)) return;
    // The text is not examined beyond the shared argument check, so an empty string still gets an
    // id.
    SetReal(result, AsyncRequests_NextId());
}

QN_BUILTIN_HANDLER(F_CloudSynchronise) { SetReal(result, AsyncRequests_NextId()); }

// ---- system queries ----

QN_BUILTIN_HANDLER(F_ShopLeaveRating) {
    for (int i = 3; i >= 0; --i) ReadString(args, i);  // read, as the store's hook would be given them
}
// The count becomes a double, which holds whole microseconds exactly up to 2^53, about 285 years
// of running time.
QN_BUILTIN_HANDLER(F_GetTimer) { SetReal(result, double(Timing_GetGameMicroseconds())); }
// One handler serves several rows whose answer is a plain 0. It reads no arguments, so it can
// stand behind rows of different argument counts.
QN_BUILTIN_HANDLER(F_AnswerZeroPlatform) { SetReal(result, 0); }
QN_BUILTIN_HANDLER(F_GetDevice) { SetReal(result, OS_GetDeviceType()); }
QN_BUILTIN_HANDLER(F_GetConfig) {
    const char* config = Game_Header().configName;
    // A missing name and an empty one are treated alike, so a script always gets a usable
    // configuration name.
    SetString(result, config != nullptr && config[0] != '\0' ? config : "Default");
}

QN_BUILTIN_HANDLER(F_OsGetInfo) {
    // The guard lives until the handler returns, so creating the map and adding the three pointer
    // entries afterwards happen under one hold of the lock.
    DsMutexGuard lock;
    // This string must stay alive until the map has been built, because the table below keeps only
    // a pointer to its characters.
    const std::string udid = OS_GetMachineId();
    // The graphics device does not name its adapter on Linux: the keys are there, with an empty
    // description and zero numbers, so a game that reads them finds them.
    const DsMapNamedValue values[] = {
        {"video_adapter_description", 0, ""},
        {"video_adapter_vendorid", 0, nullptr},
        {"video_adapter_deviceid", 0, nullptr},
        {"video_adapter_subsysid", 0, nullptr},
        {"video_adapter_revision", 0, nullptr},
        {"video_adapter_dedicatedvideomemory", 0, nullptr},
        {"video_adapter_dedicatedsystemmemory", 0, nullptr},
        {"video_adapter_sharedsystemmemory", 0, nullptr},
        {"udid", 0, udid.c_str()},
        {"is64bit", 1, nullptr},
    };
    // The entry count is worked out from the array, so a fact can be added to the table without
    // changing this line. An entry with a null text is a number; one with a text, even an empty
    // one, is a string.
    const int32_t map = DsMap_CreateWith(int32_t(sizeof values / sizeof values[0]), values);
    // There is no Direct3D device: its three handles are null pointers.
    for (const char* key : {"video_d3d11_device", "video_d3d11_context", "video_d3d11_swapchain"}) {
        // The table above can express only numbers and texts, so pointer values are added one by
        // one. Each key is a string value built for the call and must be released in the same turn
        // of the loop.
        RValue name = RValue_MakeUndefined();
        RValue_InitString(&name, key);
        const RValue none = RValue_MakePtr(nullptr);
        DsMap_AddValue(map, &name, &none);
        RValue_Free(&name);
    }
    SetReal(result, map);
}

QN_BUILTIN_HANDLER(F_OsGetLanguage) { SetString(result, OS_GetLanguage().c_str()); }
QN_BUILTIN_HANDLER(F_OsGetRegion) { SetString(result, OS_GetRegion().c_str()); }
QN_BUILTIN_HANDLER(F_CodeIsCompiled) { SetReal(result, 1); }
// The flag picks the axis: false asks for the horizontal density, true for the vertical one.
QN_BUILTIN_HANDLER(F_DisplayGetDpiX) { SetReal(result, Window_DisplayDpi(false)); }
QN_BUILTIN_HANDLER(F_DisplayGetDpiY) { SetReal(result, Window_DisplayDpi(true)); }

QN_BUILTIN_HANDLER(F_OsIsNetworkConnected) {
    // False is stored first, so a call with an unsupported mode reports its error and still leaves
    // a boolean behind.
    SetBool(result, false);
    // A call without arguments counts as mode 1. Both the count and the pointer are tested before
    // args is read.
    const int32_t mode = argc >= 1 && args != nullptr ? ReadInt32(args, 0) : 1;
    if (mode < 0 || mode > 2)
        return Error_Report("os_is_network_connected called with unsupported attempt_connection parameter (%d)\n", mode);
    // The mode is only checked for range: 0, 1 and 2 all lead to the same query and the same
    // answer.
    SetBool(result, OS_IsNetworkConnected());
}

// Orientation and power saving cannot be changed on a desktop: the hooks take the values and do
// nothing.
QN_BUILTIN_HANDLER(F_OsPowersaveEnable) { ReadBool(args, 0); }
QN_BUILTIN_HANDLER(F_OsLockOrientation) {
    ReadInt32(args, 0);
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_OsSetOrientationLock) {
    ReadBool(args, 0), ReadBool(args, 1);
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_AnalyticsEvent) { ReadString(args, 0); }

// Pairs of (key text, real number) after the name; a last unpaired argument is not read. Every pair
// is looked at before anything would be sent.
QN_BUILTIN_HANDLER(F_AnalyticsEventExt) {
    // The row accepts any number of arguments, including none, so the name is read through a
    // padded copy instead of straight from args[0].
    PaddedArgs<1> name(argc, args);
    ReadString(name.Values(), 0);
    bool malformed = false;
    // The division drops an unpaired last argument: with argc 4, (4 - 1) / 2 gives one pair,
    // args[1] and args[2], and args[3] is left alone. With argc 0 or 1 the quotient is 0, so args
    // is not indexed here.
    for (int32_t pair = 0; pair < (argc - 1) / 2; ++pair) {
        const RValue& key = args[1 + 2 * pair];
        const RValue& value = args[2 + 2 * pair];
        // The kinds must match exactly, so a number held as a kind other than VALUE_REAL also
        // counts as malformed. The loop sets a flag instead of returning, which means several bad
        // pairs still raise a single error.
        if (RValue_Kind(&key) != VALUE_STRING || RValue_Kind(&value) != VALUE_REAL) malformed = true;
    }
    if (malformed) Error_Report("malformed analytics parameter must be string, number pair");
}

QN_BUILTIN_HANDLER(F_ExtensionStubString) { SetString(result, ""); }

// ---- digests and base64 ----

std::vector<uint8_t> ReadNamedFile(const char* name) {
    int32_t size = 0;
    uint8_t* data = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                    : LoadSave_BundleFileExists(name) ? LoadSave_ReadBundleFile(name, &size)
                                                      : nullptr;
    std::vector<uint8_t> bytes;
    // A failed load and an empty file both come back as an empty vector. Callers that must tell a
    // missing file apart ask NamedFileExists first.
    if (data == nullptr) return bytes;
    // The bytes are copied so that the loaded block can be freed right here, and callers have
    // nothing to release.
    bytes.assign(data, data + size);
    QN_FREE(data);
    return bytes;
}

// This asks the same two areas as ReadNamedFile; a change to where one of them looks has to be
// made in the other as well.
bool NamedFileExists(const char* name) { return LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name); }

// The text as 16-bit units, little-endian: a code point above U+FFFF gives its low 16 bits, then
// the bits above them (not a surrogate pair), so digests match those made on other platforms.
std::vector<uint8_t> WideUnits(const char* text) {
    std::vector<uint8_t> bytes;
    // Each unit is written low byte first by shifting, so the bytes, and with them the digest, do
    // not depend on the machine's byte order.
    auto unit = [&](uint32_t u) {
        bytes.push_back(uint8_t(u & 0xFF));
        bytes.push_back(uint8_t((u >> 8) & 0xFF));
    };
    // The loop has no step of its own: UTF8_GetChar moves p past the character it decodes. The
    // closing zero is not added to the bytes, so it is not part of the digest.
    for (const char* p = text; *p != '\0';) {
        const uint32_t c = UTF8_GetChar(&p);
        unit(c & 0xFFFF);
        // For example, "A" gives the bytes 41 00, while U+1F600 gives 00 F6 for its low half and
        // then 01 00 for the rest. True UTF-16 would give the pair D83D DE00, and so another
        // digest.
        if (c > 0xFFFF) unit(c >> 16);
    }
    return bytes;
}

std::string Md5Of(const void* bytes, size_t length) {
    // The context is local to the call, so digests do not share state. The order is fixed: the
    // text may only be taken once MD5_Final has closed the digest.
    MD5Context context;
    MD5_Init(&context);
    MD5_Update(&context, bytes, length);
    MD5_Final(&context);
    return MD5_Text(&context);
}

std::string Sha1Of(const void* bytes, size_t length) {
    SHA1Context context;
    SHA1_Init(&context);
    SHA1_Update(&context, bytes, length);
    SHA1_Final(&context);
    return SHA1_Text(&context);
}

QN_BUILTIN_HANDLER(F_Md5StringUtf8) {
    const char* text = ReadString(args, 0);
    // The digest covers the string's bytes as stored, up to but not including the terminating
    // zero.
    SetString(result, Md5Of(text, std::strlen(text)).c_str());
}
QN_BUILTIN_HANDLER(F_Md5StringUnicode) {
    // Every character becomes at least two bytes here, so even plain ASCII text gives a different
    // digest from the UTF-8 variant.
    const std::vector<uint8_t> units = WideUnits(ReadString(args, 0));
    SetString(result, Md5Of(units.data(), units.size()).c_str());
}
QN_BUILTIN_HANDLER(F_Md5File) {
    const char* name = ReadString(args, 0);
    // A missing file answers with an empty string. Without this test it would give the digest of
    // zero bytes, just like a file that exists and is empty.
    if (!NamedFileExists(name)) return SetString(result, "");
    const std::vector<uint8_t> bytes = ReadNamedFile(name);
    SetString(result, Md5Of(bytes.data(), bytes.size()).c_str());
}
QN_BUILTIN_HANDLER(F_Sha1StringUtf8) {
    const char* text = ReadString(args, 0);
    SetString(result, Sha1Of(text, std::strlen(text)).c_str());
}
QN_BUILTIN_HANDLER(F_Sha1StringUnicode) {
    const std::vector<uint8_t> units = WideUnits(ReadString(args, 0));
    SetString(result, Sha1Of(units.data(), units.size()).c_str());
}
QN_BUILTIN_HANDLER(F_Sha1File) {
    const char* name = ReadString(args, 0);
    // As in F_Md5File, the existence test keeps a missing file distinct from an empty one.
    if (!NamedFileExists(name)) return SetString(result, "");
    const std::vector<uint8_t> bytes = ReadNamedFile(name);
    SetString(result, Sha1Of(bytes.data(), bytes.size()).c_str());
}

QN_BUILTIN_HANDLER(F_Base64Encode) {
    const char* text = ReadString(args, 0);
    const int64_t length = int64_t(std::strlen(text));
    // Base64 writes 4 characters for every 3 bytes begun, and a terminator follows. The size
    // covers the tightest case exactly: 4 bytes give 4 * 4 / 3 + 4 = 9, which is 8 characters and
    // the zero. The product is computed in 64 bits, so long texts do not overflow it.
    std::vector<char> encoded(size_t(length * 4 / 3 + 4), '\0');
    // The result is written only when the encoder reports success; otherwise the handler leaves it
    // as it was on entry.
    if (Base64_EncodeInto(text, length, encoded.data(), int64_t(encoded.size()))) SetString(result, encoded.data());
}

// The decoded bytes as text, which ends at the first zero byte.
QN_BUILTIN_HANDLER(F_Base64Decode) {
    const char* text = ReadString(args, 0);
    // Four characters stand for at most three bytes, and the extra 4 leaves room for a terminator
    // and rounding: "QUJD" gets 4 * 3 / 4 + 4 = 7 bytes for "ABC". The zero fill also means an
    // empty input reads as an empty string.
    std::vector<uint8_t> decoded(std::strlen(text) * 3 / 4 + 4, 0);
    Base64_DecodeTerminated(text, decoded.data(), int64_t(decoded.size()));
    SetString(result, reinterpret_cast<const char*>(decoded.data()));
}

// ---- rows ----

constexpr BuiltinRow CLOUD_URL_ROWS[] = {
    {"cloud_file_save", F_CloudFileSave, 2, "filename, description -> real",
     "does nothing: no cloud storage here and no event follows; the id a request would get, 0 for a missing file"},
    {"cloud_string_save", F_CloudStringSave, 2, "text, description -> real",
     "does nothing: no cloud storage here and no event follows; the id a request would get"},
    {"cloud_synchronise", F_CloudSynchronise, 0, "-> real",
     "does nothing: no cloud storage here and no event follows; the id a request would get"},
    {"Zelko_OpenURL", F_UrlOpen, 1},
    {"Zelko_OpenURL_ext", F_UrlOpenExt, 2},
    {"Zelko_OpenURL_full", F_UrlOpenFull, 3},
    {"url_open", F_UrlOpen, 1, "url -> none", "opens a web address in the user's browser"},
    {"url_open_ext", F_UrlOpenExt, 2, "url, target -> none",
     "opens a web address in the user's browser (the target is for browsers)"},
    {"url_open_full", F_UrlOpenFull, 3, "url, target, options -> none",
     "opens a web address in the user's browser (target and options are for browsers)"},
    {"url_get_domain", F_UrlGetDomain, 1, "-> string", "\"localhost\": the game is not run from a web page"},
};

// Handlers in these tables that index args without looking at argc are wrapped in Guarded, with
// the number of arguments they read; keep the two in step when a handler changes. Several
// functions appear under two names that share one handler, such as get_timer and Zelko_GetTimer.
constexpr BuiltinRow SYSTEM_QUERY_ROWS[] = {
    Guarded<4, F_ShopLeaveRating>("shop_leave_rating", "text_main, text_yes, text_no, url -> none",
        "does nothing: no store to rate the game in here"),
    {"Zelko_GetTimer", F_GetTimer, 0},
    {"Zelko_GetPlatform", F_AnswerZeroPlatform, 0, "-> real", "0: no platform-specific answer"},
    {"Zelko_GetDevice", F_GetDevice, 0, "-> real", "the kind of device the game runs on (-1: no phone or tablet)"},
    {"Zelko_GetCPUDetails", F_AnswerZeroPlatform, 0, "-> real", "0: no details of the processor are given"},
    {"Zelko_GetConfig", F_GetConfig, 0},
    {"Zelko_GetSessionKey", F_AnswerZeroPlatform, 0, "-> real", "0: no session key here"},
    {"get_timer", F_GetTimer, 0, "-> real", "the microseconds since the game started"},
    {"os_get_config", F_GetConfig, 0, "-> string", "the name of the configuration the game was built in"},
    {"os_get_info", F_OsGetInfo, 0, "-> real",
     "a new map of facts about the system (its name, graphics device and the rest)"},
    {"os_get_language", F_OsGetLanguage, 0, "-> string", "the user's language, as two letters (\"en\")"},
    {"os_get_region", F_OsGetRegion, 0, "-> string", "the user's region, as two letters (\"GB\")"},
    {"os_request_permission", F_AnswerZeroPlatform, 1, "permission -> real",
     "does nothing: no permissions to ask for here (answers 0)"},
    {"os_check_permission", F_AnswerZeroPlatform, 1, "permission -> real",
     "does nothing: no permissions to check here (answers 0)"},
    {"code_is_compiled", F_CodeIsCompiled, 0, "-> real", "1: the game's code is compiled"},
    {"display_get_dpi_x", F_DisplayGetDpiX, 0, "-> real", "the screen's dots an inch across"},
    {"display_get_dpi_y", F_DisplayGetDpiY, 0, "-> real", "the screen's dots an inch down"},
};

// The count -1 marks a row that takes a variable number of arguments. Its handler gets no fixed
// count to rely on, which is why F_AnalyticsEventExt pads and counts for itself.
constexpr BuiltinRow DIGEST_ROWS[] = {
    Guarded<1, F_Base64Encode>("base64_encode", "text -> string", "the text as base64"),
    Guarded<1, F_Base64Decode>("base64_decode", "text -> string", "the text base64 stands for"),
    Guarded<1, F_Md5StringUnicode>("md5_string_unicode", "text -> string",
        "the MD5 digest of the text as UTF-16, in hex"),
    Guarded<1, F_Md5StringUtf8>("md5_string_utf8", "text -> string", "the MD5 digest of the text as UTF-8, in hex"),
    Guarded<1, F_Md5File>("md5_file", "filename -> string",
        "the MD5 digest of a file, in hex (\"\" when it cannot be read)"),
    Guarded<1, F_Sha1StringUnicode>("sha1_string_unicode", "text -> string",
        "the SHA-1 digest of the text as UTF-16, in hex"),
    Guarded<1, F_Sha1StringUtf8>("sha1_string_utf8", "text -> string", "the SHA-1 digest of the text as UTF-8, in hex"),
    Guarded<1, F_Sha1File>("sha1_file", "filename -> string",
        "the SHA-1 digest of a file, in hex (\"\" when it cannot be read)"),
    {"os_is_network_connected", F_OsIsNetworkConnected, 0, "[mode] -> bool",
     "whether the system has a network connection"},
    Guarded<1, F_OsPowersaveEnable>("os_powersave_enable", "enable -> none",
        "does nothing: no phone's power saving here"),
    Guarded<1, F_OsLockOrientation>("os_lock_orientation", "lock -> real",
        "does nothing: the screen does not turn here (answers 0)"),
    Guarded<2, F_OsSetOrientationLock>("os_set_orientation_lock", "landscape, portrait -> real",
        "does nothing: the screen does not turn here (answers 0)"),
    Guarded<1, F_AnalyticsEvent>("analytics_event", "name -> none", "does nothing: no analytics here"),
    {"analytics_event_ext", F_AnalyticsEventExt, -1, "name, value... -> none", "does nothing: no analytics here"},
};

// This single row has a table to itself because it is registered between two runs of other
// platforms' names.
constexpr BuiltinRow EXTENSION_STRING_ROWS[] = {
    {"extension_stubfunc_string", F_ExtensionStubString, 0, "-> string",
     "an extension function of another platform: nothing here (answers \"\")"},
};

}  // namespace

// The calls below interleave this file's tables with blocks fetched from the display, video and
// other-platform sources. Their sequence is what sets the order of the rows, so a new row belongs
// inside the right table, and moving or merging calls would shift every row after them.
void Platform_RegisterBuiltins() {
    // The two helpers only fetch one block by its enum value and register it at once, which keeps
    // the sequence below readable as a plain list.
    const auto display = [](PlatformDisplayBlock block) { RegisterBuiltins(PlatformDisplay_Rows(block)); };
    const auto other = [](OtherPlatformRun run) { RegisterBuiltins(OtherPlatform_Rows(run)); };
    display(PlatformDisplayBlock::VirtualKeys);
    other(OtherPlatformRun::Notifications);
    RegisterBuiltins(CLOUD_URL_ROWS);
    other(OtherPlatformRun::Clickables);
    RegisterBuiltins(SYSTEM_QUERY_ROWS);
    display(PlatformDisplayBlock::GuiSize);
    other(OtherPlatformRun::LoginStatus);
    display(PlatformDisplayBlock::Devices);
    RegisterBuiltins(DIGEST_ROWS);
    other(OtherPlatformRun::PhoneTiles);
    display(PlatformDisplayBlock::Surface);
    other(OtherPlatformRun::ExtensionReal);
    RegisterBuiltins(EXTENSION_STRING_ROWS);
    other(OtherPlatformRun::Consoles);
    display(PlatformDisplayBlock::Recorder);
    other(OtherPlatformRun::PlayStation5);
    RegisterBuiltins(Video_Rows());
    other(OtherPlatformRun::Switch);
    // The script runtime's own rows close the area.
    Intrinsic_RegisterBuiltins();
}
