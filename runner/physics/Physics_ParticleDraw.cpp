// Drawing particles as sprite quads: one frame of a sprite at every matching particle, written
// straight into the vertex batch as the textured drawers write sprites (two triangles of 24-byte
// vertices at the current depth), so that thousands of particles on one page make one draw.
#include <algorithm>
#include <cmath>

#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/physics/Physics_Internal.h"
#include "runner/physics/Physics_Particle.h"
#include "runner/physics/Physics_ParticleInternal.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// The frame's texture, texture coordinates and cropped rectangle around the sprite's origin.
struct FrameLook {
    DeviceTexture* texture = nullptr;
    // Texture coordinates are the frame's source rectangle in page pixels times the page's texel
    // size, so they suit this page only.
    float uLeft = 0, vTop = 0, uRight = 0, vBottom = 0;
    // Pixel offset from a particle's centre to the quad's top-left corner, and the quad's size,
    // all before any scaling.
    float left = 0, top = 0, width = 1, height = 1;
};

// Returns false when there is nothing to draw (no frames, no page entry or no texture), and in
// that case leaves look untouched because it is filled only after the last check.
bool LookFor(const CSprite& sprite, int32_t subImage, FrameLook* look) {
    if (sprite.frameCount <= 0) return false;
    // The remainder keeps the sign of subImage, so negatives need the extra step: with 4 frames, 5
    // gives 1, while -1 gives -1 and then 3.
    int32_t frame = subImage % sprite.frameCount;
    if (frame < 0) frame += sprite.frameCount;
    const TexturePageEntry* entry = Sprite_FrameEntry(sprite, frame);
    if (entry == nullptr) return false;
    const TextureRecord* page = Texture_Acquire(TexturePageEntry_Word(entry, TPE_PAGE), false, false, false, true);
    if (page == nullptr || page->texture == nullptr) return false;
    const float sourceX = TexturePageEntry_Word(entry, TPE_SOURCE_X), sourceY = TexturePageEntry_Word(entry, TPE_SOURCE_Y);
    look->texture = page->texture;
    look->uLeft = sourceX * page->texelWidth;
    look->vTop = sourceY * page->texelHeight;
    look->uRight = (sourceX + float(TexturePageEntry_Word(entry, TPE_SOURCE_WIDTH))) * page->texelWidth;
    look->vBottom = (sourceY + float(TexturePageEntry_Word(entry, TPE_SOURCE_HEIGHT))) * page->texelHeight;
    // The crop's offset inside the sprite less the origin: an offset of 3 with an origin of 16
    // starts the quad 13 pixels left of the particle.
    look->left = float(TexturePageEntry_Word(entry, TPE_TARGET_X) - sprite.originX);
    look->top = float(TexturePageEntry_Word(entry, TPE_TARGET_Y) - sprite.originY);
    // A cropped size of 0 is drawn 1 pixel across.
    look->width = std::max<float>(1, TexturePageEntry_Word(entry, TPE_TARGET_WIDTH));
    look->height = std::max<float>(1, TexturePageEntry_Word(entry, TPE_TARGET_HEIGHT));
    return true;
}

// A particle with no flags passes whatever typeFlags is, even 0. DrawQuads calls this in both its
// counting and its writing pass, so the answer must depend only on its arguments.
bool Matches(const PhysicsParticleSystem& s, size_t i, uint32_t typeFlags, int32_t category) {
    const uint32_t flags = s.flags[i];
    return (flags == 0 || (flags & typeFlags) != 0) && (category == 0 || s.category[i] == category);
}

// Corners top-left, top-right, bottom-right, bottom-left of one particle's quad.
struct Quad {
    float x[4], y[4];
    uint32_t colour;
};

