/*
 * Draws skeletons by walking their slots in draw order and writing each attachment's triangles to
 * the shared vertex builder. The public draw functions differ in whose skeleton they use (an
 * instance's own, a fresh temporary or a copy) and in how they settle animation, skin and frame.
 * They then pose it and hand it to Skeleton_Render, which applies no pose itself, so posing has to
 * come first. State outlives a call in three places: the scratch vertex buffer, the cached tint,
 * and the clipper kept on the sprite's skeleton record.
 */
#include "runner/sprites/Skeleton_Draw.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/sprites/Skeleton_Skin.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/sprites/skeleton/Skel_Clipping.h"
#include "runner/sprites/skeleton/Skel_Skeleton.h"

namespace {

// Goes with the Vertex24 records written below; the format and the struct have to change together.
constexpr uint32_t FORMAT_TEXTURED = 24;
// A region's four corners as two triangles that share the edge between corners 0 and 2.
constexpr uint16_t QUAD_INDICES[6] = {0, 1, 2, 2, 3, 0};
// Blend factors as the render words hold them: the kit's numbering.
constexpr uint32_t BLEND_ONE = uint32_t(qn::bm_one), BLEND_INV_SRC_COLOUR = uint32_t(qn::bm_inv_src_colour),
                   BLEND_SRC_ALPHA = uint32_t(qn::bm_src_alpha), BLEND_INV_SRC_ALPHA = uint32_t(qn::bm_inv_src_alpha),
                   BLEND_DEST_COLOUR = uint32_t(qn::bm_dest_colour);

// The shader seen by the last render, its tint uniform and the value last uploaded to it.
struct TintCache {
    const ShaderRecord* shader = nullptr;
    int32_t uniform = -1;
    float value[4] = {};
};
TintCache g_tint;

// World vertices of one attachment; only grows.
std::vector<float> g_scratch;
// Room for this many x, y pairs. The next call hands out the same memory, so one attachment's
// vertices must be used before the next attachment is computed.
float* Scratch(size_t pairs) {
    if (g_scratch.size() < pairs * 2) {
        // Capacity doubles from 4 pairs: asking for 5 gives 8 pairs, which is 16 floats.
        size_t size = 4;
        while (size < pairs) size *= 2;
        g_scratch.resize(size * 2);
    }
    return g_scratch.data();
}

// Temporary instances have to go through SkeletonInstance_Destroy, so a plain delete will not do.
// Holding them this way frees them on every early return.
struct SkeletonDeleter {
    void operator()(SkeletonInstance* r) const { SkeletonInstance_Destroy(r); }
};
using TemporaryRecord = std::unique_ptr<SkeletonInstance, SkeletonDeleter>;

// Expects 0..1 and truncates, so 0.5 gives 127. The mask keeps a channel from spilling into its
// neighbours when the four are packed into one word.
uint32_t Byte(float value) { return uint32_t(int32_t(value * 255)) & 0xFF; }

// Colour and alpha get the same pair of factors. These are the four states that Skeleton_Render
// saves and restores.
void SetBlend(uint32_t source, uint32_t destination) {
    RenderStateManager& rs = RenderState();
    rs.SetRenderState(RS_SRCBLEND, source);
    rs.SetRenderState(RS_DESTBLEND, destination);
    rs.SetRenderState(RS_SRCBLENDALPHA, source);
    rs.SetRenderState(RS_DESTBLENDALPHA, destination);
}

void SetSlotBlend(skel::BlendMode mode) {
    switch (mode) {
        case skel::BlendMode::Additive: return SetBlend(BLEND_SRC_ALPHA, BLEND_ONE);
        // Source times destination, plus the destination weighted by one minus source alpha, so
        // transparent parts leave the background as it was.
        case skel::BlendMode::Multiply: return SetBlend(BLEND_DEST_COLOUR, BLEND_INV_SRC_ALPHA);
        case skel::BlendMode::Screen: return SetBlend(BLEND_ONE, BLEND_INV_SRC_COLOUR);
        default: return SetBlend(BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA);
    }
}

// A new shader since the last render: find its tint uniform; the first tint then always uploads.
bool RefreshTintShader() {
    const ShaderRecord* shader = Shader_Pending();
    // Compared by address, so the uniform is looked up by name only when the shader changes.
    if (shader == g_tint.shader) return false;
    g_tint.shader = shader;
    g_tint.uniform = shader != nullptr ? Shader_GetUniform(shader, "qn_SpineTintBlackColour") : -1;
    return true;
}

// Sends the slot's dark colour, scaled by the draw colour, to shaders that have the tint uniform.
// A slot with no dark colour sends zeros, which stops the previous slot's tint from carrying over.
// For example, draw red 0.5 with dark red 0.4 sends 0.2.
void UploadTint(const skel::Slot& slot, const float draw[4], bool* due) {
    if (g_tint.shader == nullptr || g_tint.uniform == -1) return;
    float value[4] = {0, 0, 0, 0};
    if (slot.data.hasDark) {
        const skel::Colour& d = slot.data.dark;
        value[0] = draw[0] * d.r, value[1] = draw[1] * d.g, value[2] = draw[2] * d.b, value[3] = draw[3];
    }
    // An equal value is skipped to avoid breaking the batch, unless an upload is due: the cached
    // value was then sent to another shader and says nothing about this one.
    if (!*due && std::memcmp(value, g_tint.value, sizeof value) == 0) return;
    // Vertices already queued belong to the old tint and must be drawn before the uniform changes.
    VertexBuilder_Flush();
    std::memcpy(g_tint.value, value, sizeof value);
    Shader_SetUniformData(g_tint.uniform, 4, value);
    *due = false;
}

// What one slot draws: world vertices, texture coordinates, indices and the page's texture.
struct SlotGeometry {
    // All three pointers are borrowed, from the scratch buffer, the attachment or the clipper, and
    // are valid only while the current slot is being drawn.
    const float* vertices = nullptr;
    const float* uvs = nullptr;
    const uint16_t* indices = nullptr;
    int32_t vertexCount = 0, indexCount = 0;
    int32_t texturePage = -1;
    skel::Colour colour;
};

// Fills g for the kinds that have a picture, regions and meshes, and returns false for the others.
// The slot must have an attachment; the caller checks that.
bool Geometry(const skel::Skeleton& skeleton, const skel::Slot& slot, SlotGeometry* g) {
    const skel::Attachment* a = slot.attachment;
    if (a->kind == skel::AttachmentKind::Region) {
        const auto& region = static_cast<const skel::RegionAttachment&>(*a);
        float* out = Scratch(4);
        region.ComputeWorldVertices(slot.bone, out, 2);
        *g = {out, region.uvs, QUAD_INDICES, 4, 6, region.region != nullptr ? region.region->texture : -1, region.colour};
        return true;
    }
    if (a->kind == skel::AttachmentKind::Mesh) {
        const auto& mesh = static_cast<const skel::MeshAttachment&>(*a);
        // The length counts floats, two to a vertex.
        const int32_t pairs = mesh.worldVerticesLength / 2;
        // Every vertex needs its own u, v pair; a mesh with too few is not drawn, as reading them
        // would run past the array.
        if (mesh.uvs.size() < size_t(pairs) * 2) return false;
        float* out = Scratch(size_t(pairs));
        mesh.ComputeWorldVertices(skeleton, slot, out);
        *g = {out, mesh.uvs.data(), mesh.triangles.data(), pairs, int32_t(mesh.triangles.size()),
              mesh.region != nullptr ? mesh.region->texture : -1, mesh.colour};
        return true;
    }
    return false;
}

// Expands the indexed triangles into a plain list, one vertex for each index, so a region's 4
// corners become 6 vertices. All of them share one colour word and one depth.
void WriteTriangles(const SlotGeometry& g, uint32_t word) {
    // Also the way out for an attachment that was clipped away entirely or has no texture page.
    if (g.vertexCount <= 0 || g.indexCount <= 0 || g.texturePage < 0) return;
    const TextureRecord* page = Texture_Acquire(g.texturePage, false, false, false, true);
    if (page == nullptr || page->texture == nullptr) return;
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, page->texture, FORMAT_TEXTURED,
                                                              uint32_t(g.indexCount)));
    if (v == nullptr) return;  // out of memory: nothing is drawn
    const float z = Draw_GetCurrentDepth();
    for (int32_t i = 0; i < g.indexCount; ++i) {
        const uint32_t k = g.indices[i];
        if (k >= uint32_t(g.vertexCount)) {  // an index past the vertices draws at the first
            v[i] = Vertex24{g.uvs[0], g.uvs[1], word, g.vertices[0], g.vertices[1], z};
            continue;
        }
        v[i] = Vertex24{g.uvs[2 * k], g.uvs[2 * k + 1], word, g.vertices[2 * k], g.vertices[2 * k + 1], z};
    }
}

