/*
 * Draws sprites by settling a frame index, culling where the operation allows it, branching on the
 * sprite's kind and nine-slice setting, and handing a page entry or a texture number to the quad
 * drawers. The extended and placed draws share DrawExtAt, the two simple ones share DrawSimpleAt,
 * and the stretched, part, general, tiled and corner draws carry their own short version of the
 * same steps. A sprite with any frame items draws from those alone; its textures are read only
 * when the items are empty. Sprite_DrawPlacedStartingRun also keeps what it read, so that later
 * draws of the same frame can skip the lookup. The settings, the no-cull flag and the current
 * skeleton instance are plain globals that outlive each draw.
 */
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_DrawRun.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_EntryQuad.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Skeleton_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Vector_Sprite.h"

namespace {

using sprite_draw_detail::DEGREES_TO_RADIANS;

SpriteDrawSettings g_settings;
// A borrowed pointer that nothing here frees; Sprite_SetCurrentSkeletonInstance is its only
// writer.
ZKObjectBase* g_skeletonInstance = nullptr;

// Wraps a frame number into the frame count, rounding down (a frame below 0 comes whole); false for
// a frame that is no number.
inline bool WrapFrame(double whole, int32_t count, int32_t* index) {
    // The usual case, which avoids fmod. Both comparisons are false for NaN, so it falls through
    // to the test below. A fraction may come in here: 2.7 is cut to 2 by the cast. The count must
    // be above 0.
    if (whole >= 0 && whole < double(count)) [[likely]] {
        *index = int32_t(whole);
        return true;
    }
    // fmod of an infinity gives NaN, and casting NaN to an integer is undefined, so these leave
    // before the arithmetic.
    if (!std::isfinite(whole)) return false;
    // fmod keeps the sign of the frame. With 4 frames, 9 gives 1, while -1 gives -1 and becomes 3
    // on the next line; -4 gives minus zero, which is not below 0 and stays frame 0.
    double r = std::fmod(whole, double(count));
    // Adding the count to a tiny negative fraction could round up to the count itself, which the
    // clamp below would bring back to the last frame.
    if (r < 0) r += double(count);
    *index = std::min(int32_t(r), count - 1);
    return true;
}
// The integer form of the wrap: -1 of 4 leaves a remainder of -1 and becomes 3. Callers must rule
// out a count of 0 first, as IntFrame and Sprite_FrameEntry do.
inline int32_t WrapFrame(int32_t frame, int32_t count) {
    const int64_t r = int64_t(frame) % count;
    return int32_t(r < 0 ? r + count : r);
}

// Passing a null pointer to a %s conversion is undefined, so an unnamed sprite prints as empty
// text.
inline const char* NameOf(const CSprite& s) { return s.name != nullptr ? s.name : ""; }

// A bitmap sprite whose frames draw through its nine slices.
inline bool NineSliced(const CSprite& s) { return s.nineSlice != nullptr && s.nineSlice->enabled; }

// The part, general, tiled and corner draws cannot cut a frame into slices.
bool RefusedForNineSlice(const CSprite& s) {
    // This test reports as well as answers, so its place in a caller's condition matters: put
    // last, it raises the script error only for a draw that would otherwise go ahead.
    if (!NineSliced(s)) [[likely]]
        return false;
    Error_Report("This function can't be used to draw sprites that have nine-slice drawing enabled");
    return true;
}

// Kept out of line so that the force-inlined plain draws stay small. The width and height are the
// final size, with any scale already multiplied in, and the angle stays in degrees.
[[gnu::noinline]] void DrawNineSliced(const CSprite& s, int32_t index, float x, float y, float width, float height,
                                      float angle, uint32_t colour, float alpha, CNineSliceData::Origin origin) {
    s.nineSlice->Draw(x, y, width, height, angle, colour, alpha, index, s, origin);
}

// The frame's page entry when the sprite draws from entries; null otherwise.
inline const TexturePageEntry* Entry(const CSprite& s, int32_t index) {
    // A negative index turns into a huge size_t and fails the bound, so it answers null like an
    // index past the end. An entry within range may itself be null.
    return size_t(index) < s.frameItems.size() ? s.frameItems[size_t(index)] : nullptr;
}
inline int32_t TextureOf(const CSprite& s, int32_t index) {
    return size_t(index) < s.textures.size() ? s.textures[size_t(index)] : -1;
}

// Whether the circle lies wholly outside one side of the culling bounds (Sprite_DrawRun.h).
[[gnu::always_inline]] inline bool Culled(float x, float y, float radius) { return Sprite_CulledAt(x, y, radius); }

// What kept a frame from being drawn, as the author can mend it.
std::string WhatIsMissing(const CSprite& s, int32_t index) {
    // Takes the same branch as the draws, items first and textures only when there are none, so
    // the message names the source that was really tried.
    const std::string frame = "frame " + std::to_string(index);
    if (!s.frameItems.empty()) {
        const TexturePageEntry* entry = Entry(s, index);
        if (entry == nullptr) return frame + " has no image on a texture page";
        int16_t page;
        std::memcpy(&page, &entry->page, sizeof page);  // entries may lie unaligned in the data file
        return "the texture page " + std::to_string(page) + " of " + frame + " could not be used";
    }
    const int32_t texture = TextureOf(s, index);
    if (texture < 0) return frame + " has no texture";
    return "the texture " + std::to_string(texture) + " of " + frame + " could not be used";
}

// A frame that cannot be drawn fails the same way every time it is drawn, so the line (numbered
// by the draw that failed; 0: the extended draw's own, unnumbered) says once per sprite what is
// missing, not once a frame.
void FailureLine(int number, const CSprite& s, int32_t index) {
    // The flag belongs to the sprite, not to the frame: once frame 0 has been reported, a
    // different failure of frame 3 stays silent. It is set through a const reference, so the field
    // has to be mutable.
    if (s.drawFailureSaid) return;
    s.drawFailureSaid = true;
    const std::string missing = WhatIsMissing(s, index);
    if (number != 0)
        DebugConsole->Printf("Error attempting to draw sprite (%d) %s: %s; not said again for this sprite\n", number,
                             NameOf(s), missing.c_str());
    else
        DebugConsole->Printf("Error attempting to draw sprite %s: %s; not said again for this sprite\n", NameOf(s),
                             missing.c_str());
}

// The frame index of an integer-frame operation; false when the sprite has no frames.
inline bool IntFrame(const CSprite& s, int32_t frame, int32_t* index) {
    // The count test must come before WrapFrame, which divides by it. A negative frame is refused
    // only when a sequence drives the sprite; otherwise it wraps from the end.
    if (s.frameCount <= 0 || (s.sequence != nullptr && frame < 0)) return false;
    *index = WrapFrame(frame, s.frameCount);
    return true;
}

// The extended draw of a plain frame after frame choice and culling.
[[gnu::always_inline]] inline bool DrawPlainExt(const CSprite& s, int32_t index, const SpriteDrawPlacement& p, int itemLine,
                                             int textureLine) {
    // The quad drawers take radians, so 90 degrees becomes about 1.5708; the vector, nine-slice
    // and skeleton paths are given degrees.
    const float angle = p.angle * DEGREES_TO_RADIANS;
    const float ox = float(s.originX), oy = float(s.originY);
    if (!s.frameItems.empty()) {
        if (TPageItem_DrawExtInline(Entry(s, index), ox, oy, p.x, p.y, p.xScale, p.yScale, angle, p.colour, p.alpha))
            return true;
        FailureLine(itemLine, s, index);
    } else {
        // A zero itemLine marks a call from Sprite_DrawExt, whose failure text carries no number;
        // the placed draw passes 3 and 4 and gets the one that fits its source.
        if (Texture_DrawExt(TextureOf(s, index), ox, oy, p.x, p.y, p.xScale, p.yScale, angle, p.colour, p.alpha))
            return true;
        // The extended draw has one line for both ways.
        FailureLine(itemLine != 0 ? textureLine : 0, s, index);
    }
    return false;
}

// The caller rounds the frame in its own way and passes it as whole, while p.frame keeps the
// original value. The answer is false only when a plain bitmap draw has failed; a draw skipped for
// its frame, its kind or culling counts as success.
[[gnu::always_inline]] inline bool DrawExtAt(const CSprite& s, double whole, bool sequenceGuard, const SpriteDrawPlacement& p, int itemLine,
               int textureLine) {
    if (s.frameCount <= 0) return true;
    if (sequenceGuard && s.sequence != nullptr && whole < 0) return true;
    // Skeleton sprites are never culled and keep their frame unrounded.
    if (s.kind == SPRITE_KIND_SKELETAL) [[unlikely]] {
        // Comes before wrapping and culling, and passes p with its unrounded frame. The guard flag
        // doubles as the sign of which draw is asking: true from the extended draw, false from the
        // placed one.
        SkeletonSprite_DrawPlaced(s, p, sequenceGuard);
        return true;
    }
    int32_t index;
    if (!WrapFrame(whole, s.frameCount, &index)) return true;
    // The radius follows the larger scale by size, whatever its sign: a radius of 10 at scales -3
    // and 2 is tested as 30.
    if (Culled(p.x, p.y, Sprite_ScaledCullRadius(float(s.cullRadius), p.xScale, p.yScale))) return true;
    if (s.kind == SPRITE_KIND_VECTOR) {
        Vector_DrawFrame(s, index, float(s.originX), float(s.originY), p.x, p.y, p.xScale, p.yScale, p.angle, p.colour,
                         p.alpha);
        return true;
    }
    if (s.kind != SPRITE_KIND_BITMAP) return true;
    if (NineSliced(s)) [[unlikely]] {
        // The slices are given a target size instead of scales: a sprite 64 wide at scale 2 is
        // asked to fill 128. A negative scale gives a negative size.
        DrawNineSliced(s, index, p.x, p.y, float(s.width) * p.xScale, float(s.height) * p.yScale, p.angle, p.colour,
                       p.alpha, CNineSliceData::Origin::Kept);
        return true;
    }
    return DrawPlainExt(s, index, p, itemLine, textureLine);
}

// Only vector frames use vectorAlpha. Nine-slice frames are drawn with an alpha of 1, and the
// plain drawers take no alpha argument at all.
void DrawSimpleAt(const CSprite& s, int32_t index, float x, float y, int itemLine, int textureLine, float vectorAlpha) {
    if (s.kind == SPRITE_KIND_VECTOR)
        return Vector_DrawFrame(s, index, float(s.originX), float(s.originY), x, y, 1, 1, 0, 0xFFFFFF, vectorAlpha);
    if (s.kind != SPRITE_KIND_BITMAP) return;  // skeleton sprites are drawn before they reach here
    if (NineSliced(s)) [[unlikely]]
        return DrawNineSliced(s, index, x, y, float(s.width), float(s.height), 0, 0xFFFFFF, 1,
                              CNineSliceData::Origin::Kept);
    // With no scale or turn, the origin can simply be subtracted: drawn at x 100 with an origin of
    // 16, the frame starts at 84.
    const float left = x - float(s.originX), top = y - float(s.originY);
    if (!s.frameItems.empty()) {
        if (!TPageItem_DrawSimple(Entry(s, index), left, top)) FailureLine(itemLine, s, index);
    } else if (!Texture_DrawSimple(TextureOf(s, index), left, top)) {
        FailureLine(textureLine, s, index);
    }
}

}  // namespace

