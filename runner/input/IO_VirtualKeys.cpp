/*
 * Turns touches on screen rectangles into key and mouse button edges in the frame input state.
 * IO_SnapshotPointers copies the pointers, then VirtualKeys_Update maps them to GUI coordinates,
 * gathers the keys hit into a bit mask and compares it with the mask of the frame before.
 * VirtualKeys_Init must have made the table first; without it the update returns at once. The
 * table can also be written to a save and read back.
 */
#include "runner/input/IO_VirtualKeys.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/input/IO_Main.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

constexpr int32_t MASK_BITS = 32;

std::vector<VirtualKey> g_keys;
int32_t g_count = 0;
uint32_t g_previousHits = 0;
PointerRecord g_snapshot[IO_POINTER_COUNT]{};
WindowToGui g_transform;

// Shifting a 32-bit value by 32 or more is undefined, so later records get no bit: index 5 gives
// 32, index 40 gives 0.
uint32_t BitOf(const VirtualKey& key) { return key.index < MASK_BITS ? 1u << key.index : 0u; }

// The right and bottom edges are outside, so neighbouring keys never share a point: x 10 and right
// 20 cover 10 to 19.
bool Inside(const VirtualKey& key, int32_t gx, int32_t gy) {
    return key.x <= gx && gx < key.right && key.y <= gy && gy < key.bottom;
}

// Sets exactly one flag, or none when the key is neither hit nor changed: the arrival frame sets
// pressed but not down. Flags are only ever set to 1, so what the real keyboard or mouse put there
// survives.
void Edge(uint8_t* pressed, uint8_t* down, uint8_t* released, bool hit, bool changed) {
    if (hit && changed) *pressed = 1;
    else if (hit) *down = 1;
    else if (changed) *released = 1;
}

void WriteValue(IBuffer* buffer, int32_t type, double value) {
    const RValue v = RValue_MakeReal(value);
    buffer->Write(type, &v);
}

// False once a read runs past the end.
bool ReadValue(IBuffer* buffer, int32_t type, int32_t* out) {
    RValue v = RValue_MakeUndefined();
    const bool ok = buffer->Read(type, &v) == BUFFER_OK;
    *out = ok ? RValue_ToInt32(&v) : 0;
    RValue_Free(&v);
    return ok;
}

}  // namespace

void Input_SetWindowToGui(const WindowToGui& transform) { g_transform = transform; }

void Input_WindowToGui(float x, float y, float* gx, float* gy) {
    *gx = x * g_transform.m00 + y * g_transform.m10 + g_transform.tx;
    *gy = x * g_transform.m01 + y * g_transform.m11 + g_transform.ty;
}

void VirtualKeys_Init() {
    g_keys.assign(VIRTUAL_KEY_COUNT, VirtualKey{});
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) g_keys[size_t(i)].index = uint16_t(i);
    g_count = VIRTUAL_KEY_COUNT;
    g_previousHits = 0;
    std::memset(g_snapshot, 0, sizeof g_snapshot);
}

void VirtualKeys_Free() {
    g_keys.clear();
    g_keys.shrink_to_fit();
    g_count = 0;
    g_previousHits = 0;
}

VirtualKey* VirtualKey_Table() { return g_keys.empty() ? nullptr : g_keys.data(); }
int32_t VirtualKey_Count() { return g_count; }

// The entry is not claimed here. The caller must set its flags before asking again, or the same
// entry comes back.
VirtualKey* VirtualKey_FindFree() {
    for (int32_t i = 0; i < g_count; ++i)
        if (g_keys[size_t(i)].flags == 0) return &g_keys[size_t(i)];
    return nullptr;
}

// Only the flags are cleared, which is what marks an entry free; its index, rectangle and binding
// stay.
void VirtualKey_Delete(int32_t index) {
    if (index >= 0 && index < g_count) g_keys[size_t(index)].flags = 0;
}

void VirtualKey_DeleteAll() {
    for (int32_t i = 0; i < g_count; ++i) g_keys[size_t(i)].flags = 0;
}

void IO_SnapshotPointers() { std::memcpy(g_snapshot, IO_Pointers(), sizeof g_snapshot); }

