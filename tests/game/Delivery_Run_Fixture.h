// The whole delivery game in the rig, as the build writes it (content/game.manifest with the
// build's art and fonts): objInit goes to the menu, the menu's start press starts a run, and the
// run plays its days in the game room with the real town, cars, packages and homes. HOME and the
// XDG folders are the test program's own (tests/support/Test_Home.h), so no settings of the
// machine reach the site client (the game plays offline). Stand-ins (Delivery_Run_StandIns.cpp) can take the place of the score
// submission and of the dashed-line helper, recording each call; every error the runner reports
// fails the test unless it was expected.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "content/Game_Assets.h"
#include "runner/audio/AL_Device.h"
#include "runner/rooms/Room_Names.h"
#include "runner/runtime/errors/Error.h"
#include "tests/rig/Game_Rig.h"
#include "tests/game/Content_TestSupport.h"

namespace delivery_run_fixture {

constexpr int32_t VK_SPACE = int32_t(qn::vk_space), VK_M = 77, VK_N = 78;

// RunState as the run stores it.
enum State { IDLE = 0, WAITING_TO_START = 1, DAY_STARTED = 2, DELIVERING = 3, DAY_COMPLETE = 4, FIRED = 5 };

// One call a stand-in recorded: its arguments, numbers by value and texts by text.
struct RecordedCall {
    std::vector<double> numbers;
    std::vector<std::string> texts;
    std::vector<bool> callable;
};
std::vector<RecordedCall>& Recorded();
// RookjamSubmitScore records its calls and keeps the last callback in the global
// rigRunLastCallback; with answer, it calls it at once, as a post that succeeded would.
void RecordScoreSubmissions(bool answer);
// DrawDashedSpriteLine records its calls and draws nothing.
void RecordDashedLines();

inline DataFileDesc WholeGame() {
    return ManifestGameWithArt(ContentText("game.manifest"));
}

class RunRig : public rig::GameRig {
protected:
    void SetUp() override {
        rig::GameRig::SetUp();
        Recorded().clear();
    }
    void TearDown() override {
        if (Running()) {
            EXPECT_EQ(Error_ReportCount(), m_reports + m_expectedReports) << "last error: " << Error_LastText();
        }
        rig::GameRig::TearDown();
    }

    // The game started and in its menu room (objInit leaves for it in its first frame). What is
    // drawn is kept only while the draws are logged: a benchmark logs nothing, a long run only the
    // built-ins it reads.
    bool Open(std::vector<std::string> logged = {"draw_"}) { return OpenGame(WholeGame(), std::move(logged)); }
    // The same for another build of the game's data (the debug build).
    bool OpenGame(const DataFileDesc& game, std::vector<std::string> logged = {"draw_"}) {
        rig::RigOptions options;
        options.seed = m_seed;
        options.keepDraws = std::any_of(logged.begin(), logged.end(),
                                        [](const std::string& prefix) { return prefix.rfind("draw_", 0) == 0; });
        options.logged = std::move(logged);
        if (!Start(game, options)) return false;
        m_reports = Error_ReportCount();
        Step();
        return CurrentRoomIndex == asset::rmMenu;
    }
    // From the menu: N to the sign-in question (the game plays offline), the start press, and the
    // game room with day 1 waiting for the next one.
    bool OpenRun(std::vector<std::string> logged = {"draw_"}) {
        if (!Open(std::move(logged))) return false;
        Press(VK_N);
        Press(VK_SPACE);
        Step();
        return CurrentRoomIndex == asset::rmGame && State() == WAITING_TO_START;
    }
    // A key pressed for exactly one frame: the frame that is run sees the press.
    void Press(int32_t key) {
        KeyDown(key);
        Step();
        KeyUp(key);
    }
    // From WaitingToStart: the start press and the day's first frame.
    void StartDay() { Press(VK_SPACE); }
    // Day 1 started and its first package on the car.
    bool OpenDelivering() {
        if (!OpenRun()) return false;
        StartDay();
        DriveToFirstPackage();
        for (int i = 0; i < 3 && State() != DELIVERING; ++i) Step();
        return State() == DELIVERING;
    }
    // Run.name() as game code calls it (StartNewLevel is the debug object's way to the next day).
    rig::ScriptCall CallRun(const char* method) {
        const qn::Value callee = Get(Global("Run"), method);
        return Guarded([&](qn::Value& r) {
            qn::Frame frame("rig", nullptr);
            qn::CallMethod(callee, nullptr, nullptr, r);
        });
    }

