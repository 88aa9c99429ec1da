// Plain joysticks in slots 4-11. Eight records are lent to the devices in the order they are
// found; a device keeps its record (its slot) while it stays plugged in, and a new device takes the
// record given back last, else the lowest never used.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "runner/input/Gamepad_Class.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/IO_Update.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/errors/Console.h"

namespace {

// Starting sizes only: the first successful poll resizes the record to what the device has.
constexpr int32_t POOL_BUTTONS = 128, POOL_AXES = 40;
// The joystick state holds 128 buttons, 8 axes (X, Y, Z, Rx, Ry, Rz, two sliders) and 4 hats;
// controls past those read nothing.
constexpr size_t STATE_BUTTONS = 128, STATE_AXES = 8, STATE_HATS = 4;
// Printed in the lost-device line; no code compares against it.
constexpr uint32_t RESULT_INPUT_LOST = 0x8007001E;

// The record stays null when none was free as the device arrived, and DInput_Poll then passes the
// device over.
struct DInputDevice {
    pads::JoystickInfo info;
    CGamepad* record = nullptr;
};

// Moving the owners into the table leaves the records where they are, so the plain pointers in the
// next two lists stay good until the table deletes them.
std::vector<std::unique_ptr<CGamepad>> g_pool;  // until the table takes them
std::vector<CGamepad*> g_poolRecords;           // record k sits in slot 4 + k
std::vector<CGamepad*> g_freeStack;             // top at the back
std::deque<DInputDevice> g_devices;             // newest first

void LendRecord(DInputDevice& device) {
    if (g_freeStack.empty()) return;
    device.record = g_freeStack.back();
    g_freeStack.pop_back();
    // The GUID goes first because it looks up the mapping, whose name is preferred to the product
    // name as the description.
    Gamepad_SetGuid(device.record, device.info.productGuid);
    Gamepad_SetDescription(device.record, device.record->mapping != nullptr ? device.record->mapping->name.c_str()
                                                                              : device.info.productName.c_str());
}

// The standard layout from the raw controls: 17 buttons (slots a to dpright, then back) and 4
// axes, then the raw buttons and axes no binding used.
void ApplyMapping(CGamepad* r, const std::vector<float>& rawAxes, const std::vector<float>& rawButtons,
                  const std::vector<int32_t>& rawHats) {
    const GamepadMapping& m = *r->mapping;
    // Marks the raw controls a binding has consumed, so that they are not appended a second time
    // at the end.
    std::vector<bool> buttonUsed(rawButtons.size()), axisUsed(rawAxes.size());
    auto read = [&](const PadBinding& b, bool asButton) -> float {
        const size_t i = size_t(b.index);
        switch (b.kind) {
            case PadBindingKind::Axis:
                if (b.index < 0 || i >= rawAxes.size()) return 0.0f;
                // An axis bound to a button goes from -1..1 to 0..1, so rest at 0 gives 0.5. It is
                // not marked as used and appears again among the extra axes.
                if (asButton) return (rawAxes[i] + 1.0f) * 0.5f;
                axisUsed[i] = true;
                return rawAxes[i];
            case PadBindingKind::Button:
                if (b.index < 0 || i >= rawButtons.size()) return 0.0f;
                if (asButton) buttonUsed[i] = true;
                return rawButtons[i];
            case PadBindingKind::Hat:
                if (b.index < 0 || i >= rawHats.size()) return 0.0f;
                return (rawHats[i] & b.hatMask) != 0 ? 1.0f : 0.0f;
            case PadBindingKind::None: return 0.0f;
        }
        return 0.0f;
    };
    std::vector<float> buttons, axes;
    // The push order sets the button numbers: slot a becomes button 0 and back becomes button 16.
    // Unused raw buttons follow from 17.
    for (int32_t s = PAD_SLOT_A; s <= PAD_SLOT_DPRIGHT; ++s) buttons.push_back(read(m.entries[s], true));
    buttons.push_back(read(m.entries[PAD_SLOT_BACK], true));
    for (int32_t s = PAD_SLOT_LEFTX; s <= PAD_SLOT_RIGHTY; ++s) axes.push_back(read(m.entries[s], false));
    for (size_t b = 0; b < rawButtons.size(); ++b)
        if (!buttonUsed[b]) buttons.push_back(rawButtons[b]);
    for (size_t a = 0; a < rawAxes.size(); ++a)
        if (!axisUsed[a]) axes.push_back(rawAxes[a]);
    // The resize must come first, as the update copies by the record's length and not by that of
    // these arrays.
    Gamepad_Resize(r, int32_t(buttons.size()), int32_t(axes.size()));
    Gamepad_UpdateValues(r, buttons.data(), axes.data());
}

void PollDevice(pads::PadSystem* system, DInputDevice& device) {
    CGamepad* r = device.record;
    pads::JoystickState state;
    // A failed read clears the record and posts the loss once, but the device keeps its record, so
    // a later good read connects it again in the same slot.
    if (!system->ReadJoystick(device.info.id, &state)) {
        Gamepad_SetConnected(r, false);
        DebugConsole->Printf("Lost device -> %s - %08x\n", device.info.instanceName.c_str(), RESULT_INPUT_LOST);
        return;
    }
    std::vector<float> buttons(std::min(state.buttons.size(), STATE_BUTTONS));
    std::vector<float> axes(state.axes.size());
    std::vector<int32_t> hats(std::min(state.povs.size(), STATE_HATS));
    for (size_t b = 0; b < buttons.size(); ++b) buttons[b] = state.buttons[b] != 0 ? 1.0f : 0.0f;
    // The low 16 bits are read as signed thousandths, so -1000 becomes -1.0. Axes past the eighth
    // keep their 0.
    for (size_t a = 0; a < axes.size() && a < STATE_AXES; ++a) axes[a] = float(int16_t(state.axes[a])) / 1000.0f;
    for (size_t h = 0; h < hats.size(); ++h) hats[h] = DInput_HatMask(state.povs[h]);
    if (r->mapping != nullptr) {
        ApplyMapping(r, axes, buttons, hats);
    } else {
        Gamepad_Resize(r, int32_t(buttons.size()), int32_t(axes.size()), int32_t(hats.size()));
        Gamepad_UpdateValuesWithHats(r, buttons.data(), axes.data(), hats.data());
    }
    // Comes after the values, so the record is already filled when the discovery event is posted.
    Gamepad_SetConnected(r, true);
}

void ForgetDevice(pads::PadSystem* system, DInputDevice& device) {
    if (system != nullptr) system->ReleaseJoystick(device.info.id);
}

}  // namespace

