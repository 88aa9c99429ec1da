// Drawing a vector sprite's frame: its display list in order, clip masks counted in the stencil
// buffer, every shape transformed by its object's matrix and the sprite's placement and coloured
// by the object's colour transform and the sprite's blend colour and alpha. With anti-aliasing
// on, each mesh's fringe goes first: a strip from its edge out to a transparent outer edge.
// Geometry goes straight into the vertex batch; texture coordinates are one affine map of the
// untransformed points per fill.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/Vector_Sprite.h"

namespace {
// A namespace of its own: unity builds put this file beside others with helpers of these names.
namespace vecdraw {

constexpr size_t VECTOR_SCRATCH_POINTS = 65536;
// Stencil words as the state layer takes them.
constexpr uint32_t CMP_EQUAL = 3, CMP_ALWAYS = 8;
constexpr uint32_t OP_KEEP = 1, OP_INCR = 7, OP_DECR = 8;
constexpr uint32_t ADDRESS_WRAP = 0, ADDRESS_CLAMP = 1;

struct Point {
    float x, y;
};

// Transformed points and outer fringe points, shared by all vector drawing.
struct Scratch {
    std::vector<Point> inner = std::vector<Point>(VECTOR_SCRATCH_POINTS);
    std::vector<Point> outer = std::vector<Point>(VECTOR_SCRATCH_POINTS);
};
Scratch& Points() {
    static Scratch scratch;
    return scratch;
}

// u = a x + b y + tx, v = c x + d y + ty over untransformed points.
struct UVMap {
    float a = 0, b = 0, tx = 0, c = 0, d = 0, ty = 0;
};
// The map `m` followed by u' = u x su + ou, v' = v x sv + ov.
UVMap Then(const UVMap& m, float su, float ou, float sv, float ov) {
    return UVMap{m.a * su, m.b * su, m.tx * su + ou, m.c * sv, m.d * sv, m.ty * sv + ov};
}

// What a fill or a line draws with: the texture (null: untextured), its map and the two colours.
struct Paint {
    DeviceTexture* texture = nullptr;
    bool textured = false;
    UVMap uv;
    uint32_t inner = 0, outer = 0;
};

struct FrameDraw {
    const CSprite* sprite = nullptr;
    Matrix frame{};
    int32_t tint[4] = {};
    int32_t fringeTint[4] = {};
    bool antialias = false;
    float level = 1;
    // With a user shader, solid fills sample the first frame item's corner.
    DeviceTexture* solidTexture = nullptr;
    float solidU = 0, solidV = 0;
};

uint8_t Clamp255(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }
uint32_t Word(const uint8_t ch[4]) {
    return uint32_t(ch[0]) | uint32_t(ch[1]) << 8 | uint32_t(ch[2]) << 16 | uint32_t(ch[3]) << 24;
}
// A solid colour through the blend tint and the object's colour transform.
uint32_t SolidColour(const VectorColour& c, const int32_t tint[4], const int32_t mul[4], const int32_t add[4]) {
    const int64_t base[4] = {c.r, c.g, c.b, c.a};
    uint8_t out[4];
    for (int k = 0; k < 4; ++k) out[k] = Clamp255(((mul[k] * ((base[k] * tint[k]) >> 8)) >> 8) + add[k]);
    return Word(out);
}
// The vertex colour of a textured fill: the tint through the colour transform.
uint32_t TexturedColour(const int32_t tint[4], const int32_t mul[4], const int32_t add[4]) {
    uint8_t out[4];
    for (int k = 0; k < 4; ++k) out[k] = Clamp255(((int64_t(mul[k]) * tint[k]) >> 8) + add[k]);
    return Word(out);
}

// A page ready to draw from, with its size; null while it loads.
TextureRecord* ReadyPage(int32_t page) {
    if (page < 0 || !TextureLoadManager::RequestTexture(page, false, false, false, true)) return nullptr;
    TextureRecord* r = Texture_GetRecord(page);
    return r != nullptr && r->texture != nullptr && r->width > 0 && r->height > 0 ? r : nullptr;
}
const TexturePageEntry* FrameItem(const CSprite& s, int32_t index) {
    return index >= 0 && size_t(index) < s.frameItems.size() ? s.frameItems[size_t(index)] : nullptr;
}
float ItemWord(const TexturePageEntry* e, int word) { return float(TexturePageEntry_Word(e, word)); }

// One part of a mesh (its fill or its lines) as the emitter reads it.
struct MeshPart {
    const std::vector<float>& points;
    const std::vector<uint16_t>& triangles;
    const std::vector<uint16_t>& edges;
    const std::vector<float>& fringe;
};

void WriteVertex(void* at, size_t i, const Paint& p, const Point& screen, float sx, float sy, uint32_t colour, float z) {
    if (p.textured) {
        const float u = p.uv.a * sx + p.uv.b * sy + p.uv.tx, v = p.uv.c * sx + p.uv.d * sy + p.uv.ty;
        static_cast<Vertex24*>(at)[i] = Vertex24{u, v, colour, screen.x, screen.y, z};
    } else {
        static_cast<Vertex16*>(at)[i] = Vertex16{screen.x, screen.y, z, colour};
    }
}

// Transforms the part's points (and with the fringe its outer points) into the scratch buffers.
// False, with the line, when a fill holds more than the buffers do.
bool TransformPart(const MeshPart& part, const Matrix& t, float fringeScale, bool fringe, bool isFill) {
    size_t count = part.points.size() / 2, outerCount = part.fringe.size() / 2;
    if (isFill && count > VECTOR_SCRATCH_POINTS) {
        DebugConsole->Printf("SWF subshape has too many verts!!");
        return false;
    }
    if (isFill && fringe && outerCount > VECTOR_SCRATCH_POINTS) {
        DebugConsole->Printf("SWF subshape has too many aa verts!!");
        return false;
    }
    count = std::min(count, VECTOR_SCRATCH_POINTS);
    outerCount = std::min(outerCount, VECTOR_SCRATCH_POINTS);
    // Locals, so the compiler need not reload the matrix after every store.
    const float m0 = t[0], m1 = t[1], m4 = t[4], m5 = t[5], m12 = t[12], m13 = t[13];
    Point* __restrict inner = Points().inner.data();
    const float* __restrict p = part.points.data();
    for (size_t i = 0; i < count; ++i) {
        const float x = p[2 * i], y = p[2 * i + 1];
        inner[i] = Point{x * m0 + y * m4 + m12, x * m1 + y * m5 + m13};
    }
    if (!fringe) return true;
    Point* __restrict outer = Points().outer.data();
    const float* __restrict f = part.fringe.data();
    for (size_t i = 0; i < outerCount && i < count; ++i) {
        const float dx = f[2 * i] * fringeScale, dy = f[2 * i + 1] * fringeScale;
        outer[i] = Point{inner[i].x + dx * m0 + dy * m4, inner[i].y + dx * m1 + dy * m5};
    }
    return true;
}

// The fringe strip, then the triangles, in batches the vertex builder can take.
void EmitPart(const MeshPart& part, const Paint& paint, float fringeScale, bool fringe) {
    const Scratch& s = Points();
    const float* p = part.points.data();
    const float* f = part.fringe.data();
    const uint32_t format = paint.textured ? 24u : 16u;
    const float z = Draw_GetCurrentDepth();
    auto innerSource = [&](uint16_t i, float* x, float* y) { *x = p[2 * i], *y = p[2 * i + 1]; };
    auto outerSource = [&](uint16_t i, float* x, float* y) {
        *x = p[2 * i] + f[2 * i] * fringeScale, *y = p[2 * i + 1] + f[2 * i + 1] * fringeScale;
    };
    const size_t edges = part.edges.size() / 2;
    if (fringe && edges > 0) {
        const size_t perBatch = VertexBuilder_GetMaxVerts() / 6;
        for (size_t first = 0; first < edges; first += perBatch) {
            const size_t n = std::min(perBatch, edges - first);
            void* v = VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, paint.texture, format, uint32_t(n * 6));
            for (size_t e = 0; e < n; ++e) {
                const uint16_t i0 = part.edges[2 * (first + e)], i1 = part.edges[2 * (first + e) + 1];
                float x0, y0, x1, y1, ox0, oy0, ox1, oy1;
                innerSource(i0, &x0, &y0), innerSource(i1, &x1, &y1);
                outerSource(i0, &ox0, &oy0), outerSource(i1, &ox1, &oy1);
                WriteVertex(v, e * 6 + 0, paint, s.inner[i0], x0, y0, paint.inner, z);
                WriteVertex(v, e * 6 + 1, paint, s.inner[i1], x1, y1, paint.inner, z);
                WriteVertex(v, e * 6 + 2, paint, s.outer[i0], ox0, oy0, paint.outer, z);
                WriteVertex(v, e * 6 + 3, paint, s.outer[i0], ox0, oy0, paint.outer, z);
                WriteVertex(v, e * 6 + 4, paint, s.inner[i1], x1, y1, paint.inner, z);
                WriteVertex(v, e * 6 + 5, paint, s.outer[i1], ox1, oy1, paint.outer, z);
            }
        }
    }
    const size_t triangles = part.triangles.size() / 3;
    const size_t perBatch = VertexBuilder_GetMaxVerts() / 3;
    for (size_t first = 0; first < triangles; first += perBatch) {
        const size_t n = std::min(perBatch, triangles - first);
        void* v = VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, paint.texture, format, uint32_t(n * 3));
        const uint16_t* __restrict index = part.triangles.data() + first * 3;
        if (!paint.textured) {
            // The common case: a flat colour, no texture coordinates.
            auto* __restrict out = static_cast<Vertex16*>(v);
            const Point* __restrict inner = s.inner.data();
            const uint32_t colour = paint.inner;
            for (size_t k = 0; k < n * 3; ++k) {
                const Point q = inner[index[k]];
                out[k] = Vertex16{q.x, q.y, z, colour};
            }
            continue;
        }
        for (size_t k = 0; k < n * 3; ++k) {
            float x, y;
            innerSource(index[k], &x, &y);
            WriteVertex(v, k, paint, s.inner[index[k]], x, y, paint.inner, z);
        }
    }
}

