// A run of default draws (Sprite_DrawPlaced) with nothing else between them: no game code, no
// other drawing. Each draw of the same plain frame as the one before takes the frame's page entry
// and page as read then; whatever else the draw reads (the placement, the culling bounds, the
// colour state, the depth, the batch) it reads again. The owner of the run forgets it
// (Sprite_ForgetRun) before anything that could change a sprite, an entry or a page: game code,
// or a draw of any other kind. Main thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_EntryQuad.h"
#include "runner/sprites/Sprite_Draw.h"

struct SpriteDrawRun {
    const CSprite* sprite = nullptr;  // the sprite of the frame held; null for none
    float low = 0, high = 0;          // the frames that truncate to the frame held: [low, high)
    float cullRadius = 0;
    float originX = 0, originY = 0;
    EntryQuadSource source{};
};

inline void Sprite_ForgetRun(SpriteDrawRun* run) { run->sprite = nullptr; }

namespace sprite_draw_detail {
// Instance angles are in degrees; the quad's corners turn by radians.
constexpr float DEGREES_TO_RADIANS = 3.1415927f / 180.0f;
extern bool g_noCull;
[[gnu::noinline]] bool CulledOutside();
}  // namespace sprite_draw_detail

// Whether the circle lies wholly outside one side of the culling bounds (NaN counts as outside);
// every sprite draw that culls asks (Sprite_Draw.h).
[[gnu::always_inline]] inline bool Sprite_CulledAt(float x, float y, float radius) {
    const float* b = Graphics_CurrentCullingBounds();
    if (sprite_draw_detail::g_noCull) return false;
    if (radius >= b[0] - x && radius >= x - b[2] && radius >= b[1] - y && radius >= y - b[3]) [[likely]]
        return false;
    return sprite_draw_detail::CulledOutside();
}

// A sprite's cull radius drawn at these scales: the larger scaled one.
inline float Sprite_ScaledCullRadius(float radius, float xScale, float yScale) {
    return std::max(std::fabs(radius * xScale), std::fabs(radius * yScale));
}

// The held frame's draw: DrawExtAt's cull, then DrawPlainExt's draw, on the values they read.
[[gnu::always_inline]] inline void Sprite_DrawHeld(const SpriteDrawPlacement& p, const SpriteDrawRun& run) {
    if (Sprite_CulledAt(p.x, p.y, Sprite_ScaledCullRadius(run.cullRadius, p.xScale, p.yScale))) return;
    EntryQuad_DrawExt(run.source, run.originX, run.originY, p.x, p.y, p.xScale, p.yScale,
                      p.angle * sprite_draw_detail::DEGREES_TO_RADIANS, p.colour, p.alpha);
}

// Sprite_DrawPlaced for a frame other than the one held: reads it into the run when it can.
void Sprite_DrawPlacedStartingRun(const CSprite& sprite, const SpriteDrawPlacement& placement, SpriteDrawRun* run);

// Sprite_DrawPlaced, vertex for vertex, within a run.
[[gnu::always_inline]] inline void Sprite_DrawPlacedInRun(const CSprite& sprite, const SpriteDrawPlacement& placement,
                                                          SpriteDrawRun* run) {
    if (&sprite != run->sprite || !(placement.frame >= run->low && placement.frame < run->high)) [[unlikely]]
        return Sprite_DrawPlacedStartingRun(sprite, placement, run);
    Sprite_DrawHeld(placement, *run);
}
