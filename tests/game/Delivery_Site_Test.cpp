// The site client's sign-in, run in the rig against the stand-in site (qn_site) through the real
// HTTP layer and sockets: the authorisation address, the redirect listener, the code exchange and
// the refresh with their deadlines on the rig's clock, the turned-down and hanging exchange, the
// library's own functions, and the hostile replies and requests it must refuse.
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "content/Game_Assets.h"
#include "runner/rooms/Room_Names.h"
#include "tests/game/Delivery_Site_Fixture.h"
#include "tests/game/Content_TestSupport.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_site_test {

using namespace delivery_site_fixture;
using site_test::SiteStandin;

// 64 characters of the digits and the lower- and upper-case letters.
bool IsStateValue(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// Turns "me leaderboards" into "me%20leaderboards". The search goes on from the place just
// replaced; the inserted text holds no space, so the loop moves forward and ends.
std::string SpacesEscaped(std::string text) {
    for (size_t at = text.find(' '); at != std::string::npos; at = text.find(' ', at)) text.replace(at, 1, "%20");
    return text;
}

class SiteSignIn : public SiteFixture {
protected:
    // The address the stand-in's settings lead to, up to the state value.
    static std::string AddressUpToState(const SiteStandin& site, int port) {
        // The state value comes last in the query, so a test can cut it off behind this text. The
        // scope keeps its plain space, as the game hands it over; SpacesEscaped gives the form the
        // browser gets.
        return site.Address() + "/oauth/authorize?client_id=" + CLIENT_ID + "&redirect_uri=http://localhost:" +
               std::to_string(port) + "/&response_type=code&scope=me leaderboards&state=";
    }
    // The listener's reply to the redirect: the head only, its lines ended by CR LF, nothing after it.
    static std::string Moved(const SiteStandin& site) {
        return std::string("HTTP/1.1 301 Moved Permanently\r\nLocation: ") + site.Address() + "/oauth/authorized\r\n\r\n";
    }
    // The query is passed without its question mark. The empty line at the end closes the
    // request's head, without which the request would be incomplete.
    static std::string Redirect(int port, const std::string& query) {
        return "GET /?" + query + " HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n";
    }
    // Every secret passed in must be non-empty: an empty string is found in any text, and the
    // check would fail for no reason.
    void ExpectNoSecretIn(const std::string& text, const std::vector<std::string>& secrets) {
        for (const std::string& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << "a secret was printed: " << s;
    }
};

TEST_F(SiteSignIn, TheAuthorisationAddressCarriesTheQueryInOrderAndAFreshStateValue) {
    SiteStandin site;
    ASSERT_NE(site.Port(), 0);
    const int port = site_test::FreePort();
    WriteSettingsFor(site, port);
    ASSERT_TRUE(StartGame()) << output;
    // Read before InitRookjam, and no frame runs until the deadline is compared, so the rig's
    // clock stands still and the deadline can be checked for equality.
    const double before = Now();
    ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");
    // The second call must neither make another client object nor open another address; the
    // instance count and the size of the url_open log below depend on it.
    ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");
    EXPECT_EQ(rig::Real(CallBuiltin("instance_number", qn::noone, double(asset::objRookjam)).value), 1);

    // The game hands the address over as it stands; the browser gets its space escaped.
    const auto opened = CallsOf("url_open");
    ASSERT_EQ(opened.size(), 1u);
    const std::string url = opened[0].Text(0);
    const std::string head = AddressUpToState(site, port);
    // An ASSERT, because the state value is cut out by the length of this text. With another
    // beginning, the rest would be a meaningless piece of the address.
    ASSERT_EQ(url.substr(0, head.size()), head);
    const std::string state = url.substr(head.size());
    ASSERT_EQ(OpenedUrls().size(), 1u);
    EXPECT_EQ(OpenedUrls()[0], SpacesEscaped(url));
    EXPECT_TRUE(IsStateValue(state)) << state;
    // The value in the address and the one the client remembers have to be the same, since the
    // redirect is later judged by comparing its state with the remembered one.
    EXPECT_EQ(state, TextGlobal("rookjam_oauth2_nonce"));
    EXPECT_EQ(State(), 1);
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_expires")), before + FLOW_TIME_LIMIT_MS);
    EXPECT_FALSE(IsTrue(Get(FirstOf(asset::objRookjam), "initialized")));

    // A flow is already under way (state 1), so asking again is a script error. The first flow
    // keeps its nonce and its listener.
    const rig::ScriptCall again = CallGlobal("rookjam_oauth2_authorize", qn::noone, qn::Undefined());
    EXPECT_EQ(again.error, "rookjam-oauth2-qns2: Cannot request access token again");
    const std::string other = rig::Text(CallGlobal("rookjam_nonce", qn::noone).value);
    EXPECT_TRUE(IsStateValue(other)) << other;
    EXPECT_NE(other, state);
    EndWithoutErrors();
    // Should no browser come up, the console gives the address to open by hand, as the browser gets it.
    EXPECT_NE(output.find("rookjam-oauth2-qns2: To sign in, open this address in a browser: " + SpacesEscaped(url) + "\n"),
              std::string::npos)
        << output;
}

TEST_F(SiteSignIn, TheRedirectIsAnsweredTheCodeExchangedAndTheTokenRefreshedWhenDue) {
    SiteStandin site({"--expires-in", "3600"});
    ASSERT_NE(site.Port(), 0);
    const int port = site_test::FreePort();
    WriteSettingsFor(site, port);
    ASSERT_TRUE(StartGame()) << output;
    ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");

    std::string code;
    EXPECT_EQ(BrowserSignIn(port, &code), Moved(site));
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_localhost_server")), -1) << "the listener closes after its reply";
    // The global alone would not prove that the socket was closed, so a real connection to the
    // port is tried and has to fail.
    EXPECT_FALSE(site_test::RawClient(port).Connected());

    const auto exchange = site.Next("POST", "/oauth/token");
    ASSERT_TRUE(exchange);
    // The redirect_uri is the same text as in the authorisation address, down to the port and the
    // closing slash. The whole body is compared, so the order of the fields counts as well.
    EXPECT_EQ(exchange->body, std::string("grant_type=authorization_code&client_id=") + CLIENT_ID +
                                  "&client_secret=" + CLIENT_SECRET + "&redirect_uri=http://localhost:" +
                                  std::to_string(port) + "/&code=" + code);
    EXPECT_EQ(exchange->Header("User-Agent"), "quennet:We Deliver: Test Build:1.0.0.0");
    EXPECT_EQ(exchange->Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(exchange->Header("Accept"), "application/json");

    ASSERT_TRUE(StepUntil([] { return State() == 3; }));
    // StepUntil stops as soon as the state is 3, so Now() still gives the time from which the
    // client counted the token's lifetime.
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_expires")), Now() + TOKEN_LIFETIME_MS);
    EXPECT_EQ(TextGlobal("rookjam_oauth2_token_type"), "Bearer");
    // The code has served its purpose once the tokens are there, and the client empties it.
    EXPECT_EQ(TextGlobal("rookjam_oauth2_auth_code"), "");
    EXPECT_TRUE(IsTrue(Get(FirstOf(asset::objRookjam), "initialized")));
    const std::string access = TextGlobal("rookjam_oauth2_access_token");
    const std::string refresh = TextGlobal("rookjam_oauth2_refresh_token");
    EXPECT_EQ(access.size(), 40u);
    EXPECT_EQ(FileMode(SaveArea() + "rookjam_tokens.dat"), 0600) << "the kept tokens are the owner's alone";

    // Due means strictly later than the deadline; then exactly one refresh starts.
    // (The reply may come within the frame that sent the refresh, so requests are counted, not states.)
    const double deadline = rig::Real(Global("rookjam_oauth2_expires"));
    // Counted before the clock is moved. The exchange is already in the log, so the refresh is
    // recognised by the increase and not by a total.
    const size_t requests = CallsOf("http_request").size();
    // One millisecond short of the deadline, the first frame reaches it without passing it and
    // must send nothing. The second frame is the first one later than the deadline and sends the
    // refresh.
    SetTimeMilliseconds(int64_t(deadline) - 1);
    Step();
    EXPECT_EQ(CallsOf("http_request").size(), requests) << "at the deadline itself nothing happens";
    Step();
    EXPECT_EQ(CallsOf("http_request").size(), requests + 1);
    // The refresh started by the keep-alive has no callback registered, so nobody is told of it as
    // if it were a new sign-in.
    EXPECT_EQ(KindOf(Global("rookjam_oauth2_callback")), VALUE_UNDEFINED);
    const auto renewal = site.Next("POST", "/oauth/token");
    ASSERT_TRUE(renewal);
    // Unlike the exchange, the refresh names the scope and carries neither a redirect_uri nor a
    // code.
    EXPECT_EQ(renewal->body, "grant_type=refresh_token&refresh_token=" + refresh + "&client_id=" + CLIENT_ID +
                                 "&client_secret=" + CLIENT_SECRET + "&scope=me leaderboards");
    ASSERT_TRUE(StepUntil([] { return State() == 3; }));
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_expires")), Now() + TOKEN_LIFETIME_MS);
    // The reply brings a new access token and none of its fields replaces the refresh token, so
    // the next refresh sends the same one again.
    EXPECT_NE(TextGlobal("rookjam_oauth2_access_token"), access);
    EXPECT_EQ(TextGlobal("rookjam_oauth2_refresh_token"), refresh) << "a refresh keeps the refresh token";
    // With a waiting time of 0 this looks only at what has already arrived. A second request for
    // the token path would mean that the keep-alive had fired twice for one deadline.
    EXPECT_FALSE(site.Next("POST", "/oauth/token", 0).has_value()) << "one refresh only";

    const std::string renewed = TextGlobal("rookjam_oauth2_access_token");
    EndWithoutErrors();
    // Both the console output and the recorded lines are searched, for the credentials from the
    // settings as well as for the code and tokens issued during the run.
    ExpectNoSecretIn(output, {CLIENT_SECRET, GAME_TOKEN, code, access, refresh, renewed});
    for (const std::string& line : Lines()) ExpectNoSecretIn(line, {CLIENT_SECRET, GAME_TOKEN, code, access, refresh});
}

TEST_F(SiteSignIn, TheDefaultListenerIsOnPort8888) {
    if (!site_test::PortIsFree(8888)) GTEST_SKIP() << "port 8888 is taken on this machine: the default cannot be tried";
    SiteStandin site;
    ASSERT_NE(site.Port(), 0);
    // With 0 for the port the client has to fall back on its default, and the address it opens
    // must name 8888 in its redirect_uri.
    WriteSettingsFor(site, 0);
    ASSERT_TRUE(StartGame()) << output;
    ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");
    ASSERT_EQ(CallsOf("url_open").size(), 1u);
    EXPECT_EQ(CallsOf("url_open")[0].Text(0).rfind(AddressUpToState(site, 8888), 0), 0u);
    EXPECT_EQ(BrowserSignIn(8888), Moved(site)) << "a GET to 127.0.0.1:8888 is the listener's";
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_localhost_server")), -1);
    EXPECT_TRUE(StepUntil([] { return State() == 3; }));
    EndWithoutErrors();
}

TEST_F(SiteSignIn, TheReplyGoesToTheConnectionTheRedirectCameOn) {
    SiteStandin site;
    const int port = site_test::FreePort();
    WriteSettingsFor(site, port);
    ASSERT_TRUE(StartGame()) << output;
    ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");
    // Fetches the authorisation page without following the redirect, so that the test can deliver
    // the code and state from the Location header over a connection of its choice.
    const site_test::HttpReply page = site_test::BrowserGet(OpenedUrls().back());
    const std::string location = page.Header("Location");
    // A browser opens a spare connection beside the one it sends the request on.
    site_test::RawClient used(port);
    ASSERT_TRUE(StepUntil([] { return GlobalExists("rookjam_oauth2_out_socket"); }));
    // Opened only after the first connection has been noticed, so the global comes to name the
    // spare one. Waiting for it to change proves that the game has accepted both.
    site_test::RawClient spare(port);
    const double first = rig::Real(Global("rookjam_oauth2_out_socket"));
    ASSERT_TRUE(StepUntil([&] { return rig::Real(Global("rookjam_oauth2_out_socket")) != first; }));
    // The redirect goes out on the older connection while the global was last set for the newer
    // one. A client that answered the latest connection would send its reply to the spare and
    // leave the browser waiting.
    ASSERT_TRUE(used.Send(Redirect(port, location.substr(location.find("?") + 1))));
    ASSERT_TRUE(StepUntil([&] { return used.Poll(); }));
    EXPECT_EQ(used.Received(), Moved(site));
    spare.Poll();
    EXPECT_EQ(spare.Received(), "");
    EndWithoutErrors();
}

TEST_F(SiteSignIn, AnExchangeTurnedDownGoesBackToIdleAndCallsBackWithAnEmptyStruct) {
    SiteStandin site({"--fail", "exchange=401"});
    const int port = site_test::FreePort();
    WriteSettingsFor(site, port);
    ASSERT_TRUE(StartGame()) << output;
    ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");
    // Put in place after InitRookjam, which has started the flow, and before the browser returns,
    // so the recorder hears the outcome of the exchange.
    SetGlobal("rookjam_oauth2_callback", Recorder("rigSignIn"));
    BrowserSignIn(port);
    ASSERT_TRUE(StepUntil([] { return CallCount("rigSignIn") > 0; }));
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(CallCount("rigSignIn"), 1);
    // Two arguments are given: an empty struct in place of the token reply, and the request's id.
    // A flow that runs out gives one argument only, so a callback can tell the two apart.
    EXPECT_EQ(rig::Real(Argument("rigSignIn", "given")), 2);
    const qn::Value reply = Argument("rigSignIn", "first");
    EXPECT_EQ(rig::Text(CallBuiltin("typeof", qn::noone, reply).value), "struct");
    EXPECT_EQ(rig::Real(CallBuiltin("variable_struct_names_count", qn::noone, reply).value), 0);
    const auto requests = CallsOf("http_request");
    // One request in all, so a refused exchange is not tried again.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(rig::Real(Argument("rigSignIn", "second")), requests[0].result.number) << "the request's id";
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_localhost_server")), -1);
    EXPECT_FALSE(IsTrue(CallGlobal("rookjam_isset_oauth2_access_token", qn::noone).value));
    EXPECT_TRUE(Printed("Non-successful response."));
    // FileMode answers -1 when there is no file: a failed sign-in leaves nothing behind for the
    // next run to resume from.
    EXPECT_EQ(FileMode(SaveArea() + "rookjam_tokens.dat"), -1);
    EndWithoutErrors();
}

// The browser flow has ten minutes, the exchange included: one millisecond past the deadline the
// keep-alive resets the client, and the callback hears of it once with a map gone right after.
TEST_F(SiteSignIn, ASignInThatTakesTooLongIsResetByTheKeepAlive) {
    // The same deadline is tried in both waiting states: 1, where the redirect has not come, and
    // 2, where the exchange has been sent and gets no answer. The hanging exchange plays no part
    // in the first pass.
    for (const bool browserReturned : {false, true}) {
        SCOPED_TRACE(browserReturned ? "exchanging, the token endpoint hangs" : "authorizing, no redirect");
        SiteStandin site({"--fail", "exchange=hang"});
        const int port = site_test::FreePort();
        WriteSettingsFor(site, port);
        ASSERT_TRUE(StartGame()) << output;
        ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");
        SetGlobal("rookjam_oauth2_callback", Recorder("rigSignIn"));
        // Read before the browser returns. The second pass uses the same value, which shows that
        // starting the exchange does not put the deadline off.
        const double deadline = rig::Real(Global("rookjam_oauth2_expires"));
        if (browserReturned) {
            BrowserSignIn(port);
            ASSERT_TRUE(site.Next("POST", "/oauth/token"));
            EXPECT_EQ(State(), 2);
        }
        // The first frame reaches the deadline without passing it, so the state must not change
        // yet. The second one passes it and resets the client.
        SetTimeMilliseconds(int64_t(deadline) - 1);
        Step();
        EXPECT_EQ(State(), browserReturned ? 2 : 1);
        Step();
        EXPECT_EQ(State(), 0);
        EXPECT_TRUE(Printed("Authorization flow expired"));
        EXPECT_EQ(CallCount("rigSignIn"), 1);
        EXPECT_EQ(rig::Real(Argument("rigSignIn", "given")), 1);
        // The callback is given a map's index, but the map has been destroyed by the time the test
        // looks. A callback that wants its contents has to read them during the call and must not
        // keep the index.
        EXPECT_FALSE(IsTrue(CallBuiltin("ds_exists", qn::noone, Argument("rigSignIn", "first"), 1.0).value));
        EXPECT_EQ(KindOf(Global("rookjam_oauth2_expires")), VALUE_UNDEFINED);
        EXPECT_EQ(KindOf(Global("rookjam_oauth2_nonce")), VALUE_UNDEFINED);
        EXPECT_EQ(rig::Real(Global("rookjam_oauth2_localhost_server")), -1);
        Step(5);
        // The extra frames would let the keep-alive report the same expiry again if the callback
        // or the deadline were still set.
        EXPECT_EQ(CallCount("rigSignIn"), 1) << "the reset unregistered the callback";
        EndWithoutErrors();
    }
}

// The delivery game itself, from its manifest: the start object brings the site client into being
// when the settings name the game's credentials, the client outlives the change to the menu room,
// and the sign-in goes through; without the settings nothing of the site is made.
// The whole game: the sign-in starts when the player answers Y in the menu, and only when the
// settings name the site; once signed in, TAB shows the stand-in's leaderboard.
TEST_F(SiteSignIn, TheMenusYSignsInWhenTheSettingsNameTheSiteAndTabShowsTheLeaderboard) {
    DataFileDesc game;
    std::string error;
    ASSERT_TRUE(ParseGameManifest(ContentText("game.manifest"), &game, &error)) << error;
    constexpr int32_t VK_TAB = int32_t(qn::vk_tab), VK_Y = 89;
    constexpr double MENU_SIGNING_IN = 1, MENU_SIGNED_IN = 2, MENU_OFFLINE = 3;
    // The key is down for exactly one frame and then released, so the menu sees a single press and
    // not a key that is held.
    auto press = [this](int32_t key) {
        KeyDown(key);
        Step();
        KeyUp(key);
    };
    auto count = [this](int32_t object) {
        return rig::Real(CallBuiltin("instance_number", qn::noone, double(object)).value);
    };
    // The pass without settings comes first and has to end offline. The second adds the settings
    // file and follows the sign-in through to the leaderboard.
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "configured" : "no settings");
        SiteStandin site({"--score", "Ada=120", "--score", "Bo=80"});
        const int port = site_test::FreePort();
        // Takes away any settings in the data folder, so the first pass really starts without them
        // and the second reads only what is written below.
        std::filesystem::remove_all(folder.Path() + "/data");
        if (configured) {
            std::filesystem::create_directories(folder.Path() + "/data/we_deliver");
            // The stream is a temporary that is flushed and closed at the end of this statement,
            // so the file is complete before the game starts.
            std::ofstream(folder.Path() + "/data/we_deliver/rookjam.ini")
                << "[site]\naddress=" << site.Address() << "\nredirect_port=" << port << "\nclient_id=" << CLIENT_ID
                << "\nclient_secret=" << CLIENT_SECRET << "\ngame_token=" << GAME_TOKEN << "\n";
        }
        // The url_open calls are logged because their number tells whether the sign-in was
        // started.
        rig::RigOptions options;
        options.logged = {"url_open"};
        ClearCalls();
        ASSERT_TRUE(Start(game, options)) << output;
        Step(3);
        ASSERT_EQ(CurrentRoomIndex, asset::rmMenu);
        EXPECT_EQ(count(asset::objRookjam), 0) << "nothing signs in before the player answers";
        press(VK_Y);
        const double menu = FirstOf(asset::objMainMenu);
        EXPECT_EQ(count(asset::objRookjam), configured ? 1 : 0);
        EXPECT_EQ(CallsOf("url_open").size(), configured ? 1u : 0u);
        // Without settings the same key leads to the offline state: the player's answer is taken,
        // but no client is made and no address is opened.
        EXPECT_EQ(rig::Real(Get(menu, "state")), configured ? MENU_SIGNING_IN : MENU_OFFLINE);
        if (configured) {
            BrowserSignIn(port);
            EXPECT_TRUE(StepUntil([] { return IsTrue(Get(FirstOf(asset::objRookjam), "initialized")); }));
            EXPECT_EQ(State(), 3);
            // The client is ready before the menu shows it, so the menu gets one more frame to
            // notice and change its state.
            Step();
            EXPECT_EQ(rig::Real(Get(menu, "state")), MENU_SIGNED_IN);
            press(VK_TAB);
            ASSERT_EQ(count(asset::objHighscores), 1);
            // The list is fetched over HTTP after TAB, so the scores may be read only once loading
            // has turned false.
            EXPECT_TRUE(StepUntil([] { return !IsTrue(Get(FirstOf(asset::objHighscores), "loading")); }));
            const qn::Value scores = Get(FirstOf(asset::objHighscores), "scores");
            ASSERT_EQ(qn::ArrayLength(scores), 2);
            EXPECT_EQ(rig::Text(Get(qn::Element(scores, 0), "name")), "Ada");
            EXPECT_EQ(rig::Real(Get(qn::Element(scores, 1), "scr")), 80);
        }
        EndWithoutErrors();
    }
}

// ---- hostile input ----

enum class Phase { Exchange, Refresh, Redirect, Store };

struct HostileCase {
    const char* what;
    Phase phase;
    const char* failure;  // "fail EXCHANGE MODE" for the stand-in, or the request, or the store's bytes
    const char* line;     // the refusal the client prints
};

// Each refusal leaves the client where it was: the exchange still waiting for its reply, the held
// token and its refresh as they were, the listener open and waiting for the real redirect, or the
// sign-in going through the browser when the kept store is unusable.
TEST_F(SiteSignIn, HostileRepliesAndRequestsAreRefusedWithALineAndChangeNothing) {
    // The wrong state has the right length, 64, and allowed characters, so only the comparison
    // with the remembered value can refuse it. The empty code comes with the right state, so that
    // it is the code that gets refused.
    const HostileCase cases[] = {
        {"exchange: not JSON", Phase::Exchange, "fail exchange malformed",
         "a reply from the token endpoint was refused: its body is not JSON"},
        {"exchange: a huge body", Phase::Exchange, "fail exchange huge",
         "a reply from the token endpoint was refused: its body is too large"},
        {"exchange: the wrong shape", Phase::Exchange, "fail exchange shape",
         "a token reply was refused: it is not a JSON object"},
        {"refresh: not JSON", Phase::Refresh, "fail refresh malformed",
         "a reply from the token endpoint was refused: its body is not JSON"},
        {"refresh: the wrong shape", Phase::Refresh, "fail refresh shape", "a token reply was refused"},
        {"redirect: a wrong state", Phase::Redirect, "code=abc&state=0123456789012345678901234567890123456789012345678901234567890123",
         "Security failsafe triggered"},
        {"redirect: no state", Phase::Redirect, "code=abc", "it carries no state"},
        {"redirect: an empty code", Phase::Redirect, "code=&state=%STATE%", "it carries no usable code"},
        {"not the redirect", Phase::Redirect, "favicon", "it is not the sign-in redirect"},
        {"store: damaged", Phase::Store, "not a secured map", "cannot be read"},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.what);
        SiteStandin site;
        ASSERT_NE(site.Port(), 0);
        const int port = site_test::FreePort();
        WriteSettingsFor(site, port);
        // A token file kept by an earlier pass would let the client resume without the browser,
        // and the listener and exchange cases would never be reached.
        std::filesystem::remove(SaveArea() + "rookjam_tokens.dat");
        if (c.phase == Phase::Store) std::ofstream(SaveArea() + "rookjam_tokens.dat") << c.failure;
        ASSERT_TRUE(StartGame()) << output;
        // Set before the sign-in starts, so that the one exchange of this pass meets it. The
        // refresh cases give their command later, since they need a good sign-in first.
        if (c.phase == Phase::Exchange) {
            ASSERT_TRUE(site.Command(c.failure));
        }
        ASSERT_EQ(CallGlobal("InitRookjam", qn::noone).error, "");

        if (c.phase == Phase::Exchange) {
            SetGlobal("rookjam_oauth2_callback", Recorder("rigSignIn"));
            BrowserSignIn(port);
            ASSERT_TRUE(StepUntil([&] { return Printed(c.line); }));
            // The extra frames show that the refusal is final for this reply: the client neither
            // moves on nor calls back, and a later frame does not change that.
            Step(3);
            EXPECT_EQ(State(), 2) << "still waiting: the flow's deadline ends it";
            EXPECT_FALSE(IsTrue(CallGlobal("rookjam_isset_oauth2_access_token", qn::noone).value));
            EXPECT_EQ(CallCount("rigSignIn"), 0);
        } else if (c.phase == Phase::Refresh) {
            ASSERT_TRUE(SignIn(port));
            const std::string access = TextGlobal("rookjam_oauth2_access_token");
            const std::string refresh = TextGlobal("rookjam_oauth2_refresh_token");
            ASSERT_TRUE(site.Command(c.failure));
            // Makes the held token due, so the next frames send the refresh whose reply is to be
            // refused.
            SetTimeMilliseconds(int64_t(rig::Real(Global("rookjam_oauth2_expires"))));
            ASSERT_TRUE(StepUntil([&] { return Printed(c.line); }));
            // State 4 is the refresh still waiting. Both tokens must be the ones held before, so a
            // bad reply cannot cost the player the sign-in.
            EXPECT_EQ(State(), 4);
            EXPECT_EQ(TextGlobal("rookjam_oauth2_access_token"), access);
            EXPECT_EQ(TextGlobal("rookjam_oauth2_refresh_token"), refresh);
        } else if (c.phase == Phase::Redirect) {
            std::string query = c.failure;
            const size_t mark = query.find("%STATE%");
            // The mark is seven characters long and gives way to the live nonce, which is not
            // known until the game has started the flow: "code=&state=%STATE%" becomes an empty
            // code with the right state.
            if (mark != std::string::npos) query.replace(mark, 7, TextGlobal("rookjam_oauth2_nonce"));
            const std::string request = query == "favicon" ? "GET /favicon.ico HTTP/1.1\r\nHost: localhost\r\n\r\n"
                                                           : Redirect(port, query);
            // The refused request gets a plain 400 and its connection is closed, while the
            // listener itself stays open; the SignIn at the end of this branch depends on that.
            EXPECT_EQ(SendToListener(port, request), "HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n");
            EXPECT_TRUE(Printed(c.line));
            EXPECT_EQ(State(), 1);
            // The global must not even exist: a code is stored only after its state has been
            // accepted, so a refused one leaves no trace.
            EXPECT_FALSE(GlobalExists("rookjam_oauth2_auth_code"));
            EXPECT_TRUE(CallsOf("http_request").empty()) << "no exchange started";
            EXPECT_TRUE(SignIn(port)) << "the listener still waits for the real redirect";
        } else {
            EXPECT_TRUE(Printed(c.line));
            // An unusable store is treated like a missing one: the client says so and starts the
            // normal flow, which then has to succeed.
            EXPECT_EQ(CallsOf("url_open").size(), 1u) << "the sign-in goes through the browser";
            EXPECT_EQ(State(), 1);
            EXPECT_TRUE(SignIn(port));
        }
        EndWithoutErrors();
    }
}