struct ObjectDraw {
    const FrameDraw* frame;
    const VectorObject* object;
    Matrix transform;
    float fringeScale;
    bool fringe;
};

// A solid colour's paint: untextured, or the first frame item's corner under a user shader.
Paint SolidPaint(const ObjectDraw& o, const VectorColour& colour) {
    const FrameDraw& f = *o.frame;
    Paint p;
    p.inner = SolidColour(colour, f.tint, o.object->multiply, o.object->add);
    p.outer = SolidColour(colour, f.fringeTint, o.object->multiply, o.object->fringeAdd);
    if (f.solidTexture != nullptr) {
        p.texture = f.solidTexture, p.textured = true;
        p.uv = UVMap{0, 0, f.solidU, 0, 0, f.solidV};
    }
    return p;
}

Paint TexturedPaint(const ObjectDraw& o, DeviceTexture* texture, const UVMap& uv) {
    const FrameDraw& f = *o.frame;
    Paint p;
    p.texture = texture, p.textured = true, p.uv = uv;
    p.inner = TexturedColour(f.tint, o.object->multiply, o.object->add);
    p.outer = TexturedColour(f.fringeTint, o.object->multiply, o.object->fringeAdd);
    return p;
}

void SetAddressing(uint32_t mode) {
    RenderState().SetSamplerState(0, SS_ADDRESSU, mode);
    RenderState().SetSamplerState(0, SS_ADDRESSV, mode);
}

