// A posed skeleton: its own bones and slots over shared skeleton data.
//
// A bone's local values start at the setup pose; animations change them; UpdateWorldTransform
// then walks the bones in data order (parents come first) and gives each its world matrix
// [a b; c d] and position, so that a point (x, y) in the bone's space lies at
// (a x + b y + worldX, c x + d y + worldY). The skeleton's own x, y and scales place the root;
// with the y-down switch on (a process-wide setting, for screens whose y grows downwards) the
// root's y axis is turned over as well.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "runner/sprites/skeleton/Skel_Data.h"

namespace skel {

// The y-down switch (off at start).
void SetYDown(bool on);
bool YDown();

class Bone {
public:
    Bone(const BoneData& data, Bone* parent) : data(data), parent(parent) { SetToSetupPose(); }
    const BoneData& data;
    Bone* parent;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float appliedRotation = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;

    void SetToSetupPose();
    float WorldRotationX() const;  // degrees
    float WorldRotationY() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
    // A world point in the bone's space and back.
    void WorldToLocal(float wx, float wy, float* lx, float* ly) const;
    void LocalToWorld(float lx, float ly, float* wx, float* wy) const;
};

struct Slot {
    Slot(const SlotData& data, Bone& bone) : data(data), bone(bone) { colour = data.colour; }
    const SlotData& data;
    Bone& bone;
    Colour colour;
    Attachment* attachment = nullptr;
};

class Skeleton {
public:
    explicit Skeleton(std::shared_ptr<const SkeletonData> data);
    Skeleton(const Skeleton&) = delete;
    Skeleton& operator=(const Skeleton&) = delete;

    const SkeletonData& Data() const { return *m_data; }
    std::vector<Bone>& Bones() { return m_bones; }
    const std::vector<Bone>& Bones() const { return m_bones; }
    std::vector<Slot>& Slots() { return m_slots; }
    const std::vector<Slot>& Slots() const { return m_slots; }
    // Slots in the order they are drawn (indices into Slots()).
    std::vector<int32_t>& DrawOrder() { return m_drawOrder; }
    const std::vector<int32_t>& DrawOrder() const { return m_drawOrder; }
    Bone* RootBone() { return m_bones.empty() ? nullptr : &m_bones[0]; }
    Bone* FindBone(std::string_view name);
    Slot* FindSlot(std::string_view name);
    int32_t FindSlotIndex(std::string_view name) const { return m_data->FindSlot(name); }

    Skin* GetSkin() const { return m_skin; }
    // The new skin; slots that show an attachment of the old skin take the new skin's attachment
    // of the same name, and without an old skin the setup attachments the new skin has.
    void SetSkin(Skin* skin);
    // False when the data has no skin of that name (the skin stays).
    bool SetSkin(std::string_view name);
    // The current skin's attachment, else the default skin's; null for none.
    Attachment* GetAttachment(int32_t slot, std::string_view name) const;

    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    void SetToSetupPose() {
        SetBonesToSetupPose();
        SetSlotsToSetupPose();
    }
    void UpdateWorldTransform();

    float x = 0, y = 0, scaleX = 1, scaleY = 1;
    Colour colour;  // tints every slot when drawn

private:
    std::shared_ptr<const SkeletonData> m_data;
    std::vector<Bone> m_bones;
    std::vector<Slot> m_slots;
    std::vector<int32_t> m_drawOrder;
    Skin* m_skin = nullptr;
};

}  // namespace skel
