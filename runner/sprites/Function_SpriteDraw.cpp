// Each handler reads its arguments by position, checks the sprite, makes one Sprite_Draw* call.
// Frames given below 0 stand for the calling instance's image index: whole for draw_sprite and
// draw_sprite_ext, rounded down for the integer-frame built-ins.
#include "runner/sprites/Function_SpriteDraw.h"

#include <algorithm>
#include <cmath>

#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Draw_State.h"
#include "runner/graphics/Graphics_Builtins_Internal.h"
#include "runner/instances/Instance_Class.h"
#include "runner/rooms/Draw_Room.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/View_Pixel.h"
#include "runner/rooms/View_Variables.h"
#include "runner/runtime/errors/Error.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

using graphics_builtins::WithArgs;

namespace {

constexpr uint32_t WHITE = 0xFFFFFF;
constexpr const char* NO_SPRITE = "Trying to draw non-existing sprite.";

float ImageIndex(ZKObjectBase* self) {
    CInstance* instance = Instance_FromObject(self);
    return instance != nullptr ? instance->GetImageIndex() : 0.0f;
}
// A frame argument below 0 of the float-frame built-ins.
float FloatFrame(ZKObjectBase* self, float frame) { return frame < 0 ? ImageIndex(self) : frame; }
// ... and of the integer-frame built-ins.
int32_t IntFrame(ZKObjectBase* self, int32_t frame) {
    if (frame >= 0) return frame;
    const float index = std::floor(ImageIndex(self));
    return std::isfinite(index) && std::fabs(index) < 2147483520.0f ? int32_t(index) : 0;
}

// The sprite after the checks every variant makes; null after the report.
const CSprite* Checked(int32_t index) {
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) [[unlikely]]
        Error_Report("%s", NO_SPRITE);
    return s;
}
// Also refuses the kinds the built-in cannot draw, naming itself.
const CSprite* CheckedKind(int32_t index, const char* name, bool refuseVector) {
    const CSprite* s = Checked(index);
    if (s == nullptr) return nullptr;
    if (refuseVector && s->kind == SPRITE_KIND_VECTOR) {
        Error_Report("%s: not supported for vector sprites", name);
        return nullptr;
    }
    if (s->kind == SPRITE_KIND_SKELETAL) {
        Error_Report("%s: not supported for skeleton based sprites", name);
        return nullptr;
    }
    return s;
}

// The current skeleton instance is self for the length of one extended draw of a skeleton
// sprite; no other kind reads it.
void DrawExtAsSelf(ZKObjectBase* self, const CSprite& s, float frame, float x, float y, float xScale, float yScale,
                   float angle, uint32_t colour, float alpha) {
    if (s.kind != SPRITE_KIND_SKELETAL) [[likely]] {
        Sprite_DrawExt(s, frame, x, y, xScale, yScale, angle, colour, alpha);
        return;
    }
    Sprite_SetCurrentSkeletonInstance(Instance_FromObject(self));
    Sprite_DrawExt(s, frame, x, y, xScale, yScale, angle, colour, alpha);
    Sprite_SetCurrentSkeletonInstance(nullptr);
}

uint32_t Colour(const RValue* args, int i) { return uint32_t(ZKGetInt32(args, i)); }

QN_GRAPHICS_HANDLER(F_DrawSelf) { Draw_SelfDirect(self); }

QN_GRAPHICS_HANDLER(F_DrawSprite) {
    const int32_t index = ZKGetInt32(args, 0);
    const CSprite* s = Checked(index);
    if (s == nullptr) return;
    Sprite_Draw(*s, FloatFrame(self, ZKGetFloat(args, 1)), ZKGetFloat(args, 2), ZKGetFloat(args, 3));
}

// The most frequent draw call of all: its arguments are read inline.
QN_GRAPHICS_HANDLER(F_DrawSpriteExt) {
    using graphics_builtins::ArgFloat;
    const CSprite* s = Checked(graphics_builtins::ArgInt32(args, 0));
    if (s == nullptr) return;
    DrawExtAsSelf(self, *s, FloatFrame(self, ArgFloat(args, 1)), ArgFloat(args, 2), ArgFloat(args, 3),
                  ArgFloat(args, 4), ArgFloat(args, 5), ArgFloat(args, 6),
                  uint32_t(graphics_builtins::ArgInt32(args, 7)), ArgFloat(args, 8));
}

QN_GRAPHICS_HANDLER(F_DrawSpriteGeneral) {
    const CSprite* s = CheckedKind(ZKGetInt32(args, 0), "draw_sprite_general", true);
    if (s == nullptr) return;
    Sprite_DrawGeneral(*s, IntFrame(self, ZKGetInt32(args, 1)), ZKGetFloat(args, 2), ZKGetFloat(args, 3),
                       ZKGetFloat(args, 4), ZKGetFloat(args, 5), ZKGetFloat(args, 6), ZKGetFloat(args, 7),
                       ZKGetFloat(args, 8), ZKGetFloat(args, 9), ZKGetFloat(args, 10), Colour(args, 11),
                       Colour(args, 12), Colour(args, 13), Colour(args, 14), ZKGetFloat(args, 15));
}

