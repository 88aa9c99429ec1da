// Small helpers for value tests: values that release themselves, test arrays, text forms.
#pragma once

#include <cmath>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "runner/runtime/Array.h"
#include "runner/runtime/Error.h"
#include "runner/runtime/MemoryManager.h"
#include "runner/runtime/RValue.h"
#include "runner/runtime/RValue_Text.h"
#include "runner/runtime/RefString.h"

// A value that releases what it holds when the test ends.
struct HeldValue {
    RValue v;
    explicit HeldValue(RValue raw = RValue_MakeUndefined()) : v(raw) {}
    ~HeldValue() { RValue_Free(&v); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
};

inline RValue MakeString(const char* text) {
    RValue v;
    RValue_InitString(&v, text);
    return v;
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
    RValue Value() const {
        RValue v;
        v.pArray = m_array;
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        return v;
    }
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
