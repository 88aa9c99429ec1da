// A fixture for data-structure tests: empty ds tables, empty object tables, the ds built-ins
// registered, a deterministic random source that counts its draws, and the main console captured.
#pragma once

#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Object_TestSupport.h"

class DsFixture : public ObjectFixture {
protected:
    void SetUp() override {
        Ds_ResetForTest();
        ObjectFixture::SetUp();
        if (!BuiltinRegistered("ds_exists")) Ds_RegisterBuiltins();
        s_draws = 0;
        s_state = 12345;
        Ds_SetRandomSource(&NextWord);
        m_savedMain = MainConsole;
        MainConsole = &m_console;
    }
    void TearDown() override {
        MainConsole = m_savedMain;
        Ds_ResetForTest();
        m_strings.clear();
        ObjectFixture::TearDown();
    }

    // A small linear congruential source; tests only need it fixed and countable.
    static uint32_t NextWord() {
        ++s_draws;
        s_state = s_state * 1664525u + 1013904223u;
        return s_state;
    }

    // Calls the registered built-in with the arguments (borrowed); the fixture keeps the result
    // alive until the case ends.
    RValue Call(const char* name, std::initializer_list<RValue> arguments = {}) {
        RValue result = CallBuiltinHandler(name, std::vector<RValue>(arguments));
        m_strings.emplace_back(result);
        return result;
    }
    // The handle a create built-in answers.
    static int32_t Handle(const RValue& v) { return RValue_ToInt32(&v); }
    static RValue R(double d) { return RValue_MakeReal(d); }
    // A string value that lives as long as the fixture.
    RValue S(const char* text) {
        m_strings.emplace_back();
        RValue_InitString(&m_strings.back().value, text);
        return m_strings.back().value;
    }
    // Calls with the reporter suppressed, so the built-in returns and its result can be read.
    RValue CallSuppressed(const char* name, std::initializer_list<RValue> arguments = {}) {
        Error_SetSuppressed(true);
        RValue result = Call(name, arguments);
        Error_SetSuppressed(false);
        EXPECT_TRUE(Error_SuppressedErrorOccurred()) << name;
        Error_ClearSuppressedError();
        return result;
    }
    std::string Console() const { return m_console.Text() != nullptr ? m_console.Text() : ""; }

    static inline uint32_t s_state = 0;
    static inline int64_t s_draws = 0;

private:
    TErrStreamConsole m_console;
    tagIConsole* m_savedMain = nullptr;
    std::deque<HeldValue> m_strings;
};

inline std::string Text(const RValue& v) { return TextOf(v); }
