// Points the game's file area at a test's own folders, as start-up points it at the player's: the
// bundle (also the working folder) where the game's files are, and the save area under `data`
// (through XDG_DATA_HOME, where the save area is found), for a game of that name.
#pragma once

#include <cstdlib>
#include <string>

#include "runner/library/files/File_Area.h"

inline void UseFileAreaFolders(const std::string& bundle, const std::string& data,
                               const char* gameName = "quennet-test") {
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    FileArea_Reset();
    FileArea_SetGameName(gameName);
    FileArea_SetBundleFolder(bundle.c_str());
    FileArea_SetWorkingFolder(bundle.c_str());
}
