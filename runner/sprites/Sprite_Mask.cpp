/*
 * Builds, frees and hands out the one-bit-per-pixel collision masks of sprites, and works out
 * their bounding boxes. Masks come from two places: those built here from frame bitmaps, which
 * Sprite_GetMask prefers while masksBuilt is set, and those stored in the data file.
 * Sprite_SetCollisionMask settles the box first and then builds the masks, because the ellipse and
 * diamond shapes are drawn from the box. Sprite_CreatePreciseMasks builds from alpha alone, and
 * the bounds functions at the end change the box without touching masks that already exist.
 */
#include "runner/sprites/Sprite_Mask.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// frame mod count, wrapped into 0 .. count - 1 for negative frames.
int32_t Wrap(int32_t frame, int32_t count) {
    // The remainder keeps the sign of frame: -1 with 4 masks gives -1, then 3. The count must not
    // be 0.
    const int32_t m = frame % count;
    return m < 0 ? m + count : m;
}

uint32_t Alpha(uint32_t pixel) { return pixel >> 24; }

void SetBit(std::vector<uint8_t>& bits, int32_t rowBytes, int32_t x, int32_t y) {
    // Pixel x = 10 lands in byte 1 of its row, under bit 0x80 >> 2 = 0x20.
    const size_t at = size_t(y) * size_t(rowBytes) + size_t(x >> 3);
    if (at < bits.size()) bits[at] |= uint8_t(0x80u >> (x & 7));
}

// Sets every pixel of the box inside the shape; pixels outside the image are skipped.
template <typename Inside>
void FillShape(const CSprite& s, std::vector<uint8_t>& bits, Inside inside) {
    const int32_t left = std::max(0, int32_t(s.bboxLeft)), right = std::min(s.width - 1, int32_t(s.bboxRight));
    const int32_t top = std::max(0, int32_t(s.bboxTop)), bottom = std::min(s.height - 1, int32_t(s.bboxBottom));
    const float cx = (s.bboxLeft + s.bboxRight) / 2, cy = (s.bboxTop + s.bboxBottom) / 2;
    // The extra half pixel keeps the box's edge pixels inside. For a box from 0 to 4, cx is 2 and
    // rx 2.5, so pixel 0 gives -0.8; without it the result would be -1 and fail the test for less
    // than 1. It also keeps a box one pixel wide from dividing by zero.
    const float rx = cx - s.bboxLeft + 0.5f, ry = cy - s.bboxTop + 0.5f;
    // A box whose right lies a pixel or more left of its left, or likewise bottom above top, draws
    // nothing.
    if (!(rx > 0) || !(ry > 0)) return;
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            if (inside((float(x) - cx) / rx, (float(y) - cy) / ry)) SetBit(bits, s.RowBytes(), x, y);
}

// The rectangle of pixels with alpha above `above` in a bitmap; false when there is none.
bool OpaqueRect(const SpriteBitmap& b, uint32_t above, int32_t rect[4]) {
    // The rectangle (left, top, right, bottom) starts inverted, so the first pixel found sets all
    // four sides, and a still inverted one at the end means that none was found.
    rect[0] = rect[1] = std::numeric_limits<int32_t>::max();
    rect[2] = rect[3] = std::numeric_limits<int32_t>::min();
    const size_t available = b.pixels.size();
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x) {
            const size_t at = size_t(y) * size_t(b.width) + size_t(x);
            // Pixels missing from a short buffer count as transparent.
            if (at >= available || Alpha(b.pixels[at]) <= above) continue;
            rect[0] = std::min(rect[0], x), rect[1] = std::min(rect[1], y);
            rect[2] = std::max(rect[2], x), rect[3] = std::max(rect[3], y);
        }
    return rect[0] <= rect[2];
}

// Run-time sprites may also have frameItems, made from their bitmaps, so the bitmaps must be
// absent too.
bool HoldsDataFileFrames(const CSprite& s) { return !s.frameItems.empty() && s.frameBitmaps.empty(); }

}  // namespace

