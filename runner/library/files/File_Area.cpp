// The save and bundle mappings, whole-file reads and writes, folders and the allowed-path lists.
#include "runner/library/files/File_Area.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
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

// ---- paths inside the save area, opened beneath its root ----
//
// The save area is written by the game's own built-ins (downloads, unpacked archives), so a
// symbolic link may lie in it, planted to lead a later write or read elsewhere. A path inside it is
// therefore opened one component at a time from the area's root (itself taken as the system gives
// it: the user's data folder may be a link), never following a link on the way or at the end: a
// link where a folder is expected fails (ENOTDIR or ELOOP), a link at the end is not the file. A
// path outside the area is opened as the system resolves it.

// The part of the path below the save area's root; false for a path outside it.
bool BelowSaveRoot(const std::string& path, std::string* rest) {
    const std::string& prefix = FileArea_SavePrefix();
    return !prefix.empty() && !path.empty() && Inside(path, prefix, rest);
}

std::vector<std::string> Components(const std::string& rest) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = rest.find('/', i);
        if (j == std::string::npos) j = rest.size();
        if (j > i) parts.push_back(rest.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

int OpenRoot() {
    const std::string& prefix = FileArea_SavePrefix();
    return ::open(prefix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The folder `parts[0 .. count)` below the root, opened without following a link; -1 on failure.
// With `create`, missing folders are made on the way.
int OpenFolderBeneath(const std::vector<std::string>& parts, size_t count, bool create) {
    int dir = OpenRoot();
    for (size_t i = 0; i < count && dir >= 0; ++i) {
        int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create && ::mkdirat(dir, parts[i].c_str(), 0755) == 0)
            next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        dir = next;
    }
    return dir;
}

// The folder holding the save-area path, opened beneath the root, and the path's last component.
int OpenParentBeneath(const std::string& rest, std::string* base) {
    const std::vector<std::string> parts = Components(rest);
    if (parts.empty()) return -1;
    *base = parts.back();
    return OpenFolderBeneath(parts, parts.size() - 1, false);
}

// The file's status: of the last component itself (a link is a link) inside the save area.
bool StatOf(const std::string& path, struct stat* st) {
    std::string rest, base;
    if (!BelowSaveRoot(path, &rest)) return !path.empty() && ::stat(path.c_str(), st) == 0;
    if (Components(rest).empty()) return ::stat(FileArea_SavePrefix().c_str(), st) == 0;
    const int dir = OpenParentBeneath(rest, &base);
    if (dir < 0) return false;
    const bool found = ::fstatat(dir, base.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dir);
    return found;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return StatOf(path, &st) && S_ISREG(st.st_mode);
}

}  // namespace

int File_Open(const std::string& path, int flags, mode_t mode) {
    std::string rest, base;
    if (!BelowSaveRoot(path, &rest)) return path.empty() ? -1 : ::open(path.c_str(), flags | O_CLOEXEC, mode);
    const int dir = OpenParentBeneath(rest, &base);
    if (dir < 0) return -1;
    const int fd = ::openat(dir, base.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    ::close(dir);
    return fd;
}

DIR* File_OpenDirectory(const std::string& path) {
    std::string rest;
    if (!BelowSaveRoot(path, &rest)) return path.empty() ? nullptr : ::opendir(path.c_str());
    const std::vector<std::string> parts = Components(rest);
    const int fd = OpenFolderBeneath(parts, parts.size(), false);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) ::close(fd);
    return dir;
}

bool File_Stat(const std::string& path, struct stat* st) { return StatOf(path, st); }

bool File_CanWriteAt(const std::string& path) {
    std::string rest, base;
    if (!BelowSaveRoot(path, &rest)) return !path.empty();
    // The folders may still be made; what must not be met on the way is a link.
    const std::vector<std::string> parts = Components(rest);
    if (parts.empty()) return false;
    int dir = OpenRoot();
    if (dir < 0) return true;  // the area itself is made when the file is written
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = ::openat(dir, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const bool missing = next < 0 && errno == ENOENT;
        ::close(dir);
        if (next < 0) return missing;
        dir = next;
    }
    ::close(dir);
    return true;
}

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
    std::string rest, base;
    if (path.empty() || !IsRegularFile(path)) return false;
    if (!BelowSaveRoot(path, &rest)) return ::unlink(path.c_str()) == 0;
    const int dir = OpenParentBeneath(rest, &base);
    const bool removed = dir >= 0 && ::unlinkat(dir, base.c_str(), 0) == 0;
    if (dir >= 0) ::close(dir);
    return removed;
}

// ---- primitives ----

