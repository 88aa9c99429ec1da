// Skins, shown attachments and slot colours of a skeleton record.
#include <algorithm>
#include <cmath>

#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Skeleton_Instance.h"

namespace {

// An attachment of that name for the slot: the current skin's, another skin's of the data in
// order, then a created one.
skel::Attachment* FindShown(const SkeletonInstance& r, int32_t slot, const std::string& name) {
    if (skel::Skin* skin = r.skeleton->GetSkin())
        if (skel::Attachment* a = skin->Get(slot, name)) return a;
    for (const auto& skin : r.skeletonData->skins)
        if (skel::Attachment* a = skin->Get(slot, name)) return a;
    for (const auto& created : r.createdAttachments)
        if (created->name == name) return created.get();
    return nullptr;
}

const skel::Slot* SlotOf(const SkeletonInstance* r, const char* slot) {
    if (r == nullptr || r->skeleton == nullptr || slot == nullptr) return nullptr;
    return r->skeleton->FindSlot(slot);
}

uint32_t Channel(float value) { return uint32_t(std::trunc(std::clamp(value, 0.0f, 1.0f) * 255)); }

}  // namespace

void SkeletonInstance_SetSkin(SkeletonInstance* r, const char* name) {
    if (r == nullptr || r->skeleton == nullptr) return;
    std::string wanted;
    if (name != nullptr) {
        wanted = name;
    } else {
        if (r->skeletonData->defaultSkin == nullptr) return;
        wanted = r->skeletonData->defaultSkin->name;
    }
    const skel::Skin* current = r->skeleton->GetSkin();
    if (current != nullptr && current->name == wanted) return;
    if (r->skeleton->SetSkin(wanted)) r->skeleton->SetSlotsToSetupPose();
}

std::string SkeletonInstance_GetSkinName(const SkeletonInstance* r) {
    if (r == nullptr || r->skeleton == nullptr || r->skeleton->GetSkin() == nullptr) return "";
    return r->skeleton->GetSkin()->name;
}

bool SkeletonInstance_FindAttachment(const SkeletonInstance* r, const char* slot, const char* attachment) {
    if (r == nullptr || r->skeletonData == nullptr || slot == nullptr || attachment == nullptr) return false;
    const int32_t index = r->skeletonData->FindSlot(slot);
    for (const auto& skin : r->skeletonData->skins)
        if (skin->Get(index, attachment) != nullptr) return true;
    for (const auto& created : r->createdAttachments)
        if (created->name == attachment) return true;
    return false;
}

void SkeletonInstance_SetAttachment(SkeletonInstance* r, const char* slot, const char* attachment) {
    const char* shownName = attachment != nullptr ? attachment : "";
    const char* slotName = slot != nullptr ? slot : "";
    if (r == nullptr || r->skeleton == nullptr) {
        DebugConsole_Printf("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n", shownName, slotName);
        return;
    }
    if (r->skeleton->GetSkin() == nullptr) {
        DebugConsole_Printf("Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n", shownName,
                            slotName);
        return;
    }
    const int32_t index = r->skeleton->FindSlotIndex(slotName);
    if (index < 0) return;
    skel::Slot& target = r->skeleton->Slots()[size_t(index)];
    if (attachment == nullptr) {
        target.attachment = nullptr;
        return;
    }
    if (skel::Attachment* found = FindShown(*r, index, attachment)) target.attachment = found;
}

std::string SkeletonInstance_GetAttachment(const SkeletonInstance* r, const char* slot) {
    const skel::Slot* s = SlotOf(r, slot);
    return s != nullptr && s->attachment != nullptr ? s->attachment->name : "";
}

uint32_t SkeletonInstance_GetSlotColour(const SkeletonInstance* r, const char* slot) {
    const skel::Slot* s = SlotOf(r, slot);
    if (s == nullptr) return 0xFFFFFFFFu;
    return 0xFF000000u | Channel(s->colour.b) << 16 | Channel(s->colour.g) << 8 | Channel(s->colour.r);
}

float SkeletonInstance_GetSlotAlpha(const SkeletonInstance* r, const char* slot) {
    const skel::Slot* s = SlotOf(r, slot);
    return s != nullptr ? s->colour.a : 1;
}

void SkeletonInstance_SetSlotColour(SkeletonInstance* r, const char* slot, uint32_t colour) {
    auto* s = const_cast<skel::Slot*>(SlotOf(r, slot));
    if (s == nullptr) return;
    s->colour.r = float(colour & 0xFF) / 255, s->colour.g = float(colour >> 8 & 0xFF) / 255;
    s->colour.b = float(colour >> 16 & 0xFF) / 255;
}

void SkeletonInstance_SetSlotAlpha(SkeletonInstance* r, const char* slot, float alpha) {
    auto* s = const_cast<skel::Slot*>(SlotOf(r, slot));
    if (s != nullptr) s->colour.a = alpha;
}
