// The menu room: the main menu's texts and places, its sign-in question and the order in which one
// step takes TAB, ESC, SPACE, Y and N; the highscore screen's loading line and list; the burger
// logo's breathing. The run, the sign-in and the leaderboard fetch are the fixture's stand-ins.
#include <cmath>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Menu_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_menu_test {

using namespace delivery_menu_fixture;

// These texts are compared whole with what the menu draws, so line breaks and the runs of spaces
// that line up the controls count too. A change to the menu's wording has to be made here as well.
const char* const TEXT_TITLE = "WE DELIVER STRAIGHT TO YOUR BUNKER!";
const char* const TEXT_ASK = "This game has online leaderboards.\nAuthenticate on ROOKJAM?\n[Y] / [N]";
const char* const TEXT_SIGNING_IN =
    "Authenticating...\nPlease check your internet browser.\nNo browser? Open the address printed on the console.";
const char* const TEXT_SIGNED_IN = "Press SPACE to play.\n\nPress TAB to view the leaderboards.";
const char* const TEXT_OFFLINE = "(not connected to online leaderboards)\n\nPress SPACE to play.";
const char* const TEXT_CONTROLS =
    "Controls:\n\nMove           WASD\nBoost          SHIFT\nMute music                   M\nFullscreen    Alt+Enter";

class MainMenu : public MenuRig {
protected:
    // Signed in: Y with the site set up, then the site client reports the sign-in ended.
    void SignIn() {
        // The settings come first because a Y pressed without them leads to MENU_OFFLINE, and the
        // check at the end of this helper would fail.
        WriteSiteSettings();
        // A failed ASSERT returns from this helper only, not from the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a menu that
        // is not signed in.
        ASSERT_TRUE(Open()) << output;
        Press({VK_Y});
        SiteClientReady();
        Step();
        ASSERT_EQ(State(), MENU_SIGNED_IN);
    }
    std::string StateText() {
        const std::vector<DrawnText> texts = FrameTexts();
        // The menu draws title, state text and controls in that order, so the middle one tells the
        // state. With another count the count itself is returned, such as "<1 texts>" while the
        // highscore screen covers the menu. The comparison then fails with a readable reason
        // instead of indexing past the end.
        return texts.size() == 3 ? texts[1].text : "<" + std::to_string(texts.size()) + " texts>";
    }
};

TEST_F(MainMenu, DrawsTheTitleTheQuestionAndTheControlsInTheirPlaces) {
    ASSERT_TRUE(Open()) << output;
    EXPECT_EQ(State(), MENU_ASK_SIGN_IN);
    const std::vector<DrawnText> texts = FrameTexts();
    // Fatal, because the loop below indexes three texts.
    ASSERT_EQ(texts.size(), 3u);
    struct Expected {
        double x, y;
        const char* text;
        double colour, halign, valign;
    };
    // The rows are matched by index, so the order of drawing is checked along with the places. The
    // controls are anchored at their right bottom corner, the other two at the middle of their top
    // edge.
    const Expected expected[] = {
        {480, 180, TEXT_TITLE, 0x78E8F0, qn::fa_center, qn::fa_top},
        {480, 300, TEXT_ASK, 0xE0F8F0, qn::fa_center, qn::fa_top},
        {950, 530, TEXT_CONTROLS, 8417384, qn::fa_right, qn::fa_bottom},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(texts[i].x, expected[i].x);
        EXPECT_EQ(texts[i].y, expected[i].y);
        EXPECT_EQ(texts[i].text, expected[i].text);
        EXPECT_EQ(texts[i].colour, expected[i].colour);
        EXPECT_EQ(texts[i].halign, expected[i].halign);
        EXPECT_EQ(texts[i].valign, expected[i].valign);
        EXPECT_EQ(texts[i].font, 3);
        EXPECT_EQ(texts[i].alpha, 1);
    }
}

