/*
 * Gives bitmap sprites new pixel content: a whole copy of another sprite, appended frames, one
 * replacing frame, alpha taken from another sprite's brightness, or a drawn disc. The edits change
 * frameBitmaps first and then remake what follows from them, in the order textures, frame items,
 * bounds, masks. A whole copy carries over the source's fields and remakes only textures and frame
 * items. Added frames are resized to the sprite's width and height, which a sprite without frames
 * takes from the newcomer.
 */
#include "runner/sprites/Sprite_Copy.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "runner/graphics/state/Draw_State.h"
#include "runner/runtime/errors/Error.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Load.h"
#include "runner/sprites/Sprite_Mask.h"

namespace {

// Each target pixel reads the source pixel at its own position times source size over target size,
// rounded down: going from 4 columns to 2 reads columns 0 and 2, going from 2 to 4 reads 0, 0, 1,
// 1. The products are 64-bit so large sizes cannot overflow. A source whose pixel count does not
// match its size gives an all-zero bitmap of the requested size.
SpriteBitmap ResizedNearest(const SpriteBitmap& from, int32_t width, int32_t height) {
    SpriteBitmap to;
    to.width = width, to.height = height;
    to.pixels.assign(size_t(width) * size_t(height), 0);
    if (from.width <= 0 || from.height <= 0 || from.pixels.size() != size_t(from.width) * size_t(from.height)) return to;
    for (int32_t y = 0; y < height; ++y) {
        const size_t sy = size_t(int64_t(y) * from.height / height);
        for (int32_t x = 0; x < width; ++x) {
            const size_t sx = size_t(int64_t(x) * from.width / width);
            to.pixels[size_t(y) * size_t(width) + size_t(x)] = from.pixels[sy * size_t(from.width) + sx];
        }
    }
    return to;
}

}  // namespace

void Sprite_CopyFrom(CSprite& dest, const CSprite& source) {
    // Copying a sprite onto itself must stop here, since the next step would free the textures of
    // the source too.
    if (source.kind != SPRITE_KIND_BITMAP || &dest == &source) return;
    Sprite_FreeTextures(dest);
    CNineSliceData* const sourceSlices = source.nineSlice;
    CSprite copy = source;
    // The copy gets settings of its own, attached below through the one attach.
    copy.nineSlice = dest.nineSlice;
    copy.name = dest.name;
    copy.index = dest.index;
    copy.playbackSpeed = dest.playbackSpeed;
    copy.speedType = dest.speedType;
    copy.sequence = nullptr;
    copy.drawFailureSaid = false;  // the copy's frames say for themselves what they lack
    // The source's textures stay the source's: the copy makes its own from its bitmaps.
    copy.textures.clear();
    dest = std::move(copy);
    Sprite_SetNineSlice(&dest, sourceSlices != nullptr ? NineSlice_Copy(*sourceSlices) : nullptr);
    Sprite_MakeFrameTextures(dest);
    Sprite_MakeFrameItems(dest);
}

// Returns the new sprite's index, or -1 when the source does not exist. The name takes the table's
// count before the addition, so with 12 sprites it is "__newsprite12".
int32_t Sprite_Duplicate(int32_t spriteIndex) {
    const CSprite* source = Sprite_Get(spriteIndex);
    if (source == nullptr) return -1;
    CSprite empty;
    const std::string name = "__newsprite" + std::to_string(Sprite_Count());
    empty.name = name.c_str();
    const int32_t index = Sprite_Add(empty);
    // Sprite_Add may move the table; look both up again.
    Sprite_CopyFrom(*Sprite_Get(index), *Sprite_Get(spriteIndex));
    return index;
}

// True means that both sprites exist; Sprite_CopyFrom still leaves the destination alone when the
// source is not a bitmap sprite.
bool Sprite_Assign(int32_t destIndex, int32_t sourceIndex) {
    CSprite* dest = Sprite_Get(destIndex);
    const CSprite* source = Sprite_Get(sourceIndex);
    if (dest == nullptr || source == nullptr) return false;
    Sprite_CopyFrom(*dest, *source);
    return true;
}

bool Sprite_Merge(CSprite& dest, const CSprite& source) {
    if (dest.frameBitmaps.empty()) {
        Error_Report("sprite_merge() requires the destination sprite to have been duplicated");
        return false;
    }
    if (source.frameBitmaps.empty()) {
        Error_Report("sprite_merge() requires the source sprite to have been duplicated");
        return false;
    }
    // Must come before the resizing below, which uses the destination's size.
    if (dest.frameCount <= 0) dest.width = source.width, dest.height = source.height;
    // Copies first: the source may be the destination itself.
    std::vector<SpriteBitmap> added;
    added.reserve(source.frameBitmaps.size());
    for (const SpriteBitmap& b : source.frameBitmaps) added.push_back(ResizedNearest(b, dest.width, dest.height));
    // Brings the bitmaps in line with the frame count, so the added ones land right after the last
    // frame: 3 frames merged with 2 give 5, the new ones at 3 and 4.
    dest.frameBitmaps.resize(size_t(dest.frameCount < 0 ? 0 : dest.frameCount));
    for (SpriteBitmap& b : added) dest.frameBitmaps.push_back(std::move(b));
    dest.frameCount = int32_t(dest.frameBitmaps.size());
    Sprite_MakeFrameTextures(dest);
    Sprite_MakeFrameItems(dest);
    Sprite_UpdateBoundsAndRadius(dest);
    Sprite_CreatePreciseMasks(dest);
    return true;
}