bool Sprite_DrawExt(const CSprite& s, float frame, float x, float y, float xScale, float yScale, float angle,
                    uint32_t colour, float alpha) {
    // Rounded down; a frame at or above 0 wraps to the same index unrounded, which spares the
    // rounding on the usual path.
    const double f = frame;
    const SpriteDrawPlacement p{frame, x, y, xScale, yScale, angle, colour, alpha};
    // Only frames below 0 need the floor: -0.5 becomes -1 and so the last frame, while 5.5 of 4
    // wraps to 1.5 and is cut to 1. NaN fails the comparison, stays NaN through floor and is
    // dropped by WrapFrame.
    return DrawExtAt(s, f >= 0 ? f : std::floor(f), true, p, 0, 0);
}

void Sprite_Draw(const CSprite& s, float frame, float x, float y) {
    if (s.frameCount <= 0) return;
    // Truncation makes -0.5 a minus zero, which is not below 0, so it draws frame 0 even for a
    // sequence sprite, where Sprite_DrawExt would draw nothing.
    const double whole = std::trunc(double(frame));
    if (s.sequence != nullptr && whole < 0) return;
    if (s.kind == SPRITE_KIND_SKELETAL) return SkeletonSprite_DrawFrame(s, frame, x, y, 1, 1, 0, 0xFFFFFF, 1);
    int32_t index;
    if (!WrapFrame(whole, s.frameCount, &index)) return;
    if (Culled(x, y, float(s.cullRadius))) return;
    // The 7 and 6 are the numbers a failure prints, for a frame with an entry and for one on its
    // own texture.
    DrawSimpleAt(s, index, x, y, 7, 6, Draw_GetAlpha());
}