// Walks the matching particles once, in batches the vertex builder can take whole.
template <typename MakeQuad>
void DrawQuads(const CPhysicsWorld* w, uint32_t typeFlags, int32_t category, const FrameLook& look, MakeQuad make) {
    const PhysicsParticleSystem* s = w->particles;
    if (s == nullptr) return;
    size_t matching = 0;
    // Counted up front because each batch asks for its exact number of vertices before any is
    // written.
    for (size_t i = 0; i < size_t(s->count()); ++i) matching += Matches(*s, i, typeFlags, category) ? 1 : 0;
    const size_t perBatch = VertexBuilder_GetMaxVerts() / 6;
    const float z = Draw_GetCurrentDepth();
    // Positions are held in metres and scale is metres per pixel, hence the reciprocal.
    const float toPixels = 1.0f / w->scale;
    // Kept across batches so each one resumes where the last stopped: 5 matches at 2 quads a batch
    // go out as 2, 2 and 1.
    size_t next = 0;
    while (matching > 0) {
        const size_t quads = std::min(matching, perBatch);
        auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, look.texture, 24, uint32_t(quads * 6)));
        // q advances only on a match while next advances every time. No bound on next is needed,
        // since the count guarantees that enough matches remain.
        for (size_t q = 0; q < quads; ++next) {
            if (!Matches(*s, next, typeFlags, category)) continue;
            const Quad c = make(s->position[next].x * toPixels, s->position[next].y * toPixels, s->colour[next]);
            const Vertex24 tl{look.uLeft, look.vTop, c.colour, c.x[0], c.y[0], z};
            const Vertex24 tr{look.uRight, look.vTop, c.colour, c.x[1], c.y[1], z};
            const Vertex24 br{look.uRight, look.vBottom, c.colour, c.x[2], c.y[2], z};
            const Vertex24 bl{look.uLeft, look.vBottom, c.colour, c.x[3], c.y[3], z};
            // Two triangles sharing the diagonal from top-left to bottom-right.
            v[0] = tl, v[1] = tr, v[2] = br, v[3] = br, v[4] = bl, v[5] = tl;
            v += 6;
            ++q;
        }
        matching -= quads;
    }
}

}  // namespace

void PhysicsParticle_Draw(const CPhysicsWorld* w, uint32_t typeFlags, int32_t category, const CSprite& sprite,
                          int32_t subImage) {
    FrameLook look;
    if (!LookFor(sprite, subImage, &look)) return;
    DrawQuads(w, typeFlags, category, look, [&](float px, float py, uint32_t colour) {
        const float x0 = px + look.left, y0 = py + look.top, x1 = x0 + look.width, y1 = y0 + look.height;
        // The particle's own colour bytes are red low, then green, blue and alpha: a vertex colour.
        return Quad{{x0, x1, x1, x0}, {y0, y0, y1, y1}, colour};
    });
}

void PhysicsParticle_DrawExt(const CPhysicsWorld* w, uint32_t typeFlags, int32_t category, const CSprite& sprite,
                             int32_t subImage, float xScale, float yScale, float angle, uint32_t colour, float alpha) {
    FrameLook look;
    if (!LookFor(sprite, subImage, &look)) return;
    const float a = alpha * 255.0f;
    // The given alpha replaces the particle's own. Testing !(a > 0) sends NaN to 0 along with
    // negatives, and the range is settled before the cast because converting an out-of-range float
    // is undefined; 0.5 gives 127.
    const uint32_t word = (colour & 0xFFFFFFu) | (!(a > 0) ? 0u : a >= 255.0f ? 255u : uint32_t(a)) << 24;
    // Scaling is about the particle's centre, so a left of -8 and width of 16 at scale 2 span -16
    // to 16. A negative scale mirrors the sprite.
    const float dx0 = look.left * xScale, dx1 = dx0 + look.width * xScale;
    const float dy0 = look.top * yScale, dy1 = dy0 + look.height * yScale;
    const float ox[4] = {dx0, dx1, dx1, dx0}, oy[4] = {dy0, dy0, dy1, dy1};
    // Angles under 0.001 radians count as unturned and keep the corners exactly axis-aligned.
    const bool turned = std::fabs(angle) >= 0.001f;
    const float c = turned ? std::cos(angle) : 1.0f, s = turned ? std::sin(angle) : 0.0f;
    // The particle's colour is ignored here; every quad takes the same word.
    DrawQuads(w, typeFlags, category, look, [&](float px, float py, uint32_t) {
        Quad q{{}, {}, word};
        for (int k = 0; k < 4; ++k) {
            // At a quarter turn the offset (1, 0) becomes (0, -1), so with y pointing down a
            // positive angle turns anticlockwise.
            q.x[k] = px + c * ox[k] + s * oy[k];
            q.y[k] = py - s * ox[k] + c * oy[k];
        }
        return q;
    });
}
