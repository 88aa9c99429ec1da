/*
 * Keeps one global list of input definitions and turns device readings into packed bits, and
 * packed bits back into script structs. Input_Define or Input_InstallDefaults fixes the list and
 * the byte size, Input_SizeBuffers then makes the buffers, and Input_PackLocal fills the local
 * one. Once the shared frame buffer is written, Input_SplitFrame hands each player its part, and
 * Input_ToStruct compares a player's current and previous bytes to find presses and releases.
 * Packing and unpacking walk the same list with the same widths, so the list must not change
 * between them.
 */
#include "runner/rollback/session/Rollback_Input.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "runner/input/Gamepad_Class.h"
#include "runner/input/IO_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/views/View_Mapping.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

constexpr uint32_t MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
// A trigger at 1.0 packs to 250, which fits its 8 bits; unpacking divides by the same constant.
constexpr double TRIGGER_SCALE = 250.0;
// The full span of a stick from -1 to 1 maps to 0 to 500, which fits 9 bits.
constexpr double STICK_SCALE = 500.0;

// The size is in bytes for one player, rounded up from the total bits. The two frame buffers hold
// all players back to back, size bytes each, and current and previous are the same bytes split by
// player.
struct InputState {
    std::vector<InputDefinition> definitions;
    std::map<int32_t, std::vector<InputDefinition>> mocks;
    int32_t size = 0;
    int32_t players = 0;
    std::vector<uint8_t> local;
    std::vector<uint8_t> previousFrame;
    std::vector<uint8_t> currentFrame;
    std::vector<std::vector<uint8_t>> current;   // per player
    std::vector<std::vector<uint8_t>> previous;  // per player
};
InputState g_input;

bool IsMouseButton(int32_t code) { return code >= 1 && code <= INPUT_MOUSE_BUTTON_LAST; }
bool IsTrigger(int32_t code) { return code == INPUT_PAD_TRIGGER_LEFT || code == INPUT_PAD_TRIGGER_RIGHT; }
bool IsStick(int32_t code) { return code >= INPUT_PAD_STICK_FIRST && code <= INPUT_PAD_STICK_LAST; }
// Triggers are excluded because they pack as an 8-bit amount, not as one pressed bit.
bool IsPadButton(int32_t code) { return code >= INPUT_PAD_FIRST && code <= INPUT_PAD_BUTTON_LAST && !IsTrigger(code); }
// Relies on the four mouse position codes being consecutive, 40960 to 40963.
bool IsMousePosition(int32_t code) { return code >= INPUT_MOUSE_ROOM_X && code <= INPUT_MOUSE_WINDOW_Y; }

// Pad 0 when a pad slot exists, else null: the readings then stay 0.
const CGamepad* PadZero() { return Gamepad_Count() > 0 ? Gamepad_Get(0) : nullptr; }

// The room point of a window point of the mouse.
void RoomPoint(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry) {
    // Without a current room there is nothing to map into, so the window point is handed back
    // unchanged.
    if (Room_Current() == nullptr) {
        *rx = wx, *ry = wy;
        return;
    }
    float gx, gy;
    Window_ClientToGame(wx, wy, &gx, &gy);
    Window_ScreenToRoom(gx, gy, rx, ry);
}
int32_t MouseWindowX() { return Input_GetTouchWindowX(0); }
int32_t MouseWindowY() { return Input_GetTouchWindowY(0); }