// Creates the clipper when the sprite first meets a clipping attachment; later draws of the sprite
// reuse it.
skel::SkeletonClipping& ClipperOf(SkeletonSprite& sprite) {
    if (sprite.clipper == nullptr) sprite.clipper = std::make_shared<skel::SkeletonClipping>();
    return *static_cast<skel::SkeletonClipping*>(sprite.clipper.get());
}
// Null until ClipperOf has made one, so sprites without clipping never pay for it.
skel::SkeletonClipping* ExistingClipper(SkeletonSprite& sprite) {
    return static_cast<skel::SkeletonClipping*>(sprite.clipper.get());
}

SkeletonPose PoseOf(float frame, float x, float y, float xScale, float yScale, float angle) {
    return SkeletonPose{frame, x, y, xScale, yScale, angle};
}

// Falls back to 30 when there is no hook or the hook reports no positive speed, so callers can
// rely on a rate above zero.
float DrawGameSpeed() {
    const SkeletonHooks& h = Skeleton_Hooks();
    const float speed = h.gameSpeed != nullptr ? h.gameSpeed() : 0;
    return speed > 0 ? speed : 30;
}

// The rate the sprite drawing reads frames at: the game speed for sprites timed in frames per
// second, else the sprite's own speed.
float SpriteRate(const CSprite& s) { return s.speedType == 1 ? DrawGameSpeed() : s.playbackSpeed; }