// ---- the library's own functions ----

TEST_F(SiteSignIn, InitSetsTheGlobalsAndTheDebugLoggerNumbersItsValuesAndHidesSecrets) {
    ASSERT_TRUE(StartGame()) << output;
    // Called without arguments, the function raises an error and does not go on with empty
    // credentials.
    EXPECT_EQ(CallGlobal("rookjam_oauth2_init", qn::noone).error,
              "rookjam-oauth2-qns2: The Client ID and Client Secret arguments must be filled");
    ASSERT_EQ(
        CallGlobal("rookjam_oauth2_init", qn::noone, qn::Value::String("id"), qn::Value::String(CLIENT_SECRET)).error,
        "");
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(KindOf(Global("rookjam_oauth2_state")), VALUE_INT64);
    // -1 is the library's mark for a callback, listener or nonce that is not there; other tests
    // check the listener's global against it after closing.
    for (const char* minusOne : {"rookjam_oauth2_callback", "rookjam_oauth2_localhost_server", "rookjam_oauth2_nonce"})
        EXPECT_EQ(rig::Real(Global(minusOne)), -1) << minusOne;
    EXPECT_EQ(TextGlobal("rookjam_oauth2_scope"), "");
    EXPECT_EQ(rig::Real(CallBuiltin("ds_map_size", qn::noone, Global("rookjam_oauth2_requests")).value), 0);
    EXPECT_EQ(TextGlobal("rookjam_oauth2_site"), "https://rookjam.com") << "no settings: the site's own address";
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_port")), 8888);

    ClearCalls();
    CallGlobal("rookjam_debug", qn::noone, qn::Value::String("abc"));
    CallGlobal("rookjam_debug", qn::noone, qn::Value::String("a"), 2.0);
    CallGlobal("rookjam_debug", qn::noone);
    CallGlobal("rookjam_debug", qn::noone,
               qn::Value::String(("secret " + std::string(CLIENT_SECRET) + " here").c_str()));
    // A single value stands on the header's line. Two values go on lines of their own, numbered
    // from 0, and no value leaves the bare header. The last line shows that a known secret is
    // replaced inside a longer text, with the words around it kept.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"rookjam: abc", "rookjam:\n(0) a\n(1) 2\n", "rookjam:\n",
                                                 "rookjam: secret [hidden] here"}));
    EndWithoutErrors();
}