// The packed value of one definition, read from this machine's devices.
uint32_t PackedReading(int32_t code) {
    const CGamepad* pad = PadZero();
    if (IsMouseButton(code)) return IO_MouseButtonDown(code, 0) ? 1 : 0;
    if (IsTrigger(code)) {
        if (pad == nullptr) return 0;
        // The cast truncates, so a trigger at 0.5 packs to 125 and one at 0.999 to 249.
        return uint32_t(int32_t(Gamepad_ButtonValue(pad, Gamepad_ButtonIndex(0, code)) * TRIGGER_SCALE));
    }
    if (IsStick(code)) {
        if (pad == nullptr) return 0;
        const double value = Gamepad_AxisValue(pad, Gamepad_AxisIndex(0, code));
        // Shifting by 1 keeps the packed number from going negative: -1 gives 0, a centred stick
        // 250 and 1 gives 500.
        return uint32_t(int32_t((value + 1.0) * STICK_SCALE * 0.5));
    }
    if (IsPadButton(code)) return pad != nullptr && Gamepad_ButtonDown(pad, Gamepad_ButtonIndex(0, code)) ? 1 : 0;
    int32_t rx = 0, ry = 0;
    switch (code) {
        case INPUT_MOUSE_ROOM_X: RoomPoint(MouseWindowX(), 0, &rx, &ry); return uint32_t(rx);
        case INPUT_MOUSE_ROOM_Y: RoomPoint(0, MouseWindowY(), &rx, &ry); return uint32_t(ry);
        case INPUT_MOUSE_WINDOW_X: return uint32_t(MouseWindowX());
        case INPUT_MOUSE_WINDOW_Y: return uint32_t(MouseWindowY());
        case INPUT_WHEEL_UP: return IO_MouseWheelUp(0) ? 1 : 0;
        case INPUT_WHEEL_DOWN: return IO_MouseWheelDown(0) ? 1 : 0;
        // A code that matches none of the device ranges is taken as a keyboard key.
        default: return IO_KeyDown(code) ? 1 : 0;
    }
}

