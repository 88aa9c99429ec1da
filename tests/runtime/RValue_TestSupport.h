// Small helpers for value tests: values of a given kind, test arrays, text forms. Values that
// release themselves are HeldValue (RValue.h).
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"

// A value of the kind with a zero payload.
inline RValue WithKind(uint32_t kind) {
    RValue v = RValue_MakeUndefined();
    v.kind = kind;
    return v;
}

inline RValue Ref(int32_t n) {
    RValue v = WithKind(VALUE_REF);
    v.v32 = n;
    return v;
}

// A value over the array that takes no count.
inline RValue ArrayValue(RefDynamicArrayOfRValue* array) {
    RValue v = WithKind(VALUE_ARRAY);
    v.pArray = array;
    return v;
}

inline RValue MakeString(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
}

// Copies of the values, each the caller's to free (a call's arguments, which the call releases).
inline std::vector<RValue> CopiedValues(const std::vector<RValue>& values) {
    std::vector<RValue> copies;
    for (const RValue& v : values) {
        RValue copy = RValue_MakeUndefined();
        RValue_InitCopy(&copy, &v);
        copies.push_back(copy);
    }
    return copies;
}

// A string value whose record has no text, as a missing text is stored.
inline RValue MakeNullString() {
    RValue v;
    RValue_InitString(&v, nullptr);
    return v;
}

inline std::string StringText(const RValue& v) {
    return v.pRefString != nullptr && v.pRefString->text != nullptr ? v.pRefString->text : "<null>";
}

inline std::string TextForm(const RValue& v) {
    ScopedTextBuffer buffer;
    TextBuffer_AppendValue(buffer.Get(), &v);
    return buffer.Text();
}

// An array the test owns (the collector would own it in the runner). The items' references pass
// to the array.
class TestArray {
public:
    TestArray(std::initializer_list<RValue> items) : m_array(new RefDynamicArrayOfRValue) {
        m_array->length = static_cast<int32_t>(items.size());
        if (items.size() > 0) m_array->elements = static_cast<RValue*>(QN_CALLOC(items.size() * sizeof(RValue)));
        int32_t i = 0;
        for (const RValue& item : items) m_array->elements[i++] = item;
    }
    ~TestArray() {
        for (int32_t i = 0; i < m_array->length; ++i) RValue_Free(&m_array->elements[i]);
        QN_FREE(m_array->elements);
        m_array->elements = nullptr;
        m_array->length = 0;
        delete m_array;
    }
    TestArray(const TestArray&) = delete;
    TestArray& operator=(const TestArray&) = delete;

    RefDynamicArrayOfRValue* Get() const { return m_array; }
    // A value over the array that takes no count: the caller decides whether it owns one.
    RValue Value() const { return ArrayValue(m_array); }
    // A value that holds a count of the array.
    RValue CountedValue() const {
        m_array->IncRef();
        return Value();
    }

private:
    RefDynamicArrayOfRValue* m_array;
};

// Same kind and same payload as the kind reads it (NaN equals NaN; strings compare their texts).
inline ::testing::AssertionResult SameValue(const RValue& actual, const RValue& expected) {
    uint32_t kind = RValue_Kind(&actual);
    if (kind != RValue_Kind(&expected))
        return ::testing::AssertionFailure() << "kind " << kind << ", expected " << RValue_Kind(&expected);
    bool same = true;
    switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            same = std::isnan(expected.val) ? std::isnan(actual.val) : actual.val == expected.val;
            break;
        case VALUE_INT32: same = actual.v32 == expected.v32; break;
        case VALUE_INT64: same = actual.v64 == expected.v64; break;
        case VALUE_STRING: same = StringText(actual) == StringText(expected); break;
        default: same = actual.v64 == expected.v64; break;
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "payload " << TextForm(actual) << ", expected " << TextForm(expected);
}

// Raises the suppression switch for a scope: reports only set a flag and return, so a test can
// follow the path an operator takes after a report that does not throw.
class SuppressedReports {
public:
    SuppressedReports() {
        Error_ClearSuppressedError();
        Error_SetSuppressed(true);
    }
    ~SuppressedReports() {
        Error_SetSuppressed(false);
        Error_ClearSuppressedError();
    }
    SuppressedReports(const SuppressedReports&) = delete;
    SuppressedReports& operator=(const SuppressedReports&) = delete;
    bool Reported() const { return Error_SuppressedErrorOccurred(); }
};
