/*
 * Keeps the pad records in a slot-indexed table that owns them, and answers button, axis and hat
 * reads from the two latest polls. A back end first fits a record's arrays to its device with
 * Gamepad_Resize, then hands in values through Gamepad_UpdateValues, which shifts the last poll
 * into the previous arrays. Reads take a raw index, so a script constant goes through
 * Gamepad_AxisIndex or Gamepad_ButtonIndex first. Pressed and released come from comparing the two
 * polls with the same threshold, which is why both arrays of a kind must keep the same length.
 */
#include "runner/input/Gamepad_Class.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"

namespace {

// The position is the slot number. A slot holds null until Gamepad_Put fills it, so walks over the
// table test for null.
std::vector<std::unique_ptr<CGamepad>> g_table;

template <typename T>
void ResizeZeroed(std::vector<T>& current, std::vector<T>& previous, int32_t count) {
    // A negative count is taken as 0 before the cast, which would otherwise turn it into a huge
    // size.
    const size_t n = size_t(std::max(0, count));
    current.resize(n, T{});
    previous.resize(n, T{});
}

void PostPadEvent(const char* type, int32_t slot) {
    const DsMapNamedValue values[] = {{"event_type", 0, type}, {"pad_index", double(slot), nullptr}};
    AsyncEvent_PostMap(DsMap_CreateWith(2, values), ASYNC_EVENT_SYSTEM);
}

// A button read of a control the pad does not have answers false, whatever the threshold.
bool ButtonIndexExists(const CGamepad* r, int32_t index) {
    if (index < 0) return false;
    if ((index & GAMEPAD_INDEX_OTHER) == 0) return size_t(index) < r->buttons.size();
    // Taking the flag bits off leaves the axis number: 0x3001 is the negative half of axis 1.
    const int32_t axis = index & ~(GAMEPAD_INDEX_OTHER | GAMEPAD_INDEX_NEGATIVE | GAMEPAD_INDEX_SPARE);
    return size_t(axis) < r->axes.size();
}

// One poll's value of a button-read index: a button, or one half of an axis.
float ButtonReadValue(const CGamepad* r, int32_t index, bool current) {
    if (index < 0) return 0.0f;
    if ((index & GAMEPAD_INDEX_OTHER) == 0) {
        const auto& values = current ? r->buttons : r->previousButtons;
        return size_t(index) < values.size() ? values[size_t(index)] : 0.0f;
    }
    const int32_t axis = index & ~(GAMEPAD_INDEX_OTHER | GAMEPAD_INDEX_NEGATIVE | GAMEPAD_INDEX_SPARE);
    const auto& values = current ? r->axes : r->previousAxes;
    if (size_t(axis) >= values.size()) return 0.0f;
    const float v = values[size_t(axis)], dz = r->axisDeadzone;
    // Both halves compare with the negated dead zone, as pads have always read.
    if ((index & GAMEPAD_INDEX_NEGATIVE) != 0) return v < -dz ? std::fabs(v) : 0.0f;
    // With a dead zone of 0.2, an axis at -0.1 passes this test and is returned as -0.1, still
    // under any positive threshold.
    return v > -dz ? v : 0.0f;
}

}  // namespace

CGamepad::CGamepad(int32_t buttonCount, int32_t axisCount) {
    ResizeZeroed(buttons, previousButtons, buttonCount);
    ResizeZeroed(axes, previousAxes, axisCount);
}

// Deletes an owned mapping before taking the new pointer, so the argument must not be this
// record's own owned mapping. The borrowed one has to outlive its use here.
void CGamepad::SetMapping(const GamepadMapping* borrowed) {
    m_ownedMapping.reset();
    mapping = borrowed;
}

// A null argument leaves the record without a mapping, and an earlier owned one is deleted by the
// assignment.
void CGamepad::OwnMapping(std::unique_ptr<GamepadMapping> owned) {
    m_ownedMapping = std::move(owned);
    mapping = m_ownedMapping.get();
}

void Gamepad_SetCount(int32_t count) {
    StartupConsole->Printf("Attempting to set gamepadcount to %d\n", count);
    // A negative count is logged but changes nothing. Growing adds null slots; existing records
    // stay at their addresses because the table holds pointers.
    if (count >= 0 && size_t(count) != g_table.size()) g_table.resize(size_t(count));
}

int32_t Gamepad_Count() { return int32_t(g_table.size()); }

CGamepad* Gamepad_Get(int32_t slot) {
    return slot >= 0 && size_t(slot) < g_table.size() ? g_table[size_t(slot)].get() : nullptr;
}

// Deletes the record that was in the slot, so pointers to it from Gamepad_Get end here. Outside
// the table the passed record is itself deleted on return.
void Gamepad_Put(int32_t slot, std::unique_ptr<CGamepad> record) {
    if (slot >= 0 && size_t(slot) < g_table.size()) g_table[size_t(slot)] = std::move(record);
}

