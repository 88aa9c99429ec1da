// The whole game signed in to the stand-in site (qn_site), with the outside world at fixed frames,
// so that a signed-in run replays frame for frame as an offline one does (Delivery_Replay_Fixture.h).
// The game's settings (rookjam.ini in its save area) point at the stand-in; between two frames:
//   - once the game has opened the site's sign-in address, the test plays the browser: it asks
//     the stand-in for the page, which signs in at once and sends it on to the game's redirect
//     listener, and brings that request to the listener; each time it waits until the game's
//     socket has what it sent (the connection, then the request's bytes), so the listener takes
//     the connection in the next frame and reads the request in the one after;
//   - the HTTP client holds the replies and the test releases them (Http_Client.h) once every
//     running request has its answer, so the reply to a request of one frame lands in the next.
// The site's files in the save area (the settings and the token store the sign-in leaves) are
// removed before and after each test, so every game signs in through the browser.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "runner/network/Http_Client.h"
#include "tests/game/Delivery_Replay_Fixture.h"
#include "tests/game/Site_Standin.h"

namespace delivery_signed_in_fixture {

using namespace delivery_replay_fixture;

constexpr int32_t VK_Y = 89;
// The menu's `state`.
constexpr double MENU_ASK_SIGN_IN = 0, MENU_SIGNING_IN = 1, MENU_SIGNED_IN = 2, MENU_OFFLINE = 3;
constexpr int32_t OAUTH2_AUTHORIZED = 3;
constexpr int WAIT_MS = 10000;  // the most any wait on the stand-in or a socket takes

constexpr const char* CLIENT_ID = "3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b";
constexpr const char* CLIENT_SECRET = "Zk4q9Rw2Lm7Xc3Vb8Nt1Hs6Jd5Gf0Pa2Qe7Wy4Uo";
constexpr const char* GAME_TOKEN =
    "T9x2Kp7Lm4Qw8Zr1Vc6Bn3Hj5Gf0Sd2Ae7Yu4Io9Pl1Mk8Nj3Bh6Vg5Cf2Xd7Zs4Aq0Wr1Et8Yu5Ii3Oo9";

inline DataFileDesc DebugBuild() {
    return ManifestGameWithArt(ContentText("game.manifest") + ContentText("debug.manifest"));
}

class SignedInRig : public ReplayRig {
protected:
    void SetUp() override {
        ReplayRig::SetUp();
        ForgetSiteFiles();
    }
    void TearDown() override {
        ReplayRig::TearDown();
        HttpClient_HoldReplies(false);  // the HTTP client outlives the game
        m_browser.reset();
        m_site.reset();
        ForgetSiteFiles();
    }

    // The stand-in started (with these arguments and the game's credentials) and the game's
    // settings pointing at it; false when it did not start.
    bool StartSite(std::vector<std::string> args) {
        for (const char* given : {"--client-id", CLIENT_ID, "--client-secret", CLIENT_SECRET, "--game-token", GAME_TOKEN})
            args.emplace_back(given);
        m_site = std::make_unique<site_test::SiteStandin>(args);
        if (m_site->Port() == 0) return false;
        m_listenerPort = site_test::FreePort();
        std::filesystem::create_directories(SaveArea());
        std::ofstream(SaveArea() + "rookjam.ini")
            << "[site]\naddress=" << m_site->Address() << "\nclient_id=" << CLIENT_ID << "\nclient_secret="
            << CLIENT_SECRET << "\ngame_token=" << GAME_TOKEN << "\nredirect_port=" << m_listenerPort << "\n";
        return true;
    }
    site_test::SiteStandin& Site() { return *m_site; }

    // The build started in its menu with the site client's lines logged, and its HTTP replies held
    // for the release between frames until the test ends.
    bool OpenSignedIn(const DataFileDesc& build) {
        if (!OpenGame(build, {"show_debug_message"})) return false;
        HttpClient_HoldReplies(true);
        return true;
    }

    // The browser's part, then the replies to this frame's requests released.
    void BetweenFrames() override {
        ServeBrowser();
        EXPECT_TRUE(HttpClient_ReleaseReplies(WAIT_MS)) << "a request to the stand-in got no answer in time";
    }

    // The sign-in's state: the client's flow state, whether objRookjam reports it ended, the menu's
    // state and the highscore screen's list.
    void AddState(Checksum& sum) override {
        if (GlobalExists("rookjam_oauth2_state")) sum.Add(rig::Real(Global("rookjam_oauth2_state")));
        if (Count(asset::objRookjam) > 0) sum.Add(qn::Truth(Get(FirstOf(asset::objRookjam), "initialized")));
        if (Count(asset::objMainMenu) > 0) sum.Add(Real(FirstOf(asset::objMainMenu), "state"));
        if (Count(asset::objHighscores) > 0) {
            const double screen = FirstOf(asset::objHighscores);
            sum.Add(qn::Truth(Get(screen, "loading")));
            sum.Add(qn::ArrayLength(Get(screen, "scores")));
        }
    }

