// Keyboard, mouse and pointer state, held twice.
//
// The live state is written between frames by the window procedure (IO_On*). Once per frame the
// input update latches it into the frame state (IO_LatchFrameInput), and everything scripts and
// the other subsystems read during a frame comes from the frame state. So a key that goes down and
// up between two frames still shows both edges in the next frame, and nothing changes under a
// script while its step runs. Key codes are the virtual-key numbers 0-255 the window layer
// delivers; mouse devices are 0-9 (0 the system mouse, 1-9 further touch pointers), buttons 1-5.
//
// Main thread only; no locks.
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Constants.h"

constexpr int32_t IO_KEY_COUNT = 256;
constexpr int32_t IO_MOUSE_DEVICES = 10;
constexpr int32_t IO_MOUSE_BUTTONS = 5;
constexpr int32_t IO_STRING_UNITS = 1025;  // 1024 code units and the terminator
constexpr int32_t IO_POINTER_COUNT = 128;

// The keys the input state treats on its own, as the kit numbers them.
constexpr int32_t IO_KEY_BACKSPACE = int32_t(qn::vk_backspace);
constexpr int32_t IO_KEY_SHIFT = int32_t(qn::vk_shift);
constexpr int32_t IO_KEY_CONTROL = int32_t(qn::vk_control);
constexpr int32_t IO_KEY_ALT = int32_t(qn::vk_alt);
constexpr int32_t IO_KEY_LEFT_SHIFT = int32_t(qn::vk_lshift);
constexpr int32_t IO_KEY_RIGHT_SHIFT = int32_t(qn::vk_rshift);
constexpr int32_t IO_KEY_LEFT_CONTROL = int32_t(qn::vk_lcontrol);
constexpr int32_t IO_KEY_LEFT_ALT = int32_t(qn::vk_lalt);

