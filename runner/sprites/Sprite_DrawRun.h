// A run of default draws (Sprite_DrawPlaced) with nothing else between them: no game code, no
// other drawing. Each draw of the same plain frame as the one before takes the frame's page entry
// and page as read then; whatever else the draw reads (the placement, the culling bounds, the
// colour state, the depth, the batch) it reads again. The owner of the run forgets it
// (Sprite_ForgetRun) before anything that could change a sprite, an entry or a page: game code,
// or a draw of any other kind. Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/Draw_EntryQuad.h"
#include "runner/sprites/Sprite_Draw.h"

struct SpriteDrawRun {
    const CSprite* sprite = nullptr;  // the sprite of the frame held; null for none
    int32_t index = 0;                // the frame held
    double frames = 0;                // the sprite's frame count
    float cullRadius = 0;
    float originX = 0, originY = 0;
    EntryQuadSource source{};
};

inline void Sprite_ForgetRun(SpriteDrawRun* run) { run->sprite = nullptr; }

// Sprite_DrawPlaced, vertex for vertex, within a run.
void Sprite_DrawPlacedInRun(const CSprite& sprite, const SpriteDrawPlacement& placement, SpriteDrawRun* run);
