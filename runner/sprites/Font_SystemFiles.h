// System font files: the last place a TrueType file named by the game is looked for. The fonts
// folder is /usr/share/fonts (where the system's font packages install), searched through its
// sub-folders for a file of that name, or of that name with ".ttf" when the plain name is
// missing. A name holding a slash, a backslash or ".." is never looked for there: the game names a
// font, not a path outside the folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool SystemFont_Exists(const char* name);
// The whole file; false when it cannot be found or read.
bool SystemFont_Load(const char* name, std::vector<uint8_t>* bytes);
// The folder searched (tests point it elsewhere); empty restores the system's.
void SystemFont_SetFolder(const std::string& folder);