void Sprite_DrawPlaced(const CSprite& s, const SpriteDrawPlacement& p) {
    DrawExtAt(s, std::trunc(double(p.frame)), false, p, 3, 4);
}

void Sprite_DrawPlacedStartingRun(const CSprite& s, const SpriteDrawPlacement& p, SpriteDrawRun* run) {
    // A plain bitmap frame at an index in range, on a resident page: what DrawExtAt would draw
    // from, read into the run. Anything else draws the usual way and holds nothing. Within the
    // float frames [index, index + 1) (exact below 2^24) the frame truncates to the index.
    const double whole = std::trunc(double(p.frame));
    // Cleared before the tests so that every early exit leaves the run holding nothing, whatever
    // EntryQuad_Source may have written into it.
    run->sprite = nullptr;
    // The range test has to precede the cast to an integer, and it also turns away NaN. Frames
    // that need wrapping are left out because the run compares the raw frame with low and high:
    // frame 5 of 4 would draw index 1 but never match 1 to 2.
    if (s.kind != SPRITE_KIND_BITMAP || s.frameCount <= 0 || s.frameCount > (1 << 24) || NineSliced(s) ||
        s.frameItems.empty() || !(whole >= 0 && whole < double(s.frameCount)) ||
        !EntryQuad_Source<Texture_ResidentToDraw>(Entry(s, int32_t(whole)), &run->source))
        return Sprite_DrawPlaced(s, p);
    run->sprite = &s;
    // Frame 2.7 stores 2 and 3, so any later frame from 2 up to but not including 3 reuses the
    // source. A frame of -0.5 is also held as index 0 but lies below low, so drawing it again
    // comes back here.
    run->low = float(int32_t(whole));
    run->high = float(int32_t(whole) + 1);
    // These are copies, so a change to the sprite's origin or radius goes unnoticed until the run
    // is forgotten.
    run->cullRadius = float(s.cullRadius);
    run->originX = float(s.originX), run->originY = float(s.originY);
    // Culling happens inside this call, after the run is filled, so even a frame that is off
    // screen is held for the next draw.
    Sprite_DrawHeld(p, *run);
}

