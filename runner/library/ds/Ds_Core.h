// What the six data-structure kinds share: their handle tables, the lock, the collector proxy, the
// precision of every comparison made inside a structure, child destruction and teardown.
//
// Lists, maps, stacks, queues, grids and priority queues are runner records, not collected
// objects: scripts hold a handle (an index into the table of the kind), and a structure lives
// until it is destroyed or the game ends. A destroyed handle is handed out again by the next create
// of that kind, lowest first; tables grow by 16 entries and never shrink.
//
// A structure that stores an array, object or accessor value gets a DS_GCProxy: a collected object
// kept in the collector's root container that marks the structure's values, so what a structure
// holds survives collections. Clearing or destroying the structure frees the proxy.
//
// Values in lists and maps may carry a child mark in the top byte of their kind word (bit 30: the
// handle of a child list, bit 31: of a child map); clearing the holder destroys those children.
//
// Threads: maps are built from other threads (async events, extensions), so DsMutex guards the map
// table, every map routine and list creation and clearing. Everything else is main-thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue.h"

// The kinds' values are the script constants' (ds_type_map...), from the kit.
enum DsKind : int32_t {
    DS_KIND_MAP = int32_t(qn::ds_type_map),
    DS_KIND_LIST = int32_t(qn::ds_type_list),
    DS_KIND_STACK = int32_t(qn::ds_type_stack),
    DS_KIND_QUEUE = int32_t(qn::ds_type_queue),
    DS_KIND_GRID = int32_t(qn::ds_type_grid),
    DS_KIND_PRIORITY = int32_t(qn::ds_type_priority),
};

constexpr uint32_t DS_MARK_LIST = 0x40000000u;
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARKS = 0xFF000000u;  // the whole top byte, cleared in copies handed out
constexpr int32_t DS_TABLE_GROWTH = 16;

class CDS_List;
class CDS_Map;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// True for the kinds whose values keep a collected object alive: array, object, accessor.
inline bool Ds_IsCollectedKind(uint32_t kindWord) {
    const uint32_t kind = kindWord & KIND_MASK;
    return kind < 32 && ((0x844u >> kind) & 1) != 0;
}

// ---- the collector proxy ----

class DS_GCProxy : public ZKObjectBase {
public:
    // Takes a table slot, joins the oldest generation while the collector is on and is added to
    // the root container.
    DS_GCProxy(int32_t dsKind, void* owner);
    ~DS_GCProxy() override;
    // Marks the owner's values once the proxy itself is newly marked.
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;

    int32_t m_dsKind;
    void* m_owner;
};

// Makes a new proxy for the owner (the rare path of DsProxy_EnsureFor).
DS_GCProxy* DsProxy_Make(int32_t dsKind, void* owner);
// Makes the proxy when there is none and one of the values (null allowed) needs one.
inline void DsProxy_EnsureFor(DS_GCProxy*& proxy, int32_t dsKind, void* owner, const RValue* a, const RValue* b = nullptr) {
    if (proxy == nullptr && ((a != nullptr && Ds_IsCollectedKind(a->kind)) || (b != nullptr && Ds_IsCollectedKind(b->kind))))
        proxy = DsProxy_Make(dsKind, owner);
}
// Makes the proxy when there is none and the source structure has one (copies).
void DsProxy_EnsureLike(DS_GCProxy*& proxy, int32_t dsKind, void* owner, const DS_GCProxy* sourceProxy);
// The owner lets its proxy go: out of the roots and freed at once (nothing else refers
// to it), the pointer forgotten.
void DsProxy_Release(DS_GCProxy*& proxy);

// Stores a copy of value into slot (releasing what the slot held when release is set) with the
// proxy as the holder of the write barrier.
enum class DsSlot { Fresh, Occupied };
// The store of an array or object value, with the proxy on the temporary-root stack.
void Ds_StoreCollected(DS_GCProxy* proxy, RValue* slot, const RValue* value, DsSlot state);
inline void Ds_StoreCopy(DS_GCProxy* proxy, RValue* slot, const RValue* value, DsSlot state) {
    // Only a copy of an array or object applies the write barrier, and only then does the top of
    // the temporary-root stack matter; every other store skips the push and pop.
    if (proxy != nullptr && Ds_IsCollectedKind(value->kind))
        Ds_StoreCollected(proxy, slot, value, state);
    else if (!RValue_IsReferenceKind(value->kind) && (state == DsSlot::Fresh || !RValue_IsReferenceKind(slot->kind)))
        *slot = *value;  // nothing to count on either side: a plain copy of the 16 bytes
    else if (state == DsSlot::Occupied)
        RValue_Assign(slot, value);
    else
        RValue_InitCopy(slot, value);
}

// ---- tables ----

template <class T>
struct DsTable {
    int32_t used = 0;
    int32_t capacity = 0;
    T** entries = nullptr;

