// Each handler reads its arguments by position, checks the sprite, makes one Sprite_Draw* call.
// Frames given below 0 stand for the calling instance's image index: whole for draw_sprite and
// draw_sprite_ext, rounded down for the integer-frame built-ins. The instance and the room are read
// through the caller hooks (Function_SpriteDraw.h), which the floors above fill.
#include "runner/sprites/Function_SpriteDraw.h"

#include <algorithm>
#include <cmath>

#include "runner/graphics/state/Draw_State.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {
using namespace qn::builtin;

// Turns the script drawing calls for sprites into calls of the Sprite_Draw family. Arguments are
// read by position, the sprite is looked up and its kind checked, a negative frame is replaced
// from the calling instance in most variants, and one draw follows. Variants without colour and
// alpha arguments use white and the alpha of the drawing state. The instance and the room size
// come through one shared set of hooks, which can be filled and reset from outside. The direct
// functions offer the same draws to native callers with typed arguments, and a few built-ins just
// change or read the shared draw settings.
constexpr uint32_t WHITE = uint32_t(qn::c_white);
constexpr const char* NO_SPRITE = "Trying to draw non-existing sprite.";

// ---- the caller hooks' defaults: self is no instance, there is no room ----

bool NoInstance(ZKObjectBase*, int32_t*, SpriteDrawPlacement*) { return false; }
// The outputs stay unwritten on false, so callers may read them only after a true answer.
bool NoRoom(int32_t*, int32_t*) { return false; }

// Used both for the starting value and for the reset, so the two cannot drift apart.
SpriteCallerHooks DefaultCallerHooks() { return SpriteCallerHooks{NoInstance, NoRoom}; }
// The hooks are called without a null test here and in Function_Sprite.cpp. Whoever replaces one
// must put a real function in its place; to take it out again, reset to the defaults and do not
// store null.
SpriteCallerHooks g_callerHooks = DefaultCallerHooks();

// The fraction is kept, and each caller rounds in its own way. Without an instance the frame is 0.
float ImageIndex(ZKObjectBase* self) {
    int32_t sprite;
    SpriteDrawPlacement placement;
    return g_callerHooks.selfPlacement(self, &sprite, &placement) ? placement.frame : 0.0f;
}
// A frame argument below 0 of the float-frame built-ins.
float FloatFrame(ZKObjectBase* self, float frame) { return frame < 0 ? ImageIndex(self) : frame; }
// ... and of the integer-frame built-ins.
int32_t IntFrame(ZKObjectBase* self, int32_t frame) {
    // A frame of 0 or more goes on unchanged, even past the sprite's last one; no frame count is
    // looked at here.
    if (frame >= 0) return frame;
    // Rounding goes down, not towards zero: 2.7 gives 2 and -0.5 gives -1.
    const float index = std::floor(ImageIndex(self));
    // Converting a float outside the int32 range is undefined in C++, so NaN, infinities and huge
    // values give frame 0. The limit 2147483520 is the largest float below 2^31; the next one up
    // would already overflow.
    return std::isfinite(index) && std::fabs(index) < 2147483520.0f ? int32_t(index) : 0;
}

// The sprite after the checks every variant makes; null after the report.
const CSprite* Checked(int32_t index) {
    // The report does not end the function: null still goes back, and each caller has to test for
    // it before drawing.
    const CSprite* s = Sprite_Get(index);
    if (s == nullptr) [[unlikely]]
        Error_Report("%s", NO_SPRITE);
    return s;
}
// Also refuses the kinds the built-in cannot draw, naming itself.
const CSprite* CheckedKind(int32_t index, const char* name, bool refuseVector) {
    // A missing sprite and a refused kind both come back as null, already reported, so a handler
    // needs one test and must not report again.
    const CSprite* s = Checked(index);
    if (s == nullptr) return nullptr;
    // Vector sprites are refused only on request: the stretched and tiled variants pass false and
    // let them through. Skeleton sprites are refused in each case.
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
    // Sprite_DrawExt has no parameter for the instance, so it is set beside the call. It must be
    // set before the draw and cleared right after, or a later skeleton draw would find this self
    // still in place. The clear writes null and does not bring back an earlier value.
    Sprite_SetCurrentSkeletonInstance(self);
    Sprite_DrawExt(s, frame, x, y, xScale, yScale, angle, colour, alpha);
    Sprite_SetCurrentSkeletonInstance(nullptr);
}

// The signed read keeps the bit pattern: -1 becomes 0xFFFFFFFF.
uint32_t Colour(const RValue* args, int i) { return uint32_t(ReadInt32(args, i)); }

// Shares its whole path with native callers through Draw_SelfDirect, so a change there changes the
// built-in too.
QN_BUILTIN_HANDLER(F_DrawSelf) { Draw_SelfDirect(self); }