void Sprite_DrawPlacedSimple(const CSprite& s, const SpriteDrawPlacement& p) {
    if (s.kind != SPRITE_KIND_SKELETAL && Culled(p.x, p.y, float(s.cullRadius))) return;
    if (s.frameCount <= 0) return;
    if (s.kind == SPRITE_KIND_SKELETAL) {
        // Only the frame and the point are carried over; scales, angle, colour and alpha in p are
        // replaced, so whatever the owner left in them has no effect.
        const SpriteDrawPlacement plain{p.frame, p.x, p.y, 1, 1, 0, 0xFFFFFF, 1};
        return SkeletonSprite_DrawPlaced(s, plain, false);
    }
    int32_t index;
    if (!WrapFrame(std::trunc(double(p.frame)), s.frameCount, &index)) return;
    DrawSimpleAt(s, index, p.x, p.y, 9, 8, 1);
}

void Sprite_DrawStretched(const CSprite& s, int32_t frame, float x, float y, float width, float height,
                          uint32_t colour, float alpha) {
    // Written as negated comparisons so that a NaN size is refused along with zero and negative
    // ones. The sprite's own size is a divisor below and must be above 0.
    if (!(width > 0) || !(height > 0) || s.width <= 0 || s.height <= 0) return;
    int32_t index;
    // When IntFrame refuses the frame, control falls to the next test, which returns because the
    // kind is not bitmap.
    if (s.kind == SPRITE_KIND_VECTOR && IntFrame(s, frame, &index))  // the origin ignored
        return Vector_DrawFrame(s, index, 0, 0, x, y, width / float(s.width), height / float(s.height), 0, colour, alpha);
    if (s.kind != SPRITE_KIND_BITMAP || !IntFrame(s, frame, &index)) return;
    if (NineSliced(s))
        return DrawNineSliced(s, index, x, y, width, height, 0, colour, alpha, CNineSliceData::Origin::Ignored);
    // Stretching a frame 64 wide to 200 gives a scale of 3.125. The zeros passed as origin below
    // put the frame's top-left at the given point.
    const float xScale = width / float(s.width), yScale = height / float(s.height);
    if (!s.frameItems.empty()) {
        if (!TPageItem_DrawExt(Entry(s, index), 0, 0, x, y, xScale, yScale, 0, colour, alpha)) FailureLine(10, s, index);
    } else if (!Texture_DrawExt(TextureOf(s, index), 0, 0, x, y, xScale, yScale, 0, colour, alpha)) {
        FailureLine(11, s, index);
    }
}

