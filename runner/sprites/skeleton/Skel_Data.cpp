// Lookups of the skeleton data, skins, curves, and the geometry of attachments.
#include "runner/sprites/skeleton/Skel_Data.h"

#include <cmath>

#include "runner/sprites/skeleton/Skel_Atlas.h"
#include "runner/sprites/skeleton/Skel_Skeleton.h"

namespace skel {

namespace {
// A linear search that gives the first match, or -1 when no name fits. It works for any list whose
// elements have a name.
template <typename List>
int32_t IndexOf(const List& list, std::string_view name) {
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int32_t(i);
    return -1;
}
}  // namespace

int32_t SkeletonData::FindBone(std::string_view name) const { return IndexOf(bones, name); }
int32_t SkeletonData::FindSlot(std::string_view name) const { return IndexOf(slots, name); }
int32_t SkeletonData::FindEvent(std::string_view name) const { return IndexOf(events, name); }

Skin* SkeletonData::FindSkin(std::string_view name) const {
    for (const auto& skin : skins)
        if (skin->name == name) return skin.get();
    return nullptr;
}

// The pointer leads into the animations list, so it holds only while that list is not changed.
const Animation* SkeletonData::FindAnimation(std::string_view name) const {
    const int32_t i = IndexOf(animations, name);
    return i >= 0 ? &animations[size_t(i)] : nullptr;
}

Attachment* Skin::Get(int32_t slot, std::string_view attachmentName) const {
    if (slot < 0 || size_t(slot) >= m_bySlot.size()) return nullptr;
    for (const Entry& e : m_bySlot[size_t(slot)])
        if (e.name == attachmentName) return e.attachment.get();
    return nullptr;
}

// A negative slot is ignored, and the list grows to reach a slot it does not hold yet. Replacing
// keeps the entry's place, so the order in Entries stays that of the first adding.
void Skin::Set(int32_t slot, const std::string& attachmentName, std::shared_ptr<Attachment> attachment) {
    if (slot < 0) return;
    if (size_t(slot) >= m_bySlot.size()) m_bySlot.resize(size_t(slot) + 1);
    for (Entry& e : m_bySlot[size_t(slot)])
        if (e.name == attachmentName) {
            e.attachment = std::move(attachment);
            return;
        }
    m_bySlot[size_t(slot)].push_back(Entry{attachmentName, std::move(attachment)});
}

// The attachments are shared, not copied: a change made to one through either skin shows in both.
void Skin::AddSkin(const Skin& other) {
    for (size_t slot = 0; slot < other.m_bySlot.size(); ++slot)
        for (const Entry& e : other.m_bySlot[slot]) Set(int32_t(slot), e.name, e.attachment);
}

float Curve::Apply(float t) const {
    // A stepped key holds its value until the next key is reached.
    if (kind == Stepped) return 0;
    if (kind == Linear) return t;
    // The curve's x is monotonic in its parameter for control points within 0..1, so halving
    // finds the parameter whose x is t.
    auto bezier = [](float s, float p1, float p2) {
        const float r = 1 - s;
        return 3 * r * r * s * p1 + 3 * r * s * s * p2 + s * s * s;
    };
    float lo = 0, hi = 1, s = t;
    // Each round halves the interval, and 24 of them narrow it to about 0.00000006, near the
    // precision of a float. With control points 0, 0 and 1, 0, a t of 0.5 leads to a parameter of
    // about 0.5 and a result of about 0.125.
    for (int i = 0; i < 24; ++i) {
        s = (lo + hi) / 2;
        if (bezier(s, cx1, cx2) < t) lo = s;
        else hi = s;
    }
    return bezier(s, cy1, cy2);
}

// Zero for attachment, draw order and event timelines, whose keys live in their own lists and not
// in `values`.
int32_t Timeline::Stride() const {
    switch (kind) {
        case TimelineKind::Rotate: return 1;
        case TimelineKind::Translate:
        case TimelineKind::Scale:
        case TimelineKind::Shear: return 2;
        case TimelineKind::Colour: return 4;
        default: return 0;
    }
}

bool Animation::Keys(uint64_t property) const {
    for (const Timeline& t : timelines)
        if (t.PropertyId() == property) return true;
    return false;
}

const Timeline* Animation::EventTimeline() const {
    for (const Timeline& t : timelines)
        if (t.kind == TimelineKind::Event) return &t;
    return nullptr;
}

// Works from the region's size and texture coordinates as they are now, so it has to run again
// whenever those or the placement change. Without a region the corners span the full width and
// height, and the texture coordinates are left as they were.
void RegionAttachment::UpdateOffset() {
    float left = -width / 2 * scaleX, bottom = -height / 2 * scaleY;
    float right = width / 2 * scaleX, top = height / 2 * scaleY;
    // A trimmed region covers only part of the attachment's rectangle.
    if (region != nullptr && region->originalWidth > 0 && region->originalHeight > 0) {
        // Scale from region pixels to attachment units. With width 100, an original width of 50,
        // an offset of 5, a trimmed width of 40 and scale 1, it is 2, so left goes from -50 to -40
        // and right becomes 40.
        const float rsx = width / float(region->originalWidth) * scaleX;
        const float rsy = height / float(region->originalHeight) * scaleY;
        left += float(region->offsetX) * rsx, bottom += float(region->offsetY) * rsy;
        right = left + float(region->width) * rsx, top = bottom + float(region->height) * rsy;
    }
    const float r = rotation * 3.14159265358979323846f / 180.0f, cs = std::cos(r), sn = std::sin(r);
    const float corners[8] = {left, bottom, left, top, right, top, right, bottom};
    for (int i = 0; i < 4; ++i) {
        const float lx = corners[2 * i], ly = corners[2 * i + 1];
        // The corner is turned about the attachment's own origin first and moved by x and y after,
        // so the rotation does not swing the placement itself.
        offset[2 * i] = lx * cs - ly * sn + x;
        offset[2 * i + 1] = lx * sn + ly * cs + y;
    }
    if (region == nullptr) return;
    const float u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
    // Page rows run downwards: the rectangle's bottom edge is the region's v2. A turned region
    // runs a quarter turn round its rectangle.
    const float straight[8] = {u, v2, u, v, u2, v, u2, v2};
    const float turned[8] = {u, v, u2, v, u2, v2, u, v2};
    for (int i = 0; i < 8; ++i) uvs[i] = region->rotate ? turned[i] : straight[i];
}

// Uses the corners stored by UpdateOffset. Floats between the pairs are not touched, so with a
// stride of 8 the positions land at 0, 8, 16 and 24 of an interleaved vertex buffer.
void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out, int32_t stride) const {
    for (int i = 0; i < 4; ++i) {
        bone.LocalToWorld(offset[2 * i], offset[2 * i + 1], &out[0], &out[1]);
        out += stride;
    }
}

