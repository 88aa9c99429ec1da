// The drawers of layer elements: background, instance, sprite and single-tile elements. Each draws
// at the current drawing depth its layer set and places the element at its own position plus the
// layer's offsets. Tilemaps draw through Tilemap_Main.h, particle systems through Particle_Layers.h
// and sequences through Sequence_Draw.h.
#pragma once

#include "runner/rooms/drawing/Draw_Room.h"

struct RoomLayerElement;
struct SpriteDrawRun;

void BackgroundElement_Draw(const CullRect& cull, const RoomLayer* layer, const RoomLayerElement* element);
void SpriteElement_Draw(const RoomLayer* layer, const RoomLayerElement* element);
void TileElement_Draw(const CullRect& cull, const RoomLayer* layer, const RoomLayerElement* element);
// The default draw of an instance without a Draw event: its sprite, when it has one.
void Instance_DrawSprite(CInstance* instance);
// The same within a run of default draws (Sprite_DrawRun.h).
void Instance_DrawSpriteInRun(CInstance* instance, SpriteDrawRun* run);
