#include "runner/library/files/SaveArea.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/runtime/errors/Console.h"

namespace {
// Fixed storage: the crash handler reads the prefix and must not allocate.
char g_gameName[SAVE_AREA_NAME_MAX + 1] = "quennet";
char g_prefix[PATH_MAX];
bool g_built = false;
// The folder made under the temporary folder when there is no home: one for the whole run.
char g_runFolder[PATH_MAX];
// The last note about the data home printed: the prefix is built again when the game's name
// changes, and the note need not be said twice.
std::string g_lastNote;

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The account's home folder from the password database; empty when it has none.
std::string AccountHome() {
    std::vector<char> scratch(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, scratch.data(), scratch.size(), &found) != 0 || found == nullptr) return {};
    return IsAbsolute(found->pw_dir) ? std::string(found->pw_dir) : std::string();
}

// A folder of this run's own under the temporary folder, made on first use; empty when none can be.
std::string RunFolder() {
    if (g_runFolder[0] == '\0') {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(IsAbsolute(tmp) ? tmp : "/tmp") + "/quennet-saves-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) std::snprintf(g_runFolder, sizeof g_runFolder, "%s", pattern.c_str());
    }
    return g_runFolder;
}

std::string DataHome() {
    std::string note;
    std::string folder = SaveArea_DataHome(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"), AccountHome().c_str(),
                                           &note);
    if (folder.empty()) {
        folder = RunFolder();
        note = folder.empty() ? "HOME is not set, the account has no home folder and no temporary folder can be "
                                "made: the game cannot save"
                              : "HOME is not set and the account has no home folder: saves go to " + folder +
                                    " and are not kept after this run";
        // A folder that cannot be made: every save fails instead of landing in the working folder.
        if (folder.empty()) folder = "/nonexistent";
    }
    if (!note.empty() && note != g_lastNote) {
        const StandardErrorCopy launchersLookThere;
        DebugConsole->Printf("%s\n", note.c_str());
    }
    g_lastNote = note;
    return folder;
}

void BuildPrefix() { std::snprintf(g_prefix, sizeof g_prefix, "%s/%s/", DataHome().c_str(), g_gameName); }
}  // namespace

std::string SaveArea_DataHome(const char* xdgDataHome, const char* home, const char* accountHome, std::string* note) {
    if (note != nullptr) note->clear();
    if (IsAbsolute(xdgDataHome)) return xdgDataHome;
    if (IsAbsolute(home)) return std::string(home) + "/.local/share";
    if (!IsAbsolute(accountHome)) return {};
    const std::string folder = std::string(accountHome) + "/.local/share";
    if (note != nullptr)
        *note = std::string(home == nullptr || home[0] == '\0' ? "HOME is not set" : "HOME is not an absolute path") +
                ": saves go under " + folder + ", in the account's home folder";
    return folder;
}

const char* SavePrePend_Get() {
    if (!g_built) {
        BuildPrefix();
        g_built = true;
        StartupConsole->Printf("SavePrePend = %s\n", g_prefix);
    }
    return g_prefix;
}

bool SaveArea_SetGameName(const char* name) {
    if (name == nullptr || SaveArea_GameNameFault(name) != nullptr) return false;
    std::snprintf(g_gameName, sizeof g_gameName, "%s", name);
    g_built = false;
    return true;
}
