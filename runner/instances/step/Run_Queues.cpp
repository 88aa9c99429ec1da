/*
 * Collects changes to instances while a step runs and applies them together in UpdateActiveLists,
 * so the instance lists are not reordered under code that walks them. Activation changes go first,
 * then object changes, depth changes and particle placement, and last an audio refresh if one is
 * wanted. The activation and object queues belong to the instance tables, while the depth and
 * particle queues live here. The queues hold plain pointers, so an instance that goes away must
 * first pass through Run_RemoveInstanceFromQueues.
 */
#include "runner/instances/step/Run_Queues.h"

#include <cstring>
#include <vector>

#include "runner/gamedata/GameData_Header.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/Instance_WithSet.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/runtime/support/Profiler.h"

namespace {

// The object changes live in the instance tables (InstanceLists_Created), where the iterator and
// variable access look for instances that have not moved to their new object's lists yet.
InstanceList& ObjectChanges() { return *InstanceLists_Created(); }
InstanceList g_depthChanges;
// Unlike the instance queues this one keeps duplicates: a system queued twice is placed twice.
std::vector<int32_t> g_particleSystems;

void NoPlacement(int32_t) {}
bool NoRefreshWanted() { return false; }
void NoRefresh() {}
// These start as functions that do nothing, so UpdateActiveLists can call them without a null
// test.
void (*g_placeParticles)(int32_t) = NoPlacement;
bool (*g_audioRefreshWanted)() = NoRefreshWanted;
void (*g_audioRefresh)() = NoRefresh;

void ApplyActivationChanges(CRoom* room) {
    InstanceList* changed = InstanceLists_ActivationChanged();
    // A rebuild request alone is enough to go on, even with no instance queued.
    if (changed->count == 0 && !InstanceListRebuildRequest_IsSet()) return;
    if (room != nullptr) Instance_UpHooks().applyActivationChanges(room);
    // Emptied only after the hook has run. Without a room the changes are dropped unapplied.
    changed->count = 0;
    InstanceListRebuildRequest_Clear();
}

// Only the objects' instance lists change: the room's list keeps its order (a depth that changed
// with the object was queued as a depth change).
void ApplyObjectChanges() {
    InstanceList& changes = ObjectChanges();
    const int32_t count = changes.count;
    for (int32_t i = 0; i < count; ++i) {
        CInstance* instance = changes.items[i];
        instance->RelinkToObject();
        instance->m_instanceFlags &= ~INSTANCE_OBJECT_CHANGED;
    }
    changes.count = 0;
}

void ApplyDepthChanges(CRoom* room) {
    const int32_t count = g_depthChanges.count;
    // Emptied before the early return, so changes queued with no room are dropped. The saved count
    // still covers the entries, as resetting the field leaves the storage alone.
    g_depthChanges.count = 0;
    if (room == nullptr || count == 0) return;
    CInstance** items = g_depthChanges.items;
    if (Game_Header().version2) {
        for (int32_t i = 0; i < count; ++i) Instance_UpHooks().depthChanged(room, items[i]);
        return;
    }
    // All leave first, so each goes back among the others' settled places in the room's active
    // list (the current list while the room runs).
    RoomInstanceList* active = Room_CurrentInstanceList();
    // Both loops skip deactivated instances by the same test, so only what was unlinked here is
    // inserted again.
    for (int32_t i = 0; i < count; ++i)
        if ((items[i]->m_instanceFlags & INSTANCE_DEACTIVATED) == 0) RoomInstanceList_Unlink(items[i]);
    for (int32_t i = 0; i < count; ++i)
        if ((items[i]->m_instanceFlags & INSTANCE_DEACTIVATED) == 0) RoomInstanceList_InsertByDepth(active, items[i]);
}

}  // namespace

void Run_QueueObjectChange(CInstance* instance) {
    if (instance == nullptr) return;
    instance->m_instanceFlags |= INSTANCE_OBJECT_CHANGED;
    // Queued at most once, however often the object changes before the update.
    InstanceList_AddUnique(&ObjectChanges(), instance);
}

void Run_QueueDepthChange(CInstance* instance) {
    if (instance != nullptr) InstanceList_AddUnique(&g_depthChanges, instance);
}

void Run_QueueParticleSystem(int32_t system) { g_particleSystems.push_back(system); }

void UpdateActiveLists() {
    const ProfileSection section(PROFILE_UPDATE_ACTIVE_LISTS);
    CRoom* room = Room_Current();
    ApplyActivationChanges(room);
    ApplyObjectChanges();
    ApplyDepthChanges(room);
    if (!g_particleSystems.empty()) {
        // The placement function must not queue another system, since growing the vector would
        // invalidate this loop.
        for (int32_t system : g_particleSystems) g_placeParticles(system);
        g_particleSystems.clear();
    }
    if (g_audioRefreshWanted()) g_audioRefresh();
}

// Closes the gaps in place and keeps the order of the rest: removing A from A, B, A, C leaves B, C
// with a count of 2 and returns true.
bool InstanceQueue_Remove(InstanceList* list, const CInstance* instance) {
    int32_t kept = 0;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->items[i] != instance) list->items[kept++] = list->items[i];
    const bool found = kept != list->count;
    list->count = kept;
    return found;
}

void Run_RemoveInstanceFromQueues(CInstance* instance) {
    // Only an instance found in the activation queue is unlinked from its room list here.
    if (InstanceQueue_Remove(InstanceLists_ActivationChanged(), instance)) RoomInstanceList_Unlink(instance);
    InstanceQueue_Remove(&g_depthChanges, instance);
    InstanceQueue_Remove(&ObjectChanges(), instance);
}

void Run_SetParticlePlacement(void (*place)(int32_t)) { g_placeParticles = place != nullptr ? place : NoPlacement; }

// Passing null for either function puts back the one that does nothing.
void Run_SetAudioRefresh(bool (*refreshWanted)(), void (*refresh)()) {
    g_audioRefreshWanted = refreshWanted != nullptr ? refreshWanted : NoRefreshWanted;
    g_audioRefresh = refresh != nullptr ? refresh : NoRefresh;
}

int32_t Run_PendingObjectChanges() { return ObjectChanges().count; }
int32_t Run_PendingDepthChanges() { return g_depthChanges.count; }