enum class FillResult { Drawn, NoFill, PageNotReady };

// The paint of a fill style; NoFill when the style fills nothing, PageNotReady when its page is
// still loading (the rest of the subshape waits for a later frame).
FillResult FillPaint(const ObjectDraw& o, const VectorFillStyle& style, Paint* out) {
    const CSprite& sprite = *o.frame->sprite;
    const UVMap matrix{style.a, style.b, style.tx, style.c, style.d, style.ty};
    if (style.kind == VECTOR_FILL_SOLID) {
        *out = SolidPaint(o, style.colour);
        return FillResult::Drawn;
    }
    if (style.kind == VECTOR_FILL_GRADIENT) {
        // The 32768-unit gradient square onto 0..1.
        const UVMap square = Then(matrix, 1 / 32768.0f, 0.5f, 1 / 32768.0f, 0.5f);
        if (const TexturePageEntry* item = FrameItem(sprite, style.itemIndex)) {
            const TextureRecord* page = ReadyPage(TexturePageEntry_Word(item, TPE_PAGE));
            if (page == nullptr) return FillResult::PageNotReady;
            const float pw = page->width, ph = page->height;
            *out = TexturedPaint(o, page->texture,
                                 Then(square, (ItemWord(item, TPE_SOURCE_WIDTH) - 1) / pw, ItemWord(item, TPE_SOURCE_X) / pw,
                                      (ItemWord(item, TPE_SOURCE_HEIGHT) - 1) / ph, ItemWord(item, TPE_SOURCE_Y) / ph));
        } else {
            const TextureRecord* ramp = ReadyPage(style.ramp);
            if (ramp == nullptr) return FillResult::NoFill;
            *out = TexturedPaint(o, ramp->texture, square);
        }
        SetAddressing(ADDRESS_CLAMP);
        return FillResult::Drawn;
    }
    if (style.kind != VECTOR_FILL_BITMAP || style.bitmapEntry < 0) return FillResult::NoFill;
    const VectorEntry& bitmap = sprite.vector->entries[size_t(style.bitmapEntry)];
    if (bitmap.kind != VECTOR_ENTRY_BITMAP) return FillResult::NoFill;
    if (const TexturePageEntry* item = FrameItem(sprite, bitmap.itemIndex)) {
        const TextureRecord* page = ReadyPage(TexturePageEntry_Word(item, TPE_PAGE));
        if (page == nullptr) return FillResult::PageNotReady;
        const float pw = page->width, ph = page->height;
        const float ix = ItemWord(item, TPE_SOURCE_X), iy = ItemWord(item, TPE_SOURCE_Y);
        const float iw = ItemWord(item, TPE_SOURCE_WIDTH), ih = ItemWord(item, TPE_SOURCE_HEIGHT);
        const float ow = ItemWord(item, TPE_BOUNDING_WIDTH), oh = ItemWord(item, TPE_BOUNDING_HEIGHT);
        if (iw <= 0 || ih <= 0 || ow <= 0 || oh <= 0) return FillResult::NoFill;
        const float su = iw / ow / pw, sv = ih / oh / ph;
        *out = TexturedPaint(o, page->texture, Then(matrix, su, ix * ow / iw * su, sv, iy * oh / ih * sv));
    } else {
        const TextureRecord* page = ReadyPage(bitmap.texture);
        if (page == nullptr || bitmap.width <= 0 || bitmap.height <= 0) return FillResult::NoFill;
        *out = TexturedPaint(o, page->texture, Then(matrix, 1.0f / float(bitmap.width), 0, 1.0f / float(bitmap.height), 0));
    }
    SetAddressing((style.fillMode & ~2) != 0 ? ADDRESS_CLAMP : ADDRESS_WRAP);
    return FillResult::Drawn;
}

