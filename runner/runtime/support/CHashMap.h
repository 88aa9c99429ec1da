// The runner's fast lookup table: open addressing in one contiguous slot array, linear probing
// with robin-hood displacement, backward-shift deletion.
//
// Keys are object pointers, 32-bit integers or NUL-terminated strings (the map does not own the
// texts). Each entry keeps its key's hash with bit 31 cleared; a stored hash of 0 marks an empty
// slot, so a key whose hash comes out as 0 is stored under 1 instead. Because every resident
// records how far it sits from its home slot, a lookup stops at the first resident that is closer
// to home than the probe: absent keys cost about as little as present ones.
//
// The table doubles when an insert finds more live entries than 60 per cent of the slots, and
// owners shrink it with Shrink() after mass removals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Support_Hash.h"
#include "runner/runtime/values/RValue_Compare.h"

// Integer-key hash: 1 - key * 0x61C8864F, i.e. key * 0x9E3779B1 + 1 modulo 2^32.
inline uint32_t HashMap_HashInt(int32_t key) { return uint32_t(key) * 0x9E3779B1u + 1u; }
inline bool HashMap_IntEquals(int32_t a, int32_t b) { return a == b; }

// Pointer-key hash: objects are at least 64 bytes apart, so the low six bits carry nothing.
inline uint32_t HashMap_HashPointer(const void* p) {
    return uint32_t(reinterpret_cast<uintptr_t>(p) >> 6) * 7u + 1u;
}

template <typename K, typename Enable = void>
struct CHashMapKey;

template <typename T>
struct CHashMapKey<T*, std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>>> {
    static uint32_t Hash(const T* key) { return HashMap_HashPointer(key); }
    static bool Equals(const T* a, const T* b) { return a == b; }
};

template <>
struct CHashMapKey<int32_t> {
    static uint32_t Hash(int32_t key) { return HashMap_HashInt(key); }
    // The hash is one-to-one only on 31 bits of key, so the keys themselves are compared too:
    // k and k + 2^31 share a stored hash.
    static bool Equals(int32_t a, int32_t b) { return HashMap_IntEquals(a, b); }
};

template <>
struct CHashMapKey<const char*> {
    // One pass over the text, inline: no strlen before the hash.
    static uint32_t Hash(const char* key) { return Hash_Murmur3Text(key != nullptr ? key : ""); }
    static bool Equals(const char* a, const char* b) {
        if (a == b) return true;  // the same text, as interned names often are
        return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
    }
};

template <typename K, typename V>
struct CHashMapElement {
    V v;
    K k;
    int32_t hash;  // key hash with bit 31 cleared; 0: empty slot
};

template <typename K, typename V>
class CHashMap {
public:
    using Key = K;
    using Value = V;
    using Element = CHashMapElement<K, V>;
    using KeyOps = CHashMapKey<K>;
    // Called with the entry's key and the entry when an entry is replaced, removed, dropped by
    // Clear or left behind by Shrink. Never called on growth.
    using DisposeFn = void (*)(K* key, Element* entry);