QN_GRAPHICS_HANDLER(F_DrawSpritePart) {
    const CSprite* s = CheckedKind(ZKGetInt32(args, 0), "draw_sprite_part", true);
    if (s == nullptr) return;
    Sprite_DrawPart(*s, IntFrame(self, ZKGetInt32(args, 1)), ZKGetFloat(args, 2), ZKGetFloat(args, 3),
                    ZKGetFloat(args, 4), ZKGetFloat(args, 5), ZKGetFloat(args, 6), ZKGetFloat(args, 7), 1, 1, WHITE,
                    Draw_GetAlpha());
}

QN_GRAPHICS_HANDLER(F_DrawSpritePartExt) {
    const CSprite* s = CheckedKind(ZKGetInt32(args, 0), "draw_sprite_part_ext", true);
    if (s == nullptr) return;
    Sprite_DrawPart(*s, IntFrame(self, ZKGetInt32(args, 1)), ZKGetFloat(args, 2), ZKGetFloat(args, 3),
                    ZKGetFloat(args, 4), ZKGetFloat(args, 5), ZKGetFloat(args, 6), ZKGetFloat(args, 7),
                    ZKGetFloat(args, 8), ZKGetFloat(args, 9), Colour(args, 10), ZKGetFloat(args, 11));
}

// The frame as given; only a missing record is refused, with the existence message.
QN_GRAPHICS_HANDLER(F_DrawSpritePos) {
    const CSprite* s = Sprite_Get(ZKGetInt32(args, 0));
    if (s == nullptr) return Error_Report("%s", NO_SPRITE);
    if (s->kind == SPRITE_KIND_VECTOR) return Error_Report("draw_sprite_pos: not supported for vector sprites");
    if (s->kind == SPRITE_KIND_SKELETAL)
        return Error_Report("draw_sprite_pos: not supported for skeleton based sprites");
    Sprite_DrawPos(*s, ZKGetInt32(args, 1), ZKGetFloat(args, 2), ZKGetFloat(args, 3), ZKGetFloat(args, 4),
                   ZKGetFloat(args, 5), ZKGetFloat(args, 6), ZKGetFloat(args, 7), ZKGetFloat(args, 8),
                   ZKGetFloat(args, 9), ZKGetFloat(args, 10));
}

QN_GRAPHICS_HANDLER(F_DrawSpriteStretched) {
    const CSprite* s = CheckedKind(ZKGetInt32(args, 0), "draw_sprite_stretched", false);
    if (s == nullptr) return;
    Sprite_DrawStretched(*s, IntFrame(self, ZKGetInt32(args, 1)), ZKGetFloat(args, 2), ZKGetFloat(args, 3),
                         ZKGetFloat(args, 4), ZKGetFloat(args, 5), WHITE, Draw_GetAlpha());
}

QN_GRAPHICS_HANDLER(F_DrawSpriteStretchedExt) {
    const CSprite* s = CheckedKind(ZKGetInt32(args, 0), "draw_sprite_stretched_ext", false);
    if (s == nullptr) return;
    Sprite_DrawStretched(*s, IntFrame(self, ZKGetInt32(args, 1)), ZKGetFloat(args, 2), ZKGetFloat(args, 3),
                         ZKGetFloat(args, 4), ZKGetFloat(args, 5), Colour(args, 6), ZKGetFloat(args, 7));
}

// Tiled over the whole room; outside any room there is nothing to tile over.
void DrawTiled(ZKObjectBase* self, const RValue* args, const char* name, float xScale, float yScale,
               uint32_t colour, float alpha) {
    const CRoom* room = Room_Current();
    if (room == nullptr) return;
    const CSprite* s = CheckedKind(ZKGetInt32(args, 0), name, false);
    if (s == nullptr) return;
    Sprite_DrawTiled(*s, IntFrame(self, ZKGetInt32(args, 1)), ZKGetFloat(args, 2), ZKGetFloat(args, 3), xScale,
                     yScale, true, true, 0, 0, float(room->width), float(room->height), colour, alpha);
}

QN_GRAPHICS_HANDLER(F_DrawSpriteTiled) { DrawTiled(self, args, "draw_sprite_tiled", 1, 1, WHITE, Draw_GetAlpha()); }

QN_GRAPHICS_HANDLER(F_DrawSpriteTiledExt) {
    DrawTiled(self, args, "draw_sprite_tiled_ext", ZKGetFloat(args, 4), ZKGetFloat(args, 5), Colour(args, 6),
              ZKGetFloat(args, 7));
}

// The frame target's pixel word (red in the low byte, alpha in the high) under a room position of
// the view being drawn; 0 when it cannot be read.
uint32_t PixelUnder(const RValue* args) {
    int32_t px, py;
    View_RoomToPixel(View_Current(), ZKGetFloat(args, 0), ZKGetFloat(args, 1), &px, &py);
    return Display_GetPixel(px, py);
}
QN_GRAPHICS_HANDLER(F_DrawGetPixel) { graphics_builtins::SetReal(result, PixelUnder(args) & 0xFFFFFFu); }
QN_GRAPHICS_HANDLER(F_DrawGetPixelExt) { graphics_builtins::SetReal(result, PixelUnder(args)); }