// False when the rest of the subshape must wait (a page still loading).
bool DrawMesh(const ObjectDraw& o, const VectorSubshape& sub, const VectorMesh& mesh) {
    const MeshPart fill{mesh.fillPoints, mesh.fillTriangles, mesh.fillEdges, mesh.fillFringe};
    const MeshPart lines{mesh.linePoints, mesh.lineTriangles, mesh.lineEdges, mesh.lineFringe};
    if (mesh.fillStyle >= 0 && !mesh.fillTriangles.empty()) {
        if (!TransformPart(fill, o.transform, o.fringeScale, o.fringe, true)) return true;  // whole mesh skipped
        Paint paint;
        const FillResult result = FillPaint(o, sub.fills[size_t(mesh.fillStyle)], &paint);
        if (result == FillResult::PageNotReady) return false;
        if (result == FillResult::Drawn) EmitPart(fill, paint, o.fringeScale, o.fringe);
    }
    if (mesh.lineStyle >= 0 && !mesh.lineTriangles.empty()) {
        TransformPart(lines, o.transform, o.fringeScale, o.fringe, false);
        EmitPart(lines, SolidPaint(o, sub.lineColours[size_t(mesh.lineStyle)]), o.fringeScale, o.fringe);
    }
    return true;
}

// Screen pixels per shape unit along the transformed axes give the fringe's width of one pixel.
float FringeScale(const Matrix& t, float level) {
    Matrix wvp;
    Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, &wvp);
    const ViewportRect viewport = Display_GetViewport();
    auto project = [&](float x, float y, float* sx, float* sy) {
        const float px = x * t[0] + y * t[4] + t[12], py = x * t[1] + y * t[5] + t[13];
        const float cx = px * wvp[0] + py * wvp[4] + wvp[12], cy = px * wvp[1] + py * wvp[5] + wvp[13];
        float w = px * wvp[3] + py * wvp[7] + wvp[15];
        if (w == 0) w = 1;
        *sx = cx / w * float(viewport.w) * 0.5f, *sy = cy / w * float(viewport.h) * 0.5f;
    };
    float ox, oy, xx, xy, yx, yy;
    project(0, 0, &ox, &oy), project(1, 0, &xx, &xy), project(0, 1, &yx, &yy);
    const float longer = std::max(std::hypot(xx - ox, xy - oy), std::hypot(yx - ox, yy - oy));
    const float half = longer / 2;
    return (half > 0 ? 1 / half : 1) * level;
}

