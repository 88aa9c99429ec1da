// The save area and the bundle area: where the files a script names live.
//
// Scripts name files with plain names (scores.ini, levels/one.json; either slash). Reading looks in
// the save area first, then in the bundle area, so a saved copy overrides the shipped one; writing
// always goes to the save area. The save area is $XDG_DATA_HOME/<game name>/ (default
// ~/.local/share/<game name>/); the bundle area is the data file's folder.
//
// Both mappings first make the name absolute against the working folder and resolve "." and ".."
// by text (so "a/../b" is "b", and "../x" leaves the working folder). Then:
//  - bundle: a path inside the working folder goes under the bundle folder (kept when it is
//    already inside it); any other path passes only when the sandbox is off or the read list
//    admits it, else the mapping is empty and every open of it fails.
//  - save: a path inside the working folder goes under the save prefix; a path already inside the
//    save area is kept; any other passes only when the sandbox is off or the write list admits it,
//    else the mapping is empty and "Error! not allowing file operation with filename '%s'.\n" is
//    logged. "Inside" is decided on whole path components.
// Backslashes are turned into '/' before any system call.
//
// A path inside the save area is opened one component at a time from the area's root, never
// through a symbolic link: the game's own built-ins write the area (downloads, unpacked archives),
// so a link found there may have been planted to lead a write or a read outside it. A link where a
// folder is expected makes the operation fail; a link in a file's place is no file (reads find
// nothing, a whole-file write replaces the link). The root itself may be a link of the user's.
//
// Whole files are written to a temporary name beside the target and renamed over it, so a crash
// never leaves half a file. Main thread only, except the allowed-path lists (written at start or
// from dialogs) which are read-only afterwards.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// ---- start-up's settings ----

// The game's name (the save area's folder name; the save area, SaveArea.h, keeps it, "quennet" until set).
void FileArea_SetGameName(const char* name);
// The folder of the data file (the bundle area).
void FileArea_SetBundleFolder(const char* folder);
// The folder relative names are taken against; the process's current folder until set.
void FileArea_SetWorkingFolder(const char* folder);
// True when the game's options switch the sandbox off.
void FileArea_SetSandboxOff(bool off);
// Forgets the built prefixes, the settings and the allowed paths (tests, restart).
void FileArea_Reset();

// The save-area prefix (SavePrePend_Get, SaveArea.h) with "." and ".." resolved and a trailing '/'.
const std::string& FileArea_SavePrefix();
// The bundle folder with a trailing '/'.
const std::string& FileArea_BundlePrefix();

// ---- mappings ----

// The full save-area path of a script's name; "" when refused or the name is missing/empty.
std::string LoadSave_MapSavePath(const char* name);
// The full bundle-area path; "" when refused or the name is missing.
std::string LoadSave_MapBundlePath(const char* name);
// The name with every backslash turned into '/'.
std::string FileArea_Slashes(const char* name);

bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
// The whole file in a new QN_ALLOC block with a zero byte after it (QN_FREE it), or null.
uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* size);
uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* size);
// Who may read a whole file written: everyone (0644, as saved files are), or its owner alone
// (0600, for files that hold secrets).
enum class FilePermission { Shared, OwnerOnly };

// Maps into the save area, creates the folders, writes the whole file (temp name + rename).
bool LoadSave_WriteSaveFile(const char* name, const void* bytes, int64_t length,
                            FilePermission access = FilePermission::Shared);
bool LoadSave_DeleteSaveFile(const char* name);

// ---- file-system primitives on full paths ----
// Each keeps to the rule above for a path inside the save area.

// open(2) of the path (O_CLOEXEC added); -1 on failure.
int File_Open(const std::string& path, int flags, mode_t mode = 0);
// opendir(3) of the folder; null on failure.
DIR* File_OpenDirectory(const std::string& path);
// stat(2) of the path; inside the save area, of a last component that is a link, the link's own.
bool File_Stat(const std::string& path, struct stat* st);
// False when a whole-file write to the path would meet a link where a folder is expected (the
// folders may still have to be made, and the file).
bool File_CanWriteAt(const std::string& path);

// The whole file at a full path (QN_ALLOC, zero byte after it), or null; files past 2 GiB refused.
uint8_t* File_ReadWholeFile(const std::string& path, int32_t* size);
// Writes the whole file at a full path through a temporary name and a rename; false on failure.
// The data is flushed to the disk before the rename, so a crash leaves the old file or the new one;
// the new file's permissions are set before it takes the path, so it is never readable by more.
bool File_WriteWholeFile(const std::string& path, const void* bytes, int64_t length,
                         FilePermission access = FilePermission::Shared);
// A batch of whole files (an archive's entries) that costs one flush instead of one per file: each
// is written to a temporary name beside its path, and Commit flushes the file system they are on
// once, then renames them into place in the order they were added. A file is whole or absent even
// after a crash. What Commit did not take is removed when the batch ends.
class FileWriteBatch {
public:
    FileWriteBatch() = default;
    FileWriteBatch(const FileWriteBatch&) = delete;
    FileWriteBatch& operator=(const FileWriteBatch&) = delete;
    ~FileWriteBatch();
    // Writes the temporary file; false (nothing kept) when that fails.
    bool Add(const std::string& path, const void* bytes, int64_t length);
    // Flushes and renames; the paths that could not be put in place (all of them when the flush
    // failed). The batch is empty afterwards.
    std::vector<std::string> Commit();

private:
    struct Pending {
        std::string temporary, path;
    };
    std::vector<Pending> m_pending;
};
// Tests: the calls that flush written data, one file (fsync) or the whole file system that holds a
// file (syncfs); null puts the system's calls back.
struct FileSyncCalls {
    int (*file)(int fd);
    int (*fileSystem)(int fd);
};
void File_SetSyncCalls(const FileSyncCalls* calls);
bool File_Exists(const std::string& path);
// 0 on success.
int32_t File_Rename(const std::string& from, const std::string& to);
// Creates the folder and its missing parents (one trailing separator removed first); true when it
// exists afterwards. Paths of at most 2 characters count as existing.
bool Directory_Create(const std::string& path);
bool Directory_Exists(const std::string& path);
// Removes the folder with everything in it; false when that fails.
bool Directory_DeleteTree(const std::string& path);
// Creates the folder part of a file path (cut at the last separator); a bare name does nothing.
void Directory_CreateForFile(const std::string& path);

// ---- allowed paths ----

enum class FileAccessList { Read, Write };
// Adds a path (a folder prefix when prefix is set, else one exact path); answers the stored copy.
const char* FileAccess_AddPath(FileAccessList list, const char* path, bool prefix);
// Some prefix entry begins the path (code point by code point, case-sensitive).
bool FileAccess_MatchesPrefix(FileAccessList list, const char* path);
// Some prefix entry begins it or some exact entry equals it.
bool FileAccess_IsAllowed(FileAccessList list, const char* path);