// Compares addresses, so a null argument finds the first empty slot, not -1.
int32_t Gamepad_SlotOf(const CGamepad* record) {
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i].get() == record) return int32_t(i);
    return -1;
}

void Gamepad_ClearTable() { g_table.clear(); }

void Gamepad_RepostConnected() {
    for (size_t i = 0; i < g_table.size(); ++i)
        if (g_table[i] != nullptr && g_table[i]->connected) PostPadEvent("gamepad discovered", int32_t(i));
}

void Gamepad_SetConnected(CGamepad* r, bool connected) {
    if (r == nullptr) return;
    // Compared before the flag is stored, so back ends can report the state on every poll and
    // still post one event per change.
    const bool changed = r->connected != connected;
    r->connected = connected;
    if (changed) PostPadEvent(connected ? "gamepad discovered" : "gamepad lost", Gamepad_SlotOf(r));
    if (!connected) {
        std::fill(r->buttons.begin(), r->buttons.end(), 0.0f);
        // The previous values go too: a button held when the pad vanished would otherwise read as
        // released, with 1.0 before and 0.0 now.
        std::fill(r->previousButtons.begin(), r->previousButtons.end(), 0.0f);
        std::fill(r->axes.begin(), r->axes.end(), 0.0f);
        std::fill(r->previousAxes.begin(), r->previousAxes.end(), 0.0f);
        std::fill(r->hats.begin(), r->hats.end(), 0);
        std::fill(r->previousHats.begin(), r->previousHats.end(), 0);
    }
}

void Gamepad_SetDescription(CGamepad* r, const char* text) {
    if (r == nullptr || text == nullptr) return;
    std::string d(text);
    if (d.size() > size_t(GAMEPAD_DESCRIPTION_MAX)) d.resize(size_t(GAMEPAD_DESCRIPTION_MAX));
    r->description = std::move(d);
}

// Each given array must hold at least as many values as the record has. With null the current
// values stay and equal the previous ones, so no press or release shows for that poll.
void Gamepad_UpdateValues(CGamepad* r, const float* buttons, const float* axes) {
    r->previousButtons = r->buttons;
    r->previousAxes = r->axes;
    if (buttons != nullptr) std::copy(buttons, buttons + r->buttons.size(), r->buttons.begin());
    if (axes != nullptr) std::copy(axes, axes + r->axes.size(), r->axes.begin());
}

void Gamepad_UpdateValuesWithHats(CGamepad* r, const float* buttons, const float* axes, const int32_t* hats) {
    Gamepad_UpdateValues(r, buttons, axes);
    r->previousHats = r->hats;
    if (hats != nullptr) std::copy(hats, hats + r->hats.size(), r->hats.begin());
}

// Call it before Gamepad_UpdateValues, which copies as many values as the arrays are long.
void Gamepad_Resize(CGamepad* r, int32_t buttons, int32_t axes) {
    if (size_t(buttons) != r->buttons.size()) ResizeZeroed(r->buttons, r->previousButtons, buttons);
    if (size_t(axes) != r->axes.size()) ResizeZeroed(r->axes, r->previousAxes, axes);
}

void Gamepad_Resize(CGamepad* r, int32_t buttons, int32_t axes, int32_t hats) {
    Gamepad_Resize(r, buttons, axes);
    if (size_t(hats) != r->hats.size()) ResizeZeroed(r->hats, r->previousHats, hats);
}

