// A fixture for the string and array built-ins: the script-object fixture (collected reports that
// answer "continue", so a built-in goes on after a report as it does in a game) with the string
// and array rows registered, and helpers that call a built-in by name with plain C++ values.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "runner/library/values/Function_Array.h"
#include "runner/library/math/Function_Math.h"
#include "runner/library/values/Function_String.h"
#include "runner/runtime/values/Array.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/runtime/Script_Object_TestSupport.h"

class StringArrayTest : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        // The whole library's rows, in their group order: kit code anywhere in this test program
        // links against all of them.
        Math_RegisterBuiltins();
    }

    // Calls the built-in; the values are released afterwards (the result is the caller's).
    static HeldValue* Run(const char* name, std::vector<RValue> values, HeldValue* result) {
        Call(name, &result->value, values);
        for (RValue& v : values) RValue_Free(&v);
        return result;
    }
    static std::string Text(const char* name, std::vector<RValue> values) {
        HeldValue result;
        Run(name, std::move(values), &result);
        return RValue_Kind(&result.value) == VALUE_STRING ? StringText(result.value) : "<kind " + std::to_string(RValue_Kind(&result.value)) + ">";
    }
    static double Real(const char* name, std::vector<RValue> values) {
        HeldValue result;
        Run(name, std::move(values), &result);
        return RValue_Kind(&result.value) == VALUE_REAL ? result.value.val : -12345;
    }

    static RValue S(const char* text) { return MakeString(text); }
    static RValue N(double d) { return RValue_MakeReal(d); }

    // A new array (count 1, held by the value) of reals and strings given as values.
    static RValue NewArray(std::initializer_list<RValue> items) {
        RValue v = RValue_MakeUndefined();
        v.kind = VALUE_ARRAY;
        v.pArray = Array_Create();
        Array_Grow(v.pArray, int32_t(items.size()));
        int32_t i = 0;
        for (const RValue& item : items) v.pArray->elements[i++] = item;
        return v;
    }
    // A value over the same array with a count of its own.
    static RValue Share(const RValue& array) {
        RValue v = RValue_MakeUndefined();
        RValue_InitCopy(&v, &array);
        return v;
    }
    // The text form, as string() would give it ("[ 1,2 ]").
    static std::string Form(const RValue& v) { return TextForm(v); }
    // Forgets the reports so far; a game that reported once ends and shows no more, so each case
    // of a table starts a fresh one.
    static void NewGame() {
        Error_ResetForTest();
        CollectedReports().clear();
    }
    // True when the one collected report contains the text; the error then counts as announced.
    static bool OnlyReport(const std::string& text) {
        if (CollectedReports().size() != 1 || CollectedReports()[0].find(text) == std::string::npos) return false;
        ErrorWatch::Acknowledge(text);
        return true;
    }
};
