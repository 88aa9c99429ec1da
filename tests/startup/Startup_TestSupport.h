// Set-up shared by the start-up tests: a fresh temporary folder, a writer-made data file in it,
// and a run of the whole pass loop with its output captured. Every case starts and ends from
// empty tables and default options, and fails on an error shown that it did not announce with
// ExpectError.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/input/IO_Main.h"
#include "runner/input/IO_Update.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Runner_Startup.h"
#include "runner/startup/Services.h"
#include "runner/startup/Tags.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tests/startup/Error_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/Code_Tables.h"

// The exit code of a pass ended by closing its window, as its "###game_end###254" line says.
constexpr int CLOSED_WINDOW = 254;

class StartupFixture : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        CleanTables();
    }
    void TearDown() override {
        Services_Record(false);
        Runner_ResetServices();
        CleanTables();
        InstanceObjectFixture::TearDown();
    }
    static void CleanTables() {
        Room_DeleteInstances();
        Room_FreeAll();
        Object_InitTable();
        Script_FreeAll();
        Tags_Free();
        FreeLoadedCode();
        ResetErrorReporting();
    }

    std::string Write(const DataFileDesc& desc, const std::string& name = "game.win") {
        const std::string path = folder.Path() + "/" + name;
        std::string error;
        EXPECT_TRUE(DataFile_WriteFile(desc, path, &error)) << error;
        return path;
    }
    static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // A -playback file of one raw record per frame, each made from the frame state the set-up leaves.
    std::string Recording(const std::vector<void (*)(IOFrameInput&)>& frames) {
        const std::string path = folder.Path() + "/drive.rec";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        for (auto set : frames) {
            IO_ResetAll();
            set(IO_Frame());
            uint8_t record[IO_RAW_FRAME_BYTES];
            IO_WriteRawFrame(record);
            std::fwrite(record, 1, sizeof record, f);
        }
        std::fclose(f);
        IO_ResetAll();
        return path;
    }

    // Runs the pass loop on the command line; answers the exit code and keeps what it printed.
    int Run(const std::string& commandLine) {
        testing::internal::CaptureStdout();
        const int code = Runner_Main("quennet " + commandLine, folder.Path());
        output = testing::internal::GetCapturedStdout();
        return code;
    }
    // True when the output holds the text; an error shown with that text then counts as announced.
    bool Printed(const std::string& text) const {
        if (output.find(text) == std::string::npos) return false;
        ErrorWatch::Acknowledge(text);
        return true;
    }

    TempFolder folder;
    std::string output;
};

// The clock the loop's tests give the runner: every reading moves it on by a microsecond and a
// wait moves it by the time waited, so pacing is exact and no test waits for real time. Fixtures
// set `now` in their set-up. The runner's own threads (the audio device's mixer) read it too.
struct FakeClock {
    static inline std::atomic<int64_t> now = 0;
    static int64_t Now() { return ++now; }
    static void Wait(int64_t us) { now += us; }
};

// A whole pass loop in a test: the window off-screen (SDL's dummy video driver), the fake clock,
// and the frame hooks empty before and after. Fixtures that need a real window (or none of the
// loop) start from StartupFixture instead.
class PassFixture : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        setenv("SDL_VIDEODRIVER", "dummy", 1);  // never a real window, even on a desktop
        FakeClock::now = 0;
        Timing_SetBackend(TimingBackend{FakeClock::Now, FakeClock::Wait});
        Run_ResetFrameHooks();
    }
    void TearDown() override {
        Run_ResetFrameHooks();
        Timing_SetBackend(Timing_SystemBackend());
        Timing_Init();
        unsetenv("SDL_VIDEODRIVER");
        StartupFixture::TearDown();
    }
};
