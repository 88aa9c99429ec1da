// Calls a registered built-in by its name the way compiled code does (through Builtin_CallByIndex),
// with no instance. A fixture inherits BuiltinCalls to call Call/Real/Text/Reported unqualified.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "tests/runtime/ErrorCapture.h"

// Whether a built-in of that name is in the table; a fixture registers a group only when its probe
// row is missing, since registering twice is refused.
inline bool BuiltinRegistered(const char* name) {
    int32_t id = -1;
    return Function_FindId(name, &id);
}

// How many arguments the table's row declares (-1: any number).
inline int32_t DeclaredArgumentCount(int32_t row) {
    const char* name = nullptr;
    int32_t count = 0;
    Function_GetRow(row, &name, nullptr, &count);
    return count;
}

// What Real answers for a built-in that sets no result: 0, or NaN so that "answered nothing" stands
// apart from a real 0. Either way undefined is not converted, which would report an error.
enum class UndefinedResult { AsReal, AsNaN };

template <UndefinedResult kUndefined = UndefinedResult::AsReal>
struct BuiltinCalls {
    // The result is the caller's to free; the argument values are released after the call. A name
    // that is not registered fails the test and answers undefined without calling anything.
    static RValue Call(const char* name, std::vector<RValue> values = {}) {
        int32_t row = -1;
        EXPECT_TRUE(Function_FindId(name, &row)) << name;
        std::vector<RValue*> pointers;
        for (RValue& v : values) pointers.push_back(&v);
        RValue result = RValue_MakeUndefined();
        if (row >= 0) Builtin_CallByIndex(nullptr, nullptr, &result, int32_t(values.size()), row, pointers.data());
        for (RValue& v : values) RValue_Free(&v);
        return result;
    }
    static double Real(const char* name, std::vector<RValue> values = {}) {
        RValue result = Call(name, std::move(values));
        const double undefined = kUndefined == UndefinedResult::AsNaN ? std::nan("") : 0;
        const double d = RValue_Kind(&result) == VALUE_UNDEFINED ? undefined : RValue_ToReal(&result);
        RValue_Free(&result);
        return d;
    }
    static std::string Text(const char* name, std::vector<RValue> values = {}) {
        RValue result = Call(name, std::move(values));
        std::string text = RValue_Kind(&result) == VALUE_STRING ? ZKGetString(&result, 0) : "<not a string>";
        RValue_Free(&result);
        return text;
    }
    // The error the call reported, or "" when it reported none.
    static std::string Reported(const char* name, std::vector<RValue> values = {}) {
        return ReportedBy([&] {
            RValue result = Call(name, std::move(values));
            RValue_Free(&result);
        });
    }
};

// Calls the row's handler straight with the values as they are, no copy first, for tests of what a
// handler itself does; the values stay the caller's and the result is the caller's to free. A name
// that is not registered fails the test and answers undefined.
inline RValue CallBuiltinHandler(const char* name, std::vector<RValue> values = {}, ZKObjectBase* self = nullptr,
                                 ZKObjectBase* other = nullptr) {
    int32_t id = -1;
    EXPECT_TRUE(Function_FindId(name, &id)) << name;
    BuiltinHandler handler = nullptr;
    if (id >= 0) Function_GetRow(id, nullptr, &handler, nullptr);
    RValue result = RValue_MakeUndefined();
    if (handler != nullptr) handler(&result, self, other, int32_t(values.size()), values.empty() ? nullptr : values.data());
    return result;
}

// As CallBuiltinHandler, for values made for this call alone: they are released after it.
inline RValue CallBuiltinHandlerOwning(const char* name, std::vector<RValue> values) {
    RValue result = CallBuiltinHandler(name, values);
    for (RValue& v : values) RValue_Free(&v);
    return result;
}

// As CallBuiltinHandlerOwning; the result as a real, or ifUndefined when the handler set none.
inline double CallBuiltinHandlerReal(const char* name, std::vector<RValue> values, double ifUndefined) {
    RValue result = CallBuiltinHandlerOwning(name, std::move(values));
    const double d = RValue_Kind(&result) == VALUE_UNDEFINED ? ifUndefined : RValue_ToReal(&result);
    RValue_Free(&result);
    return d;
}
