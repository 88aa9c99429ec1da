/*
 * Assembles skin objects from a skeleton's own skins and ties them to skeleton records through a
 * use count. Setting one first releases the record's previous skin object, then counts the new
 * use; the first use adds the object to the container and the last release removes it from the
 * roots. The record's customSkin pointer and the count change together and must stay in step. The
 * skeleton is given only a bare pointer to the skin, so a release clears that pointer before
 * giving up the use.
 */
#include "runner/sprites/Skeleton_Skin.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/sprites/Skeleton_Instance.h"

CSkeletonSkin::CSkeletonSkin(std::shared_ptr<skel::Skin> s, bool owns)
    : ZKObjectBase(OBJECT_KIND_SKELETON_SKIN), skin(std::move(s)), ownsSkin(owns) {
    // Born young as every object a script makes: a skin a script makes and drops must be collectable
    // in play, and the oldest generation is only collected at the game's end.
    TakeTableSlot();
}

CSkeletonSkin::~CSkeletonSkin() { ObjectSlots_Release(this); }

void CSkeletonSkin::Free(bool keepSmallTable) { ReleaseVariables(keepSmallTable, nullptr); }

bool CSkeletonSkin::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}

void CSkeletonSkin::DetachWeakRefs() {
    ZKObjectBase::DetachWeakRefs();
    if (ownsSkin) skin.reset();
}

CSkeletonSkin* SkeletonInstance_CreateSkin(SkeletonInstance* r, const char* name, const std::vector<std::string>& skins) {
    if (r == nullptr || r->skeletonData == nullptr) return nullptr;
    auto assembled = std::make_shared<skel::Skin>(name != nullptr ? name : "");
    for (const std::string& part : skins) {
        const skel::Skin* found = r->skeletonData->FindSkin(part);
        if (found == nullptr) DebugConsole_Printf("Skin %s not found in skeleton\n", part.c_str());
        else assembled->AddSkin(*found);
    }
    return new CSkeletonSkin(std::move(assembled), true);
}

void SkeletonInstance_ReleaseCustomSkin(SkeletonInstance* r) {
    if (r == nullptr || r->customSkin == nullptr) return;
    if (r->skeleton != nullptr) r->skeleton->SetSkin(static_cast<skel::Skin*>(nullptr));
    CSkeletonSkin* skin = r->customSkin;
    r->customSkin = nullptr;
    if (--skin->useCount == 0) GCRoots_Remove(skin);
}

void SkeletonInstance_SetCustomSkin(SkeletonInstance* r, CSkeletonSkin* skin) {
    if (r == nullptr || r->skeleton == nullptr || skin == nullptr || skin->skin == nullptr) return;
    if (skin->skin.get() == r->skeleton->GetSkin()) return;
    // Releasing before counting keeps the balance even if the record already holds this very
    // object: its count goes from 1 to 0 and back to 1, leaving it rooted once.
    SkeletonInstance_ReleaseCustomSkin(r);
    if (skin->useCount++ == 0) ObjectContainer_Add(skin);
    r->customSkin = skin;
    r->skeleton->SetSkin(skin->skin.get());
    r->skeleton->SetSlotsToSetupPose();
}
