// What scripts read and change of a skeleton through data structures: the name lists of a
// skeleton sprite, the slot maps, and bones' setup and current values as ds_maps. Maps and lists
// are reached under the data-structure lock.
#include <cmath>
#include <string>

#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Skeleton_Sprite.h"

namespace {

// The list pointer must come from a lookup under the data-structure lock that the caller still
// holds, as in AppendNames. The temporary value is freed here, so the caller has nothing to clean
// up.
void AppendString(CDS_List& list, const std::string& text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text.c_str());
    list.Add(&v);
    RValue_Free(&v);
}

// `items` is a callable that turns the data into a vector of names. One lock covers both the
// lookup and the adds, so the list cannot go away between names. Names go after whatever the list
// already holds. A skeleton with no such items still gives true; false means no data or no list.
template <typename Items>
bool AppendNames(const SkeletonSprite* record, int32_t listIndex, const Items& items) {
    if (record == nullptr || record->data == nullptr) return false;
    DsMutexGuard lock;
    CDS_List* list = DsList_Get(listIndex);
    if (list == nullptr) return false;
    for (const auto& item : items(*record->data)) AppendString(*list, item);
    return true;
}

// Per slot a new map {name, bone, attachment or "(none)"}, appended to the list.
void AppendSlotMaps(const skel::SkeletonData& data, const std::vector<std::string>& shown, int32_t listIndex) {
    // `shown` is indexed by slot, so it needs one entry for each slot of the data, in the same
    // order.
    for (size_t i = 0; i < data.slots.size(); ++i) {
        const skel::SlotData& slot = data.slots[i];
        // The texts are borrowed from the data and from `shown`, both of which outlive the call
        // below.
        const DsMapNamedValue values[] = {
            {"name", 0, slot.name.c_str()},
            {"bone", 0, data.bones[size_t(slot.bone)].name.c_str()},
            {"attachment", 0, shown[i].empty() ? "(none)" : shown[i].c_str()},
        };
        const int32_t map = DsMap_CreateWith(3, values);
        DsMutexGuard lock;
        // The list is looked up again for each slot because the lock is let go between slots, and
        // a pointer kept from an earlier round could be stale by then.
        if (DsList_Get(listIndex) != nullptr) DsList_AddMap(listIndex, map);
    }
}

// The real under a key of the map, when there is one.
bool MapReal(CDS_Map& map, const char* key, float* out) {
    // A missing key leaves `out` untouched, so callers pass the field itself, or a variable
    // already holding the current value, and a map with only some keys changes only those. The
    // node belongs to the map, so the caller holds the lock throughout.
    RValue k = RValue_MakeUndefined();
    RValue_InitString(&k, key);
    const CDS_Map::Node* node = map.Find(&k);
    RValue_Free(&k);
    if (node == nullptr) return false;
    *out = float(RValue_ToReal(&node->value));
    return true;
}

}  // namespace

bool SkeletonSprite_ListAnimations(const SkeletonSprite* record, int32_t list) {
    return AppendNames(record, list, [](const skel::SkeletonData& d) {
        std::vector<std::string> names;
        for (const auto& a : d.animations) names.push_back(a.name);
        return names;
    });
}

bool SkeletonSprite_ListSkins(const SkeletonSprite* record, int32_t list) {
    return AppendNames(record, list, [](const skel::SkeletonData& d) {
        std::vector<std::string> names;
        for (const auto& s : d.skins) names.push_back(s->name);
        return names;
    });
}

bool SkeletonSprite_ListBones(const SkeletonSprite* record, int32_t list) {
    return AppendNames(record, list, [](const skel::SkeletonData& d) {
        std::vector<std::string> names;
        for (const auto& b : d.bones) names.push_back(b.name);
        return names;
    });
}

bool SkeletonSprite_ListSlots(const SkeletonSprite* record, int32_t list) {
    return AppendNames(record, list, [](const skel::SkeletonData& d) {
        std::vector<std::string> names;
        for (const auto& s : d.slots) names.push_back(s.name);
        return names;
    });
}

// Shows the setup attachment, which the slot data keeps as a name. The result depends on the
// record alone.
bool SkeletonSprite_ListSlotData(const SkeletonSprite* record, int32_t list) {
    if (record == nullptr || record->data == nullptr) return false;
    std::vector<std::string> shown;
    for (const auto& slot : record->data->slots) shown.push_back(slot.attachment);
    AppendSlotMaps(*record->data, shown, list);
    return true;
}

// Shows what each slot displays now, taken from the live skeleton, while slot and bone names still
// come from the data. An emptied slot yields an empty name, which the map then shows as "(none)".
bool SkeletonInstance_ListSlotData(const SkeletonInstance* r, int32_t list) {
    if (r == nullptr || r->skeleton == nullptr) return false;
    std::vector<std::string> shown;
    for (const auto& slot : r->skeleton->Slots()) shown.push_back(slot.attachment != nullptr ? slot.attachment->name : "");
    AppendSlotMaps(*r->skeletonData, shown, list);
    return true;
}

