// The site client under a hostile site and hostile local peers, through the real listener on
// 127.0.0.1 and the real HTTP layer against the stand-in site: a redirect that comes in pieces
// beside another connection's, requests past their bounds, data of a connection the listener did
// not accept, idle connections in every slot, a token reply that never ends, and a leaderboard of
// names no screen can hold. None of them ends the game or keeps the browser out.
#include <algorithm>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Site_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_site_hostile_test {

using namespace delivery_site_fixture;
using site_test::RawClient;
using site_test::SiteStandin;

constexpr size_t LONGEST_DEBUG_LINE = 2048;

class SiteHostile : public SiteFixture {
protected:
    // The game started against the stand-in with the sign-in begun; the redirect's query (code and
    // state) the stand-in's authorisation page gave.
    bool Begin(SiteStandin& site, const std::string& arguments = "") {
        m_port = site_test::FreePort();
        WriteSettingsFor(site, m_port);
        // A sign-in kept from an earlier game of the test would skip the browser.
        std::filesystem::remove(SaveArea() + "rookjam_tokens.dat");
        if (!StartGame(arguments) || !CallGlobal("InitRookjam", qn::noone).error.empty() || OpenedUrls().empty())
            return false;
        const std::string location = site_test::BrowserGet(OpenedUrls().back()).Header("Location");
        m_query = location.substr(location.find('?') + 1);
        return !m_query.empty();
    }
    std::string Redirect() const {
        return "GET /?" + m_query + " HTTP/1.1\r\nHost: localhost:" + std::to_string(m_port) + "\r\n\r\n";
    }
    std::string Moved(const SiteStandin& site) const {
        return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + site.Address() + "/oauth/authorized\r\n\r\n";
    }
    static constexpr const char* BAD_REQUEST = "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n";
    size_t LongestLine() const {
        size_t longest = 0;
        for (const std::string& line : Lines()) longest = std::max(longest, line.size());
        return longest;
    }

    int m_port = 0;
    std::string m_query;
};

TEST_F(SiteHostile, ARedirectInPiecesIsTakenWholeAndEachConnectionsBytesStayApart) {
    SiteStandin site;
    ASSERT_TRUE(Begin(site)) << output;
    RawClient icon(m_port), browser(m_port);
    ASSERT_TRUE(icon.Connected() && browser.Connected());
    const std::string redirect = Redirect();
    ASSERT_TRUE(icon.Send("GET /favicon.ico HT"));
    Step(3);
    for (size_t at = 0, piece = redirect.size() / 3 + 1; at < redirect.size(); at += piece) {
        ASSERT_TRUE(browser.Send(redirect.substr(at, piece)));
        Step(3);
        if (at + piece < redirect.size()) {
            EXPECT_EQ(State(), 1) << "nothing is taken before the head is whole";
        }
        if (at == 0) {
            ASSERT_TRUE(icon.Send("TP/1.1\r\nHost: localhost\r\n\r\n"));
        }
        Step(3);
    }
    ASSERT_TRUE(StepUntil([&] { return icon.Poll() && browser.Poll(); }));
    EXPECT_EQ(icon.Received(), BAD_REQUEST);
    EXPECT_TRUE(Printed("the redirect listener refused a request: it is not the sign-in redirect"));
    EXPECT_EQ(browser.Received(), Moved(site));
    EXPECT_TRUE(StepUntil([] { return State() == 3; }));
    EndWithoutErrors();
}

