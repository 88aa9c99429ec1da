/*
 * Turns window events into input that holds still for a frame. The IO_On* writers set held flags
 * and pending edges in g_live, or change g_pointers and the device positions; IO_LatchFrameInput
 * then copies the held flags, sets frame edges from the pending ones and zeroes the pending ones.
 * The latch does not clear key and button edges in the frame state, so its caller must do that
 * between latches or an old edge shows again. Setters whose value has to outlast the next latch
 * write both states. g_keyMap starts as zeroes, which would send each key to code 0, so
 * IO_ResetAll or IO_ResetKeyMap has to run before key events arrive.
 */
#include "runner/input/IO_Main.h"

#include <cstring>

#include "runner/input/IO_System.h"
#include "runner/library/values/String_Utf8.h"

namespace {

IOFrameInput g_frame{};
IOLiveInput g_live{};
PointerRecord g_pointers[IO_POINTER_COUNT]{};
int32_t g_keyMap[IO_KEY_COUNT];
bool g_latchedOnce = false;
// Room for 1024 code units of up to four bytes and the terminator.
char g_stringText[(IO_STRING_UNITS - 1) * 4 + 1];


bool IsKey(int32_t key) { return key >= 0 && key < IO_KEY_COUNT; }
bool IsDevice(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICES; }
// Buttons count from 1, so the button arrays are indexed by button - 1.
bool IsButton(int32_t button) { return button >= 1 && button <= IO_MOUSE_BUTTONS; }

// The key map applied; -1 when the key is mapped out of reach.
int32_t MapKey(int32_t key) {
    // IO_SetKeyMap stores its value unchecked, so a key can be silenced by mapping it to, say,
    // 300. A key outside 0-255 comes back unchanged and ends as -1 too.
    const int32_t mapped = IO_GetKeyMap(key);
    return IsKey(mapped) ? mapped : -1;
}

// The device's position is kept; only buttons and wheel are zeroed.
void ClearFrameDevice(int32_t device) {
    g_frame.mouseButton[device] = 0;
    g_frame.mouseLastButton[device] = 0;
    std::memset(g_frame.buttonDown[device], 0, IO_MOUSE_BUTTONS);
    std::memset(g_frame.buttonPressed[device], 0, IO_MOUSE_BUTTONS);
    std::memset(g_frame.buttonReleased[device], 0, IO_MOUSE_BUTTONS);
    g_frame.wheelUp[device] = 0;
    g_frame.wheelDown[device] = 0;
}

// The mouse position and the touch flags stay, so a touch in progress is still seen as held by the
// next latch.
void ClearLiveMouse() {
    g_live.mouseButton = 0;
    g_live.mouseLastButton = 0;
    std::memset(g_live.buttonDown, 0, sizeof g_live.buttonDown);
    std::memset(g_live.pendingButtonPressed, 0, sizeof g_live.pendingButtonPressed);
    std::memset(g_live.pendingButtonReleased, 0, sizeof g_live.pendingButtonReleased);
    g_live.pendingWheelUp = 0;
    g_live.pendingWheelDown = 0;
}

// The first latch takes over whatever the frame state was given before the window ran (a
// string or key set by a script in a create event).
void CopyFrameIntoLive() {
    g_live.lastChar = g_frame.lastChar;
    std::memcpy(g_live.string, g_frame.string, sizeof g_live.string);
    g_live.lastKey = g_frame.lastKey;
    g_live.currentKey = g_frame.currentKey;
    // Held flags have to be carried over, because the same latch copies the live ones back over
    // the frame's and would drop a key set there.
    std::memcpy(g_live.keyDown, g_frame.keyDown, IO_KEY_COUNT);
    std::memcpy(g_live.pendingPressed, g_frame.keyPressed, IO_KEY_COUNT);
    std::memcpy(g_live.pendingReleased, g_frame.keyReleased, IO_KEY_COUNT);
    g_live.mouseButton = g_frame.mouseButton[0];
    g_live.mouseLastButton = g_frame.mouseLastButton[0];
    std::memcpy(g_live.buttonDown, g_frame.buttonDown[0], IO_MOUSE_BUTTONS);
    std::memcpy(g_live.pendingButtonPressed, g_frame.buttonPressed[0], IO_MOUSE_BUTTONS);
    std::memcpy(g_live.pendingButtonReleased, g_frame.buttonReleased[0], IO_MOUSE_BUTTONS);
    g_live.pendingWheelUp = g_frame.wheelUp[0];
    g_live.pendingWheelDown = g_frame.wheelDown[0];
}

// Windows reports the two shift keys only as the generic one; each side is read from the system
// every frame instead.
void LatchShiftSide(int32_t side) {
    // A side counts as held when the system reports it and the generic shift is down too.
    // g_frame.keyDown still holds the previous frame here, which gives the edges: 0 before and
    // held now makes a press, 1 before and not held now a release, and a side held in both frames
    // makes neither.
    if (IOSystem_KeyDownNow(side) && g_live.keyDown[IO_KEY_SHIFT]) {
        g_live.keyDown[side] = 1;
        g_live.pendingReleased[side] = 0;
        if (!g_frame.keyDown[side]) g_live.pendingPressed[side] = 1;
    } else {
        g_live.keyDown[side] = 0;
        g_live.pendingPressed[side] = 0;
        if (g_frame.keyDown[side]) g_live.pendingReleased[side] = 1;
    }
}

// Held records have a negative state, and testing it keeps an id of 0 from matching a free record,
// whose id is 0 as well.
PointerRecord* FindPointer(int32_t id) {
    for (PointerRecord& record : g_pointers)
        if (record.state < 0 && record.id == id) return &record;
    return nullptr;
}

void SetDevicePosition(int32_t index, int32_t x, int32_t y, int32_t touchFlag) {
    // There are 128 pointer records but ten devices, so a pointer in record 10 or above is tracked
    // without a device. For device 0 the position lasts until the next latch, which takes it from
    // the mouse.
    if (index >= IO_MOUSE_DEVICES) return;
    g_frame.mouseX[index] = x;
    g_frame.mouseY[index] = y;
    g_live.touchFlags[index] = touchFlag;
}

}  // namespace

