/*
 * Implements the shared machinery under the data structures: handle tables, one lock, value
 * storage, the collector proxy and destruction. A structure is claimed into a table and reached by
 * its index; destroying it empties the entry first and deletes the structure afterwards. Values
 * the collector must see are stored with a proxy, whose Mark walks the owner's contents according
 * to its kind. Marked child values lead from one structure to the next during destruction, and the
 * pass stamps and emptied entries stop that walk from destroying anything twice.
 */
#include "runner/library/ds/Ds_Core.h"

#include <cmath>
#include <cstring>

#include "runner/library/ds/Ds_Grid.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Ds_Queues.h"
#include "runner/library/math/Random.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/support/Support_Mutex.h"

namespace {
DsTable<CDS_List>& g_lists = ds_detail::lists;
DsTable<CDS_Map>& g_maps = ds_detail::maps;
DsTable<CDS_Stack>& g_stacks = ds_detail::stacks;
DsTable<CDS_Queue>& g_queues = ds_detail::queues;
DsTable<CDS_Grid>& g_grids = ds_detail::grids;
DsTable<CDS_Priority>& g_priorities = ds_detail::priorities;

double g_precision = 1e-08;
DsRandomSource g_random = Random_Next;
bool g_runtimeChecks = true;
int32_t g_asyncLoad = -1;
int32_t g_eventData = -1;

// Child-destruction passes: each destroyed child takes the next counter value as its stamp.
int32_t g_mapPassStamp = 1;
int32_t g_listPassStamp = 1;
// Maps and lists draw from this one counter: starting at 1, a map destroyed first is stamped 2 and
// a list destroyed next 3.
int32_t g_passCounter = 1;

// The same thread takes this lock again while holding it, for example when Ds_DestroyAll calls
// DsMap_DestroyByIndex, so the mutex has to allow nested locking.
Mutex* DsLock() {
    // A function-local static is made once even when two threads arrive together.
    static Mutex* lock = [] {
        static Mutex holder;
        return Mutex_Create(&holder, "DsMutex");
    }();
    return lock;
}
}  // namespace

// ---- tables ----

template <class T>
int32_t DsTable<T>::Claim(T* structure) {
    // Reusing the lowest empty entry keeps the table short, but a stale handle may then name a
    // newer structure.
    for (int32_t i = 0; i < used; ++i) {
        if (entries[i] == nullptr) {
            entries[i] = structure;
            return i;
        }
    }
    if (used >= capacity) {
        const int32_t grown = used + DS_TABLE_GROWTH;
        // The block may move, so a pointer into entries must not be kept across a Claim. With used
        // and capacity both 16, the table grows to 32 and the new structure gets handle 16.
        auto** block = static_cast<T**>(QN_REALLOC(entries, uint64_t(grown) * sizeof(T*)));
        std::memset(block + capacity, 0, size_t(grown - capacity) * sizeof(T*));
        entries = block;
        capacity = grown;
    }
    entries[used] = structure;
    return used++;
}

// Entries {A, null, B, null} give 2 live, highest 2 and used length 4; with nothing live, highest
// is -1. Take never lowers used, so the length can exceed highest + 1.
template <class T>
int32_t DsTable<T>::CountLive(int32_t* highest, int32_t* usedLength) const {
    int32_t live = 0;
    int32_t top = -1;
    for (int32_t i = 0; i < used; ++i) {
        if (entries[i] != nullptr) {
            ++live;
            top = i;
        }
    }
    if (highest != nullptr) *highest = top;
    if (usedLength != nullptr) *usedLength = used;
    return live;
}

// The member bodies above exist only in this source file, so a further structure kind needs its
// own line here or its calls to Claim will not link.
template struct DsTable<CDS_List>;
template struct DsTable<CDS_Map>;
template struct DsTable<CDS_Stack>;
template struct DsTable<CDS_Queue>;
template struct DsTable<CDS_Grid>;
template struct DsTable<CDS_Priority>;

// ---- lock ----

void DsMutex_Lock() { Mutex_Lock(DsLock()); }
void DsMutex_Unlock() { Mutex_Unlock(DsLock()); }

// ---- precision, random source, checks ----

double Ds_SetPrecision(double x) {
    g_precision = std::fabs(x);
    return g_precision;
}
double Ds_GetPrecision() { return g_precision; }
int Ds_Compare(const RValue* a, const RValue* b) { return RValue_Compare(a, b, g_precision, false); }

void Ds_SetRandomSource(DsRandomSource source) { g_random = source != nullptr ? source : Random_Next; }

// Zero is answered without drawing a word, which avoids a division by zero and leaves the random
// sequence where it was. A word of 17 with n = 5 gives 2.
uint32_t Ds_RandomIntMod(uint32_t n) { return n == 0 ? 0 : g_random() % n; }

