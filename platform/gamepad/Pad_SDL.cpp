// The pad devices over SDL2. Joystick events are switched off: the runner polls, and the attached
// set is compared after every update, which is how a device coming or going is noticed with or
// without a window pumping SDL's event queue.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gamepad/Pad_Devices.h"
#include "platform/gamepad/Pad_SDL_Library.h"

namespace pads {
namespace {

int32_t SubtypeOf(SDL_JoystickType type) {
    switch (type) {
        case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return SUBTYPE_GAMEPAD;
        case SDL_JOYSTICK_TYPE_WHEEL: return SUBTYPE_WHEEL;
        case SDL_JOYSTICK_TYPE_ARCADE_STICK: return SUBTYPE_ARCADE_STICK;
        case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return SUBTYPE_FLIGHT_STICK;
        case SDL_JOYSTICK_TYPE_DANCE_PAD: return SUBTYPE_DANCE_PAD;
        case SDL_JOYSTICK_TYPE_GUITAR: return SUBTYPE_GUITAR;
        case SDL_JOYSTICK_TYPE_DRUM_KIT: return SUBTYPE_DRUM_KIT;
        case SDL_JOYSTICK_TYPE_ARCADE_PAD: return SUBTYPE_ARCADE_PAD;
        default: return SUBTYPE_UNKNOWN;
    }
}

// SDL's hat bits share our values (1 up, 2 right, 4 down, 8 left); the point of view is the
// direction's angle, as a DirectInput device reports it.
uint32_t PovOfHat(uint8_t hat) {
    switch (hat) {
        case SDL_HAT_UP: return 0;
        case SDL_HAT_RIGHTUP: return 4500;
        case SDL_HAT_RIGHT: return 9000;
        case SDL_HAT_RIGHTDOWN: return 13500;
        case SDL_HAT_DOWN: return 18000;
        case SDL_HAT_LEFTDOWN: return 22500;
        case SDL_HAT_LEFT: return 27000;
        case SDL_HAT_LEFTUP: return 31500;
        // Reached by a centred hat, whose value is 0, and by impossible pairs such as up with down
        // (5).
        default: return POV_CENTRED;
    }
}

// -32768..32767 onto the -1000..1000 range a DirectInput axis is set to.
int32_t ScaledAxis(int16_t v) {
    // Each sign has its own divisor so that both ends land exactly: -32768 gives -32784384 / 32768
    // = -1000, and 32767 gives 32783383 / 32767 = 1000. About half a divisor is added away from
    // zero because integer division truncates: 20 gives 36383 / 32767 = 1, where plain scaling
    // would give 0.
    const int32_t scaled = v < 0 ? (int32_t(v) * 1000 - 16384) / 32768 : (int32_t(v) * 1000 + 16383) / 32767;
    return scaled < -1000 ? -1000 : scaled > 1000 ? 1000 : scaled;
}

// The result is cut, not rounded: 16384 gives 4177920 / 32767 = 127, and only 32767 reaches 255.
uint8_t TriggerByte(int16_t axis) { return axis <= 0 ? 0 : uint8_t((int32_t(axis) * 255) / 32767); }

// Keeps two separate sets of open handles. Game controllers hold user indices, which
// SeatControllers hands out when Update sees the attached set change, so before the first Update
// every user reads as absent. Joysticks are keyed by SDL instance id and opened by the first read
// that asks for one. The reads do not call SDL's update themselves, so Update must run regularly
// for their values to move on.
class SDLPadSystem final : public PadSystem {
public:
    explicit SDLPadSystem(const PadSDLLibrary* sdl) : m_sdl(sdl) {}
    ~SDLPadSystem() override {
        for (SDL_GameController*& c : m_controllers)
            if (c != nullptr) m_sdl->GameControllerClose(c);
        for (auto& [id, joystick] : m_joysticks) m_sdl->JoystickClose(joystick);
    }

    uint64_t Update() override {
        m_sdl->GameControllerUpdate();
        std::vector<int32_t> attached;
        // Ids are compared rather than the count, so one pad swapped for another between two calls
        // still shows.
        for (int32_t i = 0; i < m_sdl->NumJoysticks(); ++i) attached.push_back(m_sdl->JoystickGetDeviceInstanceID(i));
        if (attached != m_attached) {
            m_attached = attached;
            ++m_changes;
            SeatControllers();
        }
        // A running count, so a caller can compare it with the one it saw before. With nothing
        // attached the first call answers 0, because the empty list equals the initial one.
        return m_changes;
    }