// Adding b before the second fmod brings negative frames into range: -3 in a length of 10 gives 7,
// and 12 gives 2. A length of zero or less leaves the frame as it is.
float WrapIntoLength(float a, float b) { return b > 0 ? std::fmod(std::fmod(a, b) + b, b) : a; }

void RenderRecord(const CSprite& sprite, const SkeletonInstance& r, uint32_t colour, float alpha) {
    if (r.skeleton != nullptr && sprite.skeleton != nullptr) Skeleton_Render(*sprite.skeleton, *r.skeleton, colour, alpha);
}

}  // namespace

// Draws the skeleton as already posed. The sprite record is not const because a clipper may be
// created on it.
void Skeleton_Render(SkeletonSprite& sprite, const skel::Skeleton& skeleton, uint32_t colour, float alpha) {
    // Read once, so that saving, setting and restoring the blend states always go together.
    const bool blendModes = Sprite_DrawSettings().skeletonBlendModes;
    RenderStateManager& rs = RenderState();
    uint32_t saved[4] = {};
    if (blendModes)
        saved[0] = rs.GetRenderState(RS_SRCBLEND), saved[1] = rs.GetRenderState(RS_DESTBLEND),
        saved[2] = rs.GetRenderState(RS_SRCBLENDALPHA), saved[3] = rs.GetRenderState(RS_DESTBLENDALPHA);
    // Red is the lowest byte of colour: 0x0000FF gives red 1, green 0 and blue 0.
    const float draw[4] = {float(colour & 0xFF) / 255, float(colour >> 8 & 0xFF) / 255,
                           float(colour >> 16 & 0xFF) / 255, alpha};
    bool tintDue = RefreshTintShader();
    const skel::Colour& sc = skeleton.colour;
    const auto& slots = skeleton.Slots();
    for (int32_t index : skeleton.DrawOrder()) {
        const skel::Slot& slot = slots[size_t(index)];
        if (slot.attachment == nullptr) continue;
        if (blendModes) SetSlotBlend(slot.data.blend);
        // Must run before this slot's vertices are written, since a changed tint flushes what is
        // queued.
        UploadTint(slot, draw, &tintDue);
        SlotGeometry g;
        if (slot.attachment->kind == skel::AttachmentKind::Clipping) {
            // A clipping attachment draws nothing itself; it opens a clip that applies to the
            // slots after it in the draw order.
            ClipperOf(sprite).ClipStart(skeleton, slot, static_cast<const skel::ClippingAttachment&>(*slot.attachment));
        } else if (Geometry(skeleton, slot, &g)) {
            const skel::Colour& lc = slot.colour;
            // Each channel is the product of skeleton, slot, attachment and draw colour, packed
            // with red lowest and alpha highest. A slot red of 0.5 with the other factors at 1
            // gives a red byte of 127.
            const uint32_t word = Byte(sc.r * lc.r * g.colour.r * draw[0]) | Byte(sc.g * lc.g * g.colour.g * draw[1]) << 8 |
                                  Byte(sc.b * lc.b * g.colour.b * draw[2]) << 16 |
                                  Byte(sc.a * lc.a * g.colour.a * alpha) << 24;
            skel::SkeletonClipping* clipper = ExistingClipper(sprite);
            if (clipper != nullptr && clipper->IsClipping()) {
                clipper->ClipTriangles(g.vertices, g.indices, g.indexCount, g.uvs);
                // From here g points at the clipper's own output, so the clip must not be ended
                // before the triangles are written.
                g.vertices = clipper->ClippedVertices().data();
                g.uvs = clipper->ClippedUVs().data();
                g.indices = clipper->ClippedTriangles().data();
                g.vertexCount = int32_t(clipper->ClippedVertices().size() / 2);
                g.indexCount = int32_t(clipper->ClippedTriangles().size());
            }
            WriteTriangles(g, word);
        }
        // Told of each slot drawn, so that the clip can stop at the slot it was set to end with.
        if (skel::SkeletonClipping* clipper = ExistingClipper(sprite)) clipper->ClipEnd(slot);
    }
    // Closes a clip still open after the last slot; the clipper stays on the sprite, and an open
    // clip would otherwise carry into its next draw.
    if (skel::SkeletonClipping* clipper = ExistingClipper(sprite)) clipper->ClipEnd();
    if (blendModes) {
        rs.SetRenderState(RS_SRCBLEND, saved[0]), rs.SetRenderState(RS_DESTBLEND, saved[1]);
        rs.SetRenderState(RS_SRCBLENDALPHA, saved[2]), rs.SetRenderState(RS_DESTBLENDALPHA, saved[3]);
    }
}

