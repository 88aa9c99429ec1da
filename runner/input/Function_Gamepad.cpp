// Each handler reads the pad and its arguments, makes one call into the gamepad table and sets
// the result. A pad outside the table answers the starting result and reports nothing.
#include "runner/input/Function_Gamepad.h"

#include "runner/input/Gamepad_Class.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/Gamepad_Mapping.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

// The record of argument 0, or null outside the table.
CGamepad* PadArg(const RValue* args, int32_t* slot = nullptr) {
    // The number is stored in *slot before the lookup, so the caller has it even when the answer
    // is null. A record is no sign that a pad is plugged in: that is its connected field.
    const int32_t pad = ReadInt32(args, 0);
    if (slot != nullptr) *slot = pad;
    return Gamepad_Get(pad);
}

// The built-ins that read or drive a pad warn once when there are no pad devices at all.
CGamepad* WarnedPadArg(const RValue* args, int32_t* slot = nullptr) {
    // Comes before the lookup, so a script asking for a pad number outside the table can set off
    // the warning as well.
    XInput_WarnMissing();
    return PadArg(args, slot);
}

// Tells whether the device layer is loaded, which Gamepad_RegisterBuiltins sees to at start-up,
// and not whether any pad is connected.
QN_BUILTIN_HANDLER(F_GamepadIsSupported) { SetReal(result, XInput_IsLoaded() ? 1.0 : 0.0); }
QN_BUILTIN_HANDLER(F_GamepadGetDeviceCount) { SetReal(result, Gamepad_Count()); }
QN_BUILTIN_HANDLER(F_GamepadIsConnected) {
    // The pattern of most handlers here: the result is set to 0 first and replaced only when the
    // pad has a record, so the early ways out need no answer of their own.
    SetReal(result, 0);
    if (CGamepad* r = PadArg(args)) SetReal(result, r->connected ? 1.0 : 0.0);
}
QN_BUILTIN_HANDLER(F_GamepadGetDescription) {
    CGamepad* r = PadArg(args);
    SetString(result, r != nullptr ? r->description.c_str() : "");
}
// An answer of 0 can mean a threshold of 0 or a pad outside the table; gamepad_get_axis_deadzone
// has the same double meaning.
QN_BUILTIN_HANDLER(F_GamepadGetButtonThreshold) {
    SetReal(result, 0);
    if (CGamepad* r = PadArg(args)) SetReal(result, r->buttonThreshold);
}
QN_BUILTIN_HANDLER(F_GamepadSetButtonThreshold) {
    // Stays the answer on every path, so the script cannot see from it whether the threshold was
    // taken.
    SetReal(result, 0);
    CGamepad* r = PadArg(args);
    // Leaves before the threshold is read, so an out-of-range value for an unknown pad raises no
    // error.
    if (r == nullptr) return;
    const float threshold = ReadFloat(args, 1);
    // Written as a negated range so that NaN, which fails both comparisons, is refused too;
    // testing for below 0 or above 1 would let it in. 0 and 1 themselves are accepted. The test is
    // made on the float, so 1.00000001 has already become 1 and passes, while 1.2 is reported and
    // the old threshold stays.
    if (!(threshold >= 0.0f && threshold <= 1.0f))
        return Error_Report("%s", "Button threshold is outside the accepted range");
    r->buttonThreshold = threshold;
}
QN_BUILTIN_HANDLER(F_GamepadGetAxisDeadzone) {
    SetReal(result, 0);
    if (CGamepad* r = PadArg(args)) SetReal(result, r->axisDeadzone);
}
QN_BUILTIN_HANDLER(F_GamepadSetAxisDeadzone) {
    SetReal(result, 0);
    CGamepad* r = PadArg(args);
    if (r == nullptr) return;
    const float deadzone = ReadFloat(args, 1);
    // The same negated test as for the button threshold, with both ends allowed and NaN refused;
    // after an error the pad keeps the dead zone it had.
    if (!(deadzone >= 0.0f && deadzone <= 1.0f))
        return Error_Report("%s", "Axis dead zone is outside the accepted range");
    r->axisDeadzone = deadzone;
}
QN_BUILTIN_HANDLER(F_GamepadButtonCount) {
    SetReal(result, 0);
    if (CGamepad* r = PadArg(args)) SetReal(result, Gamepad_ButtonCount(r));
}
// One body for the four button built-ins. The reader is a template argument, and Answer is its
// return type, so those answering bool and the one answering float share the code: true becomes
// 1.0, and a button pressed halfway gives 0.5.
template <typename Answer, Answer (*Read)(const CGamepad*, int32_t)>
void ButtonRead(RValue* result, RValue* args) {
    SetReal(result, 0);
    int32_t slot = 0;
    CGamepad* r = WarnedPadArg(args, &slot);
    // The script's button constant is first turned into an index for this slot, which is why the
    // slot number is needed beside the record. Read gets that index as it is, so a button the pad
    // does not have is settled by those two functions and not here.
    if (r != nullptr) SetReal(result, double(Read(r, Gamepad_ButtonIndex(slot, ReadInt32(args, 1)))));
}
QN_BUILTIN_HANDLER(F_GamepadButtonCheck) { ButtonRead<bool, Gamepad_ButtonDown>(result, args); }
QN_BUILTIN_HANDLER(F_GamepadButtonCheckPressed) { ButtonRead<bool, Gamepad_ButtonPressed>(result, args); }
QN_BUILTIN_HANDLER(F_GamepadButtonCheckReleased) { ButtonRead<bool, Gamepad_ButtonReleased>(result, args); }
QN_BUILTIN_HANDLER(F_GamepadButtonValue) { ButtonRead<float, Gamepad_ButtonValue>(result, args); }
QN_BUILTIN_HANDLER(F_GamepadAxisCount) {
    SetReal(result, 0);
    if (CGamepad* r = PadArg(args)) SetReal(result, Gamepad_AxisCount(r));
}
QN_BUILTIN_HANDLER(F_GamepadAxisValue) {
    SetReal(result, 0);
    int32_t slot = 0;
    CGamepad* r = WarnedPadArg(args, &slot);
    // Takes the same two steps as a button: the axis constant becomes an index for the slot, and
    // the index is then read from the record.
    if (r != nullptr) SetReal(result, Gamepad_AxisValue(r, Gamepad_AxisIndex(slot, ReadInt32(args, 1))));
}
QN_BUILTIN_HANDLER(F_GamepadHatValue) {
    SetReal(result, 0);
    CGamepad* r = WarnedPadArg(args);
    // The hat number goes to the record directly, with no translation by slot. The directions add
    // up as bits, so up and right together answer 1 + 2 = 3.
    if (r != nullptr) SetReal(result, Gamepad_HatValue(r, ReadInt32(args, 1)));
}
QN_BUILTIN_HANDLER(F_GamepadHatCount) {
    SetReal(result, 0);
    if (CGamepad* r = PadArg(args)) SetReal(result, Gamepad_HatCount(r));
}
// Sets no answer, whether the pad was found or not, and so does gamepad_test_mapping.
QN_BUILTIN_HANDLER(F_GamepadRemoveMapping) {
    if (CGamepad* r = PadArg(args)) Gamepad_RemoveMapping(r);
}
QN_BUILTIN_HANDLER(F_GamepadTestMapping) {
    if (CGamepad* r = PadArg(args)) Gamepad_TestMapping(r, ReadString(args, 1));
}
QN_BUILTIN_HANDLER(F_GamepadGetMapping) {
    CGamepad* r = PadArg(args);
    // Here a pad outside the table answers with a text and not an empty string, so a script has to
    // compare against this wording and against "no mapping" before using the answer as a mapping.
    if (r == nullptr) return SetString(result, "device index out of range");
    const std::string text = Gamepad_GetMappingText(r);
    SetString(result, text.empty() ? "no mapping" : text.c_str());
}
QN_BUILTIN_HANDLER(F_GamepadGetGuid) {
    CGamepad* r = PadArg(args);
    if (r == nullptr) return SetString(result, "device index out of range");
    // A pad with a record but no id answers "none", which keeps it apart from a number outside the
    // table.
    SetString(result, r->guid.empty() ? "none" : r->guid.c_str());
}
QN_BUILTIN_HANDLER(F_GamepadSetVibration) {
    SetReal(result, 0);
    CGamepad* r = WarnedPadArg(args);
    // The two strengths are handed on without a range test here, and the result is 0 whether or
    // not there was a pad to shake.
    if (r != nullptr) Gamepad_SetVibration(r, ReadFloat(args, 1), ReadFloat(args, 2));
}
QN_BUILTIN_HANDLER(F_GamepadAddHardwareMappingFromString) {
    const char* text = ReadString(args, 0);
    // A null text is treated as an empty one, both for the parser and in the message, because "%s"
    // must not be given a null pointer.
    if (!GamepadMapping_AddText(text != nullptr ? text : ""))
        DebugConsole->Printf("Unable to parse mapping string - %s\n", text != nullptr ? text : "");
}
QN_BUILTIN_HANDLER(F_GamepadAddHardwareMappingFromFile) {
    // The answer is the count from the mapping database; a failure is not reported at this level.
    SetReal(result, GamepadMapping_AddFromFile(ReadString(args, 0)));
}
QN_BUILTIN_HANDLER(F_GamepadGetHardwareMappings) { SetString(result, GamepadMapping_ListText().c_str()); }
// No light bar on this platform: the arguments are read and nothing else happens.
QN_BUILTIN_HANDLER(F_GamepadSetColour) {
    SetReal(result, 0);
    // Called only for its warning about missing pad devices; the record it finds is not used.
    WarnedPadArg(args);
    (void)ReadInt32(args, 1);
}
// No pad has options here: setting always fails with its message.
QN_BUILTIN_HANDLER(F_GamepadSetOption) {
    // Set before the pad is looked up, so an unknown pad answers false without a message, while a
    // known one answers false with it.
    SetBool(result, false);
    int32_t slot = 0;
    if (WarnedPadArg(args, &slot) == nullptr) return;
    // Only a string is read as a name. Any other kind of value becomes the empty name, so the
    // message shows '' and the argument causes no error of its own.
    const char* name = RValue_Kind(&args[1]) == VALUE_STRING ? ReadString(args, 1) : "";
    DebugConsole->Printf("Failed to set option '%s' for gamepad %d.\n", name, slot);
}
QN_BUILTIN_HANDLER(F_GamepadGetOption) {
    // Undefined is the answer on every path, and the console line appears only for a pad inside
    // the table.
    SetUndefined(result);
    int32_t slot = 0;
    if (WarnedPadArg(args, &slot) == nullptr) return;
    const char* name = RValue_Kind(&args[1]) == VALUE_STRING ? ReadString(args, 1) : "";
    DebugConsole->Printf("Could not get option '%s' for gamepad %d.\n", name, slot);
}

