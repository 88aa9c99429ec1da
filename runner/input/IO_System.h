// What the input module asks of the system beside the window's messages: the physical shift
// sides, the cursor's screen position, the keyboard as it is right now, Num Lock, and keys sent
// as if typed. The window layer installs its answers when the window is made; until then no key
// is physically down, the cursor is at (0, 0), Num Lock is off and sent keys go nowhere.
#pragma once

#include <cstdint>

struct IOSystemQueries {
    bool (*keyDownNow)(int32_t keyCode);  // the physical key, unmapped; shift sides 160 and 161 too
    void (*cursorScreenPosition)(int32_t* x, int32_t* y);
    bool (*numLockOn)();
    void (*toggleNumLock)();
    void (*sendKey)(int32_t keyCode, bool down);  // arrives as a key message later
};
void IOSystem_Install(const IOSystemQueries& queries);
void IOSystem_Reset();

bool IOSystem_KeyDownNow(int32_t keyCode);
void IOSystem_CursorScreenPosition(int32_t* x, int32_t* y);
bool IOSystem_NumLockOn();
void IOSystem_ToggleNumLock();
void IOSystem_SendKey(int32_t keyCode, bool down);
