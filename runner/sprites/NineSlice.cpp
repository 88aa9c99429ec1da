#include "runner/sprites/NineSlice.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

using NineSliceData_Vertex = CNineSliceData::CachedVertex;

// Past this many tiles in one build the cache would grow without bound (a huge target size over
// one-pixel slices): such a size draws nothing.
constexpr size_t MAX_CACHED_VERTICES = size_t{6} << 18;

// Where a frame's pixels are: the crop rectangle inside the frame, the crop's corner on the
// texture, and the texture's texel size.
struct FrameSource {
    DeviceTexture* texture = nullptr;
    float cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    float pageX = 0, pageY = 0;
    float texelW = 0, texelH = 0;
};

bool FindFrameSource(const CSprite& s, int32_t frame, FrameSource* out) {
    if (size_t(frame) < s.frameItems.size() && s.frameItems[size_t(frame)] != nullptr) {
        const TexturePageEntry* e = s.frameItems[size_t(frame)];
        const int32_t page = TexturePageEntry_Word(e, TPE_PAGE);
        TextureRecord* r = Texture_Acquire(page, false, false, false, true);
        if (r == nullptr || r->texture == nullptr) return false;
        out->texture = r->texture;
        out->texelW = r->texelWidth, out->texelH = r->texelHeight;
        out->cropX = TexturePageEntry_Word(e, TPE_TARGET_X), out->cropY = TexturePageEntry_Word(e, TPE_TARGET_Y);
        out->cropW = TexturePageEntry_Word(e, TPE_TARGET_WIDTH), out->cropH = TexturePageEntry_Word(e, TPE_TARGET_HEIGHT);
        out->pageX = TexturePageEntry_Word(e, TPE_SOURCE_X), out->pageY = TexturePageEntry_Word(e, TPE_SOURCE_Y);
        return true;
    }
    if (!s.frameItems.empty() || size_t(frame) >= s.textures.size()) return false;
    const int32_t page = s.textures[size_t(frame)];
    if (!TextureLoadManager::RequestTexture(page, false, false, false, true)) return false;
    TextureRecord* r = Texture_GetRecord(page);
    if (r == nullptr || r->texture == nullptr) return false;
    out->texture = r->texture;
    out->texelW = r->texelWidth, out->texelH = r->texelHeight;
    out->cropW = float(s.width), out->cropH = float(s.height);
    return true;
}

// Source and target boundaries along one axis (frame pixels; target pixels from 0).
struct AxisCut {
    float source[4];
    float target[4];
};

AxisCut CutAxis(int32_t guideLow, int32_t guideHigh, float size, int32_t frameSize) {
    const float low = float(guideLow), high = float(guideHigh), frame = float(frameSize);
    float first, last, factor = 0;
    if (low > size) {
        first = size, last = 0;
    } else if (low + high > size) {
        first = low, last = size - low;
    } else {
        first = low, last = high;
        const float centre = frame - low - high;
        factor = centre > 0 ? (size - low - high) / centre : 0;
    }
    AxisCut c;
    c.source[0] = 0;
    c.source[1] = first;
    c.source[2] = (frame - high - low) + first;
    c.source[3] = c.source[2] + last;
    c.target[0] = 0;
    c.target[1] = first;
    c.target[2] = first + (c.source[2] - c.source[1]) * factor;
    c.target[3] = c.target[2] + last;
    return c;
}

// One quad in frame space: target rectangle and source rectangle (source left may pass right
// when a tile is mirrored).
struct SliceQuad {
    float x0, y0, x1, y1;
    float s0, t0, s1, t1;
};

// Clips one axis of a quad to the crop [low, high], moving the target edge by the same fraction.
bool ClipAxis(float* target0, float* target1, float* source0, float* source1, float low, float high) {
    const float span = *source1 - *source0;
    if (!(span > 0)) return false;
    const float scale = (*target1 - *target0) / span;
    if (*source0 < low) {
        *target0 += (low - *source0) * scale;
        *source0 = low;
    }
    if (*source1 > high) {
        *target1 -= (*source1 - high) * scale;
        *source1 = high;
    }
    return *source1 > *source0;
}