// Handlers index args without looking at argc, so the number in a row must cover the last argument
// read: gamepad_set_vibration reads 0 to 2 and has 3. The row gamepad_set_color is a second
// spelling that shares its handler with gamepad_set_colour and leaves the description to that row.
constexpr BuiltinRow GAMEPAD_ROWS[] = {
    Guarded<0, F_GamepadIsSupported>("gamepad_is_supported", "-> real", "1 when gamepads can be read, else 0"),
    Guarded<0, F_GamepadGetDeviceCount>("gamepad_get_device_count", "-> real", "the number of gamepad slots"),
    Guarded<1, F_GamepadIsConnected>("gamepad_is_connected", "device -> real",
        "1 when a gamepad is connected to the slot, else 0"),
    Guarded<1, F_GamepadGetDescription>("gamepad_get_description", "device -> string",
        "the name of the gamepad in a slot"),
    Guarded<1, F_GamepadGetButtonThreshold>("gamepad_get_button_threshold", "device -> real",
        "how far a pad's button must be pressed to count as down"),
    Guarded<2, F_GamepadSetButtonThreshold>("gamepad_set_button_threshold", "device, threshold -> real",
        "sets how far a pad's button must be pressed to count as down, 0 to 1"),
    Guarded<1, F_GamepadGetAxisDeadzone>("gamepad_get_axis_deadzone", "device -> real",
        "how far a pad's stick must move from the middle to count"),
    Guarded<2, F_GamepadSetAxisDeadzone>("gamepad_set_axis_deadzone", "device, deadzone -> real",
        "sets how far a pad's stick must move from the middle to count, 0 to 1"),
    Guarded<1, F_GamepadButtonCount>("gamepad_button_count", "device -> real", "the number of buttons of a pad"),
    Guarded<2, F_GamepadButtonCheck>("gamepad_button_check", "device, button -> real",
        "1 while a pad's button is held (gp_face1 and kin), else 0"),
    Guarded<2, F_GamepadButtonCheckPressed>("gamepad_button_check_pressed", "device, button -> real",
        "1 in the frame a pad's button went down, else 0"),
    Guarded<2, F_GamepadButtonCheckReleased>("gamepad_button_check_released", "device, button -> real",
        "1 in the frame a pad's button came up, else 0"),
    Guarded<2, F_GamepadButtonValue>("gamepad_button_value", "device, button -> real",
        "how far a pad's button is pressed, 0 to 1"),
    Guarded<1, F_GamepadAxisCount>("gamepad_axis_count", "device -> real", "the number of axes of a pad"),
    Guarded<2, F_GamepadAxisValue>("gamepad_axis_value", "device, axis -> real",
        "where a pad's axis is (gp_axislh and kin), -1 to 1"),
    Guarded<2, F_GamepadHatValue>("gamepad_hat_value", "device, hat -> real",
        "the directions a pad's hat is pressed, as bits (1 up, 2 right, 4 down, 8 left)"),
    Guarded<1, F_GamepadHatCount>("gamepad_hat_count", "device -> real", "the number of hats of a pad"),
    Guarded<1, F_GamepadRemoveMapping>("gamepad_remove_mapping", "device -> none",
        "drops the mapping a pad's buttons are read through"),
    Guarded<2, F_GamepadTestMapping>("gamepad_test_mapping", "device, mapping -> none",
        "reads a pad through a mapping text, to try it"),
    Guarded<1, F_GamepadGetMapping>("gamepad_get_mapping", "device -> string",
        "the mapping text a pad is read through (\"no mapping\" when none)"),
    Guarded<1, F_GamepadGetGuid>("gamepad_get_guid", "device -> string", "a pad's hardware id"),
    Guarded<3, F_GamepadSetVibration>("gamepad_set_vibration", "device, left, right -> real",
        "sets how hard a pad's two motors shake, 0 to 1"),
    Guarded<1, F_GamepadAddHardwareMappingFromString>("gamepad_add_hardware_mapping_from_string", "mapping -> none",
        "adds a pad mapping in the SDL text form"),
    Guarded<1, F_GamepadAddHardwareMappingFromFile>("gamepad_add_hardware_mapping_from_file", "filename -> real",
        "adds the pad mappings of a file; the number added"),
    Guarded<0, F_GamepadGetHardwareMappings>("gamepad_get_hardware_mappings", "-> string",
        "every pad mapping added, one a line"),
    Guarded<2, F_GamepadSetColour>("gamepad_set_color"),
    Guarded<2, F_GamepadSetColour>("gamepad_set_colour", "device, colour -> real",
        "does nothing: the pads here have no light bar (answers 0)"),
    Guarded<3, F_GamepadSetOption>("gamepad_set_option", "device, option, value -> bool",
        "sets an option of a pad; true when it has that option"),
    Guarded<2, F_GamepadGetOption>("gamepad_get_option", "device, option -> any",
        "an option of a pad (undefined when it has none of that name)"),
};

}  // namespace

void Gamepad_RegisterBuiltins() {
    RegisterBuiltins(GAMEPAD_ROWS);
    // A new start reads the mapping sources again rather than adding them twice.
    GamepadMapping_ResetDatabase();
    GamepadMapping_LoadDatabase();
    // Opened last, when the mappings are already in the database. gamepad_is_supported and the
    // missing-device warning depend on how this went.
    XInput_Load();
}