QN_BUILTIN_HANDLER(F_DrawSprite) {
    const int32_t index = ReadInt32(args, 0);
    // Only existence is checked, so sprites of each kind go on to Sprite_Draw. The remaining
    // arguments are read after this test.
    const CSprite* s = Checked(index);
    if (s == nullptr) return;
    Sprite_Draw(*s, FloatFrame(self, ReadFloat(args, 1)), ReadFloat(args, 2), ReadFloat(args, 3));
}

// The most frequent draw call of all: its arguments are read inline.
QN_BUILTIN_HANDLER(F_DrawSpriteExt) {
    // Only existence is checked here too: skeleton sprites are allowed, and DrawExtAsSelf gives
    // them self for the draw.
    const CSprite* s = Checked(ReadInt32(args, 0));
    if (s == nullptr) return;
    DrawExtAsSelf(self, *s, FloatFrame(self, ReadFloat(args, 1)), ReadFloat(args, 2), ReadFloat(args, 3),
                  ReadFloat(args, 4), ReadFloat(args, 5), ReadFloat(args, 6), uint32_t(ReadInt32(args, 7)),
                  ReadFloat(args, 8));
}

QN_BUILTIN_HANDLER(F_DrawSpriteGeneral) {
    // The name passed is used in the error text and must match the one in the table below.
    const CSprite* s = CheckedKind(ReadInt32(args, 0), "draw_sprite_general", true);
    if (s == nullptr) return;
    // Arguments 2 to 5 choose the part of the frame, 6 to 10 place, scale and turn it, 11 to 14
    // are the corner colours, and 15 is the alpha.
    Sprite_DrawGeneral(*s, IntFrame(self, ReadInt32(args, 1)), ReadFloat(args, 2), ReadFloat(args, 3),
                       ReadFloat(args, 4), ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7),
                       ReadFloat(args, 8), ReadFloat(args, 9), ReadFloat(args, 10), Colour(args, 11),
                       Colour(args, 12), Colour(args, 13), Colour(args, 14), ReadFloat(args, 15));
}

QN_BUILTIN_HANDLER(F_DrawSpritePart) {
    const CSprite* s = CheckedKind(ReadInt32(args, 0), "draw_sprite_part", true);
    if (s == nullptr) return;
    // The same draw as the ext variant, with a scale of 1 by 1, white, and the drawing state's
    // alpha at the moment of the call.
    Sprite_DrawPart(*s, IntFrame(self, ReadInt32(args, 1)), ReadFloat(args, 2), ReadFloat(args, 3),
                    ReadFloat(args, 4), ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7), 1, 1, WHITE,
                    Draw_GetAlpha());
}

QN_BUILTIN_HANDLER(F_DrawSpritePartExt) {
    const CSprite* s = CheckedKind(ReadInt32(args, 0), "draw_sprite_part_ext", true);
    if (s == nullptr) return;
    // Scale, colour and alpha come from arguments 8 to 11, so the drawing state's alpha is not
    // asked for.
    Sprite_DrawPart(*s, IntFrame(self, ReadInt32(args, 1)), ReadFloat(args, 2), ReadFloat(args, 3),
                    ReadFloat(args, 4), ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7),
                    ReadFloat(args, 8), ReadFloat(args, 9), Colour(args, 10), ReadFloat(args, 11));
}

// The frame as given; only a missing record is refused, with the existence message.
QN_BUILTIN_HANDLER(F_DrawSpritePos) {
    // The lookup is written out because the frame skips IntFrame: a negative one goes to
    // Sprite_DrawPos as it is and is not swapped for the image index.
    const CSprite* s = Sprite_Get(ReadInt32(args, 0));
    if (s == nullptr) return Error_Report("%s", NO_SPRITE);
    if (s->kind == SPRITE_KIND_VECTOR) return Error_Report("draw_sprite_pos: not supported for vector sprites");
    if (s->kind == SPRITE_KIND_SKELETAL)
        return Error_Report("draw_sprite_pos: not supported for skeleton based sprites");
    // Arguments 2 to 9 are the x and y of the four corners in turn, and 10 is the alpha; this
    // variant takes no colour.
    Sprite_DrawPos(*s, ReadInt32(args, 1), ReadFloat(args, 2), ReadFloat(args, 3), ReadFloat(args, 4),
                   ReadFloat(args, 5), ReadFloat(args, 6), ReadFloat(args, 7), ReadFloat(args, 8),
                   ReadFloat(args, 9), ReadFloat(args, 10));
}