// Each case: key sets pressed in successive steps, then the state, the text under the title and
// how many runs and sign-ins were started.
TEST_F(MainMenu, TakesTheKeysOfOneStepInItsOrder) {
    struct Case {
        const char* what;
        bool siteSetUp;
        // Each inner list is held down together in one step; the outer list gives the steps.
        // {{VK_N}, {VK_SPACE}} answers first and starts one run a step later, while {{VK_N,
        // VK_SPACE}} is a single step in which SPACE is taken while the question is still open, so
        // no run starts.
        std::vector<std::vector<int32_t>> presses;
        MenuState state;
        const char* text;
        double runs, signIns;
    };
    const Case cases[] = {
        {"SPACE before an answer does nothing", true, {{VK_SPACE}}, MENU_ASK_SIGN_IN, TEXT_ASK, 0, 0},
        {"ESC without the leaderboard does nothing", true, {{VK_ESCAPE}}, MENU_ASK_SIGN_IN, TEXT_ASK, 0, 0},
        {"N plays offline", true, {{VK_N}}, MENU_OFFLINE, TEXT_OFFLINE, 0, 0},
        {"N, then SPACE starts a run", true, {{VK_N}, {VK_SPACE}}, MENU_OFFLINE, TEXT_OFFLINE, 1, 0},
        {"N with SPACE: SPACE came before the answer", true, {{VK_N, VK_SPACE}}, MENU_OFFLINE, TEXT_OFFLINE, 0, 0},
        {"Y signs in", true, {{VK_Y}}, MENU_SIGNING_IN, TEXT_SIGNING_IN, 0, 1},
        {"Y and N together: Y wins", true, {{VK_Y, VK_N}}, MENU_SIGNING_IN, TEXT_SIGNING_IN, 0, 1},
        {"Y with SPACE starts no run", true, {{VK_Y, VK_SPACE}}, MENU_SIGNING_IN, TEXT_SIGNING_IN, 0, 1},
        {"SPACE while signing in does nothing", true, {{VK_Y}, {VK_SPACE}}, MENU_SIGNING_IN, TEXT_SIGNING_IN, 0, 1},
        {"the question is asked once", true, {{VK_Y}, {VK_N}, {VK_Y}}, MENU_SIGNING_IN, TEXT_SIGNING_IN, 0, 1},
        {"Y without the site set up plays offline", false, {{VK_Y}}, MENU_OFFLINE, TEXT_OFFLINE, 0, 0},
        {"TAB offline opens nothing", true, {{VK_N}, {VK_TAB}}, MENU_OFFLINE, TEXT_OFFLINE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The one case without the site relies on no settings file being there, which is why each
        // round removes the file at its end.
        if (c.siteSetUp) WriteSiteSettings();
        ASSERT_TRUE(Open()) << output;
        for (const std::vector<int32_t>& keys : c.presses) {
            // The keys go down before the single Step so that the menu meets them together, and
            // are released after it so that the same key in a later set counts as a new press.
            for (int32_t k : keys) KeyDown(k);
            Step();
            for (int32_t k : keys) KeyUp(k);
        }
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(StateText(), c.text);
        EXPECT_EQ(Counter("rigRunStarts"), c.runs);
        EXPECT_EQ(Counter("rigSignIns"), c.signIns);
        EXPECT_EQ(Instances(asset::objHighscores), 0);
        // A sign-in leaves one objRookjam behind, so the number of instances has to match the
        // number of sign-ins: 1 in the cases that answer Y with the site set up, 0 in the others.
        EXPECT_EQ(Instances(asset::objRookjam), c.signIns);
        // Every case gets a game of its own. The expected counts are per case, not running totals,
        // and no menu state is carried into the next one.
        Close();
        std::filesystem::remove(SettingsPath());
    }
}

TEST_F(MainMenu, SaysWhyYPlaysOfflineWithoutTheSite) {
    ASSERT_TRUE(Open()) << output;
    Press({VK_Y});
    // The whole log is searched for the settings file's name alone, so the message may be reworded
    // or joined by others as long as it still names the file.
    bool said = false;
    for (const rig::LoggedCall& call : CallsOf("show_debug_message"))
        said |= call.Text(0).find("rookjam.ini") != std::string::npos;
    EXPECT_TRUE(said);
}

TEST_F(MainMenu, CanStartOnlyOnceTheQuestionIsSettled) {
    ASSERT_TRUE(Open()) << output;
    for (const auto& [state, expected] : {std::pair{MENU_ASK_SIGN_IN, 0.0}, std::pair{MENU_SIGNING_IN, 0.0},
                                          std::pair{MENU_SIGNED_IN, 1.0}, std::pair{MENU_OFFLINE, 1.0}}) {
        // The state is written straight into the menu, so the four answers depend neither on keys
        // nor on a sign-in that has to run first.
        Set(Menu(), "state", double(state));
        // An error raised inside CanStart ends up in answer.error, so it is reported as a failed
        // check for this state before the value is compared.
        const rig::ScriptCall answer = Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", nullptr);
            qn::CallMethod(Get(Menu(), "CanStart"), nullptr, nullptr, result);
        });
        EXPECT_EQ(answer.error, "");
        EXPECT_EQ(rig::Real(answer.value), expected) << "state " << state;
    }
}

