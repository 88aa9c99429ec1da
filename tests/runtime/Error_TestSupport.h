// Shared set-up for tests of error reporting: every reporter, console and option state they touch
// starts from its default and is put back afterwards, since all runtime tests share one process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runner/extensions/ErrorDialog.h"
#include "runner/instances/Event_Context.h"
#include "runner/instances/Object_Names.h"
#include "runner/runtime/Error.h"
#include "runner/startup/Options.h"
#include "runner/startup/Run_Exit.h"
#include "runner/startup/Run_Main.h"

inline void ResetErrorReporting() {
    Error_ResetForTest();
    RoomTarget = ROOM_TARGET_NONE;
    Run_ClearQuit();
    Runner_Options() = RunnerOptions();
    ErrorDialog_SetHandler(nullptr);
    CurrentEventContext = EventContext();
    Object_ClearNames();
}

class ErrorReportingTest : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorReporting(); }
    void TearDown() override { ResetErrorReporting(); }
};

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qn-error-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
        std::fclose(f);
    }
    return text;
}