    bool ControllerGetState(int32_t user, ControllerState* state) override {
        *state = ControllerState{};
        // The reset comes before this check, so an absent controller leaves default values, and
        // the button loop below only has to add bits.
        SDL_GameController* c = Controller(user);
        if (c == nullptr) return false;
        static constexpr std::pair<SDL_GameControllerButton, uint16_t> BUTTONS[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_DPAD_UP},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DPAD_DOWN},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_DPAD_LEFT},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_DPAD_RIGHT},
            {SDL_CONTROLLER_BUTTON_START, PAD_START},           {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_THUMB},  {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_THUMB},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
            {SDL_CONTROLLER_BUTTON_A, PAD_A}, {SDL_CONTROLLER_BUTTON_B, PAD_B},
            {SDL_CONTROLLER_BUTTON_X, PAD_X}, {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
        };
        for (auto [button, bit] : BUTTONS)
            if (m_sdl->GameControllerGetButton(c, button) != 0) state->buttons |= bit;
        state->leftTrigger = TriggerByte(m_sdl->GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        state->rightTrigger = TriggerByte(m_sdl->GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        state->thumbLX = m_sdl->GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        state->thumbRX = m_sdl->GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        // SDL's Y grows downward; XInput's upward. -32768 has no positive twin, so it stays at the top.
        state->thumbLY = UpwardY(m_sdl->GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        state->thumbRY = UpwardY(m_sdl->GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        return true;
    }

    bool ControllerGetSubtype(int32_t user, int32_t* subtype) override {
        SDL_GameController* c = Controller(user);
        if (c == nullptr) return false;
        *subtype = SubtypeOf(m_sdl->JoystickGetType(m_sdl->GameControllerGetJoystick(c)));
        return true;
    }

    void ControllerSetState(int32_t user, uint16_t left, uint16_t right) override {
        // The duration below is in milliseconds, so the motors stop by themselves if the calls
        // cease; a new call replaces the running effect.
        SDL_GameController* c = Controller(user);
        // Held until the next poll sends it again.
        if (c != nullptr) m_sdl->GameControllerRumble(c, left, right, 1000);
    }

    std::vector<JoystickInfo> EnumJoysticks() override {
        std::vector<JoystickInfo> list;
        for (int32_t i = 0; i < m_sdl->NumJoysticks(); ++i) {
            // Devices SDL can treat as game controllers are served by user index instead.
            if (m_sdl->IsGameController(i)) continue;
            JoystickInfo info;
            // The instance id stays with the device while it is attached, whereas the position i
            // can shift when another device leaves. ReadJoystick and ReleaseJoystick expect this
            // id.
            info.id = m_sdl->JoystickGetDeviceInstanceID(i);
            const uint16_t vendor = m_sdl->JoystickGetDeviceVendor(i), product = m_sdl->JoystickGetDeviceProduct(i);
            // Both numbers go in low byte first: vendor 0x1234 and product 0x5678 give the bytes
            // 34 12 78 56.
            info.productGuid[0] = uint8_t(vendor), info.productGuid[1] = uint8_t(vendor >> 8);
            info.productGuid[2] = uint8_t(product), info.productGuid[3] = uint8_t(product >> 8);
            // Fills bytes 10 to 15 with the six letters and no terminating zero, the mark
            // DirectInput puts in product GUIDs made from a vendor and product id.
            std::memcpy(info.productGuid + 10, "PIDVID", 6);
            const char* name = m_sdl->JoystickNameForIndex(i);
            info.productName = name != nullptr ? name : "";
            info.instanceName = info.productName;
            list.push_back(std::move(info));
        }
        return list;
    }

    bool ReadJoystick(int32_t id, JoystickState* state) override {
        SDL_Joystick* j = Joystick(id);
        // An unplugged device keeps its open handle until the next Update, so a handle alone does
        // not prove it is there. On false the caller's state is left as it was.
        if (j == nullptr || !m_sdl->JoystickGetAttached(j)) return false;
        // SDL answers a negative count on error, which would become a huge size_t without the max.
        state->buttons.resize(size_t(std::max(0, m_sdl->JoystickNumButtons(j))));
        state->axes.resize(size_t(std::max(0, m_sdl->JoystickNumAxes(j))));
        state->povs.resize(size_t(std::max(0, m_sdl->JoystickNumHats(j))));
        for (size_t b = 0; b < state->buttons.size(); ++b)
            state->buttons[b] = m_sdl->JoystickGetButton(j, int(b)) != 0 ? 0x80 : 0;
        for (size_t a = 0; a < state->axes.size(); ++a) state->axes[a] = ScaledAxis(m_sdl->JoystickGetAxis(j, int(a)));
        for (size_t h = 0; h < state->povs.size(); ++h) state->povs[h] = PovOfHat(m_sdl->JoystickGetHat(j, int(h)));
        return true;
    }

    // An id that is not open is ignored. A later read of a released id opens the device again if
    // it is still attached.
    void ReleaseJoystick(int32_t id) override {
        auto it = m_joysticks.find(id);
        if (it == m_joysticks.end()) return;
        m_sdl->JoystickClose(it->second);
        m_joysticks.erase(it);
    }

    // Takes a position in SDL's device list, not an instance id, and unlike EnumJoysticks it
    // counts game controllers too. The handle goes into the map ReadJoystick uses, so both share
    // it and ReleaseJoystick closes it for both.
    bool ReadLegacyJoystick(int32_t number, LegacyJoystick* state) override {
        *state = LegacyJoystick{};
        if (number < 0 || number >= m_sdl->NumJoysticks()) return false;
        SDL_Joystick* j = Joystick(m_sdl->JoystickGetDeviceInstanceID(number));
        if (j == nullptr) return false;
        // Shifts the signed axis to 0..65535: -32768 gives 0, 0 gives 32768 and 32767 gives 65535.
        // An axis the device lacks keeps its default.
        if (m_sdl->JoystickNumAxes(j) > 0) state->x = uint32_t(int32_t(m_sdl->JoystickGetAxis(j, 0)) + 32768);
        if (m_sdl->JoystickNumAxes(j) > 1) state->y = uint32_t(int32_t(m_sdl->JoystickGetAxis(j, 1)) + 32768);
        // Buttons past the 32nd are dropped, since shifting a 32-bit value by 32 or more is
        // undefined.
        for (int32_t b = 0; b < std::min(32, m_sdl->JoystickNumButtons(j)); ++b)
            if (m_sdl->JoystickGetButton(j, b) != 0) state->buttons |= 1u << b;
        return true;
    }

private:
    static int16_t UpwardY(int16_t down) { return down == -32768 ? int16_t(32767) : int16_t(-down); }

    // Null for an index out of range, an empty seat, or a controller unplugged since the last
    // Update, which keeps its seat until SeatControllers closes it.
    SDL_GameController* Controller(int32_t user) {
        if (user < 0 || user >= CONTROLLER_USERS) return nullptr;
        SDL_GameController* c = m_controllers[size_t(user)];
        return c != nullptr && m_sdl->GameControllerGetAttached(c) ? c : nullptr;
    }

    // The open joystick of that instance, opened on first use.
    SDL_Joystick* Joystick(int32_t id) {
        auto it = m_joysticks.find(id);
        if (it != m_joysticks.end()) return it->second;
        for (int32_t i = 0; i < m_sdl->NumJoysticks(); ++i) {
            if (m_sdl->JoystickGetDeviceInstanceID(i) != id) continue;
            SDL_Joystick* j = m_sdl->JoystickOpen(i);
            // A failed open is not stored, so the next read tries again.
            if (j != nullptr) m_joysticks[id] = j;
            return j;
        }
        return nullptr;
    }

    // Controllers that left give up their user index; new ones take the lowest free index.
    void SeatControllers() {
        // Leavers are cleared first, so a freed index can be taken in the same pass. Those who
        // stay are not moved: if user 0 of two leaves, user 1 remains 1 and the next newcomer gets
        // 0.
        for (size_t u = 0; u < m_controllers.size(); ++u) {
            if (m_controllers[u] != nullptr && !m_sdl->GameControllerGetAttached(m_controllers[u])) {
                m_sdl->GameControllerClose(m_controllers[u]);
                m_controllers[u] = nullptr;
                m_controllerIds[u] = -1;
            }
        }
        for (auto it = m_joysticks.begin(); it != m_joysticks.end();) {
            if (!m_sdl->JoystickGetAttached(it->second)) {
                m_sdl->JoystickClose(it->second);
                it = m_joysticks.erase(it);
            } else {
                ++it;
            }
        }
        for (int32_t i = 0; i < m_sdl->NumJoysticks(); ++i) {
            if (!m_sdl->IsGameController(i)) continue;
            const int32_t id = m_sdl->JoystickGetDeviceInstanceID(i);
            bool seated = false;
            // Without this check a controller already open would take a second index at every
            // change of the set.
            for (int32_t seatedId : m_controllerIds) seated = seated || seatedId == id;
            if (seated) continue;
            for (size_t u = 0; u < m_controllers.size(); ++u) {
                if (m_controllers[u] != nullptr) continue;
                m_controllers[u] = m_sdl->GameControllerOpen(i);
                if (m_controllers[u] != nullptr) m_controllerIds[u] = id;
                // One index per device. When all are taken the loop runs out without opening it,
                // and the device waits for a later change of the set.
                break;
            }
        }
    }

    const PadSDLLibrary* m_sdl;
    std::vector<int32_t> m_attached;
    uint64_t m_changes = 0;
    std::vector<SDL_GameController*> m_controllers = std::vector<SDL_GameController*>(CONTROLLER_USERS, nullptr);
    // Runs parallel to m_controllers, with -1 wherever the handle there is null.
    std::vector<int32_t> m_controllerIds = std::vector<int32_t>(CONTROLLER_USERS, -1);
    std::map<int32_t, SDL_Joystick*> m_joysticks;
};

}  // namespace

std::unique_ptr<PadSystem> CreateSDLPadSystem(std::string* error) {
    const PadSDLLibrary* sdl = OpenPadSDL(error);
    if (sdl == nullptr) return nullptr;
    // Pads keep reading while the window is in the background; the runner decides what it reads.
    sdl->SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (sdl->InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        if (error != nullptr) *error = std::string("SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) failed: ") + sdl->GetError();
        return nullptr;
    }
    // With events ignored, SDL's event pump no longer refreshes the devices, so the explicit
    // update call in Update has to.
    sdl->JoystickEventState(SDL_IGNORE);
    sdl->GameControllerEventState(SDL_IGNORE);
    return std::make_unique<SDLPadSystem>(sdl);
}

}  // namespace pads