// A request past 8 KiB is refused as soon as it passes it, however much more comes; a request line
// split into more than 16 parameters is refused unsplit. The listener waits on for the redirect.
TEST_F(SiteHostile, RequestsPastTheirBoundsAreRefusedUnreadAndTheSignInGoesOn) {
    const struct {
        const char* what;
        std::string request;
        const char* line;
    } cases[] = {
        {"4 MB of parameters", "GET /?code=" + std::string(4 << 20, '&'), "it is larger than 8192 bytes"},
        {"20 parameters", "GET /?code=a" + std::string(20, '&') + "state=x HTTP/1.1\r\n\r\n",
         "its query has more than 16 parameters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SiteStandin site;
        ASSERT_TRUE(Begin(site)) << output;
        RawClient peer(m_port);
        ASSERT_TRUE(peer.Connected());
        // The listener closes the connection before all of it is sent.
        size_t sent = 0;
        EXPECT_TRUE(StepUntil([&] {
            if (sent != std::string::npos) sent = peer.SendWhatFits(c.request, sent);
            return peer.Poll();
        }));
        EXPECT_EQ(peer.Received().rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << peer.Received().substr(0, 80);
        EXPECT_TRUE(Printed(c.line));
        EXPECT_EQ(State(), 1);
        EXPECT_EQ(SendToListener(m_port, Redirect()), Moved(site));
        EXPECT_TRUE(StepUntil([] { return State() == 3; }));
        EndWithoutErrors();
    }
}

// Another server of the game gets the redirect's very bytes: its data events are not the
// listener's, which neither takes the code nor closes that connection.
TEST_F(SiteHostile, DataOfAConnectionTheListenerDidNotAcceptIsLeftAlone) {
    SiteStandin site;
    ASSERT_TRUE(Begin(site)) << output;
    const int otherPort = site_test::FreePort();
    const rig::ScriptCall server = CallBuiltin("network_create_server_raw", qn::noone, 0.0, double(otherPort), 2.0);
    ASSERT_GE(rig::Real(server.value), 0) << server.error;
    RawClient stranger(otherPort);
    ASSERT_TRUE(stranger.Connected());
    Step(3);
    ASSERT_TRUE(stranger.Send(Redirect()));
    Step(10);
    EXPECT_EQ(State(), 1);
    EXPECT_FALSE(GlobalExists("rookjam_oauth2_auth_code"));
    EXPECT_TRUE(CallsOf("http_request").empty()) << "no exchange started";
    EXPECT_FALSE(stranger.Poll()) << "the game's own connection stays open";
    EXPECT_EQ(stranger.Received(), "");
    EXPECT_EQ(SendToListener(m_port, Redirect()), Moved(site));
    EndWithoutErrors();
}

// The server takes ten connections: ten that never send a request still leave the browser a slot,
// and once idle for ten seconds they are closed when the next connection comes.
TEST_F(SiteHostile, IdleConnectionsInEverySlotDoNotKeepTheBrowserOut) {
    SiteStandin site;
    ASSERT_TRUE(Begin(site)) << output;
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 10; ++i) {
        idle.push_back(std::make_unique<RawClient>(m_port));
        ASSERT_TRUE(idle.back()->Connected());
        Step(2);
    }
    Step(5);
    const size_t open = size_t(std::count_if(idle.begin(), idle.end(), [](auto& c) { return !c->Poll(); }));
    EXPECT_EQ(open, 9u) << "the oldest went to keep a slot free";
    SetTimeMilliseconds(TimeMilliseconds() + 10001);
    RawClient next(m_port);
    ASSERT_TRUE(next.Connected());
    ASSERT_TRUE(StepUntil([&] { return std::all_of(idle.begin(), idle.end(), [](auto& c) { return c->Poll(); }); }))
        << "the idle ones are closed";
    EXPECT_TRUE(Printed("Closed idle connection on socket"));
    EXPECT_EQ(SendToListener(m_port, Redirect()), Moved(site));
    EXPECT_TRUE(StepUntil([] { return State() == 3; }));
    EndWithoutErrors();
}

// The token endpoint answers without end: the HTTP layer cuts the body at its limit (17 MiB here,
// past what a text may be turned into) and the request fails; its debug line shows a piece of the
// body, and the sign-in waits for its deadline as after any failed request.
TEST_F(SiteHostile, ATokenReplyThatNeverEndsEndsNothing) {
    SiteStandin site({"--fail", "exchange=endless"});
    ASSERT_TRUE(Begin(site, "-httpmaxbody 17")) << output;
    EXPECT_EQ(SendToListener(m_port, Redirect()), Moved(site));
    ASSERT_TRUE(StepUntil([&] { return Printed("Something went wrong with request."); }));
    Step(3);
    EXPECT_EQ(State(), 2);
    EXPECT_TRUE(Printed("bytes)")) << "the body is shown cut";
    EXPECT_LE(LongestLine(), LONGEST_DEBUG_LINE);
    EndWithoutErrors();
}

// The whole game: a leaderboard of ten 95 KB names (under the reply limit) is kept whole, and the
// highscore screen shows each name cut to its line.
TEST_F(SiteHostile, TheHighscoreScreenCutsNamesToItsLines) {
    DataFileDesc game;
    std::string error;
    ASSERT_TRUE(ParseGameManifest(ContentText("game.manifest"), &game, &error)) << error;
    constexpr int32_t VK_TAB = int32_t(qn::vk_tab), VK_Y = 89;
    SiteStandin site({"--fail", "list=names"});
    const int port = site_test::FreePort();
    std::filesystem::create_directories(folder.Path() + "/data/we_deliver");
    std::ofstream(folder.Path() + "/data/we_deliver/rookjam.ini")
        << "[site]\naddress=" << site.Address() << "\nredirect_port=" << port << "\nclient_id=" << CLIENT_ID
        << "\nclient_secret=" << CLIENT_SECRET << "\ngame_token=" << GAME_TOKEN << "\n";
    rig::RigOptions options;
    options.logged = {"url_open", "draw_text_color", "show_debug_message"};
    ASSERT_TRUE(Start(game, options)) << output;
    Step(3);
    ASSERT_EQ(CurrentRoomIndex, asset::rmMenu);
    auto press = [this](int32_t key) {
        KeyDown(key);
        Step();
        KeyUp(key);
    };
    press(VK_Y);
    BrowserSignIn(port);
    ASSERT_TRUE(StepUntil([] { return IsTrue(Get(FirstOf(asset::objRookjam), "initialized")); }));
    Step();
    press(VK_TAB);
    ASSERT_TRUE(StepUntil([] { return !IsTrue(Get(FirstOf(asset::objHighscores), "loading")); }));
    {
        // Held only while the game runs: its end frees the array.
        const qn::Value scores = Get(FirstOf(asset::objHighscores), "scores");
        ASSERT_EQ(qn::ArrayLength(scores), 10);
        EXPECT_EQ(rig::Text(Get(qn::Element(scores, 0), "name")).size(), 95u * 1024) << "kept whole";
    }
    ClearCalls();
    Step();
    std::string shown;
    for (const rig::LoggedCall& call : CallsOf("draw_text_color"))
        if (call.Text(2).rfind("Leaderboard:", 0) == 0) shown = call.Text(2);
    EXPECT_NE(shown.find("1. " + std::string(31, 'a') + "...: $100\n"), std::string::npos) << shown.substr(0, 200);
    EXPECT_LT(shown.size(), 1000u);
    EXPECT_LE(LongestLine(), LONGEST_DEBUG_LINE);
    EndWithoutErrors();
}

}  // namespace delivery_site_hostile_test
