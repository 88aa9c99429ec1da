// Controller mappings in the SDL game-controller text form: which raw control of one product plays
// each role of the standard pad layout. "GUID,name,field:value,..." with fields such as "a:b1"
// (button 1), "leftx:a0" (axis 0), "dpup:h0.1" (hat 0, mask 1 up) and "platform:Windows".
//
// The parser keeps the format's quirks, since mapping files written for them must read the same:
// a field without ':' ends the line, a sign before and a '~' after an axis are accepted and
// dropped, a hat number is one digit, unknown field names and empty values are skipped.
//
// The database is one list, newest first, filled at start from the built-in rows, then the file
// "gamecontrollerdb.txt" (save area, else bundle area), then the variable
// SDL_GAMECONTROLLERCONFIG, so a later source wins for the same product. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class PadBindingKind : int32_t { None = 0, Axis = 1, Button = 2, Hat = 3 };

struct PadBinding {
    PadBindingKind kind = PadBindingKind::None;
    int32_t index = -1;
    int32_t hatMask = -1;
};

// Slots of the standard layout, in the order of the text form's names.
enum PadSlot : int32_t {
    PAD_SLOT_A, PAD_SLOT_B, PAD_SLOT_X, PAD_SLOT_Y, PAD_SLOT_LEFTSHOULDER, PAD_SLOT_RIGHTSHOULDER,
    PAD_SLOT_LEFTTRIGGER, PAD_SLOT_RIGHTTRIGGER, PAD_SLOT_GUIDE, PAD_SLOT_START, PAD_SLOT_LEFTSTICK,
    PAD_SLOT_RIGHTSTICK, PAD_SLOT_DPUP, PAD_SLOT_DPDOWN, PAD_SLOT_DPLEFT, PAD_SLOT_DPRIGHT, PAD_SLOT_LEFTX,
    PAD_SLOT_LEFTY, PAD_SLOT_RIGHTX, PAD_SLOT_RIGHTY, PAD_SLOT_BACK,
    PAD_SLOT_COUNT
};

// Platform codes of the text form's "platform:" field.
constexpr int32_t PAD_PLATFORM_WINDOWS = 0;
constexpr int32_t PAD_PLATFORM_MACOS = 1;
constexpr int32_t PAD_PLATFORM_ANDROID = 4;
constexpr int32_t PAD_PLATFORM_LINUX = 6;
// The runner's own code. Our plain joysticks carry DirectInput-form product GUIDs, and the mapping
// rows written for those GUIDs say "platform:Windows", so the runner reads as that platform here.
constexpr int32_t PAD_PLATFORM_CURRENT = PAD_PLATFORM_WINDOWS;

struct GamepadMapping {
    std::string guid;
    std::string name;
    int32_t platform = PAD_PLATFORM_CURRENT;
    bool inDatabase = false;  // owned by the database; a pad record only borrows it
    PadBinding entries[PAD_SLOT_COUNT];
};

const char* GamepadMapping_SlotName(int32_t slot);

// One mapping line; null when it has fewer than two commas.
std::unique_ptr<GamepadMapping> GamepadMapping_Parse(std::string_view text);
// Every line of a text (CR or LF end a line; '#' starts a comment) into the database; answers how
// many were added. A line that does not parse is reported on the debug console and skipped.
int32_t GamepadMapping_ParseText(const char* data, int32_t length);
// The file from the save area, else the bundle area, through GamepadMapping_ParseText; 0 when
// neither has it.
int32_t GamepadMapping_AddFromFile(const char* fileName);
// One mapping into the database; false when it does not parse.
bool GamepadMapping_AddText(std::string_view text);
// The newest database mapping of this platform for the GUID (compared ignoring case), or null.
const GamepadMapping* GamepadMapping_Find(std::string_view guid);
std::string GamepadMapping_ToText(const GamepadMapping& mapping);
// Every database mapping, newest first, each followed by "\n".
std::string GamepadMapping_ListText();
// Start-up: the built-in rows, the mapping file, the environment variable.
void GamepadMapping_LoadDatabase();
// Empties the database (tests; a new start).
void GamepadMapping_ResetDatabase();

// The built-in rows: a comment line, then one product a line.
extern const char* const GAMEPAD_BUILTIN_MAPPINGS;