int32_t DInput_HatMask(uint32_t pov) {
    static constexpr int32_t OCTANTS[8] = {1, 3, 2, 6, 4, 12, 8, 9};
    // Clockwise from up in steps of 45 degrees; diagonals join two bits, such as 3 for up and
    // right.
    if ((pov & 0xFFFF) == 0xFFFF) return 0;
    // Adding half a step centres each octant on its direction: 4500 gives 6750 / 4500 = 1,
    // up-right, and 35000 wraps to 1250, which is up.
    return OCTANTS[((pov + 2250) % 36000) / 4500];
}

void DInput_CreatePool() {
    g_pool.clear();
    g_poolRecords.clear();
    g_freeStack.clear();
    for (int32_t k = 0; k < GAMEPAD_DINPUT_SLOTS; ++k) {
        g_pool.push_back(std::make_unique<CGamepad>(POOL_BUTTONS, POOL_AXES));
        g_poolRecords.push_back(g_pool.back().get());
    }
    // Pushed from last to first, so record 0 is on top and slot 4 is lent first.
    for (int32_t k = GAMEPAD_DINPUT_SLOTS - 1; k >= 0; --k) g_freeStack.push_back(g_poolRecords[size_t(k)]);
}

void DInput_Init(bool noDirectInput) {
    const int32_t dinputSlots = noDirectInput ? 0 : GAMEPAD_DINPUT_SLOTS;
    Gamepad_SetCount(GAMEPAD_XINPUT_SLOTS + dinputSlots);
    for (int32_t i = 0; i < GAMEPAD_XINPUT_SLOTS; ++i) Gamepad_Put(i, std::make_unique<CGamepad>(16, 4));
    if (!noDirectInput) {
        if (g_pool.empty()) DInput_CreatePool();
        g_devices.clear();
        // Each device goes to the front, so the last one enumerated is the first to be lent a
        // record.
        if (pads::PadSystem* system = Gamepad_PadSystem())
            for (pads::JoystickInfo& info : system->EnumJoysticks()) g_devices.push_front(DInputDevice{std::move(info)});
        int32_t lent = 0;
        for (DInputDevice& device : g_devices)
            if (lent++ < GAMEPAD_DINPUT_SLOTS) LendRecord(device);
        // Every record enters the table, lent or not, so the joystick slots are never null after
        // start-up.
        for (int32_t k = 0; k < GAMEPAD_DINPUT_SLOTS; ++k)
            Gamepad_Put(GAMEPAD_XINPUT_SLOTS + k, std::move(g_pool[size_t(k)]));
        g_pool.clear();
    }
    XInput_Rescan();
    IO_SetGamepadPoll(Gamepad_FramePoll);
}

void DInput_Poll() {
    pads::PadSystem* system = Gamepad_PadSystem();
    // Devices are held for the foreground window only: in the background they keep their values.
    if (system == nullptr || !Window_HasFocus()) return;
    for (DInputDevice& device : g_devices)
        if (device.record != nullptr) PollDevice(system, device);
}

void DInput_Reenumerate() {
    pads::PadSystem* system = Gamepad_PadSystem();
    if (system == nullptr) return;
    std::vector<pads::JoystickInfo> found = system->EnumJoysticks();
    std::deque<DInputDevice> fresh;
    for (pads::JoystickInfo& info : found) fresh.push_front(DInputDevice{std::move(info)});
    std::deque<DInputDevice> old = std::move(g_devices);
    // A moved-from deque has no promised content, so it is emptied before the list is rebuilt.
    g_devices.clear();
    for (DInputDevice& device : fresh) {
        auto same = std::find_if(old.begin(), old.end(), [&](const DInputDevice& d) { return d.info.id == device.info.id; });
        if (same != old.end()) {
            // Moves the old entry rather than the new one, because the old one carries the record
            // and with it the slot.
            g_devices.push_front(std::move(*same));
            old.erase(same);
            continue;
        }
        g_devices.push_front(std::move(device));
        // Lends to the entry in the list, since the record pointer must be stored in the one that
        // is kept.
        LendRecord(g_devices.front());
    }
    for (DInputDevice& gone : old) {
        if (gone.record != nullptr) {
            Gamepad_SetConnected(gone.record, false);
            Gamepad_SetDescription(gone.record, "");
            // Returned on top of the stack, so the next new device gets this slot. New devices of
            // this pass were served before.
            g_freeStack.push_back(gone.record);
        }
        ForgetDevice(system, gone);
    }
}

// The records belong to the table by now; only the pointers to them are dropped here.
void DInput_Shutdown() {
    for (DInputDevice& device : g_devices) ForgetDevice(Gamepad_PadSystem(), device);
    g_devices.clear();
    g_freeStack.clear();
    g_poolRecords.clear();
    g_pool.clear();
}
