/*
 * Keeps a growable array of values in which the count never passes the capacity, nor the capacity
 * the allocated slots. Storing makes room first, then readies the proxy for the value, then copies
 * it into the slot. A mark on a stored handle makes the list responsible for that child, which
 * Clear and the destructor destroy. The DsList_ functions look the list up by handle and pass the
 * work on.
 */
#include "runner/library/ds/Ds_List.h"

#include <algorithm>
#include <cstring>

#include "runner/runtime/errors/Error.h"

CDS_List::~CDS_List() {
    DsMutexGuard lock;
    // Stays set for good, so a Clear that reaches this list while its children are being destroyed
    // returns at once.
    m_clearing = true;
    // As Clear, without making the slots undefined: the storage goes with the list.
    for (int32_t i = 0; i < m_count; ++i) {
        RValue& slot = m_values[i];
        // The slot holds the child's handle, so the child has to go before the slot is freed.
        if ((slot.kind & (DS_MARK_LIST | DS_MARK_MAP)) != 0) Ds_DestroyMarkedChild(&slot);
        RValue_Free(&slot);
    }
    Ds_FreeValues(m_values);
    DsProxy_Release(m_proxy);
}

void CDS_List::EnsureCapacity(int32_t capacity) {
    if (capacity <= m_capacity) return;
    if (capacity > m_allocated) {
        // Computed in 64 bits because doubling could overflow. With 32 slots allocated, asking for
        // 48 allocates 64 but sets the capacity to 48, so a later request for 64 needs no new
        // storage.
        const int32_t allocated = int32_t(std::min<int64_t>(std::max<int64_t>(capacity, int64_t(m_allocated) * 2), INT32_MAX));
        m_values = Ds_GrowValues(m_values, m_allocated, allocated);
        m_allocated = allocated;
    }
    m_capacity = capacity;
}

void CDS_List::Add(const RValue* value) {
    // From empty the capacity runs 16, 32 and so on to 128, then 144, then 162.
    if (m_count >= m_capacity) EnsureCapacity(m_count + (m_capacity < 128 ? 16 : m_capacity / 8));
    DsProxy_EnsureFor(m_proxy, DS_KIND_LIST, this, value);
    Ds_StoreCopy(m_proxy, &m_values[m_count], value, DsSlot::Fresh);
    ++m_count;
}

void CDS_List::Insert(int32_t index, const RValue* value) {
    if (index < 0 || index > m_count) return;
    if (m_count >= m_capacity) EnsureCapacity(m_count + 16);
    // An index equal to the count moves nothing, which makes the insert an append.
    std::memmove(static_cast<void*>(&m_values[index + 1]), &m_values[index], size_t(m_count - index) * sizeof(RValue));
    DsProxy_EnsureFor(m_proxy, DS_KIND_LIST, this, value);
    // The slot still holds the bits of the value just moved up by one. Storing as Occupied would
    // treat that live value as an old one to be replaced.
    Ds_StoreCopy(m_proxy, &m_values[index], value, DsSlot::Fresh);
    ++m_count;
}

void CDS_List::Delete(int32_t index) {
    if (index < 0 || index >= m_count) return;
    RValue_Free(&m_values[index]);
    std::memmove(static_cast<void*>(&m_values[index]), &m_values[index + 1], size_t(m_count - index - 1) * sizeof(RValue));
    // After the shift the last slot duplicates its neighbour, so it is overwritten without being
    // freed; otherwise two slots would own one value.
    m_values[m_count - 1] = RValue_MakeReal(0);
    --m_count;
}

void CDS_List::Replace(int32_t index, const RValue* value) {
    if (index < 0 || index >= m_count) return;
    DsProxy_EnsureFor(m_proxy, DS_KIND_LIST, this, value);
    Ds_StoreCopy(m_proxy, &m_values[index], value, DsSlot::Occupied);
}

bool CDS_List::Set(int32_t index, const RValue* value, RValue* previous) {
    if (index < 0 || index >= DS_LIST_MAX_SIZE) return false;
    // The count is raised first so that the capacity check covers the new index. On an empty list,
    // index 5 gives count 6 and capacity 22.
    if (index >= m_count) m_count = index + 1;
    if (m_count >= m_capacity) EnsureCapacity(m_count + 16);
    // Copied before the store overwrites the slot. previous is initialised without being freed, so
    // it must not own anything on entry.
    if (previous != nullptr) RValue_InitCopy(previous, &m_values[index]);
    DsProxy_EnsureFor(m_proxy, DS_KIND_LIST, this, value);
    Ds_StoreCopy(m_proxy, &m_values[index], value, DsSlot::Occupied);
    return true;
}

