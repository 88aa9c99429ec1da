// The skeleton data the JSON reader builds and every posed skeleton shares: bones, slots, skins
// with their attachments, events and animations with their timelines. Nothing here changes while
// skeletons are posed, except the bone setup values that scripts may rewrite for every instance.
//
// Coordinates are the editor's: y grows upwards and angles turn counter-clockwise, in degrees
// (the skeleton's y-down switch turns the whole pose over for a screen). Colours are four floats
// 0..1. Indices of bones, slots and events point into the data's own lists; the reader refuses any
// that would not, and a bone's parent is always an earlier bone.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skel {

struct AtlasRegion;
struct Atlas;
class Bone;
class Skeleton;
struct Slot;

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
    bool operator==(const Colour&) const = default;
};

// What a bone takes of its parent's transform.
enum class TransformMode : int32_t {
    Normal = 0,
    OnlyTranslation = 1,
    NoRotationOrReflection = 2,
    NoScale = 3,
    NoScaleOrReflection = 4,
};

enum class BlendMode : int32_t { Normal = 0, Additive = 1, Multiply = 2, Screen = 3 };

struct BoneData {
    int32_t index = 0;
    std::string name;
    int32_t parent = -1;  // always an earlier bone
    float length = 0;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    TransformMode transformMode = TransformMode::Normal;
};

struct SlotData {
    int32_t index = 0;
    std::string name;
    int32_t bone = 0;
    Colour colour;
    bool hasDark = false;
    Colour dark{0, 0, 0, 1};
    std::string attachment;  // shown in the setup pose; empty for none
    BlendMode blend = BlendMode::Normal;
};

struct EventData {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

// ---- attachments ----

enum class AttachmentKind : int32_t { Region, Mesh, BoundingBox, Point, Clipping };

struct Attachment {
    Attachment(AttachmentKind k, std::string n) : kind(k), name(std::move(n)) {}
    virtual ~Attachment() = default;
    AttachmentKind kind;
    std::string name;
};

// A rectangle of an atlas region placed on a bone.
struct RegionAttachment final : Attachment {
    explicit RegionAttachment(std::string n) : Attachment(AttachmentKind::Region, std::move(n)) {}
    std::string path;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 32, height = 32;
    Colour colour;
    const AtlasRegion* region = nullptr;
    // The four corners in the bone's space (bottom-left, top-left, top-right, bottom-right), x then
    // y, and their texture coordinates in the same order.
    float offset[8] = {};
    float uvs[8] = {};

    // Recomputes the corners from the placement and the region; then the texture coordinates.
    void UpdateOffset();
    // The four corners in world space, x then y, `stride` floats between corners.
    void ComputeWorldVertices(const Bone& bone, float* out, int32_t stride) const;
};

// Vertices bound to the slot's bone, or weighted over several bones: then `bones` holds, per
// vertex, a count n and n bone indices, and `vertices` holds x, y, weight per bone of each vertex.
struct VertexAttachment : Attachment {
    using Attachment::Attachment;
    std::vector<int32_t> bones;
    std::vector<float> vertices;
    int32_t worldVerticesLength = 0;  // 2 per vertex

    bool Weighted() const { return !bones.empty(); }
    // World positions of every vertex into out (x then y, worldVerticesLength floats).
    void ComputeWorldVertices(const Skeleton& skeleton, const Slot& slot, float* out) const;
};

struct MeshAttachment final : VertexAttachment {
    explicit MeshAttachment(std::string n) : VertexAttachment(AttachmentKind::Mesh, std::move(n)) {}
    std::string path;
    const AtlasRegion* region = nullptr;
    std::vector<float> regionUVs;  // 0..1 within the region, per vertex
    std::vector<float> uvs;        // on the page
    std::vector<uint16_t> triangles;
    Colour colour;
    int32_t hullLength = 0;
    float width = 0, height = 0;