// Prefers the current instance's own skeleton, which keeps its animation and skin. Without one, a
// temporary skeleton is drawn with null for both names.
void SkeletonSprite_DrawFrame(const CSprite& sprite, float frame, float x, float y, float xScale, float yScale,
                              float angle, uint32_t colour, float alpha) {
    skel::SetYDown(true);
    ZKObjectBase* instance = Sprite_CurrentSkeletonInstance();
    const SkeletonHooks& h = Skeleton_Hooks();
    SkeletonInstance* own = instance != nullptr && h.instanceSkeleton != nullptr ? h.instanceSkeleton(instance) : nullptr;
    if (own != nullptr && own->skeleton != nullptr) {
        SkeletonInstance_Pose(own, PoseOf(frame, x, y, xScale, yScale, angle), instance, &sprite);
        RenderRecord(sprite, *own, colour, alpha);
        if (own->drawCollision && own->bounds != nullptr) SkeletonBounds_DrawOutline(*own->bounds);
        return;
    }
    SkeletonSprite_Draw(sprite, nullptr, nullptr, PoseOf(frame, x, y, xScale, yScale, angle), colour, alpha, nullptr);
}

// Brings the frame into the animation's length before drawing. An instance with a skeleton uses
// its own frame count; otherwise wrapping happens only on request and only if the sprite has an
// animation.
void SkeletonSprite_DrawPlaced(const CSprite& sprite, const SpriteDrawPlacement& p, bool wrapByGameSpeed) {
    float frame = p.frame;
    ZKObjectBase* instance = Sprite_CurrentSkeletonInstance();
    const SkeletonHooks& h = Skeleton_Hooks();
    const SkeletonInstance* own = instance != nullptr && h.instanceSkeleton != nullptr ? h.instanceSkeleton(instance) : nullptr;
    if (own != nullptr) {
        frame = WrapIntoLength(frame, SkeletonInstance_GetFrameCount(own, &sprite, 0));
    } else if (wrapByGameSpeed && sprite.skeleton != nullptr && sprite.skeleton->data != nullptr &&
               !sprite.skeleton->data->animations.empty()) {
        // Length in frames is rate times duration: at 30 a second, 2 seconds make 60 frames, so
        // frame 65 becomes 5.
        frame = WrapIntoLength(frame, SpriteRate(sprite) * sprite.skeleton->data->animations[0].duration);
    }
    SkeletonSprite_DrawFrame(sprite, frame, p.x, p.y, p.xScale, p.yScale, p.angle, p.colour, p.alpha);
}

