// Values and arguments of compiled script code: a value that releases what it holds when its scope
// ends and cannot be copied by accident, and argument access that reads undefined for an argument
// the caller left out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "runner/runtime/code/Script_Arguments.h"
#include "runner/runtime/values/RValue.h"

namespace qn {

namespace detail {
inline constexpr RValue UNDEFINED_VALUE{{0.0}, 0, VALUE_UNDEFINED};

// The kit moves a value as two 8-byte halves, the payload and then flags with kind, in both its
// reads and its writes: a value just written is then read back straight from the processor's store
// buffer. A read that spans two narrower writes (flags and kind written apart, read as one word),
// or one 16-byte read of two halves, waits for the writes to reach the cache instead.
inline uint64_t HighHalf(const RValue& v) {
    uint64_t high;
    std::memcpy(&high, reinterpret_cast<const char*>(&v) + offsetof(RValue, flags), sizeof high);
    return high;
}
inline void SetHighHalf(RValue& v, uint64_t high) {
    std::memcpy(reinterpret_cast<char*>(&v) + offsetof(RValue, flags), &high, sizeof high);
}
inline void CopyHalves(RValue& to, const RValue& from) {
    const uint64_t high = HighHalf(from);
    to.v64 = from.v64;
    SetHighHalf(to, high);
}
static_assert(offsetof(RValue, kind) == offsetof(RValue, flags) + 4 && sizeof(RValue) == 16);
// Leaves the payload as it is, but passes it through an integer register on the way (see Value's
// step by a number).
inline void ThroughIntegerRegister(double& payload) {
    uint64_t bits;
    std::memcpy(&bits, &payload, sizeof bits);
    asm("" : "+r"(bits));
    std::memcpy(&payload, &bits, sizeof bits);
}
// The same value, bit for bit (a borrowed copy of the other, or the other itself).
inline bool SameBits(const RValue& a, const RValue& b) { return a.v64 == b.v64 && HighHalf(a) == HighHalf(b); }
}  // namespace detail

// The one undefined value that missing arguments read as; inline, so that reading an argument
// calls nothing.
inline const RValue& Undefined() { return detail::UNDEFINED_VALUE; }

// A plain C++ number the kit takes in place of a value.
template <typename T>
concept Number = std::is_arithmetic_v<T> && !(std::is_integral_v<T> && std::is_unsigned_v<T> && sizeof(T) == 8);

// The value a plain number stands for.
template <Number T>
inline RValue NumberValue(T n) {
    if constexpr (std::same_as<T, bool>)
        return RValue_MakeBool(n);
    else if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
        return RValue_MakeInt64(static_cast<int64_t>(n));
    else
        return RValue_MakeReal(static_cast<double>(n));
}

// fmod(x, y) for a divisor that is not zero. Whole numbers, the common case (i % n), are divided
// as integers, which is exact and gives what fmod gives (the sign of x, also for a zero), at a
// fraction of its cost.
inline double RealMod(double x, double y) {
    constexpr double EXACT_LIMIT = 9007199254740992.0;  // 2^53: every whole number below is exact
    if (x > -EXACT_LIMIT && x < EXACT_LIMIT && y > -EXACT_LIMIT && y < EXACT_LIMIT) {
        const auto ix = static_cast<int64_t>(x), iy = static_cast<int64_t>(y);
        if (static_cast<double>(ix) == x && static_cast<double>(iy) == y) {
            const int64_t m = ix % iy;
            return m != 0 ? static_cast<double>(m) : std::copysign(0.0, x);
        }
    }
    return std::fmod(x, y);
}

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
    template <Number T>
    explicit Value(T n) : m_v(NumberValue(n)) {}
    // Always inline, also on the paths out of an exception: an out-of-line release there would take
    // the local's address and keep it in memory on the common path as well.
    [[gnu::always_inline]] ~Value() { Release(); }

    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    Value(Value&& other) noexcept { TakeFrom(other); }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Release();
            TakeFrom(other);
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
    // Numbers and objects are copied as they stand, inline: a local is no collected object and no
    // collector step runs while it lives, so an object in it needs no write barrier. Strings,
    // arrays and pointers take their counts (and an array its owner) out of line.
    static Value CopyOf(const RValue& v) {
        if (NeedsRelease(v)) return CopyCounted(v);
        Value copy;
        detail::CopyHalves(copy.m_v, v);
        return copy;
    }

