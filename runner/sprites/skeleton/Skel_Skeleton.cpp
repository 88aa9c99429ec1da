/*
 * Turns setup data into a posed skeleton. The constructor builds bones and slots in the same order
 * as the data's lists, so an index found in the data also picks the posed bone or slot. Callers
 * then change the bones' local values, and UpdateWorldTransform derives the world matrices from
 * them; until it runs again the matrices keep the previous pose. Attachments are looked up in the
 * current skin first and the default skin second, both when a skin is set up and when the slots
 * are reset.
 */
#include "runner/sprites/skeleton/Skel_Skeleton.h"

#include <cmath>

namespace skel {

namespace {

bool g_yDown = false;

constexpr float DEG = 3.14159265358979323846f / 180.0f;

float CosDeg(float degrees) { return std::cos(degrees * DEG); }
float SinDeg(float degrees) { return std::sin(degrees * DEG); }

// The parent's linear part as the transform mode lets the child see it. `flipX` and `flipY` are
// the skeleton's own reflection (with the y-down switch), which every mode keeps: a mirrored
// skeleton mirrors all its bones.
void InheritedLinear(const Bone& parent, TransformMode mode, float flipX, float flipY, float m[4]) {
    float pa = parent.a, pb = parent.b, pc = parent.c, pd = parent.d;
    switch (mode) {
        case TransformMode::Normal: break;
        // Only the linear part is dropped here; the child's origin still follows the parent's full
        // matrix.
        case TransformMode::OnlyTranslation: pa = flipX, pb = 0, pc = 0, pd = flipY; break;
        case TransformMode::NoRotationOrReflection: {
            // Scale along the skeleton's axes only.
            pa = std::sqrt(pa * pa + pc * pc) * flipX, pd = std::sqrt(pb * pb + pd * pd) * flipY;
            // Cleared only now, because the two lengths above still need them. A parent at scale 2
            // turned by 90 degrees (a 0, b -2, c 2, d 0) comes out as 2 and 2 on the diagonal when
            // nothing is flipped.
            pb = 0, pc = 0;
            break;
        }
        case TransformMode::NoScale:
        case TransformMode::NoScaleOrReflection: {
            const float sx = std::sqrt(pa * pa + pc * pc), sy = std::sqrt(pb * pb + pd * pd);
            // An axis scaled to nothing has no direction to keep, so it stays zero instead of
            // being divided by zero.
            if (sx > 0) pa /= sx, pc /= sx;
            if (sy > 0) pb /= sy, pd /= sy;
            // Without reflection: the y axis is put back at a quarter turn counter-clockwise of x,
            // then turned over only by the skeleton's own flip.
            if (mode == TransformMode::NoScaleOrReflection && pa * pd - pb * pc < 0) {
                // An x axis of (0.6, 0.8) gives the y axis (-0.8, 0.6) when s is 1, and (0.8,
                // -0.6) when s is -1.
                const float s = flipX * flipY;
                pb = -pc * s, pd = pa * s;
            }
            break;
        }
    }
    m[0] = pa, m[1] = pb, m[2] = pc, m[3] = pd;
}

}  // namespace

void SetYDown(bool on) { g_yDown = on; }
bool YDown() { return g_yDown; }

void Bone::SetToSetupPose() {
    x = data.x, y = data.y, rotation = data.rotation, scaleX = data.scaleX, scaleY = data.scaleY;
    shearX = data.shearX, shearY = data.shearY;
}

float Bone::WorldRotationX() const { return std::atan2(c, a) / DEG; }
// This is the angle of the y axis itself, so a bone with the identity matrix gives 90, not 0.
float Bone::WorldRotationY() const { return std::atan2(d, b) / DEG; }
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

void Bone::WorldToLocal(float wx, float wy, float* lx, float* ly) const {
    const float det = a * d - b * c;
    // A bone with a zero scale has no inverse; every world point then maps to local (0, 0) rather
    // than to infinities.
    const float inv = det != 0 ? 1 / det : 0;
    const float dx = wx - worldX, dy = wy - worldY;
    *lx = (dx * d - dy * b) * inv;
    *ly = (dy * a - dx * c) * inv;
}

void Bone::LocalToWorld(float lx, float ly, float* wx, float* wy) const {
    *wx = a * lx + b * ly + worldX;
    *wy = c * lx + d * ly + worldY;
}

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : m_data(std::move(data)) {
    // Bones point at their parents inside this vector, which therefore never grows after this.
    m_bones.reserve(m_data->bones.size());
    // A parent must have a lower index than its child, since its address is taken while the vector
    // is still being filled.
    for (const BoneData& b : m_data->bones)
        m_bones.emplace_back(b, b.parent >= 0 ? &m_bones[size_t(b.parent)] : nullptr);
    m_slots.reserve(m_data->slots.size());
    // Slots keep references into m_bones, so the bones have to be complete first.
    for (const SlotData& s : m_data->slots) m_slots.emplace_back(s, m_bones[size_t(s.bone)]);
    SetSlotsToSetupPose();
}

Bone* Skeleton::FindBone(std::string_view name) {
    const int32_t i = m_data->FindBone(name);
    return i >= 0 ? &m_bones[size_t(i)] : nullptr;
}

Slot* Skeleton::FindSlot(std::string_view name) {
    const int32_t i = m_data->FindSlot(name);
    return i >= 0 ? &m_slots[size_t(i)] : nullptr;
}

void Skeleton::SetSkin(Skin* skin) {
    if (skin == m_skin) return;
    // A null skin skips the exchange: slots go on showing what they had, and only later lookups
    // change.
    if (skin != nullptr) {
        for (size_t i = 0; i < m_slots.size(); ++i) {
            Slot& slot = m_slots[i];
            if (m_skin != nullptr) {
                if (slot.attachment != nullptr) {
                    Attachment* same = skin->Get(int32_t(i), slot.attachment->name);
                    if (same != nullptr) slot.attachment = same;
                }
            } else if (!slot.data.attachment.empty()) {
                Attachment* setup = skin->Get(int32_t(i), slot.data.attachment);
                if (setup != nullptr) slot.attachment = setup;
            }
        }
    }
    m_skin = skin;
}

bool Skeleton::SetSkin(std::string_view name) {
    Skin* skin = m_data->FindSkin(name);
    if (skin == nullptr) return false;
    SetSkin(skin);
    return true;
}

Attachment* Skeleton::GetAttachment(int32_t slot, std::string_view name) const {
    if (name.empty()) return nullptr;
    if (m_skin != nullptr)
        if (Attachment* a = m_skin->Get(slot, name)) return a;
    return m_data->defaultSkin != nullptr ? m_data->defaultSkin->Get(slot, name) : nullptr;
}

void Skeleton::SetBonesToSetupPose() {
    for (Bone& bone : m_bones) bone.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
    m_drawOrder.resize(m_slots.size());
    for (size_t i = 0; i < m_slots.size(); ++i) {
        Slot& slot = m_slots[i];
        m_drawOrder[i] = int32_t(i);
        slot.colour = slot.data.colour;
        // The lookup goes through the current skin, so a reset keeps the skin and brings back its
        // version of the setup attachment.
        slot.attachment = GetAttachment(int32_t(i), slot.data.attachment);
    }
}

void Skeleton::UpdateWorldTransform() {
    const float flipX = scaleX < 0 ? -1.0f : 1.0f;
    // Two reflections cancel: scaleY -1 with y-down on gives flipY 1, and sy below becomes 1 as
    // well.
    const float flipY = (scaleY < 0 ? -1.0f : 1.0f) * (g_yDown ? -1.0f : 1.0f);
    const float sx = scaleX, sy = g_yDown ? -scaleY : scaleY;
    for (Bone& bone : m_bones) {
        bone.appliedRotation = bone.rotation;
        // The axes are turned separately, which is what makes shear: rotation 30 with shearY 10
        // puts x at 30 degrees and y at 130.
        const float rx = bone.rotation + bone.shearX, ry = bone.rotation + 90 + bone.shearY;
        const float la = CosDeg(rx) * bone.scaleX, lb = CosDeg(ry) * bone.scaleY;
        const float lc = SinDeg(rx) * bone.scaleX, ld = SinDeg(ry) * bone.scaleY;
        if (bone.parent == nullptr) {
            bone.a = la * sx, bone.b = lb * sx, bone.c = lc * sy, bone.d = ld * sy;
            bone.worldX = bone.x * sx + x, bone.worldY = bone.y * sy + y;
            continue;
        }
        const Bone& p = *bone.parent;
        // The position uses the parent's whole matrix in every transform mode; the mode only
        // limits what the child's own axes inherit below.
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
        float m[4];
        InheritedLinear(p, bone.data.transformMode, flipX, flipY, m);
        bone.a = m[0] * la + m[1] * lc, bone.b = m[0] * lb + m[1] * ld;
        bone.c = m[2] * la + m[3] * lc, bone.d = m[2] * lb + m[3] * ld;
    }
}

}  // namespace skel