// A x B for matrices that only hold a 2D linear part and a translation (every vector transform):
// the product's other elements are those of the identity.
Matrix Compose2D(const Matrix& a, const Matrix& b) {
    Matrix m = Matrix_Identity();
    m[0] = a[0] * b[0] + a[1] * b[4];
    m[1] = a[0] * b[1] + a[1] * b[5];
    m[4] = a[4] * b[0] + a[5] * b[4];
    m[5] = a[4] * b[1] + a[5] * b[5];
    m[12] = a[12] * b[0] + a[13] * b[4] + b[12];
    m[13] = a[12] * b[1] + a[13] * b[5] + b[13];
    return m;
}

void DrawObject(const FrameDraw& f, const VectorObject& object, bool fringe) {
    ObjectDraw o{&f, &object, Compose2D(object.transform, f.frame), 1, fringe};
    if (fringe) o.fringeScale = FringeScale(o.transform, f.level);
    if (object.drawn == 0) return;
    const VectorEntry& entry = f.sprite->vector->entries[size_t(object.entry)];
    if (entry.kind != VECTOR_ENTRY_SHAPE) return;
    for (const VectorSubshape& sub : entry.subshapes)
        for (const VectorMesh& mesh : sub.meshes)
            if (!DrawMesh(o, sub, mesh)) break;
}