    // The menu's state (-1 without a menu).
    double MenuState() { return Count(asset::objMainMenu) > 0 ? Real(FirstOf(asset::objMainMenu), "state") : -1; }
    // The highscore screen's list as (name, score), once it has arrived.
    std::vector<std::pair<std::string, double>> ShownScores() {
        std::vector<std::pair<std::string, double>> out;
        if (Count(asset::objHighscores) == 0 || qn::Truth(Get(FirstOf(asset::objHighscores), "loading"))) return out;
        const qn::Value scores = Get(FirstOf(asset::objHighscores), "scores");
        for (int32_t i = 0; i < qn::ArrayLength(scores); ++i) {
            const qn::Value entry = qn::Element(scores, i);
            out.emplace_back(rig::Text(Get(entry, "name")), rig::Real(Get(entry, "scr")));
        }
        return out;
    }
    // The site client's lines: what the game printed that begins with "rookjam:".
    std::vector<std::string> SiteClientLines() const {
        std::vector<std::string> lines;
        for (const rig::LoggedCall& call : CallsOf("show_debug_message"))
            if (call.Text(0).rfind("rookjam:", 0) == 0) lines.push_back(call.Text(0));
        return lines;
    }

    static bool GlobalExists(const char* name) {
        const qn::GlobalLink link(name);
        const RValue* slot = link.Slot();
        return slot != nullptr && RValue_Kind(slot) != VALUE_UNSET;
    }

private:
    enum class Browser { Idle, Connecting, Sending, Done };

    static std::string SaveArea() {
        const char* data = std::getenv("XDG_DATA_HOME");
        return std::string(data != nullptr ? data : "") + "/we_deliver/";
    }
    static void ForgetSiteFiles() {
        std::error_code ignored;
        for (const char* file : {"rookjam.ini", "rookjam_tokens.dat"}) std::filesystem::remove(SaveArea() + file, ignored);
    }

    // The stand-in's page for the address the game opened, which sends the browser on to the
    // listener with the code; the request to the listener, once it has the connection; the
    // listener's answer, once it has read the request.
    void ServeBrowser() {
        switch (m_stage) {
            case Browser::Idle: {
                if (OpenedUrls().empty()) return;
                const site_test::HttpReply page = site_test::BrowserGet(OpenedUrls().back(), WAIT_MS);
                const std::string location = page.Header("Location");
                const std::string local = "http://localhost:" + std::to_string(m_listenerPort);
                ASSERT_EQ(page.status, 302) << page.body;
                ASSERT_EQ(location.rfind(local + "/?code=", 0), 0u) << location;
                m_request = "GET " + location.substr(local.size()) + " HTTP/1.1\r\nHost: localhost:" +
                            std::to_string(m_listenerPort) + "\r\nUser-Agent: site-test-browser\r\n\r\n";
                m_browser = std::make_unique<site_test::RawClient>(m_listenerPort);
                ASSERT_TRUE(m_browser->Connected()) << "the listener on port " << m_listenerPort << " takes no connection";
                ASSERT_TRUE(site_test::WaitUntilTheGameCanTake(m_listenerPort, 0, WAIT_MS));
                m_stage = Browser::Connecting;
                return;
            }
            case Browser::Connecting:
                ASSERT_TRUE(m_browser->Send(m_request));
                ASSERT_TRUE(site_test::WaitUntilTheGameCanTake(m_listenerPort, m_browser->LocalPort(), WAIT_MS))
                    << "the listener took no connection";
                m_stage = Browser::Sending;
                return;
            case Browser::Sending:
                EXPECT_TRUE(m_browser->WaitClosed(WAIT_MS)) << "the listener did not close the connection";
                EXPECT_EQ(m_browser->Received().rfind("HTTP/1.1 301", 0), 0u) << m_browser->Received();
                m_browser.reset();
                m_stage = Browser::Done;
                return;
            case Browser::Done: return;
        }
    }

    std::unique_ptr<site_test::SiteStandin> m_site;
    int m_listenerPort = 0;
    Browser m_stage = Browser::Idle;
    std::unique_ptr<site_test::RawClient> m_browser;
    std::string m_request;
};

}  // namespace delivery_signed_in_fixture