TEST_F(MainMenu, MovesToSignedInOnceTheSiteClientIsReadyAndThenStartsOnSpace) {
    WriteSiteSettings();
    ASSERT_TRUE(Open()) << output;
    Press({VK_Y});
    // Thirty steps without a ready client must leave the state alone: waiting by itself neither
    // completes the sign-in nor falls back to offline.
    Step(30);
    EXPECT_EQ(State(), MENU_SIGNING_IN);
    SiteClientReady();
    EXPECT_EQ(StateText(), TEXT_SIGNED_IN);
    Press({VK_SPACE});
    EXPECT_EQ(Counter("rigRunStarts"), 1);
}

TEST_F(MainMenu, AMenuMadeWhileTheSiteClientExistsDoesNotAskAgain) {
    WriteSiteSettings();
    ASSERT_TRUE(Open()) << output;
    Press({VK_Y});
    SiteClientReady();
    // The client from the first menu's sign-in is still there when the restarted room makes its
    // menu. That menu has to start out as signing in, not with the question.
    CallBuiltin("room_restart", qn::noone);
    Step();
    // The new menu's Create saw the client; its first step sees it ready.
    EXPECT_EQ(State(), MENU_SIGNING_IN);
    Step();
    EXPECT_EQ(State(), MENU_SIGNED_IN);
    // Still the one sign-in from the first Y; the new menu reached MENU_SIGNED_IN without starting
    // another.
    EXPECT_EQ(Counter("rigSignIns"), 1);
}

TEST_F(MainMenu, TabOpensTheLeaderboardAndTabOrEscClosesIt) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    Press({VK_TAB});
    ASSERT_EQ(Instances(asset::objHighscores), 1);
    EXPECT_EQ(Counter("rigScoreFetches"), 1);
    // The screen covers the menu: only the highscore screen's text is drawn.
    const std::vector<DrawnText> open = FrameTexts();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].text, "Loading the leaderboard...");
    // While it is open SPACE and Y do nothing.
    Press({VK_SPACE, VK_Y});
    // In the signed-in state SPACE would start a run, so a count of 0 shows that the open screen
    // holds the key back from the menu.
    EXPECT_EQ(Counter("rigRunStarts"), 0);
    EXPECT_EQ(Instances(asset::objHighscores), 1);
    // The TAB that closes it does not open it again in that step, nor in the next.
    Press({VK_TAB});
    EXPECT_EQ(Instances(asset::objHighscores), 0);
    // One more step without a new press. A menu that merely put off the closing TAB would open the
    // screen again here.
    Step();
    EXPECT_EQ(Instances(asset::objHighscores), 0);
    EXPECT_EQ(StateText(), TEXT_SIGNED_IN);
    Press({VK_TAB});
    EXPECT_EQ(Instances(asset::objHighscores), 1);
    EXPECT_EQ(Counter("rigScoreFetches"), 2) << "a new screen fetches a new list";
    Press({VK_ESCAPE});
    EXPECT_EQ(Instances(asset::objHighscores), 0);
    // A SPACE with the closing ESC starts nothing: the closing step ends there.
    Press({VK_TAB});
    Press({VK_ESCAPE, VK_SPACE});
    // The counter covers the whole test, so 0 also confirms that none of the earlier presses
    // started a run.
    EXPECT_EQ(Counter("rigRunStarts"), 0);
}

