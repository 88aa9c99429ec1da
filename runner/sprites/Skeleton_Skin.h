// Skins that scripts assemble from the skins of a skeleton and hold as objects (CSkeletonSkin,
// object kind 23, the kind by which the skin setter tells one from a name).
//
// A skin object is collected like any struct while only scripts hold it. While skeleton records use
// it (its use count above 0) it also sits in the object container, so the collector keeps it even
// when no script does; the last record to let go removes it from the roots again. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/runtime/objects/Object_Base.h"
#include "runner/sprites/skeleton/Skel_Data.h"

constexpr int32_t OBJECT_KIND_SKELETON_SKIN = 23;

struct SkeletonInstance;

class CSkeletonSkin : public ZKObjectBase {
public:
    CSkeletonSkin(std::shared_ptr<skel::Skin> skin, bool ownsSkin);
    ~CSkeletonSkin() override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;
    // Before any object is freed: the skin is let go when the object owns it.
    void DetachWeakRefs() override;

    std::shared_ptr<skel::Skin> skin;
    bool ownsSkin = true;
    int32_t useCount = 0;  // skeleton records using it
};

// A new skin object named `name` holding the attachments of each named skin of the record's data,
// in order; a name the data lacks writes "Skin %s not found in skeleton" and is skipped. Null
// without skeleton data.
CSkeletonSkin* SkeletonInstance_CreateSkin(SkeletonInstance* r, const char* name, const std::vector<std::string>& skins);
// The record uses the skin object (once, however often it is set); the slots return to the setup
// pose. Nothing when its skin is already the skeleton's.
void SkeletonInstance_SetCustomSkin(SkeletonInstance* r, CSkeletonSkin* skin);
// The record lets go of its skin object, if any: the skeleton then has no skin.
void SkeletonInstance_ReleaseCustomSkin(SkeletonInstance* r);
