// The site client's scores, run in the rig against the stand-in site (qn_site) through the real
// HTTP layer: the game's wrappers (RookjamSubmitScore, RookjamGetScores) with and without a
// sign-in, the leaderboard client's requests, registry and callbacks, the leaderboard read back as
// Score structs, and the sign-in kept for the next run.
#include "content/Game_Assets.h"
#include "tests/game/Delivery_Site_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_site_scores_test {

using namespace delivery_site_fixture;
using site_test::SiteStandin;

// Shares one way to a signed-in game and the helpers that turn script values into C++ ones.
// Entries and Struct go through the game's own built-ins, so the tests use them once a game is
// running.
class SiteScores : public SiteFixture {
protected:
    // A game signed in at the stand-in; false when it did not get there.
    bool SignedIn(SiteStandin& site) {
        // The same free port goes into the settings for the game's listener and on to SignIn,
        // which plays the browser's part. The order counts: settings first, then the game, then
        // InitRookjam, which opens the listener that SignIn has to reach.
        m_port = site_test::FreePort();
        WriteSettingsFor(site, m_port);
        if (!StartGame()) return false;
        if (!CallGlobal("InitRookjam", qn::noone).error.empty() || !SignIn(m_port)) return false;
        return IsTrue(Get(FirstOf(asset::objRookjam), "initialized"));
    }
    // The list a RookjamGetScores callback got: (name, score) in order.
    std::vector<std::pair<std::string, double>> Entries(const qn::Value& list) {
        std::vector<std::pair<std::string, double>> out;
        for (int32_t i = 0; i < qn::ArrayLength(list); ++i) {
            const qn::Value entry = qn::Element(list, i);
            // The checks in this loop are EXPECTs, so an entry of the wrong type is reported and
            // still added; the caller's comparison then shows the whole list instead of stopping
            // at the first bad entry.
            EXPECT_EQ(rig::Text(CallBuiltin("instanceof", qn::noone, entry).value), "Score");
            const qn::Value score = Get(entry, "scr");
            // The kind is looked at apart from the value, so a score left as text is reported here
            // whatever number rig::Real makes of it.
            EXPECT_EQ(KindOf(score), VALUE_REAL) << "a score is a number";
            out.emplace_back(rig::Text(Get(entry, "name")), rig::Real(score));
        }
        return out;
    }
    qn::Value Struct(const char* json) {
        return CallBuiltin("json_parse", qn::noone, qn::Value::String(json)).value.Copy();
    }
    int m_port = 0;
};

// Two ways of having no usable sign-in share one game: no client made yet, then a client whose
// flow ran out. They have to run in this order, since the first state is gone once InitRookjam has
// made the client.
TEST_F(SiteScores, WithoutASignedInClientSubmitAnswersFalseAndTheFetchAnswersAnEmptyListAtOnce) {
    SiteStandin site;
    WriteSettingsFor(site, site_test::FreePort());
    ASSERT_TRUE(StartGame()) << output;
    for (const bool clientMade : {false, true}) {
        SCOPED_TRACE(clientMade ? "a sign-in that ran out of time" : "no site client");
        if (clientMade) {
            ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");
            // The reset needs a time later than the deadline. Setting the clock to the deadline
            // and running one frame is enough, because the frame moves the clock on.
            SetTimeMilliseconds(int64_t(rig::Real(Global("rookjam_oauth2_expires"))));
            Step();
            // The flag is true after a flow that ran out as well, so it tells that the sign-in is
            // over, not that it succeeded. The submit below still has to answer false.
            ASSERT_TRUE(IsTrue(Get(FirstOf(asset::objRookjam), "initialized"))) << "the reset ends the sign-in";
        }
        const rig::ScriptCall submitted = CallGlobal("RookjamSubmitScore", qn::noone, 120.0, Recorder("rigPosted"));
        EXPECT_EQ(submitted.error, "");
        EXPECT_FALSE(IsTrue(submitted.value));
        EXPECT_EQ(CallGlobal("RookjamGetScores", qn::noone, Recorder("rigList")).error, "");
        // Checked before any Step, so a list delivered in a later frame would fail. Both passes
        // expect 1 with no clearing in between, which relies on Recorder starting the count for
        // its name afresh.
        EXPECT_EQ(CallCount("rigList"), 1) << "called inside the call";
        EXPECT_EQ(qn::ArrayLength(Argument("rigList", "first")), 0);
        Step(3);
        // The three frames give a late callback or a request started afterwards the chance to show
        // itself before its absence is checked.
        EXPECT_EQ(CallCount("rigPosted"), 0);
        EXPECT_TRUE(CallsOf("http_request").empty());
    }
    EndWithoutErrors();
}

