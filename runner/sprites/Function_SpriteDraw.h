// The sprite-drawing built-ins (draw_self, draw_sprite and its variants) and the direct entries
// that compiled script code calls with native arguments instead of going through the table; also
// the vector anti-alias and skeleton blend-mode switches those drawings read.
#pragma once

#include <cstdint>

class ZKObjectBase;
struct SpriteDrawPlacement;

void SpriteDraw_RegisterBuiltins();

// What the sprite built-ins read of the floors above the sprites: the instance that calls them and
// the room being drawn. Instances and rooms fill the table at start (Instances_InstallHooks,
// Rooms_InstallHooks); until they do, no self is an instance (a negative frame reads image index 0
// and draw_self finds no sprite to draw) and there is no room (draw_sprite_tiled draws nothing).
struct SpriteCallerHooks {
    // Self's sprite index and the placement it draws at by default; false when self is not an
    // instance.
    bool (*selfPlacement)(ZKObjectBase* self, int32_t* sprite, SpriteDrawPlacement* placement);
    // The current room's size in pixels; false outside any room.
    bool (*roomSize)(int32_t* width, int32_t* height);
};
SpriteCallerHooks& Sprite_CallerHooks();
// Puts both hooks back to their defaults.
void Sprite_ResetCallerHooks();

// Exactly draw_self.
void Draw_SelfDirect(ZKObjectBase* self);
// A negative frame becomes self's image index truncated; no existence check before the lookup.
void Draw_SpriteDirect(ZKObjectBase* self, int32_t sprite, float frame, float x, float y);
void Draw_SpriteExtDirect(ZKObjectBase* self, int32_t sprite, float frame, float x, float y, float xScale,
                          float yScale, float angle, uint32_t colour, float alpha);
