/*
 * Checks crash reports from the file on disk to the lines printed on the way. The first tests call
 * CrashDump_Write() in the test's own process and look at the report's name, folder, contents and
 * console output. The later ones install the handler and crash inside EXPECT_EXIT, because the
 * handler ends the process; the parent then reads what the child left behind. Runtime_Settings()
 * decides where a report goes and how much it holds, so it must be set before the write or the
 * crash. Each test has a temporary folder of its own, which lets it demand exactly one dump there.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "runner/library/files/SaveArea.h"
#include "runner/runtime/errors/CrashDump.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Support_Uuid.h"
#include "runner/startup/CrashHandler.h"
#include "tests/startup/Error_TestSupport.h"

namespace crashdump_test {

namespace {
// A lower-case version-4 UUID text followed by ".dmp".
bool IsDumpName(const std::string& name) {
    // In the shape, x takes any lower-case hex digit and V one of 8, 9, a and b, the digits whose
    // top two bits are 10. The other characters, the 4 among them, must stand as written.
    const std::string shape = "xxxxxxxx-xxxx-4xxx-Vxxx-xxxxxxxxxxxx.dmp";
    // Equal lengths are needed before the loop, which uses one index for both strings.
    if (name.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        char c = name[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        bool fits = shape[i] == 'x' ? hex : shape[i] == 'V' ? (c == '8' || c == '9' || c == 'a' || c == 'b') : c == shape[i];
        if (!fits) return false;
    }
    return true;
}

std::vector<std::filesystem::path> DumpsIn(const std::string& folder) {
    std::vector<std::filesystem::path> dumps;
    // With an error code the iterator of a folder that does not exist is simply empty instead of
    // throwing, so the caller sees no dumps.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path().extension() == ".dmp") dumps.push_back(entry.path());
    return dumps;
}

// Answers an empty string when the piece is there, so a failed comparison with "" prints what is
// missing. To demand that a piece is absent, compare with the whole "missing" text instead.
std::string Contains(const std::string& text, const std::string& piece) {
    return text.find(piece) == std::string::npos ? "missing \"" + piece + "\"" : "";
}

class CrashDumpTest : public ErrorReportingTest {
protected:
    // Writes a report with the options as the test set them; answers the dump's path and the
    // standard output of the call.
    std::filesystem::path WriteDump(const std::string& folder, std::string* out) {
        // The address is only a number to be printed, and nothing here reads from it; the report
        // tests look for it as 0x1234.
        CrashDumpSignal crash{SIGSEGV, reinterpret_cast<void*>(0x1234)};
        testing::internal::CaptureStdout();
        EXPECT_TRUE(CrashDump_Write(&crash));
        *out = testing::internal::GetCapturedStdout();
        // The folder must hold no dump beforehand, so a test that writes twice needs two folders.
        // The check is an EXPECT because an ASSERT cannot be used in a function that returns a
        // value, hence the guard for an empty list below.
        std::vector<std::filesystem::path> dumps = DumpsIn(folder);
        EXPECT_EQ(dumps.size(), 1u);
        return dumps.empty() ? std::filesystem::path() : dumps[0];
    }

    TempFolder m_temp;
};
}  // namespace

TEST(SupportUuid, NewTextsAreRandomVersion4) {
    char first[UUID_TEXT_BYTES];
    char second[UUID_TEXT_BYTES];
    ASSERT_TRUE(Uuid_NewText(first));
    ASSERT_TRUE(Uuid_NewText(second));
    EXPECT_TRUE(IsDumpName(std::string(first) + ".dmp")) << first;
    EXPECT_STRNE(first, second);
}

TEST_F(CrashDumpTest, ReportIsNamedByUuidAndLogsEveryStep) {
    // The folder setting must work with and without its closing slash. Neither dumpsa nor dumpsb
    // exists yet, so writing the report has to create them.
    for (const char* separator : {"/", ""}) {
        std::string folder = m_temp.Path() + "/dumps" + (*separator ? "a" : "b");
        Runtime_Settings().miniDumpDir = folder + separator;
        std::string out;
        std::filesystem::path dump = WriteDump(folder, &out);
        std::string name = dump.filename().string();
        EXPECT_TRUE(IsDumpName(name)) << name;
        std::string uuid = name.substr(0, name.size() - 4);
        // The printed path is the resolved one, so a temporary folder reached through a symbolic
        // link would not match without canonical().
        std::string finalPath = (std::filesystem::canonical(folder) / name).string();
        EXPECT_EQ(out, "CreateMiniDump called...\nminidump - " + uuid + "\nMinidump created.\nMinidump filepath is " +
                           finalPath + ".\n");

        std::string report = ReadWholeFile(dump.string());
        EXPECT_EQ(Contains(report, "signal: 11 (SIGSEGV)\naddress: 0x1234\n"), "");
        EXPECT_EQ(Contains(report, "\nbacktrace:\n"), "");
        EXPECT_EQ(Contains(report, "\nmemory map:\n"), "");
        EXPECT_EQ(Contains(report, "[stack]"), "") << "the memory map is copied in";
    }
}

TEST_F(CrashDumpTest, FullReportAddsStatusAndDetailedMap) {
    Runtime_Settings().miniDumpDir = m_temp.Path();
    // On Linux, Name: opens a process's status text, and Rss: appears per mapping in the detailed
    // map but not in the plain one, so the two pieces tell a full report from a short one.
    Runtime_Settings().fullMiniDump = true;
    std::string out;
    std::string report = ReadWholeFile(WriteDump(m_temp.Path(), &out).string());
    EXPECT_EQ(Contains(report, "\nprocess status:\nName:"), "");
    EXPECT_EQ(Contains(report, "\nRss:"), "");
}

TEST_F(CrashDumpTest, WithoutDumpFolderTheSaveAreaIsUsed) {
    const char* oldDataHome = std::getenv("XDG_DATA_HOME");
    // The text is copied because setenv() may invalidate what getenv() returned. Afterwards the
    // old pointer serves only as a flag that tells an unset variable from an empty one.
    std::string savedDataHome = oldDataHome ? oldDataHome : "";
    setenv("XDG_DATA_HOME", m_temp.Path().c_str(), 1);
    SaveArea_SetGameName("crashgame");
    testing::internal::CaptureStdout();
    Runtime_Settings().verbose = true;  // the save area's line is a start-up step
    std::string prefix = SavePrePend_Get();
    Runtime_Settings().verbose = false;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SavePrePend = " + prefix + "\n");
    EXPECT_EQ(prefix, m_temp.Path() + "/crashgame/");

    std::string out;
    WriteDump(m_temp.Path() + "/crashgame", &out);

    // The environment and the game name belong to the whole process and would otherwise reach
    // later tests.
    if (oldDataHome)
        setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    SaveArea_SetGameName("quennet");
}

TEST_F(CrashDumpTest, FileThatCannotBeMadeIsReportedAndLeavesNoDump) {
    // A regular file stands where the folder should be, so creating anything below it fails with
    // ENOTDIR, which is the 20 in the printed line on Linux.
    std::string blocker = m_temp.Path() + "/not-a-folder";
    if (FILE* f = std::fopen(blocker.c_str(), "w")) std::fclose(f);
    Runtime_Settings().miniDumpDir = blocker;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(CrashDump_Write(nullptr));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Contains(out, "CreateFile " + blocker + "/"), "");
    EXPECT_EQ(Contains(out, ".dmp failed. Error: 20 \n"), "") << out;
    EXPECT_EQ(Contains(out, "Minidump created."), "missing \"Minidump created.\"");
}

using CrashHandlerDeathTest = CrashDumpTest;

TEST_F(CrashHandlerDeathTest, FaultWritesAReportAndEndsWithExitCodeOne) {
    Runtime_Settings().miniDumpDir = m_temp.Path();
    long pageSize = sysconf(_SC_PAGESIZE);
    // A page without access rights gives an address that is sure to fault. It is mapped before the
    // child starts, so the parent can format the same address and look for it in the child's
    // report.
    void* guard = mmap(nullptr, static_cast<size_t>(pageSize), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(guard, MAP_FAILED);
    EXPECT_EXIT(
        {
            CrashHandler_Install();
            *static_cast<volatile int*>(guard) = 1;
        },
        testing::ExitedWithCode(1), "");
    std::vector<std::filesystem::path> dumps = DumpsIn(m_temp.Path());
    ASSERT_EQ(dumps.size(), 1u);
    char address[64];
    std::snprintf(address, sizeof address, "address: %p\n", guard);
    std::string report = ReadWholeFile(dumps[0].string());
    EXPECT_EQ(Contains(report, std::string("signal: 11 (SIGSEGV)\n") + address), "");
    EXPECT_EQ(Contains(report, "\nbacktrace:\n"), "");
    munmap(guard, static_cast<size_t>(pageSize));
}

TEST_F(CrashHandlerDeathTest, AbortWritesAReport) {
    Runtime_Settings().miniDumpDir = m_temp.Path();
    // abort() would end the child by SIGABRT if the handler merely returned, so exit code 1 shows
    // that the handler itself ended it.
    EXPECT_EXIT(
        {
            CrashHandler_Install();
            std::abort();
        },
        testing::ExitedWithCode(1), "");
    std::vector<std::filesystem::path> dumps = DumpsIn(m_temp.Path());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(Contains(ReadWholeFile(dumps[0].string()), "signal: 6 (SIGABRT)\n"), "");
}

// The handler may interrupt code that holds the stdio lock (another thread printing): it must not
// wait for it. The alarm only bounds a handler that would block forever.
TEST_F(CrashHandlerDeathTest, FaultWhileAnotherThreadHoldsStdioStillWritesAReport) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's _exit flushes the stdio streams first, so it waits for the lock held here";
#endif
    Runtime_Settings().miniDumpDir = m_temp.Path();
    EXPECT_EXIT(
        {
            CrashHandler_Install();
            std::promise<void> locked;
            std::thread holder([&locked] {
                // The stdio lock may be taken again by the thread that owns it, so a second thread
                // has to hold it for the crashing one to be shut out. The promise makes sure it is
                // held before the signal is raised.
                flockfile(stdout);
                locked.set_value();
                // pause() returns after a handled signal, so it is repeated: the thread must
                // neither end nor let go of the lock. If the handler did block, SIGALRM would kill
                // the child and the exit code check would fail.
                for (;;) pause();
            });
            locked.get_future().wait();
            alarm(20);
            raise(SIGSEGV);
        },
        testing::ExitedWithCode(1), "");
    std::vector<std::filesystem::path> dumps = DumpsIn(m_temp.Path());
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(Contains(ReadWholeFile(dumps[0].string()), "signal: 11 (SIGSEGV)\n"), "");
}

// The lines go to standard output, which the dying child sends into a file here.
TEST_F(CrashHandlerDeathTest, CrashPrintsTheScriptStackAndTheExceptionLine) {
    const std::string out = m_temp.Path() + "/out.txt";
    EXPECT_EXIT(
        {
            const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDOUT_FILENO);
            CrashHandler_Install(false);
            StackTraceScope outer("qnl_Script_Outer", 7);
            StackTraceScope inner("qnl_Script_Inner", -1);
            raise(SIGFPE);
        },
        testing::ExitedWithCode(1), "");
    // The innermost scope comes first and is also the failing function. Its line of -1 prints no
    // line number, while the outer scope's 7 does. The code is SIGFPE, 8, padded to eight digits.
    EXPECT_EQ(ReadWholeFile(out),
              "\nException detected during headless!\nQNL stack frame is!\n"
              "qnl_Script_Inner\nqnl_Script_Outer (line 7)\n"
              "Failing function is\nqnl_Script_Inner\n"
              "Exception happened code=00000008 address=(nil)\n");
    EXPECT_TRUE(DumpsIn(m_temp.Path()).empty()) << "-headless alone writes no report";
}

}  // namespace crashdump_test
