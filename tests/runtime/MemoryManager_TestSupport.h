// Fixtures and helpers shared by the memory manager's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"

// Every test starts with the pools on, each with a page already (a new page is a header block and
// would show in the totals), the real system heap and no fatal handler.
class MemoryManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryManager_EnablePools();
        for (uint64_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) {
            MemoryManager_Free(MemoryManager_Alloc(size, __FILE__, __LINE__, false));
        }
    }
    void TearDown() override {
        MemoryManager_SetSystemAllocator(nullptr, nullptr);
        MemoryManager_SetFatalHandler(nullptr);
        MemoryManager_EnablePools();
    }
};

// Death tests re-run the test binary, so worker threads of other tests cannot wedge the child.
class MemoryManagerDeathTest : public MemoryManagerTest {
protected:
    void SetUp() override {
        MemoryManagerTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

inline uint32_t WordBefore(const void* p, int offset) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(p) - offset, sizeof word);
    return word;
}

inline bool AllBytesAre(const void* p, size_t n, uint8_t value) {
    const auto* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
        if (bytes[i] != value) return false;
    }
    return true;
}

inline uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
