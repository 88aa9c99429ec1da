// A small game for the site client's tests: the site client's lines of the game's manifest (the
// OAuth2 library, the leaderboards library, scrRookjam and objRookjam's events) with objRookjam at
// its index 29, the other objects fillers; one empty room. The fixture points HOME and the XDG folders into the test's
// folder, writes the game's settings (rookjam.ini) into the save area before the game starts, and
// logs show_debug_message, url_open and http_request, so a test reads every line the client
// printed and every request it made. Frames are 1 ms apart, so deadlines can be met to the
// millisecond.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "runner/network/Http_Client.h"
#include "tests/game/Site_Standin.h"
#include "tests/rig/Game_Rig.h"
#include "tests/game/Content_TestSupport.h"

namespace delivery_site_fixture {

constexpr int64_t TOKEN_LIFETIME_MS = 3600 * 900;  // 90 per cent of the stand-in's hour
constexpr int64_t FLOW_TIME_LIMIT_MS = 600000;

constexpr const char* CLIENT_ID = "3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b";
constexpr const char* CLIENT_SECRET = "Zk4q9Rw2Lm7Xc3Vb8Nt1Hs6Jd5Gf0Pa2Qe7Wy4Uo";
constexpr const char* GAME_TOKEN =
    "T9x2Kp7Lm4Qw8Zr1Vc6Bn3Hj5Gf0Sd2Ae7Yu4Io9Pl1Mk8Nj3Bh6Vg5Cf2Xd7Zs4Aq0Wr1Et8Yu5Ii3Oo9";

inline bool IsTrue(const RValue& v) { return qn::Truth(v); }
inline uint32_t KindOf(const RValue& v) { return RValue_Kind(&v); }

// The game's own lines for the site client, taken from its manifest: the block of code, script
// and global lines that the site client's comment opens, or objRookjam's events.
enum class SiteLines { Code, Events };
inline std::string SiteClientLines(SiteLines which) {
    std::ifstream in(std::string(QN_SOURCE_DIR) + "/content/game.manifest");
    std::string lines, line;
    bool inBlock = false;
    while (std::getline(in, line)) {
        const bool entry = line.rfind("code ", 0) == 0 || line.rfind("script ", 0) == 0 || line.rfind("global ", 0) == 0;
        if (line.rfind("# The site client", 0) == 0) inBlock = true;
        else if (inBlock && !entry) inBlock = false;
        const bool wanted = which == SiteLines::Code ? inBlock && entry : line.rfind("event objRookjam ", 0) == 0;
        if (wanted) lines += line + "\n";
    }
    return lines;
}

inline std::string Manifest() {
    std::string m =
        "game rigsite\n"
        "display We Deliver: Test Build\n"
        "window 960 540\n"
        "speed 60\n" +
        SiteClientLines(SiteLines::Code);
    for (int i = 0; i < 30; ++i)
        m += i == asset::objRookjam ? std::string("object objRookjam persistent\n")
                                    : "object objFill" + std::to_string(i) + "\n";
    m += SiteClientLines(SiteLines::Events) + "room rmSite 320 240 60\n";
    return m;
}

inline DataFileDesc Game() { return ManifestGame(Manifest()); }

class SiteFixture : public rig::GameRig {
protected:
    void SetUp() override {
        rig::GameRig::SetUp();
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const char* old = std::getenv(name);
            m_savedEnvironment.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        }
        setenv("HOME", (folder.Path() + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder.Path() + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder.Path() + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder.Path() + "/cache").c_str(), 1);
    }
    void TearDown() override {
        rig::GameRig::TearDown();
        for (const auto& [name, value] : m_savedEnvironment) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

    std::string SaveArea() const { return folder.Path() + "/data/rigsite/"; }

    // The settings file in the save area, [site] section: one "key=value" per entry.
    void WriteSettings(const std::vector<std::string>& entries) {
        std::filesystem::create_directories(SaveArea());
        std::ofstream out(SaveArea() + "rookjam.ini");
        out << "[site]\n";
        for (const std::string& e : entries) out << e << "\n";
    }
    // Settings that point the game at the stand-in, the listener on listenerPort (0: the default).
    void WriteSettingsFor(const site_test::SiteStandin& standin, int listenerPort) {
        std::vector<std::string> entries = {"address=" + standin.Address(), std::string("client_id=") + CLIENT_ID,
                                            std::string("client_secret=") + CLIENT_SECRET,
                                            std::string("game_token=") + GAME_TOKEN};
        if (listenerPort != 0) entries.push_back("redirect_port=" + std::to_string(listenerPort));
        WriteSettings(entries);
    }

    // arguments: more of the command line (-httpmaxbody and the like).
    bool StartGame(const std::string& arguments = "") {
        rig::RigOptions options;
        options.logged = {"show_debug_message", "url_open", "http_request", "network_send_raw"};
        options.frameMicroseconds = 1000;
        options.arguments = arguments;
        ClearCalls();  // the log outlives a game; each game's lines start afresh
        return Start(Game(), options);
    }

    // Frames until the condition holds, waiting for the HTTP client between them; at most 10000
    // frames (ten seconds of the game's clock) and 60 seconds.
    bool StepUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; i < 10000 && std::chrono::steady_clock::now() < deadline; ++i) {
            if (done()) return true;
            Step();
            HttpClient_WaitForActivity(2);
        }
        return done();
    }

    // Every line the game printed with show_debug_message so far.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const rig::LoggedCall& call : CallsOf("show_debug_message")) lines.push_back(call.Text(0));
        return lines;
    }
    bool Printed(const std::string& part) const {
        for (const std::string& line : Lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

    // Whether the global has come into being (reading one that has not is an error).
    static bool GlobalExists(const char* name) {
        const qn::GlobalLink link(name);
        const RValue* slot = link.Slot();
        return slot != nullptr && RValue_Kind(slot) != VALUE_UNSET;
    }
    static double State() { return rig::Real(Global("rookjam_oauth2_state")); }
    static double Now() { return double(TimeMilliseconds()); }
    static std::string TextGlobal(const char* name) { return rig::Text(Global(name)); }

    static int FileMode(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

    // Ends the game and fails the test on any error report it did not expect.
    void EndWithoutErrors() {
        End();
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
    }

    // A callback for the site client: a method bound to a new struct kept in the global `name`,
    // which counts its calls in `calls` and keeps the last call's arguments in `first` and
    // `second` and their count in `given`.
    static qn::Value Recorder(const char* name);
    static double CallCount(const char* name) { return rig::Real(Get(Global(name), "calls")); }
    static qn::Value Argument(const char* name, const char* which) { return Get(Global(name), which); }

    // The browser's part of the sign-in: the stand-in's authorisation page for the address the game
    // opened last, then its redirect sent to the game's listener on listenerPort while the game
    // runs. Answers what the listener sent back before it closed the connection; the code the
    // stand-in gave goes to *code.
    std::string BrowserSignIn(int listenerPort, std::string* code = nullptr);
    // Sends the request to the listener and steps the game until it closes the connection.
    std::string SendToListener(int listenerPort, const std::string& request);
    // The stand-in's sign-in all the way to a held token (state 3); false when it did not get there.
    bool SignIn(int listenerPort);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnvironment;
};

}  // namespace delivery_site_fixture