// Appends the tiles of one cell drawn in a repeating mode (1 repeat, 2 mirror, 3 blank).
template <typename Out>
bool AddTiledCell(const SliceQuad& cell, int32_t mode, const FrameSource& f, Out&& out) {
    const float stepW = cell.s1 - cell.s0, stepH = cell.t1 - cell.t0;
    const float cellW = cell.x1 - cell.x0, cellH = cell.y1 - cell.y0;
    if (!(stepW > 0) || !(stepH > 0) || !(cellW > 0) || !(cellH > 0)) return true;
    // The part of a whole tile that survives the crop, as offsets into the tile.
    float s0 = cell.s0, s1 = cell.s1, t0 = cell.t0, t1 = cell.t1;
    float dummy0 = 0, dummy1 = stepW;
    if (!ClipAxis(&dummy0, &dummy1, &s0, &s1, f.cropX, f.cropX + f.cropW)) return true;
    float dummy2 = 0, dummy3 = stepH;
    if (!ClipAxis(&dummy2, &dummy3, &t0, &t1, f.cropY, f.cropY + f.cropH)) return true;
    const float keepL = s0 - cell.s0, keepR = s1 - cell.s0, keepT = t0 - cell.t0, keepB = t1 - cell.t0;
    const double columns = mode == NINESLICE_BLANK ? 1 : std::ceil(double(cellW) / double(stepW));
    const double rows = mode == NINESLICE_BLANK ? 1 : std::ceil(double(cellH) / double(stepH));
    if (columns * rows * 6 > double(MAX_CACHED_VERTICES)) return false;
    for (int32_t j = 0; j < int32_t(rows); ++j) {
        const float ty = cell.y0 + float(j) * stepH;
        const float vy0 = ty + keepT, vy1 = std::min(ty + keepB, cell.y1);
        if (!(vy1 > vy0)) continue;
        for (int32_t k = 0; k < int32_t(columns); ++k) {
            const float tx = cell.x0 + float(k) * stepW;
            const float vx0 = tx + keepL, vx1 = std::min(tx + keepR, cell.x1);
            if (!(vx1 > vx0)) continue;
            SliceQuad q{vx0, vy0, vx1, vy1, cell.s0 + (vx0 - tx), cell.t0 + (vy0 - ty), cell.s0 + (vx1 - tx),
                        cell.t0 + (vy1 - ty)};
            if (mode == NINESLICE_MIRROR && (k & 1) != 0) q.s0 = cell.s1 - (vx0 - tx), q.s1 = cell.s1 - (vx1 - tx);
            if (mode == NINESLICE_MIRROR && (j & 1) != 0) q.t0 = cell.t1 - (vy0 - ty), q.t1 = cell.t1 - (vy1 - ty);
            if (!out(q)) return false;
        }
    }
    return true;
}

// The mode of cell (row, column): corners stretch; edges and centre by their slot.
int32_t CellMode(const int32_t modes[NINESLICE_SLOTS], int32_t row, int32_t column) {
    static constexpr int32_t SLOT[3][3] = {{-1, NINESLICE_TOP, -1},
                                           {NINESLICE_LEFT, NINESLICE_CENTRE, NINESLICE_RIGHT},
                                           {-1, NINESLICE_BOTTOM, -1}};
    const int32_t slot = SLOT[row][column];
    return slot < 0 ? NINESLICE_STRETCH : modes[slot];
}

