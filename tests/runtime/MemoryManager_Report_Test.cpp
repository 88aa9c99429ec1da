/*
 * Checks what the memory manager reports: its usage figures, the printed totals and the reaction
 * to allocations that fail. The failure tests swap in a system heap that refuses one request size,
 * with the pools off so that the request reaches it. Callbacks record what they receive in a local
 * struct or a global string, which the tests compare with captured output. The fixture's teardown
 * puts the real heap and the empty handler back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runner/runtime/memory/MemoryManager.h"
#include "tests/runtime/MemoryManager_TestSupport.h"

namespace {

// MatchesRegex must match the whole text, so any additional output fails the tests that use it
// alone. The hex form is padded to eight digits, 4096 being 0x00001000, and may grow longer for
// large totals.
const char* const kTotalLinesPattern =
    "Total memory used = [0-9]+\\(0x[0-9a-f]{8,}\\) bytes [0-9]+\\.[0-9][0-9]MB\n"
    "Peak memory used = [0-9]+\\(0x[0-9a-f]{8,}\\) bytes [0-9]+\\.[0-9][0-9]MB\n";

// A system heap that fails the header block of a 123-byte request and nothing else.
void* FailFor123(size_t bytes) { return bytes == 123 + MEMORY_HEADER_SIZE ? nullptr : std::malloc(bytes); }

std::string g_fatalText;
// Returns to its caller, unlike a handler that exits, so the failed allocation goes on to answer
// null. Each call overwrites the last message.
void RecordFatal(const char* message) { g_fatalText = message; }

struct Reported {
    std::string name;
    int64_t value = -1;
    int calls = 0;
};
void RecordReport(void* data, const char* name, int64_t value) {
    auto* reported = static_cast<Reported*>(data);
    reported->name = name;
    reported->value = value;
    ++reported->calls;
}

}  // namespace

TEST_F(MemoryManagerTest, MemoryUsageCountsTheHeapLessThePoolsFreeBytes) {
    uint64_t used = 0, free = 0, peak = 0;
    Debug_GetMemoryUsage(&used, &free, &peak);
    EXPECT_GE(free, MemoryManager_PoolBytes());
    EXPECT_EQ(peak, MemoryManager_PeakBytes());
    // 4 MiB is no pool size, so this becomes a header block and must show in the used bytes.
    void* big = MemoryManager_Alloc(4 << 20, __FILE__, __LINE__, false);
    uint64_t usedWithBig = 0;
    Debug_GetMemoryUsage(&usedWithBig, nullptr, nullptr);
    MemoryManager_Free(big);
    EXPECT_GE(usedWithBig, used + (4 << 20));
}

TEST_F(MemoryManagerTest, ReportHandsTheTotalToTheCallbackAndPrintsTwoLines) {
    Reported reported;
    testing::internal::CaptureStdout();
    MemoryManager_ReportUsage(RecordReport, &reported, false);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reported.calls, 1);
    EXPECT_EQ(reported.name, "totalUsed");
    EXPECT_GT(reported.value, 0);
    EXPECT_THAT(printed, testing::MatchesRegex(std::string(kTotalLinesPattern)));
    // The closing "(" makes the match cover the full number: 123 would not pass for 1234.
    EXPECT_NE(printed.find("Total memory used = " + std::to_string(reported.value) + "("), std::string::npos);

    testing::internal::CaptureStdout();
    MemoryManager_ReportUsage(RecordReport, &reported, true);
    // A null callback is skipped, so the count below stops at 2.
    MemoryManager_ReportUsage(nullptr, nullptr, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reported.calls, 2);
}

TEST_F(MemoryManagerTest, FailedAllocationWithoutAHandlerAnswersNull) {
    MemoryManager_DisablePools();
    MemoryManager_SetSystemAllocator(FailFor123, std::free);
    testing::internal::CaptureStdout();
    void* p = MemoryManager_Alloc(123, __FILE__, __LINE__, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(p, nullptr);
}

TEST_F(MemoryManagerTest, FailedAllocationPrintsTheTotalsAndCallsTheFatalHandler) {
    MemoryManager_DisablePools();
    MemoryManager_SetFatalHandler(RecordFatal);
    MemoryManager_SetSystemAllocator(FailFor123, std::free);
    testing::internal::CaptureStdout();
    // The clear flag is set, so zeroing must be skipped when there is no block.
    void* p = MemoryManager_Alloc(123, __FILE__, __LINE__, true);
    std::string printed = testing::internal::GetCapturedStdout();
    MemoryManager_SetSystemAllocator(nullptr, nullptr);
    EXPECT_EQ(p, nullptr);
    EXPECT_THAT(printed, testing::MatchesRegex(std::string(kTotalLinesPattern)));
    EXPECT_EQ(g_fatalText, "Memory allocation failed: Attempting to allocate 123 bytes\n");
}

TEST_F(MemoryManagerTest, ImpossibleSizesFailInsteadOfWrappingAround) {
    MemoryManager_SetFatalHandler(RecordFatal);
    // The string outlives each test and may still hold an earlier message.
    g_fatalText.clear();
    testing::internal::CaptureStdout();
    void* p = MemoryManager_Alloc(UINT64_MAX - 8, __FILE__, __LINE__, false);
    // Size plus alignment minus one would wrap to 54, a request small enough for a pool to serve.
    void* q = MemoryManager_AllocAligned(UINT64_MAX - 8, 64, __FILE__, __LINE__, false);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(q, nullptr);
    EXPECT_NE(g_fatalText.find("Attempting to allocate 18446744073709551607 bytes"), std::string::npos);
}

TEST_F(MemoryManagerDeathTest, FailedAllocationIsFatalOnceTheStartupHandlerIsInstalled) {
    // The statement runs in a child process, so the parent keeps its heap and handler. Death tests
    // match stderr only, hence the redirected stdout.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            MemoryManager_DisablePools();
            MemoryManager_SetFatalHandler(MemoryManager_FatalReport);
            MemoryManager_SetSystemAllocator(FailFor123, std::free);
            MemoryManager_Alloc(123, __FILE__, __LINE__, false);
        },
        testing::ExitedWithCode(1),
        std::string(kTotalLinesPattern) + "(.|\n)*Memory allocation failed: Attempting to allocate 123 bytes");
}
