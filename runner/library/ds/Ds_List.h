// CDS_List: the growable list of values behind the ds_list built-ins. Stored values keep their
// kind word whole, child marks included; clearing or destroying the list destroys marked children.
#pragma once

#include <cstdint>

#include "runner/library/ds/Ds_Core.h"

// The most values a list can be grown to by Set: a larger index would ask for gigabytes.
constexpr int32_t DS_LIST_MAX_SIZE = 1 << 27;

class CDS_List {
public:
    CDS_List() = default;
    // Clears (children destroyed), frees the storage and lets the proxy go.
    virtual ~CDS_List();
    CDS_List(const CDS_List&) = delete;
    CDS_List& operator=(const CDS_List&) = delete;

    // Grows by 16 slots below a capacity of 128, then by an eighth.
    void Add(const RValue* value);
    // 0 <= index <= count, else nothing.
    void Insert(int32_t index, const RValue* value);
    // 0 <= index < count, else nothing; a mark on the value is not followed.
    void Delete(int32_t index);
    void Replace(int32_t index, const RValue* value);
    // Any index from 0 below DS_LIST_MAX_SIZE; the list grows to index + 1 taking the storage
    // in between as it is. previous (optional) gets a copy of what the slot held. False (nothing
    // stored) for an index outside that range.
    bool Set(int32_t index, const RValue* value, RValue* previous);
    RValue* GetItem(int32_t index) const { return index >= 0 && index < m_count ? &m_values[index] : nullptr; }
    int32_t Size() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }
    int32_t FindIndex(const RValue* value) const;
    void Sort(bool ascending);
    void Shuffle();
    // Holding DsMutex: children destroyed, values made undefined, count 0, proxy let go.
    void Clear();
    // A copy of source's storage (marks included); null clears.
    void Assign(const CDS_List* source);
    // Sets bit 30 or 31 on the stored value; false outside the list.
    bool Mark(int32_t index, uint32_t mark);

    // The ds text form (QN_FREE the result), and reading it back; false when refused.
    char* WriteString() const;
    bool ReadString(const char* text, bool legacy);

    bool IsClearing() const { return m_clearing; }
    DS_GCProxy* Proxy() const { return m_proxy; }
    RValue* Values() const { return m_values; }

    int32_t m_stamp = 0;  // child-destruction pass stamp

private:
    void EnsureCapacity(int32_t capacity);

    int32_t m_count = 0;
    int32_t m_capacity = 0;
    RValue* m_values = nullptr;
    // Slots allocated: at least the capacity, doubled when the capacity outgrows them, so a long
    // run of adds copies the storage a bounded number of times. Slots past the capacity stay zero.
    int32_t m_allocated = 0;
    DS_GCProxy* m_proxy = nullptr;
    bool m_clearing = false;
};

// Claims a list entry; the caller holds DsMutex.
int32_t DsList_AllocIndex();
// The list for a valid handle; otherwise reports "Data structure with index does not exist." and null.
CDS_List* DsList_Get(int32_t handle);
int32_t DsList_CountLive(int32_t* highest, int32_t* used);

// Entries for other subsystems and native extensions.
int64_t DsList_New();
void DsList_AddInt64(int32_t list, int64_t value);
void DsList_AddMap(int32_t list, int32_t map);
void DsList_ClearByIndex(int32_t list);
