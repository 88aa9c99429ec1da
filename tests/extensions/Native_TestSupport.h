// A fixture for native extensions: the start-up fixture with a game folder (the bundle area) and a
// save area in its temporary folder, the debug and external built-ins registered, the main and
// debug consoles collected, and the test libraries the build makes shipped into the game folder
// under whatever names a case needs. Every case ends with no native function left.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runner/extensions/Function_Debug.h"
#include "runner/extensions/native/Native_Functions.h"
#include "runner/library/files/File_Area.h"
#include "tests/extensions/Platform_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/File_Area_Folders.h"

class NativeFixture : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        m_game = folder.Path() + "/game";
        std::filesystem::create_directories(m_game);
        UseFileAreaFolders(m_game, folder.Path() + "/data", "quennet-native");
        Debug_RegisterBuiltins();
        External_RegisterBuiltins();
        m_savedMain = MainConsole, m_savedDebug = DebugConsole;
        MainConsole = &m_main, DebugConsole = &m_debug;
    }
    void TearDown() override {
        DLL_FreeAll();
        MainConsole = m_savedMain, DebugConsole = m_savedDebug;
        FileArea_Reset();
        unsetenv("XDG_DATA_HOME");
        StartupFixture::TearDown();
    }

    // Copies build `mark` (1 or 2) of the test library into the game folder under that name.
    void Ship(const std::string& name, int mark = 1) const {
        const std::string built = std::string(QN_NATIVE_TEST_DIR) + "/libqn_native_test_" + std::to_string(mark) + ".so";
        const std::filesystem::path target = std::filesystem::path(m_game) / name;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(built, target, std::filesystem::copy_options::overwrite_existing);
    }

    // DLL_Define of a function of the shipped library with argument kinds (1: a text).
    static int32_t Define(const char* function, const std::vector<int32_t>& kinds, bool textResult = false,
                          const char* library = "native.so") {
        return DLL_Define(library, function, 0, int32_t(kinds.size()), kinds.data(), textResult);
    }
    // The call's result; the caller frees it.
    static RValue CallNative(int32_t index, std::vector<RValue> values = {}) {
        RValue result = RValue_MakeUndefined();
        DLL_Call(nullptr, nullptr, index, int32_t(values.size()), values.empty() ? nullptr : values.data(), &result);
        return result;
    }
    static double CallReal(int32_t index, std::vector<RValue> values = {}) {
        RValue result = CallNative(index, std::move(values));
        const double real = RValue_Kind(&result) == VALUE_REAL ? result.val : -999999;
        RValue_Free(&result);
        return real;
    }
    static std::vector<RValue> Reals(int count, double first = 1) {
        std::vector<RValue> values;
        for (int i = 0; i < count; ++i) values.push_back(RValue_MakeReal(first + i));
        return values;
    }

    std::string MainText() const { return m_main.Text(); }
    std::string DebugText() const { return m_debug.Text(); }

    std::string m_game;
    CollectingConsole m_main, m_debug;
    tagIConsole* m_savedMain = nullptr;
    tagIConsole* m_savedDebug = nullptr;
};