// The running bit count is only for the log line here; the size that packing uses is recounted by
// TotalBits.
void Push(const char* label, int32_t code, int32_t* bits) {
    *bits += Input_CodeWidth(code);
    g_input.definitions.push_back({label, code});
    DebugConsole->Printf("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label, code, *bits);
}

bool Defined(int32_t code) {
    return std::any_of(g_input.definitions.begin(), g_input.definitions.end(),
                       [&](const InputDefinition& d) { return d.code == code; });
}

// One member of a definition struct; false after reporting what is wrong with it.
bool DefineMember(const char* label, const RValue& value, int32_t* bits) {
    // Codes are collected before any is pushed, so an array with a non-real element adds nothing
    // to the definitions.
    std::vector<int32_t> codes;
    if (RValue_Kind(&value) == VALUE_REAL) {
        codes.push_back(int32_t(value.val));
    } else if (RValue_Kind(&value) == VALUE_ARRAY && value.pArray != nullptr) {
        for (int32_t i = 0; i < value.pArray->length; ++i) {
            const RValue* element = value.pArray->ElementAt(i);
            if (RValue_Kind(element) != VALUE_REAL) {
                Error_Report("Input definition with label %s is not a real value or array of reals.", label);
                return false;
            }
            codes.push_back(int32_t(element->val));
        }
    } else {
        Error_Report("Input definition with label %s is not a real value or array of reals.", label);
        return false;
    }
    for (const int32_t code : codes) {
        // The check covers the whole list, across labels as well as within one. Codes pushed
        // before the duplicate stay: for an array of 65, 66, 65 the first two remain defined and
        // the third is reported.
        if (Defined(code)) {
            Error_Report("Input definition contains constant %d twice which is not allowed.", code);
            return false;
        }
        Push(label, code, bits);
    }
    return true;
}

// The (id, value) members of a struct in member-table order, unset ones left out.
std::vector<std::pair<int32_t, const RValue*>> Members(ZKObjectBase* object) {
    // The value pointers lead into the object's own member table, so the list is good only while
    // that table is left unchanged.
    std::vector<std::pair<int32_t, const RValue*>> members;
    if (object == nullptr || object->m_members == nullptr) return members;
    for (auto& entry : *object->m_members)
        if (RValue_Kind(entry.v) != VALUE_UNSET) members.emplace_back(entry.k, entry.v);
    return members;
}

int32_t TotalBits() {
    int32_t bits = 0;
    for (const InputDefinition& d : g_input.definitions) bits += Input_CodeWidth(d.code);
    return bits;
}

void Resize(std::vector<uint8_t>& buffer, size_t size) {
    // A buffer that already has the right size keeps its bytes; any other size zeroes all of it,
    // not just the added part.
    if (buffer.size() == size) return;
    buffer.assign(size, 0);
}

// The struct being built for one player: a member is set only while it is unset or 0 in this
// call, so a label of several codes shows the first of them that is not 0.
class InputStruct {
public:
    explicit InputStruct(ZKObjectBase* object) : m_object(object) {}
    void Offer(const std::string& name, double value) {
        // For two codes under one label reading 0 and then 1, the first call adds the name with 0
        // and the second replaces it with 1. A third code reading 0 then returns early, because
        // the stored value is no longer 0.
        auto [at, added] = m_set.emplace(name, value);
        if (!added && at->second != 0) return;
        at->second = value;
        m_object->AddReal(name.c_str(), value, MEMBER_FLAGS);
    }
    // The three members merge separately. With one code held and another just released under the
    // same label, the label and its _released member are both 1.
    void Offer3(const std::string& label, bool now, bool before) {
        Offer(label, now ? 1 : 0);
        Offer(label + "_pressed", now && !before ? 1 : 0);
        Offer(label + "_released", before && !now ? 1 : 0);
    }

private:
    ZKObjectBase* m_object;
    std::map<std::string, double> m_set;
};

// Writes straight to the object instead of going through InputStruct, so a 0 from a mock also
// replaces a 1 from the packed input.
void SetBool3(ZKObjectBase* object, const std::string& label, bool down, bool pressed, bool released) {
    object->AddBool(label.c_str(), down, MEMBER_FLAGS);
    object->AddBool((label + "_pressed").c_str(), pressed, MEMBER_FLAGS);
    object->AddBool((label + "_released").c_str(), released, MEMBER_FLAGS);
}

// A mock entry read straight from this machine's devices, overwriting what the packed input gave.
void ApplyMock(ZKObjectBase* object, const InputDefinition& mock) {
    const int32_t code = mock.code;
    const std::string& label = mock.label;
    const CGamepad* pad = PadZero();
    if (IsMouseButton(code)) {
        SetBool3(object, label, IO_MouseButtonDown(code, 0), IO_MouseButtonPressed(code, 0),
                 IO_MouseButtonReleased(code, 0));
    } else if (IsTrigger(code)) {
        // Without a pad nothing is written, and the value unpacked earlier stays.
        if (pad != nullptr) object->AddReal(label.c_str(), Gamepad_ButtonValue(pad, Gamepad_ButtonIndex(0, code)), MEMBER_FLAGS);
    } else if (IsStick(code)) {
        if (pad != nullptr) object->AddReal(label.c_str(), Gamepad_AxisValue(pad, Gamepad_AxisIndex(0, code)), MEMBER_FLAGS);
    } else if (IsPadButton(code)) {
        if (pad == nullptr) return;
        const int32_t index = Gamepad_ButtonIndex(0, code);
        // Presses and releases come from the device layer here, not from comparing two frames of
        // packed bytes.
        SetBool3(object, label, Gamepad_ButtonDown(pad, index), Gamepad_ButtonPressed(pad, index),
                 Gamepad_ButtonReleased(pad, index));
    } else if (code == INPUT_MOUSE_ROOM_X || code == INPUT_MOUSE_ROOM_Y) {
        int32_t rx = 0, ry = 0;
        RoomPoint(MouseWindowX(), MouseWindowY(), &rx, &ry);
        object->AddInt(label.c_str(), code == INPUT_MOUSE_ROOM_X ? rx : ry, MEMBER_FLAGS);
    } else if (code == INPUT_MOUSE_WINDOW_X || code == INPUT_MOUSE_WINDOW_Y) {
        object->AddInt(label.c_str(), code == INPUT_MOUSE_WINDOW_X ? MouseWindowX() : MouseWindowY(), MEMBER_FLAGS);
    } else {
        SetBool3(object, label, IO_KeyDown(code), IO_KeyPressed(code), IO_KeyReleased(code));
    }
}

}  // namespace

int32_t Input_CodeWidth(int32_t code) {
    if (IsTrigger(code)) return 8;    // the bit length of 250
    if (IsStick(code)) return 9;      // of 500
    if (code == INPUT_MOUSE_ROOM_X || code == INPUT_MOUSE_ROOM_Y) return 32;
    if (code == INPUT_MOUSE_WINDOW_X || code == INPUT_MOUSE_WINDOW_Y) return 14;  // of 16000
    // Everything else is a single down bit. Pressed and released take no bits of their own, since
    // Input_ToStruct derives them from two frames.
    return 1;
}

