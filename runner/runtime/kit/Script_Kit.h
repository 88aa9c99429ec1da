// The kit that compiled script code is written against: the game's scripts and objects and the
// test fixtures use this and nothing else of the runtime.
//
// No collector step runs while script code runs (steps run in the frame body after the draw and at
// game end; gc_collect only sets a request). So an object a compiled function holds in a local
// stays alive until the function returns, and no local needs rooting; references stored into
// collected objects go through the accessors below, which apply the write barrier.
//
// A compiled script function, as game code writes it:
//
//   QN_VARIABLE(xx);
//   QN_SCRIPT(Vec);
//
//   QN_SCRIPT_FUNCTION(Foo) {                 // RValue* qnl_Script_Foo(self, other, result, argc, args)
//       qn::Frame frame(__func__, self);
//       qn::Args arg(argc, args);
//       frame.Line(2);
//       qn::Value s;
//       qn::New(script_Vec, self, other, s, arg[0], arg[1]);
//       frame.Line(3);
//       return qn::Return(result, qn::Add(qn::Member(s, var_xx), arg[1]));
//   }
//
// A script whose every way out returns a value may be defined with QN_VALUE_SCRIPT_FUNCTION: its
// body returns a qn::Value. A call runs a function of either form straight into s in s = f(s, i).
// A function the script leaves anonymous (a method bound in an object's Create, a callback) takes a
// readable C++ name and keeps its machine name as the registered one (QN_NAMED_SCRIPT_FUNCTION and
// QN_NAMED_VALUE_SCRIPT_FUNCTION, Script_Kit_Link.h). A constructor is defined with
// QN_CONSTRUCTOR_FUNCTION, an object event (self, other) with
// QN_EVENT_FUNCTION; a script file's top-level code (QN_GLOBAL_SCRIPT_FUNCTION, the script
// convention) makes the file's functions global with qn::DefineGlobalFunction. Each definition
// registers its function, and qn::Start (Script_Kit_Start.h) starts the runtime over them. A few
// instance and event built-ins have direct entries (qn::InstanceDestroy and kin,
// Script_Kit_Direct.h) that skip the built-in table; colours and key codes have names
// (Script_Kit_Constants.h).
//
// Rules of the kit: every compiled function opens a Frame first; locals are qn::Value (never a raw
// RValue); arguments are read through qn::Args; a try block holds a qn::TryGuard; the result
// arrives undefined and is set with qn::Return. Calls take (callee, self, other, result, args...),
// where each argument is a value or a number. Main thread only.
//
// A game's own code calls built-ins through the generated Script_Kit_Builtins.h instead, which
// includes this header: qn::fn::draw_text(self, other, 8, 8, "Score") and qn::get::x(self), each
// name and count checked by the compiler (its opening comment says how).
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/kit/Script_Kit_Direct.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/kit/Script_Kit_Object.h"
#include "runner/runtime/kit/Script_Kit_Start.h"
#include "runner/runtime/kit/Script_Kit_Value.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RValue_Convert.h"

class ZKObjectBase;