// Six vertices of a quad in the corner order of the winding rule: the same signs give (top-left,
// top-right, bottom-left), (bottom-left, top-right, bottom-right); mixed signs the reverse turn.
template <typename Put>
void PutQuad(const SliceQuad& q, float signX, float signY, const FrameSource& f, Put&& put) {
    const float uL = (q.s0 - f.cropX + f.pageX) * f.texelW, uR = (q.s1 - f.cropX + f.pageX) * f.texelW;
    const float vT = (q.t0 - f.cropY + f.pageY) * f.texelH, vB = (q.t1 - f.cropY + f.pageY) * f.texelH;
    const NineSliceData_Vertex tl{q.x0 * signX, q.y0 * signY, uL, vT}, tr{q.x1 * signX, q.y0 * signY, uR, vT},
        bl{q.x0 * signX, q.y1 * signY, uL, vB}, br{q.x1 * signX, q.y1 * signY, uR, vB};
    if ((signX > 0) == (signY > 0)) {
        put(tl), put(tr), put(bl), put(bl), put(tr), put(br);
    } else {
        put(bl), put(tr), put(tl), put(br), put(tr), put(bl);
    }
}

uint32_t ColourWord(uint32_t colour, float alpha) {
    const float a = alpha * 255.0f;
    const uint32_t byte = a >= 256.0f ? 255u : !(a >= 0) ? 0u : uint32_t(a);
    return byte << 24 | (colour & 0xFFFFFFu);
}

// Places cached vertices (relative to the drawing origin) and writes them in batches of whole
// triangles no larger than the batch allows.
void Replay(const NineSliceData_Vertex* vertices, size_t count, DeviceTexture* texture, float x, float y, float ox,
            float oy, float angle, uint32_t colour) {
    const float z = Draw_GetCurrentDepth();
    const bool turned = angle != 0;
    const float radians = angle * 3.1415927f / 180.0f;
    const float s = turned ? std::sin(radians) : 0, c = turned ? std::cos(radians) : 1;
    const size_t batch = size_t(VertexBuilder_GetMaxVerts() / 3) * 3;
    for (size_t at = 0; at < count;) {
        const size_t n = std::min(batch, count - at);
        auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, uint32_t(n)));
        for (size_t i = 0; i < n; ++i) {
            const NineSliceData_Vertex& p = vertices[at + i];
            const float px = p.x - ox, py = p.y - oy;
            v[i] = Vertex24{p.u, p.v, colour, x + px * c + py * s, y - px * s + py * c, z};
        }
        at += n;
    }
}

ZKObjectBase* g_nineSlicePrototype = nullptr;

}  // namespace

// Defined with the script class's properties.
void NineSlice_InitScriptClass(CNineSliceData* object, ZKObjectBase** prototype);

CNineSliceData::CNineSliceData() : ZKObjectBase(OBJECT_KIND_NINESLICE) {
    // Born young, as every object a script makes (sprite_nineslice_create may be dropped at once);
    // the ones the data file's sprites carry are born old while it is read.
    TakeTableSlot();
    NineSlice_InitScriptClass(this, &g_nineSlicePrototype);
}

CNineSliceData::~CNineSliceData() { ObjectSlots_Release(this); }

void CNineSliceData::Free(bool keepSmallTable) { ReleaseVariables(keepSmallTable, nullptr); }

bool CNineSliceData::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}

bool CNineSliceData::AllStretch() const {
    for (int32_t mode : tileModes)
        if (mode != NINESLICE_STRETCH) return false;
    return true;
}

