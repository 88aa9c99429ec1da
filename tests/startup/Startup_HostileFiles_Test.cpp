// Start-up given files that are not what they claim: a game file that is a folder, a FIFO or a
// device, a container with no game in it, an options.ini that is a FIFO, a device or too large,
// and data files whose numbers sit at the edges of what their fields hold. Each is refused with its
// message and start-up ends (or goes on) without hanging or aborting.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/CommandLine.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

DataFileDesc PlainGame() {
    DataFileDesc d;
    d.gameName = "hostile_files";
    d.rooms.push_back(EmptyRoom("rm_plain"));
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
    EXPECT_EQ(Run("-game " + empty + " -headless -verbose"), 1);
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
        EXPECT_EQ(Run("-game " + game + " -headless -verbose"), 0) << output;
        EXPECT_TRUE(Printed(ini + " is not read: " + std::string(c.said))) << output;
        EXPECT_TRUE(Printed("Entering main loop.")) << output;
        EXPECT_EQ(Runner_Options().sleepMargin, RunnerOptions().sleepMargin);
    }
    std::filesystem::remove(ini);
    Runner_Options() = RunnerOptions();
}

// ---- numbers at the edges of their fields ----
//
// A float the runner keeps as a whole number (room gravity, the game speed physics rooms step at)
// past the int range is bad data, refused with the usual lines; sprite sizes and origins at the
// int limits load and give bounded answers. The sanitizer build checks that no edge overflows.

DataFileDesc PhysicsGame() {
    DataFileDesc d = PlainGame();
    d.rooms[0].physics = true;
    return d;
}

TEST_F(HostileFiles, WholeNumberFloatsPastTheIntRangeAreBadData) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        void (*edit)(DataFileDesc&, float);
        float value;
        const char* chunk;
    };
    const Case cases[] = {
        {"gravity x past the int range", [](DataFileDesc& d, float v) { d.rooms[0].gravityX = v; }, 3e9f, "ROOM"},
        {"gravity y below it", [](DataFileDesc& d, float v) { d.rooms[0].gravityY = v; }, -2.2e9f, "ROOM"},
        {"gravity not a number", [](DataFileDesc& d, float v) { d.rooms[0].gravityY = v; }, nan, "ROOM"},
        {"game speed past the int range", [](DataFileDesc& d, float v) { d.gameSpeed = v; }, 1e30f, "GEN8"},
        {"infinite game speed", [](DataFileDesc& d, float v) { d.gameSpeed = v; }, inf, "GEN8"},
        {"game speed not a number", [](DataFileDesc& d, float v) { d.gameSpeed = v; }, nan, "GEN8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataFileDesc d = PhysicsGame();
        c.edit(d, c.value);
        EXPECT_EQ(Run("-game " + Write(d) + " -headless -verbose"), 1) << output;
        EXPECT_TRUE(Printed(std::string("Bad data in chunk ") + c.chunk + " at offset ")) << output;
        EXPECT_TRUE(Printed("Failed to load the game\n")) << output;
        EXPECT_FALSE(Printed("Entering main loop.")) << output;
    }
}

TEST_F(HostileFiles, TheLargestWholeNumbersStillLoad) {
    DataFileDesc d = PhysicsGame();
    d.rooms[0].gravityX = -2147483648.0f;  // the lowest int, exactly
    d.rooms[0].gravityY = 2147483520.0f;   // the largest float below 2^31
    d.gameSpeed = 2147483520.0f;
    EXPECT_EQ(Run("-game " + Write(d) + " -headless -verbose"), 0) << output;
    EXPECT_TRUE(Printed("Entering main loop.")) << output;
}

// Sizes and origins at the ends of the int range: the culling radius and the mask rows are taken
// without overflow and held to the int range.
TEST_F(HostileFiles, SpriteSizesAndOriginsAtTheIntLimitsGiveBoundedAnswers) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(Sprite_CullRadius(kMin, kMin, kMax, kMax), kMax);
    EXPECT_EQ(Sprite_CullRadius(kMax, 0, kMin, 0), kMax);
    EXPECT_EQ(Sprite_CullRadius(-20, 0, 10, 10), 32) << "ordinary sizes as before";
    CSprite wide;
    wide.width = kMax;
    wide.height = 1;
    EXPECT_EQ(wide.RowBytes(), kMax / 8 + 1);
    EXPECT_EQ(wide.MaskBytes(), uint64_t(kMax / 8 + 1));

    DataFileDesc d = PlainGame();
    DataFileSprite s;
    s.name = "spr_edge";
    s.width = kMax, s.height = kMax;
    s.originX = kMin, s.originY = kMin;
    d.sprites = {s};
    EXPECT_EQ(Run("-game " + Write(d) + " -headless -verbose"), 0) << output;
    EXPECT_TRUE(Printed("Entering main loop.")) << output;
}

}  // namespace