    static double RunId() { return rig::Real(Global("Run")); }
    static double RunReal(const char* name) { return rig::Real(Get(Global("Run"), name)); }
    static void SetRun(const char* name, double value) { Set(Global("Run"), name, value); }
    static int32_t State() { return int32_t(RunReal("state")); }
    static double Car() { return rig::Real(Get(Get(Global("Run"), "player"), "car")); }
    double Real(const qn::In& target, const char* name) { return rig::Real(Get(target, name)); }

    int32_t Count(int32_t object) {
        return int32_t(rig::Real(CallBuiltin("instance_number", qn::noone, double(object)).value));
    }
    std::vector<double> All(int32_t object) {
        std::vector<double> ids;
        for (int32_t i = 0, n = Count(object); i < n; ++i)
            ids.push_back(rig::Real(CallBuiltin("instance_find", qn::noone, double(object), double(i)).value));
        return ids;
    }
    int32_t Enemies() {
        return Count(asset::objEnemyLight) + Count(asset::objEnemyHeavy) + Count(asset::objEnemyScissors);
    }

    // A body and its instance at a place now: the instance is read before the world's next step.
    void Place(double id, double x, double y) {
        Set(id, "phy_position_x", x);
        Set(id, "phy_position_y", y);
        Set(id, "x", x);
        Set(id, "y", y);
        Set(id, "phy_speed_x", 0.0);
        Set(id, "phy_speed_y", 0.0);
    }
    // The car beside the first package of the restaurant's line: the next frame it is picked up.
    double DriveToFirstPackage() {
        const double package = All(asset::objPackage).front();
        Place(Car(), Real(package, "x") + 12, Real(package, "y"));
        return package;
    }
    // The chain's tail, once its own step has seen that it is the tail.
    double Tail() {
        for (double p : All(asset::objPackage))
            if (qn::Truth(Get(p, "canBeDelivered"))) return p;
        return qn::noone;
    }
    // The chain's last package, with the car just beside it, in the middle of the home's delivery
    // area.
    void TowIntoArea(double home, double package) {
        const double area = rig::Real(Get(home, "deliveryArea"));
        const double cx = (Real(area, "bbox_left") + Real(area, "bbox_right")) / 2;
        const double cy = (Real(area, "bbox_top") + Real(area, "bbox_bottom")) / 2;
        Place(package, cx, cy);
        Place(Car(), cx + 30, cy);
    }

    // The texts drawn in the last frame (the main text of each outlined one comes last).
    std::vector<rig::LoggedCall> TextsOfFrame(int64_t frame) const {
        std::vector<rig::LoggedCall> out;
        for (const rig::LoggedCall& c : CallsOf("draw_text_color"))
            if (c.frame == frame) out.push_back(c);
        return out;
    }
    // The last draw of that text in that frame: where the outlined text itself was drawn.
    std::optional<rig::LoggedCall> TextDrawn(const std::string& text, int64_t frame) const {
        std::optional<rig::LoggedCall> found;
        for (const rig::LoggedCall& c : TextsOfFrame(frame))
            if (c.Text(2) == text) found = c;
        return found;
    }
    bool Shows(const std::string& text) const { return TextDrawn(text, Frame()).has_value(); }

    void ExpectReports(uint32_t n) { m_expectedReports += n; }
    // The seed that the game's randomize takes in the games opened from now on: another town.
    void UseSeed(uint32_t seed) { m_seed = seed; }

private:
    uint32_t m_seed = rig::RigOptions{}.seed;
    uint32_t m_reports = 0, m_expectedReports = 0;
};

// The game on the null audio device without its thread, so that a test mixes the sound itself,
// frame by frame, as the mix is measured.
class NullAudioRunRig : public RunRig {
protected:
    void SetUp() override {
        RunRig::SetUp();
        AL_UseNullDevice(true, false);
    }
    void TearDown() override {
        RunRig::TearDown();
        AL_UseNullDevice(false);
    }
};

}  // namespace delivery_run_fixture