// Both ones and zeros are written, so old bits in the range do not matter, and neighbouring bits
// in a shared byte are kept. Value 250 with width 9 at offset 0 is 011111010: bits 1 to 5 and 7 of
// byte 0 are set, giving 0xBE, and bit 0 of byte 1 is cleared. Value bits above the width are
// dropped.
void Input_WriteBits(uint8_t* bytes, int32_t offset, int32_t width, uint32_t value) {
    for (int32_t i = 0; i < width; ++i) {
        const int32_t p = offset + i;
        const uint32_t bit = (value >> (width - 1 - i)) & 1u;
        if (bit != 0) bytes[p / 8] = uint8_t(bytes[p / 8] | (1u << (p % 8)));
        else bytes[p / 8] = uint8_t(bytes[p / 8] & ~(1u << (p % 8)));
    }
}

uint32_t Input_ReadBits(const uint8_t* bytes, int32_t offset, int32_t width) {
    uint32_t value = 0;
    for (int32_t i = 0; i < width; ++i) {
        const int32_t p = offset + i;
        // The first bit read is shifted furthest up, which mirrors the order of Input_WriteBits.
        value = (value << 1) | ((bytes[p / 8] >> (p % 8)) & 1u);
    }
    return value;
}

void Input_Define(ZKObjectBase* definitions) {
    // Cleared before the check, so an empty definition leaves no entries and a size of 0.
    g_input.definitions.clear();
    g_input.size = 0;
    if (definitions == nullptr || definitions->m_members == nullptr) return Error_Report("%s", "Empty input definition.");
    int32_t bits = 0;
    // The first bad member ends the loop. Entries made before it stay in the list, and the size
    // below is counted from them.
    for (const auto& [id, value] : Members(definitions))
        if (!DefineMember(Variable_GetName(id), *value, &bits)) break;
    g_input.size = (TotalBits() + 7) / 8;
}

void Input_DefineMock(int32_t player, ZKObjectBase* definitions) {
    if (definitions == nullptr || definitions->m_members == nullptr)
        return Error_Report("Empty mock input definition for player_id %d.", player);
    // Built aside and stored only at the end, so a non-real value leaves the player's earlier mock
    // list in place.
    std::vector<InputDefinition> list;
    for (const auto& [id, value] : Members(definitions)) {
        if (RValue_Kind(value) != VALUE_REAL) return Error_Report("%s", "Mock definition contains non-real value.");
        const char* label = Variable_GetName(id);
        const int32_t code = int32_t(value->val);
        list.push_back({label, code});
        DebugConsole->Printf("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n", label, code,
                             player);
    }
    g_input.mocks[player] = std::move(list);
}

void Input_InstallDefaults() {
    if (!g_input.definitions.empty()) return;
    static const InputDefinition kDefaults[] = {
        {"w", 87},    {"a", 65},   {"s", 83},    {"d", 68},    {"z", 90},    {"x", 88},
        {"c", 67},    {"space", 32}, {"up", 38}, {"left", 37}, {"down", 40}, {"right", 39},
    };
    g_input.definitions.assign(std::begin(kDefaults), std::end(kDefaults));
    // Twelve one-bit keys make 12 bits, and (12 + 7) / 8 rounds them up to 2 bytes.
    g_input.size = (TotalBits() + 7) / 8;
}

bool Input_HasDefinitions() { return !g_input.definitions.empty(); }
const std::vector<InputDefinition>& Input_Definitions() { return g_input.definitions; }
int32_t Input_Size() { return g_input.size; }
int32_t Input_Players() { return g_input.players; }

// Call it after the definitions are final: Input_SplitFrame and Input_ToStruct index these buffers
// by the stored size and player count without checking their lengths.
void Input_SizeBuffers(int32_t players) {
    const size_t size = size_t(std::max(g_input.size, 0));
    g_input.players = std::max(players, 0);
    Resize(g_input.local, size);
    Resize(g_input.previousFrame, size * size_t(g_input.players));
    Resize(g_input.currentFrame, size * size_t(g_input.players));
    g_input.current.resize(size_t(g_input.players));
    g_input.previous.resize(size_t(g_input.players));
    for (auto& b : g_input.current) Resize(b, size);
    for (auto& b : g_input.previous) Resize(b, size);
}