QN_BUILTIN_HANDLER(F_DrawSpriteStretched) {
    // The false lets vector sprites through, as in the ext variant; skeleton sprites are still
    // refused.
    const CSprite* s = CheckedKind(ReadInt32(args, 0), "draw_sprite_stretched", false);
    if (s == nullptr) return;
    Sprite_DrawStretched(*s, IntFrame(self, ReadInt32(args, 1)), ReadFloat(args, 2), ReadFloat(args, 3),
                         ReadFloat(args, 4), ReadFloat(args, 5), WHITE, Draw_GetAlpha());
}

QN_BUILTIN_HANDLER(F_DrawSpriteStretchedExt) {
    const CSprite* s = CheckedKind(ReadInt32(args, 0), "draw_sprite_stretched_ext", false);
    if (s == nullptr) return;
    Sprite_DrawStretched(*s, IntFrame(self, ReadInt32(args, 1)), ReadFloat(args, 2), ReadFloat(args, 3),
                         ReadFloat(args, 4), ReadFloat(args, 5), Colour(args, 6), ReadFloat(args, 7));
}

// Tiled over the whole room; outside any room there is nothing to tile over.
void DrawTiled(ZKObjectBase* self, const RValue* args, const char* name, float xScale, float yScale,
               uint32_t colour, float alpha) {
    int32_t roomWidth, roomHeight;
    // The room is asked for before the sprite, so outside a room the call ends quietly even when
    // the sprite does not exist.
    if (!g_callerHooks.roomSize(&roomWidth, &roomHeight)) return;
    const CSprite* s = CheckedKind(ReadInt32(args, 0), name, false);
    if (s == nullptr) return;
    // The area to fill runs from (0, 0) to the room's size, whatever view is being drawn.
    // Arguments 2 and 3 say where one of the copies lies.
    Sprite_DrawTiled(*s, IntFrame(self, ReadInt32(args, 1)), ReadFloat(args, 2), ReadFloat(args, 3), xScale,
                     yScale, true, true, 0, 0, float(roomWidth), float(roomHeight), colour, alpha);
}

QN_BUILTIN_HANDLER(F_DrawSpriteTiled) { DrawTiled(self, args, "draw_sprite_tiled", 1, 1, WHITE, Draw_GetAlpha()); }

QN_BUILTIN_HANDLER(F_DrawSpriteTiledExt) {
    // Arguments 4 to 7 are read here, before the room and sprite checks; 0 to 3 are read inside
    // DrawTiled, which both tiled built-ins share.
    DrawTiled(self, args, "draw_sprite_tiled_ext", ReadFloat(args, 4), ReadFloat(args, 5), Colour(args, 6),
              ReadFloat(args, 7));
}

QN_BUILTIN_HANDLER(F_EnableSkeletonBlendModes) {
    // The setting is shared by later draws and stays until it is changed again. The -1 below is a
    // fixed answer, not the former setting.
    Sprite_DrawSettings().skeletonBlendModes = ReadBool(args, 0);
    SetReal(result, -1);
}
QN_BUILTIN_HANDLER(F_GetEnableSkeletonBlendModes) { SetReal(result, Sprite_DrawSettings().skeletonBlendModes ? 1 : 0); }
// The switch and the level are separate settings: turning smoothing off keeps the level for the
// next time it is turned on.
QN_BUILTIN_HANDLER(F_EnableSwfAa) { Sprite_DrawSettings().vectorAntialias = ReadBool(args, 0); }
QN_BUILTIN_HANDLER(F_SetSwfAaLevel) {
    const float level = ReadFloat(args, 0);
    // The comparison with 0 also catches NaN, because it is false for NaN; std::min alone would
    // pass NaN on. So 2.5 is stored as 1, -3 as 0, and 0.4 stays 0.4.
    Sprite_DrawSettings().vectorAntialiasLevel = level > 0 ? std::min(level, 1.0f) : 0.0f;  // NaN: 0
}
// Gives the level after clamping, so a script that set 2.5 reads back 1.
QN_BUILTIN_HANDLER(F_GetSwfAaLevel) { SetReal(result, Sprite_DrawSettings().vectorAntialiasLevel); }

}  // namespace

// Hands out the live hooks, not a copy: a write through the reference takes effect from the next
// call on, also for the sprite-info built-ins.
SpriteCallerHooks& Sprite_CallerHooks() { return g_callerHooks; }
void Sprite_ResetCallerHooks() { g_callerHooks = DefaultCallerHooks(); }

void Draw_SelfDirect(ZKObjectBase* self) {
    int32_t sprite = -1;
    SpriteDrawPlacement p;
    // The sprite index is looked up only when the hook has filled it in. No instance and no such
    // sprite therefore end in the same report.
    const CSprite* s = g_callerHooks.selfPlacement(self, &sprite, &p) ? Sprite_Get(sprite) : nullptr;
    if (s == nullptr) return Error_Report("%s", NO_SPRITE);
    // The frame goes on exactly as the instance holds it, with its fraction or a negative sign,
    // since no argument had to be replaced.
    DrawExtAsSelf(self, *s, p.frame, p.x, p.y, p.xScale, p.yScale, p.angle, p.colour, p.alpha);
}