TEST_F(SiteScores, ScoresArePostedWithTheirBodiesAndHeadersAndTheLeaderboardComesBackInOrder) {
    SiteStandin site({"--score", "Ada=300", "--score", "Bo=150", "--player", "Me"});
    ASSERT_TRUE(SignedIn(site)) << output;
    const std::string bearer = "Bearer " + TextGlobal("rookjam_oauth2_access_token");
    // The bodies fix how a number is written: 1250 and 12 go out without a decimal part, 12.5
    // keeps its own. The same three values come back in the fetch at the end of the test.
    const struct {
        double value;
        const char* body;
    } posts[] = {{1250, "value=1250"}, {12.5, "value=12.5"}, {12, "value=12"}};
    for (const auto& p : posts) {
        SCOPED_TRACE(p.body);
        const rig::ScriptCall submitted = CallGlobal("RookjamSubmitScore", qn::noone, p.value, Recorder("rigPosted"));
        ASSERT_EQ(submitted.error, "");
        EXPECT_TRUE(IsTrue(submitted.value));
        const auto request = site.Next("POST", "/api/v4/leaderboards/36/scores");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->body, p.body);
        EXPECT_EQ(request->Header("User-Agent"), "quennet:We Deliver: Test Build:1.0.0.0");
        EXPECT_EQ(request->Header("Authorization"), bearer);
        EXPECT_EQ(request->Header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request->Header("Accept"), "application/json");
        EXPECT_EQ(request->Header("Game-Token"), GAME_TOKEN);
        ASSERT_TRUE(StepUntil([] { return CallCount("rigPosted") == 1; }));
        EXPECT_EQ(rig::Text(Get(Get(Argument("rigPosted", "first"), "data"), "player")), "Me");
        // The callback's second argument is the request's id, the number http_request returned.
        // The last logged call is this pass's post, since nothing else has been sent since.
        EXPECT_EQ(rig::Real(Argument("rigPosted", "second")), CallsOf("http_request").back().result.number);
    }

    ASSERT_EQ(CallGlobal("RookjamGetScores", qn::noone, Recorder("rigList")).error, "");
    const auto fetch = site.Next("GET", "/api/v4/leaderboards/36");
    ASSERT_TRUE(fetch);
    EXPECT_EQ(fetch->body, "");
    EXPECT_EQ(fetch->Header("Content-Type"), "") << "a GET names no content type";
    EXPECT_EQ(fetch->Header("Game-Token"), GAME_TOKEN);
    ASSERT_TRUE(StepUntil([] { return CallCount("rigList") == 1; }));
    // The two seeded scores and the three posted ones come back merged, highest first: 1250, 300,
    // 150, 12.5, 12. One player may appear several times; Me has three entries here.
    EXPECT_EQ(Entries(Argument("rigList", "first")),
              (std::vector<std::pair<std::string, double>>{{"Me", 1250}, {"Ada", 300}, {"Bo", 150}, {"Me", 12.5},
                                                           {"Me", 12}}));
    EndWithoutErrors();
}

// One whole and one fractional score are given as text. Comparing the numbers would not be enough
// by itself; the kind check in Entries is what shows that the conversion took place.
TEST_F(SiteScores, ScoresTheSiteGivesAsTextAreReadAsNumbers) {
    SiteStandin site({"--score", "Ada=42", "--score", "Bo=7.5", "--text-scores"});
    ASSERT_TRUE(SignedIn(site)) << output;
    ASSERT_EQ(CallGlobal("RookjamGetScores", qn::noone, Recorder("rigList")).error, "");
    ASSERT_TRUE(StepUntil([] { return CallCount("rigList") == 1; }));
    EXPECT_EQ(Entries(Argument("rigList", "first")),
              (std::vector<std::pair<std::string, double>>{{"Ada", 42}, {"Bo", 7.5}}));
    EndWithoutErrors();
}

