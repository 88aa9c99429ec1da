// The dialog, highscore and file-chooser rows of the interaction area (show_message ...
// get_save_filename_ext), registered first in the area, before the keyboard and mouse rows.
#pragma once

#include <cstdint>

void Dialog_RegisterBuiltins();

// draw_highscore draws with the text drawing of a higher floor, handed in at start-up; until then
// it draws nothing.
struct HighscoreTextHooks {
    void (*draw)(float x, float y, const char* text) = nullptr;
    int32_t (*width)(const char* text) = nullptr;
};
void Dialog_SetHighscoreTextHooks(const HighscoreTextHooks& hooks);
