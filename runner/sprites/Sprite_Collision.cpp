// The sprite tests visit only the overlap of the two boxes and stop at the first hit. Three ways
// of placing a pixel, cheapest first: integer offsets (unscaled, unrotated, on whole pixels: whole
// mask rows are compared 64 pixels at a time), scale only, and the full rotation.
//
// Positions reach int32 only through Trunc and Floor, which give a far-outside value for anything
// out of range (or NaN), so a wild instance never causes an overflowing conversion.
#include "runner/sprites/Sprite_Collision.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "runner/runtime/values/RValue_Compare.h"
#include "runner/sprites/Sprite_Mask.h"

namespace {

constexpr float INT_LIMIT = 2147483520.0f;  // the largest float below 2^31
constexpr int32_t OUTSIDE = std::numeric_limits<int32_t>::min();

int32_t Trunc(float v) { return v > -INT_LIMIT && v < INT_LIMIT ? int32_t(v) : OUTSIDE; }
int32_t Floor(float v) { return Trunc(std::floor(v)); }
int32_t Nearest(float v) { return Trunc(std::nearbyint(v)); }

float Epsilon() { return float(Math_GetEpsilon()); }
bool Near(float v, float target) { return std::fabs(v - target) <= Epsilon(); }

// The mask to test: none (solid) unless the sprite is precise.
SpriteMask MaskOf(const CSprite& s, int32_t frame) { return s.precise ? Sprite_GetMask(s, frame) : SpriteMask{}; }

// The local-pixel rule of one placement.
struct Placer {
    float sinT, cosT, sx, sy, ox, oy;
    Placer(const CSprite& s, const SpritePlacement& p) {
        const float theta = -p.angle * 3.1415927f / 180.0f;
        sinT = std::sin(theta), cosT = std::cos(theta);
        sx = p.xscale, sy = p.yscale;
        ox = float(s.originX), oy = float(s.originY);
    }
    void Rotated(float dx, float dy, float* lx, float* ly) const {
        *lx = (dy * sinT + dx * cosT) / sx + ox;
        *ly = (dy * cosT - dx * sinT) / sy + oy;
    }
};

bool InFrame(const CSprite& s, int32_t x, int32_t y) { return x >= 0 && x < s.width && y >= 0 && y < s.height; }

// A pixel (floored local position) inside the frame with its bit set.
bool Hit(const CSprite& s, const SpriteMask& mask, int32_t x, int32_t y) {
    return InFrame(s, x, y) && Sprite_MaskBitTest(mask, x, y);
}

// n (1..64) pixels of a mask row from column col, pixel col in the top bit; a missing mask is solid.
// Inside the row the eight bytes are loaded at once; at its ends byte by byte, with bytes outside
// the row read as clear.
uint64_t Window(const SpriteMask& m, int32_t row, int32_t col, int32_t n) {
    const uint64_t keep = ~0ull << (64 - n);
    if (m.bits == nullptr) return keep;
    if (row < 0 || row >= m.height) return 0;
    const uint8_t* line = m.bits + size_t(row) * size_t(m.rowBytes);
    const int32_t first = col >> 3, shift = col & 7;
    auto byte = [&](int32_t b) -> uint64_t { return b >= 0 && b < m.rowBytes ? line[b] : 0; };
    uint64_t high;
    if (first >= 0 && first + 8 <= m.rowBytes) {
        std::memcpy(&high, line + first, 8);
        high = __builtin_bswap64(high);
    } else {
        high = 0;
        for (int32_t b = first; b < first + 8; ++b) high = high << 8 | byte(b);
    }
    if (shift != 0) high = high << shift | byte(first + 8) >> (8 - shift);
    return high & keep;
}

// A sprite's test area in local pixels, [left, right) x [top, bottom).
struct Area {
    float left, top, right, bottom;
    explicit Area(const CSprite& s) {
        left = s.bboxLeft, top = s.bboxTop, right = s.bboxRight + 1, bottom = s.bboxBottom + 1;
        if (s.precise) {
            left = std::max(left, 0.0f), top = std::max(top, 0.0f);
            right = std::min(right, float(s.width)), bottom = std::min(bottom, float(s.height));
        }
    }
    bool Contains(float x, float y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// The bit at a local position already inside the sprite's area. Only a precise sprite has bits, and
// its area lies within the frame, so the position is not negative and truncation is the floor.
bool BitInArea(const SpriteMask& mask, float x, float y) {
    return mask.bits == nullptr || Sprite_MaskBitTest(mask, int32_t(x), int32_t(y));
}

bool WholePixel(float v) { return std::fabs(v) < 16777216.0f && std::floor(v) == v; }

// Both unscaled and unrotated on whole pixels: local pixel = sample pixel + (origin - position),
// exactly, so the overlap is a rectangle of mask rows compared 64 pixels at a time.
bool CollideAligned(const CSprite& a, const SpritePlacement& pa, const CSprite& b, const SpritePlacement& pb,
                    int64_t k0, int64_t k1, int64_t j0, int64_t j1) {
    const int64_t cax = int64_t(a.originX) - int64_t(pa.x), cay = int64_t(a.originY) - int64_t(pa.y);
    const int64_t cbx = int64_t(b.originX) - int64_t(pb.x), cby = int64_t(b.originY) - int64_t(pb.y);
    const Area areaA(a), areaB(b);
    // Samples k + 0.5 inside [left, right) in local terms: k from ceil(left - c - 0.5) to
    // ceil(right - c - 0.5) - 1.
    auto from = [](float edge, int64_t c) { return int64_t(std::ceil(double(edge) - double(c) - 0.5)); };
    k0 = std::max({k0, from(areaA.left, cax), from(areaB.left, cbx)});
    k1 = std::min({k1, from(areaA.right, cax) - 1, from(areaB.right, cbx) - 1});
    j0 = std::max({j0, from(areaA.top, cay), from(areaB.top, cby)});
    j1 = std::min({j1, from(areaA.bottom, cay) - 1, from(areaB.bottom, cby) - 1});
    if (k0 > k1 || j0 > j1) return false;
    const SpriteMask ma = MaskOf(a, pa.frame), mb = MaskOf(b, pb.frame);
    for (int64_t j = j0; j <= j1; ++j)
        for (int64_t k = k0; k <= k1; k += 64) {
            const int32_t n = int32_t(std::min<int64_t>(64, k1 - k + 1));
            if (Window(ma, int32_t(j + cay), int32_t(k + cax), n) & Window(mb, int32_t(j + cby), int32_t(k + cbx), n))
                return true;
        }
    return false;
}

// Both unrotated: a sample's local row depends only on its y and its local column only on its x,
// so the rows are placed once and a column outside either area is passed over whole.
bool CollideScaled(const CSprite& a, const SpritePlacement& pa, const SpriteMask& ma, const CSprite& b,
                   const SpritePlacement& pb, const SpriteMask& mb, float x0, float x1, float y0, float y1) {
    const Area areaA(a), areaB(b);
    constexpr int32_t OUT = -1;
    std::vector<int32_t> rowsA, rowsB;  // the local row of each sample row, OUT outside the area
    for (float sy = y0 + 0.5f; sy < y1; sy += 1) {
        const float ay = (sy - pa.y) / pa.yscale + float(a.originY), by = (sy - pb.y) / pb.yscale + float(b.originY);
        const bool inA = ay >= areaA.top && ay < areaA.bottom, inB = by >= areaB.top && by < areaB.bottom;
        // Rows are only kept for testing bits, which only a precise sprite (area inside the frame) has.
        rowsA.push_back(inA ? (ma.bits != nullptr ? int32_t(ay) : 0) : OUT);
        rowsB.push_back(inB ? (mb.bits != nullptr ? int32_t(by) : 0) : OUT);
    }
    for (float sx = x0 + 0.5f; sx < x1; sx += 1) {
        const float ax = (sx - pa.x) / pa.xscale + float(a.originX), bx = (sx - pb.x) / pb.xscale + float(b.originX);
        if (!(ax >= areaA.left && ax < areaA.right && bx >= areaB.left && bx < areaB.right)) continue;
        const int32_t colA = ma.bits != nullptr ? int32_t(ax) : 0, colB = mb.bits != nullptr ? int32_t(bx) : 0;
        for (size_t j = 0; j < rowsA.size(); ++j) {
            if (rowsA[j] == OUT || rowsB[j] == OUT) continue;
            if (Sprite_MaskBitTest(ma, colA, rowsA[j]) && Sprite_MaskBitTest(mb, colB, rowsB[j])) return true;
        }
    }
    return false;
}

}  // namespace

bool Sprite_CollideSpriteOld(const CSprite& a, const SpritePlacement& pa, const CSprite* other,
                             const SpritePlacement& pb) {
    if (other == nullptr) return false;
    const CSprite& b = *other;
    if (a.frameCount <= 0 || b.frameCount <= 0) return false;
    if (pa.xscale == 0 || pa.yscale == 0 || pb.xscale == 0 || pb.yscale == 0) return false;
    const int32_t left = Trunc(std::max(pa.left, pb.left)), right = Trunc(std::min(pa.right, pb.right));
    const int32_t top = Trunc(std::max(pa.top, pb.top)), bottom = Trunc(std::min(pa.bottom, pb.bottom));
    if (left == OUTSIDE || right == OUTSIDE || top == OUTSIDE || bottom == OUTSIDE) return false;
    const bool unscaled = Near(pa.xscale, 1) && Near(pa.yscale, 1) && Near(pb.xscale, 1) && Near(pb.yscale, 1);
    const bool rotated = !Near(pa.angle, 0) || !Near(pb.angle, 0);
    const SpriteMask ma = MaskOf(a, pa.frame), mb = MaskOf(b, pb.frame);
    const Placer qa(a, pa), qb(b, pb);
    // A negative scale mirrors about the position's pixel, which moves the sampled column by one.
    const float xa = pa.xscale < 0 ? pa.x - 1 : pa.x, ya = pa.yscale < 0 ? pa.y - 1 : pa.y;
    const float xb = pb.xscale < 0 ? pb.x - 1 : pb.x, yb = pb.yscale < 0 ? pb.y - 1 : pb.y;
    const int32_t rax = Nearest(pa.x), ray = Nearest(pa.y), rbx = Nearest(pb.x), rby = Nearest(pb.y);
    for (int64_t i = left; i <= right; ++i)
        for (int64_t j = top; j <= bottom; ++j) {
            int32_t ax, ay, bx, by;
            if (rotated) {
                float lx, ly;
                qa.Rotated(float(i) - xa, float(j) - ya, &lx, &ly);
                ax = Trunc(lx), ay = Trunc(ly);
                if (!(lx >= 0 && ly >= 0)) continue;
                qb.Rotated(float(i) - xb, float(j) - yb, &lx, &ly);
                bx = Trunc(lx), by = Trunc(ly);
                if (!(lx >= 0 && ly >= 0)) continue;
            } else if (!unscaled) {
                ax = Trunc((float(i) - xa) / pa.xscale + qa.ox), ay = Trunc((float(j) - ya) / pa.yscale + qa.oy);
                bx = Trunc((float(i) - xb) / pb.xscale + qb.ox), by = Trunc((float(j) - yb) / pb.yscale + qb.oy);
            } else {
                ax = int32_t(i - rax + a.originX), ay = int32_t(j - ray + a.originY);
                bx = int32_t(i - rbx + b.originX), by = int32_t(j - rby + b.originY);
            }
            if (Hit(a, ma, ax, ay) && Hit(b, mb, bx, by)) return true;
        }
    return false;
}

bool Sprite_CollideSprite(const CSprite& a, const SpritePlacement& pa, const CSprite* other,
                          const SpritePlacement& pb) {
    if (other == nullptr) return false;
    const CSprite& b = *other;
    if (pa.xscale == 0 || pa.yscale == 0 || pb.xscale == 0 || pb.yscale == 0) return false;
    const float x0 = std::floor(std::max(pa.left, pb.left)), x1 = std::ceil(std::min(pa.right, pb.right));
    const float y0 = std::floor(std::max(pa.top, pb.top)), y1 = std::ceil(std::min(pa.bottom, pb.bottom));
    if (!(x0 < x1) || !(y0 < y1) || std::fabs(x0) > INT_LIMIT || std::fabs(x1) > INT_LIMIT ||
        std::fabs(y0) > INT_LIMIT || std::fabs(y1) > INT_LIMIT)
        return false;
    const bool rotatedA = !Near(pa.angle, 0), rotatedB = !Near(pb.angle, 0);
    if (!rotatedA && !rotatedB && pa.xscale == 1 && pa.yscale == 1 && pb.xscale == 1 && pb.yscale == 1 &&
        WholePixel(pa.x) && WholePixel(pa.y) && WholePixel(pb.x) && WholePixel(pb.y))
        return CollideAligned(a, pa, b, pb, int64_t(x0), int64_t(x1) - 1, int64_t(y0), int64_t(y1) - 1);
    const Area areaA(a), areaB(b);
    const SpriteMask ma = MaskOf(a, pa.frame), mb = MaskOf(b, pb.frame);
    if (!rotatedA && !rotatedB) return CollideScaled(a, pa, ma, b, pb, mb, x0, x1, y0, y1);
    const Placer qa(a, pa), qb(b, pb);
    for (float sx = x0 + 0.5f; sx < x1; sx += 1) {
        // Unrotated sprites keep their local x for the whole column.
        const float fixedAx = (sx - pa.x) / pa.xscale + qa.ox, fixedBx = (sx - pb.x) / pb.xscale + qb.ox;
        for (float sy = y0 + 0.5f; sy < y1; sy += 1) {
            float ax = fixedAx, ay, bx = fixedBx, by;
            if (rotatedA)
                qa.Rotated(sx - pa.x, sy - pa.y, &ax, &ay);
            else
                ay = (sy - pa.y) / pa.yscale + qa.oy;
            if (!areaA.Contains(ax, ay)) continue;
            if (rotatedB)
                qb.Rotated(sx - pb.x, sy - pb.y, &bx, &by);
            else
                by = (sy - pb.y) / pb.yscale + qb.oy;
            if (!areaB.Contains(bx, by)) continue;
            if (BitInArea(ma, ax, ay) && BitInArea(mb, bx, by)) return true;
        }
    }
    return false;
}

bool Sprite_CollidePoint(const CSprite& s, const SpritePlacement& p, int32_t px, int32_t py) {
    if (s.frameCount <= 0) return false;
    float dx = float(px) - (p.x - 0.5f), dy = float(py) - (p.y - 0.5f);
    if (!(std::fabs(p.angle) < 0.0001f)) {
        const Placer q(s, p);
        const float rx = dy * q.sinT + dx * q.cosT, ry = dy * q.cosT - dx * q.sinT;
        dx = rx, dy = ry;
    }
    const int32_t lx = Floor(dx / p.xscale + float(s.originX)), ly = Floor(dy / p.yscale + float(s.originY));
    return Hit(s, MaskOf(s, p.frame), lx, ly);
}

namespace {

// The pixels of a rectangle clipped to the instance's box, each tested until one hits; `keep`
// chooses which pixels of the rectangle count.
template <typename Keep>
bool ScanRectangle(const CSprite& s, const SpritePlacement& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                   Keep keep) {
    const SpriteMask mask = MaskOf(s, p.frame);
    if (mask.bits == nullptr) return true;
    if (s.frameCount <= 0) return false;
    const int32_t left = std::max(Trunc(p.left), x1), right = std::min(Trunc(p.right), x2);
    const int32_t top = std::max(Trunc(p.top), y1), bottom = std::min(Trunc(p.bottom), y2);
    if (Trunc(p.left) == OUTSIDE || Trunc(p.top) == OUTSIDE) return false;
    const bool plain = p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001f;
    const Placer q(s, p);
    const float bx = p.x - 0.5f, by = p.y - 0.5f;
    for (int64_t i = left; i <= right; ++i)
        for (int64_t j = top; j <= bottom; ++j) {
            if (!keep(float(i), float(j))) continue;
            int32_t lx, ly;
            if (plain) {
                lx = Trunc(float(i) - bx + q.ox), ly = Trunc(float(j) - by + q.oy);
            } else {
                float fx, fy;
                q.Rotated(float(i) - bx, float(j) - by, &fx, &fy);
                lx = Floor(fx), ly = Floor(fy);
            }
            if (Hit(s, mask, lx, ly)) return true;
        }
    return false;
}

}  // namespace

bool Sprite_CollideRectangle(const CSprite& s, const SpritePlacement& p, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2) {
    return ScanRectangle(s, p, x1, y1, x2, y2, [](float, float) { return true; });
}

bool Sprite_CollideEllipse(const CSprite& s, const SpritePlacement& p, int32_t x1, int32_t y1, int32_t x2,
                           int32_t y2) {
    const float cx = (float(x1) + float(x2)) / 2, rx = (float(x2) - float(x1)) / 2;
    const float cy = (float(y1) + float(y2)) / 2, ry = (float(y2) - float(y1)) / 2;
    return ScanRectangle(s, p, x1, y1, x2, y2, [=](float i, float j) {
        const float u = (i - cx) / rx, v = (j - cy) / ry;
        return u * u + v * v <= 1;
    });
}

bool Sprite_CollideLine(const CSprite& s, const SpritePlacement& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const SpriteMask mask = MaskOf(s, p.frame);
    if (mask.bits == nullptr) return true;
    if (s.frameCount <= 0) return false;
    if (x1 == x2 || y1 == y2) return Sprite_CollideRectangle(s, p, x1, std::min(y1, y2), x2, std::max(y1, y2));
    const Placer q(s, p);
    const float bx = p.x - 0.5f, by = p.y - 0.5f;
    auto test = [&](float px, float py) {
        float fx, fy;
        q.Rotated(px - bx, py - by, &fx, &fy);
        return Hit(s, mask, Floor(fx), Floor(fy));
    };
    const float fx1 = float(x1), fy1 = float(y1), fx2 = float(x2), fy2 = float(y2);
    if (std::abs(int64_t(x2) - x1) < std::abs(int64_t(y2) - y1)) {
        // Steep: one point per row, from the end with the smaller y.
        const float sx = y1 < y2 ? fx1 : fx2, sy = std::min(fy1, fy2), ex = y1 < y2 ? fx2 : fx1;
        const float slope = (ex - sx) / (std::max(fy1, fy2) - sy);
        const int64_t from = std::max<int64_t>(Trunc(p.top), std::min(y1, y2));
        const int64_t to = std::min<int64_t>(Trunc(p.bottom), std::max(y1, y2));
        for (int64_t j = from; j <= to; ++j)
            if (test(sx + (float(j) - sy) * slope, float(j))) return true;
        return false;
    }
    const float slope = (fy2 - fy1) / (fx2 - fx1);
    const int64_t from = std::max<int64_t>(Trunc(p.left), x1), to = std::min<int64_t>(Trunc(p.right), x2);
    for (int64_t i = from; i <= to; ++i)
        if (test(float(i), fy1 + (float(i) - fx1) * slope)) return true;
    return false;
}