uint8_t* File_ReadWholeFile(const std::string& path, int32_t* size) {
    if (size != nullptr) *size = 0;
    if (!IsRegularFile(path)) return nullptr;
    const int fd = File_Open(path, O_RDONLY);
    FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
    if (f == nullptr) {
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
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
// A new file of a fresh name beside the path ("<path>.tmp-XXXXXX"), made without following a link
// inside the save area; -1 when none could be made.
int CreateTemporary(const std::string& path, std::string* temp) {
    std::string rest, base;
    if (!BelowSaveRoot(path, &rest)) {
        *temp = path + ".tmp-XXXXXX";
        return ::mkostemp(temp->data(), O_CLOEXEC);
    }
    const int dir = OpenParentBeneath(rest, &base);
    if (dir < 0) return -1;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // A generator of its own: the name must not move the game's random sequence.
    static std::minstd_rand names(std::random_device{}());
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        std::string suffix = ".tmp-";
        for (int i = 0; i < 6; ++i) suffix += kLetters[names() % (sizeof kLetters - 1)];
        fd = ::openat(dir, (base + suffix).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) *temp = path + suffix;
        else if (errno != EEXIST) break;
    }
    ::close(dir);
    return fd;
}

// Renames a file over another in the same folder; inside the save area the folder is reached
// beneath its root, and a link in the target's place is replaced, never followed.
bool RenameInFolder(const std::string& from, const std::string& to) {
    std::string rest, base;
    if (!BelowSaveRoot(to, &rest)) return ::rename(from.c_str(), to.c_str()) == 0;
    const int dir = OpenParentBeneath(rest, &base);
    if (dir < 0) return false;
    const std::string fromBase = from.substr(from.find_last_of('/') + 1);
    const bool renamed = ::renameat(dir, fromBase.c_str(), dir, base.c_str()) == 0;
    ::close(dir);
    return renamed;
}

// Removes a temporary file that CreateTemporary made.
void RemoveTemporary(const std::string& temp) {
    std::string rest, base;
    if (!BelowSaveRoot(temp, &rest)) {
        ::unlink(temp.c_str());
        return;
    }
    const int dir = OpenParentBeneath(rest, &base);
    if (dir < 0) return;
    ::unlinkat(dir, base.c_str(), 0);
    ::close(dir);
}

std::string WriteTemporary(const std::string& path, const void* bytes, int64_t length, bool flush,
                           FilePermission access = FilePermission::Shared) {
    if (path.empty() || length < 0 || (length > 0 && bytes == nullptr)) return "";
    std::string temp;
    const int fd = CreateTemporary(path, &temp);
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
    RemoveTemporary(temp);
    return "";
}

}  // namespace

bool File_WriteWholeFile(const std::string& path, const void* bytes, int64_t length, FilePermission access) {
    const std::string temp = WriteTemporary(path, bytes, length, true, access);
    if (temp.empty()) return false;
    if (RenameInFolder(temp, path)) return true;
    RemoveTemporary(temp);
    return false;
}

FileWriteBatch::~FileWriteBatch() {
    for (const Pending& p : m_pending) RemoveTemporary(p.temporary);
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
    const int fd = File_Open(m_pending.front().temporary, O_RDONLY);
    const bool flushed = fd >= 0 && g_syncCalls.fileSystem(fd) == 0;
    if (fd >= 0) ::close(fd);
    for (const Pending& p : m_pending) {
        if (flushed && RenameInFolder(p.temporary, p.path)) continue;
        RemoveTemporary(p.temporary);
        failed.push_back(p.path);
    }
    m_pending.clear();
    return failed;
}

void File_SetSyncCalls(const FileSyncCalls* calls) { g_syncCalls = calls != nullptr ? *calls : FileSyncCalls{::fsync, ::syncfs}; }

bool File_Exists(const std::string& path) { return IsRegularFile(path); }

int32_t File_Rename(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return -1;
    std::string fromRest, toRest, fromBase, toBase;
    const bool fromInside = BelowSaveRoot(from, &fromRest), toInside = BelowSaveRoot(to, &toRest);
    if (!fromInside && !toInside) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
    const int fromDir = fromInside ? OpenParentBeneath(fromRest, &fromBase) : AT_FDCWD;
    const int toDir = toInside ? OpenParentBeneath(toRest, &toBase) : AT_FDCWD;
    if (!fromInside) fromBase = from;
    if (!toInside) toBase = to;
    const bool renamed = fromDir != -1 && toDir != -1 && ::renameat(fromDir, fromBase.c_str(), toDir, toBase.c_str()) == 0;
    for (const int dir : {fromDir, toDir})
        if (dir >= 0) ::close(dir);
    return renamed ? 0 : -1;
}

bool Directory_Create(const std::string& path) {
    std::string p = FileArea_Slashes(path.c_str());
    if (!p.empty() && p.back() == '/') p.pop_back();
    if (p.size() <= 2) return true;
    std::error_code ec;
    std::string rest;
    if (!BelowSaveRoot(p, &rest)) {
        std::filesystem::create_directories(p, ec);
        return Directory_Exists(p);
    }
    // The area's root as the system gives it, then each folder below it made beneath it.
    std::filesystem::create_directories(FileArea_SavePrefix(), ec);
    const std::vector<std::string> parts = Components(rest);
    const int dir = OpenFolderBeneath(parts, parts.size(), true);
    if (dir >= 0) ::close(dir);
    return dir >= 0;
}

bool Directory_Exists(const std::string& path) {
    struct stat st;
    return StatOf(path, &st) && S_ISDIR(st.st_mode);
}

bool Directory_DeleteTree(const std::string& path) {
    // A link in the folder's place, or on the way to it, is no folder of the area; inside the
    // tree, links are removed, not followed.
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