namespace qn {

// ---- the frame of a compiled function ----

// How many compiled functions may be open at once. Each level costs native stack, and endless
// recursion must end in a script error, not a crash: this many levels fit the main thread's 8 MiB
// stack with room to spare, also in the sanitizer build where frames are larger.
constexpr int32_t SCRIPT_MAX_DEPTH = 3000;

namespace detail {
// The function that would go past SCRIPT_MAX_DEPTH does not run. Raises the script error
// "Script call stack too deep: more than %d nested calls" (reported under a frame naming that
// function) as an exception even outside a try block, since returning would let the recursion go
// on: a try block catches it, and otherwise it reaches the entry (RunEntry) and ends the game
// through the unhandled-exception path.
[[noreturn]] void ScriptTooDeep(const char* name, int32_t depth);
// The depth of a frame opened now: the caller's + 1. Refuses before anything is pushed, so the
// frame's fields are written once, by the frame and the code after it, and nothing needs undoing.
inline int32_t CheckedDepth(const char* name) {
    const int32_t depth = StackTrace_NextDepth();
    if (depth > SCRIPT_MAX_DEPTH) [[unlikely]]
        ScriptTooDeep(name, depth);
    return depth;
}
}  // namespace detail

// Opened first in every compiled function: pushes the stack-trace frame {name, line} that error
// reports and debug_get_callstack read, and makes self the current array owner (copy-on-write
// tells arrays of this scope from others by it). Both are put back on every exit, exceptions
// included. The frame also holds the function's argument record (qn::Args fills it). It lives on
// the stack and allocates nothing.
class Frame {
public:
    // The depth rides on the frame chain (the caller's frame is at hand), so nothing global is
    // counted up and down on every call. Until the function names a line with Line, its errors
    // name the C++ line the frame opens on: a constant, so it costs what the 0 before it did.
    Frame(const char* name, ZKObjectBase* self, int32_t line = __builtin_LINE())
        : Frame(name, self, detail::CheckedDepth(name), line) {}
    // Always inline, also on the way out of an exception: out of line there, the frame's address
    // would be kept in a register saved and restored on every call, however many functions a file
    // holds.
    // Copies exist only once `argument` was written, and a saved owner only once the owner
    // changed: both are marks in the depth word, so the usual exit tests one byte. The marked way
    // reads the word again rather than keep it across the release, which would take a saved
    // register on every call.
    [[gnu::always_inline]] ~Frame() {
        if (m_record.trace.depth & (STACK_TRACE_ARGUMENTS_COPIED | STACK_TRACE_OWNER_SAVED)) [[unlikely]] {
            if (m_record.trace.depth & STACK_TRACE_ARGUMENTS_COPIED)
                ScriptArguments_ReleaseCopies(&m_record.trace.arguments);
            StackTraceHead = m_record.trace.next;
            if (m_record.trace.depth & STACK_TRACE_OWNER_SAVED) CurrentArrayOwner = m_record.savedOwner;
            return;
        }
        StackTraceHead = m_record.trace.next;
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // The line about to run, for error reports: a script's line, or without one the C++ line of
    // the call (frame.Line() before a call names that call's line).
    void Line(int32_t line = __builtin_LINE()) { m_record.trace.line = line; }
    int32_t CurrentLine() const { return m_record.trace.line; }
    const char* Name() const { return m_record.trace.name; }

private:
    // The depth is checked before this runs, so no call comes between the frame's first writes and
    // the ones its function makes next (Args, Line): the compiler keeps only the last of each.
    Frame(const char* name, ZKObjectBase* self, int32_t depth, int32_t line) {
        // The trace part alone: the saved owner is written only when there is one.
        m_record.trace = StackTraceFrame{StackTraceHead, name, line, depth | STACK_TRACE_COMPILED, {}};
        StackTraceHead = &m_record.trace;
        // A call with the caller's own self, the usual one, writes the owner neither way: a global
        // written on every call and read back on the next puts a store-to-load wait on every call.
        // Nor does it keep the owner to read back: a call's time goes by its memory accesses, and
        // the mark in the depth word takes one byte's read where the owner's test took two reads.
        void* const owner = CurrentArrayOwner;
        if (self != owner) [[unlikely]] {
            m_record.savedOwner = owner;
            m_record.trace.depth = depth | STACK_TRACE_COMPILED | STACK_TRACE_OWNER_SAVED;
            CurrentArrayOwner = self;
        }
    }

    StackTraceOwnerFrame m_record;
};

// ---- try blocks ----

// Declared first inside a C++ try block that stands for a script try block: while it lives, errors
// the runner reports are thrown to the catch clause (ScriptException) instead of ending the game.
// It is gone before the catch clause runs, so errors there go to the next try block out. It also
// drops temporary roots that a failed call left behind.
//
//   try {
//       qn::TryGuard guard;
//       ...
//   } catch (const ScriptException& e) {
//       qn::Value ex = qn::Caught(e);
//       ...
//   }
class TryGuard {
public:
    TryGuard();
    ~TryGuard();
    TryGuard(const TryGuard&) = delete;
    TryGuard& operator=(const TryGuard&) = delete;

private:
    ErrorTryScope m_scope;
    int32_t m_rootDepth;
};

// The value the catch clause sees: the exception struct (message, longMessage, script, line,
// stacktrace) for an error the runner reported, else the value script code threw.
Value Caught(const ScriptException& exception);
// throw value: raises it to the nearest try block as a ScriptException carrying the value (a
// struct made by the reporter carries its parts as well). The exception holds its own count, so
// the value outlives the thrower's locals, and a throw inside a catch clause leaves the value the
// clause caught intact for a rethrow.
[[noreturn]] void Throw(const RValue& value);

// ---- entries ----

// The runner's way into compiled code (code entries, events, callbacks): runs `run`; a script
// exception that no try block outside will catch (a qn::Throw or a report outside any try) ends the
// game through Script_HandleUnhandledException with its exit code, instead of escaping as a C++
// exception that would abort; the caller then goes on as after a shown error. Inside a try block
// it goes on to that block.
template <typename F>
void RunEntry(F&& run) {
    try {
        run();
    } catch (const ScriptException& exception) {
        if (Error_InTryBlock()) throw;
        Script_HandleUnhandledException(exception);
    }
}

// ---- results ----

// The result arrives undefined (every caller of a compiled function sees to it: the kit's calls,
// method calls, the interpreter and the runner's entries), so setting it releases nothing: a copy
// of v (counts taken), or v itself when it is a local.
inline RValue* Return(RValue* result, const RValue& v) {
    if (NeedsRelease(v)) [[unlikely]]
        RValue_InitCopy(result, &v);
    else
        detail::CopyHalves(*result, v);
    return result;
}
inline RValue* Return(RValue* result, Value&& v) {
    // Handed on: the local no longer releases it. Taken by value, so a value just computed goes
    // from its registers to the result.
    // The payload goes as a double: a real just computed is stored from its register as it is.
    RValue* source = v.Ptr();
    const uint64_t high = detail::HighHalf(*source);
    result->val = source->val;
    detail::SetHighHalf(*result, high);
    source->kind = VALUE_UNDEFINED;
    return result;
}
template <Number T>
inline RValue* Return(RValue* result, T n) {
    *result = NumberValue(n);
    return result;
}

namespace detail {
// The end of a plain-form function (QN_SCRIPT_FUNCTION): the value its body left in its own result
// goes to the caller's, and the function answers what the body answered, the caller's result in
// place of its own.
[[gnu::always_inline]] inline RValue* HandOnBodyResult(RValue* result, Value&& own, RValue* answered) {
    const bool answeredOwn = answered == own.Ptr();
    Return(result, std::move(own));
    return answeredOwn ? result : answered;
}
}  // namespace detail

// ---- operators beyond the in-place ones ----
// Two reals, the common case, are done inline; every other pair goes to the runtime's operators
// and comparison out of line. Both paths give the same result.

namespace detail {
inline bool BothReal(const RValue& a, const RValue& b) {
    return RValue_Kind(&a) == VALUE_REAL && RValue_Kind(&b) == VALUE_REAL;
}
// The slow paths take their operands and give their result by value (borrowed operands, an owned
// result), which the calling convention passes in registers: taking an address instead would keep
// a number operand or the result in memory on the fast path too, a store and a reload per operation.
RValue AddSlow(RValue a, RValue b);
RValue SubSlow(RValue a, RValue b);
RValue MulSlow(RValue a, RValue b);
RValue DivideSlow(RValue a, RValue b);
RValue ModSlow(RValue a, RValue b);
// RValue_Compare with the math epsilon, reporting.
int CompareSlow(RValue a, RValue b);
// Less's way for other kinds, as a difference that Less tests as it tests two reals' one: +infinity
// when a is less than b, NaN otherwise (which no test of it passes).
double LessSlow(RValue a, RValue b);
inline int Compare(const In& a, const In& b) {
    if (BothReal(a.Get(), b.Get())) [[likely]]
        return RValue_CompareDoubles(a.Get().val, b.Get().val, Math_GetEpsilon());
    return CompareSlow(a.Load(), b.Load());
}
}  // namespace detail

// a + b, a - b, a * b, a / b, a % b as new values (the in-place operators of the runtime). Two
// reals are read where they are, the number straight into a floating-point register.
inline Value Add(const In& a, const In& b) {
    if (detail::BothReal(a.Get(), b.Get())) [[likely]]
        return Value(a.Get().val + b.Get().val);
    return Value::Adopt(detail::AddSlow(a.Load(), b.Load()));
}
inline Value Sub(const In& a, const In& b) {
    if (detail::BothReal(a.Get(), b.Get())) [[likely]]
        return Value(a.Get().val - b.Get().val);
    return Value::Adopt(detail::SubSlow(a.Load(), b.Load()));
}
inline Value Mul(const In& a, const In& b) {
    if (detail::BothReal(a.Get(), b.Get())) [[likely]]
        return Value(a.Get().val * b.Get().val);
    return Value::Adopt(detail::MulSlow(a.Load(), b.Load()));
}
inline Value Divide(const In& a, const In& b) {
    if (detail::BothReal(a.Get(), b.Get())) [[likely]]
        return Value(a.Get().val / b.Get().val);  // IEEE: a zero divisor gives an infinity or NaN
    return Value::Adopt(detail::DivideSlow(a.Load(), b.Load()));
}
// A zero divisor is reported ("unable to mod by 0") by the runtime's operator.
inline Value Mod(const In& a, const In& b) {
    const RValue &l = a, &r = b;
    if (detail::BothReal(l, r) && r.val != 0) [[likely]]
        return Value(RealMod(l.val, r.val));
    return Value::Adopt(detail::ModSlow(l, r));
}
// a div b: both sides as 64-bit integers (RValue_ToInt64), the quotient truncated toward zero, as a
// real. A zero divisor reports "Divide by zero", and a real side outside the 64-bit range (or NaN)
// "div operand %g is outside the 64-bit integer range"; when the report returns the quotient is 0.
Value Div(const In& a, const In& b);

// The comparisons of script code (RValue_Compare with the math epsilon, reporting).
inline bool Equal(const In& a, const In& b) { return detail::Compare(a, b) == 0; }
inline bool NotEqual(const In& a, const In& b) { return detail::Compare(a, b) != 0; }
// The ordering tests of two reals look at their difference once. Less: l - r past epsilon below
// zero, tested as r - l past epsilon above it (the same difference negated exactly: rounding is
// symmetric), which a NaN difference never is (epsilon is never negative). Greater: past epsilon
// above zero; a NaN difference goes to the full comparison, which tells infinities apart.
namespace detail {
inline bool LessReals(double l, double r) { return r - l > Math_GetEpsilon(); }
inline bool GreaterReals(double l, double r) {
    const double d = l - r;
    if (d > Math_GetEpsilon()) return true;
    if (!std::isnan(d)) [[likely]]
        return false;
    return RValue_CompareDoubles(l, r, Math_GetEpsilon()) == 1;
}
}  // namespace detail
// Both ways end in the one test of a difference, so the loop condition `i < n` is one compare and
// one branch.
inline bool Less(const In& a, const In& b) {
    double d;
    if (detail::BothReal(a.Get(), b.Get())) [[likely]]
        d = b.Get().val - a.Get().val;
    else
        d = detail::LessSlow(a.Load(), b.Load());
    return d > Math_GetEpsilon();
}
inline bool GreaterEqual(const In& a, const In& b) {
    if (detail::BothReal(a.Get(), b.Get())) [[likely]]
        return !detail::LessReals(a.Get().val, b.Get().val);
    return detail::CompareSlow(a.Load(), b.Load()) >= 0;
}
inline bool Greater(const In& a, const In& b) {
    if (detail::BothReal(a.Get(), b.Get())) [[likely]]
        return detail::GreaterReals(a.Get().val, b.Get().val);
    return detail::CompareSlow(a.Load(), b.Load()) == 1;
}
inline bool LessEqual(const In& a, const In& b) {
    if (detail::BothReal(a.Get(), b.Get())) [[likely]]
        return !detail::GreaterReals(a.Get().val, b.Get().val);
    const int c = detail::CompareSlow(a.Load(), b.Load());
    return c <= 0 && c != COMPARE_NOT_COMPARABLE;
}

// The truth of a value (conditions, !, && and ||): RValue_ToBool, with the common kinds inline.
// C++'s && and || short-circuit as script's do:
//   if (qn::Truth(a) && qn::Truth(qn::Call(...))) ...
inline bool Truth(const RValue& v) {
    const uint32_t kind = RValue_Kind(&v);
    if (kind == VALUE_REAL || kind == VALUE_BOOL) return v.val > 0.5;
    return RValue_ToBool(&v);
}
// The value of a logical expression (a && b used as a value).
inline Value BoolValue(bool b) { return Value::Bool(b); }

// a ?? b: true when a is what ?? replaces: undefined, unset, null, or a null pointer.
bool IsNullish(const RValue& v);
// a ?? b for a right side without side effects; otherwise write
//   qn::Value r = qn::IsNullish(a) ? (evaluate b) : a.Copy();
inline Value Nullish(const In& a, const In& b) { return Value::CopyOf(IsNullish(a) ? b.Get() : a.Get()); }

// repeat (count): how many times the body runs: the count truncated toward zero, none when it is
// zero or less (or not a number).
int64_t RepeatCount(const RValue& count);

// ---- calls ----

namespace detail {
// Releases what the result held, then gives it the value (and its count).
RValue* ReplaceResult(RValue* result, RValue value) noexcept;
// A function link that names no built-in row: unlinked (reported), or a script of the same name,
// which shadows the built-in.
void CallOtherThanBuiltin(const BuiltinLink& link, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                          int32_t argc, RValue** args);
// Call's way for a result that holds something to release and a link that names no built-in row:
// the result's old value is released only once the call is done, since an argument copy may
// borrow it (s = f(s)).
void CallBuiltinLinkSlow(const BuiltinLink& link, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                         int32_t argc, RValue* values);
// Releases the result, leaves it undefined and reports "Unable to call script %s: it is not linked".
void ScriptNotLinked(const ScriptLink& script, RValue& result);
// The script's code entry, which names its profile section; -1 when it has none.
int32_t ScriptCodeIndex(const ScriptLink& script);
// A script link without a compiled function: a script that carries bytecode runs on the
// interpreter (into a fresh value, so an argument that is also the result is seen); any other
// reports as ScriptNotLinked does.
void CallScriptWithoutFunction(const ScriptLink& script, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                               int32_t argc, RValue** args);
// CallScript's way for the calls that are not the common one: a link without a compiled function,
// and any call while a frame is profiled (the function runs inside its code entry's section).
void CallScriptSlow(const ScriptLink& script, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                    int32_t argc, RValue** args);
// CallScript's way for a result that is also an argument when the straight way is refused: no
// direct function (a profiled frame, a script without a compiled function) or a result that is
// not a real. Out of line, so that a loop making such calls keeps its counter in a register:
// inline, this way's constants and addresses held the registers the loop needs.
void CallScriptAliased(const ScriptLink& script, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                       int32_t argc, RValue** args);

// Runs a compiled script function into result, which is released and made undefined first; when
// it is also an argument (s = f(s, i)) the function runs into a fresh value instead, so it sees the
// argument, and the old value is replaced only after it returns. Inline with a constant count and
// the caller's own slots, the aliasing test is decided while compiling.
//
// A function that writes its result (writesResult: on every way out but an exception, after its
// last read of an argument) runs straight into an aliased result that holds a real: it reads the
// old value before it writes the new one, and an exception leaves the old one, as the fresh value's
// way does. The sum of s = f(s, i) then goes through memory once a call, not twice. A real is
// what such a loop carries, and its test is one instruction; any other kind, counted or not, takes
// the fresh value's way.
// The result is also one of the arguments (s = f(s, i)).
inline bool IsAnArgument(const RValue& result, int32_t argc, RValue* const* args) {
    bool aliased = false;
    for (int32_t i = 0; i < argc; ++i) aliased |= args[i] == &result;
    return aliased;
}
// The aliased call's way for a function without the mark: into a fresh value, which replaces the
// result once the function has returned.
[[gnu::always_inline]] inline void RunIntoFresh(CompiledScriptFunction function, ZKObjectBase* self,
                                                ZKObjectBase* other, RValue& result, int32_t argc, RValue** args) {
    // A plain value released only on the way out of an exception: handing it on then costs
    // nothing but its copy.
    RValue fresh = RValue_MakeUndefined();
    try {
        function(self, other, &fresh, argc, args);
    } catch (...) {
        if (NeedsRelease(fresh)) RValue_Free(&fresh);
        throw;
    }
    if (NeedsRelease(result)) [[unlikely]]
        ReplaceResult(&result, fresh);
    else
        CopyHalves(result, fresh);
}
inline void RunScriptFunction(CompiledScriptFunction function, ZKObjectBase* self, ZKObjectBase* other,
                              RValue& result, int32_t argc, RValue** args, bool writesResult = false) {
    const bool aliased = IsAnArgument(result, argc, args);
    if (aliased && writesResult && RValue_Kind(&result) == VALUE_REAL) [[likely]] {
        function(self, other, &result, argc, args);
        return;
    }
    if (aliased) {
        RunIntoFresh(function, self, other, result, argc, args);
        return;
    }
    if (NeedsRelease(result)) RValue_Free(&result);
    result = RValue_MakeUndefined();
    function(self, other, &result, argc, args);
}
}  // namespace detail

namespace detail {
// A built-in's argument is written in one 16-byte store, unlike the kit's own values: a handler
// may read it whole (a copy of the argument) or by halves or fields, and each of those reads is
// then answered from the store buffer, where a whole read of two half writes would wait for them
// to reach the cache.
inline void StoreWhole(RValue& to, const RValue& from) {
    const __m128i whole = _mm_set_epi64x(int64_t(HighHalf(from)), from.v64);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&to), whole);
}
// A call's argument that is a value just computed, which the call may take over.
template <typename A>
constexpr bool HandedOn = std::is_same_v<A, Value>;

// The usual call of a built-in: the link's handler straight, into a plain result. Every other case
// goes out of line, so this path makes one test of each. Compiled code's built-in calls are no
// profiler sections (only the interpreter's are): a profiled frame takes this path too. The
// handler reads copies made here (borrowed, no counts), on every path: no argument's address
// leaves the call, so a value just computed goes from its registers to this array.
template <typename... V>
[[gnu::always_inline]] inline RValue& CallHandler(const BuiltinLink& builtin, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                    const V&... v) {
    constexpr int32_t count = sizeof...(V);
    RValue values[count > 0 ? count : 1];
    int32_t at = 0;
    ((StoreWhole(values[at++], v)), ...);
    const BuiltinHandler handler = builtin.Handler();
    if (handler != nullptr && !NeedsRelease(result)) [[likely]] {
        // Field by field, the widths the handler writes and the caller reads back.
        result.v64 = 0;
        result.flags = 0;
        result.kind = VALUE_UNDEFINED;
        const builtin_table::CurrentRowScope current(builtin.id);
        handler(&result, self, other, count, values);
        return result;
    }
    CallBuiltinLinkSlow(builtin, self, other, result, count, values);
    return result;
}
}  // namespace detail

