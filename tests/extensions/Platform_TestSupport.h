// A fixture for the platform area's built-ins: the library fixture with the whole area registered,
// fresh save and bundle areas in a temporary folder, the main and debug consoles collected, and
// the URL opener replaced by one that records what it is given.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/desktop/Desktop_Open.h"
#include "runner/extensions/Function_Platform.h"
#include "runner/extensions/Function_PlatformOther.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "tests/library/Library_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tests/support/Collecting_Console.h"
#include "tests/support/File_Area_Folders.h"

inline std::vector<std::string>& OpenedUrls() {
    static std::vector<std::string> opened;
    return opened;
}

inline bool RecordUrl(const char* url, std::string*) {
    OpenedUrls().push_back(url);
    return true;
}

class PlatformTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Platform_RegisterBuiltins();
        Win8_RegisterBuiltins();
        m_bundle = m_root.Path() + "/game";
        std::filesystem::create_directories(m_bundle);
        UseFileAreaFolders(m_bundle, m_root.Path() + "/data");
        m_savedMain = MainConsole, m_savedDebug = DebugConsole;
        MainConsole = &m_main, DebugConsole = &m_debug;
        OpenedUrls().clear();
        desktop::SetUrlOpener(RecordUrl);
    }
    void TearDown() override {
        desktop::SetUrlOpener(nullptr);
        MainConsole = m_savedMain, DebugConsole = m_savedDebug;
        FileArea_Reset();
        unsetenv("XDG_DATA_HOME");
        LibraryTest::TearDown();
    }

    std::string MainText() const { return m_main.Text(); }
    std::string DebugText() const { return m_debug.Text(); }
    std::string Bundle() const { return m_bundle + "/"; }
    static void WriteFile(const std::string& path, const std::string& bytes) { WriteWholeFile(path, bytes); }

    // The built-in's result as text; "<not a string>" for any other kind.
    static std::string Text(const char* name, std::vector<RValue> values) {
        HeldValue result;
        Call(name, &result.value, std::move(values));
        if (RValue_Kind(&result.value) != VALUE_STRING) return "<not a string>";
        return ZKGetString(&result.value, 0);
    }
    static bool IsUndefined(const char* name, std::vector<RValue> values) {
        HeldValue result;
        Call(name, &result.value, std::move(values));
        return RValue_Kind(&result.value) == VALUE_UNDEFINED;
    }

    TempFolder m_root;
    std::string m_bundle;
    CollectingConsole m_main, m_debug;
    tagIConsole* m_savedMain = nullptr;
    tagIConsole* m_savedDebug = nullptr;
};
