// The save and bundle mappings, whole-file reads and writes, folders and the allowed-path lists.
#include "runner/library/files/File_Area.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "runner/library/files/SaveArea.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

constexpr char kDefaultGameName[] = "quennet";

struct AreaSettings {
    std::string bundleFolder;   // with a trailing '/', or empty until set
    std::string workingFolder;  // without a trailing '/'; the current folder until set
    bool sandboxOff = false;
};
AreaSettings& Settings() {
    static AreaSettings settings;
    return settings;
}

struct AccessEntry {
    std::string path;
    bool prefix;
};
std::vector<AccessEntry>& AccessList(FileAccessList list) {
    static std::vector<AccessEntry> read, write;
    return list == FileAccessList::Read ? read : write;
}

std::string WithTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string WorkingFolder() {
    AreaSettings& s = Settings();
    if (s.workingFolder.empty()) {
        std::error_code ec;
        s.workingFolder = std::filesystem::current_path(ec).string();
        if (s.workingFolder.empty()) s.workingFolder = "/";
    }
    return s.workingFolder;
}

// The absolute form of a name with "." and ".." resolved by text; ".." at the root stays at the root.
std::string FullPath(const std::string& name) {
    std::string joined = !name.empty() && name[0] == '/' ? name : WorkingFolder() + "/" + name;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        const std::string part = joined.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string full;
    for (const std::string& p : parts) full += "/" + p;
    if (full.empty()) full = "/";
    if (name.size() > 1 && (name.back() == '/')) full += '/';
    return full;
}

// True when path lies inside folder (or is it), on whole components; rest gets what follows.
bool Inside(const std::string& path, std::string folder, std::string* rest) {
    if (folder.empty()) return false;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder == "/") {
        *rest = path.substr(1);
        return true;
    }
    if (path.compare(0, folder.size(), folder) != 0) return false;
    if (path.size() == folder.size()) {
        rest->clear();
        return true;
    }
    if (path[folder.size()] != '/') return false;
    *rest = path.substr(folder.size() + 1);
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- settings ----

void FileArea_SetGameName(const char* name) { SaveArea_SetGameName(name); }
void FileArea_SetBundleFolder(const char* folder) {
    Settings().bundleFolder = folder != nullptr && *folder != '\0' ? WithTrailingSlash(FileArea_Slashes(folder)) : "";
}
void FileArea_SetWorkingFolder(const char* folder) {
    std::string f = folder != nullptr ? FileArea_Slashes(folder) : "";
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    Settings().workingFolder = f;
}
void FileArea_SetSandboxOff(bool off) { Settings().sandboxOff = off; }
void FileArea_Reset() {
    Settings() = AreaSettings{};
    SaveArea_SetGameName(kDefaultGameName);
    AccessList(FileAccessList::Read).clear();
    AccessList(FileAccessList::Write).clear();
}

const std::string& FileArea_SavePrefix() {
    // The save area owns the prefix (the crash report reads it too); paths here compare it in the
    // normalised form every mapped path has.
    static std::string raw, normalised;
    const char* prefix = SavePrePend_Get();
    if (prefix == nullptr) prefix = "";
    if (raw != prefix || (normalised.empty() && !raw.empty())) {
        raw = prefix;
        normalised = raw.empty() ? std::string() : WithTrailingSlash(FullPath(FileArea_Slashes(raw.c_str())));
    }
    return normalised;
}

const std::string& FileArea_BundlePrefix() {
    AreaSettings& s = Settings();
    if (s.bundleFolder.empty()) s.bundleFolder = WithTrailingSlash(WorkingFolder());
    return s.bundleFolder;
}

std::string FileArea_Slashes(const char* name) {
    std::string s = name != nullptr ? name : "";
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// ---- mappings ----

std::string LoadSave_MapBundlePath(const char* name) {
    if (name == nullptr) return "";
    const std::string full = FullPath(FileArea_Slashes(name));
    const std::string& bundle = FileArea_BundlePrefix();
    std::string rest;
    if (Inside(full, bundle, &rest)) return full;
    if (Inside(full, WorkingFolder(), &rest)) return bundle + rest;
    if (Settings().sandboxOff || FileAccess_IsAllowed(FileAccessList::Read, full.c_str())) return full;
    return "";
}

std::string LoadSave_MapSavePath(const char* name) {
    if (name == nullptr || *name == '\0') return "";
    const std::string full = FullPath(FileArea_Slashes(name));
    const std::string& prefix = FileArea_SavePrefix();
    std::string rest;
    // The save area first: it may itself lie inside the working folder.
    if (!prefix.empty() && Inside(full, prefix, &rest)) return full;
    if (Inside(full, WorkingFolder(), &rest)) return prefix + rest;
    if (Inside(full, FileArea_BundlePrefix(), &rest)) return prefix + rest;
    if (Settings().sandboxOff || FileAccess_IsAllowed(FileAccessList::Write, full.c_str())) return full;
    if (DebugConsole != nullptr) DebugConsole->Printf("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return "";
}

bool LoadSave_SaveFileExists(const char* name) { return IsRegularFile(LoadSave_MapSavePath(name)); }
bool LoadSave_BundleFileExists(const char* name) { return IsRegularFile(LoadSave_MapBundlePath(name)); }

uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* size) { return File_ReadWholeFile(LoadSave_MapSavePath(name), size); }
uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* size) {
    return File_ReadWholeFile(LoadSave_MapBundlePath(name), size);
}