    void UpdateUVs();
};

struct BoundingBoxAttachment final : VertexAttachment {
    explicit BoundingBoxAttachment(std::string n) : VertexAttachment(AttachmentKind::BoundingBox, std::move(n)) {}
};

// Clips the slots drawn after it, up to and including the end slot.
struct ClippingAttachment final : VertexAttachment {
    explicit ClippingAttachment(std::string n) : VertexAttachment(AttachmentKind::Clipping, std::move(n)) {}
    int32_t endSlot = -1;
};

struct PointAttachment final : Attachment {
    explicit PointAttachment(std::string n) : Attachment(AttachmentKind::Point, std::move(n)) {}
    float x = 0, y = 0, rotation = 0;
};

// Attachments by slot index and name. Skins share attachments, so a skin assembled from others
// holds the same records.
class Skin {
public:
    explicit Skin(std::string n) : name(std::move(n)) {}
    std::string name;

    Attachment* Get(int32_t slot, std::string_view attachmentName) const;
    // Replaces an attachment of that slot and name.
    void Set(int32_t slot, const std::string& attachmentName, std::shared_ptr<Attachment> attachment);
    // Every attachment of the other skin, replacing those of the same slot and name.
    void AddSkin(const Skin& other);

    struct Entry {
        std::string name;
        std::shared_ptr<Attachment> attachment;
    };
    // Per slot index, in the order they were added.
    const std::vector<std::vector<Entry>>& Entries() const { return m_bySlot; }

private:
    std::vector<std::vector<Entry>> m_bySlot;
};

// ---- animations ----

struct Curve {
    enum Kind : uint8_t { Linear, Stepped, Bezier };
    Kind kind = Linear;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    // The eased fraction 0..1 of the way between two keys at fraction t.
    float Apply(float t) const;
};

struct EventKey {
    float time = 0;
    int32_t event = 0;  // index into the data's events
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
    bool hasString = false;
};

// Bone keys are relative to the setup pose: a rotate key's angle and translate and shear keys'
// values are added to the setup values, scale keys multiply them. Colour keys are absolute.
enum class TimelineKind : int32_t { Rotate, Translate, Scale, Shear, Attachment, Colour, DrawOrder, Event };

// Keys of one property. Per key: a time, a curve to the next key, and its values: Stride() floats
// in `values` (rotate 1, translate, scale and shear 2, colour 4), a name in `names` (attachment;
// empty for none), a slot order in `orders` (draw order; empty for the setup order), or the
// events in `events`.
struct Timeline {
    TimelineKind kind = TimelineKind::Rotate;
    int32_t target = 0;  // bone for the bone timelines, slot for the slot timelines
    std::vector<float> times;
    std::vector<Curve> curves;
    std::vector<float> values;
    std::vector<std::string> names;
    std::vector<std::vector<int32_t>> orders;
    std::vector<EventKey> events;

    int32_t Stride() const;
    int32_t KeyCount() const { return int32_t(times.size()); }
    // One number per property a timeline sets, so that two animations can tell which they share.
    uint64_t PropertyId() const { return uint64_t(kind) << 32 | uint32_t(target); }
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;

    bool Keys(uint64_t property) const;
    // The first event timeline, or null.
    const Timeline* EventTimeline() const;
};

// ---- the whole skeleton ----

struct SkeletonData {
    std::string version, hash;
    std::vector<BoneData> bones;
    std::vector<SlotData> slots;
    std::vector<std::shared_ptr<Skin>> skins;
    std::shared_ptr<Skin> defaultSkin;  // the skin named "default", or null
    std::vector<EventData> events;
    std::vector<Animation> animations;
    // Regions of attachments point into the atlas; the data keeps it while any of it lives.
    std::shared_ptr<const Atlas> atlas;

    int32_t FindBone(std::string_view name) const;
    int32_t FindSlot(std::string_view name) const;
    int32_t FindEvent(std::string_view name) const;
    Skin* FindSkin(std::string_view name) const;
    const Animation* FindAnimation(std::string_view name) const;
};

}  // namespace skel
