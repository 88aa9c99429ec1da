// The eight light slots, the ambient colour and the lighting switch.
//
// Kept twice: the script state, which the light getters read and which a user shader's light
// uniforms are filled from when it is applied, and the fixed-function state, which the device
// state layer packs into the built-in shaders' lighting block. Every definition writes both.
// Colour words: red in the low byte, alpha in the high byte. Main thread only.
#pragma once

#include <cstdint>

constexpr int LIGHT_SLOTS = 8;

struct ScriptLightState {
    float enabled[LIGHT_SLOTS] = {};       // 1.0 or 0.0
    int32_t kind[LIGHT_SLOTS] = {};        // 0 directional, 1 point
    float direction[LIGHT_SLOTS][4] = {};  // directional: (-dx, -dy, -dz, 1); point: zeros
    float position[LIGHT_SLOTS][4] = {};   // point: (x, y, z, range); directional: zeros
    float colour[LIGHT_SLOTS][4] = {};     // each byte x 0.003921569f
    uint32_t ambientWord = 0xFFFFFFFFu;    // as given
    uint8_t lighting = 0;
};
const ScriptLightState& Light_ScriptState();

// The fixed-function side; each ignores a slot outside 0..7 and marks the lighting block changed.
void Light_SetDirectional(int32_t slot, float dx, float dy, float dz, uint32_t colour);
void Light_SetPoint(int32_t slot, float x, float y, float z, float range, uint32_t colour);
void Light_SetEnabled(int32_t slot, bool enable);
void Light_SetAmbient(uint32_t colour);

// The light built-ins, appended by the 3D registrar after the GPU-state rows.
void Light_RegisterBuiltins();
// Test support: both states back to their start values.
void Light_ResetForTests();