bool LoadSave_WriteSaveFile(const char* name, const void* bytes, int64_t length, FilePermission access) {
    const std::string path = LoadSave_MapSavePath(name);
    if (path.empty()) return false;
    Directory_CreateForFile(path);
    return File_WriteWholeFile(path, bytes, length, access);
}

bool LoadSave_DeleteSaveFile(const char* name) {
    const std::string path = LoadSave_MapSavePath(name);
    return !path.empty() && IsRegularFile(path) && ::unlink(path.c_str()) == 0;
}

// ---- primitives ----

uint8_t* File_ReadWholeFile(const std::string& path, int32_t* size) {
    if (size != nullptr) *size = 0;
    if (!IsRegularFile(path)) return nullptr;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return nullptr;
    uint8_t* block = nullptr;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long length = std::ftell(f);
        if (length >= 0 && length < INT32_MAX && std::fseek(f, 0, SEEK_SET) == 0) {
            block = static_cast<uint8_t*>(QN_ALLOC(size_t(length) + 1));
            const size_t got = length > 0 ? std::fread(block, 1, size_t(length), f) : 0;
            block[got] = 0;
            if (size != nullptr) *size = int32_t(got);
        }
    }
    std::fclose(f);
    return block;
}

namespace {

FileSyncCalls g_syncCalls{::fsync, ::syncfs};

// Writes the bytes to a new temporary file beside the path, readable by all as a saved file is
// unless it is for its owner alone; its name, or "" when that failed (nothing left behind).
// Flushed first when asked.
std::string WriteTemporary(const std::string& path, const void* bytes, int64_t length, bool flush,
                           FilePermission access = FilePermission::Shared) {
    if (path.empty() || length < 0 || (length > 0 && bytes == nullptr)) return "";
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return "";
    const auto* p = static_cast<const uint8_t*>(bytes);
    int64_t done = 0;
    bool ok = true;
    while (ok && done < length) {
        const ssize_t n = ::write(fd, p + done, size_t(length - done));
        if (n <= 0) ok = false;
        else done += n;
    }
    const mode_t mode = access == FilePermission::OwnerOnly ? 0600 : 0644;
    ok = ok && ::fchmod(fd, mode) == 0 && (!flush || g_syncCalls.file(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    if (ok) return temp;
    ::unlink(temp.c_str());
    return "";
}

}  // namespace

bool File_WriteWholeFile(const std::string& path, const void* bytes, int64_t length, FilePermission access) {
    const std::string temp = WriteTemporary(path, bytes, length, true, access);
    if (temp.empty()) return false;
    if (::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

FileWriteBatch::~FileWriteBatch() {
    for (const Pending& p : m_pending) ::unlink(p.temporary.c_str());
}

bool FileWriteBatch::Add(const std::string& path, const void* bytes, int64_t length) {
    std::string temp = WriteTemporary(path, bytes, length, false);
    if (temp.empty()) return false;
    m_pending.push_back(Pending{std::move(temp), path});
    return true;
}

std::vector<std::string> FileWriteBatch::Commit() {
    std::vector<std::string> failed;
    if (m_pending.empty()) return failed;
    // One flush of the file system holds every file of the batch (they share a folder tree).
    const int fd = ::open(m_pending.front().temporary.c_str(), O_RDONLY | O_CLOEXEC);
    const bool flushed = fd >= 0 && g_syncCalls.fileSystem(fd) == 0;
    if (fd >= 0) ::close(fd);
    for (const Pending& p : m_pending) {
        if (flushed && ::rename(p.temporary.c_str(), p.path.c_str()) == 0) continue;
        ::unlink(p.temporary.c_str());
        failed.push_back(p.path);
    }
    m_pending.clear();
    return failed;
}

void File_SetSyncCalls(const FileSyncCalls* calls) { g_syncCalls = calls != nullptr ? *calls : FileSyncCalls{::fsync, ::syncfs}; }

bool File_Exists(const std::string& path) { return IsRegularFile(path); }

int32_t File_Rename(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return -1;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

bool Directory_Create(const std::string& path) {
    std::string p = FileArea_Slashes(path.c_str());
    if (!p.empty() && p.back() == '/') p.pop_back();
    if (p.size() <= 2) return true;
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return Directory_Exists(p);
}

bool Directory_Exists(const std::string& path) {
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Directory_DeleteTree(const std::string& path) {
    if (!Directory_Exists(path)) return false;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

void Directory_CreateForFile(const std::string& path) {
    const std::string p = FileArea_Slashes(path.c_str());
    const size_t cut = p.rfind('/');
    if (cut == std::string::npos || cut == 0) return;
    Directory_Create(p.substr(0, cut));
}

// ---- allowed paths ----

const char* FileAccess_AddPath(FileAccessList list, const char* path, bool prefix) {
    if (path == nullptr) return nullptr;
    std::vector<AccessEntry>& entries = AccessList(list);
    entries.push_back({FileArea_Slashes(path), prefix});
    return entries.back().path.c_str();
}

namespace {
// The first code points of path equal those of entry (all of entry's code points).
bool BeginsWith(const char* path, const std::string& entry) {
    return std::strncmp(path, entry.c_str(), entry.size()) == 0;
}
}  // namespace

bool FileAccess_MatchesPrefix(FileAccessList list, const char* path) {
    if (path == nullptr) return false;
    for (const AccessEntry& e : AccessList(list))
        if (e.prefix && BeginsWith(path, e.path)) return true;
    return false;
}

bool FileAccess_IsAllowed(FileAccessList list, const char* path) {
    if (path == nullptr) return false;
    for (const AccessEntry& e : AccessList(list)) {
        if (e.prefix ? BeginsWith(path, e.path) : e.path == path) return true;
    }
    return false;
}