// What scripts read during a frame. The fields up to mouseYCopy are, in this order, the raw frame
// record that -record writes and -playback reads.
struct IOFrameInput {
    int32_t lastChar;
    uint32_t string[IO_STRING_UNITS];
    int32_t lastKey;
    int32_t currentKey;
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t keyReleased[IO_KEY_COUNT];
    uint8_t keyPressed[IO_KEY_COUNT];
    int32_t mouseLastButton[IO_MOUSE_DEVICES];
    int32_t mouseButton[IO_MOUSE_DEVICES];
    uint8_t buttonDown[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t buttonReleased[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t buttonPressed[IO_MOUSE_DEVICES][IO_MOUSE_BUTTONS];
    uint8_t wheelUp[IO_MOUSE_DEVICES];
    uint8_t wheelDown[IO_MOUSE_DEVICES];
    int32_t cursorX, cursorY;  // the system cursor in screen coordinates
    int32_t mouseXCopy, mouseYCopy;
    // Not recorded.
    uint8_t anyKeyPressed, anyKeyDown, anyKeyReleased;  // read by the keyboard events
    int32_t mouseX[IO_MOUSE_DEVICES], mouseY[IO_MOUSE_DEVICES];  // window client position
};

// Written by the window procedure between frames.
struct IOLiveInput {
    uint8_t keyDown[IO_KEY_COUNT];
    uint8_t pendingPressed[IO_KEY_COUNT];
    uint8_t pendingReleased[IO_KEY_COUNT];
    int32_t currentKey, lastKey;
    int32_t previousKey;  // current key before the latest key-down, restored when that key goes up
    int32_t lastChar;
    uint32_t string[IO_STRING_UNITS];
    int32_t stringLength;  // in code units; the frame string has the same length
    int32_t mouseButton, mouseLastButton;  // device 0
    uint8_t buttonDown[IO_MOUSE_BUTTONS], pendingButtonPressed[IO_MOUSE_BUTTONS],
        pendingButtonReleased[IO_MOUSE_BUTTONS];
    uint8_t pendingWheelUp, pendingWheelDown;
    int32_t mouseX, mouseY;
    int32_t touchFlags[IO_MOUSE_DEVICES];          // bit 0 while a touch pointer holds the device
    int32_t previousTouchFlags[IO_MOUSE_DEVICES];  // devices 1-9, as seen at the previous latch
};

constexpr int32_t POINTER_STATE_PRESSED = int32_t(0x80000003u);
constexpr int32_t POINTER_STATE_MOVED = int32_t(0x80000002u);
constexpr int32_t POINTER_STATE_FREE = 0;  // any value of 0 or more counts as free

struct PointerRecord {
    int32_t state;
    int32_t x, y;  // window client position
    int32_t reserved;
    int32_t id;    // the system's pointer id, 0 when free
};

// The state itself, for the input update, recording and tests.
IOFrameInput& IO_Frame();
IOLiveInput& IO_Live();
PointerRecord* IO_Pointers();

// Zeroes everything, both states, the pointer table and the first-latch mark; key map := identity.
void IO_ResetAll();

// ---- frame-state readers and writers ----
bool IO_KeyDown(int32_t key);  // false for codes outside 0-255
bool IO_KeyPressed(int32_t key);
bool IO_KeyReleased(int32_t key);
int32_t IO_GetKeyboardKey();
int32_t IO_GetKeyboardLastKey();
int32_t IO_GetKeyboardLastChar();
// Stores a code 0-255 (others keep the old one); the next latch overwrites it.
void IO_SetKeyboardKey(int32_t key);
// Frame and live last key; the live current key becomes 0.
void IO_SetKeyboardLastKey(int32_t key);
// The first byte of the text, sign-extended, into the frame and live last character; null: nothing.
void IO_SetKeyboardLastChar(const char* text);
// The frame string as UTF-8, in a buffer the next call overwrites.
const char* IO_GetKeyboardString();
// Up to 1024 code points of the text (null: empty) into the frame string, then the live one.
void IO_SetKeyboardString(const char* text);
bool IO_MouseButtonDown(int32_t button, int32_t device);  // false outside buttons 1-5, devices 0-9
bool IO_MouseButtonPressed(int32_t button, int32_t device);
bool IO_MouseButtonReleased(int32_t button, int32_t device);
int32_t IO_GetMouseButton(int32_t device);  // 0 outside 0-9
int32_t IO_GetMouseLastButton(int32_t device);
void IO_SetMouseButton(int32_t value, int32_t device);  // values 1-5, devices 0-9; others ignored
void IO_SetMouseLastButton(int32_t value, int32_t device);
bool IO_MouseWheelUp(int32_t device);
bool IO_MouseWheelDown(int32_t device);
int32_t IO_GetKeyMap(int32_t key);  // the code itself outside 0-255
void IO_SetKeyMap(int32_t key, int32_t value);
void IO_ResetKeyMap();
int32_t Input_GetTouchWindowX(int32_t device);  // 0 outside 0-9
int32_t Input_GetTouchWindowY(int32_t device);

// ---- clearing ----
void IO_ClearKey(int32_t key);  // codes 0-255, both states
// All 256 keys, current, last key and character, the any-key flags, both states (not the string).
void IO_ClearKeys();
// Frame state; device 0 also live. Other values do nothing.
void IO_ClearMouseButton(int32_t button, int32_t device);
void IO_ClearMouseDevice(int32_t device);
// The string, the keyboard and mouse device 0, both states. Devices 1-9 are kept.
void IO_Clear();

// ---- live-state writers (the window procedure) ----
void IO_OnKeyDown(int32_t key, bool repeat);
void IO_OnKeyUp(int32_t key);
void IO_OnChar(int32_t codeUnit);  // one UTF-16 code unit
void IO_OnMouseDown(int32_t button, int32_t x, int32_t y);
void IO_OnMouseUp(int32_t button, int32_t x, int32_t y);
void IO_OnMouseMove(int32_t x, int32_t y);
void IO_OnWheelUp();
void IO_OnWheelDown();
// Touch pointers, window client coordinates; an id no record holds, or no free record, is ignored.
void IO_OnPointerDown(int32_t id, int32_t x, int32_t y);
void IO_OnPointerUpdate(int32_t id, int32_t x, int32_t y);
void IO_OnPointerUp(int32_t id, int32_t x, int32_t y);

// Moves the live state into the frame state; the frame edges are only set here, never cleared.
void IO_LatchFrameInput();