    static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                  "entries are moved with plain copies and made from zeroed memory");

    // The capacity is rounded up to a power of two (at least 1).
    explicit CHashMap(int32_t initialCapacity = 8) {
        m_curSize = RoundCapacity(initialCapacity);
        Initialise();
    }
    ~CHashMap() { QN_FREE(m_elements); }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    int32_t Capacity() const { return m_curSize; }
    int32_t Count() const { return m_numUsed; }
    int32_t GrowThreshold() const { return m_growThreshold; }
    void SetDispose(DisposeFn fn) { m_dispose = fn; }

    // Adds the key, or replaces the value of an equal key.
    void Insert(K key, V value) {
        if (m_numUsed > m_growThreshold) Grow();
        ++m_numUsed;
        Place(key, value, StoredHash(key));
    }

    // Adds count distinct keys the table does not hold, the i-th with valueOf(i), while the table
    // has room for them all (its count plus count at most the growth threshold plus one): the
    // entries Insert would make one by one in order, with the table's fields read once and no
    // test for growth or for an equal key.
    template <typename ValueOf>
    void InsertAbsentAll(const K* keys, int32_t count, ValueOf valueOf) {
        Element* const elements = m_elements;
        const int32_t mask = m_curMask;
        for (int32_t n = 0; n < count; ++n) {
            Element carried;
            carried.v = valueOf(n);
            carried.k = keys[n];
            carried.hash = StoredHash(keys[n]);
            int32_t i = carried.hash & mask;
            for (int32_t d = 0;; ++d, i = (i + 1) & mask) {
                Element& slot = elements[i];
                if (slot.hash == 0) {
                    slot = carried;
                    break;
                }
                const int32_t r = (i - slot.hash) & mask;
                if (r < d) {
                    const Element evicted = slot;
                    slot = carried;
                    carried = evicted;
                    d = r;
                }
            }
        }
        m_numUsed += count;
    }

    Element* Find(K key) const {
        const int32_t slot = FindSlot(key, StoredHash(key));
        return slot < 0 ? nullptr : &m_elements[slot];
    }

    // The value under key, or `fallback` when absent.
    V FindValue(K key, V fallback = V()) const {
        const Element* e = Find(key);
        return e ? e->v : fallback;
    }

    bool Contains(K key) const { return Find(key) != nullptr; }

    // Removes the key's entry when present; true when something was removed.
    bool Remove(K key) {
        int32_t i = FindSlot(key, StoredHash(key));
        if (i < 0) return false;
        Dispose(&m_elements[i]);
        // Pull every displaced follower one slot nearer its home.
        for (;;) {
            const int32_t next = (i + 1) & m_curMask;
            const Element& e = m_elements[next];
            if (e.hash == 0 || ProbeDistance(next) == 0) break;
            m_elements[i] = e;
            i = next;
        }
        m_elements[i] = Element();
        --m_numUsed;
        return true;
    }

    // Drops every entry; the capacity stays.
    void Clear() {
        if (m_dispose) {
            for (int32_t i = 0; i < m_curSize; ++i)
                if (m_elements[i].hash > 0) m_dispose(&m_elements[i].k, &m_elements[i]);
        }
        std::memset(static_cast<void*>(m_elements), 0, SlotBytes(m_curSize));
        m_numUsed = 0;
    }

    // Gives back room after mass removals: when count x triggerFactor is below the capacity, the
    // table is rebuilt at the smallest power of two not below max(minCapacity, count x 5/3),
    // unless that would be larger than now. True when the table was rebuilt.
    bool Shrink(int32_t minCapacity, int32_t triggerFactor) {
        if (int64_t(m_numUsed) * triggerFactor >= m_curSize) return false;
        int32_t wanted = int32_t(double(m_numUsed) * 1.6666666);
        if (wanted < minCapacity) wanted = minCapacity;
        const int32_t newSize = RoundCapacity(wanted);
        if (newSize > m_curSize) return false;
        Element* old = m_elements;
        const int32_t oldSize = m_curSize;
        m_curSize = newSize;
        Initialise();
        for (int32_t i = 0; i < oldSize; ++i) {
            if (old[i].hash <= 0) continue;
            ++m_numUsed;
            Place(old[i].k, old[i].v, old[i].hash);
            if (m_dispose) m_dispose(&old[i].k, &old[i]);
        }
        QN_FREE(old);
        return true;
    }

    // Visits live entries in slot order.
    class Iterator {
    public:
        Iterator(Element* slot, Element* end) : m_slot(slot), m_end(end) { SkipEmpty(); }
        Element& operator*() const { return *m_slot; }
        Element* operator->() const { return m_slot; }
        Iterator& operator++() {
            ++m_slot;
            SkipEmpty();
            return *this;
        }
        bool operator==(const Iterator& o) const { return m_slot == o.m_slot; }
        bool operator!=(const Iterator& o) const { return m_slot != o.m_slot; }

    private:
        void SkipEmpty() {
            while (m_slot != m_end && m_slot->hash <= 0) ++m_slot;
        }
        Element* m_slot;
        Element* m_end;
    };
    Iterator begin() const { return Iterator(m_elements, m_elements + m_curSize); }
    Iterator end() const { return Iterator(m_elements + m_curSize, m_elements + m_curSize); }

    // Raw slot access for owners that walk the table themselves.
    Element* Slots() const { return m_elements; }

    // How far the entry in `slot` sits from its home slot.
    int32_t ProbeDistance(int32_t slot) const {
        return (m_curSize + slot - (m_elements[slot].hash & m_curMask)) & m_curMask;
    }

