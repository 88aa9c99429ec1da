// The two back ends that fill the gamepad table, over the platform's pad devices:
//   controllers -> slots 0-3, read like XInput pads: 16 buttons (the button word's bits, the two
//     triggers as byte / 256 in buttons 10 and 11), 4 axes (thumb / 32768, Y positive upward);
//   plain joysticks -> slots 4-11, read like DirectInput devices: raw buttons, axes (-1000..1000
//     / 1000) and hats, rearranged into the standard layout when the mapping database knows the
//     product's GUID.
// Start-up order: XInput_Load (with the built-ins), DInput_CreatePool, then DInput_Init builds
// the table and installs the per-frame poll. The poll notices devices coming and going by
// itself, runs the device-change handling (legacy joystick probe, XInput discovery, DirectInput
// re-enumeration), then reads the joysticks and the controllers. Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gamepad/Pad_Devices.h"

// ---- controllers (slots 0-3) ----
// Opens the platform's pad devices; without them no controller is ever connected.
void XInput_Load();
bool XInput_IsLoaded();
// Once per run, when nothing could be opened: the missing-library line on the debug console.
void XInput_WarnMissing();
void XInput_Rescan();
// The per-frame poll: the joysticks first (unless -nodirectinput), then the controllers while the
// game window is active.
void XInput_Poll();
// The game's gamepad feature: the bit of the header's feature word (all set in older files).
constexpr uint64_t GAME_FEATURE_GAMEPADS = 4;
void XInput_SetFeatureEnabled(bool enabled);

// ---- plain joysticks (slots 4-11) ----
void DInput_CreatePool();
// Builds the table (4 slots under -nodirectinput, else 12) and installs the frame's pad poll.
void DInput_Init(bool noDirectInput);
void DInput_Poll();
void DInput_Reenumerate();
void DInput_Shutdown();
// The mask of a point-of-view value (hundredths of a degree; low 16 bits 0xFFFF centred).
int32_t DInput_HatMask(uint32_t pov);

// ---- the whole layer ----
// Deletes the records and lets the devices go; the next start begins again from XInput_Load.
void Gamepad_Shutdown();
// The frame's pad poll (installed by DInput_Init into the input update).
void Gamepad_FramePoll();
// Runs on every device change before the rescans (the legacy joysticks' probe); null: none.
void Gamepad_SetDeviceChangeListener(void (*listener)());
// Joystick 0 or 1 of any kind, for the legacy joystick events; false when absent or no devices.
bool Gamepad_ReadLegacyJoystick(int32_t number, pads::LegacyJoystick* state);
// Tests: pad devices of their own instead of the platform's (null: none).
void Gamepad_UsePadSystem(std::unique_ptr<pads::PadSystem> system);
// The pad devices in use, or null.
pads::PadSystem* Gamepad_PadSystem();