void Gamepad_SetGuid(CGamepad* r, const uint8_t (&productGuid)[16]) {
    r->SetMapping(nullptr);
    // 32 hex digits and the terminator. Each pass writes two digits and a terminator that the next
    // pass overwrites.
    char text[33];
    for (int32_t i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", productGuid[i]);
    r->guid = text;
    r->SetMapping(GamepadMapping_Find(r->guid));
}

void Gamepad_TestMapping(CGamepad* r, const char* text) {
    r->SetMapping(nullptr);
    // Text that does not parse gives null, which leaves the pad without a mapping.
    if (text != nullptr) r->OwnMapping(GamepadMapping_Parse(text));
}

void Gamepad_RemoveMapping(CGamepad* r) { r->SetMapping(nullptr); }

std::string Gamepad_GetMappingText(const CGamepad* r) {
    return r->mapping != nullptr ? GamepadMapping_ToText(*r->mapping) : std::string();
}

void Gamepad_SetVibration(CGamepad* r, float left, float right) {
    // NaN clamps to 0, so a motor is never sent a value it cannot take.
    r->leftMotor = left > 0.0f ? std::min(left, 1.0f) : 0.0f;
    r->rightMotor = right > 0.0f ? std::min(right, 1.0f) : 0.0f;
}

// The arrays keep their length while the pad is away, so the count has to test the flag.
int32_t Gamepad_ButtonCount(const CGamepad* r) { return r->connected ? int32_t(r->buttons.size()) : 0; }
int32_t Gamepad_AxisCount(const CGamepad* r) { return r->connected ? int32_t(r->axes.size()) : 0; }
int32_t Gamepad_HatCount(const CGamepad* r) { return r->connected ? int32_t(r->hats.size()) : 0; }

int32_t Gamepad_HatValue(const CGamepad* r, int32_t hat) {
    return hat >= 0 && size_t(hat) < r->hats.size() ? r->hats[size_t(hat)] : 0;
}

int32_t Gamepad_AxisIndex(int32_t slot, int32_t constant) {
    // Smaller numbers are raw indexes already. A result can itself reach 32768 through the invert
    // bit, so convert an index once only.
    if (constant < 32768) return constant;
    const bool xinput = slot >= 0 && slot < GAMEPAD_XINPUT_SLOTS;
    switch (constant) {
        case gp_axislh: return 0;
        // Controllers report Y positive upward; the invert bit turns full up, 1.0, into -1.0.
        case gp_axislv: return xinput ? (GAMEPAD_INDEX_INVERT | 1) : 1;
        case gp_axisrh: return 2;
        case gp_axisrv: return xinput ? (GAMEPAD_INDEX_INVERT | 3) : 3;
        default: return xinput ? 0 : constant;
    }
}

int32_t Gamepad_ButtonIndex(int32_t slot, int32_t constant) {
    if (constant < 32768) return constant;
    // XInput's button word, triggers in 10 and 11, in the order of gp_face1 to gp_padr.
    static constexpr int32_t XINPUT_BUTTONS[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3};
    const bool xinput = slot >= 0 && slot < GAMEPAD_XINPUT_SLOTS;
    // Relies on gp_face1 to gp_padr being 16 consecutive values. On a controller gp_face1 gives
    // button 12, on a joystick button 0.
    if (constant >= gp_face1 && constant <= gp_padr)
        return xinput ? XINPUT_BUTTONS[constant - gp_face1] : constant - gp_face1;
    return xinput ? 0 : constant;
}

float Gamepad_AxisValue(const CGamepad* r, int32_t index) {
    if (index < 0) return 0.0f;
    if ((index & GAMEPAD_INDEX_OTHER) != 0) {
        const int32_t n = index & ~GAMEPAD_INDEX_OTHER;
        return size_t(n) < r->buttons.size() ? r->buttons[size_t(n)] : 0.0f;
    }
    const float sign = (index & GAMEPAD_INDEX_INVERT) != 0 ? -1.0f : 1.0f;
    const int32_t n = index & ~GAMEPAD_INDEX_INVERT;
    if (size_t(n) >= r->axes.size()) return 0.0f;
    float v = r->axes[size_t(n)];
    const float dz = r->axisDeadzone;
    // Rescales what lies outside the dead zone so that it starts from 0: with 0.2, an axis at 0.6
    // gives 0.4 / 0.8 = 0.5, and 1.0 stays 1.0. A dead zone of 1 or more skips the division and
    // gives the bare sign.
    if (dz > 0.0f) {
        const float s = v >= 0.0f ? 1.0f : -1.0f;
        if (std::fabs(v) < dz) v = 0.0f;
        else v = dz < 1.0f ? s * (std::fabs(v) - dz) / (1.0f - dz) : s;
    }
    return v * sign;
}

bool Gamepad_ButtonDown(const CGamepad* r, int32_t index) {
    // Without this test a threshold of 0 would make a missing button count as down, since its
    // value reads as 0.0.
    if (!ButtonIndexExists(r, index)) return false;
    return ButtonReadValue(r, index, true) >= r->buttonThreshold;
}

bool Gamepad_ButtonPressed(const CGamepad* r, int32_t index) {
    if (!ButtonIndexExists(r, index)) return false;
    // Down now and up in the poll before. A value equal to the threshold counts as down: at 0.5,
    // going from 0.4 to 0.5 is a press.
    return ButtonReadValue(r, index, true) >= r->buttonThreshold &&
           ButtonReadValue(r, index, false) < r->buttonThreshold;
}

bool Gamepad_ButtonReleased(const CGamepad* r, int32_t index) {
    if (!ButtonIndexExists(r, index)) return false;
    return ButtonReadValue(r, index, true) < r->buttonThreshold &&
           ButtonReadValue(r, index, false) >= r->buttonThreshold;
}

float Gamepad_ButtonValue(const CGamepad* r, int32_t index) { return ButtonReadValue(r, index, true); }
