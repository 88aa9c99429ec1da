#include "runner/library/files/SaveArea.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "runner/runtime/errors/Console.h"

namespace {
// Fixed storage: the crash handler reads the prefix and must not allocate.
char g_gameName[SAVE_AREA_NAME_MAX + 1] = "quennet";
char g_prefix[PATH_MAX];
bool g_built = false;

void BuildPrefix() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_DATA_HOME is invalid and ignored.
    if (dataHome && dataHome[0] == '/')
        std::snprintf(g_prefix, sizeof g_prefix, "%s/%s/", dataHome, g_gameName);
    else if (home && home[0])
        std::snprintf(g_prefix, sizeof g_prefix, "%s/.local/share/%s/", home, g_gameName);
    else
        std::snprintf(g_prefix, sizeof g_prefix, "./%s/", g_gameName);
}
}  // namespace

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