void Draw_SpriteDirect(ZKObjectBase* self, int32_t sprite, float frame, float x, float y) {
    // Cut towards zero, unlike the built-ins above: draw_sprite keeps the fraction and IntFrame
    // rounds down. An image index of 2.7 gives 2, and -0.5 gives zero where IntFrame gives -1. A
    // frame that was passed in as 0 or more keeps its fraction.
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
    // Only the low 24 bits of the colour are used, so a native caller may leave something in the
    // top byte: 0xFF00FF00 is drawn as 0x00FF00. Opacity comes from alpha alone.
    DrawExtAsSelf(self, *s, frame, x, y, xScale, yScale, angle, colour & 0xFFFFFFu, alpha);
}

namespace {
// draw_enable_drawevent and draw_getpixel, which come first in the table, read the room being
// drawn: they are registered by the rooms (DrawRoom_RegisterBuiltins) just before these.
constexpr BuiltinRow SPRITE_DRAW_ROWS[] = {
    Guarded<0, F_DrawSelf>("draw_self", "-> none", "draws self's sprite as self is set to show it"),
    Guarded<4, F_DrawSprite>("draw_sprite", "sprite, subimg, x, y -> none",
        "draws a sprite's frame at a place (subimg -1: self's image_index)"),
    Guarded<9, F_DrawSpriteExt>("draw_sprite_ext", "sprite, subimg, x, y, xscale, yscale, angle, colour, alpha -> none",
        "draws a sprite's frame scaled, turned and blended"),
    Guarded<11, F_DrawSpritePos>("draw_sprite_pos", "sprite, subimg, x1, y1, x2, y2, x3, y3, x4, y4, alpha -> none",
        "draws a sprite's frame stretched over four corners"),
    Guarded<6, F_DrawSpriteStretched>("draw_sprite_stretched", "sprite, subimg, x, y, width, height -> none",
        "draws a sprite's frame stretched to a size"),
    Guarded<8, F_DrawSpriteStretchedExt>("draw_sprite_stretched_ext", "sprite, subimg, x, y, width, height, colour, alpha -> none",
        "draws a sprite's frame stretched to a size and blended"),
    Guarded<8, F_DrawSpritePart>("draw_sprite_part", "sprite, subimg, left, top, width, height, x, y -> none",
        "draws part of a sprite's frame"),
    Guarded<12, F_DrawSpritePartExt>("draw_sprite_part_ext", "sprite, subimg, left, top, width, height, x, y, xscale, yscale, colour, alpha -> none",
        "draws part of a sprite's frame scaled and blended"),
    Guarded<16, F_DrawSpriteGeneral>("draw_sprite_general", "sprite, subimg, left, top, width, height, x, y, xscale, yscale, angle, colour1, colour2, colour3, colour4, alpha -> none",
        "draws part of a frame scaled, turned and shaded by its corners"),
    Guarded<4, F_DrawSpriteTiled>("draw_sprite_tiled", "sprite, subimg, x, y -> none",
        "fills the room with copies of a sprite's frame, one at (x, y)"),
    Guarded<8, F_DrawSpriteTiledExt>("draw_sprite_tiled_ext", "sprite, subimg, x, y, xscale, yscale, colour, alpha -> none",
        "fills the room with scaled, blended copies of a frame"),
    Guarded<1, F_EnableSkeletonBlendModes>("draw_enable_skeleton_blendmodes", "enable -> real",
        "makes skeleton sprites draw with their slots' own blend modes or not (answers -1)"),
    Guarded<0, F_GetEnableSkeletonBlendModes>("draw_get_enable_skeleton_blendmodes", "-> real",
        "1 when skeleton sprites draw with their slots' blend modes, else 0"),
    Guarded<1, F_EnableSwfAa>("draw_enable_swf_aa", "enable -> none", "smooths the edges of vector sprites or not"),
    Guarded<1, F_SetSwfAaLevel>("draw_set_swf_aa_level", "level -> none",
        "sets how much vector sprites' edges are smoothed, 0 to 1"),
    Guarded<0, F_GetSwfAaLevel>("draw_get_swf_aa_level", "-> real", "how much vector sprites' edges are smoothed"),
};

}  // namespace

// Adds the rows and leaves the hooks alone. Until these are filled, a frame of -1 means frame 0,
// the tiled variants draw nothing, and draw_self reports a missing sprite.
void SpriteDraw_RegisterBuiltins() { RegisterBuiltins(SPRITE_DRAW_ROWS); }