class Highscores : public MenuRig {
protected:
    // A screen of its own, as the run makes one after a finished run's post.
    void OpenScreen() {
        ASSERT_TRUE(Open()) << output;
        CallBuiltin("instance_create_depth", qn::noone, 0.0, 0.0, 0.0, double(asset::objHighscores));
        // The state is set by hand so that the question is settled without a sign-in. TAB opens
        // nothing in this state, which is why the screen is created directly above.
        Set(Menu(), "state", double(MENU_OFFLINE));
    }
    // The screen's one text (the menu draws nothing while it is open).
    DrawnText Shown() {
        const std::vector<DrawnText> texts = FrameTexts();
        // EXPECT rather than ASSERT, because a function that returns a value cannot use the fatal
        // form. With no text at all the caller gets an empty DrawnText and fails on its own
        // comparison.
        EXPECT_EQ(texts.size(), 1u);
        return texts.empty() ? DrawnText{} : texts[0];
    }
};

TEST_F(Highscores, ShowsTheLoadingLineUntilTheListArrives) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    // No list is delivered in this test, so the line has to stay the same over several frames and
    // the loading flag has to be still set afterwards.
    for (int frame = 0; frame < 3; ++frame) {
        const DrawnText t = Shown();
        EXPECT_EQ(t.text, "Loading the leaderboard...");
        EXPECT_EQ(std::make_pair(t.x, t.y), std::make_pair(20.0, 40.0));
        EXPECT_EQ(t.colour, 0xE0F8F0);
        EXPECT_EQ(std::make_pair(t.halign, t.valign), std::make_pair(qn::fa_left, qn::fa_top));
        EXPECT_EQ(t.font, 0);
    }
    EXPECT_TRUE(rig::Real(Get(FirstOf(asset::objHighscores), "loading")));
}

TEST_F(Highscores, ListsTheFirstTenEntriesNumbered) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, double>> entries;
        std::string text;
    };
    std::vector<std::pair<std::string, double>> twelve;
    std::string firstTen = "Leaderboard:\n\n";
    // Names count from 0 and ranks from 1: the first line is "1. p0: $100" and the last one listed
    // is "10. p9: $91". p10 and p11 must not appear.
    for (int i = 0; i < 12; ++i) {
        twelve.emplace_back("p" + std::to_string(i), 100 - i);
        if (i < 10) firstTen += std::to_string(i + 1) + ". p" + std::to_string(i) + ": $" + std::to_string(100 - i) + "\n";
    }
    // Each entry ends with a line break, the last one too. A whole score is written without
    // decimals and a fractional one with two, so 500 stays 500 and 12.5 becomes 12.50.
    const Case cases[] = {
        {"one entry", {{"A", 500}}, "Leaderboard:\n\n1. A: $500\n"},
        {"no entries", {}, "Leaderboard:\n\n"},
        {"twelve entries", twelve, firstTen},
        {"a fractional score as string() writes it", {{"B", 12.5}}, "Leaderboard:\n\n1. B: $12.50\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        Answer(c.entries);
        EXPECT_EQ(Shown().text, c.text);
        // The stored array is cut as well, not just the drawn text: twelve entries leave 10, one
        // leaves 1, none leaves 0.
        EXPECT_EQ(qn::ArrayLength(Get(FirstOf(asset::objHighscores), "scores")),
                  int32_t(std::min<size_t>(10, c.entries.size())));
        EXPECT_EQ(Counter("rigScoreFetches"), 1) << "the list is fetched once";
        Close();
    }
}

