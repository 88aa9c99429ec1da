/*
 * Finds buffers by slot index and destroys them. The table owns what its slots point to, and
 * freeing empties a slot without moving the others, so their indices stay valid.
 */
#include "runner/library/Buffer_Table.h"

#include <cstddef>
#include <vector>

#include "runner/library/Buffer.h"

namespace {
std::vector<IBuffer*> g_slots;
}

IBuffer* Buffer_Get(int32_t index) {
    return index >= 0 && size_t(index) < g_slots.size() ? g_slots[size_t(index)] : nullptr;
}

void Buffer_Free(int32_t index) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return;
    // Emptied before the delete, so a lookup from within the destructor finds null.
    g_slots[size_t(index)] = nullptr;
    delete buffer;
}

void Buffer_FreeAll() {
    for (size_t i = 0; i < g_slots.size(); ++i) Buffer_Free(int32_t(i));
}
