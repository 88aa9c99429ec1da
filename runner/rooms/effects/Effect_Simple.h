// The twelve ready-made effects (explosion, ring, ellipse, firework, smoke, rising smoke, star,
// spark, flare, cloud, rain, snow) over two shared particle systems, one drawn behind the
// instances and one in front, and 35 shared particle types rewritten before each use. Speeds and
// lives scale with a speed factor so an effect looks the same above 30 frames per second.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Constants.h"

// The script constants' values (ef_explosion...), from the kit.
enum EffectKind : int32_t {
    EF_EXPLOSION = int32_t(qn::ef_explosion), EF_RING = int32_t(qn::ef_ring), EF_ELLIPSE = int32_t(qn::ef_ellipse),
    EF_FIREWORK = int32_t(qn::ef_firework), EF_SMOKE = int32_t(qn::ef_smoke), EF_SMOKEUP = int32_t(qn::ef_smokeup),
    EF_STAR = int32_t(qn::ef_star), EF_SPARK = int32_t(qn::ef_spark), EF_FLARE = int32_t(qn::ef_flare),
    EF_CLOUD = int32_t(qn::ef_cloud), EF_RAIN = int32_t(qn::ef_rain), EF_SNOW = int32_t(qn::ef_snow),
};

// Both systems and the 35 types exist afterwards.
void Effect_Init();
// Size 0 small, 2 large, anything else medium; a kind outside 0..11 adds nothing.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
// The factor every kind scales speeds and lives by: 30 / rate above 30 frames per second.
float Effect_SpeedFactor();
// Empties both systems (room start); systems and types stay.
void Effect_Clear();
// The systems' handles (-1 before the first effect).
int32_t Effect_BelowSystem();
int32_t Effect_AboveSystem();

// The frames completed in the last whole second (the fps variable); the main loop installs it.
void Effect_SetMeasuredRateQuery(int32_t (*query)());
// Forgets the systems and types (game end, tests).
void Effect_Reset();
