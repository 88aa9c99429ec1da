// The gamepad table: one record per pad slot, holding the values of the latest and the previous
// poll, the threshold and dead zone scripts read them with, the description, GUID and mapping.
// Slots 0-3 are controllers (standard layout, read like XInput pads); slots 4-11 plain joysticks
// (read like DirectInput devices), absent under -nodirectinput.
//
// The back ends write the records; the built-ins read them through the reads below after turning
// a gp_ constant into a raw index for the slot (Gamepad_AxisIndex, Gamepad_ButtonIndex). A record
// that is not connected holds zeros everywhere, so reads never test the connected flag. A change
// of the connected flag posts the system event (async 75) with "gamepad discovered" or
// "gamepad lost" and the pad_index. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/input/Gamepad_Mapping.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"

constexpr int32_t GAMEPAD_XINPUT_SLOTS = 4;
constexpr int32_t GAMEPAD_DINPUT_SLOTS = 8;
constexpr int32_t GAMEPAD_DESCRIPTION_MAX = 511;

// The script constants of the pads' buttons and axes, from their home in the kit.
#define QN_GAMEPAD_CONSTANT_(name, value) name = value,
enum GamepadConstant : int32_t { QN_KIT_GAMEPAD_INPUTS(QN_GAMEPAD_CONSTANT_) };
#undef QN_GAMEPAD_CONSTANT_

// Raw index bits.
constexpr int32_t GAMEPAD_INDEX_INVERT = 0x8000;  // axis reads: the axis negated
constexpr int32_t GAMEPAD_INDEX_OTHER = 0x1000;   // axis reads: a button; button reads: an axis half
constexpr int32_t GAMEPAD_INDEX_NEGATIVE = 0x2000;  // with OTHER in button reads: the negative half
constexpr int32_t GAMEPAD_INDEX_SPARE = 0x4000;

class CGamepad {
public:
    CGamepad(int32_t buttons, int32_t axes);

    bool connected = false;
    std::vector<float> buttons, previousButtons;  // 0.0 to 1.0
    std::vector<float> axes, previousAxes;        // -1.0 to 1.0
    std::vector<int32_t> hats, previousHats;      // bits: 1 up, 2 right, 4 down, 8 left
    float buttonThreshold = 0.5f;
    float axisDeadzone = 0.0f;
    float leftMotor = 0.0f, rightMotor = 0.0f;
    std::string description;
    std::string guid;  // empty: none
    const GamepadMapping* mapping = nullptr;

    // Lets the mapping go (deleting it when the record owns it) and takes this one.
    void SetMapping(const GamepadMapping* borrowed);
    void OwnMapping(std::unique_ptr<GamepadMapping> owned);

private:
    std::unique_ptr<GamepadMapping> m_ownedMapping;
};

// ---- the table ----
// Writes "Attempting to set gamepadcount to %d" and resizes the table; records of dropped slots
// are deleted with the table's ownership.
void Gamepad_SetCount(int32_t count);
int32_t Gamepad_Count();
// The record of a slot, or null outside the table.
CGamepad* Gamepad_Get(int32_t slot);
// Puts a record into a slot (the back ends build the table with it).
void Gamepad_Put(int32_t slot, std::unique_ptr<CGamepad> record);
int32_t Gamepad_SlotOf(const CGamepad* record);
// Deletes every record and empties the table.
void Gamepad_ClearTable();
// "gamepad discovered" for every connected slot, in slot order (a restarted game).
void Gamepad_RepostConnected();

// ---- writes from the back ends ----
void Gamepad_SetConnected(CGamepad* r, bool connected);
void Gamepad_SetDescription(CGamepad* r, const char* text);
// Current into previous, then the given arrays (null: kept) into current.
void Gamepad_UpdateValues(CGamepad* r, const float* buttons, const float* axes);
void Gamepad_UpdateValuesWithHats(CGamepad* r, const float* buttons, const float* axes, const int32_t* hats);
// Resizes both arrays of each kind whose count differs, keeping what remains, zeroing what is new.
void Gamepad_Resize(CGamepad* r, int32_t buttons, int32_t axes);
void Gamepad_Resize(CGamepad* r, int32_t buttons, int32_t axes, int32_t hats);
// The GUID text of 16 product bytes ("%02x" each) and the database mapping for it.
void Gamepad_SetGuid(CGamepad* r, const uint8_t (&productGuid)[16]);
void Gamepad_TestMapping(CGamepad* r, const char* text);
void Gamepad_RemoveMapping(CGamepad* r);
// The mapping as text; empty when the record has none.
std::string Gamepad_GetMappingText(const CGamepad* r);
// Each motor clamped to 0-1.
void Gamepad_SetVibration(CGamepad* r, float left, float right);

// ---- reads ----
int32_t Gamepad_ButtonCount(const CGamepad* r);  // 0 while not connected
int32_t Gamepad_AxisCount(const CGamepad* r);
int32_t Gamepad_HatCount(const CGamepad* r);
int32_t Gamepad_HatValue(const CGamepad* r, int32_t hat);
int32_t Gamepad_AxisIndex(int32_t slot, int32_t constant);
int32_t Gamepad_ButtonIndex(int32_t slot, int32_t constant);
float Gamepad_AxisValue(const CGamepad* r, int32_t index);
bool Gamepad_ButtonDown(const CGamepad* r, int32_t index);
bool Gamepad_ButtonPressed(const CGamepad* r, int32_t index);
bool Gamepad_ButtonReleased(const CGamepad* r, int32_t index);
float Gamepad_ButtonValue(const CGamepad* r, int32_t index);
