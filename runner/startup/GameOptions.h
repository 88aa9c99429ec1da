// The game's options from the data file's options chunk: switches, a few numbers and a list of
// named constants. GameOptions_SetDefaults runs at the start of the chunk walk, OPTN_Load when the
// walk meets the chunk. Two layouts exist: the current one (a negative first word, a 64-bit flag
// word) and an older one (one 32-bit word per option).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DataImage;

struct GameOptions {
    bool fullScreen = false;
    bool audioEnabled = false;
    bool showCursor = true;
    bool fullScreenKey = true;
    bool freezeWhenInactive = false;
    bool errorsEndGame = false;
    bool collisionCompatibility = false;
    bool sandboxOff = false;
    bool arrayCopyOnWrite = true;
    bool errorDialogs = true;
    int32_t scale = 100;
    int32_t windowColour = 0xffffff;
    // Switches the runner only stores, by their bit in the current layout's flag word.
    uint32_t storedSwitches = 0;
    int32_t value36 = 0, value40 = 0, value56 = 255;
    uint32_t value52 = 0;  // a file offset into the image
    uint32_t defaultDrawColour = 0xffffff;
    uint32_t drawColour = 0xffffff;
    bool sleepMarginSet = false;
    int32_t sleepMargin = 10;
    int32_t versionMajor = 0, versionMinor = 0;
    // The ordinary constants in chunk order (texts point into the image).
    std::vector<const char*> constantNames;
    std::vector<const char*> constantValues;
};

GameOptions& Game_Options();

void GameOptions_SetDefaults();
// False only for a current-layout chunk whose layout version is not 2 (no option changes then) and
// for a chunk whose fields lie outside the image (a fault is recorded).
bool OPTN_Load(const DataImage& image, uint64_t chunkOffset, uint32_t length, int32_t bytecodeVersion);