    // This value becomes a copy of v (counts taken, the old value released).
    Value& Set(const RValue& v);
    template <Number T>
    Value& Set(T n) {
        Release();
        m_v = NumberValue(n);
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

    // The value as a game reads it, converted as script code converts it: Real() as real() does
    // (a string's number; a kind with none reports "REAL argument incorrect type ..." and gives 0),
    // Int() the same truncated toward zero to 64 bits (as int64()), Bool() its truth as an `if`
    // reads it (qn::Truth) and Text() the text string() gives (a whole number without a fraction,
    // any other with two decimals: 1.5 is "1.50").
    double Real() const {
        if (RValue_Kind(&m_v) == VALUE_REAL) [[likely]]
            return m_v.val;
        return RealSlow(m_v);
    }
    int64_t Int() const;
    bool Bool() const;
    std::string Text() const;

    RValue* Ptr() { return &m_v; }
    const RValue& Get() const { return m_v; }
    operator RValue&() { return m_v; }
    operator const RValue&() const { return m_v; }
    uint32_t Kind() const { return RValue_Kind(&m_v); }

    // The in-place operators of script code (+=, -=, *=, /=, %=); they report as the runtime does.
    // Two reals are done inline, anything else by the runtime's operator; both give the same.
    Value& operator+=(const RValue& r) {
        if (BothReal(r)) [[likely]]
            m_v.val += r.val;
        else
            AssignSlow<AddAssignSlow>(r);
        return *this;
    }
    Value& operator-=(const RValue& r) {
        if (BothReal(r)) [[likely]]
            m_v.val -= r.val;
        else
            AssignSlow<SubAssignSlow>(r);
        return *this;
    }
    Value& operator*=(const RValue& r) {
        if (BothReal(r)) [[likely]]
            m_v.val *= r.val;
        else
            AssignSlow<MulAssignSlow>(r);
        return *this;
    }
    Value& operator/=(const RValue& r) {
        if (BothReal(r)) [[likely]]
            m_v.val /= r.val;  // IEEE: a zero divisor gives an infinity or NaN
        else
            AssignSlow<DivAssignSlow>(r);
        return *this;
    }
    // A zero divisor is reported by the runtime's operator.
    Value& operator%=(const RValue& r);
    // A step by a number is how a loop counts. Its new value is handed through an integer register:
    // across a loop whose calls clobber every vector register, the compiler then keeps the counter
    // in a saved integer register, not in a stack slot whose store-to-load wait is on every turn.
    template <Number T>
    Value& operator+=(T n) {
        *this += NumberValue(n);
        detail::ThroughIntegerRegister(m_v.val);
        return *this;
    }
    template <Number T>
    Value& operator-=(T n) {
        *this -= NumberValue(n);
        detail::ThroughIntegerRegister(m_v.val);
        return *this;
    }
    template <Number T>
    Value& operator*=(T n) { return *this *= NumberValue(n); }
    template <Number T>
    Value& operator/=(T n) { return *this /= NumberValue(n); }
    template <Number T>
    Value& operator%=(T n) { return *this %= NumberValue(n); }

private:
    explicit Value(const RValue& v) : m_v(v) {}
    // In halves (detail::CopyHalves): a result qn::Return just wrote is read from the store buffer.
    void TakeFrom(Value& other) {
        detail::CopyHalves(m_v, other.m_v);
        other.m_v = RValue_MakeUndefined();
    }
    bool BothReal(const RValue& r) const { return RValue_Kind(&m_v) == VALUE_REAL && RValue_Kind(&r) == VALUE_REAL; }
    // The runtime's operator, on the value and the operand passed and answered in registers: the
    // value is written back on every exit (an exception included, in whatever state the operator
    // left it, as if it had run in place), and neither the local's address nor a copy's leaves the
    // inline code, so a loop's counter lives in registers and its `+= 1` goes through no memory.
    template <RValue (*Slow)(RValue, RValue)>
    [[gnu::always_inline]] void AssignSlow(const RValue& r) {
        try {
            m_v = Slow(m_v, r);
        } catch (...) {
            m_v = TakeAssignInFlight();
            throw;
        }
    }
    // Each answers what the operator left in v; when the operator throws, that goes to
    // TakeAssignInFlight first.
    static RValue AddAssignSlow(RValue v, RValue r);
    static RValue SubAssignSlow(RValue v, RValue r);
    static RValue MulAssignSlow(RValue v, RValue r);
    static RValue DivAssignSlow(RValue v, RValue r);
    // The value an in-place operator left when it threw (this thread's last).
    static RValue TakeAssignInFlight() noexcept;
    [[gnu::always_inline]] void Release() {
        if (NeedsRelease(m_v)) ReleaseSlow(m_v);
    }
    static Value CopyCounted(const RValue& v);
    static double RealSlow(const RValue& v);
    // Releases a copy of the value: the value's own address never leaves the inline code, so a
    // local can live in registers. Every caller overwrites or ends the value afterwards.
    static void ReleaseSlow(RValue v) noexcept;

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

// A value as a kit call takes it: a value of any kind (RValue, Value, ConstString), or a plain
// number made into its value in place. Lives for the call's statement; what it reads is borrowed,
// and its address is not the value's own.
class In {
public:
    // m_own is cleared although only a number reads it: a read behind a pointer the compiler cannot
    // prove set would otherwise look like a read of it, and a clear that nothing reads costs nothing.
    In(const RValue& v) : m_own{}, m_value(&v) {}
    // A local is held as a borrowed copy, read in halves: its address then never reaches the call,
    // so a loop counter that comparisons and arithmetic read stays in registers across the loop's
    // calls. Only its own scope can change a local, so the copy holds for the call.
    In(const Value& v) : m_value(nullptr) { detail::CopyHalves(m_own, v.Get()); }
    In(const ConstString& s) : m_own{}, m_value(&s.Get()) {}
    // A number is held here and pointed at by nothing, so once the call is inlined it stays a
    // constant in registers instead of being written out for each use.
    template <Number T>
    In(T n) : m_own(NumberValue(n)), m_value(nullptr) {}
    In(const In&) = delete;
    In& operator=(const In&) = delete;

    operator const RValue&() const { return Get(); }
    const RValue& Get() const { return m_value != nullptr ? *m_value : m_own; }
    // The value itself (borrowed, in halves): the slow paths take their operands so, and a number
    // then never has an address.
    RValue Load() const {
        if (m_value == nullptr) return m_own;
        RValue v;
        detail::CopyHalves(v, *m_value);
        return v;
    }

private:
    RValue m_own;  // only for a number
    const RValue* m_value;
};

// The arguments of a compiled script function, as it received them (borrowed: never released).
// Made right after the function's Frame (nothing between them), it writes the count and the values
// into that frame's record for the `argument` built-ins (Script_Arguments.h), and the frame closes
// the record: a call stores the two and links nothing. A write through `argument` is read back here.
// No pointer in the list is null (method calls put a pointer to undefined in place of a null one),
// so reading an argument tests only the count; a null list reads as no arguments. A count below
// zero is kept as it came (every bound test is signed, so it reads as none) and counts as none.
class Args {
public:
    Args(int32_t argc, RValue** args)
        : m_record(StackTraceHead != &StackTraceRoot ? &StackTraceHead->arguments : nullptr),
          m_count(args != nullptr ? argc : 0),
          m_values(args) {
        if (m_record != nullptr) [[likely]]
            StackTrace_SetPassedArguments(m_record, m_count, m_values);
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    int32_t Count() const { return std::max(PassedCount(), 0); }
    // Argument i; undefined when the caller passed fewer.
    const RValue& operator[](int32_t i) const {
        RValue* const* values = m_record != nullptr ? m_record->values : m_values;
        if (i < 0 || i >= PassedCount()) return Undefined();
        RValue* const value = values[i];
        // Said to the compiler, so the value's uses test nothing either.
        if (value == nullptr) __builtin_unreachable();
        return *value;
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
    template <Number T>
    Value Default(int32_t i, T fallback) const {
        return Default(i, Value(fallback));
    }

private:
    int32_t PassedCount() const { return m_record != nullptr ? m_record->count : m_count; }

    // The frame's record, which a write through `argument` changes; null where no frame is open,
    // and then the two below are all there is.
    ScriptArguments* m_record;
    int32_t m_count;
    RValue** m_values;
};

// The text a string value holds, unconverted (a number gives no digits); empty for any other kind.
// The view lives as long as the value it was taken from.
std::string_view StringText(const RValue& v);

namespace detail {
inline RValue* ArgSlot(const RValue& v, RValue&) { return const_cast<RValue*>(&v); }
template <Number T>
inline RValue* ArgSlot(T n, RValue& own) {
    own = NumberValue(n);
    return &own;
}
// A borrowed copy of an argument for a built-in, which reads it and never releases it (no counts
// taken), in halves (CopyHalves).
inline RValue ArgValue(const RValue& v) {
    RValue copy;
    CopyHalves(copy, v);
    return copy;
}
template <Number T>
inline RValue ArgValue(T n) {
    return NumberValue(n);
}
// A script call's slot (qn::CallScript): a local (qn::Value) other than the result goes as a
// borrowed copy of its value, so its address stays with its function. The result itself is pointed
// at where it is, so the call sees that it is an argument (s = f(s, i)).
inline RValue* ScriptArgSlot(const RValue& result, const Value& v, RValue& own) {
    if (&v.Get() == &result) return const_cast<RValue*>(&result);
    CopyHalves(own, v.Get());
    return &own;
}
inline RValue* ScriptArgSlot(const RValue&, const RValue& v, RValue& own) { return ArgSlot(v, own); }
template <Number T>
inline RValue* ScriptArgSlot(const RValue&, T n, RValue& own) {
    return ArgSlot(n, own);
}
// Picks ArgList's script-call form.
struct ForScriptCall {};
// The argument pointer list of a call: values are pointed at (borrowed), numbers made into values
// in place; in a script call's form, locals other than the result go as copies (ScriptArgSlot).
// Lives for the call's statement.
template <int N>
struct ArgList {
    RValue own[N > 0 ? N : 1];
    RValue* slots[N > 0 ? N : 1];

    template <typename... A>
    explicit ArgList(const A&... a) {
        int32_t i = 0;
        ((slots[i] = ArgSlot(a, own[i]), ++i), ...);
    }
    template <typename... A>
    ArgList(ForScriptCall, const RValue& result, const A&... a) {
        int32_t i = 0;
        ((slots[i] = ScriptArgSlot(result, a, own[i]), ++i), ...);
    }
};
}  // namespace detail

}  // namespace qn
