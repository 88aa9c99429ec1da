// The collector's referenced set: a set of object pointers, open addressing with linear probing
// and deletion by backward shift. It sizes itself as the runner's hash containers do (a power of
// two, doubled when the count passes 60 per cent, shrunk on request by the same rule), so its
// capacity reads the same; only the storage behind it is the collector's own.
//
// Why not a CHashMap: the sets are filled by the write barrier with every young object stored
// into an older one, emptied by ageing and shrunk before older collections, so a busy game grows
// a set from 16 slots to tens of thousands and back again every few frames. Entries here are one
// pointer (no stored hash, no value byte), and the largest table the set gave up is kept as a
// spare for the next growth, so that regrowing touches memory that is already mapped instead of
// asking the system heap for fresh pages each time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"

class ZKObjectBase;

class GCObjectSet {
public:
    explicit GCObjectSet(int32_t capacity) {
        m_capacity = RoundCapacity(capacity);
        m_table = NewTable(m_capacity, &m_tableSize);
        m_growThreshold = GrowThresholdOf(m_capacity);
    }
    ~GCObjectSet() {
        QN_FREE(m_table);
        QN_FREE(m_spare);
    }
    GCObjectSet(const GCObjectSet&) = delete;
    GCObjectSet& operator=(const GCObjectSet&) = delete;

    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }

    // Adds the object; nothing when it is in the set already.
    void Insert(ZKObjectBase* object) {
        if (m_count > m_growThreshold) Grow();
        if (Place(m_table, m_capacity - 1, object)) ++m_count;
    }

    bool Contains(const ZKObjectBase* object) const { return FindSlot(object) >= 0; }

    // True when the object was in the set.
    bool Remove(const ZKObjectBase* object) {
        int32_t hole = FindSlot(object);
        if (hole < 0) return false;
        const uint32_t mask = uint32_t(m_capacity - 1);
        // Backward shift: every follower that may sit in the hole (its home is not between the
        // hole and itself) moves into it.
        for (uint32_t next = (uint32_t(hole) + 1) & mask;; next = (next + 1) & mask) {
            ZKObjectBase* entry = m_table[next];
            if (entry == nullptr) break;
            const uint32_t home = Home(entry, mask);
            if (((next - home) & mask) >= ((next - uint32_t(hole)) & mask)) {
                m_table[hole] = entry;
                hole = int32_t(next);
            }
        }
        m_table[hole] = nullptr;
        --m_count;
        return true;
    }

    // Drops every entry; the capacity stays.
    void Clear() {
        std::memset(static_cast<void*>(m_table), 0, size_t(m_capacity) * sizeof(ZKObjectBase*));
        m_count = 0;
    }

    // When count x triggerFactor is below the capacity, the capacity becomes the smallest power of
    // two not below max(minCapacity, count x 5/3), unless that would be larger than now. True
    // when it changed.
    bool Shrink(int32_t minCapacity, int32_t triggerFactor) {
        if (int64_t(m_count) * triggerFactor >= m_capacity) return false;
        int32_t wanted = int32_t(double(m_count) * 1.6666666);
        if (wanted < minCapacity) wanted = minCapacity;
        const int32_t capacity = RoundCapacity(wanted);
        if (capacity >= m_capacity) return false;
        Resize(capacity);
        return true;
    }

    // Visits the objects in slot order. The set must not change during the visit.
    class Iterator {
    public:
        Iterator(ZKObjectBase* const* slot, ZKObjectBase* const* end) : m_slot(slot), m_end(end) { SkipEmpty(); }
        ZKObjectBase* operator*() const { return *m_slot; }
        Iterator& operator++() {
            ++m_slot;
            SkipEmpty();
            return *this;
        }
        bool operator!=(const Iterator& o) const { return m_slot != o.m_slot; }

    private:
        void SkipEmpty() {
            while (m_slot != m_end && *m_slot == nullptr) ++m_slot;
        }
        ZKObjectBase* const* m_slot;
        ZKObjectBase* const* m_end;
    };
    // Visits the objects in slot order, fetching the record of the one a few slots ahead (and its
    // second cache line when asked): a set lists objects in hash order, so each record read is
    // a likely cache miss. The set must not change during the visit.
    template <bool BothLines = false, typename Visit>
    void ForEachFetchingAhead(Visit&& visit) const {
        constexpr int32_t AHEAD = 8;
        for (int32_t i = 0; i < m_capacity; ++i) {
            if (i + AHEAD < m_capacity) {
                if (const char* ahead = reinterpret_cast<const char*>(m_table[i + AHEAD])) {
                    __builtin_prefetch(ahead);
                    if constexpr (BothLines) __builtin_prefetch(ahead + 64);
                }
            }
            if (ZKObjectBase* object = m_table[i]) visit(object);
        }
    }

    Iterator begin() const { return Iterator(m_table, m_table + m_capacity); }
    Iterator end() const { return Iterator(m_table + m_capacity, m_table + m_capacity); }