bool Ds_RuntimeChecks() { return g_runtimeChecks; }
void Ds_SetRuntimeChecks(bool on) { g_runtimeChecks = on; }

int32_t DsMap_GetAsyncLoad() { return g_asyncLoad; }
void DsMap_SetAsyncLoad(int32_t handle) { g_asyncLoad = handle; }
int32_t DsMap_GetEventData() { return g_eventData; }
void DsMap_SetEventData(int32_t handle) { g_eventData = handle; }

// ---- storage ----

RValue* Ds_GrowValues(RValue* values, int32_t oldCapacity, int32_t newCapacity) {
    // A capacity of zero or less gives the block up. In either case the caller must replace its
    // old pointer with the answer.
    if (newCapacity <= 0) {
        QN_FREE(values);
        return nullptr;
    }
    // The memory manager's reallocation reads zero past the old size: new slots are the real 0.
    (void)oldCapacity;
    return static_cast<RValue*>(QN_REALLOC(values, uint64_t(newCapacity) * sizeof(RValue)));
}

void Ds_FreeValues(RValue* values) { QN_FREE(values); }

// ---- proxy ----

DS_GCProxy::DS_GCProxy(int32_t dsKind, void* owner)
    : ZKObjectBase(OBJECT_KIND_CONTAINER), m_dsKind(dsKind), m_owner(owner) {
    // The slot has to be taken first, because joining the generation below registers the proxy by
    // m_slot.
    TakeTableSlot();
    if (GC_IsOn() && m_generation != GC_OLDEST_GENERATION) {
        m_generation = GC_OLDEST_GENERATION;
        GCGeneration_AddSlot(GC_OLDEST_GENERATION, m_slot);
    }
    ObjectContainer_Add(this);
}

DS_GCProxy::~DS_GCProxy() { ObjectSlots_Release(this); }

namespace {
// Covers from up to but not including to, and passes on only arrays, objects and accessors;
// numbers and texts are skipped.
void MarkValues(const RValue* values, int32_t from, int32_t to, ZKObjectBase* holder) {
    for (int32_t i = from; i < to; ++i)
        if (Ds_IsCollectedKind(values[i].kind)) RValue_Mark(&values[i], holder);
}
}  // namespace

bool DS_GCProxy::Mark(uint32_t* bitmap, int32_t bitCount) {
    // A false answer from the base ends the work here, so the owner's values are not walked again
    // for a proxy that was not newly marked.
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    if (m_owner == nullptr) return true;
    switch (m_dsKind) {
        case DS_KIND_MAP: {
            auto* map = static_cast<CDS_Map*>(m_owner);
            for (CDS_Map::Node* node = map->First(); node != nullptr; node = map->Next(node)) {
                RValue_Mark(&node->key, this);
                RValue_Mark(&node->value, this);
            }
            break;
        }
        case DS_KIND_LIST: {
            auto* list = static_cast<CDS_List*>(m_owner);
            MarkValues(list->Values(), 0, list->Size(), this);
            break;
        }
        case DS_KIND_STACK: {
            auto* stack = static_cast<CDS_Stack*>(m_owner);
            MarkValues(stack->Values(), 0, stack->Size(), this);
            break;
        }
        case DS_KIND_QUEUE: {
            auto* queue = static_cast<CDS_Queue*>(m_owner);
            // A queue's live values need not start at index 0, so the range runs from its head
            // index to its end index.
            MarkValues(queue->Values(), queue->HeadIndex(), queue->EndIndex(), this);
            break;
        }
        case DS_KIND_GRID: {
            auto* grid = static_cast<CDS_Grid*>(m_owner);
            if (grid->Cells() != nullptr) MarkValues(grid->Cells(), 0, grid->Width() * grid->Height(), this);
            break;
        }
        case DS_KIND_PRIORITY: {
            auto* priority = static_cast<CDS_Priority*>(m_owner);
            MarkValues(priority->Values(), 0, priority->Size(), this);
            // Priorities are full values too, so an array used as a priority has to be kept alive
            // like the value beside it.
            MarkValues(priority->Priorities(), 0, priority->Size(), this);
            break;
        }
        default:
            break;
    }
    return true;
}

DS_GCProxy* DsProxy_Make(int32_t dsKind, void* owner) { return new DS_GCProxy(dsKind, owner); }

// The copy needs its proxy before values are stored, since Ds_StoreCopy takes the proxy path only
// when it is given one. The source's proxy stands as the sign that collected values may be
// present, without scanning them.
void DsProxy_EnsureLike(DS_GCProxy*& proxy, int32_t dsKind, void* owner, const DS_GCProxy* sourceProxy) {
    if (proxy == nullptr && sourceProxy != nullptr) proxy = new DS_GCProxy(dsKind, owner);
}