// The result borrows its bits from the sprite, so freeing or rebuilding the masks leaves an
// earlier result dangling.
SpriteMask Sprite_GetMask(const CSprite& s, int32_t frame) {
    SpriteMask mask;
    // A sprite without pixels has an empty mask: nothing inside it, nothing read.
    mask.width = std::max(s.width, 0);
    mask.height = std::max(s.height, 0);
    mask.rowBytes = s.RowBytes();
    // Both tests are needed: building for a sprite without frame bitmaps sets masksBuilt with no
    // masks in the list.
    if (s.masksBuilt && !s.masks.empty()) {
        const int32_t count = int32_t(s.masks.size());
        const SpriteMaskBits& m = s.masks[size_t(s.perFrameMasks ? Wrap(frame, count) : 0)];
        // A mask shorter than the sprite (never built so) is read only as far as it goes.
        if (mask.rowBytes > 0 && m.bits.size() < s.MaskBytes()) mask.height = int32_t(m.bits.size()) / mask.rowBytes;
        mask.bits = m.bits.data();
        return mask;
    }
    if (s.storedMasks == nullptr || s.storedMaskCount <= 0) return SpriteMask{};
    const int32_t i = s.perFrameMasks ? Wrap(frame, s.storedMaskCount) : 0;
    // Masks lie back to back: at 10 x 4 pixels a row takes 2 bytes and a mask 8, so with 3
    // per-frame masks frame 5 wraps to 2 and starts at byte 16.
    mask.bits = s.storedMasks + uint64_t(i) * s.MaskBytes();
    return mask;
}

// Stored masks are left alone, so Sprite_GetMask falls back to them afterwards.
void Sprite_FreeMasks(CSprite& s) {
    if (!s.masksBuilt) return;
    s.masks.clear();
    s.masksBuilt = false;
}

void Sprite_BuildMask(const CSprite& s, const SpriteMaskBits* merge, SpriteMaskBits& target, const SpriteBitmap& bitmap,
                      int32_t kind) {
    const int32_t rowBytes = s.RowBytes();
    // The target is cleared before merge is read, so the two must not be the same mask.
    target.bits.assign(size_t(s.MaskBytes()), 0);
    if (kind == MASK_PRECISE) {
        // Every byte is written; bits past the width stay clear. The tolerance plays no part.
        const int32_t w = std::min(s.width, bitmap.width), h = std::min(s.height, bitmap.height);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const size_t at = size_t(y) * size_t(bitmap.width) + size_t(x);
                if (at < bitmap.pixels.size() && Alpha(bitmap.pixels[at]) != 0) SetBit(target.bits, rowBytes, x, y);
            }
    } else if (kind == MASK_ELLIPSE) {
        FillShape(s, target.bits, [](float u, float v) { return u * u + v * v < 1; });
    } else if (kind == MASK_DIAMOND) {
        FillShape(s, target.bits, [](float u, float v) { return std::fabs(u) + std::fabs(v) < 1; });
    }
    if (merge != nullptr)
        for (size_t i = 0; i < target.bits.size() && i < merge->bits.size(); ++i) target.bits[i] |= merge->bits[i];
}

void Sprite_SetCollisionMask(CSprite& s, bool separate, int32_t bboxMode, const float rect[4], int32_t kind,
                             int32_t tolerance) {
    if (s.kind != SPRITE_KIND_BITMAP) return;
    Sprite_FreeMasks(s);
    // A sprite drawn from data-file pages has no pixels here to build from; it keeps its box and
    // stored masks.
    if (HoldsDataFileFrames(s)) return;
    s.bboxMode = bboxMode;
    if (bboxMode == BBOX_FULL_IMAGE) {
        s.bboxLeft = 0, s.bboxTop = 0, s.bboxRight = float(s.width - 1), s.bboxBottom = float(s.height - 1);
    } else if (bboxMode == BBOX_MANUAL) {
        // With a width of 32, a right side of 40 becomes 31 and a left side of -3 becomes 0. The
        // rect is read in manual mode only.
        auto limit = [](float v, int32_t most) { return std::min(std::max(v, 0.0f), float(most)); };
        s.bboxLeft = limit(rect[0], s.width - 1);
        s.bboxTop = limit(rect[1], s.height - 1);
        s.bboxRight = limit(rect[2], s.width - 1);
        s.bboxBottom = limit(rect[3], s.height - 1);
    } else if (bboxMode == BBOX_AUTOMATIC) {
        // Only the low byte counts, and alpha must exceed it: 0 accepts any visible pixel, 255
        // none.
        const uint32_t above = uint32_t(tolerance) & 0xFF;
        bool any = false;
        int32_t box[4] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(),
                          std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
        for (const SpriteBitmap& b : s.frameBitmaps) {
            int32_t r[4];
            if (!OpaqueRect(b, above, r)) continue;
            any = true;
            box[0] = std::min(box[0], r[0]), box[1] = std::min(box[1], r[1]);
            box[2] = std::max(box[2], r[2]), box[3] = std::max(box[3], r[3]);
        }
        if (any)
            s.bboxLeft = float(box[0]), s.bboxTop = float(box[1]), s.bboxRight = float(box[2]), s.bboxBottom = float(box[3]);
        else
            s.bboxLeft = s.bboxTop = s.bboxRight = s.bboxBottom = 0;
    }
    // A rectangle needs no bits, as the box describes it fully; the masks freed above stay absent.
    if (kind == MASK_RECTANGLE) return;
    const size_t frames = s.frameBitmaps.size();
    // The list gets its full size before the loop, so the pointer to mask 0 stays valid. Unless
    // separate, each later mask also takes in the bits of mask 0, which is finished first.
    s.masks.assign(frames, SpriteMaskBits{});
    for (size_t f = 0; f < frames; ++f)
        Sprite_BuildMask(s, separate || f == 0 ? nullptr : &s.masks[0], s.masks[f], s.frameBitmaps[f], kind);
    s.perFrameMasks = true;
    s.masksBuilt = true;
}

