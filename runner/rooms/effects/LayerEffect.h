// The description of a room layer's effect: the effect's name and its parameters with values.
// Room layers keep their own deep copy of it.
#pragma once

#include <cstdint>

// Parameter types and the storage of their values.
enum LayerEffectParamType : int32_t {
    LAYER_EFFECT_PARAM_FLOAT = 1,  // value count x 4 bytes
    LAYER_EFFECT_PARAM_INT = 2,    // value count x 4 bytes
    LAYER_EFFECT_PARAM_BOOL = 3,   // value count bytes
    LAYER_EFFECT_PARAM_TEXT = 4,   // value count texts (char*)
};

struct LayerEffectParam {
    char* pName = nullptr;
    int32_t type = 0;
    int32_t valueCount = 0;
    void* pValues = nullptr;  // storage by type; null for types without values
};

struct LayerEffectInfo {
    char* pEffectName = nullptr;
    int32_t paramCount = 0;
    LayerEffectParam* pParams = nullptr;
    void* pExtra = nullptr;  // carried along unchanged by copies
};

// Deep copy of `source` into `dest` (whose old contents are not released): the names and text
// values become new texts, value storage is duplicated by type, pExtra is copied as it is.
// Negative counts and missing arrays give no entries. Memory comes from the memory manager.
void LayerEffectInfo_Copy(LayerEffectInfo* dest, const LayerEffectInfo* source);

// Releases everything LayerEffectInfo_Copy made for `info` and leaves it empty.
void LayerEffectInfo_Free(LayerEffectInfo* info);