void DsProxy_Release(DS_GCProxy*& proxy) {
    if (proxy == nullptr) return;
    GCRoots_Remove(proxy);
    // Only its structure refers to a proxy (no script value can hold one), so it is freed now: left
    // to the collector it would wait in the oldest generation, which only a requested collection
    // or the game's end takes, and a structure made and destroyed every frame would pile them up.
    // Freeing takes it out of the referenced sets and off the mark list of a collection under way.
    proxy->FreeNow(false);
    // With the pointer null again, the next collected value stored makes a new proxy through
    // DsProxy_EnsureFor.
    proxy = nullptr;
}

void Ds_StoreCollected(DS_GCProxy* proxy, RValue* slot, const RValue* value, DsSlot state) {
    // Occupied assigns over a live value and releases it; Fresh initialises the slot without
    // releasing anything, so it must not be used on a slot that still owns a reference.
    GCTempRootScope holder(proxy);
    if (state == DsSlot::Occupied)
        RValue_Assign(slot, value);
    else
        RValue_InitCopy(slot, value);
}

// ---- child destruction ----

void DsMap_DestroyByIndex(int32_t handle) {
    DsMutexGuard lock;
    // The entry is emptied first, so a mark that leads back here during the clear finds nothing.
    delete g_maps.Take(handle);
}

void DsList_DestroyByIndex(int32_t handle) {
    DsMutexGuard lock;
    delete g_lists.Take(handle);
}

void Ds_DestroyMarkedChild(const RValue* value) {
    if ((value->kind & (DS_MARK_LIST | DS_MARK_MAP)) == 0) return;
    RValue plain = *value;
    // The marks share the kind word with the kind itself, so they are stripped before the
    // conversion. A kind word of 0x80000000 with the value 3 becomes a plain real 3, and map 3 is
    // destroyed.
    plain.kind &= ~DS_MARKS;
    const int32_t handle = RValue_ToInt32(&plain);
    DsMutexGuard lock;
    // The map bit is tested first, so a value carrying both marks is treated as a map.
    if ((value->kind & DS_MARK_MAP) != 0) {
        CDS_Map* map = g_maps.Get(handle);
        if (map == nullptr || map->IsClearing() || map->m_stamp >= g_mapPassStamp) return;
        ++g_passCounter;
        // The stamp is set before the destruction starts, because clearing this map can come back
        // here through its own children. A map whose stamp has reached the current pass stamp is
        // then left alone.
        g_mapPassStamp = map->m_stamp = g_passCounter;
        DsMap_DestroyByIndex(handle);
    } else {
        CDS_List* list = g_lists.Get(handle);
        if (list == nullptr || list->IsClearing() || list->m_stamp >= g_listPassStamp) return;
        ++g_passCounter;
        g_listPassStamp = list->m_stamp = g_passCounter;
        DsList_DestroyByIndex(handle);
    }
}

// ---- teardown ----

namespace {
template <class T>
void DeleteAll(DsTable<T>& table) {
    // Take empties each entry before the delete, and deleting null for an already empty entry does
    // nothing.
    for (int32_t i = 0; i < table.used; ++i) delete table.Take(i);
}
}  // namespace

void Ds_DestroyAll() {
    DsMutexGuard lock;
    // Destroying one map may already destroy later maps and lists as its children; their entries
    // are then empty and the loops pass over them.
    for (int32_t i = 0; i < g_maps.used; ++i) DsMap_DestroyByIndex(i);
    for (int32_t i = 0; i < g_lists.used; ++i) DsList_DestroyByIndex(i);
    DeleteAll(g_stacks);
    DeleteAll(g_queues);
    DeleteAll(g_grids);
    DeleteAll(g_priorities);
    // The maps these handles named are gone, and a later create could reuse the same index.
    g_asyncLoad = -1;
    g_eventData = -1;
}

namespace {
template <class T>
void FreeTable(DsTable<T>& table) {
    // Frees only the array of pointers, so the structures must have been destroyed before, as
    // Ds_ResetForTest does. The fresh table then starts handing out handles from 0 again.
    QN_FREE(table.entries);
    table = DsTable<T>{};
}
}  // namespace

void Ds_ResetForTest() {
    Ds_DestroyAll();
    FreeTable(g_lists);
    FreeTable(g_maps);
    FreeTable(g_stacks);
    FreeTable(g_queues);
    FreeTable(g_grids);
    FreeTable(g_priorities);
    g_precision = 1e-08;
    g_runtimeChecks = true;
    g_random = Random_Next;
}