TEST_F(Highscores, WithoutASignedInClientTheRealFetchShowsTheHeadingAtOnce) {
    rig::RigOptions options;
    // This test starts the game itself instead of through Open, so it has to ask for the logging
    // of the text draws that Shown reads.
    options.logged = {"draw_text_color", "draw_set_"};
    ClearCalls();
    DataFileDesc game;
    std::string error;
    // The game's own score functions after the stand-ins, so theirs are the globals.
    ASSERT_TRUE(DataFile_ParseManifest(Manifest() + "code qnl_GlobalScript_scrRookjam\n"
                                                    "code qnl_Script_Score\n"
                                                    "script qnl_Script_Score qnl_Script_Score constructor\n"
                                                    "global qnl_GlobalScript_scrRookjam\n",
                                       &game, &error))
        << error;
    ASSERT_TRUE(Start(game, options)) << output;
    Step();
    CallBuiltin("instance_create_depth", qn::noone, 0.0, 0.0, 0.0, double(asset::objHighscores));
    // There is no Step between the creation and this check, so the fetch must have answered while
    // the screen was being created.
    EXPECT_FALSE(rig::Real(Get(FirstOf(asset::objHighscores), "loading")));
    EXPECT_EQ(Shown().text, "Leaderboard:\n\n");
    EXPECT_EQ(Counter("rigScoreFetches"), 0);
}

class BurgerLogo : public MenuRig {};

TEST_F(BurgerLogo, BreathesOnTheClockAlone) {
    ASSERT_TRUE(Open()) << output;
    // A second logo: both follow the one clock.
    CallBuiltin("instance_create_depth", qn::noone, 100.0, 100.0, 0.0, double(asset::objQuiboBurgerLogo));
    SetTimeMilliseconds(1000);
    // The offset between the time that is set and the time that is read. If the clock read 900
    // after being set to 1000, origin would be 100, and setting 100 + t would make it read t.
    const int64_t origin = 1000 - TimeMilliseconds();
    // The wave's angle is t / 3000. At 2356 it is about a quarter of pi, where the height peaks at
    // 1.25; at 4712 about half of pi, where the width peaks at 1.2. At 15000 both are below their
    // middle of 1.1.
    for (const int64_t t : {int64_t(0), int64_t(2356), int64_t(4712), int64_t(15000)}) {
        // The frame adds its own length to the clock before the step reads it.
        SetTimeMilliseconds(origin + t - 16);
        Step();
        // Fatal, because the scales expected below hold for exactly this time.
        ASSERT_EQ(TimeMilliseconds(), t);
        const double x = 1.1 + std::sin(double(t) / 3000) * 0.1;
        const double y = 1.1 + std::sin(double(t) / 3000 + 0.7853981633974483) * 0.15;
        const rig::ScriptCall first = CallBuiltin("instance_find", qn::noone, double(asset::objQuiboBurgerLogo), 0.0);
        const rig::ScriptCall second = CallBuiltin("instance_find", qn::noone, double(asset::objQuiboBurgerLogo), 1.0);
        for (const rig::ScriptCall* logo : {&first, &second}) {
            // Both sides are narrowed to float, so differences beyond float precision do not
            // count.
            EXPECT_FLOAT_EQ(float(rig::Real(Get(logo->value, "image_xscale"))), float(x)) << "t " << t;
            EXPECT_FLOAT_EQ(float(rig::Real(Get(logo->value, "image_yscale"))), float(y)) << "t " << t;
        }
    }
    // The clock goes back from 15000 to 0 and the scale has to follow, so it cannot be a sum built
    // up step by step.
    SetTimeMilliseconds(origin - 16);
    Step();
    // A number worked out apart from the formula above: 1.1 + sin(pi / 4) * 0.15 = 1.1 + 0.7071 *
    // 0.15, about 1.2061.
    EXPECT_NEAR(rig::Real(Get(FirstOf(asset::objQuiboBurgerLogo), "image_yscale")), 1.2061, 1e-4);
}

}  // namespace delivery_menu_test