private:
    static constexpr int32_t kMaxCapacity = int32_t(1) << 30;

    static int32_t RoundCapacity(int32_t n) {
        if (n > kMaxCapacity) n = kMaxCapacity;
        int32_t c = 1;
        while (c < n) c <<= 1;
        return c;
    }
    static size_t SlotBytes(int32_t capacity) { return size_t(capacity) * sizeof(Element); }

    static int32_t StoredHash(K key) {
        const int32_t h = int32_t(KeyOps::Hash(key) & 0x7FFFFFFFu);
        return h != 0 ? h : 1;
    }

    void Initialise() {
        m_curMask = m_curSize - 1;
        m_growThreshold = int32_t(float(m_curSize) * 0.6f);
        m_elements = static_cast<Element*>(QN_CALLOC(SlotBytes(m_curSize)));
        m_numUsed = 0;
    }

    void Dispose(Element* e) {
        if (m_dispose) m_dispose(&e->k, e);
    }

    void Grow() {
        if (m_curSize >= kMaxCapacity) {
            std::fprintf(stderr, "CHashMap: cannot grow past %d slots\n", m_curSize);
            std::abort();
        }
        Element* old = m_elements;
        const int32_t oldSize = m_curSize;
        const int32_t count = m_numUsed;
        m_curSize = oldSize * 2;
        Initialise();
        for (int32_t i = 0; i < oldSize; ++i)
            if (old[i].hash > 0) Place(old[i].k, old[i].v, old[i].hash);
        m_numUsed = count;
        QN_FREE(old);
    }

    // Robin-hood placement of an entry whose count has already been added.
    void Place(K key, V value, int32_t hash) {
        Element carried;
        carried.v = value;
        carried.k = key;
        carried.hash = hash;
        bool carryingNewKey = true;
        int32_t i = hash & m_curMask;
        int32_t d = 0;
        for (;;) {
            Element& slot = m_elements[i];
            if (slot.hash == 0) {
                slot = carried;
                return;
            }
            const int32_t r = ProbeDistance(i);
            if (r < d) {
                Element evicted = slot;
                slot = carried;
                carried = evicted;
                carryingNewKey = false;
                d = r;
            } else if (r == d && carryingNewKey && slot.hash == hash && KeyOps::Equals(slot.k, key)) {
                Dispose(&slot);
                slot = carried;
                --m_numUsed;
                return;
            }
            i = (i + 1) & m_curMask;
            ++d;
        }
    }

    int32_t FindSlot(K key, int32_t hash) const {
        int32_t i = hash & m_curMask;
        for (int32_t n = 0; n < m_curSize; ++n) {
            const Element& e = m_elements[i];
            if (e.hash == 0) return -1;
            if (e.hash == hash && KeyOps::Equals(e.k, key)) return i;
            if (n > ProbeDistance(i)) return -1;
            i = (i + 1) & m_curMask;
        }
        return -1;
    }

    int32_t m_curSize = 0;
    int32_t m_numUsed = 0;
    int32_t m_curMask = 0;
    int32_t m_growThreshold = 0;
    Element* m_elements = nullptr;
    DisposeFn m_dispose = nullptr;
};

// The named entry points of the runner's pointer and member (variable-id) tables; no caller yet,
// kept as published names for the subsystems that use these tables by them.
template <typename K, typename V>
inline void PointerHashMap_Insert(CHashMap<K*, V>& map, K* key, V value) {
    map.Insert(key, value);
}
template <typename V>
inline void VarHashMap_Insert(CHashMap<int32_t, V>& map, int32_t key, V value) {
    map.Insert(key, value);
}
template <typename V>
inline CHashMapElement<int32_t, V>* VarHashMap_Find(const CHashMap<int32_t, V>& map, int32_t key) {
    return map.Find(key);
}