struct SavedStates {
    uint32_t addressU, addressV, reference, enable, compare, pass, colourWrite, depthWrite;
};
SavedStates SaveStates() {
    RenderStateManager& rs = RenderState();
    return SavedStates{rs.GetSamplerState(0, SS_ADDRESSU), rs.GetSamplerState(0, SS_ADDRESSV),
                       rs.GetRenderState(RS_STENCILREF),   rs.GetRenderState(RS_STENCILENABLE),
                       rs.GetRenderState(RS_STENCILFUNC),  rs.GetRenderState(RS_STENCILPASS),
                       rs.GetRenderState(RS_COLORWRITEENABLE), rs.GetRenderState(RS_ZWRITEENABLE)};
}
void RestoreStates(const SavedStates& s) {
    RenderStateManager& rs = RenderState();
    rs.SetSamplerState(0, SS_ADDRESSU, s.addressU);
    rs.SetSamplerState(0, SS_ADDRESSV, s.addressV);
    rs.SetRenderState(RS_STENCILREF, s.reference);
    rs.SetRenderState(RS_STENCILENABLE, s.enable);
    rs.SetRenderState(RS_STENCILFUNC, s.compare);
    rs.SetRenderState(RS_STENCILPASS, s.pass);
    rs.SetRenderState(RS_COLORWRITEENABLE, s.colourWrite);
    rs.SetRenderState(RS_ZWRITEENABLE, s.depthWrite);
}

// Mask drawing writes the stencil only.
void MaskWrites(uint32_t pass) {
    RenderStateManager& rs = RenderState();
    rs.SetRenderState(RS_STENCILFUNC, CMP_ALWAYS);
    rs.SetRenderState(RS_STENCILPASS, pass);
    rs.SetRenderState(RS_COLORWRITEENABLE, 0);
    rs.SetRenderState(RS_ZWRITEENABLE, 0);
}
// Content drawing tests the stencil against the open count.
void ContentWrites(const SavedStates& saved, size_t open) {
    RenderStateManager& rs = RenderState();
    rs.SetRenderState(RS_STENCILREF, uint32_t(open));
    rs.SetRenderState(RS_STENCILFUNC, CMP_EQUAL);
    rs.SetRenderState(RS_STENCILPASS, OP_KEEP);
    rs.SetRenderState(RS_COLORWRITEENABLE, saved.colourWrite);
    rs.SetRenderState(RS_ZWRITEENABLE, saved.depthWrite);
}

void CloseMask(const FrameDraw& f, const SavedStates& saved, std::vector<const VectorObject*>& open, size_t at) {
    MaskWrites(OP_DECR);
    DrawObject(f, *open[at], false);
    open.erase(open.begin() + std::ptrdiff_t(at));
    ContentWrites(saved, open.size());
}

FrameDraw Placement(const CSprite& s, float originX, float originY, float x, float y, float xScale, float yScale,
                    float angle, uint32_t colour, float alpha) {
    FrameDraw f;
    f.sprite = &s;
    const float scaled = alpha * 255.0f;
    const int32_t alphaByte = scaled >= 255 ? 255 : scaled > 0 ? int32_t(scaled) : 0;
    const int32_t r = int32_t(colour & 0xFF), g = int32_t(colour >> 8 & 0xFF), b = int32_t(colour >> 16 & 0xFF);
    const int32_t tint[4] = {r, g, b, alphaByte}, fringeTint[4] = {r, g, b, 0};
    std::copy_n(tint, 4, f.tint);
    std::copy_n(fringeTint, 4, f.fringeTint);
    // Moved by the origin (in shape units), scaled to pixels, turned, placed.
    Matrix move = Matrix_Identity(), turn;
    move[12] = -originX / 0.05f * xScale * 0.05f, move[13] = -originY / 0.05f * yScale * 0.05f;
    move[0] = xScale * 0.05f, move[5] = yScale * 0.05f;
    Matrix_BuildRotationZ(&turn, angle);
    turn[12] = x, turn[13] = y;
    f.frame = Compose2D(move, turn);
    const SpriteDrawSettings& settings = Sprite_DrawSettings();
    f.antialias = settings.vectorAntialias;
    f.level = std::clamp(settings.vectorAntialiasLevel, 0.0f, 1.0f);
    if (Shader_Current() != nullptr) {
        if (const TexturePageEntry* item = FrameItem(s, 0)) {
            if (const TextureRecord* page = ReadyPage(TexturePageEntry_Word(item, TPE_PAGE))) {
                f.solidTexture = page->texture;
                f.solidU = ItemWord(item, TPE_SOURCE_X) / float(page->width);
                f.solidV = ItemWord(item, TPE_SOURCE_Y) / float(page->height);
            }
        }
    }
    return f;
}

}  // namespace vecdraw
}  // namespace