// With own given, the animation, skin and pose set here stay on it afterwards; without it, a
// temporary is built and freed on return.
void SkeletonSprite_Draw(const CSprite& sprite, const char* animation, const char* skin, const SkeletonPose& pose,
                         uint32_t colour, float alpha, SkeletonInstance* own) {
    skel::SetYDown(true);
    TemporaryRecord temporary;
    SkeletonInstance* r = own;
    if (r == nullptr) {
        temporary.reset(SkeletonInstance_Construct(&sprite));
        r = temporary.get();
    }
    if (r == nullptr || r->skeleton == nullptr) return;
    const skel::Animation* before = r->currentAnimation;
    if (animation != nullptr) {
        // A name already playing is not set again. A null name, below, always goes through the
        // setter.
        if (SkeletonInstance_GetAnimationName(r, 0) != animation) SkeletonInstance_SetAnimation(r, animation, true, nullptr);
    } else {
        SkeletonInstance_SetAnimation(r, nullptr, true, nullptr);
    }
    if (skin != nullptr) {
        if (SkeletonInstance_GetSkinName(r) != skin) SkeletonInstance_SetSkin(r, skin);
    } else {
        SkeletonInstance_SetSkin(r, nullptr);
    }
    // Comparing the pointers catches a change made by either branch above.
    if (r->currentAnimation != before) r->dirty = true;
    SkeletonInstance_Pose(r, pose, nullptr, nullptr);
    RenderRecord(sprite, *r, colour, alpha);
}

// Draws a moment given in seconds; the frame in pose is ignored and replaced by one computed from
// the time.
void SkeletonSprite_DrawTime(const CSprite& sprite, const char* animation, const char* skin, float seconds,
                             const SkeletonPose& pose, uint32_t colour, float alpha) {
    skel::SetYDown(true);
    TemporaryRecord r(SkeletonInstance_Construct(&sprite));
    if (r == nullptr || r->skeleton == nullptr) return;
    SkeletonInstance_SetAnimation(r.get(), animation, true, nullptr);
    // A null skin always goes to the setter, and a named one only when it differs from the current
    // skin.
    if (SkeletonInstance_GetSkinName(r.get()) != (skin != nullptr ? skin : "") || skin == nullptr)
        SkeletonInstance_SetSkin(r.get(), skin);
    // Without an animation there is no time to place: the setup pose is drawn.
    const float duration = r->currentAnimation != nullptr ? r->currentAnimation->duration : 0;
    SkeletonPose at = pose;
    at.frame = 0;
    if (duration > 0) {
        const float frames = DrawGameSpeed() * duration;
        // Rounded to a whole frame. With 30 frames a second and a 2 second animation there are 60
        // frames, so 0.5 seconds gives 0.25 * 60 = frame 15.
        at.frame = std::floor(seconds / duration * frames + 0.5f);
    }
    SkeletonInstance_Pose(r.get(), at, nullptr, nullptr);
    RenderRecord(sprite, *r, colour, alpha);
}

