// The extended draw of a page entry, inline, and the quad pieces the textured drawers share
// (Draw_Textured.h describes the drawers, their corners and their units). Every sprite drawn
// goes through this draw: the sprite drawers take it inline, so that a sprite costs no call
// between its frame choice and its four vertices; TPageItem_DrawExt is the same draw out of line.
// Main thread only.
#pragma once

#include <cmath>
#include <cstdint>

#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"

namespace draw_quad_detail {

// Below this angle the simple, extended and part drawers draw unrotated.
constexpr float ROTATION_THRESHOLD = 0.001f;

// The entry drawers draw with whatever the page has, a stand-in included.
inline TextureRecord* AcquireForEntry(int32_t page) {
    TextureRecord* r = Texture_AcquireToDraw(page);
    return r != nullptr && r->texture != nullptr ? r : nullptr;
}

// The four corners of a quad, top-left, top-right, bottom-right, bottom-left in the unrotated
// frame, from offsets (left, top)-(right, bottom) around the drawing point.
struct Corners {
    float x[4], y[4];
};
inline Corners Place(float x, float y, float left, float top, float right, float bottom, float angle,
                     float threshold) {
    if (std::fabs(angle) < threshold) return Corners{{x + left, x + right, x + right, x + left},
                                                     {y + top, y + top, y + bottom, y + bottom}};
    const float s = std::sin(angle), c = std::cos(angle);
    const float X[4] = {left, right, right, left}, Y[4] = {top, top, bottom, bottom};
    Corners out;
    for (int i = 0; i < 4; ++i) {
        out.x[i] = x + X[i] * c + Y[i] * s;
        out.y[i] = y - X[i] * s + Y[i] * c;
    }
    return out;
}

inline Vertex24* AllocQuad(DeviceTexture* texture) {
    return static_cast<Vertex24*>(VertexBuilder_AllocQuads(texture, 24, 1));
}

// One quad from the top-left round: the triangles top-left, top-right, bottom-right, then
// bottom-right, bottom-left, top-left.
inline void Emit(DeviceTexture* texture, const Corners& q, float uL, float vT, float uR, float vB,
                 const uint32_t colours[4]) {
    const float z = Draw_GetCurrentDepth();
    Vertex24* v = AllocQuad(texture);
    v[0] = Vertex24{uL, vT, colours[0], q.x[0], q.y[0], z};
    v[1] = Vertex24{uR, vT, colours[1], q.x[1], q.y[1], z};
    v[2] = Vertex24{uR, vB, colours[2], q.x[2], q.y[2], z};
    v[3] = Vertex24{uL, vB, colours[3], q.x[3], q.y[3], z};
}
inline void Emit(DeviceTexture* texture, const Corners& q, float uL, float vT, float uR, float vB, uint32_t word) {
    const uint32_t colours[4] = {word, word, word, word};
    Emit(texture, q, uL, vT, uR, vB, colours);
}

}  // namespace draw_quad_detail

// What a page entry's extended draw takes from the entry and its page, whatever the placement:
// the device texture, the texture coordinates of the source rectangle, where the cropped
// rectangle sits in the frame and its drawn size. A run of draws of one frame reads it once.
struct EntryQuadSource {
    DeviceTexture* texture;
    float uL, vT, uR, vB;
    float targetX, targetY;  // the cropped rectangle's corner in the frame
    float width, height;     // its drawn size; a target of 0 pixels is drawn 1 pixel across
};

// The entry's source when its page can be drawn; false for a null entry or a page that cannot.
// `acquire` is how the page is asked for: Texture_AcquireToDraw, or Texture_ResidentToDraw when
// the answer must hold until game code runs again.
template <TextureRecord* (*acquire)(int32_t)>
[[gnu::always_inline]] inline bool EntryQuad_Source(const TexturePageEntry* entry, EntryQuadSource* out) {
    if (entry == nullptr) return false;
    TextureRecord* r = acquire(TexturePageEntry_Word(entry, TPE_PAGE));
    if (r == nullptr || r->texture == nullptr) return false;
    const int32_t sourceX = TexturePageEntry_Word(entry, TPE_SOURCE_X);
    const int32_t sourceY = TexturePageEntry_Word(entry, TPE_SOURCE_Y);
    const int32_t sourceRight = sourceX + TexturePageEntry_Word(entry, TPE_SOURCE_WIDTH);
    const int32_t sourceBottom = sourceY + TexturePageEntry_Word(entry, TPE_SOURCE_HEIGHT);
    const int16_t targetWidth = TexturePageEntry_Word(entry, TPE_TARGET_WIDTH);
    const int16_t targetHeight = TexturePageEntry_Word(entry, TPE_TARGET_HEIGHT);
    out->texture = r->texture;
    out->width = targetWidth != 0 ? float(targetWidth) : 1.0f;
    out->height = targetHeight != 0 ? float(targetHeight) : 1.0f;
    out->targetX = float(TexturePageEntry_Word(entry, TPE_TARGET_X));
    out->targetY = float(TexturePageEntry_Word(entry, TPE_TARGET_Y));
    out->uL = float(sourceX) * r->texelWidth, out->vT = float(sourceY) * r->texelHeight;
    out->uR = float(sourceRight) * r->texelWidth, out->vB = float(sourceBottom) * r->texelHeight;
    return true;
}

// The extended draw of a source read by EntryQuad_Source.
[[gnu::always_inline]] inline void EntryQuad_DrawExt(const EntryQuadSource& q, float xOrigin, float yOrigin, float x,
                                                     float y, float xScale, float yScale, float angle,
                                                     uint32_t colour, float alpha) {
    using namespace draw_quad_detail;
    const float left = (q.targetX - xOrigin) * xScale;
    const float top = (q.targetY - yOrigin) * yScale;
    const Corners c = Place(x, y, left, top, left + q.width * xScale, top + q.height * yScale, angle,
                            ROTATION_THRESHOLD);
    uint32_t word;
    if (Draw_QuadColourWord(colour, alpha, &word)) [[likely]]
        Emit(q.texture, c, q.uL, q.vT, q.uR, q.vB, word);
    else
        Emit(q.texture, c, q.uL, q.vT, q.uR, q.vB, Draw_QuadCornerColours(colour, alpha));
}

// TPageItem_DrawExt (Draw_Textured.h). The entry is read word by word straight into registers:
// a copy of the record to the stack and reads of it back cost more than the rest of the drawer.
[[gnu::always_inline]] inline bool TPageItem_DrawExtInline(const TexturePageEntry* entry, float xOrigin, float yOrigin,
                                                           float x, float y, float xScale, float yScale, float angle,
                                                           uint32_t colour, float alpha) {
    EntryQuadSource q;
    if (!EntryQuad_Source<draw_quad_detail::AcquireForEntry>(entry, &q)) return false;
    EntryQuad_DrawExt(q, xOrigin, yOrigin, x, y, xScale, yScale, angle, colour, alpha);
    return true;
}
