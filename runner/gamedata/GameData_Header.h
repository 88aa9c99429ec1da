// What loading keeps from the data file for the whole run: the general header (GEN8) and the
// records that bind compiled code to the file's names and lists. Start-up's header pass and chunk
// walk fill them (startup/GameData.h); every floor above reads them. Texts point into the image
// (GameData_Image.h).
#pragma once

#include <cstdint>
#include <vector>

#include "runner/runtime/code/Code_Bytecode.h"

// The general header (GEN8) with its defaults before any is read.
struct GameHeader {
    bool quiet = false;
    int32_t bytecodeVersion = 0;
    const char* configName = "Default";
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    uint32_t gameId = 0;
    uint8_t guid[16] = {};
    const char* gameName = nullptr;
    uint32_t majorVersion = 0;
    bool version2 = false;
    int32_t windowWidth = 800;
    int32_t windowHeight = 480;
    uint32_t optionFlags = 2;
    uint64_t buildTime = 0;
    const char* displayName = "Made with Quennet";
    uint64_t activeTargets = 0;
    uint64_t functionClassifications = ~uint64_t(0);
    uint32_t storeAppId = 0;
    uint32_t debuggerPort = 6502;
    bool gameSpeedSet = false;
    float gameSpeed = 0;  // frames per second of the game timer (version-2 games)
};

// What binds compiled code to names, and the small list chunks.
struct CodeLinkState {
    bool newFormat = true;  // bytecode version 15 or later
    uint64_t stringTable = 0;
    uint32_t stringCount = 0;
    bool codeLoaded = false;
    std::vector<const char*> codeEntryNames;  // CODE, in entry order
    int32_t globalCount = 0, instanceCount = 2, maxLocals = 0;  // VARI header
    std::vector<int32_t> globalInitCode;      // GLOB
    std::vector<int32_t> gameEndCode;         // QNEN
    std::vector<const char*> features;        // FEAT
    uint64_t texturePageItems = 0;            // TPAG chunk data position, 0 when none
    uint32_t texturePageItemsLength = 0;
    std::vector<int32_t> texturePageIds;      // TXTR: the created page of each entry
    // CODE: the bytecode of the entries that carry it (pointing into the image), published to the
    // code entries once the chunks are read.
    BytecodeTable bytecode;
};

GameHeader& Game_Header();
CodeLinkState& Game_CodeLink();
