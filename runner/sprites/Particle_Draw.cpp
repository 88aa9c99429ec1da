// Drawing particle systems: a frame of the type's sprite, else the shape's embedded image, else the
// shape's built-in texture written straight into the vertex batch. Consecutive particles share one
// blend state.
#include <cmath>

#include "runner/graphics/images/Builtin_Images.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Texture_Group.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/sprites/Particle_System.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// The position in this list is the shape number that a particle type stores, so the order must not
// change.
constexpr const char* SHAPE_IMAGE_NAMES[PARTICLE_SHAPE_COUNT] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

// Both arrays are indexed by shape number, and a null entry means that source is not available.
// The textures belong to this table and are freed with it; the images are only pointed to.
struct ParticleShapes {
    const TexturePageEntry* images[PARTICLE_SHAPE_COUNT] = {};
    DeviceTexture* textures[PARTICLE_SHAPE_COUNT] = {};
};
ParticleShapes g_shapes;

// Packs alpha into the top byte above the 24 colour bits. Clamping comes before the conversion so
// that an alpha above 1 cannot spill out of its byte. Alpha 0.5 gives 127.5, cut to 127, so colour
// 0x0000FF becomes 0x7F0000FF.
uint32_t ParticleColourWord(uint32_t colour, float alpha) {
    const float scaled = alpha * 255;
    const uint32_t a = scaled > 255 ? 255u : scaled < 0 ? 0u : uint32_t(int32_t(scaled));
    return (colour & 0xFFFFFF) | a << 24;
}

void DrawShapeTexture(DeviceTexture* texture, float px, float py, float sx, float sy, float angle, uint32_t colour,
                      float alpha) {
    // The centre is cut to a whole pixel towards zero: 10.7 becomes 10 and -10.7 becomes -10.
    const float cx = float(int32_t(px)), cy = float(int32_t(py));
    // Half the side of the quad, which is 64 pixels wide at scale 1. This matches the origin 32,
    // 32 used for the embedded images, so both kinds of shape are centred alike.
    const float dx = 32 * sx, dy = 32 * sy;
    // Corners top-left, top-right, bottom-right, bottom-left as offsets from the centre.
    const float ox[4] = {-dx, dx, dx, -dx}, oy[4] = {-dy, -dy, dy, dy};
    float x[4], y[4];
    if (std::fabs(angle) < 0.0001f) {
        for (int k = 0; k < 4; ++k) x[k] = cx + ox[k], y[k] = cy + oy[k];
    } else {
        // Degrees become radians. A positive angle turns counter-clockwise on a screen whose y
        // grows downwards: at 90 degrees the offset (32, 0) moves to (0, -32), straight above the
        // centre.
        const float a = angle * 0.017453292f, c = std::cos(a), s = std::sin(a);
        for (int k = 0; k < 4; ++k) x[k] = cx + c * ox[k] + s * oy[k], y[k] = cy - s * ox[k] + c * oy[k];
    }
    const uint32_t word = ParticleColourWord(colour, alpha);
    const float z = Draw_GetCurrentDepth();
    // The two triangles top-left, top-right, bottom-right and bottom-right, bottom-left, top-left.
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocQuads(texture, 24, 1));
    // Texture coordinates in the same corner order as ox and oy, covering the whole texture.
    // Reordering one list without the other would twist the picture.
    constexpr float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) v[k] = Vertex24{u[k], w[k], word, x[k], y[k], z};
}

}  // namespace

void ParticleShapes_FindImages() {
    for (int32_t i = 0; i < PARTICLE_SHAPE_COUNT; ++i) {
        const EmbeddedImage* image = EmbeddedImage_FindByName(SHAPE_IMAGE_NAMES[i], true);
        // A name that is not found leaves null, and drawing then falls back to the built-in
        // texture of that shape.
        g_shapes.images[i] = image != nullptr ? reinterpret_cast<const TexturePageEntry*>(image->entry) : nullptr;
    }
}

void ParticleShapes_CreateTextures() {
    for (int32_t i = 0; i < PARTICLE_SHAPE_COUNT; ++i)
        if (g_shapes.textures[i] == nullptr) g_shapes.textures[i] = BuiltinTexture_Create(i + 1);
}

void ParticleShapes_Free() {
    // The loop takes each slot by reference so that it can be cleared. Afterwards
    // ParticleShapes_CreateTextures can fill it again, and until then drawing sees null instead of
    // a freed texture.
    for (DeviceTexture*& texture : g_shapes.textures) {
        if (texture != nullptr) DeviceTexture_Free(texture);
        texture = nullptr;
    }
    for (const TexturePageEntry*& image : g_shapes.images) image = nullptr;
}

namespace {
// How a type's particles look; worked out once for a run of particles of one type.
struct ParticleLook {
    // The start value goes with a null record, so the first particle of any other type makes the
    // pass call LookFor.
    int32_t type = -1;
    const ParticleType* record = nullptr;
    const CSprite* sprite = nullptr;
    const TexturePageEntry* image = nullptr;
    DeviceTexture* texture = nullptr;
    bool ends = false;  // a shape out of range or a sprite without frames: the pass stops
};

void LookFor(ParticleLook& look, int32_t type) {
    // Everything is reset first. A sprite left over from the previous type would otherwise win
    // over the new type's shape.
    look = ParticleLook{};
    look.type = type;
    look.record = ParticleType_Get(type);
    // An unknown type leaves ends false, so its particles are skipped one by one while the pass
    // goes on.
    if (look.record == nullptr) return;
    const ParticleType& t = *look.record;
    // An existing sprite takes precedence and the shape is then not even checked. If the sprite no
    // longer exists, the type falls back to its shape.
    if (Sprite_Exists(t.sprite)) {
        look.sprite = Sprite_Get(t.sprite);
        look.ends = look.sprite->frameCount <= 0;
    } else if (t.shape < 0 || t.shape >= PARTICLE_SHAPE_COUNT) {
        look.ends = true;
    } else {
        look.image = g_shapes.images[t.shape];
        look.texture = g_shapes.textures[t.shape];
    }
}
}  // namespace

