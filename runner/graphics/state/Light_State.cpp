/*
 * Keeps the settings of the light slots, the ambient colour and the lighting switch, and passes
 * changes on to the device state manager and the render state. Two records sit side by side in
 * g_lights: the script record, which the getters read, and the fixed record, which is sent out. A
 * script setter checks its slot, writes the script record, then calls the matching Light_
 * function, which updates the fixed record and sends the slot whole. Calling a Light_ setter
 * directly leaves the script record as it was.
 */
#include "runner/graphics/state/Light_State.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"

namespace {

using namespace qn::builtin;

// The range stays outside the slot because only a point light puts it in the fourth vector
// component; SendSlot merges it in.
struct FixedLight {
    LightSlot slot;
    float range = 0.0f;
};

struct Lights {
    ScriptLightState script;
    FixedLight fixed[LIGHT_SLOTS];
    float ambient[4] = {0, 0, 0, 1};
    // Slot 0 starts with its red channel at full, and a reset brings that value back.
    Lights() { fixed[0].slot.colour[0] = 1.0f; }
};
Lights g_lights;

// The float nearest 1/255, multiplied in: the script-side colours are these products.
constexpr float BYTE_TO_UNIT = 0.003921569f;

// The cast turns a negative index into a huge unsigned one, so a single comparison rejects both
// ends: -1 becomes 4294967295.
bool SlotInRange(int32_t slot) { return static_cast<uint32_t>(slot) < LIGHT_SLOTS; }

// Works on a copy, so the range never gets into the stored vector and can't linger there if the
// slot later turns directional.
void SendSlot(int32_t slot) {
    LightSlot sent = g_lights.fixed[slot].slot;
    if (sent.kind == 1) sent.vector[3] = g_lights.fixed[slot].range;
    D3DStateManager_SetLight(slot, sent);
}

// Red is the lowest byte. The top byte is ignored and alpha is fixed at 1, so 0x000080FF gives 1,
// about 0.502, 0 and 1.
void FixedColour(float out[4], uint32_t colour) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>((colour >> (8 * i)) & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

void ScriptColour(float out[4], uint32_t colour) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>((colour >> (8 * i)) & 0xFF) * BYTE_TO_UNIT;
}

QN_BUILTIN_HANDLER(F_DrawLightDefineAmbient) {
    const auto colour = static_cast<uint32_t>(ReadInt32(args, 0));
    g_lights.script.ambientWord = colour;
    Light_SetAmbient(colour);
}

constexpr const char* SLOT_RANGE = "Light index out of range - must be between 0 and 7 (inclusive)";

QN_BUILTIN_HANDLER(F_DrawLightDefineDirection) {
    const int32_t slot = ReadInt32(args, 0);
    // The slot indexes plain arrays, so this test must come before any write; a bad index leaves
    // both records untouched.
    if (!SlotInRange(slot)) return Error_Report("%s", SLOT_RANGE);
    float dx = ReadFloat(args, 1), dy = ReadFloat(args, 2), dz = ReadFloat(args, 3);
    // A zero vector gives non-finite components, as the division by its length does.
    const float scale = 1.0f / std::sqrt(dx * dx + dy * dy + dz * dz);
    dx *= scale, dy *= scale, dz *= scale;
    // Forces the top byte to 255, so the script record's fourth channel is full whatever the
    // caller passed.
    const uint32_t colour = static_cast<uint32_t>(ReadInt32(args, 4)) | 0xFF000000u;
    ScriptLightState& s = g_lights.script;
    s.kind[slot] = 0;
    // The script record holds the reversed unit vector, while the fixed record gets the unreversed
    // one. An input of (0, 0, 2) is scaled to (0, 0, 1) and stored here with z = -1.
    const float direction[4] = {-dx, -dy, -dz, 1.0f};
    std::copy(std::begin(direction), std::end(direction), s.direction[slot]);
    std::fill(std::begin(s.position[slot]), std::end(s.position[slot]), 0.0f);
    ScriptColour(s.colour[slot], colour);
    Light_SetDirectional(slot, dx, dy, dz, colour);
}

QN_BUILTIN_HANDLER(F_DrawLightDefinePoint) {
    const int32_t slot = ReadInt32(args, 0);
    if (!SlotInRange(slot)) return Error_Report("%s", SLOT_RANGE);
    const float x = ReadFloat(args, 1), y = ReadFloat(args, 2), z = ReadFloat(args, 3), range = ReadFloat(args, 4);
    const uint32_t colour = static_cast<uint32_t>(ReadInt32(args, 5)) | 0xFF000000u;
    ScriptLightState& s = g_lights.script;
    s.kind[slot] = 1;
    std::fill(std::begin(s.direction[slot]), std::end(s.direction[slot]), 0.0f);
    // The range travels as the fourth component, which is where draw_light_get finds it.
    const float position[4] = {x, y, z, range};
    std::copy(std::begin(position), std::end(position), s.position[slot]);
    ScriptColour(s.colour[slot], colour);
    Light_SetPoint(slot, x, y, z, range, colour);
}

QN_BUILTIN_HANDLER(F_DrawLightEnable) {
    const int32_t slot = ReadInt32(args, 0);
    if (!SlotInRange(slot)) return Error_Report("%s", SLOT_RANGE);
    const bool enable = ReadBool(args, 1);
    g_lights.script.enabled[slot] = enable ? 1.0f : 0.0f;
    Light_SetEnabled(slot, enable);
}

QN_BUILTIN_HANDLER(F_DrawSetLighting) {
    const bool on = ReadBool(args, 0);
    g_lights.script.lighting = on ? 1 : 0;
    RenderState().SetLighting(on);
}

// Returns the whole word as unsigned, including the top byte that the fixed ambient colour drops.
QN_BUILTIN_HANDLER(F_DrawLightGetAmbient) { SetReal(result, static_cast<double>(g_lights.script.ambientWord)); }

QN_BUILTIN_HANDLER(F_DrawLightGet) {
    if (argc != 1) return Error_Report("%s", "draw_light_get() - wrong number of arguments - should take light index");
    const int32_t slot = ReadInt32(args, 0);
    if (!SlotInRange(slot)) return Error_Report("%s", "draw_light_get() - light index out of range");
    const ScriptLightState& s = g_lights.script;
    // For a directional light the position fields of the result therefore hold the reversed unit
    // direction, and the range field holds 1 once the light has been defined.
    const float* record = s.kind[slot] == 1 ? s.position[slot] : s.direction[slot];
    uint32_t colour = 0;
    // Rebuilds the word from the stored floats. A light defined with colour 255 reads back as
    // 0xFF0000FF, or 4278190335, because defining it filled the top byte.
    for (int i = 0; i < 4; ++i) {
        // Truncated toward zero; the products of bytes never pass 255.x, so the byte holds.
        const auto channel = static_cast<uint32_t>(static_cast<int32_t>(s.colour[slot][i] * 255.0f));
        colour |= (channel & 0xFF) << (8 * i);
    }
    const double values[7] = {s.enabled[slot], static_cast<double>(s.kind[slot]), record[0], record[1], record[2],
                              record[3], static_cast<double>(colour)};
    ReleaseResult(result);
    RValue_CreateRealArray(result, 7, values);
}

QN_BUILTIN_HANDLER(F_DrawGetLighting) { SetReal(result, g_lights.script.lighting != 0 ? 1.0 : 0.0); }

// The number given to Guarded matches the count of arguments its handler reads; the plain rows
// carry that count as their third field.
constexpr BuiltinRow LIGHT_ROWS[] = {
    Guarded<1, F_DrawLightDefineAmbient>("draw_light_define_ambient", "colour -> none",
        "sets the colour of the light that falls on everything"),
    Guarded<5, F_DrawLightDefineDirection>("draw_light_define_direction", "light, dx, dy, dz, colour -> none",
        "makes a light shine from a direction"),
    Guarded<6, F_DrawLightDefinePoint>("draw_light_define_point", "light, x, y, z, range, colour -> none",
        "makes a light shine from a point, as far as its range"),
    Guarded<2, F_DrawLightEnable>("draw_light_enable", "light, enable -> none",
        "switches one of the eight lights on or off"),
    Guarded<1, F_DrawSetLighting>("draw_set_lighting", "enable -> none", "switches lighting on or off"),
    {"draw_light_get_ambient", F_DrawLightGetAmbient, 0, "-> real", "the colour of the light that falls on everything"},
    {"draw_light_get", F_DrawLightGet, 1, "light -> array",
     "a light's settings: [enabled, kind, x, y, z, range, colour]"},
    {"draw_get_lighting", F_DrawGetLighting, 0, "-> real", "1 when lighting is on, else 0"},
};

}  // namespace

