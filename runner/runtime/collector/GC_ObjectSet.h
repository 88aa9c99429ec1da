// The collector's referenced set: the objects of one set kept in a dense list, with each
// object's place in the list recorded in a side array indexed by its object-table slot. Inserts
// and removals are O(1) with no hashing: the write barrier fills the sets with every young object
// stored into an older one and the sweep takes each one out again, so in a game that keeps a ring
// of recent structs both run once per struct made.
//
// Membership itself is told by the object's m_referencedSets bits (the callers check them); the
// set only keeps the list. An object without a table slot, or whose recorded place has gone stale
// (its slot moved without the set hearing of it), is found by a scan of the list instead: correct,
// only slower.
//
// The capacity a caller reads follows the runner's hash containers (a power of two, doubled when
// the count passes 60 per cent, shrunk on request by the same rule), so statistics and tests read
// the same figures whatever the storage behind them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"

class GCObjectSet {
public:
    explicit GCObjectSet(int32_t capacity) {
        m_capacity = RoundCapacity(capacity);
        m_growThreshold = GrowThresholdOf(m_capacity);
    }
    ~GCObjectSet() {
        QN_FREE(m_items);
        QN_FREE(m_itemSlots);
        QN_FREE(m_places);
    }
    GCObjectSet(const GCObjectSet&) = delete;
    GCObjectSet& operator=(const GCObjectSet&) = delete;

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }

    // Adds an object the caller knows is not in the set yet.
    void InsertAbsent(ZKObjectBase* object) {
        if (m_count > m_growThreshold) GrowCapacity();
        if (m_count == m_itemCapacity) GrowItems();
        m_items[m_count] = object;
        m_itemSlots[m_count] = object->m_slot;
        RecordPlace(object->m_slot, m_count);
        ++m_count;
    }

    // Adds the object; nothing when it is in the set already.
    void Insert(ZKObjectBase* object) {
        if (!Contains(object)) InsertAbsent(object);
    }

    bool Contains(const ZKObjectBase* object) const { return FindPlace(object) >= 0; }

    // True when the object was in the set. The last entry fills the hole.
    bool Remove(const ZKObjectBase* object) {
        const int32_t place = FindPlace(object);
        if (place < 0) return false;
        // The last entry's slot is kept beside it: moving it reads no object record, which in a
        // sweep is a cache miss per removal.
        --m_count;
        if (place != m_count) {
            m_items[place] = m_items[m_count];
            m_itemSlots[place] = m_itemSlots[m_count];
            RecordPlace(m_itemSlots[place], place);
        }
        return true;
    }

    // The object's table slot changed from oldSlot to its current one.
    void SlotMoved(const ZKObjectBase* object, int32_t oldSlot) {
        if (oldSlot < 0 || oldSlot >= m_placeCount) return;
        const int32_t place = m_places[oldSlot];
        if (place >= 0 && place < m_count && m_items[place] == object) {
            m_itemSlots[place] = object->m_slot;
            RecordPlace(object->m_slot, place);
        }
    }

    // Drops every entry; the capacity stays.
    void Clear() { m_count = 0; }

    // When count x triggerFactor is below the capacity, the capacity becomes the smallest power of
    // two not below max(minCapacity, count x 5/3), unless that would be larger than now. True
    // when it changed.
    bool Shrink(int32_t minCapacity, int32_t triggerFactor) {
        if (int64_t(m_count) * triggerFactor >= m_capacity) return false;
        int32_t wanted = int32_t(double(m_count) * 1.6666666);
        if (wanted < minCapacity) wanted = minCapacity;
        const int32_t capacity = RoundCapacity(wanted);
        if (capacity >= m_capacity) return false;
        m_capacity = capacity;
        m_growThreshold = GrowThresholdOf(capacity);
        return true;
    }

    // Visits the objects in list order, fetching the record of the one a few places ahead (and its
    // second cache line when asked). The set must not change during the visit.
    template <bool BothLines = false, typename Visit>
    void ForEachFetchingAhead(Visit&& visit) const {
        constexpr int32_t AHEAD = 24;
        for (int32_t i = 0; i < m_count; ++i) {
            if (i + AHEAD < m_count) {
                const char* ahead = reinterpret_cast<const char*>(m_items[i + AHEAD]);
                __builtin_prefetch(ahead);
                if constexpr (BothLines) __builtin_prefetch(ahead + 64);
            }
            visit(m_items[i]);
        }
    }

    ZKObjectBase* const* begin() const { return m_items; }
    ZKObjectBase* const* end() const { return m_items + m_count; }

private:
    static constexpr int32_t MAX_CAPACITY = int32_t(1) << 30;

    static int32_t RoundCapacity(int32_t n) {
        if (n > MAX_CAPACITY) n = MAX_CAPACITY;
        int32_t c = 1;
        while (c < n) c <<= 1;
        return c;
    }
    static int32_t GrowThresholdOf(int32_t capacity) { return int32_t(float(capacity) * 0.6f); }

    void GrowCapacity() {
        if (m_capacity >= MAX_CAPACITY) {
            std::fprintf(stderr, "GCObjectSet: cannot grow past %d entries\n", m_capacity);
            std::abort();
        }
        m_capacity *= 2;
        m_growThreshold = GrowThresholdOf(m_capacity);
    }

    void GrowItems() {
        m_itemCapacity = m_itemCapacity < 16 ? 16 : m_itemCapacity * 2;
        m_items = static_cast<ZKObjectBase**>(QN_REALLOC(m_items, uint64_t(m_itemCapacity) * sizeof(ZKObjectBase*)));
        m_itemSlots = static_cast<int32_t*>(QN_REALLOC(m_itemSlots, uint64_t(m_itemCapacity) * sizeof(int32_t)));
    }

    // A stale slot (the object moved without the set hearing of it) only writes a place that
    // FindPlace checks against the list before trusting it.
    void RecordPlace(int32_t slot, int32_t place) {
        if (slot < 0) return;
        if (slot >= m_placeCount) {
            int32_t count = m_placeCount < 128 ? 128 : m_placeCount;
            while (count <= slot) count *= 2;
            m_places = static_cast<int32_t*>(QN_REALLOC(m_places, uint64_t(count) * sizeof(int32_t)));
            std::memset(m_places + m_placeCount, 0xFF, size_t(count - m_placeCount) * sizeof(int32_t));
            m_placeCount = count;
        }
        m_places[slot] = place;
    }

    int32_t FindPlace(const ZKObjectBase* object) const {
        const int32_t slot = object->m_slot;
        if (slot >= 0 && slot < m_placeCount) {
            const int32_t place = m_places[slot];
            if (place >= 0 && place < m_count && m_items[place] == object) return place;
        }
        for (int32_t i = 0; i < m_count; ++i)
            if (m_items[i] == object) return i;
        return -1;
    }

    ZKObjectBase** m_items = nullptr;
    int32_t m_count = 0;
    int32_t* m_itemSlots = nullptr;  // beside m_items: the table slot each entry was listed under
    int32_t m_itemCapacity = 0;
    int32_t m_capacity = 0;  // as a hash container of the same entries would read
    int32_t m_growThreshold = 0;
    int32_t* m_places = nullptr;  // by table slot: the place of the object in m_items, or -1
    int32_t m_placeCount = 0;
};