// The end is exclusive and tested with !=, so the step must land on it exactly. An empty system
// draws nothing in either direction: the ranges are 0 to 0 and -1 to -1.
void ParticleSystem_DrawRange(const ParticleSystem& system, int32_t first, int32_t end, int32_t step) {
    // Assumes normal blending on entry, which the reset at the end of each pass restores.
    bool additiveOn = false;
    ParticleLook look;
    for (int32_t i = first; i != end; i += step) {
        const Particle& p = system.particles[size_t(i)];
        // A particle without life ends the whole pass, not just its own turn. This also keeps the
        // division by life below from dividing by zero.
        if (p.life <= 0) break;
        if (p.type != look.type) LookFor(look, p.type);
        const ParticleType* t = look.record;
        if (t == nullptr) continue;
        if (look.ends) break;
        // A stretched animation spreads the frames over the particle's life: with 8 frames, life
        // 60 and age 15 it shows frame 8 * 15 / 60 = 2, plus the start frame. The product is taken
        // in 64 bits so that it cannot overflow. Otherwise an animated particle advances one frame
        // per unit of age.
        int32_t frame = 0;
        if (look.sprite != nullptr) {
            const int32_t n = look.sprite->frameCount;
            if (!t->animate)
                frame = p.startFrame;
            else if (t->stretch)
                frame = int32_t(int64_t(n) * p.age / p.life) + p.startFrame;
            else
                frame = p.startFrame + p.age;
        }
        float angle = p.orientation;
        if (t->orientationRelative) angle += Particle_Direction(p);
        // A wiggle of 0 adds nothing, so its wave is not computed.
        if (t->orientationWiggle != 0)
            angle += Particle_Tri(float(int32_t(uint32_t(p.age) + 2u * uint32_t(p.phase)) % 16) / 4) * t->orientationWiggle;
        float size = p.size;
        if (t->sizeWiggle != 0)
            size += Particle_Tri(float(int32_t(uint32_t(p.age) + uint32_t(p.phase)) % 16) / 4) * t->sizeWiggle;
        // The blend mode is set only where it differs from the previous particle's, so a run of
        // equal particles costs one change.
        if (t->additive != additiveOn) {
            additiveOn = t->additive;
            RenderState().SetBlendMode(int(additiveOn ? qn::bm_add : qn::bm_normal));
        }
        const float px = system.x + p.x, py = system.y + p.y;
        const float sx = size * t->xScale, sy = size * t->yScale;
        if (look.sprite != nullptr) {
            Sprite_DrawExt(*look.sprite, float(frame), px, py, sx, sy, angle, p.colour, p.alpha);
        } else if (look.image != nullptr) {
            // This call takes radians, while the sprite and texture branches take degrees.
            TPageItem_DrawExt(look.image, 32, 32, px, py, sx, sy, angle * 0.017453292f, p.colour, p.alpha);
        } else if (look.texture != nullptr) {
            DrawShapeTexture(look.texture, px, py, sx, sy, angle, p.colour, p.alpha);
        }
        // With neither (no device yet) the particle is not drawn.
    }
    // Reached after an early break as well, so additive blending does not leak into later drawing.
    RenderState().SetBlendMode(int(qn::bm_normal));
}

void ParticleSystem_Draw(int32_t system) {
    const ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    // The count is signed because the backward pass starts at count - 1, which is -1 for an empty
    // system.
    const int32_t count = int32_t(s->particles.size());
    if (s->oldToNew)
        ParticleSystem_DrawRange(*s, 0, count, 1);
    else
        ParticleSystem_DrawRange(*s, count - 1, -1, -1);
}

void ParticleSystem_DrawElement(int32_t system) {
    const ParticleSystem* s = ParticleSystem_Get(system);
    // The automatic-drawing flag is tested here and not in ParticleSystem_Draw, so a direct call
    // there draws the system whatever the flag says.
    if (s != nullptr && s->autoDraw) ParticleSystem_Draw(system);
}

void ParticleSystem_DrawAtDepth(float depth) {
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        // Depths are matched within 0.01, so a system at 100.005 is drawn at depth 100. Systems
        // sharing a depth are drawn in table order.
        if (s != nullptr && s->autoDraw && std::fabs(s->depth - depth) < 0.01f) ParticleSystem_Draw(i);
    }
}

// Gives -1e9 when no system draws itself automatically. With ParticleSystem_GetDepthBelow it
// allows a walk from the highest depth down.
float ParticleSystem_GetMaxDepth() {
    float best = -1e9f;
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        if (s != nullptr && s->autoDraw && s->depth > best) best = s->depth;
    }
    return best;
}

float ParticleSystem_GetDepthBelow(float depth) {
    float best = -1e9f;
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const ParticleSystem* s = ParticleSystem_Get(i);
        // The comparison with the given depth is strict, so feeding each result back in visits a
        // shared depth once: systems at 100, 50, 50 and -10 give 50 below 100, then -10, then -1e9
        // as the end.
        if (s != nullptr && s->autoDraw && s->depth < depth && s->depth > best) best = s->depth;
    }
    return best;
}
