// A fixture for the library's built-ins: the struct and method fixture of the runtime tests with
// the math registrar's rows added, the generator at seed 0, the default epsilon, and helpers that
// call a built-in by name the way compiled code does (through Builtin_CallByIndex).
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runner/library/math/Function_Math.h"
#include "runner/library/math/Random.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"

class LibraryTest : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        Math_RegisterBuiltins();
        Random_SetSeed(0);
        Random_SetSeedReadOnly(false);
        Math_SetEpsilon(1e-05);
    }
    void TearDown() override {
        for (RValue& v : MadeStrings()) RValue_Free(&v);
        MadeStrings().clear();
        Math_SetEpsilon(1e-05);
        Random_SetSeedReadOnly(false);
        Error_SetSuppressed(false);
        Error_ClearSuppressedError();
        ScriptObjectTest::TearDown();
    }

    static constexpr double NOT_A_REAL = -12345.678;

    // The built-in's result when it is a real; NOT_A_REAL otherwise.
    static double Real(const char* name, std::vector<RValue> values) {
        HeldValue result;
        Call(name, &result.value, std::move(values));
        return RValue_Kind(&result.value) == VALUE_REAL ? result.value.val : NOT_A_REAL;
    }

    // The text of the error the call reported inside a try block; "" when none.
    static std::string ReportOf(const char* name, std::vector<RValue> values) {
        return ReportedBy([&] {
            HeldValue result;
            Call(name, &result.value, values);
        });
    }

    static RValue R(double d) { return RValue_MakeReal(d); }
    // A string the fixture releases when the case ends; callers only borrow it.
    static RValue S(const char* text) {
        RValue v = RValue_MakeUndefined();
        RValue_InitString(&v, text);
        MadeStrings().push_back(v);
        return v;
    }
    static std::vector<RValue>& MadeStrings() {
        static std::vector<RValue> made;
        return made;
    }
    static double Nan() { return std::numeric_limits<double>::quiet_NaN(); }
    static double Inf() { return std::numeric_limits<double>::infinity(); }
};
