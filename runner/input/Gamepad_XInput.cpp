// Controllers in slots 0-3, and the layer's shared state: the pad devices and the frame's poll.
#include <memory>
#include <string>

#include "runner/input/Gamepad_Class.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/IO_Update.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/errors/Console.h"

namespace {

std::unique_ptr<pads::PadSystem> g_pads;
bool g_warned = false;
bool g_featureEnabled = true;
uint64_t g_deviceChanges = 0;
// Stands in for a null listener, so Gamepad_FramePoll can call through the pointer without a test.
void NoListener() {}
void (*g_deviceChangeListener)() = NoListener;

const char* SubtypeDescription(int32_t subtype) {
    switch (subtype) {
        case pads::SUBTYPE_GAMEPAD: return "XInput STANDARD GAMEPAD";
        case pads::SUBTYPE_WHEEL: return "XInput WHEEL";
        case pads::SUBTYPE_ARCADE_STICK: return "XInput ARCADE STICK";
        case pads::SUBTYPE_FLIGHT_STICK: return "XInput FLIGHT STICK";
        case pads::SUBTYPE_DANCE_PAD: return "XInput DANCE PAD";
        case 6: case 7: case 11: return "XInput GUITAR";
        case pads::SUBTYPE_DRUM_KIT: return "XInput DRUM KIT";
        case pads::SUBTYPE_ARCADE_PAD: return "XInput ARCADE PAD";
        default: return "XInput device";
    }
}

// While this is shut, XInput_Rescan and XInput_Poll leave slots 0-3 untouched, so those records
// keep their connection and values.
bool GateOpen() { return g_pads != nullptr && g_featureEnabled; }

void LosePad(CGamepad* r) {
    if (r->connected) Gamepad_SetDescription(r, "");
    Gamepad_SetConnected(r, false);
}

}  // namespace

// The count restarts at 0, so a first Update that reports anything else brings on a rescan in the
// next frame poll. XInput_Load instead takes its first count as the baseline.
void Gamepad_UsePadSystem(std::unique_ptr<pads::PadSystem> system) {
    g_pads = std::move(system);
    g_deviceChanges = 0;
}

pads::PadSystem* Gamepad_PadSystem() { return g_pads.get(); }

void XInput_Load() {
    if (g_pads != nullptr) return;
    std::string why;
    g_pads = pads::CreateSDLPadSystem(&why);
    if (g_pads == nullptr) DebugConsole->Printf("gamepads: no pad devices: %s\n", why.c_str());
    // The devices present at start are the table's first discovery, not a change.
    else g_deviceChanges = g_pads->Update();
}

bool XInput_IsLoaded() { return g_pads != nullptr; }

void XInput_WarnMissing() {
    if (g_pads != nullptr || g_warned) return;
    DebugConsole->Printf("!!!!! %s not found. Gamepad support disabled", "libSDL2-2.0.so.0");
    g_warned = true;
}

void XInput_SetFeatureEnabled(bool enabled) { g_featureEnabled = enabled; }

// Works in both directions: a slot that stops answering is marked lost, one that newly answers is
// marked connected and described by its subtype. A slot that was connected and still answers is
// left alone.
void XInput_Rescan() {
    if (!GateOpen()) return;
    for (int32_t i = 0; i < GAMEPAD_XINPUT_SLOTS; ++i) {
        CGamepad* r = Gamepad_Get(i);
        if (r == nullptr) continue;
        pads::ControllerState state;
        if (!g_pads->ControllerGetState(i, &state)) {
            LosePad(r);
            continue;
        }
        if (r->connected) continue;
        Gamepad_SetConnected(r, true);
        int32_t subtype = 0;
        if (g_pads->ControllerGetSubtype(i, &subtype)) Gamepad_SetDescription(r, SubtypeDescription(subtype));
    }
}

void XInput_Poll() {
    // Runs ahead of the gate and the focus test below, so neither of them holds this call back.
    if (Gamepad_Count() > GAMEPAD_XINPUT_SLOTS) DInput_Poll();
    // While the game window is in the background the pads keep their last values.
    if (!GateOpen() || !Window_HasFocus()) return;
    for (int32_t i = 0; i < GAMEPAD_XINPUT_SLOTS; ++i) {
        CGamepad* r = Gamepad_Get(i);
        // A slot lost during a poll is skipped here until XInput_Rescan marks it connected again.
        if (r == nullptr || !r->connected) continue;
        pads::ControllerState state;
        if (!g_pads->ControllerGetState(i, &state)) {
            LosePad(r);
            continue;
        }
        float buttons[16];
        // Bit b becomes button b: 0x1001 sets buttons 0 and 12 to 1.0. Entries 10 and 11 are then
        // overwritten by the triggers, where 128 reads 0.5 and 255 about 0.996.
        for (int32_t b = 0; b < 16; ++b) buttons[b] = (state.buttons >> b) & 1 ? 1.0f : 0.0f;
        buttons[10] = float(state.leftTrigger) / 256.0f;
        buttons[11] = float(state.rightTrigger) / 256.0f;
        // Dividing by 32768 maps -32768 to exactly -1.0, while 32767 stays just under 1.0.
        const float axes[4] = {float(state.thumbLX) / 32768.0f, float(state.thumbLY) / 32768.0f,
                               float(state.thumbRX) / 32768.0f, float(state.thumbRY) / 32768.0f};
        Gamepad_UpdateValues(r, buttons, axes);
        // Motor strengths are scaled to 16 bits with the fraction cut off: 0.5 gives 32767.
        g_pads->ControllerSetState(i, uint16_t(r->leftMotor * 65535.0f), uint16_t(r->rightMotor * 65535.0f));
    }
}

void Gamepad_SetDeviceChangeListener(void (*listener)()) {
    g_deviceChangeListener = listener != nullptr ? listener : NoListener;
}

void Gamepad_FramePoll() {
    if (g_pads != nullptr) {
        const uint64_t changes = g_pads->Update();
        if (changes != g_deviceChanges) {
            // Stored before the calls so that one change is handled once. The rescan comes ahead
            // of XInput_Poll, so a pad found now can have its values read in the same frame.
            g_deviceChanges = changes;
            g_deviceChangeListener();
            XInput_Rescan();
            if (Gamepad_Count() > GAMEPAD_XINPUT_SLOTS) DInput_Reenumerate();
        }
    }
    XInput_Poll();
}

bool Gamepad_ReadLegacyJoystick(int32_t number, pads::LegacyJoystick* state) {
    return g_pads != nullptr && g_pads->ReadLegacyJoystick(number, state);
}

void Gamepad_Shutdown() {
    // The devices first: they borrow the records the table owns.
    if (Gamepad_Count() > GAMEPAD_XINPUT_SLOTS) DInput_Shutdown();
    Gamepad_ClearTable();
    Gamepad_SetCount(0);
    IO_SetGamepadPoll(nullptr);
}
