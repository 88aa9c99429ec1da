// A game for the rig's tests of the menu room: objMainMenu (8), objQuiboBurgerLogo (13) and
// objHighscores (15) with their own code and DrawTextOutlined, objRookjam (29, persistent) bare, the
// other objects fillers; one 960 x 540 room holding the menu and the logo at (480, 90). Stand-ins
// (Delivery_Menu_StandIns.cpp) take the places of what lies outside the menu:
//   StartNewRun counts its calls in the global rigRunStarts;
//   InitRookjam counts its calls in rigSignIns and makes a bare objRookjam when none exists (the
//   test sets its `initialized`);
//   RookjamGetScores counts its calls in rigScoreFetches and keeps the screen's callback in
//   rigScoresCallback, for the test to answer with Answer(...) when it likes.
// Frames log draw_text_color, the draw_set_ built-ins and show_debug_message, so a test reads every
// text drawn with its place, colour and alignment. The site's settings (rookjam.ini) are written
// into the game's save area by the test that needs them and removed after it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "content/Game_Assets.h"
#include "runner/runtime/errors/Error.h"
#include "tests/rig/Game_Rig.h"
#include "tests/game/Content_TestSupport.h"

namespace delivery_menu_fixture {

constexpr int32_t VK_TAB = int32_t(qn::vk_tab), VK_ESCAPE = int32_t(qn::vk_escape), VK_SPACE = int32_t(qn::vk_space);
constexpr int32_t VK_N = 78, VK_Y = 89;
constexpr double OUTLINE = 0x252426;
enum MenuState { MENU_ASK_SIGN_IN = 0, MENU_SIGNING_IN = 1, MENU_SIGNED_IN = 2, MENU_OFFLINE = 3 };

inline std::string Manifest() {
    std::string m =
        "game rigmenu\n"
        "window 960 540\n"
        "speed 60\n"
        "code qnl_GlobalScript_scrMiscUtils\n"
        "code qnl_GlobalScript_rigMenuStandIns\n"
        "code qnl_Script_DrawTextOutlined\n"
        "script qnl_Script_DrawTextOutlined qnl_Script_DrawTextOutlined\n"
        "global qnl_GlobalScript_scrMiscUtils\n"
        "global qnl_GlobalScript_rigMenuStandIns\n"
        "sprite sprLogo 64 32 origin=32,16\n";
    const std::pair<int32_t, const char*> named[] = {
        {asset::objMainMenu, "objMainMenu"},
        {asset::objQuiboBurgerLogo, "objQuiboBurgerLogo sprite=sprLogo invisible"},
        {asset::objHighscores, "objHighscores"},
        {asset::objRookjam, "objRookjam persistent"}};
    for (int32_t i = 0; i <= asset::objRookjam; ++i) {
        std::string line = "objFill" + std::to_string(i);
        for (const auto& [index, text] : named)
            if (index == i) line = text;
        m += "object " + line + "\n";
    }
    m += "event objMainMenu create 0 qnl_Object_objMainMenu_Create_0\n"
         "event objMainMenu step 0 qnl_Object_objMainMenu_Step_0\n"
         "event objMainMenu draw 64 qnl_Object_objMainMenu_Draw_64\n"
         "event objQuiboBurgerLogo step 0 qnl_Object_objQuiboBurgerLogo_Step_0\n"
         "event objHighscores create 0 qnl_Object_objHighscores_Create_0\n"
         "event objHighscores draw 64 qnl_Object_objHighscores_Draw_64\n"
         "room rmMenu 960 540 60\n"
         "layer rmMenu Instances 0\n"
         "instance rmMenu objMainMenu 0 0 layer=Instances\n"
         "instance rmMenu objQuiboBurgerLogo 480 90 layer=Instances\n";
    return m;
}

inline DataFileDesc Game() { return ManifestGame(Manifest()); }

// One text as DrawTextOutlined drew it: the copy in the text's own colour, with the alignment and
// font in force.
struct DrawnText {
    double x = 0, y = 0;
    std::string text;
    double colour = 0;
    double halign = 0, valign = 0, font = -1, alpha = 1;
};

class MenuRig : public rig::GameRig {
protected:
    void TearDown() override {
        if (Running()) {
            EXPECT_EQ(Error_ReportCount(), m_reports) << "last error: " << Error_LastText();
        }
        rig::GameRig::TearDown();
        std::filesystem::remove(SettingsPath());
    }