private:
    static constexpr int32_t MAX_CAPACITY = int32_t(1) << 30;

    static int32_t RoundCapacity(int32_t n) {
        if (n > MAX_CAPACITY) n = MAX_CAPACITY;
        int32_t c = 1;
        while (c < n) c <<= 1;
        return c;
    }
    static int32_t GrowThresholdOf(int32_t capacity) { return int32_t(float(capacity) * 0.6f); }

    // Objects are at least 16 bytes apart; the multiply spreads the remaining bits over the table.
    static uint32_t Home(const ZKObjectBase* object, uint32_t mask) {
        const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(object)) >> 4;
        return uint32_t((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    }

    // False when the object was there already.
    static bool Place(ZKObjectBase** table, int32_t maskValue, ZKObjectBase* object) {
        const uint32_t mask = uint32_t(maskValue);
        for (uint32_t i = Home(object, mask);; i = (i + 1) & mask) {
            if (table[i] == nullptr) {
                table[i] = object;
                return true;
            }
            if (table[i] == object) return false;
        }
    }

    int32_t FindSlot(const ZKObjectBase* object) const {
        const uint32_t mask = uint32_t(m_capacity - 1);
        for (uint32_t i = Home(object, mask);; i = (i + 1) & mask) {
            if (m_table[i] == object) return int32_t(i);
            if (m_table[i] == nullptr) return -1;
        }
    }

    // A cleared table of at least capacity entries: the spare when it is large enough.
    ZKObjectBase** NewTable(int32_t capacity, int32_t* size) {
        ZKObjectBase** table;
        if (m_spare != nullptr && m_spareSize >= capacity) {
            table = m_spare;
            *size = m_spareSize;
            m_spare = nullptr;
            m_spareSize = 0;
            std::memset(static_cast<void*>(table), 0, size_t(capacity) * sizeof(ZKObjectBase*));
        } else {
            table = static_cast<ZKObjectBase**>(QN_CALLOC(uint64_t(capacity) * sizeof(ZKObjectBase*)));
            *size = capacity;
        }
        return table;
    }

    // Keeps the larger of a given-up table and the spare.
    void GiveUpTable(ZKObjectBase** table, int32_t size) {
        if (size > m_spareSize) {
            QN_FREE(m_spare);
            m_spare = table;
            m_spareSize = size;
        } else {
            QN_FREE(table);
        }
    }

    void Grow() {
        if (m_capacity >= MAX_CAPACITY) {
            std::fprintf(stderr, "GCObjectSet: cannot grow past %d slots\n", m_capacity);
            std::abort();
        }
        Resize(m_capacity * 2);
    }

    void Resize(int32_t capacity) {
        ZKObjectBase** old = m_table;
        const int32_t oldCapacity = m_capacity, oldSize = m_tableSize;
        m_table = NewTable(capacity, &m_tableSize);
        m_capacity = capacity;
        m_growThreshold = GrowThresholdOf(capacity);
        for (int32_t i = 0; i < oldCapacity; ++i)
            if (old[i] != nullptr) Place(m_table, capacity - 1, old[i]);
        GiveUpTable(old, oldSize);
    }

    ZKObjectBase** m_table = nullptr;
    int32_t m_capacity = 0;   // entries in use of the table
    int32_t m_tableSize = 0;  // entries the table's block holds (a reused spare may hold more)
    int32_t m_count = 0;
    int32_t m_growThreshold = 0;
    ZKObjectBase** m_spare = nullptr;
    int32_t m_spareSize = 0;
};