IOFrameInput& IO_Frame() { return g_frame; }
IOLiveInput& IO_Live() { return g_live; }
PointerRecord* IO_Pointers() { return g_pointers; }

void IO_ResetAll() {
    g_frame = IOFrameInput{};
    g_live = IOLiveInput{};
    std::memset(g_pointers, 0, sizeof g_pointers);
    g_latchedOnce = false;
    IO_ResetKeyMap();
}

// ---- frame-state readers and writers ----

bool IO_KeyDown(int32_t key) { return IsKey(key) && g_frame.keyDown[key] != 0; }
bool IO_KeyPressed(int32_t key) { return IsKey(key) && g_frame.keyPressed[key] != 0; }
bool IO_KeyReleased(int32_t key) { return IsKey(key) && g_frame.keyReleased[key] != 0; }
int32_t IO_GetKeyboardKey() { return g_frame.currentKey; }
int32_t IO_GetKeyboardLastKey() { return g_frame.lastKey; }
int32_t IO_GetKeyboardLastChar() { return g_frame.lastChar; }

void IO_SetKeyboardKey(int32_t key) {
    if (IsKey(key)) g_frame.currentKey = key;
}

void IO_SetKeyboardLastKey(int32_t key) {
    g_frame.lastKey = key;
    g_live.lastKey = key;
    g_live.currentKey = 0;
}

void IO_SetKeyboardLastChar(const char* text) {
    if (text == nullptr) return;
    // The byte is sign-extended, so 0xE9 is stored as -23, not 233.
    const int32_t c = static_cast<signed char>(text[0]);
    g_frame.lastChar = c;
    g_live.lastChar = c;
}

const char* IO_GetKeyboardString() {
    char* out = g_stringText;
    // Stops at the first zero or after 1024 units, which at four bytes each still leaves room for
    // the terminator in g_stringText.
    for (int32_t i = 0; i < IO_STRING_UNITS - 1 && g_frame.string[i] != 0; ++i) UTF8_PutChar(&out, g_frame.string[i]);
    *out = '\0';
    return g_stringText;
}

void IO_SetKeyboardString(const char* text) {
    int32_t length = 0;
    if (text != nullptr) {
        const char* cursor = text;
        while (*cursor != '\0' && length < IO_STRING_UNITS - 1) g_frame.string[length++] = UTF8_GetChar(&cursor);
    }
    // Clearing the whole tail removes the old text and guarantees a terminator: "ab" leaves 1023
    // zeroes, and a full 1024 units leave one.
    std::memset(g_frame.string + length, 0, sizeof(uint32_t) * size_t(IO_STRING_UNITS - length));
    // The length must match the copied text, since IO_OnChar appends at that index.
    g_live.stringLength = length;
    std::memcpy(g_live.string, g_frame.string, sizeof g_live.string);
}