void Sprite_DrawPart(const CSprite& s, int32_t frame, float left, float top, float width, float height, float x,
                     float y, float xScale, float yScale, uint32_t colour, float alpha) {
    int32_t index;
    // IntFrame both checks and fills index, so it must run before index is read; the nine-slice
    // refusal comes last, so a sprite without frames raises no error.
    if (s.kind != SPRITE_KIND_BITMAP || !IntFrame(s, frame, &index) || RefusedForNineSlice(s)) return;
    if (!s.frameItems.empty()) {
        if (!TPageItem_DrawPartExt(Entry(s, index), left, top, width, height, x, y, xScale, yScale, 0, colour, alpha))
            FailureLine(12, s, index);
    } else if (!Texture_DrawPartExt(TextureOf(s, index), left, top, width, height, x, y, xScale, yScale, 0, colour,
                                    alpha)) {
        FailureLine(13, s, index);
    }
}

void Sprite_DrawGeneral(const CSprite& s, int32_t frame, float left, float top, float width, float height, float x,
                        float y, float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha) {
    int32_t index;
    if (s.kind != SPRITE_KIND_BITMAP || !IntFrame(s, frame, &index) || RefusedForNineSlice(s)) return;
    const float a = angle * DEGREES_TO_RADIANS;
    const float m = std::max(xScale, yScale);
    // Half the diagonal of the part times the larger scale, with the centre found by turning the
    // half size around (x, y). For a 40 x 30 part at scale 2 on both axes and no turn, the radius
    // is 50 and the centre lies 40 right of and 30 below the point.
    const float radius = std::sqrt(width * width + height * height) / 2 * std::max(std::fabs(xScale), std::fabs(yScale));
    const float cx = x + (std::cos(a) * width / 2 + std::sin(a) * height / 2) * m;
    const float cy = y - (std::sin(a) * width / 2 - std::cos(a) * height / 2) * m;
    if (Culled(cx, cy, radius)) return;
    if (!s.frameItems.empty()) {
        if (!TPageItem_DrawGeneral(Entry(s, index), left, top, width, height, x, y, xScale, yScale, a, c1, c2, c3, c4,
                                   alpha))
            FailureLine(14, s, index);
    } else if (!Texture_DrawGeneral(TextureOf(s, index), left, top, width, height, x, y, xScale, yScale, a, c1, c2,
                                    c3, c4, alpha)) {
        FailureLine(15, s, index);
    }
}

