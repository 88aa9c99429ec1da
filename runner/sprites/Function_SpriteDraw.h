// The sprite-drawing built-ins (draw_self, draw_sprite and its variants) and the direct entries
// that compiled script code calls with native arguments instead of going through the table; also
// the vector anti-alias and skeleton blend-mode switches those drawings read.
#pragma once

#include <cstdint>

struct ZKObjectBase;

void Sprite_RegisterDrawBuiltins();

// Exactly draw_self.
void Draw_SelfDirect(ZKObjectBase* self);
// A negative frame becomes self's image index truncated; no existence check before the lookup.
void Draw_SpriteDirect(ZKObjectBase* self, int32_t sprite, float frame, float x, float y);
void Draw_SpriteExtDirect(ZKObjectBase* self, int32_t sprite, float frame, float x, float y, float xScale,
                          float yScale, float angle, uint32_t colour, float alpha);
