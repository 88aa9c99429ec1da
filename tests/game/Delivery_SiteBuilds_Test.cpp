// The player's build and the debug build signed in to the stand-in site: the player's build
// (content/game.manifest, game.win) is not a debug build, so debug_mode reads 0 and the site
// client's progress lines stay quiet through the sign-in, a posted score and the leaderboard;
// the debug build (content/debug.manifest after it, debug.win) reads 1 and prints them. The
// data files the build ships carry the same flag in their header.
#include <fstream>
#include <iterator>

#include "tests/game/Delivery_SignedIn_Fixture.h"
#include "tools/datafile/DataFile_Chunks.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_site_builds_test {

using namespace delivery_signed_in_fixture;

QN_BUILTIN_VARIABLE(debug_mode);

constexpr int32_t SIGN_IN_FRAMES = 30, LIST_FRAMES = 30, WAIT_FRAMES = 10;
constexpr const char* PLAYER = "Tester";

// The debug build's lines of a sign-in, a post and a leaderboard fetch, each a part of one line.
const char* const PROGRESS_LINES[] = {
    "rookjam: OAuth2 functionality initialized.", "rookjam: Created server ", "rookjam:\n(0) New connection on socket ",
    "rookjam: Received authorization code",       "rookjam: Sending raw HTTP response",
    "rookjam: Destroying server",                 "rookjam: Exchanging authorization code for access token",
    "rookjam: Ready to make requests!",           "rookjam: Leaderboards functionality initialized.",
    "Request sent to Leaderboards API",           "Successful response received.",
};

struct Build {
    const char* label;
    bool debug;
};

class SiteBuilds : public SignedInRig, public testing::WithParamInterface<Build> {
protected:
    // The debug tools keep their windows' state in the save area, and a game that finds none
    // reports the parse error its reader swallows. The files are removed on either side, so each
    // debug game reports it once, whichever tests ran before.
    void SetUp() override {
        SignedInRig::SetUp();
        ForgetDebugToolsState();
    }
    void TearDown() override {
        SignedInRig::TearDown();
        ForgetDebugToolsState();
    }
    static void ForgetDebugToolsState() {
        std::error_code ignored;
        const std::string folder = std::string(std::getenv("XDG_DATA_HOME")) + "/we_deliver/debug/";
        for (const char* file : {"window_states.json", "run_window.ini"}) std::filesystem::remove(folder + file, ignored);
    }

    // Y, the browser's sign-in, a day started, the player fired, the score posted and the
    // leaderboard shown.
    void SignInPlayAndPost() {
        PressKey(VK_Y);
        for (int32_t i = 0; i < SIGN_IN_FRAMES && MenuState() != MENU_SIGNED_IN; ++i) Advance();
        ASSERT_EQ(MenuState(), MENU_SIGNED_IN) << "the sign-in did not end";
        PressKey(VK_SPACE);
        ASSERT_TRUE(FramesUntil(WAITING_TO_START, WAIT_FRAMES));
        PressKey(VK_SPACE);
        SetRun("timer", DAY_FRAMES + 1);
        ASSERT_TRUE(FramesUntil(FIRED, WAIT_FRAMES));
        for (int32_t i = 0; i < LIST_FRAMES && ShownScores().empty(); ++i) Advance();
        ASSERT_EQ(ShownScores().size(), 1u) << "the leaderboard did not come back with the posted score";
        EXPECT_EQ(ShownScores()[0].first, PLAYER);
    }
};

TEST_P(SiteBuilds, OnlyTheDebugBuildPrintsTheSiteClientsProgressLines) {
    ASSERT_TRUE(StartSite({"--player", PLAYER}));
    ASSERT_TRUE(OpenSignedIn(GetParam().debug ? DebugBuild() : WholeGame())) << output;
    if (GetParam().debug) ExpectReports(1);  // the windows' state file, not there yet
    EXPECT_EQ(rig::Real(qn::BuiltIn(nullptr, bvar_debug_mode)), GetParam().debug ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(SignInPlayAndPost());
    const std::vector<std::string> lines = SiteClientLines();
    if (!GetParam().debug) {
        EXPECT_TRUE(lines.empty()) << lines.size() << " lines, the first: " << lines.front();
        return;
    }
    for (const char* expected : PROGRESS_LINES) {
        bool printed = false;
        for (const std::string& line : lines) printed |= line.find(expected) != std::string::npos;
        EXPECT_TRUE(printed) << expected;
    }
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(CLIENT_SECRET), std::string::npos) << "a line shows the secret: " << line;
        EXPECT_EQ(line.find(GAME_TOKEN), std::string::npos) << "a line shows the game's token: " << line;
    }
}

INSTANTIATE_TEST_SUITE_P(TheTwoBuilds, SiteBuilds,
                         testing::Values(Build{"PlayersBuild", false}, Build{"DebugBuild", true}),
                         [](const testing::TestParamInfo<Build>& info) { return std::string(info.param.label); });

// The header's quiet flag (GEN8's first byte) of the data files the build wrote: set in the player's
// game.win, clear in debug.win.
TEST(SiteBuildFiles, ThePlayersDataFileIsQuietAndTheDebugBuildsIsNot) {
    const struct {
        const char* file;
        uint8_t quiet;
    } files[] = {{QN_BINARY_DIR "/game.win", 1}, {QN_BINARY_DIR "/debug.win", 0}};
    for (const auto& f : files) {
        std::ifstream in(f.file, std::ios::binary);
        const std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::optional<DataFileChunkAt> header = DataFile_FindChunk(image, "GEN8");
        ASSERT_TRUE(header.has_value()) << f.file;
        EXPECT_EQ(image[header->data], f.quiet) << f.file;
    }
}

// The manifest's debug line: 0 sets the quiet flag, 1 (and no line) leaves it clear, the last line
// wins (the debug build's manifest follows the game's), anything else is refused.
TEST(SiteBuildFiles, TheManifestsDebugLineSetsTheQuietFlag) {
    const struct {
        const char* lines;
        bool quiet, read;
    } cases[] = {{"", false, true},           {"debug 0\n", true, true},  {"debug 1\n", false, true},
                 {"debug 0\ndebug 1\n", false, true}, {"debug 2\n", false, false}, {"debug\n", false, false}};
    for (const auto& c : cases) {
        DataFileDesc desc;
        std::string error;
        EXPECT_EQ(DataFile_ParseManifest(std::string("game rigdebug\n") + c.lines, &desc, &error), c.read) << c.lines;
        if (c.read) EXPECT_EQ(desc.quiet, c.quiet) << c.lines;
        else EXPECT_NE(error.find("debug takes 0 or 1"), std::string::npos) << error;
    }
}

}  // namespace delivery_site_builds_test