// Hands out a reference to the live record, so a caller that keeps it sees later script changes.
const ScriptLightState& Light_ScriptState() { return g_lights.script; }

void Light_SetDirectional(int32_t slot, float dx, float dy, float dz, uint32_t colour) {
    if (!SlotInRange(slot)) return;
    FixedLight& light = g_lights.fixed[slot];
    // The enabled flag is left alone, so redefining a light doesn't switch it on or off.
    light.slot.kind = 0;
    light.slot.vector[0] = dx, light.slot.vector[1] = dy, light.slot.vector[2] = dz;
    FixedColour(light.slot.colour, colour);
    SendSlot(slot);
}

void Light_SetPoint(int32_t slot, float x, float y, float z, float range, uint32_t colour) {
    if (!SlotInRange(slot)) return;
    FixedLight& light = g_lights.fixed[slot];
    light.slot.kind = 1;
    light.slot.vector[0] = x, light.slot.vector[1] = y, light.slot.vector[2] = z;
    light.range = range;
    FixedColour(light.slot.colour, colour);
    SendSlot(slot);
}

void Light_SetEnabled(int32_t slot, bool enable) {
    if (!SlotInRange(slot)) return;
    // Kind, vector and colour stay stored while a light is off, so enabling it again needs no new
    // definition.
    g_lights.fixed[slot].slot.enabled = enable;
    SendSlot(slot);
}

void Light_SetAmbient(uint32_t colour) {
    FixedColour(g_lights.ambient, colour);
    D3DStateManager_SetAmbient(g_lights.ambient);
}

void Light_RegisterBuiltins() { RegisterBuiltins(LIGHT_ROWS); }

void Light_ResetForTests() {
    // The defaults must be in place first, since SendSlot reads each slot from g_lights.
    g_lights = Lights();
    for (int32_t slot = 0; slot < LIGHT_SLOTS; ++slot) SendSlot(slot);
    D3DStateManager_SetAmbient(g_lights.ambient);
}