    // The game started and its first frame run: the menu's Create and first step are behind it.
    bool Open() {
        rig::RigOptions options;
        options.logged = {"draw_text_color", "draw_set_", "show_debug_message"};
        ClearCalls();
        if (!Start(Game(), options)) return false;
        m_reports = Error_ReportCount();
        Step();
        return true;
    }

    // Ends a game of a table's case: no error may have been reported in it.
    void Close() {
        EXPECT_EQ(Error_ReportCount(), m_reports) << "last error: " << Error_LastText();
        End();
    }

    static std::string SettingsPath() {
        const char* data = std::getenv("XDG_DATA_HOME");
        return std::string(data != nullptr ? data : "") + "/rigmenu/rookjam.ini";
    }
    // Settings with the site's credentials, so the player can sign in.
    static void WriteSiteSettings() {
        std::filesystem::create_directories(std::filesystem::path(SettingsPath()).parent_path());
        std::ofstream(SettingsPath()) << "[site]\naddress=http://127.0.0.1:9\n"
                                         "client_id=3f2a1b4c-5d6e-4f70-8a9b-0c1d2e3f4a5b\n";
    }

    // The keys held down for one frame (pressed in it), then let go.
    void Press(std::initializer_list<int32_t> keys) {
        for (int32_t k : keys) KeyDown(k);
        Step();
        for (int32_t k : keys) KeyUp(k);
    }

    static double Menu() { return FirstOf(asset::objMainMenu); }
    static double State() { return rig::Real(Get(Menu(), "state")); }
    static double Counter(const char* name) { return rig::Real(Global(name)); }
    double Instances(int32_t object) {
        return rig::Real(CallBuiltin("instance_number", qn::noone, double(object)).value);
    }
    // The site client says its sign-in ended.
    void SiteClientReady() { Set(FirstOf(asset::objRookjam), "initialized", qn::Value::Bool(true)); }

    // The texts drawn since the log was last cleared, in order.
    std::vector<DrawnText> Texts() const {
        std::vector<DrawnText> texts;
        DrawnText state;
        for (const rig::LoggedCall& call : Calls()) {
            if (call.name == "draw_set_halign") state.halign = call.Arg(0);
            else if (call.name == "draw_set_valign") state.valign = call.Arg(0);
            else if (call.name == "draw_set_font") state.font = call.Arg(0);
            else if (call.name == "draw_set_alpha") state.alpha = call.Arg(0);
            else if (call.name == "draw_text_color" && call.Arg(3) != OUTLINE) {
                DrawnText t = state;
                t.x = call.Arg(0);
                t.y = call.Arg(1);
                t.text = call.Text(2);
                t.colour = call.Arg(3);
                texts.push_back(t);
            }
        }
        return texts;
    }
    // The texts one frame draws.
    std::vector<DrawnText> FrameTexts() {
        ClearCalls();
        Step();
        return Texts();
    }

    // The screen's pending callback called with Score-like structs {name, scr}, one per entry.
    void Answer(const std::vector<std::pair<std::string, double>>& entries) {
        qn::Value list = qn::NewArray(nullptr, nullptr);
        int32_t i = 0;
        for (const auto& [name, scr] : entries) {
            const qn::VariableLink nameField("name"), scoreField("scr");
            qn::SetElement(list, i++,
                           qn::NewStruct({{nameField, qn::Value::String(name.c_str())}, {scoreField, qn::Value(scr)}}),
                           nullptr);
        }
        const qn::Value callback = Global("rigScoresCallback");
        const rig::ScriptCall answered = Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", nullptr);
            qn::CallMethod(callback, nullptr, nullptr, result, list);
        });
        EXPECT_EQ(answered.error, "");
    }

private:
    uint32_t m_reports = 0;
};

}  // namespace delivery_menu_fixture