namespace detail {
// The handler's way for a built-in of one argument, first being that argument's value.
template <typename L, typename A>
[[gnu::always_inline]] inline RValue& CallOneThroughHandler(const L& builtin, ZKObjectBase* self, ZKObjectBase* other,
                                                            RValue& result, A&& a, const RValue& first) {
    if constexpr (HandedOn<A>) {
        const Value taken(std::move(a));
        return CallHandler(builtin, self, other, result, taken.Get());
    } else {
        return CallHandler(builtin, self, other, result, first);
    }
}
// A built-in of one argument. A built-in that only computes a plain function of one real (abs,
// floor, sin...): for a real argument, into a plain result, that function runs straight. It reports
// nothing and opens nothing, so skipping the handler changes nothing else; where the function
// answers NaN (the square root of a negative number, which the handler reports) the handler runs.
// The argument stays in registers on this way: only the handler's way writes it out. Through a
// link that knows its row's function (abs, floor...: InlineRealLink) and still holds it, the
// function runs inline, so nothing the caller keeps in registers has to go out to memory for a call.
template <typename L, typename A>
[[gnu::always_inline]] inline RValue& CallOne(const L& builtin, ZKObjectBase* self, ZKObjectBase* other, RValue& result, A&& a) {
    const RValue first = ArgValue(a);
    const RealFunction real = builtin.Real();
    if (real != nullptr && RValue_Kind(&first) == VALUE_REAL && !NeedsRelease(result)) [[likely]] {
        double computed;
        if constexpr (requires { L::EXPECTED; })
            computed = real == L::EXPECTED ? L::EXPECTED(first.val) : real(first.val);
        else
            computed = real(first.val);
        // NaN: the handler decides (it may report), below.
        if (computed != computed) [[unlikely]]
            return CallOneThroughHandler(builtin, self, other, result, std::forward<A>(a), first);
        const RValue made = RValue_MakeReal(computed);
        CopyHalves(result, made);
        // A value just computed (qn::Call(builtin_abs, ..., qn::Sub(x, y))) is taken over on both
        // ways, so its own end, after the call, knows it holds nothing: here it holds a real.
        if constexpr (HandedOn<A>) (void)a.Detach();
        return result;
    }
    return CallOneThroughHandler(builtin, self, other, result, std::forward<A>(a), first);
}
}  // namespace detail