void Sprite_CreatePreciseMasks(CSprite& s) {
    Sprite_FreeMasks(s);
    if (!s.precise || !s.transparent || s.frameBitmaps.empty() || s.kind != SPRITE_KIND_BITMAP ||
        HoldsDataFileFrames(s))
        return;
    s.masks.assign(s.frameBitmaps.size(), SpriteMaskBits{});
    for (size_t f = 0; f < s.frameBitmaps.size(); ++f)
        Sprite_BuildMask(s, nullptr, s.masks[f], s.frameBitmaps[f], MASK_PRECISE);
    s.masksBuilt = true;
}

void Sprite_UpdateBoundsAndRadius(CSprite& s) {
    s.cullRadius = Sprite_CullRadius(s.originX, s.originY, s.width, s.height);
    // The radius above depends on size and origin, so it is refreshed even when a manual box is
    // kept.
    if (s.bboxMode == BBOX_MANUAL) return;
    const float w = float(s.width), h = float(s.height);
    if (!s.transparent || s.bboxMode == BBOX_FULL_IMAGE) {
        s.bboxLeft = 0, s.bboxTop = 0, s.bboxRight = w - 1, s.bboxBottom = h - 1;
        return;
    }
    if (s.frameCount == 0) {
        s.bboxLeft = s.bboxTop = s.bboxRight = s.bboxBottom = 0;
        return;
    }
    if (s.kind == SPRITE_KIND_VECTOR || s.bboxMode != BBOX_AUTOMATIC) return;
    // Frames that live only on texture pages would be read back first; without a read-back path
    // the box stays as it is rather than being made from no pixels.
    if (s.frameBitmaps.empty()) return;
    // Starts from opposite edges so that pixels pull the sides into place: at width 16 with
    // visible columns 3 to 9, left goes from 15 to 3 and right from 0 to 9.
    float left = w - 1, top = h - 1, right = 0, bottom = 0;
    for (const SpriteBitmap& b : s.frameBitmaps) {
        int32_t r[4];
        if (!OpaqueRect(b, 0, r)) continue;
        left = std::min(left, float(r[0])), top = std::min(top, float(r[1]));
        right = std::max(right, float(r[2])), bottom = std::max(bottom, float(r[3]));
    }
    s.bboxLeft = left, s.bboxTop = top, s.bboxRight = right, s.bboxBottom = bottom;
}

// Takes effect only once the mode is manual, and stores the values unclamped.
void Sprite_SetBBox(CSprite& s, float left, float top, float right, float bottom) {
    if (s.bboxMode != BBOX_MANUAL) return;
    s.bboxLeft = left, s.bboxTop = top, s.bboxRight = right, s.bboxBottom = bottom;
}

void Sprite_SetBBoxMode(CSprite& s, int32_t mode) {
    if (mode < BBOX_AUTOMATIC || mode > BBOX_MANUAL || mode == s.bboxMode) return;
    s.bboxMode = mode;
    // Switching to manual keeps the current box as the starting point; other modes may recompute
    // it.
    Sprite_UpdateBoundsAndRadius(s);
}