TEST_F(SiteSignIn, TheTokenAccessorsStoreTextAndTheStringFunctionsSplitTrimAndDraw) {
    ASSERT_TRUE(StartGame()) << output;
    EXPECT_FALSE(IsTrue(CallGlobal("rookjam_isset_game_api_token", qn::noone).value));
    // The accessor has to answer false both while the global is missing and when it holds -1, the
    // library's mark for a token that is not set.
    SetGlobal("rookjam_game_api_token", -1.0);
    EXPECT_FALSE(IsTrue(CallGlobal("rookjam_isset_game_api_token", qn::noone).value));
    // Whatever is passed is stored as text: 5 becomes "5" and a missing argument "undefined". All
    // three count as set, even the empty text, so isset tells that something was stored and not
    // that it is usable.
    const struct {
        const char* what;
        std::function<rig::ScriptCall()> set;
        const char* stored;
    } sets[] = {
        {"a number", [&] { return CallGlobal("rookjam_set_game_api_token", qn::noone, 5.0); }, "5"},
        {"nothing", [&] { return CallGlobal("rookjam_set_game_api_token", qn::noone); }, "undefined"},
        {"an empty text", [&] { return CallGlobal("rookjam_set_game_api_token", qn::noone, qn::Value::String("")); },
         ""},
    };
    for (const auto& s : sets) {
        ASSERT_EQ(s.set().error, "") << s.what;
        EXPECT_EQ(rig::Text(CallGlobal("rookjam_get_game_api_token", qn::noone).value), s.stored) << s.what;
        EXPECT_TRUE(IsTrue(CallGlobal("rookjam_isset_game_api_token", qn::noone).value)) << s.what;
    }
    CallGlobal("rookjam_set_oauth2_access_token", qn::noone, 7.0);
    EXPECT_EQ(rig::Text(CallGlobal("rookjam_get_oauth2_access_token", qn::noone).value), "7");

    const std::string drawn = rig::Text(CallGlobal("rookjam_string_random", qn::noone, 64.0).value);
    EXPECT_TRUE(IsStateValue(drawn)) << drawn;
    // A length of zero is allowed and gives an empty text, not an error.
    EXPECT_EQ(rig::Text(CallGlobal("rookjam_string_random", qn::noone, 0.0).value), "");

    // Empty pieces at the start and in the middle are kept unless skipEmpty is set, but a
    // separator at the very end adds none: "a&" gives one piece. An empty text gives no pieces, an
    // empty separator leaves the text whole, and a separator may be longer than one character.
    const struct {
        const char *text, *separator;
        bool skipEmpty;
        std::vector<std::string> pieces;
    } splits[] = {
        {"a&&b", "&", false, {"a", "", "b"}}, {"a&&b", "&", true, {"a", "b"}}, {"&a", "&", false, {"", "a"}},
        {"a&", "&", false, {"a"}},            {"", "&", false, {}},            {"abc", "", false, {"abc"}},
        {"xABy", "AB", false, {"x", "y"}},
    };
    for (const auto& s : splits) {
        const rig::ScriptCall parsed = CallGlobal("string_parse", qn::noone, qn::Value::String(s.text),
                                                  qn::Value::String(s.separator), qn::Value::Bool(s.skipEmpty));
        ASSERT_EQ(parsed.error, "") << s.text;
        std::vector<std::string> pieces;
        const double size = rig::Real(CallBuiltin("ds_list_size", qn::noone, parsed.value).value);
        for (double i = 0; i < size; ++i)
            pieces.push_back(rig::Text(CallBuiltin("ds_list_find_value", qn::noone, parsed.value, i).value));
        EXPECT_EQ(pieces, s.pieces) << "\"" << s.text << "\" by \"" << s.separator << "\"";
        // string_parse returns a ds_list that belongs to its caller, so each pass has to destroy
        // the one it got.
        CallBuiltin("ds_list_destroy", qn::noone, parsed.value);
    }

    // Tabs, spaces and line ends are taken off both ends. A text of nothing but spaces becomes
    // empty, and the double space inside the last one has to stay.
    const struct {
        const char *text, *trimmed;
    } trims[] = {{"\t wide open\r\n", "wide open"}, {"   ", ""}, {"", ""}, {"in the middle  of it", "in the middle  of it"}};
    for (const auto& t : trims)
        EXPECT_EQ(rig::Text(CallGlobal("string_trim", qn::noone, qn::Value::String(t.text)).value), t.trimmed)
            << "\"" << t.text << "\"";
    EndWithoutErrors();
}