const uint8_t* Input_PackLocal() {
    Resize(g_input.local, size_t(std::max(g_input.size, 0)));
    // Entries fill the buffer only up to their last bit, so clearing it first keeps the padding
    // bits 0.
    std::fill(g_input.local.begin(), g_input.local.end(), 0);
    int32_t offset = 0;
    for (const InputDefinition& d : g_input.definitions) {
        const int32_t width = Input_CodeWidth(d.code);
        // Stops rather than writing past the end of the buffer.
        if (offset + width > g_input.size * 8) break;
        Input_WriteBits(g_input.local.data(), offset, width, PackedReading(d.code));
        offset += width;
    }
    return g_input.local.data();
}

// The pointer leads into the vector and holds only until the buffer is resized or cleared.
uint8_t* Input_CurrentFrame() { return g_input.currentFrame.data(); }
int32_t Input_FrameBytes() { return int32_t(g_input.currentFrame.size()); }
std::vector<uint8_t>& Input_PreviousFrame() { return g_input.previousFrame; }

void Input_SplitFrame() {
    const size_t size = size_t(g_input.size);
    for (size_t i = 0; i < size_t(g_input.players); ++i) {
        // Player i starts at byte i * size: with 2 bytes each, player 1 begins at byte 2. The
        // previous bytes are taken from previousFrame each time, so a restored state also brings
        // back the right edges for the next frame.
        std::memcpy(g_input.previous[i].data(), g_input.previousFrame.data() + i * size, size);
        std::memcpy(g_input.current[i].data(), g_input.currentFrame.data() + i * size, size);
    }
    // Must come after the loop; done earlier, previous and current would be equal and no press or
    // release would show.
    g_input.previousFrame = g_input.currentFrame;
}

void Input_ToStruct(int32_t player, bool withMocks, RValue* result) {
    RValue_CreateStruct(result);
    Struct_InitPlainObject(result);
    ZKObjectBase* object = result->pObj;
    if (player < 0 || player >= g_input.players) return Error_Report("Input player_id %d is out of range.", player);
    const uint8_t* now = g_input.current[size_t(player)].data();
    const uint8_t* before = g_input.previous[size_t(player)].data();
    InputStruct out(object);
    int32_t p = 0;
    for (const InputDefinition& d : g_input.definitions) {
        const int32_t width = Input_CodeWidth(d.code);
        if (p + width > g_input.size * 8) break;
        if (IsMousePosition(d.code)) {
            const uint32_t packed = Input_ReadBits(now, p, width);
            // A room coordinate can be negative, so its 32 bits go back through int32_t:
            // 0xFFFFFFFF reads as -1. A 14-bit window coordinate is read as unsigned.
            out.Offer(d.label, width == 32 ? double(int32_t(packed)) : double(packed));
        } else if (IsTrigger(d.code)) {
            out.Offer(d.label, Input_ReadBits(now, p, width) / TRIGGER_SCALE);
        } else if (IsStick(d.code)) {
            // Undoes the packing: 250 gives 0.5 * 2 - 1 = 0, and 500 gives 1.
            out.Offer(d.label, Input_ReadBits(now, p, width) / STICK_SCALE * 2.0 - 1.0);
        } else {
            // Down now but not in the previous frame counts as pressed, and the reverse as
            // released.
            out.Offer3(d.label, Input_ReadBits(now, p, 1) != 0, Input_ReadBits(before, p, 1) != 0);
        }
        p += width;
    }
    // Mocks come last because they overwrite members the packed input has set.
    if (!withMocks) return;
    const auto mocks = g_input.mocks.find(player);
    if (mocks == g_input.mocks.end()) return;
    for (const InputDefinition& mock : mocks->second) ApplyMock(object, mock);
}

// The old buffers are released, so pointers from Input_PackLocal or Input_CurrentFrame must not be
// used afterwards.
void Input_Clear() { g_input = InputState{}; }
