// Shared set-up for tests of error reporting: every reporter, console and setting they touch
// starts from its default and is put back afterwards, since all runtime tests share one process.
// Nothing above the runtime is linked here, so every hook stays at its default.
#pragma once

#include <gtest/gtest.h>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "tests/runtime/TempFolder.h"

inline void ResetErrorReporting() {
    Error_ResetForTest();
    Runtime_Settings() = RuntimeSettings();
    Runtime_ResetHooks();
    ErrorDialog_SetHandler(nullptr);
}

class ErrorReportingTest : public ::testing::Test {
protected:
    void SetUp() override { ResetErrorReporting(); }
    void TearDown() override { ResetErrorReporting(); }
};