// A built-in by its link entry. The result is released first. An unlinked entry reports "Unable to
// call %s: it is not linked"; a script that shadows the built-in's name is called instead. An
// argument that is a value just computed is released by the call, once the built-in is done.
template <typename L, typename... A>
    requires std::derived_from<L, BuiltinLink>
[[gnu::always_inline]] inline RValue& Call(const L& builtin, ZKObjectBase* self, ZKObjectBase* other, RValue& result, A&&... a) {
    if constexpr (sizeof...(A) == 1)
        return detail::CallOne(builtin, self, other, result, std::forward<A>(a)...);
    else
        return detail::CallHandler(builtin, self, other, result, detail::ArgValue(a)...);
}

// A script by its link entry, calling its compiled function directly (a script that carries
// bytecode instead runs on the interpreter). The result is released and made undefined first; when
// it is also an argument (s = f(s, i)) the script runs into a fresh value instead, so it sees the
// argument, and the old value is replaced only after it returns. An unlinked script reports instead
// of running. The usual call (a linked function, no profiled frame) is all inline: a function
// pointer read from the link, one compare with the profiler's call gate and the call.
//
// A local (qn::Value) argument other than the result itself is passed as a copy of its value
// (borrowed, no count): nothing but the list could reach the local while the function runs, and
// the function never writes through the list, so it reads the same value, and the local's address
// never leaves the inline code: a loop's counter stays in registers across the call. Always
// inline, however often a file calls it: out of line, every argument's address would leave again.
template <typename... A>
[[gnu::always_inline]] inline RValue& CallScript(const ScriptLink& script, ZKObjectBase* self, ZKObjectBase* other,
                                                 RValue& result, const A&... a) {
    constexpr int32_t count = sizeof...(A);
    detail::ArgList<count> list(detail::ForScriptCall{}, result, a...);
    // s = f(s, i) into a real, the way RunScriptFunction takes first, with one read of the link
    // fewer: a call's time goes by its memory accesses.
    if (detail::IsAnArgument(result, count, list.slots)) {
        const CompiledScriptFunction direct = script.DirectFunction();
        if (direct != nullptr && RValue_Kind(&result) == VALUE_REAL) [[likely]]
            direct(self, other, &result, count, list.slots);
        else
            detail::CallScriptAliased(script, self, other, result, count, list.slots);
        return result;
    }
    CompiledScriptFunction function = script.Function();
    if (Profiler_TakesSlowCall(reinterpret_cast<const void*>(function))) [[unlikely]] {
        detail::CallScriptSlow(script, self, other, result, count, list.slots);
        return result;
    }
    detail::RunScriptFunction(function, self, other, result, count, list.slots, false);
    return result;
}

}  // namespace qn