void Vector_DrawFrame(const CSprite& s, int32_t frame, float originX, float originY, float x, float y, float xScale,
                      float yScale, float angle, uint32_t colour, float alpha) {
    if (s.vector == nullptr || s.vector->entries.empty() || s.vector->timeline.frames.empty()) return;
    const std::vector<VectorFrame>& frames = s.vector->timeline.frames;
    int64_t index = int64_t(frame) % int64_t(frames.size());
    if (index < 0) index += int64_t(frames.size());
    const vecdraw::FrameDraw f = vecdraw::Placement(s, originX, originY, x, y, xScale, yScale, angle, colour, alpha);
    const vecdraw::SavedStates saved = vecdraw::SaveStates();
    RenderStateManager& rs = RenderState();
    std::vector<const VectorObject*> open;
    for (const VectorObject& object : frames[size_t(index)].objects) {
        for (size_t k = open.size(); k-- > 0;)
            if (open[k]->clipDepth < object.depth) vecdraw::CloseMask(f, saved, open, k);
        const bool mask = object.clipDepth > 0;
        if (mask) {
            open.push_back(&object);
            rs.SetRenderState(RS_STENCILENABLE, 1);
            vecdraw::MaskWrites(vecdraw::OP_INCR);
        }
        if (open.empty()) rs.SetRenderState(RS_STENCILENABLE, 0);
        vecdraw::DrawObject(f, object, f.antialias && !mask);
        if (mask) vecdraw::ContentWrites(saved, open.size());
    }
    while (!open.empty()) vecdraw::CloseMask(f, saved, open, open.size() - 1);
    vecdraw::RestoreStates(saved);
}

void Vector_DrawTiled(const CSprite& s, int32_t frame, float x, float y, float xScale, float yScale, bool tileAcross,
                      bool tileDown, float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                      float alpha) {
    if (xScale == 0 || yScale == 0) return;
    // One axis: the first tile's drawing position and the tile count. An axis not tiled draws its
    // one tile at the given position.
    auto axis = [](float at, float scale, int32_t size, int32_t origin, bool tiled, float start, float length,
                   float* first, int64_t* count) {
        const float w = std::fabs(scale) * float(size);
        const float o = float(origin) * scale + (scale < 0 ? w : 0);
        *first = at, *count = 1;
        if (!tiled || !(w > 0)) return;
        const float c = std::fmod(std::fmod(at - start - o, w) + w, w);
        *first = o + start + (c > 0 ? c - w : c);
        const double n = std::ceil(double(length) / double(w)) + 1;
        *count = n >= 1 && n <= double(VECTOR_MAX_TILES_PER_AXIS) ? int64_t(n) : 0;
    };
    float firstX, firstY;
    int64_t columns, rows;
    axis(x, xScale, s.width, s.originX, tileAcross, areaLeft, areaWidth, &firstX, &columns);
    axis(y, yScale, s.height, s.originY, tileDown, areaTop, areaHeight, &firstY, &rows);
    const float w = std::fabs(xScale) * float(s.width), h = std::fabs(yScale) * float(s.height);
    for (int64_t row = 0; row < rows; ++row)
        for (int64_t column = 0; column < columns; ++column)
            Vector_DrawFrame(s, frame, float(s.originX), float(s.originY), firstX + float(column) * w,
                             firstY + float(row) * h, xScale, yScale, 0, colour, alpha);
}
