// Player input of a rollback game: what a game declares its input to be, packed into the few bytes
// the backends exchange each frame, and read back by scripts as a struct of named values.
//
// A definition is a list of (label, code) entries in the order they were made; one label may have
// several codes. Each code packs to a fixed width: one bit for a key, mouse button, wheel flag or
// pad button, 8 bits for a pad trigger (value x 250), 9 for a pad stick ((value + 1) x 250), 14 for
// a window mouse coordinate and 32 for a room mouse coordinate. Entries are packed one after
// another from bit 0; bit p lives in byte p / 8 at bit p mod 8 from the least significant, and a
// wider value goes most significant bit first. Only the packed bits reach the simulation, so every
// machine reads the same input for a frame. Buffers are made when the game starts and reused every
// frame. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

struct InputDefinition {
    std::string label;
    int32_t code;
};

// Codes of the devices beside the keyboard's keys.
constexpr int32_t INPUT_MOUSE_BUTTON_LAST = int32_t(qn::mb_side2);
constexpr int32_t INPUT_PAD_FIRST = int32_t(qn::gp_face1);
constexpr int32_t INPUT_PAD_TRIGGER_LEFT = int32_t(qn::gp_shoulderlb);
constexpr int32_t INPUT_PAD_TRIGGER_RIGHT = int32_t(qn::gp_shoulderrb);
constexpr int32_t INPUT_PAD_BUTTON_LAST = int32_t(qn::gp_padr);
constexpr int32_t INPUT_PAD_STICK_FIRST = int32_t(qn::gp_axislh);
constexpr int32_t INPUT_PAD_STICK_LAST = int32_t(qn::gp_axisrv);
constexpr int32_t INPUT_MOUSE_ROOM_X = 40960;
constexpr int32_t INPUT_MOUSE_ROOM_Y = 40961;
constexpr int32_t INPUT_MOUSE_WINDOW_X = 40962;
constexpr int32_t INPUT_MOUSE_WINDOW_Y = 40963;
constexpr int32_t INPUT_WHEEL_UP = 40964;
constexpr int32_t INPUT_WHEEL_DOWN = 40965;

// Bits a code packs to.
int32_t Input_CodeWidth(int32_t code);

// rollback_define_input: the struct's members, in member-table order, replace the definitions.
void Input_Define(ZKObjectBase* definitions);
// rollback_define_mock_input: the player's mock list, read from this machine's devices in a sync test.
void Input_DefineMock(int32_t player, ZKObjectBase* definitions);
// The twelve default keys, when nothing is defined.
void Input_InstallDefaults();
bool Input_HasDefinitions();
const std::vector<InputDefinition>& Input_Definitions();
int32_t Input_Size();

// At the game start: every buffer for the size and the players (zeroed when made or resized).
void Input_SizeBuffers(int32_t players);
int32_t Input_Players();
// The local devices read and packed; the buffer holds Input_Size() bytes.
const uint8_t* Input_PackLocal();
// All players' inputs of the frame being simulated (Input_Size() x players bytes): SyncInput writes
// it, then Input_SplitFrame hands each player its current and previous input.
uint8_t* Input_CurrentFrame();
int32_t Input_FrameBytes();
void Input_SplitFrame();
// The inputs of the frame just simulated, as a saved state keeps them.
std::vector<uint8_t>& Input_PreviousFrame();
// rollback_get_input: the player's input as a new struct (an empty one for an id out of range,
// after the error); withMocks reads the player's mock list from the devices over it.
void Input_ToStruct(int32_t player, bool withMocks, RValue* result);
// The session reset: definitions, mock lists and buffers gone.
void Input_Clear();

// The bit layout, for the packing above and its tests.
void Input_WriteBits(uint8_t* bytes, int32_t offset, int32_t width, uint32_t value);
uint32_t Input_ReadBits(const uint8_t* bytes, int32_t offset, int32_t width);