bool IO_MouseButtonDown(int32_t button, int32_t device) {
    return IsButton(button) && IsDevice(device) && g_frame.buttonDown[device][button - 1] != 0;
}
bool IO_MouseButtonPressed(int32_t button, int32_t device) {
    return IsButton(button) && IsDevice(device) && g_frame.buttonPressed[device][button - 1] != 0;
}
bool IO_MouseButtonReleased(int32_t button, int32_t device) {
    return IsButton(button) && IsDevice(device) && g_frame.buttonReleased[device][button - 1] != 0;
}
int32_t IO_GetMouseButton(int32_t device) { return IsDevice(device) ? g_frame.mouseButton[device] : 0; }
int32_t IO_GetMouseLastButton(int32_t device) { return IsDevice(device) ? g_frame.mouseLastButton[device] : 0; }
void IO_SetMouseButton(int32_t value, int32_t device) {
    if (IsButton(value) && IsDevice(device)) g_frame.mouseButton[device] = value;
}
void IO_SetMouseLastButton(int32_t value, int32_t device) {
    if (IsButton(value) && IsDevice(device)) g_frame.mouseLastButton[device] = value;
}
bool IO_MouseWheelUp(int32_t device) { return IsDevice(device) && g_frame.wheelUp[device] != 0; }
bool IO_MouseWheelDown(int32_t device) { return IsDevice(device) && g_frame.wheelDown[device] != 0; }

int32_t IO_GetKeyMap(int32_t key) { return IsKey(key) ? g_keyMap[key] : key; }
void IO_SetKeyMap(int32_t key, int32_t value) {
    if (IsKey(key)) g_keyMap[key] = value;
}
void IO_ResetKeyMap() {
    for (int32_t i = 0; i < IO_KEY_COUNT; ++i) g_keyMap[i] = i;
}

int32_t Input_GetTouchWindowX(int32_t device) { return IsDevice(device) ? g_frame.mouseX[device] : 0; }
int32_t Input_GetTouchWindowY(int32_t device) { return IsDevice(device) ? g_frame.mouseY[device] : 0; }

// ---- clearing ----

void IO_ClearKey(int32_t key) {
    if (!IsKey(key)) return;
    g_frame.keyDown[key] = g_frame.keyPressed[key] = g_frame.keyReleased[key] = 0;
    // A key that is still physically held turns down again at its next auto-repeat, but without a
    // pressed edge.
    g_live.keyDown[key] = g_live.pendingPressed[key] = g_live.pendingReleased[key] = 0;
}

void IO_ClearKeys() {
    std::memset(g_frame.keyDown, 0, IO_KEY_COUNT);
    std::memset(g_frame.keyPressed, 0, IO_KEY_COUNT);
    std::memset(g_frame.keyReleased, 0, IO_KEY_COUNT);
    std::memset(g_live.keyDown, 0, IO_KEY_COUNT);
    std::memset(g_live.pendingPressed, 0, IO_KEY_COUNT);
    std::memset(g_live.pendingReleased, 0, IO_KEY_COUNT);
    g_frame.currentKey = g_frame.lastKey = g_frame.lastChar = 0;
    // previousKey may go stale here without effect, as IO_OnKeyUp goes back to it only if its held
    // flag is set.
    g_live.currentKey = g_live.lastKey = g_live.lastChar = 0;
    g_frame.anyKeyPressed = g_frame.anyKeyDown = g_frame.anyKeyReleased = 0;
}

void IO_ClearMouseButton(int32_t button, int32_t device) {
    if (!IsButton(button) || !IsDevice(device)) return;
    const int32_t b = button - 1;
    g_frame.buttonDown[device][b] = g_frame.buttonPressed[device][b] = g_frame.buttonReleased[device][b] = 0;
    // The live button arrays describe device 0 alone, hence the test.
    if (device == 0) g_live.buttonDown[b] = g_live.pendingButtonPressed[b] = g_live.pendingButtonReleased[b] = 0;
}

// On devices 1-9 a touch still in progress brings the held flag back at the next latch, but no new
// press, because the touch flags are unchanged.
void IO_ClearMouseDevice(int32_t device) {
    if (!IsDevice(device)) return;
    ClearFrameDevice(device);
    if (device == 0) ClearLiveMouse();
}

void IO_Clear() {
    IO_SetKeyboardString("");
    IO_ClearKeys();
    IO_ClearMouseDevice(0);
}

// ---- live-state writers ----

void IO_OnKeyDown(int32_t key, bool repeat) {
    const int32_t code = MapKey(key);
    if (code < 0) return;
    // Remembered so that IO_OnKeyUp can go back to it: hold 65, press 66, release 66, and the
    // current key is 65 again.
    g_live.previousKey = g_live.currentKey;
    g_live.currentKey = code;
    g_live.lastKey = code;
    // An auto-repeat raises no new pressed edge.
    if (!g_live.keyDown[code] && !repeat) g_live.pendingPressed[code] = 1;
    g_live.keyDown[code] = 1;
}

