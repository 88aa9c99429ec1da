// File-system and file-name built-ins. Every name is mapped into the save or bundle area; changes
// are made in the save area only. Separators are the backslash and the slash.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/library/files/File_Area.h"
#include "runner/library/files/Function_File.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {

using namespace qn::builtin;

constexpr int32_t ATTR_READONLY = int32_t(qn::fa_readonly);
constexpr int32_t ATTR_HIDDEN = int32_t(qn::fa_hidden);
constexpr int32_t ATTR_DIRECTORY = int32_t(qn::fa_directory);
constexpr int32_t ATTR_ARCHIVE = int32_t(qn::fa_archive);
constexpr int32_t ATTR_MASK = 0x37;

// Holds one search as a finished list. F_FileFindFirst gathers every name before it answers, so
// files made or deleted afterwards do not change what F_FileFindNext gives.
struct FindList {
    std::vector<std::string> names;
    // Index of the name last answered. It equals names.size() once the search has run out.
    int32_t cursor = 0;
    // Set only when the search found at least one name; F_FileFindNext answers "" while it is
    // false.
    bool active = false;
};
// The single search shared by the three file_find handlers. Starting another search replaces this
// one, so searches cannot be nested.
FindList g_find;
std::vector<std::string> g_parameters;

// Turns a null string into "", because handlers build a std::string from the answer and doing that
// from null is undefined behaviour.
const char* NameArg(const RValue* args, int i) {
    const char* name = ZKGetString(args, i);
    return name != nullptr ? name : "";
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
size_t LastSeparator(const std::string& s) { return s.find_last_of("/\\"); }

// The attributes this platform can tell: directory, read-only (no write permission), hidden (a
// leading dot), archive for every regular file.
int32_t AttributesOf(const std::string& path) {
    struct stat st;
    // An empty path stands for a name that has no place in the area. -1 means nothing was found,
    // and callers test for a negative number.
    if (path.empty() || !File_Stat(path, &st)) return -1;
    int32_t attributes = S_ISDIR(st.st_mode) ? ATTR_DIRECTORY : ATTR_ARCHIVE;
    // Tests the owner's write bit alone, which is not the same as asking whether this process may
    // write the file.
    if ((st.st_mode & S_IWUSR) == 0) attributes |= ATTR_READONLY;
    // Only the slash is looked for here, since this is a mapped path and not a name as the game
    // wrote it. "/save/.cfg" leaves ".cfg", which counts as hidden.
    const size_t cut = path.find_last_of('/');
    const std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    if (!base.empty() && base[0] == '.') attributes |= ATTR_HIDDEN;
    return attributes & ATTR_MASK;
}

// Folders pass only when asked for. Files pass when nothing besides the folder bit is asked for,
// else they must share a bit with the request. So fa_directory lists folders and plain files
// alike, while fa_hidden drops an ordinary visible file, whose archive bit is not in the request.
bool PassesFilter(int32_t attributes, int32_t wanted) {
    if (attributes & ATTR_DIRECTORY) return (wanted & ATTR_DIRECTORY) != 0;
    if ((wanted & ~ATTR_DIRECTORY) == 0) return true;
    return (attributes & wanted) != 0;
}

void AddUnique(const std::string& name) {
    // readdir gives these two entries for the folder itself and its parent. They get this far only
    // when the pattern itself begins with a dot, as ".*" does.
    if (name == "." || name == "..") return;
    // Keeps a name present in both areas from being listed twice. The comparison is exact, so
    // names differing in case both stay, and its cost grows with the length of the list.
    for (const std::string& n : g_find.names)
        if (n == name) return;
    g_find.names.push_back(name);
}

// Lists the entries of a mapped mask (folder + pattern) that pass the filter.
void ListMatches(const std::string& mask, int32_t wanted) {
    if (mask.empty()) return;
    const size_t cut = mask.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : mask.substr(0, cut);
    const std::string pattern = cut == std::string::npos ? mask : mask.substr(cut + 1);
    DIR* dir = File_OpenDirectory(folder.empty() ? "/" : folder);
    if (dir == nullptr) return;
    // Names come in the order the directory gives them; nothing sorts them.
    while (const dirent* entry = ::readdir(dir)) {
        // With FNM_PERIOD a leading dot must be matched by a dot in the pattern. "*" therefore
        // passes over ".cfg" even when hidden files are asked for, while ".*" finds it.
        if (::fnmatch(pattern.c_str(), entry->d_name, FNM_PERIOD) != 0) continue;
        const int32_t attributes = AttributesOf(folder + "/" + entry->d_name);
        // A negative value means the entry could not be examined, for instance because it vanished
        // after readdir named it. Such an entry is left out.
        if (attributes >= 0 && PassesFilter(attributes, wanted)) AddUnique(entry->d_name);
    }
    ::closedir(dir);
}

// Answers the mapped path of the copy that reading would use, the save area's before the bundle's,
// or "" when neither area has the file.
std::string PathForReading(const char* name) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_MapSavePath(name);
    if (LoadSave_BundleFileExists(name)) return LoadSave_MapBundlePath(name);
    return "";
}

