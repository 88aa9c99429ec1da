// Start-up given files that are not what they claim: a game file that is a folder, a FIFO or a
// device, a container with no game in it, and an options.ini that is a FIFO, a device or too large.
// Each is refused with its message and start-up ends (or goes on) without hanging or aborting.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "runner/startup/CommandLine.h"
#include "tests/startup/Startup_TestSupport.h"

namespace {

DataFileDesc PlainGame() {
    DataFileDesc d;
    d.gameName = "hostile_files";
    DataFileRoom room;
    room.name = "rm_plain";
    d.rooms.push_back(room);
    return d;
}

class HostileFiles : public StartupFixture {};

TEST_F(HostileFiles, AGameFileThatIsNotARegularFileIsRefusedWithTheLoadError) {
    const std::string fifo = folder.Path() + "/fifo.win";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string toZero = folder.Path() + "/zero.win";
    ASSERT_EQ(symlink("/dev/zero", toZero.c_str()), 0);
    for (const std::string& game : {folder.Path(), fifo, toZero}) {
        EXPECT_EQ(Run("-game " + game + " -headless"), 1) << game;
        EXPECT_TRUE(Printed(" is not a regular file\n")) << output;
        EXPECT_TRUE(Printed("Unable to find game!!: ")) << output;
    }
}

TEST_F(HostileFiles, AContainerWithoutAHeaderIsNoGame) {
    const std::string empty = folder.Path() + "/empty.win";
    WriteBytes(empty, {'F', 'O', 'R', 'M', 0, 0, 0, 0});
    EXPECT_EQ(Run("-game " + empty + " -headless"), 1);
    EXPECT_TRUE(Printed("The data file has no GEN8 chunk: it holds no game\n")) << output;
    EXPECT_TRUE(Printed("Failed to load the game\n")) << output;
    EXPECT_FALSE(Printed("Entering main loop.")) << output;

    // A header of length 0 is skipped like any empty chunk, so it is no header either.
    const std::string skipped = folder.Path() + "/skipped.win";
    WriteBytes(skipped, {'F', 'O', 'R', 'M', 8, 0, 0, 0, 'G', 'E', 'N', '8', 0, 0, 0, 0});
    EXPECT_EQ(Run("-game " + skipped + " -headless"), 1);
    EXPECT_TRUE(Printed("The data file has no GEN8 chunk")) << output;
}

TEST_F(HostileFiles, AnOptionsIniThatIsAFifoADeviceOrTooLargeIsNotReadAndStartUpGoesOn) {
    const std::string game = Write(PlainGame());
    const std::string ini = folder.Path() + "/options.ini";
    const struct {
        const char* what;
        void (*make)(const std::string&);
        const char* said;
    } kCases[] = {
        {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "it is not a regular file"},
        {"link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "it is not a regular file"},
        {"folder", [](const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0700), 0); }, "it is not a regular file"},
        {"over 1 MiB",
         [](const std::string& p) {
             std::string text = "[Windows]\nSleepMargin=20\n";
             text.resize(OPTIONS_INI_MAX_BYTES + 1, ';');
             std::FILE* f = std::fopen(p.c_str(), "wb");
             std::fwrite(text.data(), 1, text.size(), f);
             std::fclose(f);
         },
         "it is larger than 1 MiB"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        std::filesystem::remove(ini, ec);
        c.make(ini);
        Runner_Options() = RunnerOptions();
        EXPECT_EQ(Run("-game " + game + " -headless"), 0) << output;
        EXPECT_TRUE(Printed(ini + " is not read: " + std::string(c.said))) << output;
        EXPECT_TRUE(Printed("Entering main loop.")) << output;
        EXPECT_EQ(Runner_Options().sleepMargin, RunnerOptions().sleepMargin);
    }
    std::filesystem::remove(ini);
    Runner_Options() = RunnerOptions();
}

}  // namespace
