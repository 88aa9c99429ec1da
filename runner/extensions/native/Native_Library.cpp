/*
 * Finds, opens and closes shared libraries for the native function table. A name is first checked
 * and mapped to a bundle path, then opened, with other file names tried in the same folder when
 * that fails. Two pieces of state outlive a call: the map of failed paths with the loader's
 * reason, and the inspection text of the last path that failed. Together they let a repeated
 * failure print its full line without another search or file read. NativeLibrary_Load expects a
 * resolved path and checks no name itself, so NativeLibrary_Resolve has to come first.
 */
#include "runner/extensions/native/Native_Library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"

namespace {

constexpr uint16_t ELF_MACHINE_X86_64 = 62;

// The failure text of the last path inspected: a library that keeps failing is read once.
struct InspectionCache {
    std::string path;
    std::string text;
};
InspectionCache g_inspected;

// The paths that failed to load this run, with the loader's reason: each is tried (under its retry
// names too) once, so a package naming one missing library for many functions costs one search.
std::unordered_map<std::string, std::string>& FailedLoads() {
    static std::unordered_map<std::string, std::string> failed;
    return failed;
}

// Matches a whole path part that is exactly "..", so "a..b" or "..." passes.
bool IsClimb(const std::string& name, size_t start, size_t end) {
    return end - start == 2 && name.compare(start, 2, "..") == 0;
}

const char* MachineName(uint16_t machine) {
    switch (machine) {
        case 3: return "x86/I386";
        case 40: return "ARM";
        case 62: return "x64/AMD64";
        case 183: return "ARM64";
        case 243: return "RISC-V";
        default: return "Unknown";
    }
}

uint32_t ReadU32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

std::string Hint(const uint8_t* head) {
    if (head[0] == 'M' && head[1] == 'Z') return " Looks like a Windows binary (DLL).";
    const uint32_t magic = ReadU32(head);
    if (magic == 0xFEEDFACEu || magic == 0xFEEDFACFu || magic == 0xBEBAFECAu) return " Looks like a Mac binary (DyLib).";
    return "";
}

std::string InspectHeader(const uint8_t* head) {
    char text[160];
    if (std::memcmp(head, "\x7f" "ELF", 4) != 0) {
        std::snprintf(text, sizeof text, "The file is not a valid library (expected an ELF signature, got 0x%08x).",
                      ReadU32(head));
        return text + Hint(head);
    }
    if (head[4] != 2) return "Machine type mismatch - library is 32-bit, game is 64-bit.";
    // The two bytes are joined low byte first. Bytes 183 and 0 give 183, reported as type 183
    // (ARM64) against type 62 (x64/AMD64).
    const uint16_t machine = uint16_t(head[18] | head[19] << 8);
    // Empty text means these header checks found no mismatch, and the failure line then ends with
    // the loader's own reason.
    if (machine == ELF_MACHINE_X86_64) return "";
    std::snprintf(text, sizeof text, "Machine type mismatch - library is type %d (%s), game is type %d (%s).",
                  int(machine), MachineName(machine), int(ELF_MACHINE_X86_64), MachineName(ELF_MACHINE_X86_64));
    return text;
}

// RTLD_NOW makes a library with unresolved functions fail here, where the reason can be printed,
// and not at a later call; RTLD_LOCAL keeps its symbols from being used to resolve those of
// libraries loaded afterwards.
void* Open(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace


bool NativeLibrary_NameAllowed(const char* name) {
    if (name == nullptr) return false;
    const std::string slashed = FileArea_Slashes(name);
    if (slashed.empty() || slashed[0] == '/') return false;
    // A drive-letter path from another system is absolute too.
    if (slashed.size() >= 2 && slashed[1] == ':') return false;
    size_t start = 0;
    // Each part between slashes is tested, so "lib/../x.so" is refused as well as "../x.so". The
    // <= also lets a path ending in a slash yield a last, empty part, which passes.
    while (start <= slashed.size()) {
        size_t end = slashed.find('/', start);
        if (end == std::string::npos) end = slashed.size();
        if (IsClimb(slashed, start, end)) return false;
        start = end + 1;
    }
    return true;
}

std::string NativeLibrary_Resolve(const char* name) {
    if (!NativeLibrary_NameAllowed(name)) return "";
    return LoadSave_MapBundlePath(name);
}

bool NativeLibrary_Exists(const char* name) { return NativeLibrary_NameAllowed(name) && LoadSave_BundleFileExists(name); }

std::vector<std::string> NativeLibrary_RetryNames(const std::string& baseName) {
    // Cuts at the first dot, not the last: "tool.v2.dll" gives the stem "tool" and the names
    // "tool.so", "libtool.so" and so on. A name with no dot gets no retries.
    const size_t dot = baseName.find('.');
    if (dot == std::string::npos) return {};
    const std::string stem = baseName.substr(0, dot);
    static const char* const kForms[] = {"%s.so",        "lib%s.so",     "%s_x64.so",      "lib%s_x64.so",
                                         "%s_arm.so",    "lib%s_arm.so", "%s_arm64.so",    "lib%s_arm64.so"};
    std::vector<std::string> names;
    for (const char* form : kForms) {
        char name[1024];
        // snprintf cuts a longer result to 1023 characters plus the terminator.
        std::snprintf(name, sizeof name, form, stem.c_str());
        names.emplace_back(name);
    }
    return names;
}

namespace {

// The library at the path or under one of its retry names; the loader's reason on failure.
void* OpenWithRetries(const std::string& resolvedPath, std::string* reason) {
    if (void* library = Open(resolvedPath)) return library;
    // The loader's reason for the file itself, not for the last retry.
    const char* said = dlerror();
    *reason = said != nullptr ? said : "?";
    // Retries stay in the library's own folder: a bare name would reach the system's search path.
    const size_t slash = resolvedPath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : resolvedPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? resolvedPath : resolvedPath.substr(slash + 1);
    for (const std::string& name : NativeLibrary_RetryNames(base))
        if (void* library = Open(folder + name)) return library;
    return nullptr;
}

}  // namespace

void* NativeLibrary_Load(const std::string& resolvedPath, const char* forFunction) {
    // A path in the map skips dlopen and its retries but still prints the line below with the
    // stored reason, so each function asking for it gets its message.
    const auto failed = FailedLoads().find(resolvedPath);
    std::string message;
    if (failed != FailedLoads().end()) {
        message = failed->second;
    } else if (void* library = OpenWithRetries(resolvedPath, &message)) {
        return library;
    } else {
        FailedLoads().emplace(resolvedPath, message);
    }
    // One entry is kept, so switching back and forth between two failing paths inspects the file
    // each time.
    if (g_inspected.path != resolvedPath) g_inspected = {resolvedPath, NativeLibrary_Inspect(resolvedPath)};
    const std::string& inspection = g_inspected.text;
    MainConsole->Printf("dlopen(\"%s\") for function \"%s\" failed (\"%s\")%s%s\n", resolvedPath.c_str(),
                        forFunction != nullptr ? forFunction : "", message.c_str(), inspection.empty() ? "" : ". ",
                        inspection.c_str());
    return nullptr;
}

void* NativeLibrary_Symbol(void* library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void NativeLibrary_Free(void* library) {
    if (library != nullptr) dlclose(library);
}

void NativeLibrary_ForgetFailures() { FailedLoads().clear(); }

std::string NativeLibrary_Inspect(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return "File doesn't exist.";
    if (S_ISDIR(info.st_mode)) return "Path points to a directory, not a file.";
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "Couldn't open the file for inspection.";
    uint8_t head[64] = {};
    const size_t read = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (info.st_size == 0) return "The file is empty.";
    // InspectHeader reads fixed positions up to byte 19, so the whole 64-byte head must have been
    // read before it runs. A file of exactly 64 bytes is refused too.
    if (info.st_size <= 64 || read < sizeof head) return "The file is too small to be a valid library.";
    return InspectHeader(head);
}