void SkeletonSprite_DrawInstance(const CSprite& sprite, const SkeletonInstance& source, const char* animation,
                                 const char* skin, const SkeletonPose& pose, uint32_t colour, float alpha) {
    skel::SetYDown(true);
    // Works on a copy, so the source keeps its own animation, skin and pose.
    TemporaryRecord copy(SkeletonInstance_Copy(source));
    if (copy == nullptr || copy->skeleton == nullptr || source.skeleton == nullptr) return;
    SkeletonInstance_SetAnimation(copy.get(), animation, true, nullptr);
    SkeletonInstance_ReleaseCustomSkin(copy.get());
    std::string wanted = skin != nullptr ? skin : "";
    // A null skin means the data's default skin; if there is none, the wanted name stays empty.
    if (skin == nullptr && copy->skeletonData->defaultSkin != nullptr) wanted = copy->skeletonData->defaultSkin->name;
    if (copy->skeleton->GetSkin() == nullptr || SkeletonInstance_GetSkinName(copy.get()) != wanted) {
        // Slots go back to their setup attachments only if the skin was found, so that they pick
        // up the new skin's images.
        if (copy->skeleton->SetSkin(wanted)) copy->skeleton->SetSlotsToSetupPose();
    }
    // Posed before the attachments are carried over, so that what the animation shows in a slot
    // does not replace what the source shows.
    SkeletonInstance_Pose(copy.get(), pose, nullptr, nullptr);
    // The copy shows what the source's slots show (its own attachments found first).
    for (const skel::Slot& slot : source.skeleton->Slots())
        SkeletonInstance_SetAttachment(copy.get(), slot.data.name.c_str(),
                                       slot.attachment != nullptr ? slot.attachment->name.c_str() : nullptr);
    RenderRecord(sprite, *copy, colour, alpha);
}

// Draws only the outlines, from a temporary skeleton; no attachment image is drawn.
void SkeletonSprite_DrawCollision(const CSprite& sprite, const char* animation, const SkeletonPose& pose) {
    skel::SetYDown(true);
    TemporaryRecord r(SkeletonInstance_Construct(&sprite));
    if (r == nullptr || r->skeleton == nullptr) return;
    SkeletonInstance_SetAnimation(r.get(), animation, true, nullptr);
    SkeletonInstance_Pose(r.get(), pose, nullptr, &sprite);
    if (r->bounds != nullptr) SkeletonBounds_DrawOutline(*r->bounds);
}

// The box around everything is drawn first, then each polygon. It reads the bounds as they stand,
// so they must match the pose just applied.
void SkeletonBounds_DrawOutline(const skel::SkeletonBounds& b) {
    Skeleton_DrawLine(b.minX, b.minY, b.minX, b.maxY);
    Skeleton_DrawLine(b.minX, b.maxY, b.maxX, b.maxY);
    Skeleton_DrawLine(b.maxX, b.maxY, b.maxX, b.minY);
    Skeleton_DrawLine(b.maxX, b.minY, b.minX, b.minY);
    for (int32_t i = 0; i < b.Count(); ++i) {
        const std::vector<float>& p = b.Polygon(i);
        const size_t n = p.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            // Joins the last point back to the first.
            const size_t next = (k + 1) % n;
            Skeleton_DrawLine(p[2 * k], p[2 * k + 1], p[2 * next], p[2 * next + 1]);
        }
    }
}

// With no shader pending the ordinary line drawing does the work. Otherwise the line is written as
// textured vertices on the white texture, so the shader receives the same vertex layout as the
// skeleton's triangles.
void Skeleton_DrawLine(float x1, float y1, float x2, float y2) {
    if (Shader_Pending() == nullptr) return Draw_Line(x1, y1, x2, y2);
    DeviceTexture* white = Display_WhiteTexture();
    if (white == nullptr) return;
    // Uses the current drawing colour, not the colour passed to the skeleton draw.
    const uint32_t word = Draw_GetColour();
    const float z = Draw_GetCurrentDepth();
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_LINELIST, white, FORMAT_TEXTURED, 2));
    v[0] = Vertex24{0, 0, word, x1, y1, z};
    v[1] = Vertex24{0, 0, word, x2, y2, z};
}
