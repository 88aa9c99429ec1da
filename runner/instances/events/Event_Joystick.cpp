/*
 * Polls two legacy joysticks and turns pushed sticks and held buttons into mouse-kind events.
 * Joystick_Install puts Joystick_StepEvents into the step and Joystick_Probe behind device
 * changes, and both work on g_inUse and g_presence. A step first settles g_inUse, then runs a
 * pending probe, then fires for the joysticks marked present; the probe returns early until
 * g_inUse is Yes, so that order matters.
 */
#include "runner/instances/events/Event_Joystick.h"

#include "runner/input/Gamepad_Devices.h"
#include "runner/instances/events/Event_Input.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/step/Step_Main.h"

namespace {

constexpr uint32_t JOYSTICK1_PRESENT = 0x1;
constexpr uint32_t JOYSTICK2_PRESENT = 0x2;
constexpr uint32_t PROBE_PENDING = 0x10000;
// Positions run 0-65535; between these nothing fires.
constexpr uint32_t LOW_LIMIT = 20000, HIGH_LIMIT = 44000;

enum class InUse { Undecided, No, Yes };
InUse g_inUse = InUse::Undecided;
uint32_t g_presence = PROBE_PENDING;
bool g_off = false;

// Sub-kind base + 4 lies between the directions and the buttons and is left out: base 16 covers
// 16-19 and 21-28.
bool AnyJoystickEvent() {
    int32_t objects = 0;
    for (int32_t base : {JOYSTICK1_LEFT, JOYSTICK2_LEFT})
        for (int32_t sub = base; sub <= base + 12; ++sub)
            if (sub != base + 4) objects += ObjectLists_Count(EVENT_TYPE_MOUSE, sub);
    return objects > 0;
}

// The limits are strict, so exactly 20000 or 44000 fires nothing, and a diagonal push fires two
// events. Button n is bit n - 1: buttons = 5 with base 21 fires 21 and 23.
void FireFor(int32_t number, int32_t directionBase, int32_t buttonBase) {
    pads::LegacyJoystick j;
    if (!Gamepad_ReadLegacyJoystick(number, &j)) return;
    if (j.x < LOW_LIMIT) Event_DispatchMouseKind(directionBase);
    if (j.x > HIGH_LIMIT) Event_DispatchMouseKind(directionBase + 1);
    if (j.y < LOW_LIMIT) Event_DispatchMouseKind(directionBase + 2);
    if (j.y > HIGH_LIMIT) Event_DispatchMouseKind(directionBase + 3);
    for (int32_t n = 1; n <= 8; ++n)
        if ((j.buttons >> (n - 1)) & 1) Event_DispatchMouseKind(buttonBase + n - 1);
}

}  // namespace

void Joystick_Install(bool noDirectInput) {
    g_off = noDirectInput;
    Joystick_Reset();
    Step_Seams().joystick = Joystick_StepEvents;
    Gamepad_SetDeviceChangeListener(Joystick_Probe);
}

void Joystick_Reset() {
    g_inUse = InUse::Undecided;
    g_presence = PROBE_PENDING;
}

void Joystick_Probe() {
    // A device change before the first deciding step is ignored here; the probe still pending from
    // the reset covers it.
    if (g_inUse != InUse::Yes) return;
    pads::LegacyJoystick j;
    g_presence &= ~(JOYSTICK1_PRESENT | JOYSTICK2_PRESENT);
    if (Gamepad_ReadLegacyJoystick(0, &j)) g_presence |= JOYSTICK1_PRESENT;
    if (Gamepad_ReadLegacyJoystick(1, &j)) g_presence |= JOYSTICK2_PRESENT;
}

void Joystick_StepEvents() {
    if (g_off) return;
    if (g_inUse == InUse::Undecided) g_inUse = AnyJoystickEvent() ? InUse::Yes : InUse::No;
    if (g_inUse == InUse::No) return;
    if (g_presence & PROBE_PENDING) {
        g_presence &= ~PROBE_PENDING;
        Joystick_Probe();
    }
    if (g_presence & JOYSTICK1_PRESENT) FireFor(0, JOYSTICK1_LEFT, JOYSTICK1_BUTTON1);
    if (g_presence & JOYSTICK2_PRESENT) FireFor(1, JOYSTICK2_LEFT, JOYSTICK2_BUTTON1);
}
