// The restore of saved instances in place, in the order Instance_Restore.h states.
#include "runner/instances/Instance_Restore.h"

#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Run_Queues.h"

namespace {

// Rule 3.
void RestoreLayer(CRoom* room, CInstance* instance) {
    // With no room nothing is looked up, and the layer id that the read has just set stays in the
    // instance.
    if (room == nullptr) return;
    const InstanceUpHooks& hooks = Instance_UpHooks();
    const int32_t holding = hooks.layerHolding(room, instance->id);
    // The saved layer has to be looked up here, while instance->layer still holds the id from the
    // save; the next assignment replaces it with the layer that holds the instance now, or -1.
    RoomLayer* saved = instance->layer != -1 ? hooks.findLayerById(room, instance->layer) : nullptr;
    instance->layer = holding;
    if (holding == -1 && saved != nullptr) hooks.addToLayer(room, saved, instance);
}

// Rules 1 to 3 for a live instance.
void RestoreInPlace(CRoom* room, CInstance* instance, size_t position, InstanceRestoreSource& source) {
    if (instance->m_pCollisionTreeOwner != nullptr) instance->RemoveFromCollisionTree();
    // Taken before the read, which may replace the flag word; the count below needs both the old
    // and the new word.
    const uint32_t before = instance->m_instanceFlags;
    source.Read(position, instance, InstanceBinding::None);
    Instance_CountDeferredChange(before, instance->m_instanceFlags);
    RestoreLayer(room, instance);
    instance->MarkCollisionDirty();
}

// Rules 2 and 4; null when the room did not take it.
CInstance* MakeAgain(CRoom* room, int32_t id, size_t position, InstanceRestoreSource& source) {
    auto* instance = new CInstance(0, 0, id, Object_InternalIndex(), false);
    source.Read(position, instance, InstanceBinding::FlagsThenObject);
    const float sortDepth = instance->m_sortDepth;
    if (!Instance_UpHooks().addInstance(room, instance)) {
        // The count of waiting instances has not been touched yet at this point, so a refused
        // instance leaves no trace in it.
        delete instance;
        return nullptr;
    }
    // A new instance was never counted, so its earlier word is given as 0: a saved word with the
    // deferred bit adds one, and any other word changes nothing.
    Instance_CountDeferredChange(0, instance->m_instanceFlags);
    instance->m_sortDepth = sortDepth;
    return instance;
}

// Rule 5.
void PutInSavedOrder(const std::vector<CInstance*>& saved) {
    std::vector<RoomInstanceList*> lists(saved.size(), nullptr);
    for (size_t i = 0; i < saved.size(); ++i) {
        // Noted before the unlink, since the second pass needs to know which list each instance
        // came from; one that was in no list goes back into none.
        lists[i] = saved[i]->m_pRoomList;
        RoomInstanceList_Unlink(saved[i]);
    }
    for (size_t i = 0; i < saved.size(); ++i) {
        CInstance* instance = saved[i];
        if (lists[i] == nullptr) continue;
        RoomInstanceList_InsertAtSortDepth(lists[i], instance, instance->m_sortDepth);
        if (instance->depth != instance->m_sortDepth) Run_QueueDepthChange(instance);
    }
}

}  // namespace

void Instance_CountDeferredChange(uint32_t before, uint32_t after) {
    const bool was = (before & INSTANCE_DESTROY_DEFERRED) != 0, is = (after & INSTANCE_DESTROY_DEFERRED) != 0;
    int32_t& waiting = Room_InstanceCounters().pendingDestroy;
    // Only a change of the bit moves the count, and the test against 0 keeps it from going
    // negative.
    if (was && !is && waiting > 0) --waiting;
    if (!was && is) ++waiting;
}

int32_t Instance_RestoreSaved(CRoom* room, const std::vector<int32_t>& ids, std::vector<CInstance*>& order,
                              InstanceRestoreSource& source) {
    int32_t made = 0;
    for (size_t position = 0; position < ids.size(); ++position) {
        if (order[position] != nullptr) {
            RestoreInPlace(room, order[position], position, source);
            continue;
        }
        // Both failures end here: no room, or a room that refused the instance. The positions
        // before this one stay restored, and order[position] stays null. For ids {10, 11, 12} with
        // only 11 missing, success fills order[1] and the answer is 1.
        if (room == nullptr || (order[position] = MakeAgain(room, ids[position], position, source)) == nullptr)
            return -1;
        ++made;
    }
    PutInSavedOrder(order);
    return made;
}