QN_GRAPHICS_HANDLER(F_EnableDrawEvent) { Draw_EnableDrawEvent(ZKGetBool(args, 0)); }

QN_GRAPHICS_HANDLER(F_EnableSkeletonBlendModes) {
    Sprite_DrawSettings().skeletonBlendModes = ZKGetBool(args, 0);
    graphics_builtins::SetReal(result, -1);
}
QN_GRAPHICS_HANDLER(F_GetEnableSkeletonBlendModes) {
    graphics_builtins::SetReal(result, Sprite_DrawSettings().skeletonBlendModes ? 1 : 0);
}
QN_GRAPHICS_HANDLER(F_EnableSwfAa) { Sprite_DrawSettings().vectorAntialias = ZKGetBool(args, 0); }
QN_GRAPHICS_HANDLER(F_SetSwfAaLevel) {
    const float level = ZKGetFloat(args, 0);
    Sprite_DrawSettings().vectorAntialiasLevel = level > 0 ? std::min(level, 1.0f) : 0.0f;  // NaN: 0
}
QN_GRAPHICS_HANDLER(F_GetSwfAaLevel) { graphics_builtins::SetReal(result, Sprite_DrawSettings().vectorAntialiasLevel); }

}  // namespace

void Draw_SelfDirect(ZKObjectBase* self) {
    CInstance* instance = Instance_FromObject(self);
    const CSprite* s = instance != nullptr ? Sprite_Get(instance->sprite_index) : nullptr;
    if (s == nullptr) return Error_Report("%s", NO_SPRITE);
    DrawExtAsSelf(self, *s, instance->GetImageIndex(), instance->x, instance->y, instance->image_xscale,
                  instance->image_yscale, instance->image_angle, instance->image_blend, instance->image_alpha);
}

void Draw_SpriteDirect(ZKObjectBase* self, int32_t sprite, float frame, float x, float y) {
    if (frame < 0) frame = std::trunc(ImageIndex(self));
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return Error_Report("Unable to render sprite %d\n", sprite);
    Sprite_Draw(*s, frame, x, y);
}

void Draw_SpriteExtDirect(ZKObjectBase* self, int32_t sprite, float frame, float x, float y, float xScale,
                          float yScale, float angle, uint32_t colour, float alpha) {
    if (frame < 0) frame = std::trunc(ImageIndex(self));
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr) return Error_Report("Unable to render sprite %d\n", sprite);
    DrawExtAsSelf(self, *s, frame, x, y, xScale, yScale, angle, colour & 0xFFFFFFu, alpha);
}

void Sprite_RegisterDrawBuiltins() {
    Function_Add("draw_enable_drawevent", WithArgs<1, F_EnableDrawEvent>, 1);
    Function_Add("draw_getpixel", WithArgs<2, F_DrawGetPixel>, 2);
    Function_Add("draw_getpixel_ext", WithArgs<2, F_DrawGetPixelExt>, 2);
    Function_Add("draw_self", WithArgs<0, F_DrawSelf>, 0);
    Function_Add("draw_sprite", WithArgs<4, F_DrawSprite>, 4);
    Function_Add("draw_sprite_ext", WithArgs<9, F_DrawSpriteExt>, 9);
    Function_Add("draw_sprite_pos", WithArgs<11, F_DrawSpritePos>, 11);
    Function_Add("draw_sprite_stretched", WithArgs<6, F_DrawSpriteStretched>, 6);
    Function_Add("draw_sprite_stretched_ext", WithArgs<8, F_DrawSpriteStretchedExt>, 8);
    Function_Add("draw_sprite_part", WithArgs<8, F_DrawSpritePart>, 8);
    Function_Add("draw_sprite_part_ext", WithArgs<12, F_DrawSpritePartExt>, 12);
    Function_Add("draw_sprite_general", WithArgs<16, F_DrawSpriteGeneral>, 16);
    Function_Add("draw_sprite_tiled", WithArgs<4, F_DrawSpriteTiled>, 4);
    Function_Add("draw_sprite_tiled_ext", WithArgs<8, F_DrawSpriteTiledExt>, 8);
    Function_Add("draw_enable_skeleton_blendmodes", WithArgs<1, F_EnableSkeletonBlendModes>, 1);
    Function_Add("draw_get_enable_skeleton_blendmodes", WithArgs<0, F_GetEnableSkeletonBlendModes>, 0);
    Function_Add("draw_enable_swf_aa", WithArgs<1, F_EnableSwfAa>, 1);
    Function_Add("draw_set_swf_aa_level", WithArgs<1, F_SetSwfAaLevel>, 1);
    Function_Add("draw_get_swf_aa_level", WithArgs<0, F_GetSwfAaLevel>, 0);
}
