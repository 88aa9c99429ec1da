// A small game for the rig's tests of the debug-tools library (debug_tools/): the library's code
// lines as content/game.manifest ships them, its objects at the game's indices, fillers elsewhere.
//   objects: 30 obj_gizmos, 31 the gizmo drawer (both with their own events), 34 the text dud,
//            43 the debug window, 45 the window manager, 46 and 47 two tools that own windows;
//   room 0:  layers "Instances" (0), "Gizmos" (-100) and "Ground" (100); nothing placed.
// The dud, the window and the manager get stand-in events (DebugTools_StandIns.cpp) with only
// what the library reads of them: a dud's `_lines`; a window's `window_bbox`,
// `serialized_properties` and `cleanup_event`, raised with its id at its clean-up, and its
// registering with the manager; the manager's `window_state` (with `open_windows`), `window_list`
// (an array) and the methods `_add_window`, `_remove_window` and `_activate_window`, which only
// records what it was asked to activate.
//
// The fixture points HOME and the XDG folders into the test's own folder, and fails a test whose
// console shows an error line it did not declare with ExpectConsoleError.
#pragma once

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "tests/game/Game_Views_TestSupport.h"
#include "tests/rig/Game_Rig.h"
#include "tests/game/Content_TestSupport.h"

namespace debug_tools_fixture {

constexpr int32_t OBJ_TOOL_A = 46, OBJ_TOOL_B = 47;
constexpr const char* GAME_NAME = "rigdebugtools";

// The library's lines of the game's manifest: its code, script and global rows, or the events of
// the objects it builds.
enum class LibraryPart { CODE, EVENTS };
inline std::string LibraryLines(LibraryPart part) {
    std::ifstream in(std::string(QN_CONTENT_DIR) + "/game.manifest");
    std::string line, out;
    auto has = [&](const char* text) { return line.find(text) != std::string::npos; };
    auto starts = [&](const char* text) { return line.rfind(text, 0) == 0; };
    while (std::getline(in, line)) {
        const bool code = (starts("code ") || starts("script ") || starts("global ")) &&
                          (has("gdt") || has("gizmos") || has("build_tools") || has("dud_show_text"));
        const bool event = starts("event obj_gizmos ") || starts("event __obj_gdt_gizmos_drawer ");
        if (part == LibraryPart::CODE ? code : event) out += line + "\n";
    }
    return out;
}

inline std::string Manifest() {
    std::string m = std::string("game ") + GAME_NAME + "\nwindow 960 540\nspeed 60\n" + LibraryLines(LibraryPart::CODE);
    const char* objects[48] = {};
    objects[asset::obj_gizmos] = "obj_gizmos";
    objects[asset::__obj_gdt_gizmos_drawer] = "__obj_gdt_gizmos_drawer";
    objects[asset::__obj_gdt_dud] = "__obj_gdt_dud";
    objects[asset::__obj_gdt_window] = "__obj_gdt_window";
    objects[asset::__obj_gdt_window_manager] = "__obj_gdt_window_manager";
    objects[OBJ_TOOL_A] = "objToolA";
    objects[OBJ_TOOL_B] = "objToolB";
    for (int i = 0; i < 48; ++i)
        m += std::string("object ") + (objects[i] != nullptr ? objects[i] : "objFill" + std::to_string(i)) + "\n";
    m += LibraryLines(LibraryPart::EVENTS);
    m += "event __obj_gdt_dud create 0 qnl_Object_rigGdtDud_Create_0\n"
         "event __obj_gdt_window create 0 qnl_Object_rigGdtWindow_Create_0\n"
         "event __obj_gdt_window cleanup 0 qnl_Object_rigGdtWindow_CleanUp_0\n"
         "event __obj_gdt_window_manager create 0 qnl_Object_rigGdtManager_Create_0\n"
         "room rmDebug 960 540 60\n"
         "layer rmDebug Instances 0\n"
         "layer rmDebug Gizmos -100\n"
         "layer rmDebug Ground 100\n";
    return m;
}

// The debug objects' own game: every sprite, object, physics and font line of the game's manifest,
// so each object sits at the game's index; the library's code and the sprite stacks'; the events
// of the debug objects, the library's objects and the camera; objToolA (47) and objToolB (48), two
// tools without code, after them. Room 0 (960 x 540) has a physics world, the layers "Instances"
// (0), "Gizmos" (-100) and "Ground" (100), view 0 at 960 x 540, and the camera (id 100001) at the room's centre,
// so the view it centres on itself shows the room as the GUI does: room and GUI coordinates agree.
constexpr int32_t GAME_OBJ_TOOL_A = 47, GAME_OBJ_TOOL_B = 48;
constexpr double GAME_CAMERA_ID = 100001;
inline std::string DebugObjectsManifest() {
    std::ifstream in(std::string(QN_CONTENT_DIR) + "/game.manifest");
    std::string line, assets, events;
    auto starts = [&](const char* text) { return line.rfind(text, 0) == 0; };
    while (std::getline(in, line)) {
        if (starts("texturegroup ") || starts("sprite ") || starts("object ") || starts("physics ") || starts("fontfile "))
            assets += line + "\n";
        for (const char* object : {"__obj_gdt_window ", "__obj_gdt_window_manager ", "__obj_gdt_dud ", "obj_gizmos ",
                                   "__obj_gdt_gizmos_drawer ", "objDebug ", "objDebugFpsMeter ", "objTest ",
                                   "objCamera "})
            if (starts((std::string("event ") + object).c_str())) events += line + "\n";
    }
    std::string m = std::string("game ") + GAME_NAME + "\nwindow 960 540\nspeed 60\n" + LibraryLines(LibraryPart::CODE) +
                    "code qnl_GlobalScript_scrMiscUtils\ncode qnl_GlobalScript_scrSpriteStacking\n";
    for (const char* script : {"RoundToNumber", "DrawSpriteStacked", "DrawSelfStacked"})
        m += std::string("code qnl_Script_") + script + "\nscript qnl_Script_" + script + " qnl_Script_" + script + "\n";
    m += "global qnl_GlobalScript_scrMiscUtils\nglobal qnl_GlobalScript_scrSpriteStacking\n";
    m += assets + "object objToolA\nobject objToolB\n" + events;
    m += "room rmDebug 960 540 60\n"
         "world rmDebug 0 0 0.1\n"
         "layer rmDebug Instances 0\n"
         "layer rmDebug Gizmos -100\n"
         "layer rmDebug Ground 100\n"
         "instance rmDebug objCamera 480 270 layer=Instances\n";
    return m;
}

inline DataFileDesc DebugObjectsGame() {
    DataFileDesc d = ManifestGameWithArt(DebugObjectsManifest());
    GiveEveryRoomTheGameView(&d);
    return d;
}

inline DataFileDesc Game() { return ManifestGame(Manifest()); }

class DebugToolsRig : public rig::GameRig {
protected:
    void SetUp() override {
        rig::GameRig::SetUp();
        const std::string root = folder.Path();
        for (size_t i = 0; i < ENVIRONMENT.size(); ++i) {
            const char* was = std::getenv(ENVIRONMENT[i].name);
            m_savedEnvironment[i] = {was != nullptr, was != nullptr ? was : ""};
            std::filesystem::create_directories(root + ENVIRONMENT[i].folder);
            setenv(ENVIRONMENT[i].name, (root + ENVIRONMENT[i].folder).c_str(), 1);
        }
    }
    void TearDown() override {
        End();
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("ERROR!!!") == std::string::npos) continue;
            bool expected = false;
            for (const std::string& e : m_expectedErrors) expected |= line.find(e) != std::string::npos;
            EXPECT_TRUE(expected) << "an error line no case asked for: " << line;
        }
        for (size_t i = 0; i < ENVIRONMENT.size(); ++i) {
            if (m_savedEnvironment[i].set)
                setenv(ENVIRONMENT[i].name, m_savedEnvironment[i].value.c_str(), 1);
            else
                unsetenv(ENVIRONMENT[i].name);
        }
        rig::GameRig::TearDown();
    }

    void StartGame(const rig::RigOptions& options = {}) { ASSERT_TRUE(Start(Game(), options)) << output; }
    // The debug objects' game, with the camera in Cam and no run yet.
    void StartDebugObjects(const rig::RigOptions& options = {}) {
        ASSERT_TRUE(Start(DebugObjectsGame(), options)) << output;
        SetGlobal("Cam", GAME_CAMERA_ID);
        SetGlobal("Run", qn::noone);
    }

    // A console line holding this text is part of the case.
    void ExpectConsoleError(const std::string& text) { m_expectedErrors.push_back(text); }

    std::string SaveArea() const { return folder.Path() + "/data/" + GAME_NAME + "/"; }
    std::string Bundle() const { return folder.Path() + "/"; }
    static void WriteFile(const std::string& path, const std::string& bytes) { WriteWholeFile(path, bytes); }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A global function of the library, expected to run without an error.
    template <typename... A>
    qn::Value Call(const char* name, const A&... a) {
        rig::ScriptCall call = CallGlobal(name, qn::noone, a...);
        EXPECT_EQ(call.error, "") << name;
        return std::move(call.value);
    }
    // target.method(args...) with the target as self, as `r.get_width()` runs an unbound method.
    template <typename... A>
    rig::ScriptCall Method(const RValue& target, const char* method, const A&... a) {
        const qn::Value callee = Get(target, method);
        ZKObjectBase* self = qn::ObjectOf(target);
        return Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", self);
            qn::CallMethod(callee, self, self, result, a...);
        });
    }
    template <typename... A>
    qn::Value Builtin(const char* name, const A&... a) {
        rig::ScriptCall call = CallBuiltin(name, qn::noone, a...);
        EXPECT_EQ(call.error, "") << name;
        return std::move(call.value);
    }
    static qn::Value Text(const char* text) { return qn::Value::String(text); }
    // new __gdt_Rect(a, b, c, d), and a rectangle's four edges.
    qn::Value NewRect(double x1, double y1, double x2, double y2) {
        rig::ScriptCall made = Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", nullptr);
            qn::New(Global("__gdt_Rect"), nullptr, nullptr, result, x1, y1, x2, y2);
        });
        EXPECT_EQ(made.error, "");
        return std::move(made.value);
    }
    static std::array<double, 4> Edges(const RValue& rect) {
        return {rig::Real(Get(rect, "x1")), rig::Real(Get(rect, "y1")), rig::Real(Get(rect, "x2")),
                rig::Real(Get(rect, "y2"))};
    }
    double Make(int32_t object) { return rig::Real(Builtin("instance_create_depth", 0.0, 0.0, 0.0, double(object))); }
    double Count(int32_t object) { return rig::Real(Builtin("instance_number", double(object))); }

private:
    // HOME and the XDG folders, each pointed at a folder of the test's own while it runs.
    struct Redirected {
        const char* name;
        const char* folder;
    };
    static constexpr std::array<Redirected, 4> ENVIRONMENT = {{{"HOME", "/home"},
                                                               {"XDG_DATA_HOME", "/data"},
                                                               {"XDG_CONFIG_HOME", "/config"},
                                                               {"XDG_CACHE_HOME", "/cache"}}};
    struct Saved {
        bool set = false;
        std::string value;
    };
    std::array<Saved, ENVIRONMENT.size()> m_savedEnvironment;
    std::vector<std::string> m_expectedErrors;
};

}  // namespace debug_tools_fixture