QN_BUILTIN_HANDLER(F_FileExists) {
    const char* name = NameArg(args, 0);
    SetReal(result, LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_FileDelete) {
    const char* name = NameArg(args, 0);
    // The existence test comes first, so a file that is only in the bundle area answers 0 without
    // a delete being tried.
    SetReal(result, LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_FileRename) {
    const char* from = NameArg(args, 0);
    const char* to = NameArg(args, 1);
    // Returns with the result untouched, which lets a script tell a missing source from a rename
    // that failed with 0.
    if (!LoadSave_SaveFileExists(from)) return;
    const std::string target = LoadSave_MapSavePath(to);
    // A new name that maps to nothing answers 0 and never reaches the rename.
    SetReal(result, !target.empty() && File_Rename(LoadSave_MapSavePath(from), target) == 0 ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_FileCopy) {
    // Failure is set up front, so each early return below already carries -1.
    SetReal(result, -1);
    const char* source = NameArg(args, 0);
    const std::string from = PathForReading(source);
    int32_t length = 0;
    uint8_t* content = File_ReadWholeFile(from, &length);
    // The second attempt hands the bundle reader the name as the script gave it, not the mapped
    // path.
    if (content == nullptr) content = LoadSave_ReadBundleFile(source, &length);
    if (content == nullptr) {
        DebugConsole->Printf("Unable to open source file %s\n", source);
        return;
    }
    const std::string to = LoadSave_MapSavePath(NameArg(args, 1));
    // Has to come before the write, which needs the target's folder. Its outcome is not looked at;
    // the write below decides success.
    Directory_CreateForFile(to);
    const bool written = File_WriteWholeFile(to, content, length);
    // Freed before the outcome is tested, so the failure path releases the buffer too.
    QN_FREE(content);
    if (!written) {
        DebugConsole->Printf("Unable to open destination file %s\n", to.c_str());
        return;
    }
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_DirectoryExists) {
    const char* name = NameArg(args, 0);
    SetReal(result, Directory_Exists(LoadSave_MapSavePath(name)) || Directory_Exists(LoadSave_MapBundlePath(name)) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_DirectoryCreate) {
    const std::string path = LoadSave_MapSavePath(NameArg(args, 0));
    SetReal(result, !path.empty() && Directory_Create(path) ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_DirectoryDestroy) {
    const std::string path = LoadSave_MapSavePath(NameArg(args, 0));
    // The empty test keeps a name that maps to nothing away from a call that deletes a whole tree.
    if (!path.empty()) Directory_DeleteTree(path);
}

void ClearFind() {
    g_find = FindList{};
}

QN_BUILTIN_HANDLER(F_FileFindFirst) {
    // Must come first, as ListMatches adds to g_find and would otherwise mix in names of the
    // previous search.
    ClearFind();
    const char* mask = NameArg(args, 0);
    const int32_t wanted = int32_t(ZKGetReal(args, 1));
    // The save area is listed first, so its names lead. With a.txt and b.txt there and b.txt and
    // c.txt in the bundle, the list holds a.txt, b.txt and c.txt once each.
    ListMatches(LoadSave_MapSavePath(mask), wanted);
    ListMatches(LoadSave_MapBundlePath(mask), wanted);
    if (g_find.names.empty()) {
        SetString(result, "");
        return;
    }
    g_find.active = true;
    SetString(result, g_find.names[0]);
}

QN_BUILTIN_HANDLER(F_FileFindNext) {
    // With three names the cursor goes from 0 to 1 and 2. At the next call 2 + 1 is not below 3,
    // so the search has run out.
    if (g_find.active && g_find.cursor + 1 < int32_t(g_find.names.size())) {
        ++g_find.cursor;
        SetString(result, g_find.names[size_t(g_find.cursor)]);
        return;
    }
    // Parks the cursor past the last name, so further calls keep answering "" until a new search
    // begins.
    if (g_find.active) g_find.cursor = int32_t(g_find.names.size());
    SetString(result, "");
}

QN_BUILTIN_HANDLER(F_FileFindClose) {
    ClearFind();
}

QN_BUILTIN_HANDLER(F_FileAttributes) {
    const char* name = NameArg(args, 0);
    const int32_t wanted = int32_t(ZKGetReal(args, 1));
    int32_t attributes = AttributesOf(LoadSave_MapSavePath(name));
    // The bundle area is asked only when the save area has nothing by that name; the attributes of
    // the two copies are never combined.
    if (attributes < 0) attributes = AttributesOf(LoadSave_MapBundlePath(name));
    SetReal(result, attributes < 0 ? 0 : (attributes & wanted));
}

QN_BUILTIN_HANDLER(F_FilenameName) {
    const std::string path = NameArg(args, 0);
    const size_t cut = LastSeparator(path);
    // A path ending in a separator gives "", since cut + 1 is then the length of the path, which
    // substr accepts.
    SetString(result, cut == std::string::npos ? path : path.substr(cut + 1));
}

// The folder of a bare name found for reading, with a trailing separator; "" when not found.
std::string FolderOfFound(const char* name) {
    const std::string found = PathForReading(name);
    const size_t cut = found.rfind('/');
    // When the file was not found the path is empty, rfind answers npos and the folder is "". The
    // + 1 keeps the separator that filename_path shows.
    return cut == std::string::npos ? std::string() : found.substr(0, cut + 1);
}

QN_BUILTIN_HANDLER(F_FilenamePath) {
    // An undefined argument is treated as a null string and reported, rather than being turned
    // into text.
    const char* text = RValue_Kind(&args[0]) == VALUE_UNDEFINED ? nullptr : ZKGetString(args, 0);
    if (text == nullptr) {
        Error_Report("null string passed to filename_path");
        return;
    }
    const std::string path = text;
    const size_t cut = LastSeparator(path);
    // "maps/one.txt" gives "maps/". A bare "one.txt" gives the folder in which the file was found,
    // so the answer then depends on what exists on disk.
    SetString(result, path.empty() ? "" : cut != std::string::npos ? path.substr(0, cut + 1) : FolderOfFound(text));
}

QN_BUILTIN_HANDLER(F_FilenameDir) {
    const char* text = RValue_Kind(&args[0]) == VALUE_UNDEFINED ? nullptr : ZKGetString(args, 0);
    if (text == nullptr) {
        Error_Report("null string passed to filename_dir");
        return;
    }
    const std::string path = text;
    const size_t cut = LastSeparator(path);
    std::string dir = cut != std::string::npos ? path.substr(0, cut) : std::string();
    // Reached by bare names and by names whose only separator comes first, such as "/one.txt",
    // where the cut leaves nothing.
    if (dir.empty()) dir = FolderOfFound(text);
    // Drops the separator that FolderOfFound leaves at the end. The size test keeps a lone "/"
    // whole.
    if (dir.size() > 1 && IsSeparator(dir.back())) dir.pop_back();
    SetString(result, dir);
}

QN_BUILTIN_HANDLER(F_FilenameDrive) {
    const std::string path = NameArg(args, 0);
    // The cast matters because isalpha is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    const bool drive = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    SetString(result, drive ? path.substr(0, 2) : "");
}

QN_BUILTIN_HANDLER(F_FilenameExt) {
    const std::string path = NameArg(args, 0);
    // The last dot decides, so "a.tar.gz" gives ".gz".
    const size_t dot = path.rfind('.');
    SetString(result, dot == std::string::npos ? "" : path.substr(dot));
}

QN_BUILTIN_HANDLER(F_FilenameChangeExt) {
    const char* text = ZKGetString(args, 0);
    if (text == nullptr) {
        SetString(result, "");
        return;
    }
    const std::string path = text;
    const std::string ext = NameArg(args, 1);
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos) {
        SetString(result, path.substr(0, dot) + ext);
        return;
    }
    // Reached when the path has no dot. "save" with "bak" or ".bak" gives "save.bak", and an empty
    // extension leaves the path as it is.
    SetString(result, path + (!ext.empty() && ext[0] != '.' ? "." : "") + ext);
}

QN_BUILTIN_HANDLER(F_ParameterCount) {
    SetReal(result, double(g_parameters.size()));
}

QN_BUILTIN_HANDLER(F_ParameterString) {
    const int32_t n = ZKGetInt32(args, 0);
    // The sign is tested before the cast, because a negative index would turn into a huge size_t.
    // An index out of range answers "".
    SetString(result, n >= 0 && size_t(n) < g_parameters.size() ? g_parameters[size_t(n)] : "");
}

QN_BUILTIN_HANDLER(F_EnvironmentGetVariable) {
    // getenv answers null for a variable that is not set, so an unset variable and an empty one
    // look the same to the script.
    const char* value = std::getenv(NameArg(args, 0));
    SetString(result, value != nullptr ? value : "");
}

// The handlers index args without checking how many there are. The number given to Guarded matches
// the arguments its handler reads, so the two must change together.
constexpr BuiltinRow FILE_SYSTEM_ROWS[] = {
    Guarded<1, F_FileExists>("file_exists", "filename -> real",
        "1 when the file is in the save area or beside the game, else 0"),
    Guarded<1, F_FileDelete>("file_delete", "filename -> real", "deletes a file of the save area; 1 when it did"),
    Guarded<2, F_FileRename>("file_rename", "filename, new_name -> real|undefined",
        "renames a file of the save area; 1 when it did (undefined when there is no such file)"),
    Guarded<2, F_FileCopy>("file_copy", "filename, new_name -> real",
        "copies a file into the save area; 0 when it did, -1 when not"),
    Guarded<1, F_DirectoryExists>("directory_exists", "dirname -> real",
        "1 when the folder is in the save area or beside the game, else 0"),
    Guarded<1, F_DirectoryCreate>("directory_create", "dirname -> real",
        "makes a folder in the save area; 1 when it did"),
    Guarded<1, F_DirectoryDestroy>("directory_destroy", "dirname -> none",
        "deletes a folder of the save area with everything in it"),
    Guarded<2, F_FileFindFirst>("file_find_first", "mask, attributes -> string",
        "the first file name matching the mask (\"\" when none)"),
    {"file_find_next", F_FileFindNext, 0, "-> string", "the next file name matching the mask (\"\" when no more)"},
    {"file_find_close", F_FileFindClose, 0, "-> none", "ends the file search"},
    Guarded<2, F_FileAttributes>("file_attributes", "filename, attributes -> real",
        "1 when the file has all of those attributes (fa_readonly and kin), else 0"),
    Guarded<1, F_FilenameName>("filename_name", "path -> string",
        "the file's name with its extension, without its folders"),
    Guarded<1, F_FilenamePath>("filename_path", "path -> string",
        "the folders of the path, with a separator at the end"),
    Guarded<1, F_FilenameDir>("filename_dir", "path -> string",
        "the folders of the path, without a separator at the end"),
    Guarded<1, F_FilenameDrive>("filename_drive", "path -> string",
        "the drive letter and colon the path starts with (\"\" when none)"),
    Guarded<1, F_FilenameExt>("filename_ext", "path -> string", "the file's extension with its dot (\"\" when none)"),
    Guarded<2, F_FilenameChangeExt>("filename_change_ext", "path, extension -> string",
        "the path with another extension"),
    {"parameter_count", F_ParameterCount, 0, "-> real", "the number of arguments the game was started with"},
    Guarded<1, F_ParameterString>("parameter_string", "index -> string",
        "the game's start argument at an index (0 is the program)"),
    Guarded<1, F_EnvironmentGetVariable>("environment_get_variable", "name -> string",
        "an environment variable's value (\"\" when it is not set)"),
};

}  // namespace

// Copies the list, so the caller's vector need not outlive the call.
void File_SetCommandLine(const std::vector<std::string>& parameters) { g_parameters = parameters; }

void FileSystem_RegisterBuiltins() {
    // Registering again starts without a search under way; the command-line parameters are kept.
    ClearFind();
    RegisterBuiltins(FILE_SYSTEM_ROWS);
}