int32_t CDS_List::FindIndex(const RValue* value) const {
    for (int32_t i = 0; i < m_count; ++i)
        if (Ds_Equal(&m_values[i], value)) return i;
    return -1;
}

void CDS_List::Sort(bool ascending) {
    const int direction = ascending ? 1 : -1;
    Ds_MergeSort(m_values, m_count,
                 [direction](const RValue& a, const RValue& b) { return Ds_Compare(&a, &b) * direction < 0; });
}

void CDS_List::Shuffle() {
    if (m_count == 0) return;
    for (int64_t i = 0, rounds = int64_t(8) * m_count; i < rounds; ++i) {
        const uint32_t a = Ds_RandomIntMod(uint32_t(m_count));
        const uint32_t b = Ds_RandomIntMod(uint32_t(m_count));
        std::swap(m_values[a], m_values[b]);
    }
}

void CDS_List::Clear() {
    // Ends the recursion when destroying a child leads back to this list.
    if (m_clearing) return;
    DsMutexGuard lock;
    m_clearing = true;
    for (int32_t i = 0; i < m_count; ++i) {
        RValue& slot = m_values[i];
        if ((slot.kind & (DS_MARK_LIST | DS_MARK_MAP)) != 0) Ds_DestroyMarkedChild(&slot);
        // The marks have done their work once the child is gone, and RValue_Free then sees the
        // plain kind.
        slot.kind &= ~DS_MARKS;
        RValue_Free(&slot);
        slot = RValue_MakeUndefined();
    }
    // Capacity and storage are kept for the next adds.
    m_count = 0;
    DsProxy_Release(m_proxy);
    m_clearing = false;
}

void CDS_List::Assign(const CDS_List* source) {
    if (source == nullptr) {
        Clear();
        return;
    }
    if (source == this) return;
    // Slots beyond the source's capacity are released and zeroed: they are storage not in use.
    for (int32_t i = source->m_capacity; i < m_capacity; ++i) {
        RValue_Free(&m_values[i]);
        m_values[i] = RValue_MakeReal(0);
    }
    // Taken before the capacity changes: slots below it already belonged to this list and are
    // stored as Occupied, the rest as Fresh. Going from capacity 16 to 32, slots 16 to 31 are
    // fresh.
    const int32_t kept = std::min(m_capacity, source->m_capacity);
    if (source->m_capacity > m_allocated) {
        m_values = Ds_GrowValues(m_values, m_allocated, source->m_capacity);
        m_allocated = source->m_capacity;
    }
    m_capacity = source->m_capacity;
    m_count = source->m_count;
    DsProxy_EnsureLike(m_proxy, DS_KIND_LIST, this, source->m_proxy);
    // Runs to the capacity rather than the count, because Set can later bring slots past the count
    // into use as they are.
    for (int32_t i = 0; i < m_capacity; ++i)
        Ds_StoreCopy(m_proxy, &m_values[i], &source->m_values[i], i < kept ? DsSlot::Occupied : DsSlot::Fresh);
}

bool CDS_List::Mark(int32_t index, uint32_t mark) {
    if (index < 0 || index >= m_count) return false;
    m_values[index].kind |= mark;
    return true;
}

// ---- table and entries ----

int32_t DsList_AllocIndex() { return DsList_Table().Claim(new CDS_List()); }

CDS_List* DsList_Get(int32_t handle) {
    CDS_List* list = DsList_Table().Get(handle);
    if (list == nullptr) Error_Report("Data structure with index does not exist.");
    return list;
}

int32_t DsList_CountLive(int32_t* highest, int32_t* used) { return DsList_Table().CountLive(highest, used); }

int64_t DsList_New() {
    DsMutexGuard lock;
    return DsList_AllocIndex();
}

void DsList_AddInt64(int32_t list, int64_t value) {
    CDS_List* target = DsList_Get(list);
    if (target == nullptr) return;
    const RValue v = RValue_MakeInt64(value);
    target->Add(&v);
}

void DsList_AddMap(int32_t list, int32_t map) {
    DsMutexGuard lock;
    CDS_List* target = DsList_Get(list);
    if (target == nullptr) return;
    const RValue v = RValue_MakeReal(map);
    target->Add(&v);
    // The mark must follow the add, since the last position is the new element only then. It makes
    // clearing the list destroy the map too.
    target->Mark(target->Size() - 1, DS_MARK_MAP);
}

void DsList_ClearByIndex(int32_t list) {
    // Clear takes the same guard again, so the lock must allow re-entry by its own thread.
    DsMutexGuard lock;
    CDS_List* target = DsList_Get(list);
    if (target != nullptr) target->Clear();
}
