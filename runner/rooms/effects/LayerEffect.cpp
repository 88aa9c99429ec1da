/*
 * Makes and releases deep copies of a layer effect's description. Copying goes from the
 * description to its parameters and on to their values, with texts duplicated one by one and plain
 * values as a block of bytes. Releasing walks the same structure inwards first, so both sides must
 * agree on type and count.
 */
#include "runner/rooms/effects/LayerEffect.h"

#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"

namespace {

// The length includes the terminating zero; a null text stays null.
char* CopyText(const char* text) {
    if (!text) return nullptr;
    const size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(QN_ALLOC(size));
    std::memcpy(copy, text, size);
    return copy;
}

// Bytes of plain value storage for a type; 0 for texts and unknown types.
size_t ValueBytes(int32_t type, int32_t count) {
    switch (type) {
        case LAYER_EFFECT_PARAM_FLOAT:
        case LAYER_EFFECT_PARAM_INT: return size_t(count) * 4;
        case LAYER_EFFECT_PARAM_BOOL: return size_t(count);
        default: return 0;
    }
}

// Null means that there is nothing to store: no values, or a type that ValueBytes gives no size.
// Three floats copy 12 bytes, three booleans 3.
void* CopyValues(const LayerEffectParam& source) {
    if (source.valueCount <= 0 || !source.pValues) return nullptr;
    if (source.type == LAYER_EFFECT_PARAM_TEXT) {
        auto* from = static_cast<char* const*>(source.pValues);
        auto* to = static_cast<char**>(QN_ALLOC(size_t(source.valueCount) * sizeof(char*)));
        for (int32_t i = 0; i < source.valueCount; ++i) to[i] = CopyText(from[i]);
        return to;
    }
    const size_t bytes = ValueBytes(source.type, source.valueCount);
    if (bytes == 0) return nullptr;
    void* to = QN_ALLOC(bytes);
    std::memcpy(to, source.pValues, bytes);
    return to;
}

}  // namespace

void LayerEffectInfo_Copy(LayerEffectInfo* dest, const LayerEffectInfo* source) {
    *dest = LayerEffectInfo();
    if (!source) return;
    dest->pEffectName = CopyText(source->pEffectName);
    dest->pExtra = source->pExtra;
    if (source->paramCount <= 0 || !source->pParams) return;
    dest->paramCount = source->paramCount;
    dest->pParams = static_cast<LayerEffectParam*>(QN_ALLOC(size_t(source->paramCount) * sizeof(LayerEffectParam)));
    // The allocated array is raw memory, so all four fields must be assigned here; the defaults in
    // the struct do not apply.
    for (int32_t i = 0; i < source->paramCount; ++i) {
        const LayerEffectParam& from = source->pParams[i];
        LayerEffectParam& to = dest->pParams[i];
        to.pName = CopyText(from.pName);
        to.type = from.type;
        to.pValues = CopyValues(from);
        // The count drops to 0 when no values were copied, so it does not promise entries behind a
        // null pointer.
        to.valueCount = to.pValues ? from.valueCount : 0;
    }
}

void LayerEffectInfo_Free(LayerEffectInfo* info) {
    for (int32_t i = 0; i < info->paramCount && info->pParams; ++i) {
        LayerEffectParam& p = info->pParams[i];
        // Texts are separate allocations and must go before the array that holds their pointers.
        if (p.type == LAYER_EFFECT_PARAM_TEXT && p.pValues) {
            auto* texts = static_cast<char**>(p.pValues);
            for (int32_t v = 0; v < p.valueCount; ++v) QN_FREE(texts[v]);
        }
        QN_FREE(p.pValues);
        QN_FREE(p.pName);
    }
    QN_FREE(info->pParams);
    QN_FREE(info->pEffectName);
    *info = LayerEffectInfo();
}

