// Shared set-up for tests of error reporting as the runner wires it: the runtime's hooks filled as
// start-up fills them, and every reporter, option and context they touch put back to its default.
#pragma once

#include <gtest/gtest.h>

#include "runner/input/Window_Messages.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/objects/Object_Names.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/startup/Options.h"
#include "runner/startup/Startup_Floor.h"
#include "tests/runtime/TempFolder.h"

inline void ResetErrorReporting() {
    Error_ResetForTest();
    RoomTarget = ROOM_TARGET_NONE;
    Run_ClearQuit();
    Runner_Options() = RunnerOptions();
    Runtime_Settings() = RuntimeSettings();
    Runtime_ResetHooks();
    Runner_InstallHooks();
    ErrorDialog_SetHandler(nullptr);
    CurrentEventContext = EventContext();
    Object_ClearNames();
}

class ErrorReportingTest : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorReporting(); }
    void TearDown() override { ResetErrorReporting(); }
};
