/*
 * Turns one layer element, or one instance drawn by default, into sprite calls or a plain colour
 * fill. The element drawers read the record and start from the layer's offset, which a background
 * uses as it stands because its record has no position. Sprites are looked up by index at each
 * draw, so a missing one ends the call, except that a background then fills the target with its
 * blend colour. The instance drawers take their placement from the instance alone, and the run
 * version hands skeleton sprites to the plain one.
 */
#include "runner/rooms/layers/Layer_Draw.h"

#include <algorithm>

#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/instances/Instance_Class.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_DrawRun.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// A whole-target fill in clip space, whatever the view: the background of a layer with no sprite.
void FillTarget(uint32_t blend, float alpha) {
    // The fraction is cut off and the result held to 0..255: alpha 0.5 gives 127, 1.5 gives 382
    // and so 255, and a negative alpha gives 0.
    int32_t a = int32_t(alpha * 255.0f);
    a = a >= 256 ? 255 : std::max(a, 0);
    const uint32_t colour = (uint32_t(a) << 24) | (blend & 0xFFFFFF);
    // Vertices already queued must reach the target before the clear or the matrix change, or they
    // would land on top of the fill or be drawn with the wrong matrices.
    VertexBuilder_Flush();
    // The same pixels for far less of the device's work: no shading or blending of every pixel.
    if (Display_FillIsAClear(colour)) return Display_Clear(colour, 1.0f, 1);
    Matrix world, view, projection;
    Matrix_Get(MATRIX_WORLD, &world);
    Matrix_Get(MATRIX_VIEW, &view);
    Matrix_Get(MATRIX_PROJECTION, &projection);
    const Matrix identity = Matrix_Identity();
    // With all three matrices at identity, the corners at -1 and 1 below are clip-space positions
    // and span the whole target.
    Matrix_SetViewProjWorld(&identity, &identity, &identity);
    auto* v = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, nullptr, 16, 6));
    if (v != nullptr) {
        v[0] = {-1, -1, 0, colour};
        v[1] = {1, -1, 0, colour};
        v[2] = {1, 1, 0, colour};
        v[3] = v[2];
        v[4] = {-1, 1, 0, colour};
        v[5] = v[0];
    }
    // The quad must go out while the identity matrices are set; the caller's matrices come back
    // only afterwards, even when no vertices were given.
    VertexBuilder_Flush();
    Matrix_SetViewProjWorld(&world, &view, &projection);
}

}  // namespace

void BackgroundElement_Draw(const CullRect& cull, const RoomLayer* layer, const RoomLayerElement* element) {
    const LayerBackground* b = element->background;
    if (b == nullptr || !b->visible) return;
    CSprite* sprite = Sprite_Get(b->spriteIndex);
    if (sprite == nullptr) return FillTarget(b->blend, b->alpha);
    float xscale = b->xscale, yscale = b->yscale;
    const CRoom* room = Room_Current();
    if (b->stretch && room != nullptr) {
        // Stretching replaces the element's own scale: a 320 wide sprite in a 1280 wide room gets
        // xscale 4.
        xscale = float(room->width) / float(sprite->width);
        yscale = float(room->height) / float(sprite->height);
    }
    // Tiling starts at the image's corner, so the origin is set aside for the call.
    const int32_t originX = sprite->originX, originY = sprite->originY;
    sprite->originX = sprite->originY = 0;
    Sprite_DrawTiled(*sprite, int32_t(b->imageIndex), layer->x, layer->y, xscale, yscale, b->htiled, b->vtiled,
                     cull.left, cull.top, cull.right - cull.left, cull.bottom - cull.top, b->blend & 0xFFFFFF,
                     b->alpha);
    // The sprite record is shared by everything that draws it, so its origin must be put back.
    sprite->originX = originX, sprite->originY = originY;
}

void SpriteElement_Draw(const RoomLayer* layer, const RoomLayerElement* e) {
    const CSprite* sprite = Sprite_Get(e->spriteIndex);
    if (sprite == nullptr) return;
    Sprite_DrawExt(*sprite, e->imageIndex, layer->x + e->x, layer->y + e->y, e->xscale, e->yscale, e->angle,
                   e->blend & 0xFFFFFF, e->alpha);
}

void TileElement_Draw(const CullRect& cull, const RoomLayer* layer, const RoomLayerElement* e) {
    if (!e->visible) return;
    const CSprite* sprite = Sprite_Get(e->spriteIndex);
    if (sprite == nullptr) return;
    const float x = layer->x + e->x, y = layer->y + e->y;
    // A negative scale puts right before x: x 100, width 32 and xscale -2 give right 36. The tests
    // below therefore take the smaller and larger of the two.
    const float right = x + float(e->width) * e->xscale, bottom = y + float(e->height) * e->yscale;
    // Edges count as inside.
    if (std::max(x, right) < cull.left || std::min(x, right) > cull.right) return;
    if (std::max(y, bottom) < cull.top || std::min(y, bottom) > cull.bottom) return;
    Sprite_DrawPart(*sprite, 0, float(e->sourceLeft), float(e->sourceTop), float(e->width), float(e->height), x, y,
                    e->xscale, e->yscale, e->blend & 0xFFFFFF, e->alpha);
}

void Instance_DrawSprite(CInstance* instance) {
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    if (sprite == nullptr) return;
    // A skeleton sprite draws the instance's own skeleton.
    const bool skeletal = sprite->kind == SPRITE_KIND_SKELETAL;
    if (skeletal) Sprite_SetCurrentSkeletonInstance(instance);
    if ((instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW) != 0)
        Sprite_DrawPlacedSimple(*sprite, Instance_SpritePlacement(*instance, sprite));
    else
        Sprite_DrawPlaced(*sprite, Instance_SpritePlacement(*instance, sprite));
    // Cleared so that later sprite draws do not pick up this instance's skeleton.
    if (skeletal) Sprite_SetCurrentSkeletonInstance(nullptr);
}

void Instance_DrawSpriteInRun(CInstance* instance, SpriteDrawRun* run) {
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    if (sprite == nullptr) return;
    if (sprite->kind == SPRITE_KIND_SKELETAL) [[unlikely]] {
        Sprite_ForgetRun(run);
        return Instance_DrawSprite(instance);
    }
    if ((instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW) != 0)
        Sprite_DrawPlacedSimple(*sprite, Instance_SpritePlacement(*instance, sprite));
    else
        Sprite_DrawPlacedInRun(*sprite, Instance_SpritePlacement(*instance, sprite), run);
}