void Sprite_DrawTiled(const CSprite& s, int32_t frame, float x, float y, float xScale, float yScale, bool tileAcross,
                      bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                      float alpha) {
    int32_t index;
    if (s.kind == SPRITE_KIND_VECTOR && IntFrame(s, frame, &index))
        return Vector_DrawTiled(s, index, x, y, xScale, yScale, tileAcross, tileDown, areaLeft, areaTop, areaWidth,
                                areaHeight, colour, alpha);
    // Skeleton sprites (which have neither entries nor pages) draw nothing here.
    if (s.kind != SPRITE_KIND_BITMAP || !IntFrame(s, frame, &index) || RefusedForNineSlice(s)) return;
    // Unlike the stretched draw, tiling passes the sprite's origin on, so it takes part in where
    // the tiles fall.
    const float ox = float(s.originX), oy = float(s.originY);
    if (!s.frameItems.empty()) {
        if (!TPageItem_DrawTiled(Entry(s, index), ox, oy, x, y, xScale, yScale, tileAcross, tileDown, areaLeft,
                                 areaTop, areaWidth, areaHeight, colour, alpha))
            FailureLine(16, s, index);
    } else if (!Texture_DrawTiled(TextureOf(s, index), ox, oy, x, y, xScale, yScale, tileAcross, tileDown, areaLeft,
                                  areaTop, areaWidth, areaHeight, colour, alpha)) {
        FailureLine(17, s, index);
    }
}

void Sprite_DrawPos(const CSprite& s, int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3,
                    float x4, float y4, float alpha) {
    int32_t index;
    // Asked first here, so the script error is raised even for a sprite that has no frames or no
    // entries.
    if (RefusedForNineSlice(s)) return;
    // A sprite without entries leaves silently, with no failure line, because this operation has
    // no texture path.
    if (s.kind != SPRITE_KIND_BITMAP || s.frameItems.empty() || !IntFrame(s, frame, &index)) return;
    if (!TPageItem_DrawQuad(Entry(s, index), x1, y1, x2, y2, x3, y3, x4, y4, 0xFFFFFFu, alpha)) FailureLine(5, s, index);
}

const TexturePageEntry* Sprite_FrameEntry(const CSprite& s, int32_t frame) {
    if (s.frameItems.empty()) return nullptr;
    // Wraps by the number of entries, not by frameCount. The entry found may still be null, so
    // callers must test the result in either case.
    return s.frameItems[size_t(WrapFrame(frame, int32_t(s.frameItems.size())))];
}

SpriteDrawSettings& Sprite_DrawSettings() { return g_settings; }
// The flag lives in a namespace that the run header declares too, because the inlined cull test
// reads it directly.
void Sprite_SetNoCull(bool noCull) { sprite_draw_detail::g_noCull = noCull; }
bool Sprite_NoCull() { return sprite_draw_detail::g_noCull; }

namespace sprite_draw_detail {
bool g_noCull = false;
// Reached only once a circle has failed the bounds test with culling on. Answering false here
// means the sprite is drawn after all, and the camera is asked about only in games that use
// layers.
bool CulledOutside() { return !(Game_UsesLayers() && Draw_ActiveCameraTurned()); }
}  // namespace sprite_draw_detail
void Sprite_SetCurrentSkeletonInstance(ZKObjectBase* self) {
    g_skeletonInstance = self != nullptr && self->ObjectKind() == OBJECT_KIND_INSTANCE ? self : nullptr;
}
ZKObjectBase* Sprite_CurrentSkeletonInstance() { return g_skeletonInstance; }

namespace {
bool SpriteExists(int32_t sprite) { return Sprite_Get(sprite) != nullptr; }

// The page of a sprite's first frame, which stands in for pages still loading; -1 without one.
int32_t FirstFramePage(int32_t sprite) {
    // Looked up by index on each call, so a sprite that no longer exists answers -1 and no pointer
    // is kept between calls.
    const CSprite* s = Sprite_Get(sprite);
    if (s == nullptr || s->frameCount <= 0) return -1;
    if (!s->frameItems.empty()) {
        const TexturePageEntry* e = s->frameItems[0];
        return e != nullptr ? TexturePageEntry_Word(e, TPE_PAGE) : -1;
    }
    return TextureOf(*s, 0);
}
}  // namespace

// Hands over two plain functions that take a sprite index, which lets the texture code ask about
// sprites without knowing their type.
void Sprite_InstallTexturePageResolver() { Texture_SetSpriteHooks(TextureSpriteHooks{SpriteExists, FirstFramePage}); }
