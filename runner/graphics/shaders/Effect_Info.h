// Effect infos: what a layer effect type is (a filter drawn through a user shader, or an effect
// made by a constructor script) and its parameters with types, defaults and limits. Infos come
// as JSON texts from the data file; a type with no text gets a default info made from its name.
// The map of infos lives for the whole program (a game end keeps it). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum EffectInfoKind : int32_t {
    EFFECT_INFO_NONE = 0,
    EFFECT_INFO_FILTER = 1,
    EFFECT_INFO_EFFECT = 2,
};

enum EffectParamType : int32_t {
    EFFECT_PARAM_NONE = 0,
    EFFECT_PARAM_FLOAT = 1,
    EFFECT_PARAM_INT = 2,
    EFFECT_PARAM_BOOL = 3,
    EFFECT_PARAM_SAMPLER = 4,
};

// Value lists hold ValueCount() entries: numbers for float, int and bool (bool as 0 or 1), sprite
// names for samplers. An absent list is empty and its flag false.
struct EffectParam {
    std::string name;
    std::string displayName;
    int32_t type = EFFECT_PARAM_NONE;
    int32_t elements = 0;
    int32_t arraySize = 0;
    bool hasDefaults = false, hasMin = false, hasMax = false;
    std::vector<double> defaults, min, max;
    std::vector<std::string> samplerDefaults;
    bool repeat = false;
    bool filter = false;

    int32_t ValueCount() const;
};

struct EffectInfo {
    std::string name;
    std::string displayName;
    std::string target;  // the constructor script (effects) or the shader (filters)
    int32_t kind = EFFECT_INFO_NONE;
    std::vector<EffectParam> params;
};

// Element counts and array sizes beyond this are refused: a value list is made of their product.
constexpr int32_t EFFECT_PARAM_MAX_VALUES = 1 << 16;

// Fills a fresh info from a JSON text. A text that does not parse reports "JSON parse error" and
// leaves the info as it was (false).
bool EffectInfo_ParseJSON(EffectInfo* info, const char* text);

// Looks a type up: the map's info, else one parsed from the text of the global variable
// "<name>_info", else a default info made from the name. Never null.
const EffectInfo* EffectInfo_Get(const char* name);
// The map's info or null; nothing is made.
const EffectInfo* EffectInfo_Find(const char* name);
// Stores the info under the name, replacing any earlier one.
void EffectInfo_Add(const char* name, std::unique_ptr<EffectInfo> info);
// Empties the map (tests and program end).
void EffectInfo_ClearAll();

// The global variable reader of the "<name>_info" step: the text of the global, or false when
// there is none. The default reads the game's global struct; null puts the default back.
using EffectInfoGlobalReader = bool (*)(const char* variableName, std::string* text);
void EffectInfo_SetGlobalReader(EffectInfoGlobalReader reader);

// Reads the data file's effect info chunk: a count at offset 4, then that many file offsets of
// entries {name offset, text offset}. Offsets outside the file are refused with a clear error and
// nothing past them is read. False on a refused chunk.
bool EffectInfo_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* base, uint64_t baseSize);
