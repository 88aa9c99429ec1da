// A whole run of the player's build signed in to the stand-in site, replayed from the runner's
// input recording: from the menu, Y and the browser's sign-in, SPACE, days played by the
// person-like pilot until the player is fired (day 3 or later), the run's money posted and the
// highscore screen with the leaderboard that holds it. The stand-in answers at fixed frames
// (Delivery_SignedIn_Fixture.h), so every frame's checksum, with the sign-in's and the screen's
// state in it, must match the recorded one. The player's build prints none of the site client's
// progress lines all the while.
//
// The recording (tests/game/recordings/signed_in_run.rec) and its checksums (signed_in_run.sums)
// are made by this test itself with QN_RECORD_WHOLE_RUN=1 (scripts/record_run.sh).
#include <algorithm>
#include <cstdio>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_SignedIn_Fixture.h"
#include "tests/support/Test_Sanitizers.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_signed_in_run_test {

using namespace delivery_signed_in_fixture;

constexpr int32_t PILOT_LOOKS_EVERY = 15;  // a quarter of a second
constexpr int32_t SIGN_IN_FRAMES = 30, WAIT_FRAMES = 10, LIST_FRAMES = 30, SCREEN_FRAMES = 60, MOST_DAYS = 6;
constexpr double FIRST_DAY_FIRED = 3;  // the pilot plays days 1 and 2 at least to their end
const char* const RECORDING = "signed_in_run.rec";
const char* const SUMS = "signed_in_run.sums";
const char* const PLAYER = "Pilot";
const std::vector<std::string> SITE = {"--player", PLAYER, "--score", "Ada=2400", "--score", "Bo=150"};

class SignedInRun : public SignedInRig {
protected:
    void PlayTheRun() {
        PressKey(VK_Y);
        for (int32_t i = 0; i < SIGN_IN_FRAMES && MenuState() != MENU_SIGNED_IN; ++i) Advance();
        ASSERT_EQ(MenuState(), MENU_SIGNED_IN) << "the sign-in did not end";
        PressKey(VK_SPACE);
        ASSERT_TRUE(FramesUntil(WAITING_TO_START, WAIT_FRAMES)) << "day 1 did not wait for its start";
        for (int32_t day = 1; day <= MOST_DAYS && State() != FIRED; ++day) {
            PressKey(VK_SPACE);
            Pilot pilot(PILOT_LOOKS_EVERY);
            PilotTheDay(pilot);
            if (State() == FIRED) break;
            ASSERT_EQ(State(), DAY_COMPLETE) << "day " << day << " neither ended nor fired the player";
            Advance();  // the press that ends a day counts from the step after it
            PressKey(VK_SPACE);
            ASSERT_TRUE(FramesUntil(WAITING_TO_START, WAIT_FRAMES)) << "day " << day + 1 << " did not wait";
        }
        ASSERT_EQ(State(), FIRED) << "the pilot was never fired";
        ASSERT_GE(RunReal("currentLevelNumber"), FIRST_DAY_FIRED) << "the pilot was fired before day 3";
        for (int32_t i = 0; i < LIST_FRAMES && ShownScores().empty(); ++i) Advance();
        ASSERT_FALSE(ShownScores().empty()) << "the highscore screen did not get its list";
        for (int32_t i = 0; i < SCREEN_FRAMES; ++i) Advance();
    }
};

TEST_F(SignedInRun, TheRecordedRunReplaysFrameForFrameAndEndsOnTheLeaderboardWithItsMoney) {
    ASSERT_TRUE(StartSite(SITE));
    ASSERT_TRUE(OpenSignedIn(WholeGame())) << output;
    if (Recording()) GTEST_SKIP() << RecordTheRun(RECORDING, SUMS, [this] { PlayTheRun(); });
    Sums stored;
    if (SANITIZED_BUILD) {
        // The sign-in and day 1, frame for frame (the sign-in's state is in every checksum). The
        // days after run the game code that the whole-run replay runs here too, and the score's
        // post and the leaderboard are SiteBuilds' here.
        const auto dayTwo = [this] { return RunId() != qn::noone && RunReal("currentLevelNumber") >= 2; };
        ASSERT_NO_FATAL_FAILURE(Replay(RECORDING, SUMS, &stored, dayTwo));
        ASSERT_TRUE(dayTwo()) << "the recording ended before day 2";
        EXPECT_TRUE(SiteClientLines().empty()) << "the player's build printed site client lines";
        return;
    }
    ASSERT_NO_FATAL_FAILURE(Replay(RECORDING, SUMS, &stored));
    EXPECT_EQ(State(), FIRED);
    EXPECT_GE(RunReal("currentLevelNumber"), FIRST_DAY_FIRED);
    const double money = RunReal("runScore");
    std::fprintf(stderr, "%lld frames: fired on day %.0f with $%.0f\n", static_cast<long long>(stored.frameCount),
                 RunReal("currentLevelNumber"), money);
    EXPECT_EQ(money, stored.finalScore);
    EXPECT_GT(money, 0) << "the days delivered were paid";

    const std::optional<site_test::SiteRequest> post = Site().Next("POST", "/api/v4/leaderboards/36/scores");
    ASSERT_TRUE(post.has_value()) << "the score was not posted";
    EXPECT_EQ(post->body, "value=" + rig::Text(CallBuiltin("string", qn::noone, money).value));
    const auto shown = ShownScores();
    const std::vector<std::pair<std::string, double>> expected = {
        {"Ada", 2400}, {PLAYER, money}, {"Bo", 150}};
    std::vector<std::pair<std::string, double>> sorted = expected;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    EXPECT_EQ(shown, sorted) << "the highscore screen lists the run's money among the site's scores";
    EXPECT_EQ(Count(asset::objHighscores), 1);

    const std::vector<std::string> lines = SiteClientLines();
    EXPECT_TRUE(lines.empty()) << "the player's build printed " << lines.size() << " site client lines, the first: "
                               << (lines.empty() ? "" : lines.front());
}

}  // namespace delivery_signed_in_run_test