namespace {
// The bitmaps decide the frame count, which is set before the other steps are handed the sprite.
void RebuildFrames(CSprite& sprite) {
    sprite.frameCount = int32_t(sprite.frameBitmaps.size());
    Sprite_MakeFrameTextures(sprite);
    Sprite_MakeFrameItems(sprite);
    Sprite_UpdateBoundsAndRadius(sprite);
    Sprite_CreatePreciseMasks(sprite);
}

// Surface pixels keep their alpha unless the background is removed, which works on opaque pixels.
void PrepareGrabbed(SpriteBitmap& frame, bool removeBackground, bool smooth) {
    if (removeBackground) SpriteBitmap_PrepareFromImage(frame, true, smooth, false);
}
}  // namespace

void Sprite_AddFrame(CSprite& sprite, SpriteBitmap frame, bool removeBackground, bool smooth) {
    PrepareGrabbed(frame, removeBackground, smooth);
    if (sprite.frameCount <= 0 || sprite.frameBitmaps.empty()) {
        sprite.width = frame.width, sprite.height = frame.height;
        sprite.frameBitmaps.clear();
    }
    sprite.frameBitmaps.resize(size_t(sprite.frameCount < 0 ? 0 : sprite.frameCount));
    sprite.frameBitmaps.push_back(ResizedNearest(frame, sprite.width, sprite.height));
    RebuildFrames(sprite);
}

void Sprite_SetSingleFrame(CSprite& sprite, SpriteBitmap frame, bool removeBackground, bool smooth, int32_t originX,
                           int32_t originY) {
    PrepareGrabbed(frame, removeBackground, smooth);
    Sprite_FreeTextures(sprite);
    sprite.kind = SPRITE_KIND_BITMAP;
    // The size is read after the preparation and before the frame is moved away.
    sprite.width = frame.width, sprite.height = frame.height;
    sprite.originX = originX, sprite.originY = originY;
    sprite.transparent = removeBackground;
    sprite.smooth = smooth;
    // The collision tests use a mask only for a precise sprite and treat others as solid.
    sprite.precise = true;
    sprite.frameItems.clear();
    sprite.ownItems.reset();
    sprite.frameBitmaps.clear();
    sprite.frameBitmaps.push_back(std::move(frame));
    RebuildFrames(sprite);
}

// Lowers alpha, never raises it: each pixel keeps the smaller of its own alpha and the source
// pixel's brightness. Pixels beyond the smaller of the two frames stay as they are.
void Sprite_SetAlphaFromSprite(CSprite& dest, const CSprite& source) {
    if (source.frameCount <= 0) return;
    if (dest.frameBitmaps.empty())
        return Error_Report("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    if (source.frameBitmaps.empty())
        return Error_Report("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
    // Copies first: the source may be the destination itself.
    const std::vector<SpriteBitmap> from = source.frameBitmaps;
    for (size_t i = 0; i < dest.frameBitmaps.size(); ++i) {
        SpriteBitmap& to = dest.frameBitmaps[i];
        // Source frames repeat when there are fewer of them: 2 frames serve 5 as 0, 1, 0, 1, 0.
        const SpriteBitmap& other = from[i % from.size()];
        const int32_t w = std::min(to.width, other.width), h = std::min(to.height, other.height);
        if (to.pixels.size() != size_t(to.width) * size_t(to.height) ||
            other.pixels.size() != size_t(other.width) * size_t(other.height))
            continue;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint32_t& p = to.pixels[size_t(y) * size_t(to.width) + size_t(x)];
                const uint32_t q = other.pixels[size_t(y) * size_t(other.width) + size_t(x)];
                // The plain average of the three low bytes, ignoring the source's alpha: 200, 50
                // and 100 give 116, so an alpha of 255 drops to 116 while one of 80 stays.
                const uint32_t brightness = ((q & 0xFF) + ((q >> 8) & 0xFF) + ((q >> 16) & 0xFF)) / 3;
                const uint32_t alpha = std::min(p >> 24, brightness);
                p = (p & 0x00FFFFFFu) | (alpha << 24);
            }
    }
    RebuildFrames(dest);
}

int32_t Sprite_FillDefaultAvatar(int32_t index) {
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return -1;
    constexpr int32_t SIDE = 64;
    constexpr double RADIUS = 32;
    SpriteBitmap frame;
    frame.width = frame.height = SIDE;
    frame.pixels.assign(size_t(SIDE) * SIDE, 0);
    // The colour word and a pixel hold red in the low byte alike.
    const uint32_t colour = Draw_GetColour();
    for (int32_t y = 0; y < SIDE; ++y)
        for (int32_t x = 0; x < SIDE; ++x) {
            // Measured from the pixel's centre, which keeps the disc symmetric: pixel (32, 0)
            // gives 0.25 + 992.25, within 1024, while the corner (0, 0) gives 1984.5 and stays
            // zero.
            const double dx = x + 0.5 - RADIUS, dy = y + 0.5 - RADIUS;
            if (dx * dx + dy * dy <= RADIUS * RADIUS) frame.pixels[size_t(y) * SIDE + size_t(x)] = colour;
        }
    Sprite_SetSingleFrame(*sprite, std::move(frame), false, false, 0, 0);
    return index;
}
