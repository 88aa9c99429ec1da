// A buffer of a run-time count of elements that lives inside its owner up to N elements and comes
// from the memory manager above that, so that a long argument list cannot overflow the stack.
// Elements start uninitialised: the owner fills each one before use and releases what they hold;
// the buffer only gives back its memory.
#pragma once

#include <cstdint>
#include <type_traits>

#include "runner/runtime/memory/MemoryManager.h"

template <typename T, int32_t N>
class SmallBuffer {
    static_assert(std::is_trivially_destructible_v<T>, "the buffer never runs element destructors");

public:
    // A negative count is taken as none.
    explicit SmallBuffer(int32_t count)
        : m_items(count > N ? static_cast<T*>(QN_ALLOC(static_cast<uint64_t>(count) * sizeof(T))) : m_local) {}
    ~SmallBuffer() {
        if (m_items != m_local) QN_FREE(m_items);
    }
    SmallBuffer(const SmallBuffer&) = delete;
    SmallBuffer& operator=(const SmallBuffer&) = delete;

    T* Data() { return m_items; }
    T& operator[](int32_t i) { return m_items[i]; }

private:
    T m_local[N];
    T* m_items;
};

// Argument lists of the usual lengths stay on the stack.
inline constexpr int32_t ARGUMENTS_ON_STACK = 16;
template <typename T>
using ArgumentBuffer = SmallBuffer<T, ARGUMENTS_ON_STACK>;
