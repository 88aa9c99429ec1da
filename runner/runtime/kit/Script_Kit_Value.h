// Values and arguments of compiled script code: a value that releases what it holds when its scope
// ends and cannot be copied by accident, and argument access that reads undefined for an argument
// the caller left out.
#pragma once

#include <cstdint>
#include <utility>

#include "runner/runtime/values/RValue.h"

namespace qn {

// The one undefined value that missing arguments read as.
const RValue& Undefined();

// True for the kinds whose release does something: strings and arrays (counted) and pointers
// (a pointer value may own its object).
inline bool NeedsRelease(const RValue& v) {
    const uint32_t kind = RValue_Kind(&v);
    return kind >= VALUE_STRING && kind <= VALUE_PTR;
}

// A value owned by one scope of compiled code. Copying is explicit (Copy, Set); moving hands the
// value on and leaves undefined behind. Converts to RValue& so it goes wherever the runtime takes
// a value; never copy that RValue out by hand (it would share the value without a count).
class Value {
public:
    Value() : m_v(RValue_MakeUndefined()) {}
    explicit Value(double d) : m_v(RValue_MakeReal(d)) {}
    ~Value() { Release(); }

    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    Value(Value&& other) noexcept : m_v(other.m_v) { other.m_v = RValue_MakeUndefined(); }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Release();
            m_v = other.m_v;
            other.m_v = RValue_MakeUndefined();
        }
        return *this;
    }

    // Makers for the other kinds.
    static Value Bool(bool b) { return Value(RValue_MakeBool(b)); }
    static Value Int32(int32_t i) { return Value(RValue_MakeInt32(i)); }
    static Value Int64(int64_t i) { return Value(RValue_MakeInt64(i)); }
    static Value Null() { return Value(RValue_MakeNull()); }
    // A string holding its own copy of the text.
    static Value String(const char* text);
    // Takes over v without taking a count: v's count now belongs to the new value.
    static Value Adopt(const RValue& v) { return Value(v); }

    // A second holder of the same value (counts taken).
    Value Copy() const { return Value::CopyOf(m_v); }
    static Value CopyOf(const RValue& v);

    // This value becomes a copy of v (counts taken, the old value released).
    Value& Set(const RValue& v);
    Value& Set(double d) {
        Release();
        m_v = RValue_MakeReal(d);
        return *this;
    }
    // Releases the value and leaves undefined.
    void Clear() {
        Release();
        m_v = RValue_MakeUndefined();
    }
    // Hands the value and its count to the caller, leaving undefined.
    RValue Detach() {
        RValue v = m_v;
        m_v = RValue_MakeUndefined();
        return v;
    }

    RValue* Ptr() { return &m_v; }
    const RValue& Get() const { return m_v; }
    operator RValue&() { return m_v; }
    operator const RValue&() const { return m_v; }
    uint32_t Kind() const { return RValue_Kind(&m_v); }

    // The in-place operators of script code (+=, -=, *=, /=, %=); they report as the runtime does.
    Value& operator+=(const RValue& r);
    Value& operator-=(const RValue& r);
    Value& operator*=(const RValue& r);
    Value& operator/=(const RValue& r);
    Value& operator%=(const RValue& r);

private:
    explicit Value(const RValue& v) : m_v(v) {}
    void Release() {
        if (NeedsRelease(m_v)) ReleaseSlow();
    }
    void ReleaseSlow();

    RValue m_v;
};

// A string constant of compiled code: its record is made on first use and never freed, so reading
// it costs no allocation after the first time. Declare it at namespace scope.
class ConstString {
public:
    explicit constexpr ConstString(const char* text) : m_text(text) {}
    ConstString(const ConstString&) = delete;
    ConstString& operator=(const ConstString&) = delete;

    operator const RValue&() const { return Get(); }
    const RValue& Get() const;
    const char* Text() const { return m_text; }

private:
    const char* m_text;
    mutable RValue m_value{};  // made on first use
    mutable bool m_made = false;
};

// The arguments of a compiled script function, as it received them (borrowed: never released).
class Args {
public:
    Args(int32_t argc, RValue** args) : m_count(argc > 0 && args != nullptr ? argc : 0), m_args(args) {}

    int32_t Count() const { return m_count; }
    // Argument i; undefined when the caller passed fewer.
    const RValue& operator[](int32_t i) const {
        if (i < 0 || i >= m_count || m_args[i] == nullptr) return Undefined();
        return *m_args[i];
    }
    // Argument i is missing or undefined: what a default parameter replaces.
    bool IsDefaulted(int32_t i) const { return RValue_Kind(&(*this)[i]) == VALUE_UNDEFINED; }
    // A copy of argument i (for a parameter the function assigns to).
    Value Copy(int32_t i) const { return Value::CopyOf((*this)[i]); }
    // A copy of argument i, or fallback when it is missing or undefined. The fallback is made
    // before the call: write a default with side effects as `if (arg.IsDefaulted(i)) ...`.
    Value Default(int32_t i, Value&& fallback) const {
        if (IsDefaulted(i)) return std::move(fallback);
        return Copy(i);
    }
    Value Default(int32_t i, double fallback) const { return Default(i, Value(fallback)); }

private:
    int32_t m_count;
    RValue** m_args;
};

namespace detail {
inline RValue* ArgSlot(const RValue& v, RValue&) { return const_cast<RValue*>(&v); }
inline RValue* ArgSlot(double d, RValue& own) {
    own = RValue_MakeReal(d);
    return &own;
}
// The argument pointer list of a call: values are pointed at (borrowed), numbers made into values
// in place. Lives for the call's statement.
template <int N>
struct ArgList {
    RValue own[N > 0 ? N : 1];
    RValue* slots[N > 0 ? N : 1];

    template <typename... A>
    explicit ArgList(const A&... a) {
        int32_t i = 0;
        ((slots[i] = ArgSlot(a, own[i]), ++i), ...);
    }
};
}  // namespace detail

}  // namespace qn