namespace {
// The frame index of a bitmap sprite wrapped into its frame count; false when nothing can draw.
bool NineSliceFrame(const CSprite& s, int32_t frame, int32_t* index) {
    if (s.kind != SPRITE_KIND_BITMAP || s.frameCount <= 0 || s.width <= 0 || s.height <= 0) return false;
    const int64_t r = int64_t(frame) % s.frameCount;
    *index = int32_t(r < 0 ? r + s.frameCount : r);
    return true;
}

// Cuts the frame for a target of |width| x |height| and hands every quad to `out` (false: stop).
// Stretch cells are clipped to the crop; the others tile. With `direct` every stretch cell gives
// a quad even when nothing of it shows, so that the nine cells always take 54 vertices.
template <typename Out>
bool CutFrame(const CNineSliceData& d, const CSprite& s, const FrameSource& f, float width, float height, bool direct,
              Out&& out) {
    const AxisCut cx = CutAxis(d.left, d.right, std::fabs(width), s.width);
    const AxisCut cy = CutAxis(d.top, d.bottom, std::fabs(height), s.height);
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            SliceQuad q{cx.target[column], cy.target[row], cx.target[column + 1], cy.target[row + 1],
                        cx.source[column], cy.source[row], cx.source[column + 1], cy.source[row + 1]};
            const int32_t mode = direct ? NINESLICE_STRETCH : CellMode(d.tileModes, row, column);
            if (mode == NINESLICE_HIDE) continue;
            if (mode == NINESLICE_REPEAT || mode == NINESLICE_MIRROR || mode == NINESLICE_BLANK) {
                if (!AddTiledCell(q, mode, f, out)) return false;
                continue;
            }
            // Stretch, and any other stored value.
            const bool x = ClipAxis(&q.x0, &q.x1, &q.s0, &q.s1, f.cropX, f.cropX + f.cropW);
            const bool y = ClipAxis(&q.y0, &q.y1, &q.t0, &q.t1, f.cropY, f.cropY + f.cropH);
            if (x && y) {
                if (!out(q)) return false;
            } else if (direct) {
                if (!out(SliceQuad{q.x0, q.y0, q.x0, q.y0, q.s0, q.t0, q.s0, q.t0})) return false;
            }
        }
    }
    return true;
}

inline float SignOf(float v) { return v < 0 ? -1.0f : 1.0f; }
}  // namespace

void CNineSliceData::Rebuild(float width, float height, int32_t frame, const CSprite& sprite) {
    m_cachedWidth = width, m_cachedHeight = height;
    m_cachedFrame = frame, m_cachedSprite = sprite.index;
    m_cache.clear();
    m_stale = false;
    FrameSource f;
    if (!FindFrameSource(sprite, frame, &f)) return;
    const float signX = SignOf(width), signY = SignOf(height);
    m_originX = std::fabs(width) / float(sprite.width) * float(sprite.originX) * signX;
    m_originY = std::fabs(height) / float(sprite.height) * float(sprite.originY) * signY;
    const bool complete = CutFrame(*this, sprite, f, width, height, false, [&](const SliceQuad& q) {
        if (m_cache.size() + 6 > MAX_CACHED_VERTICES) return false;
        // Doubling by hand keeps the rule visible: the cache never shrinks.
        if (m_cache.size() + 6 > m_cache.capacity()) m_cache.reserve(std::max<size_t>(1, m_cache.capacity() * 2) + 6);
        PutQuad(q, signX, signY, f, [&](const NineSliceData_Vertex& v) { m_cache.push_back(v); });
        return true;
    });
    if (!complete) m_cache.clear();
}

void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour, float alpha,
                          int32_t frame, const CSprite& sprite, Origin origin) {
    int32_t index;
    if (!NineSliceFrame(sprite, frame, &index) || !std::isfinite(width) || !std::isfinite(height)) return;
    if (width == 0 || height == 0) return;  // nothing to show
    const uint32_t word = ColourWord(colour, alpha);
    const float signX = SignOf(width), signY = SignOf(height);
    if (AllStretch()) {
        FrameSource f;
        if (!FindFrameSource(sprite, index, &f)) return;
        std::array<NineSliceData_Vertex, 54> vertices;
        size_t n = 0;
        CutFrame(*this, sprite, f, width, height, true, [&](const SliceQuad& q) {
            PutQuad(q, signX, signY, f, [&](const NineSliceData_Vertex& v) { vertices[n++] = v; });
            return true;
        });
        float ox = 0, oy = 0;
        if (origin == Origin::Kept) {
            ox = std::fabs(width) / float(sprite.width) * float(sprite.originX) * signX;
            oy = std::fabs(height) / float(sprite.height) * float(sprite.originY) * signY;
        }
        Replay(vertices.data(), n, f.texture, x, y, ox, oy, angle, word);
        return;
    }
    if (m_stale || width != m_cachedWidth || height != m_cachedHeight || index != m_cachedFrame ||
        sprite.index != m_cachedSprite)
        Rebuild(width, height, index, sprite);
    if (m_cache.empty()) return;
    FrameSource f;
    if (!FindFrameSource(sprite, m_cachedFrame, &f)) return;
    const bool kept = origin == Origin::Kept;
    Replay(m_cache.data(), m_cache.size(), f.texture, x, y, kept ? m_originX : 0, kept ? m_originY : 0, angle, word);
}

