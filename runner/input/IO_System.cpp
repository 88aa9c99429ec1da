/*
 * Forwards each question to one table of function pointers, which IOSystem_Install copies whole
 * and IOSystem_Reset puts back to the do-nothing defaults. No call tests its pointer, so an
 * installed table must fill all five entries.
 */
#include "runner/input/IO_System.h"

namespace {
bool NoKeyDown(int32_t) { return false; }
void CursorAtOrigin(int32_t* x, int32_t* y) { *x = *y = 0; }
bool NumLockOff() { return false; }
void NoToggle() {}
void SendNowhere(int32_t, bool) {}
constexpr IOSystemQueries kNoSystem{NoKeyDown, CursorAtOrigin, NumLockOff, NoToggle, SendNowhere};
IOSystemQueries g_system = kNoSystem;
}  // namespace

void IOSystem_Install(const IOSystemQueries& queries) { g_system = queries; }
void IOSystem_Reset() { g_system = kNoSystem; }

bool IOSystem_KeyDownNow(int32_t keyCode) { return g_system.keyDownNow(keyCode); }
void IOSystem_CursorScreenPosition(int32_t* x, int32_t* y) { g_system.cursorScreenPosition(x, y); }
bool IOSystem_NumLockOn() { return g_system.numLockOn(); }
void IOSystem_ToggleNumLock() { g_system.toggleNumLock(); }
void IOSystem_SendKey(int32_t keyCode, bool down) { g_system.sendKey(keyCode, down); }
