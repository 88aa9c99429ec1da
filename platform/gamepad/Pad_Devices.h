// The pad devices the runner's gamepad layer reads, in the terms of the two kinds of pad it knows:
// controllers with a fixed standard layout, read like XInput (four user indices, a button word,
// trigger bytes, signed 16-bit thumbs), and plain joysticks read like DirectInput devices (raw
// buttons, axes scaled to -1000..1000, point-of-view hats in hundredths of a degree, a product
// GUID built from the USB vendor and product ids).
//
// The SDL back end serves both: a joystick that SDL knows as a game controller is a controller
// (at most four, each keeping its user index while plugged in); every other joystick is a plain
// one. The device-change count stands in for the system's device-change message: it moves
// whenever a device comes or goes, as seen by Update. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pads {

constexpr int32_t CONTROLLER_USERS = 4;

// Bits of ControllerState::buttons, as XInput numbers them (10 and 11 are unused).
enum ControllerButton : uint16_t {
    PAD_DPAD_UP = 0x0001, PAD_DPAD_DOWN = 0x0002, PAD_DPAD_LEFT = 0x0004, PAD_DPAD_RIGHT = 0x0008,
    PAD_START = 0x0010, PAD_BACK = 0x0020, PAD_LEFT_THUMB = 0x0040, PAD_RIGHT_THUMB = 0x0080,
    PAD_LEFT_SHOULDER = 0x0100, PAD_RIGHT_SHOULDER = 0x0200, PAD_A = 0x1000, PAD_B = 0x2000,
    PAD_X = 0x4000, PAD_Y = 0x8000,
};

struct ControllerState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0, rightTrigger = 0;      // 0-255
    int16_t thumbLX = 0, thumbLY = 0, thumbRX = 0, thumbRY = 0;  // Y positive upward
};

// Capability subtypes, as XInput numbers them.
enum ControllerSubtype : int32_t {
    SUBTYPE_UNKNOWN = 0, SUBTYPE_GAMEPAD = 1, SUBTYPE_WHEEL = 2, SUBTYPE_ARCADE_STICK = 3, SUBTYPE_FLIGHT_STICK = 4,
    SUBTYPE_DANCE_PAD = 5, SUBTYPE_GUITAR = 6, SUBTYPE_DRUM_KIT = 8, SUBTYPE_ARCADE_PAD = 19,
};

constexpr uint32_t POV_CENTRED = 0xFFFFFFFFu;

struct JoystickInfo {
    int32_t id = -1;             // unique while the device stays plugged in
    uint8_t productGuid[16] = {};  // vendor, product (little-endian 16-bit each), six zeros, "PIDVID"
    std::string instanceName;
    std::string productName;
};

struct JoystickState {
    std::vector<uint8_t> buttons;  // 0x80 when down
    std::vector<int32_t> axes;     // -1000 to 1000
    std::vector<uint32_t> povs;    // hundredths of a degree clockwise from north, or POV_CENTRED
};

// One of the first two joysticks of any kind, read as the old multimedia joystick interface does.
struct LegacyJoystick {
    uint32_t x = 32767, y = 32767;  // 0-65535, 0 left and up
    uint32_t buttons = 0;           // bit n: button n + 1
};

class PadSystem {
public:
    virtual ~PadSystem() = default;
    // Reads the devices once (call once per frame before the reads) and answers the device-change
    // count.
    virtual uint64_t Update() = 0;
    // False when no controller holds that user index.
    virtual bool ControllerGetState(int32_t user, ControllerState* state) = 0;
    virtual bool ControllerGetSubtype(int32_t user, int32_t* subtype) = 0;
    // Motor speeds 0-65535.
    virtual void ControllerSetState(int32_t user, uint16_t left, uint16_t right) = 0;
    // The plain joysticks now attached, in the system's order.
    virtual std::vector<JoystickInfo> EnumJoysticks() = 0;
    // False when the device is gone.
    virtual bool ReadJoystick(int32_t id, JoystickState* state) = 0;
    // The device is no longer wanted (it vanished or the runner let it go).
    virtual void ReleaseJoystick(int32_t id) = 0;
    // Joystick 0 or 1 of any kind; false when it is not there.
    virtual bool ReadLegacyJoystick(int32_t number, LegacyJoystick* state) = 0;
};

// The SDL back end; null with the reason (naming the failed call) when SDL cannot serve pads.
std::unique_ptr<PadSystem> CreateSDLPadSystem(std::string* error);

}  // namespace pads