CNineSliceData* NineSlice_Copy(const CNineSliceData& source) {
    auto* copy = new CNineSliceData();
    copy->left = source.left, copy->top = source.top, copy->right = source.right, copy->bottom = source.bottom;
    copy->enabled = source.enabled;
    std::copy(std::begin(source.tileModes), std::end(source.tileModes), copy->tileModes);
    return copy;
}

CNineSliceData* Sprite_GetNineSlice(const CSprite& sprite) { return sprite.nineSlice; }

namespace {
bool HeldByAnySprite(const CNineSliceData* object) {
    for (int32_t i = 0; i < Sprite_Count(); ++i) {
        const CSprite* s = Sprite_Get(i);
        if (s != nullptr && s->nineSlice == object) return true;
    }
    return false;
}
}  // namespace

// The global object container keeps an attached object reachable (once, however many sprites
// share it); it lets the object go when the last sprite lets go. The object is never deleted here:
// a script may still hold it, and the collector decides when it is gone.
void Sprite_SetNineSlice(CSprite* sprite, CNineSliceData* nineSlice) {
    if (sprite == nullptr || sprite->nineSlice == nineSlice) return;
    CNineSliceData* previous = sprite->nineSlice;
    sprite->nineSlice = nineSlice;
    if (nineSlice != nullptr) ObjectContainer_Add(nineSlice);
    if (previous != nullptr && !HeldByAnySprite(previous)) GCRoots_Remove(previous);
}

void Sprite_ComputeBoundingBox(const CSprite& s, float xScale, float yScale, bool oldCollisions, float out[4]) {
    const float k = oldCollisions ? 1.0f : 0.0f;
    const float ax = std::fabs(xScale), ay = std::fabs(yScale);
    float l = s.bboxLeft, t = s.bboxTop, r = s.bboxRight + 1, b = s.bboxBottom + 1;
    const CNineSliceData* d = s.nineSlice;
    if (d != nullptr && d->enabled) {
        const float sw = float(s.width), sh = float(s.height);
        // The box covers the whole frame when its far edges are the frame's.
        const bool full = l == 0 && t == 0 && r == sw && b == sh;
        if (!full) {
            // Maps a box edge through the slices of one axis.
            auto map = [](float v, float low, float high, float frame, float target) {
                const float first = low > target ? target : low;
                const float centre = low > target ? 0 : std::max(0.0f, target - low - high);
                if (v <= low) return v;
                if (v >= frame - high) return v - (frame - high) + first + centre;
                const float span = frame - high - low;
                return span > 0 ? (v - low) / span * centre + first : first;
            };
            const float e = sw * ax, i = sh * ay;
            l = std::min(map(l, float(d->left), float(d->right), sw, e), e);
            r = std::min(map(r, float(d->left), float(d->right), sw, e), e);
            t = std::min(map(t, float(d->top), float(d->bottom), sh, i), i);
            b = std::min(map(b, float(d->top), float(d->bottom), sh, i), i);
        } else {
            l = t = 0;
            r *= ax, b *= ay;
        }
        l -= float(s.originX) * ax, r -= float(s.originX) * ax;
        t -= float(s.originY) * ay, b -= float(s.originY) * ay;
    } else {
        l = (l - float(s.originX)) * ax, r = (r - float(s.originX)) * ax;
        t = (t - float(s.originY)) * ay, b = (b - float(s.originY)) * ay;
    }
    if (xScale < 0) l = -l, r = -r;
    if (yScale < 0) t = -t, b = -b;
    out[0] = std::min(l, r), out[2] = std::max(l, r) - k;
    out[1] = std::min(t, b), out[3] = std::max(t, b) - k;
}

void NineSlice_ForgetScriptClass() { g_nineSlicePrototype = nullptr; }
