// Where the game's own files live: the save area, $XDG_DATA_HOME/<game name>/ (by default
// ~/.local/share/<game name>/). The game's name comes from the data file; until one is loaded it is
// "quennet".
//
// The name is one folder inside that folder and never more: a name that is empty, "." or "..", or
// that holds a slash, a backslash (script names turn backslashes into slashes), a NUL or another
// control character, or that is longer than a file name may be, would put the save area somewhere
// else (the parent folder, or any folder), where deleting "." would delete unrelated files. Such a
// name is refused by the data-file reader and the writer alike, by the one rule below.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest name one folder may have.
constexpr size_t SAVE_AREA_NAME_MAX = 255;

// Why the text cannot be the save area's folder name; null when it can.
inline const char* SaveArea_GameNameFault(std::string_view name) {
    if (name.empty()) return "it is empty";
    if (name == "." || name == "..") return "it names the folder itself or its parent";
    if (name.size() > SAVE_AREA_NAME_MAX) return "it is longer than 255 bytes";
    for (const char c : name) {
        if (c == '/' || c == '\\') return "it holds a slash";
        if (c == '\0') return "it holds a NUL";
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "it holds a control character";
    }
    return nullptr;
}

// The folder the save areas live in, by the XDG rules: XDG_DATA_HOME when it is an absolute path (a
// relative one is invalid and ignored), else HOME/.local/share. A HOME that is unset, empty or
// relative is no home: the account's home folder (accountHome, from the password database) stands
// in for it, and note says so. Without either the answer is empty, and start-up takes a folder of
// this run's own under the temporary folder, saying so: the save area is never made relative to
// the working folder, which would scatter saves wherever the game was started from.
std::string SaveArea_DataHome(const char* xdgDataHome, const char* home, const char* accountHome, std::string* note);

// The save-area prefix with a trailing "/", built on first use (logs "SavePrePend = %s\n" on the
// debug console). The text stays in place until the game's name changes.
const char* SavePrePend_Get();

// Sets the game's name; the prefix is built again on its next use. A name the rule above refuses
// changes nothing and answers false.
bool SaveArea_SetGameName(const char* name);