// The leaderboard client beside the wrappers: meta data, the player's own entries, the registry's
// records, the library-wide callback, the replies that call nothing, and the refusals.
TEST_F(SiteScores, TheLeaderboardClientSendsMetaDataFilesItsRequestsAndCallsBackOnlyOnSuccess) {
    SiteStandin site({"--score", "Ada=300"});
    ASSERT_TRUE(SignedIn(site)) << output;
    const qn::Value none;

    ASSERT_EQ(CallGlobal("rookjam_leaderboards_add_score", qn::noone, 36.0, 12.0, Struct("{\"a\":1}"), none).error, "");
    auto posted = site.Next("POST", "/api/v4/leaderboards/36/scores");
    ASSERT_TRUE(posted);
    // The expected text comes from the game's own json_stringify, so the test does not depend on
    // how that function spaces or orders its output.
    const std::string metaText = rig::Text(CallBuiltin("json_stringify", qn::noone, Struct("{\"a\":1}")).value);
    EXPECT_EQ(posted->body, "value=12&meta=" + metaText);
    const double map = rig::Real(CallBuiltin("ds_map_create", qn::noone).value);
    CallBuiltin("ds_map_add", qn::noone, map, qn::Value::String("level"), 3.0);
    // Encoded before the call, because the library destroys the map while it handles the request
    // and the text could not be made afterwards.
    const std::string encoded = rig::Text(CallBuiltin("json_encode", qn::noone, map).value);
    ASSERT_EQ(CallGlobal("rookjam_leaderboards_add_score", qn::noone, 36.0, 5.0, map, none).error, "");
    posted = site.Next("POST", "/api/v4/leaderboards/36/scores");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, "value=5&meta=" + encoded);
    // ds_exists alone could mislead: if another map was given the same index, it answers true.
    // That map has no "level" key, so an undefined lookup counts as gone too.
    const bool gone = !IsTrue(CallBuiltin("ds_exists", qn::noone, map, 1.0).value) ||
                      KindOf(CallBuiltin("ds_map_find_value", qn::noone, map, qn::Value::String("level")).value) ==
                          VALUE_UNDEFINED;
    EXPECT_TRUE(gone) << "the library destroys the map (a later map may take its index)";
    EXPECT_EQ(CallGlobal("rookjam_leaderboards_add_score", qn::noone, 36.0, 5.0, qn::Value::String("x"), none).error,
              "rookjam-leaderboards-qns2: Meta data is wrong data type. It must be a struct or ds_map.");

    // The call returns the request's id, which is the key to its record in the registry. The
    // record is a ds_map, and for a GET its body is undefined.
    const double mine =
        rig::Real(CallGlobal("rookjam_leaderboards_get_my_scores", qn::noone, 36.0, Recorder("rigMine")).value);
    ASSERT_TRUE(site.Next("GET", "/api/v4/leaderboards/36/me"));
    const qn::Value record = CallGlobal("rookjam_get_leaderboards_request", qn::noone, mine).value.Copy();
    EXPECT_EQ(rig::Text(CallBuiltin("ds_map_find_value", qn::noone, record, qn::Value::String("method")).value), "GET");
    EXPECT_EQ(KindOf(CallBuiltin("ds_map_find_value", qn::noone, record, qn::Value::String("body")).value),
              VALUE_UNDEFINED);
    ASSERT_TRUE(StepUntil([] { return CallCount("rigMine") == 1; }));

    // A library-wide callback hears every success, beside the request's own.
    ASSERT_EQ(CallGlobal("rookjam_leaderboards_init", qn::noone, Recorder("rigEvery")).error, "");
    // The first request has no callback of its own, so a count of 1 shows that the library-wide
    // one does not depend on it. The second has both, which brings rigEvery to 2 and rigOwn to 1.
    ASSERT_EQ(CallGlobal("rookjam_leaderboards_get_all_scores", qn::noone, 36.0, none).error, "");
    ASSERT_TRUE(StepUntil([] { return CallCount("rigEvery") == 1; }));
    ASSERT_EQ(CallGlobal("rookjam_leaderboards_get_all_scores", qn::noone, 36.0, Recorder("rigOwn")).error, "");
    ASSERT_TRUE(StepUntil([] { return CallCount("rigEvery") == 2; }));
    EXPECT_EQ(CallCount("rigOwn"), 1);

    // Turned down, or refused: nothing is called back.
    const struct {
        const char* failure;
        const char* line;
    } silent[] = {
        {"fail list 500", "Non-successful response."},
        {"fail list malformed", "a reply from the leaderboards was refused: its body is not JSON"},
        {"fail list huge", "a reply from the leaderboards was refused: its body is too large"},
    };
    for (const auto& s : silent) {
        SCOPED_TRACE(s.failure);
        ASSERT_TRUE(site.Command(s.failure));
        ASSERT_EQ(CallGlobal("rookjam_leaderboards_get_all_scores", qn::noone, 36.0, Recorder("rigOwn")).error, "");
        // No callback will tell that the reply has come, so the printed line is the sign to wait
        // for. Checking the counts without it could pass merely because the reply was still on its
        // way.
        ASSERT_TRUE(StepUntil([&] { return Printed(s.line); }));
        Step(3);
        EXPECT_EQ(CallCount("rigOwn"), 0);
        EXPECT_EQ(CallCount("rigEvery"), 2);
        // Empties the recorded lines, so the next pass cannot be satisfied by a line from this
        // one. The count of rigEvery outlives the clearing, which is why each pass still expects
        // 2.
        ClearCalls();
    }
    // A reply of the wrong shape gives the fetch's callback an empty list, with a line.
    ASSERT_TRUE(site.Command("fail list shape"));
    // This reply is sound JSON, so unlike the three above it gets as far as the wrapper's own
    // callback. The wrapper finds no data in it and still answers its caller, who would otherwise
    // wait on.
    ASSERT_EQ(CallGlobal("RookjamGetScores", qn::noone, Recorder("rigList")).error, "");
    ASSERT_TRUE(StepUntil([] { return CallCount("rigList") == 1; }));
    EXPECT_TRUE(Printed("a leaderboard reply was refused: it has no data"));
    EXPECT_EQ(qn::ArrayLength(Argument("rigList", "first")), 0);

    // Without either token the client refuses to build a request.
    SetGlobal("rookjam_oauth2_access_token", -1.0);
    EXPECT_EQ(CallGlobal("rookjam_leaderboards_get_all_scores", qn::noone, 36.0, none).error,
              "rookjam-leaderboards-qns2: OAuth2 Access token is required.");
    // Any text counts as a token here. It has to be put back so that the next call gets past the
    // access token check and fails on the game token alone; -1 stands for a token that is not set.
    SetGlobal("rookjam_oauth2_access_token", qn::Value::String("back"));
    SetGlobal("rookjam_game_api_token", -1.0);
    EXPECT_EQ(CallGlobal("rookjam_leaderboards_get_all_scores", qn::noone, 36.0, none).error,
              "rookjam-leaderboards-qns2: Game API Token is required.");
    EndWithoutErrors();
}