// Reads the setup pose from the shared data, not the instance's current pose.
bool SkeletonInstance_GetBoneData(const SkeletonInstance* r, const char* boneName, int32_t mapIndex) {
    if (r == nullptr || r->skeletonData == nullptr || boneName == nullptr) return false;
    const int32_t bone = r->skeletonData->FindBone(boneName);
    DsMutexGuard lock;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (bone < 0 || map == nullptr) return false;
    const skel::BoneData& b = r->skeletonData->bones[size_t(bone)];
    // Cleared only once both bone and map are known to exist, so a failed call leaves the script's
    // map as it was.
    map->Clear();
    // Held in a local string because the table below keeps only a pointer to its text. A root
    // bone, whose parent index is negative, gets an empty parent name.
    const std::string parent = b.parent >= 0 ? r->skeletonData->bones[size_t(b.parent)].name : "";
    const DsMapNamedValue values[] = {{"length", b.length, nullptr}, {"x", b.x, nullptr},
                                      {"y", b.y, nullptr},           {"angle", b.rotation, nullptr},
                                      {"xscale", b.scaleX, nullptr}, {"yscale", b.scaleY, nullptr},
                                      {"parent", 0, parent.c_str()}};
    for (const DsMapNamedValue& v : values) map->AddNamed(v.key, v.real, v.text);
    return true;
}

bool SkeletonInstance_GetBoneState(const SkeletonInstance* r, const char* boneName, int32_t mapIndex) {
    if (r == nullptr || r->skeleton == nullptr || boneName == nullptr) return false;
    // The cast is only there to reach FindBone; the bone is read and not changed.
    const skel::Bone* bone = const_cast<skel::Skeleton&>(*r->skeleton).FindBone(boneName);
    DsMutexGuard lock;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (bone == nullptr || map == nullptr) return false;
    map->Clear();
    // Local and world values go out side by side. Nothing here brings the world transform up to
    // date first, so the world values are those of the last update.
    const DsMapNamedValue values[] = {
        {"x", bone->x, nullptr},
        {"y", bone->y, nullptr},
        {"angle", bone->rotation, nullptr},
        {"xscale", bone->scaleX, nullptr},
        {"yscale", bone->scaleY, nullptr},
        {"worldX", bone->worldX, nullptr},
        {"worldY", bone->worldY, nullptr},
        {"worldAngleX", bone->WorldRotationX(), nullptr},
        {"worldAngleY", bone->WorldRotationY(), nullptr},
        {"worldScaleX", bone->WorldScaleX(), nullptr},
        {"worldScaleY", bone->WorldScaleY(), nullptr},
        {"appliedAngle", bone->appliedRotation, nullptr},
    };
    for (const DsMapNamedValue& v : values) map->AddNamed(v.key, v.real, v.text);
    // A root bone gets no "parent" key at all, unlike in SkeletonInstance_GetBoneData, where the
    // key is present but empty.
    if (bone->parent != nullptr) map->AddNamed("parent", 0, bone->parent->data.name.c_str());
    return true;
}

bool SkeletonInstance_SetBoneData(SkeletonInstance* r, const char* boneName, int32_t mapIndex) {
    if (r == nullptr || r->skeletonData == nullptr || boneName == nullptr) return false;
    const int32_t bone = r->skeletonData->FindBone(boneName);
    DsMutexGuard lock;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (bone < 0 || map == nullptr) return false;
    // Setup values belong to the sprite's data: every instance of the sprite sees the change.
    skel::BoneData& b = r->skeletonData->bones[size_t(bone)];
    // Each key is optional, and a missing one keeps the setup value. "parent" is not read, so the
    // bone hierarchy cannot be changed this way.
    MapReal(*map, "length", &b.length);
    MapReal(*map, "x", &b.x);
    MapReal(*map, "y", &b.y);
    MapReal(*map, "angle", &b.rotation);
    MapReal(*map, "xscale", &b.scaleX);
    MapReal(*map, "yscale", &b.scaleY);
    return true;
}

// Takes a map such as SkeletonInstance_GetBoneState fills, with both local and world positions. If
// the world position was edited it decides; otherwise the local one does. Rotation and scale are
// taken from their local keys only.
bool SkeletonInstance_SetBoneState(SkeletonInstance* r, const char* boneName, int32_t mapIndex) {
    if (r == nullptr || r->skeleton == nullptr || boneName == nullptr) return false;
    skel::Bone* bone = r->skeleton->FindBone(boneName);
    DsMutexGuard lock;
    CDS_Map* map = DsMap_Get(mapIndex);
    if (bone == nullptr || map == nullptr) return false;
    MapReal(*map, "angle", &bone->rotation);
    MapReal(*map, "xscale", &bone->scaleX);
    MapReal(*map, "yscale", &bone->scaleY);
    // Starting from the current world position makes missing world keys count as unmoved.
    float wx = bone->worldX, wy = bone->worldY;
    MapReal(*map, "worldX", &wx);
    MapReal(*map, "worldY", &wy);
    // The tolerance absorbs small rounding on the way through the map. With worldX at 100, a map
    // value of 100.005 counts as unmoved and "x" and "y" are read; a value of 130 is a move, and
    // the map's "x" and "y" are then ignored.
    if (std::fabs(wx - bone->worldX) < 0.01f && std::fabs(wy - bone->worldY) < 0.01f) {
        MapReal(*map, "x", &bone->x);
        MapReal(*map, "y", &bone->y);
    } else {
        // The world position through the parent's world-to-local (the bone's own for the root).
        const skel::Bone& frame = bone->parent != nullptr ? *bone->parent : *bone;
        // Only the local position is written; worldX and worldY keep their old values here.
        frame.WorldToLocal(wx, wy, &bone->x, &bone->y);
    }
    return true;
}
