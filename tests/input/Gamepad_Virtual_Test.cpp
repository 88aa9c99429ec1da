// Pads as SDL virtual joysticks, read through the frame's input update and the built-ins.
#include <gtest/gtest.h>

#include "runner/runtime/errors/Console.h"
#include "tests/input/Gamepad_TestSupport.h"

using GamepadVirtualTest = GamepadFixture;

namespace {
// Joins the events in the order they came, as in "gamepad discovered 0;", so that one comparison
// checks their kind, slot, order and number.
std::string Events() {
    std::string text;
    for (const PadEvent& e : PadEvents()) text += e.type + " " + std::to_string(int(e.padIndex)) + ";";
    return text;
}
}  // namespace

TEST_F(GamepadVirtualTest, AControllerIsDiscoveredReadAndLostInSlotZero) {
    // The twelve are four controller slots, 0 to 3, and eight joystick slots, 4 to 11. They exist
    // before a pad is plugged in.
    EXPECT_EQ(Num("gamepad_get_device_count"), 12);
    EXPECT_EQ(Num("gamepad_is_supported"), 1);
    VirtualPad& pad = PlugController();
    PadFrame();
    EXPECT_EQ(Events(), "gamepad discovered 0;");
    EXPECT_EQ(Num("gamepad_is_connected", {R(0)}), 1);
    EXPECT_EQ(Str("gamepad_get_description", {R(0)}), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(Str("gamepad_get_guid", {R(0)}), "none");
    EXPECT_EQ(Str("gamepad_get_mapping", {R(0)}), "no mapping");
    // The counts are those of the fixed controller layout and not of the device, which was made
    // with 15 buttons and 6 axes. The two triggers are read as buttons, leaving four axes.
    EXPECT_EQ(Num("gamepad_button_count", {R(0)}), 16);
    EXPECT_EQ(Num("gamepad_axis_count", {R(0)}), 4);

    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    // Sticks are divided by 32768, so 16384 reads exactly 0.5.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);  // pushed up
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    PadFrame();
    EXPECT_EQ(Num("gamepad_button_check_pressed", {R(0), R(gp_face1)}), 1);
    EXPECT_EQ(Num("gamepad_button_check", {R(0), R(12)}), 1) << "raw 12 is A too";
    EXPECT_EQ(Num("gamepad_axis_value", {R(0), R(gp_axislh)}), 0.5);
    // SDL counts down as positive and the raw axis here counts up, so the value is turned round.
    // Since 32768 does not fit in 16 bits, the result stops at 32767. The constant gp_axislv then
    // turns it round again.
    EXPECT_EQ(Num("gamepad_axis_value", {R(0), R(1)}), 32767.0 / 32768.0) << "raw Y is positive upward";
    EXPECT_EQ(Num("gamepad_axis_value", {R(0), R(gp_axislv)}), -32767.0 / 32768.0) << "gp_axislv negates it";
    // A fully pulled trigger reads 255/256, a little under 1, and still passes the button
    // threshold.
    EXPECT_EQ(Num("gamepad_button_value", {R(0), R(gp_shoulderrb)}), 255.0 / 256.0);
    EXPECT_EQ(Num("gamepad_button_check", {R(0), R(gp_shoulderrb)}), 1);
    EXPECT_EQ(Num("gamepad_button_value", {R(0), R(gp_shoulderlb)}), 0);

    Call("gamepad_set_axis_deadzone", {R(0), R(0.25)});
    PadFrame();
    // With the stick at 0.5 and the zone at 0.25, (0.5 - 0.25) / 0.75 gives a third.
    EXPECT_NEAR(Num("gamepad_axis_value", {R(0), R(gp_axislh)}), 1.0 / 3.0, 1e-6);
    // The second frame made the held value the previous one too, so there is no longer a change to
    // report.
    EXPECT_EQ(Num("gamepad_button_check_pressed", {R(0), R(gp_face1)}), 0) << "held, not pressed again";

    pad.Unplug();
    PadFrame();
    // The list has not been cleared since the start of the test, so it still holds the discovery.
    EXPECT_EQ(Events(), "gamepad discovered 0;gamepad lost 0;");
    EXPECT_EQ(Num("gamepad_is_connected", {R(0)}), 0);
    // An empty slot answers with zeros and an empty text, though the stick was off centre and A
    // was held when the pad went.
    EXPECT_EQ(Num("gamepad_axis_value", {R(0), R(gp_axislh)}), 0);
    EXPECT_EQ(Num("gamepad_button_check", {R(0), R(gp_face1)}), 0);
    EXPECT_EQ(Str("gamepad_get_description", {R(0)}), "");
}

// Whether a wheel counts as a controller is up to SDL, so the test accepts either outcome: slot 0
// with the subtype in its description, or the first joystick slot.
TEST_F(GamepadVirtualTest, SubtypesNameTheControllers) {
    PlugController("Wheel", SDL_JOYSTICK_TYPE_WHEEL);
    PadFrame();
    // A wheel is only a controller when SDL maps it; when it does, the subtype names it.
    if (Num("gamepad_is_connected", {R(0)}) == 1) EXPECT_EQ(Str("gamepad_get_description", {R(0)}), "XInput WHEEL");
    else EXPECT_EQ(Num("gamepad_is_connected", {R(4)}), 1);
}

TEST_F(GamepadVirtualTest, AMappedJoystickReadsInTheStandardLayoutWithItsGuidAndName) {
    // The built-in row "Generic DirectInput Controller": a:b1, b:b2, x:b0, dpup:h0.1, leftx:a0, ...
    VirtualPad& pad = PlugJoystick(0x046d, 0xc216, 4, 12, 1, "Logitech Dual Action");
    PadFrame();
    EXPECT_EQ(Events(), "gamepad discovered 4;");
    // The guid starts with the vendor and product numbers, low byte first: 0x046d becomes 6d04 and
    // 0xc216 becomes 16c2.
    EXPECT_EQ(Str("gamepad_get_guid", {R(4)}), "6d0416c2000000000000504944564944");
    // The name comes from the mapping and not from the device, which was plugged in under another
    // one.
    EXPECT_EQ(Str("gamepad_get_description", {R(4)}), "Generic DirectInput Controller");
    EXPECT_EQ(Str("gamepad_get_mapping", {R(4)}).substr(0, 96),
              "6d0416c2000000000000504944564944,Generic DirectInput Controller,platform:Windows,a:b1,b:b2,x:b0,");
    // A mapped pad has 17 standard buttons, followed by the raw buttons that no slot uses. The row
    // binds b0 to b11, so none follow.
    EXPECT_EQ(Num("gamepad_button_count", {R(4)}), 17 + 0) << "all twelve raw buttons are bound";
    EXPECT_EQ(Num("gamepad_axis_count", {R(4)}), 4);
    EXPECT_EQ(Num("gamepad_hat_count", {R(4)}), 0) << "a mapped pad keeps no hats";

    pad.Button(1, true);  // a
    // Right and up together make mask 2 + 1 = 3. The bindings h0.1 and h0.2 each find their own
    // bit in it, so both pad directions are down at once.
    pad.Hat(0, SDL_HAT_RIGHTUP);
    pad.Axis(0, -32768);
    PadFrame();
    EXPECT_EQ(Num("gamepad_button_check_pressed", {R(4), R(gp_face1)}), 1);
    EXPECT_EQ(Num("gamepad_button_check", {R(4), R(gp_face3)}), 0);
    EXPECT_EQ(Num("gamepad_button_check", {R(4), R(gp_padu)}), 1);
    EXPECT_EQ(Num("gamepad_button_check", {R(4), R(gp_padr)}), 1);
    EXPECT_EQ(Num("gamepad_button_check", {R(4), R(gp_padd)}), 0);
    EXPECT_EQ(Num("gamepad_axis_value", {R(4), R(gp_axislh)}), -1);

    // Without its mapping the next poll reports the raw controls.
    Call("gamepad_remove_mapping", {R(4)});
    // The record keeps the mapped layout until a poll fills it again, so the frame is needed
    // before the counts change.
    PadFrame();
    EXPECT_EQ(Num("gamepad_button_count", {R(4)}), 12);
    EXPECT_EQ(Num("gamepad_hat_count", {R(4)}), 1);
    // The hat and button 1 have not moved since the mapped part of the test. The same state is now
    // read raw, as mask 3 and button 1.
    EXPECT_EQ(Num("gamepad_hat_value", {R(4), R(0)}), 3);
    EXPECT_EQ(Num("gamepad_button_check", {R(4), R(1)}), 1);
    // This pad has one hat, so index 1 does not exist and reads 0.
    EXPECT_EQ(Num("gamepad_hat_value", {R(4), R(1)}), 0);
}

TEST_F(GamepadVirtualTest, AnUnknownJoystickReportsItsRawControlsAndATestMappingRearrangesThem) {
    VirtualPad& pad = PlugJoystick(0x1234, 0x5678, 3, 6, 2, "Odd stick");
    PadFrame();
    // As there is no mapping for these numbers, the guid is built from the device alone, 0x1234
    // giving 3412, and the description is the device's own name.
    EXPECT_EQ(Str("gamepad_get_guid", {R(4)}), "34127856000000000000504944564944");
    EXPECT_EQ(Str("gamepad_get_description", {R(4)}), "Odd stick");
    EXPECT_EQ(Num("gamepad_button_count", {R(4)}), 6);
    EXPECT_EQ(Num("gamepad_axis_count", {R(4)}), 3);
    EXPECT_EQ(Num("gamepad_hat_count", {R(4)}), 2);
    pad.Hat(1, SDL_HAT_LEFT);
    pad.Axis(2, 32767);
    PadFrame();
    EXPECT_EQ(Num("gamepad_hat_value", {R(4), R(1)}), 8);
    // A joystick axis at 32767 reads a full 1, while a controller's stick stops at 32767/32768.
    EXPECT_EQ(Num("gamepad_axis_value", {R(4), R(2)}), 1);

    // Button a bound to a stick axis at rest reads 0.5, down with the default threshold; b to a
    // raw button beyond the pad's, reading 0; the unbound raw controls follow the standard ones.
    Call("gamepad_test_mapping", {R(4), S("x,Test,a:a0,b:b40,start:b5,leftx:a2,lefty:a1,dpleft:h1.8")});
    PadFrame();
    // Raw buttons 0 to 4 follow the 17 standard ones. Button 40 does not exist on the pad, so
    // binding it takes nothing from the list.
    EXPECT_EQ(Num("gamepad_button_count", {R(4)}), 17 + 5) << "raw button 5 is start";
    // Axes 1 and 2 are taken by lefty and leftx. Axis 0 drives button a, but that does not count
    // as use of the axis, so it is still listed after the four.
    EXPECT_EQ(Num("gamepad_axis_count", {R(4)}), 4 + 1);
    // An axis bound to a button is spread from -1 to 1 over 0 to 1, which puts the resting 0 at
    // 0.5.
    EXPECT_EQ(Num("gamepad_button_value", {R(4), R(gp_face1)}), 0.5);
    EXPECT_EQ(Num("gamepad_button_check", {R(4), R(gp_face1)}), 1);
    EXPECT_EQ(Num("gamepad_button_value", {R(4), R(gp_face2)}), 0);
    // The second hat is still held left, mask 8, which is the bit that dpleft asks for.
    EXPECT_EQ(Num("gamepad_button_check", {R(4), R(gp_padl)}), 1);
    EXPECT_EQ(Num("gamepad_axis_value", {R(4), R(gp_axislh)}), 1);
    EXPECT_EQ(Num("gamepad_axis_value", {R(4), R(4)}), 0) << "raw axis 0, unused, comes after the four";
    // The text named no platform and is written back with Windows. The bindings come out in slot
    // order, dpleft before leftx.
    EXPECT_EQ(Str("gamepad_get_mapping", {R(4)}), "x,Test,platform:Windows,a:a0,b:b40,start:b5,dpleft:h1.8,leftx:a2,lefty:a1,");

    // A text with fewer than two commas leaves the pad without a mapping.
    Call("gamepad_test_mapping", {R(4), S("nothing")});
    // With no mapping left, this poll returns the pad to its six raw buttons.
    PadFrame();
    EXPECT_EQ(Str("gamepad_get_mapping", {R(4)}), "no mapping");
    EXPECT_EQ(Num("gamepad_button_count", {R(4)}), 6);
}

TEST_F(GamepadVirtualTest, PadsKeepTheirSlotsAndANewPadTakesTheSlotGivenBackLast) {
    // These pads are held by the test and not by the fixture, so that each can be unplugged by
    // name. They are detached when the test body ends, before TearDown takes the pad system away.
    auto first = std::make_unique<VirtualPad>(m_sdl, SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0, 0x1111, 0x0001, "First");
    auto second = std::make_unique<VirtualPad>(m_sdl, SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0, 0x1111, 0x0002, "Second");
    PadFrame();
    const std::string slot4 = Str("gamepad_get_description", {R(4)}), slot5 = Str("gamepad_get_description", {R(5)});
    // Found together, they take their slots in the reverse of the order the system lists them.
    EXPECT_EQ(slot4 + "/" + slot5, "Second/First");
    // This pad holds slot 5. Removing it must not move the other one down or up.
    first->Unplug();
    PadFrame();
    EXPECT_EQ(Num("gamepad_is_connected", {R(5)}), 0);
    EXPECT_EQ(Str("gamepad_get_description", {R(5)}), "");
    EXPECT_EQ(Str("gamepad_get_description", {R(4)}), "Second") << "the pad that stayed keeps its slot";
    // Drops the earlier discoveries and the loss, so the check below sees the new pad's event
    // alone.
    PadEvents().clear();
    auto third = std::make_unique<VirtualPad>(m_sdl, SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 0, 0x1111, 0x0003, "Third");
    // Held before the pad has been polled at all, so its first reading already has the button
    // down.
    third->Button(2, true);
    PadFrame();
    EXPECT_EQ(Str("gamepad_get_description", {R(5)}), "Third");
    EXPECT_EQ(Events(), "gamepad discovered 5;");
    // Its value zeroed while away, a held button reads as pressed on the first poll.
    EXPECT_EQ(Num("gamepad_button_check_pressed", {R(5), R(2)}), 1);
    // Slot 5 reports the new pad's numbers, product 3 giving 0300, and nothing of the pad that had
    // the slot before.
    EXPECT_EQ(Str("gamepad_get_guid", {R(5)}), "11110300000000000000504944564944");
}

// Unlike joysticks plugged in together, controllers take their slots here in the order they were
// plugged in. The one that stays keeps index 1, and the newcomer fills the free index 0.
TEST_F(GamepadVirtualTest, ControllersReuseTheirUserIndexAfterAReplug) {
    auto a = std::make_unique<VirtualPad>(m_sdl, SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0, 0, "A");
    auto b = std::make_unique<VirtualPad>(m_sdl, SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0, 0, "B");
    PadFrame();
    EXPECT_EQ(Events(), "gamepad discovered 0;gamepad discovered 1;");
    a->Unplug();
    PadFrame();
    EXPECT_EQ(Num("gamepad_is_connected", {R(0)}), 0);
    EXPECT_EQ(Num("gamepad_is_connected", {R(1)}), 1);
    auto c = std::make_unique<VirtualPad>(m_sdl, SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, 0, 0, "C");
    PadFrame();
    // The whole history is compared, so a needless loss or a second discovery of the pad in slot 1
    // would show as well.
    EXPECT_EQ(Events(), "gamepad discovered 0;gamepad discovered 1;gamepad lost 0;gamepad discovered 0;");
}

TEST_F(GamepadVirtualTest, ARestartedGameHearsOfThePadsAlreadyPresent) {
    PlugController();
    PlugJoystick(0x046d, 0xc216, 4, 12, 1);
    PadFrame();
    // The first discoveries are removed, or they could be mistaken for the ones posted again.
    PadEvents().clear();
    Gamepad_RepostConnected();
    // Delivers the waiting events without a new frame. No pad is polled here, so the events can
    // only come from the repost, in slot order.
    AsyncRequests_Poll();
    EXPECT_EQ(Events(), "gamepad discovered 0;gamepad discovered 4;");
}

TEST_F(GamepadVirtualTest, WithoutDirectInputOnlyTheFourControllerSlotsExist) {
    // The fixture has already set up the full table, which has to go before it is made again
    // without joystick slots.
    Gamepad_Shutdown();
    DInput_Init(true);
    PlugJoystick(0x046d, 0xc216, 4, 12, 1);
    PadFrame();
    EXPECT_EQ(Num("gamepad_get_device_count"), 4);
    // Slot 4 is now past the end of the table, and the built-in answers with this text instead of
    // a guid.
    EXPECT_EQ(Str("gamepad_get_guid", {R(4)}), "device index out of range");
    // The joystick has a built-in mapping, yet with no slot to take it causes no event.
    EXPECT_EQ(Events(), "");
}

TEST_F(GamepadVirtualTest, AGameWithoutTheGamepadFeatureSeesNoControllerButStillItsJoysticks) {
    // The switch applies to the whole process and not to this test alone, so it is turned back on
    // right after the frame. The checks below read what that frame left, as no further poll takes
    // place.
    XInput_SetFeatureEnabled(false);
    PlugController();
    PlugJoystick(0x046d, 0xc216, 4, 12, 1);
    PadFrame();
    XInput_SetFeatureEnabled(true);
    EXPECT_EQ(Num("gamepad_is_connected", {R(0)}), 0);
    EXPECT_EQ(Num("gamepad_is_connected", {R(4)}), 1);
    // A single event also shows that the controller was not taken in as a joystick instead.
    EXPECT_EQ(Events(), "gamepad discovered 4;");
}

TEST_F(GamepadVirtualTest, VibrationIsSentEveryPollAndThumbsAndTriggersKeepTheirScale) {
    VirtualPad& pad = PlugController();
    PadFrame();
    // Speeds are held within 0 to 1, multiplied by 65535 and cut to a whole number: 0.5 gives
    // 32767.5 and so 32767, 0.25 gives 16383. The pair 2.0 and -1.0 is sent as 65535 and 0.
    const struct {
        double left, right;
        int sentLeft, sentRight;
    } cases[] = {{0.5, 1.0, 32767, 65535}, {0.0, 0.25, 0, 16383}, {2.0, -1.0, 65535, 0}};
    for (const auto& c : cases) {
        Call("gamepad_set_vibration", {R(0), R(c.left), R(c.right)});
        // The call only stores the speeds. The motors hear of them when the frame polls the pad.
        PadFrame();
        // The left motor is the low frequency one, which SDL passes first.
        EXPECT_EQ(pad.rumble, std::make_pair(c.sentLeft, c.sentRight)) << c.left << " " << c.right;
    }
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);  // released
    PadFrame();
    // Both ends are divided by 32768, so the negative end reaches -1 exactly and the positive one
    // stops at 32767/32768.
    EXPECT_EQ(Num("gamepad_axis_value", {R(0), R(gp_axislh)}), -1.0);
    EXPECT_EQ(Num("gamepad_axis_value", {R(0), R(gp_axisrh)}), 0.999969482421875);
    EXPECT_EQ(Num("gamepad_button_value", {R(0), R(gp_shoulderlb)}), 0);
    EXPECT_EQ(Num("gamepad_button_check", {R(0), R(gp_shoulderlb)}), 0);
}