void VirtualKeys_Update() {
    if (g_keys.empty()) return;
    uint32_t hits = 0;
    for (PointerRecord& pointer : g_snapshot) {
        // Only a negative state counts as a touch to test.
        if (pointer.state >= 0) continue;
        const float x = float(pointer.x), y = float(pointer.y);
        // Truncation goes toward zero: with m00 at 0.5 and no other terms, x 301 becomes 150.5 and
        // then 150.
        const int32_t gx = int32_t(std::trunc(x * g_transform.m00 + y * g_transform.m10 + g_transform.tx));
        const int32_t gy = int32_t(std::trunc(x * g_transform.m01 + y * g_transform.m11 + g_transform.ty));
        for (int32_t i = 0; i < g_count; ++i) {
            const VirtualKey& key = g_keys[size_t(i)];
            // Hits are ORed together, so one touch can press several overlapping keys, and two
            // touches on one key count once.
            if ((key.flags & VIRTUAL_KEY_IN_USE) && Inside(key, gx, gy)) hits |= BitOf(key);
        }
        // Uses up the touch in the copy, so another update without a new snapshot finds no hit.
        pointer.state = 0;
    }
    // A set bit marks a key whose state flipped. With 0110 before and 0011 now, changed is 0101:
    // bit 0 is pressed, bit 1 stays down and bit 2 is released.
    const uint32_t changed = hits ^ g_previousHits;
    IOFrameInput& f = IO_Frame();
    for (int32_t i = 0; i < g_count; ++i) {
        const VirtualKey& key = g_keys[size_t(i)];
        const uint32_t bit = BitOf(key);
        if (!(key.flags & VIRTUAL_KEY_IN_USE) || bit == 0) continue;
        const bool hit = (hits & bit) != 0, change = (changed & bit) != 0;
        // A key code takes precedence; the button is looked at only when key is 0. Buttons count
        // from 1 but their arrays from 0, hence the subtraction below.
        if (key.key > 0 && key.key < IO_KEY_COUNT) {
            Edge(&f.keyPressed[key.key], &f.keyDown[key.key], &f.keyReleased[key.key], hit, change);
        } else if (key.key == 0 && key.button >= 1 && key.button <= IO_MOUSE_BUTTONS) {
            const int32_t b = key.button - 1;
            Edge(&f.buttonPressed[0][b], &f.buttonDown[0][b], &f.buttonReleased[0][b], hit, change);
        }
    }
    g_previousHits = hits;
}

void IO_SaveState(IBuffer* buffer) {
    WriteValue(buffer, eBuffer_S32, VIRTUAL_KEYS_SAVE_TAG);
    WriteValue(buffer, eBuffer_S32, g_count);
    for (int32_t i = 0; i < g_count; ++i) {
        const VirtualKey& k = g_keys[size_t(i)];
        WriteValue(buffer, eBuffer_S16, k.flags);
        WriteValue(buffer, eBuffer_S16, k.index);
        for (int32_t v : {k.x, k.y, k.right, k.bottom, k.width, k.height, k.reserved[0], k.reserved[1], k.key, k.button})
            WriteValue(buffer, eBuffer_S32, v);
    }
}

bool IO_LoadState(IBuffer* buffer) {
    int32_t tag = 0, count = 0;
    if (!ReadValue(buffer, eBuffer_S32, &tag) || tag != VIRTUAL_KEYS_SAVE_TAG) return false;
    // A count past the table would write beyond it: such a save is refused.
    if (!ReadValue(buffer, eBuffer_S32, &count) || count < 0 || count > VIRTUAL_KEY_COUNT) return false;
    // Reads into a separate table, so a failure halfway leaves the live one as it was. Entries
    // past the saved count stay free with their own indices.
    std::vector<VirtualKey> loaded(VIRTUAL_KEY_COUNT, VirtualKey{});
    for (int32_t i = 0; i < VIRTUAL_KEY_COUNT; ++i) loaded[size_t(i)].index = uint16_t(i);
    for (int32_t i = 0; i < count; ++i) {
        VirtualKey& k = loaded[size_t(i)];
        int32_t flags = 0, index = 0;
        bool ok = ReadValue(buffer, eBuffer_S16, &flags) && ReadValue(buffer, eBuffer_S16, &index);
        // This order must match the one in IO_SaveState. After the first failed read, ok stops the
        // remaining ones.
        for (int32_t* v : {&k.x, &k.y, &k.right, &k.bottom, &k.width, &k.height, &k.reserved[0], &k.reserved[1], &k.key,
                           &k.button})
            ok = ok && ReadValue(buffer, eBuffer_S32, v);
        if (!ok) return false;
        k.flags = uint16_t(flags);
        k.index = uint16_t(index);
    }
    g_keys = std::move(loaded);
    g_count = count;
    return true;
}