    bool IsValid(int32_t handle) const { return handle >= 0 && handle < used && entries[handle] != nullptr; }
    T* Get(int32_t handle) const { return IsValid(handle) ? entries[handle] : nullptr; }
    // Stores the structure in the lowest empty entry (growing by 16) and answers its handle.
    int32_t Claim(T* structure);
    // Empties the entry and answers what it held (the caller deletes it).
    T* Take(int32_t handle) {
        T* structure = Get(handle);
        if (structure != nullptr) entries[handle] = nullptr;
        return structure;
    }
    int32_t CountLive(int32_t* highest, int32_t* usedLength) const;
};

// The six tables, reached only through the accessors below (inline: every built-in reads one).
namespace ds_detail {
inline DsTable<CDS_List> lists;
inline DsTable<CDS_Map> maps;  // guarded by DsMutex
inline DsTable<CDS_Stack> stacks;
inline DsTable<CDS_Queue> queues;
inline DsTable<CDS_Grid> grids;
inline DsTable<CDS_Priority> priorities;
}  // namespace ds_detail
inline DsTable<CDS_List>& DsList_Table() { return ds_detail::lists; }
inline DsTable<CDS_Map>& DsMap_Table() { return ds_detail::maps; }
inline DsTable<CDS_Stack>& DsStack_Table() { return ds_detail::stacks; }
inline DsTable<CDS_Queue>& DsQueue_Table() { return ds_detail::queues; }
inline DsTable<CDS_Grid>& DsGrid_Table() { return ds_detail::grids; }
inline DsTable<CDS_Priority>& DsPriority_Table() { return ds_detail::priorities; }

// ---- the lock ----

void DsMutex_Lock();
void DsMutex_Unlock();
class DsMutexGuard {
public:
    DsMutexGuard() { DsMutex_Lock(); }
    ~DsMutexGuard() { DsMutex_Unlock(); }
    DsMutexGuard(const DsMutexGuard&) = delete;
    DsMutexGuard& operator=(const DsMutexGuard&) = delete;
};

// ---- precision and comparison ----

// Stores |x| as the precision of every comparison inside a structure (1e-08 at start); answers it.
double Ds_SetPrecision(double x);
double Ds_GetPrecision();
// The value comparison with the ds precision, silent; 0 is equal.
int Ds_Compare(const RValue* a, const RValue* b);
inline bool Ds_Equal(const RValue* a, const RValue* b) { return Ds_Compare(a, b) == 0; }

// ---- the words that shuffles draw ----

// Shuffles draw from the game's random generator (Random_Next); tests may give another source,
// and null puts the generator back.
using DsRandomSource = uint32_t (*)();
void Ds_SetRandomSource(DsRandomSource source);
// The next word modulo n (n > 0).
uint32_t Ds_RandomIntMod(uint32_t n);

// ---- runtime checks ----

// 1 at start; the release-mode switch clears it. Grid accessors skip their checks while clear.
bool Ds_RuntimeChecks();
void Ds_SetRuntimeChecks(bool on);

// ---- child destruction and teardown ----

// Destroys the structure a marked value names (bit 31 a map, else bit 30 a list), once per pass;
// a value without a mark or naming nothing live is skipped.
void Ds_DestroyMarkedChild(const RValue* value);
// Destroys a map or list by handle as ds_map_destroy and ds_list_destroy do (empty entries: nothing).
void DsMap_DestroyByIndex(int32_t handle);
void DsList_DestroyByIndex(int32_t handle);

// Game end: destroys every structure of every kind, holding the lock, and resets async_load.
void Ds_DestroyAll();

// The handle of the map the current asynchronous event hands to scripts (async_load); -1 when none.
int32_t DsMap_GetAsyncLoad();
void DsMap_SetAsyncLoad(int32_t handle);
// The handle of the map the message being broadcast hands to scripts (event_data); -1 when none.
int32_t DsMap_GetEventData();
void DsMap_SetEventData(int32_t handle);

// Storage helper: grows a zero-filled value block from oldCapacity to newCapacity slots.
RValue* Ds_GrowValues(RValue* values, int32_t oldCapacity, int32_t newCapacity);
void Ds_FreeValues(RValue* values);

// Destroys everything and puts the tables back to empty (used length 0); tests call it between cases.
void Ds_ResetForTest();

// Sorts with a merge sort that stays inside the range whatever the comparison answers: value
// comparisons across kinds and with a tolerance are no strict weak order.
template <class T, class Less>
void Ds_MergeSort(T* items, int32_t count, Less less) {
    if (count < 2) return;
    std::vector<T> scratch(items, items + count);
    for (int32_t width = 1; width < count; width *= 2) {
        for (int32_t lo = 0; lo < count; lo += 2 * width) {
            const int32_t mid = std::min(lo + width, count);
            const int32_t hi = std::min(lo + 2 * width, count);
            int32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) scratch[k++] = less(items[j], items[i]) ? items[j++] : items[i++];
            while (i < mid) scratch[k++] = items[i++];
            while (j < hi) scratch[k++] = items[j++];
        }
        std::copy(scratch.begin(), scratch.end(), items);
    }
}
