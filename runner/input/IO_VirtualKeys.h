// Virtual keys: screen rectangles in GUI coordinates that act as a key, or as a mouse button of
// device 0, while a touch pointer is on them. Each frame's input update tests the pointers of the
// frame's snapshot against the keys in use. The hit mask has 32 bits, so only records 0-31 can be
// hit; later ones exist (and can be shown) but are never pressed.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t VIRTUAL_KEY_COUNT = 128;
constexpr uint16_t VIRTUAL_KEY_IN_USE = 0x1;
constexpr uint16_t VIRTUAL_KEY_SHOWN = 0x2;
constexpr int32_t VIRTUAL_KEYS_SAVE_TAG = 852;

struct VirtualKey {
    uint16_t flags;  // 0: free
    uint16_t index;  // its own place in the table; the script handle is index + 1
    int32_t x, y, right, bottom, width, height;
    int32_t reserved[2];
    int32_t key;     // key code 1-255, or 0 for a mouse button
    int32_t button;  // mouse button 1-5 of device 0 when key is 0
};

// The window-to-GUI transform the pointers are mapped with (x' = x*m00 + y*m10 + tx, y' = x*m01 +
// y*m11 + ty, each truncated); identity until the view layer sets it.
struct WindowToGui {
    float m00 = 1, m01 = 0, m10 = 0, m11 = 1, tx = 0, ty = 0;
};
void Input_SetWindowToGui(const WindowToGui& transform);
// A window position through that transform, in single precision and not yet truncated.
void Input_WindowToGui(float x, float y, float* gx, float* gy);

// Allocates the table (zeroed, indices set) / frees it.
void VirtualKeys_Init();
void VirtualKeys_Free();
VirtualKey* VirtualKey_Table();  // null when not allocated
int32_t VirtualKey_Count();
VirtualKey* VirtualKey_FindFree();
void VirtualKey_Delete(int32_t index);
void VirtualKey_DeleteAll();

// The main loop copies the pointer records before each frame; the update reads that copy.
void IO_SnapshotPointers();
// Hits of this frame: pressed on the frame a touch arrives, down while it stays, released when
// it leaves.
void VirtualKeys_Update();

// The table into a game save: s32 852, s32 count, per key s16 flags, s16 index, then x, y, right,
// bottom, width, height, the two reserved values, key and button as s32.
void IO_SaveState(IBuffer* buffer);
// False, with the table unchanged, for another tag, a count outside 0-128 or a save cut short.
bool IO_LoadState(IBuffer* buffer);