TEST_F(GamepadVirtualTest, ANinthJoystickGetsNoSlotUntilOneIsGivenBack) {
    // The products differ so that each pad has a guid of its own, by which the test can tell who
    // got which slot.
    for (uint16_t product = 1; product <= 9; ++product) PlugJoystick(0x2222, product, 2, 2, 0);
    PadFrame();
    int32_t connected = 0;
    // Adds 1 for each connected slot from 4 to 11, the whole joystick range.
    for (int32_t slot = 4; slot < 12; ++slot) connected += Num("gamepad_is_connected", {R(slot)}) == 1;
    EXPECT_EQ(connected, 8);
    // The pad left without a slot causes no event.
    EXPECT_EQ(PadEvents().size(), 8u);
    // Taken in the reverse of the system's order: the last listed has slot 4 and the first none.
    // A record given back goes to the next new device only, so slot 4 then stays empty.
    const std::string slot4Guid = Str("gamepad_get_guid", {R(4)});
    // Product 9, the last one plugged in, appears as 0900 after the vendor's 2222.
    EXPECT_EQ(slot4Guid, "22220900000000000000504944564944");
    // Index 8 is the ninth pad plugged in, the one whose guid was just read from slot 4.
    m_pads[8]->Unplug();  // the pad in slot 4
    PadFrame();
    EXPECT_EQ(Num("gamepad_is_connected", {R(4)}), 0);
    EXPECT_EQ(Str("gamepad_get_description", {R(4)}), "");
}

TEST_F(GamepadVirtualTest, SettingTheCountToItsValueOnlyWritesTheLine) {
    // Kept to show that the table is not built anew: a new one could place this record at another
    // address.
    CGamepad* slot7 = Gamepad_Get(7);
    // The line is a start-up step, which its own console takes.
    TErrStreamConsole steps;
    // The console is a local object, so the global pointer must be put back before the test ends,
    // or it would point to something that no longer exists.
    tagIConsole* saved = StartupConsole;
    StartupConsole = &steps;
    Gamepad_SetCount(12);
    StartupConsole = saved;
    EXPECT_EQ(Gamepad_Get(7), slot7);
    // The text may be null when nothing was written. An empty string stands in, so the check fails
    // plainly instead of crashing.
    EXPECT_NE(std::string(steps.Text() != nullptr ? steps.Text() : "").find("Attempting to set gamepadcount to 12\n"),
              std::string::npos);
    Gamepad_SetCount(-3);
    EXPECT_EQ(Gamepad_Count(), 12) << "a negative count changes nothing";
}
