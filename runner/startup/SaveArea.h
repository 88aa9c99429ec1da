// Where the game's own files live: the save area, $XDG_DATA_HOME/<game name>/ (by default
// ~/.local/share/<game name>/). The game's name comes from the data file; until one is loaded it is
// "quennet".
#pragma once

// The save-area prefix with a trailing "/", built on first use (logs "SavePrePend = %s\n" on the
// debug console). The text stays in place until the game's name changes.
const char* SavePrePend_Get();

// Sets the game's name; the prefix is built again on its next use.
void SaveArea_SetGameName(const char* name);
