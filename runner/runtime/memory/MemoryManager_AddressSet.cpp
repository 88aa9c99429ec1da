// The address set of the memory manager: header blocks and moved aligned blocks are listed here.
#include <cstdlib>

#include "runner/runtime/memory/MemoryManager_Internal.h"

namespace MemoryManagerInternal {

namespace {
constexpr uint64_t FIRST_CAPACITY = 64;
}  // namespace

MM_BOOKKEEPING uint64_t AddressSet::Home(uintptr_t a) const {
    // Blocks are 16-aligned: drop the bits that never differ, then spread the rest.
    const uint64_t h = (static_cast<uint64_t>(a) >> 4) * 0x9E3779B97F4A7C15ull;
    return (h >> 32) & m_mask;
}

MM_BOOKKEEPING bool AddressSet::ContainsLocked(uintptr_t a) const {
    if (m_slots == nullptr || a == 0) return false;
    for (uint64_t i = Home(a);; i = (i + 1) & m_mask) {
        if (m_slots[i] == a) return true;
        if (m_slots[i] == 0) return false;
    }
}

MM_BOOKKEEPING bool AddressSet::Grow() {
    const uint64_t capacity = m_slots == nullptr ? FIRST_CAPACITY : (m_mask + 1) * 2;
    auto* slots = static_cast<uintptr_t*>(std::calloc(capacity, sizeof(uintptr_t)));
    if (slots == nullptr) return false;
    uintptr_t* old = m_slots;
    const uint64_t oldCapacity = old == nullptr ? 0 : m_mask + 1;
    m_slots = slots;
    m_mask = capacity - 1;
    for (uint64_t i = 0; i < oldCapacity; ++i) {
        if (old[i] == 0) continue;
        uint64_t j = Home(old[i]);
        while (m_slots[j] != 0) j = (j + 1) & m_mask;
        m_slots[j] = old[i];
    }
    std::free(old);
    return true;
}

MM_BOOKKEEPING bool AddressSet::AddLocked(uintptr_t a) {
    // At most half full, so that probes stay short.
    if ((m_slots == nullptr || (m_count + 1) * 2 > m_mask + 1) && !Grow()) return false;
    uint64_t i = Home(a);
    while (m_slots[i] != 0) {
        if (m_slots[i] == a) return true;
        i = (i + 1) & m_mask;
    }
    m_slots[i] = a;
    ++m_count;
    return true;
}

MM_BOOKKEEPING void AddressSet::RemoveLocked(uintptr_t a) {
    if (m_slots == nullptr || a == 0) return;
    uint64_t hole = Home(a);
    while (m_slots[hole] != a) {
        if (m_slots[hole] == 0) return;
        hole = (hole + 1) & m_mask;
    }
    // Shift later members of the probe run back into the hole, so that no lookup stops early.
    for (uint64_t j = (hole + 1) & m_mask; m_slots[j] != 0; j = (j + 1) & m_mask) {
        const uint64_t home = Home(m_slots[j]);
        const bool homeAfterHole = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (homeAfterHole) continue;
        m_slots[hole] = m_slots[j];
        hole = j;
    }
    m_slots[hole] = 0;
    --m_count;
}

}  // namespace MemoryManagerInternal