// The sign-in is kept in the save area for the owner alone; the next run refreshes it instead of
// opening the browser, and a refresh the site turns down forgets it.
TEST_F(SiteScores, TheNextRunResumesTheSignInFromTheKeptTokens) {
    SiteStandin site;
    ASSERT_TRUE(SignedIn(site)) << output;
    ASSERT_TRUE(site.Next("POST", "/oauth/token")) << "the code exchange";
    const std::string refresh = TextGlobal("rookjam_oauth2_refresh_token");
    const std::string store = SaveArea() + "rookjam_tokens.dat";
    EXPECT_EQ(FileMode(store), 0600);
    EXPECT_GT(std::filesystem::file_size(store), 0u);
    EXPECT_EQ(ReadWholeFile(store).find(refresh), std::string::npos) << "the store is not plain text";
    EndWithoutErrors();

    ASSERT_TRUE(StartGame()) << output;
    ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");
    EXPECT_TRUE(CallsOf("url_open").empty()) << "no browser";
    EXPECT_TRUE(IsTrue(Get(FirstOf(asset::objRookjam), "initialized")));
    // The kept tokens put the client straight into the signed-in state, before anything has been
    // sent. The renewal follows in the next frame.
    EXPECT_EQ(State(), 3);
    Step();
    EXPECT_EQ(CallsOf("http_request").size(), 1u) << "the kept token is due at once";
    const auto renewal = site.Next("POST", "/oauth/token");
    ASSERT_TRUE(renewal);
    // rfind with position 0 matches at the start of the body only. The closing & makes sure the
    // refresh token was sent whole and not with something added to it.
    EXPECT_EQ(renewal->body.rfind("grant_type=refresh_token&refresh_token=" + refresh + "&", 0), 0u)
        << renewal->body;
    ASSERT_TRUE(StepUntil([] { return State() == 3; }));
    EXPECT_TRUE(IsTrue(CallGlobal("RookjamSubmitScore", qn::noone, 77.0, Recorder("rigPosted")).value));
    ASSERT_TRUE(StepUntil([] { return CallCount("rigPosted") == 1; }));

    // A 401 is a plain refusal: the client goes back to idle and the store is removed. A refresh
    // reply that cannot be read is treated otherwise and leaves the held tokens in place.
    ASSERT_TRUE(site.Command("fail refresh 401"));
    SetTimeMilliseconds(int64_t(rig::Real(Global("rookjam_oauth2_expires"))));
    ASSERT_TRUE(StepUntil([] { return State() == 0; }));
    EXPECT_EQ(FileMode(store), -1) << "turned down: the next run signs in afresh";
    EndWithoutErrors();
}

}  // namespace delivery_site_scores_test