void VertexAttachment::ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot, float* out) const {
    if (!Weighted()) {
        // This path writes as many floats as `vertices` holds, while callers size `out` by
        // worldVerticesLength, so the two must agree.
        for (size_t i = 0; i + 1 < vertices.size(); i += 2)
            slot.bone.LocalToWorld(vertices[i], vertices[i + 1], &out[i], &out[i + 1]);
        return;
    }
    // The reader checked every count and bone index against these lists.
    const std::vector<Bone>& allBones = skeleton.Bones();
    // The two cursors move at different rates: a vertex on n bones takes 1 + n entries of `bones`
    // and 3n of `vertices`. With bones 2, 0, 3, 1, 5 the first vertex blends bones 0 and 3 and the
    // second follows bone 5, while v goes from 0 to 6 to 9.
    size_t b = 0, v = 0;
    for (int32_t w = 0; w < worldVerticesLength; w += 2) {
        const int32_t n = bones[b++];
        float wx = 0, wy = 0;
        for (int32_t k = 0; k < n; ++k) {
            const Bone& bone = allBones[size_t(bones[b++])];
            float px, py;
            bone.LocalToWorld(vertices[v], vertices[v + 1], &px, &py);
            // The weights are used as given and not normalised, so those of one vertex have to add
            // up to 1 for it to stay in place.
            wx += px * vertices[v + 2], wy += py * vertices[v + 2];
            v += 3;
        }
        out[w] = wx, out[w + 1] = wy;
    }
}

// Maps the coordinates within the region onto its rectangle on the page, and has to run again when
// the region or its page coordinates change. Without a region the origin is 0 and the extent 1, so
// they pass through unchanged.
void MeshAttachment::UpdateUVs() {
    uvs.resize(regionUVs.size());
    const float u = region != nullptr ? region->u : 0, v = region != nullptr ? region->v : 0;
    const float du = region != nullptr ? region->u2 - u : 1, dv = region != nullptr ? region->v2 - v : 1;
    const bool turned = region != nullptr && region->rotate;
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        const float s = regionUVs[i], t = regionUVs[i + 1];
        uvs[i] = u + (turned ? t : s) * du;
        uvs[i + 1] = v + (turned ? 1 - s : t) * dv;
    }
}

}  // namespace skel