void IO_OnKeyUp(int32_t key) {
    const int32_t code = MapKey(key);
    if (code < 0) return;
    if (g_live.currentKey == code) {
        const int32_t previous = g_live.previousKey;
        const bool previousHeld = IsKey(previous) && g_live.keyDown[previous] != 0;
        // An auto-repeat makes previousKey equal to the key itself, whose held flag is still set
        // at this point. Without the second test the released key would remain current.
        g_live.currentKey = previousHeld && previous != code ? previous : 0;
    }
    g_live.keyDown[code] = 0;
    // Set even if no key-down was seen. A pending press is left in place, so a quick tap gives
    // both edges, unlike a mouse click.
    g_live.pendingReleased[code] = 1;
}

void IO_OnChar(int32_t codeUnit) {
    g_live.lastChar = codeUnit;
    int32_t& length = g_live.stringLength;
    // Restarting at 1023 units leaves space for one more unit and its terminator.
    // IO_SetKeyboardString can store 1024, which this test also covers.
    if (length >= IO_STRING_UNITS - 2) {
        // A full string restarts from its last character.
        const uint32_t last = g_live.string[length - 1];
        std::memset(g_live.string, 0, sizeof g_live.string);
        g_live.string[0] = last;
        length = 1;
    }
    // Backspace on an empty string falls to the second test and changes nothing there; other
    // control codes below 32 likewise reach lastChar but not the string.
    if (codeUnit == IO_KEY_BACKSPACE && length > 0) {
        --length;
    } else if (codeUnit >= 32) {
        g_live.string[length++] = uint32_t(codeUnit);
    }
    // Ends the string after an append and erases the dropped unit after a backspace.
    g_live.string[length] = 0;
}

void IO_OnMouseDown(int32_t button, int32_t x, int32_t y) {
    if (!IsButton(button)) return;
    const int32_t b = button - 1;
    g_live.mouseButton = button;
    g_live.mouseLastButton = button;
    if (!g_live.buttonDown[b]) g_live.pendingButtonPressed[b] = 1;
    g_live.buttonDown[b] = 1;
    // The pressed state marks record 0 as taken, so a touch that begins while button 1 is held
    // gets a later record.
    if (button == 1) g_pointers[0] = PointerRecord{POINTER_STATE_PRESSED, x, y, g_pointers[0].reserved, 0};
}

void IO_OnMouseUp(int32_t button, int32_t x, int32_t y) {
    if (!IsButton(button)) return;
    const int32_t b = button - 1;
    // Becomes 0 on the release of any button, even with another still down; mouseLastButton keeps
    // the last one pressed.
    g_live.mouseButton = 0;
    g_live.buttonDown[b] = 0;
    // A click completed between two frames shows only its release.
    g_live.pendingButtonPressed[b] = 0;
    g_live.pendingButtonReleased[b] = 1;
    if (button == 1) g_pointers[0] = PointerRecord{POINTER_STATE_FREE, x, y, g_pointers[0].reserved, 0};
}

void IO_OnMouseMove(int32_t x, int32_t y) {
    g_live.mouseX = x;
    g_live.mouseY = y;
}

// A flag, not a count: several notches between two latches read as one.
void IO_OnWheelUp() { g_live.pendingWheelUp = 1; }
void IO_OnWheelDown() { g_live.pendingWheelDown = 1; }

void IO_OnPointerDown(int32_t id, int32_t x, int32_t y) {
    for (int32_t i = 0; i < IO_POINTER_COUNT; ++i) {
        PointerRecord& record = g_pointers[i];
        // The lowest free record is taken, so a device number is used again once its touch has
        // lifted.
        if (record.state < 0) continue;
        record.x = x;
        record.y = y;
        record.id = id;
        record.state = POINTER_STATE_PRESSED;
        SetDevicePosition(i, x, y, 1);
        return;
    }
}

void IO_OnPointerUpdate(int32_t id, int32_t x, int32_t y) {
    PointerRecord* record = FindPointer(id);
    if (record == nullptr) return;
    record->x = x;
    record->y = y;
    // This value is negative too, so FindPointer still finds the record on the next update.
    record->state = POINTER_STATE_MOVED;
    SetDevicePosition(int32_t(record - g_pointers), x, y, 1);
}