TEST_F(SiteSignIn, TheListenerOpensOnceClosesQuietlyAndSaysWhenItsPortIsTaken) {
    const int port = site_test::FreePort();
    WriteSettings({"redirect_port=" + std::to_string(port)});
    ASSERT_TRUE(StartGame()) << output;
    ASSERT_EQ(CallGlobal("rookjam_oauth2_init", qn::noone, qn::Value::String("id"), qn::Value::String("s")).error, "");
    ClearCalls();
    EXPECT_TRUE(IsTrue(CallGlobal("rookjam_oauth2_localhost_create", qn::noone).value));
    const double server = rig::Real(Global("rookjam_oauth2_localhost_server"));
    EXPECT_GE(server, 0);
    // Creating the listener while it is open succeeds and keeps the same server. It prints the
    // same line again, which is why two equal lines are expected below.
    EXPECT_TRUE(IsTrue(CallGlobal("rookjam_oauth2_localhost_create", qn::noone).value));
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_localhost_server")), server) << "no second server";
    // The server's number is turned into text by the game's own string function, so the expected
    // line writes it just as the script does.
    const std::string created = "rookjam: Created server " + rig::Text(CallBuiltin("string", qn::noone, server).value) +
                                " on port " + std::to_string(port);
    EXPECT_EQ(Lines(), (std::vector<std::string>{created, created}));

    ASSERT_EQ(CallGlobal("rookjam_oauth2_localhost_destroy", qn::noone).error, "");
    EXPECT_EQ(rig::Real(Global("rookjam_oauth2_localhost_server")), -1);
    ClearCalls();
    ASSERT_EQ(CallGlobal("rookjam_oauth2_localhost_destroy", qn::noone).error, "");
    EXPECT_TRUE(Lines().empty()) << "closing a closed listener says nothing";
    EXPECT_TRUE(IsTrue(CallGlobal("rookjam_oauth2_localhost_create", qn::noone).value));
    // A real connection shows that closing released the port and that the same one can be listened
    // on again.
    EXPECT_TRUE(site_test::RawClient(port).Connected()) << "opened again";

    // Another program holds the port.
    ASSERT_EQ(CallGlobal("rookjam_oauth2_localhost_destroy", qn::noone).error, "");
    // A plain socket outside the game takes the port over, so the game's listener has to be closed
    // first or this bind would fail. SOCK_CLOEXEC keeps the descriptor from being passed on to
    // programs started meanwhile.
    const int taken = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port and address go into the structure in network byte order, hence htons and htonl.
    address.sin_port = htons(uint16_t(port));
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    ClearCalls();
    EXPECT_FALSE(IsTrue(CallGlobal("rookjam_oauth2_localhost_create", qn::noone).value));
    EXPECT_TRUE(Printed("rookjam: Failed to create raw TCP server on port " + std::to_string(port)));
    // The same failure is a quiet false from the create function but a script error from
    // authorize, which cannot go on without a listener to receive the redirect.
    EXPECT_EQ(CallGlobal("rookjam_oauth2_authorize", qn::noone, qn::Undefined()).error,
              "rookjam-oauth2-qns2: Localhost server could not be created");
    EXPECT_TRUE(OpenedUrls().empty()) << "no browser before the listener is open";
    close(taken);
    EndWithoutErrors();
}

}  // namespace delivery_site_test
