// The gamepad fixture: the input fixture with the gamepad built-ins, the built-in mapping rows
// alone in the database, a fresh gamepad table over SDL's pad devices, and the system events
// (async 75) recorded instead of run. Pads are SDL virtual joysticks: no hardware, no display.
#pragma once

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/gamepad/Pad_SDL_Library.h"
#include "runner/input/Function_Gamepad.h"
#include "runner/input/Gamepad_Class.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/Gamepad_Mapping.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "tests/input/Input_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

// One system event as the tests compare it: its type text and the pad slot it names.
struct PadEvent {
    std::string type;
    double padIndex;
};

// A static inside an inline function is one object for the whole program, so the recorder and the
// tests in different source files share this list. It outlives each test and has to be cleared
// between them.
inline std::vector<PadEvent>& PadEvents() {
    static std::vector<PadEvent> events;
    return events;
}

inline void RecordPadEvent(int32_t eventNumber, int32_t map) {
    if (eventNumber != ASYNC_EVENT_SYSTEM) return;
    // The defaults stay when the map or a key is missing, so a malformed event still shows up in
    // the list, as "?" with pad -1, instead of vanishing.
    PadEvent e{"?", -1};
    if (CDS_Map* m = DsMap_Get(map)) {
        HeldValue key;
        RValue_InitString(&key.value, "event_type");
        if (const CDS_Map::Node* n = m->Find(&key.value); n != nullptr && RValue_Kind(&n->value) == VALUE_STRING)
            e.type = TextOf(n->value);
        HeldValue index;
        RValue_InitString(&index.value, "pad_index");
        if (const CDS_Map::Node* n = m->Find(&index.value); n != nullptr) e.padIndex = n->value.val;
    }
    PadEvents().push_back(e);
}

// One virtual joystick; a controller when made with SDL_JOYSTICK_TYPE_GAMECONTROLLER (its buttons
// and axes are then numbered as SDL_CONTROLLER_BUTTON_* and SDL_CONTROLLER_AXIS_*).
class VirtualPad {
public:
    // Attaches the device, notes its instance id and opens it. The id is kept because a device
    // index shifts as other devices come and go, and the open handle is what the setters below
    // work through.
    VirtualPad(const pads::PadSDLLibrary* sdl, SDL_JoystickType type, int axes, int buttons, int hats,
               uint16_t vendor, uint16_t product, const char* name)
        : m_sdl(sdl) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = Uint16(type);
        d.naxes = Uint16(axes), d.nbuttons = Uint16(buttons), d.nhats = Uint16(hats);
        d.vendor_id = vendor, d.product_id = product;
        d.name = name;
        // SDL hands this pointer back to the rumble callback, so the object must keep its address
        // while attached. The fixture therefore holds pads by unique_ptr.
        d.userdata = this;
        // The lambda captures nothing, as it must to become a plain C function pointer. It returns
        // 0, SDL's sign of success.
        d.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<VirtualPad*>(self)->rumble = {low, high};
            return 0;
        };
        const int index = m_sdl->JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << m_sdl->GetError();
        m_id = m_sdl->JoystickGetDeviceInstanceID(index);
        m_handle = m_sdl->JoystickOpen(index);
    }
    ~VirtualPad() { Unplug(); }
    void Axis(int axis, int16_t value) { m_sdl->JoystickSetVirtualAxis(m_handle, axis, value); }
    void Button(int button, bool down) { m_sdl->JoystickSetVirtualButton(m_handle, button, down ? 1 : 0); }
    void Hat(int hat, uint8_t value) { m_sdl->JoystickSetVirtualHat(m_handle, hat, value); }
    // The starting -1 cannot come from a 16-bit speed, so it shows that nothing has been sent yet.
    std::pair<int, int> rumble{-1, -1};  // the motor speeds last sent, low then high frequency

    void Unplug() {
        // Makes a second call harmless: a test may unplug a pad whose destructor will call this
        // again.
        if (m_handle == nullptr) return;
        m_sdl->JoystickClose(m_handle);
        m_handle = nullptr;
        // The current index is looked up by instance id, since the one from the constructor may by
        // now belong to another device.
        for (int i = 0; i < m_sdl->NumJoysticks(); ++i)
            if (m_sdl->JoystickGetDeviceInstanceID(i) == m_id) m_sdl->JoystickDetachVirtual(i);
    }

private:
    // Borrowed, not owned. The library must outlast the pad, whose destructor calls it.
    const pads::PadSDLLibrary* m_sdl;
    int32_t m_id = -1;
    SDL_Joystick* m_handle = nullptr;
};

// Gives each test a fresh pad system and database, and holds the pads it plugs in. Pads appear in
// the game's slots only after a frame has polled them.
class GamepadFixture : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // Must come before the load, which would otherwise add mappings from the developer's own
        // environment.
        unsetenv("SDL_GAMECONTROLLERCONFIG");
        // Registration lasts for the whole process, so it is done by the first test alone.
        if (!BuiltinRegistered("gamepad_axis_value")) Gamepad_RegisterBuiltins();
        GamepadMapping_ResetDatabase();
        GamepadMapping_LoadDatabase();
        m_sdl = pads::OpenPadSDL(nullptr);
        ASSERT_NE(m_sdl, nullptr);
        // The table is shut down before its pad system is replaced, and TearDown keeps the same
        // order.
        Gamepad_Shutdown();
        std::string why;
        Gamepad_UsePadSystem(pads::CreateSDLPadSystem(&why));
        ASSERT_NE(Gamepad_PadSystem(), nullptr) << why;
        PadEvents().clear();
        AsyncEvent_SetPerformer(&RecordPadEvent);
        // The pool and the slots are made after the new system is in place. False leaves the
        // joystick slots in use, and true would leave just the four controller slots.
        DInput_CreatePool();
        DInput_Init(false);
    }
    void TearDown() override {
        // Pads are detached first, while the pad system and the SDL functions they call are still
        // there.
        m_pads.clear();
        Gamepad_Shutdown();
        Gamepad_UsePadSystem(nullptr);
        AsyncEvent_SetPerformer(nullptr);
        InputFixture::TearDown();
    }
    // Six axes and fifteen buttons cover SDL's controller numbering from A to the right of the
    // pad, with both triggers as axes. The reference stays good as more pads are plugged in,
    // because the vector moves pointers and not pads.
    VirtualPad& PlugController(const char* name = "Test controller", SDL_JoystickType type = SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
        m_pads.push_back(std::make_unique<VirtualPad>(m_sdl, type, 6, 15, 0, 0, 0, name));
        return *m_pads.back();
    }
    // The unknown type keeps SDL from treating it as a controller by type, so it is read as a
    // plain joystick. The vendor and product numbers form the guid that picks its mapping.
    VirtualPad& PlugJoystick(uint16_t vendor, uint16_t product, int axes, int buttons, int hats,
                             const char* name = "Test joystick") {
        m_pads.push_back(
            std::make_unique<VirtualPad>(m_sdl, SDL_JOYSTICK_TYPE_UNKNOWN, axes, buttons, hats, vendor, product, name));
        return *m_pads.back();
    }
    // A frame: the input update polls the pads, then the step's asynchronous phase delivers events.
    static void PadFrame() {
        NextFrame();
        AsyncRequests_Poll();
    }

    std::string Str(const char* name, std::initializer_list<RValue> args = {}) { return TextOf(Call(name, args)); }

    const pads::PadSDLLibrary* m_sdl = nullptr;
    std::vector<std::unique_ptr<VirtualPad>> m_pads;
};