void IO_OnPointerUp(int32_t id, int32_t x, int32_t y) {
    PointerRecord* record = FindPointer(id);
    if (record == nullptr) return;
    // The position is stored on lifting as well, so the frame that shows the release reads where
    // the touch ended.
    SetDevicePosition(int32_t(record - g_pointers), x, y, 0);
    record->x = x;
    record->y = y;
    record->id = 0;
    record->state = POINTER_STATE_FREE;
}

// ---- the latch ----

void IO_LatchFrameInput() {
    // Has to come first, as the steps below copy live values over the frame state. Keys, buttons
    // and text that reached the live state before the first latch are replaced by the frame's.
    if (!g_latchedOnce) {
        CopyFrameIntoLive();
        g_latchedOnce = true;
    }
    IOSystem_CursorScreenPosition(&g_frame.cursorX, &g_frame.cursorY);
    g_frame.mouseX[0] = g_frame.mouseXCopy = g_pointers[0].x = g_live.mouseX;
    g_frame.mouseY[0] = g_frame.mouseYCopy = g_pointers[0].y = g_live.mouseY;

    // Must run before keyDown is copied, while the frame still holds the previous flags, and
    // before the pending edges are gathered, so that its own edges show in this frame.
    LatchShiftSide(IO_KEY_LEFT_SHIFT);
    LatchShiftSide(IO_KEY_RIGHT_SHIFT);

    g_frame.lastChar = g_live.lastChar;
    std::memcpy(g_frame.string, g_live.string, sizeof g_frame.string);
    g_frame.lastKey = g_live.lastKey;
    g_frame.currentKey = g_live.currentKey;

    std::memcpy(g_frame.keyDown, g_live.keyDown, IO_KEY_COUNT);
    // Eight keys at a time: a frame seldom has a key pending.
    static_assert(IO_KEY_COUNT % 8 == 0, "groups of whole keys");
    for (int32_t group = 0; group < IO_KEY_COUNT; group += 8) {
        uint64_t pressed, released;
        // Copying into a 64-bit number avoids any alignment demand on the byte array. With key 65
        // pending, group 64 is nonzero and keys 64 to 71 are looked at one by one.
        std::memcpy(&pressed, g_live.pendingPressed + group, sizeof pressed);
        std::memcpy(&released, g_live.pendingReleased + group, sizeof released);
        if ((pressed | released) == 0) continue;
        for (int32_t k = group; k < group + 8; ++k) {
            if (g_live.pendingPressed[k]) g_frame.keyPressed[k] = 1;
            if (g_live.pendingReleased[k]) g_frame.keyReleased[k] = 1;
        }
    }

    g_frame.mouseButton[0] = g_live.mouseButton;
    g_frame.mouseLastButton[0] = g_live.mouseLastButton;
    std::memcpy(g_frame.buttonDown[0], g_live.buttonDown, IO_MOUSE_BUTTONS);
    // Assigned, not merely set, so a wheel flag disappears at the next latch if no new notch came.
    g_frame.wheelUp[0] = g_live.pendingWheelUp;
    g_frame.wheelDown[0] = g_live.pendingWheelDown;
    for (int32_t b = 0; b < IO_MOUSE_BUTTONS; ++b) {
        if (g_live.pendingButtonPressed[b]) g_frame.buttonPressed[0][b] = 1;
        if (g_live.pendingButtonReleased[b]) g_frame.buttonReleased[0][b] = 1;
    }

    // Touch pointers 1-9 act as button 1 of their mouse device.
    for (int32_t d = 1; d < IO_MOUSE_DEVICES; ++d) {
        // Edges come from comparing this latch with the previous one: 0 then 1 is a press, 1 then
        // 0 a release, and 1 then 1 only stays held.
        const int32_t held = g_live.touchFlags[d] & 1;
        g_frame.buttonDown[d][0] = uint8_t(held);
        if (held != (g_live.previousTouchFlags[d] & 1)) {
            if (held) g_frame.buttonPressed[d][0] = 1;
            else g_frame.buttonReleased[d][0] = 1;
        }
        g_live.previousTouchFlags[d] = g_live.touchFlags[d];
    }

    // Cleared last, once the frame has taken the edges; left set, they would be reported again at
    // the next latch. Held flags stay, as they last until the matching release.
    std::memset(g_live.pendingPressed, 0, IO_KEY_COUNT);
    std::memset(g_live.pendingReleased, 0, IO_KEY_COUNT);
    std::memset(g_live.pendingButtonPressed, 0, IO_MOUSE_BUTTONS);
    std::memset(g_live.pendingButtonReleased, 0, IO_MOUSE_BUTTONS);
    g_live.pendingWheelUp = g_live.pendingWheelDown = 0;
}
