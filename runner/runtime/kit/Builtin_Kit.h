// The kit that built-in handlers are written with, as the script kit is for compiled code: one
// handler signature, the argument readers, the result setters, the argument-count guard, and the
// row table that each Function_<Area>.cpp ends in.
//
//   namespace {
//   using namespace qn::builtin;
//
//   QN_BUILTIN_HANDLER(F_Lerp) {
//       SetReal(result, ReadReal(args, 0) + (ReadReal(args, 1) - ReadReal(args, 0)) * ReadReal(args, 2));
//   }
//
//   constexpr BuiltinRow MATH_ROWS[] = {
//       // a call with fewer arguments reads undefined for the rest
//       Guarded<3, F_Lerp>("lerp", "a, b, amount -> real", "the value amount of the way from a to b"),
//       // a row of any count
//       {"choose", F_Choose, -1, "value... -> any", "one of the values, picked at random"},
//   };
//   }  // namespace
//
//   void Math_RegisterBuiltins() { RegisterBuiltins(MATH_ROWS); }
//
// Each row says what the built-in reference (REFERENCE.md) prints for it: a short signature, the
// arguments by name and the result's kind after "->", and what it does in one line, lower case,
// no full stop. In the signature "[name]" is an argument that may be left out and "name..." any
// number more; the kinds are real, bool, string, array, struct, method, ref, pointer, int64, any,
// undefined and none (no result), joined by "|" when it is one of several ("real|undefined"). A
// row that shares its handler with one that says it (another spelling) may say nothing; every
// other row must.
//
// Tables are named by their area, so that two files compiled in one unity batch never clash.
// Handlers keep the names they are written with, so symbol tools and the debugger see them.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

// The one signature of a built-in handler. The result arrives undefined from compiled code, but a
// handler called as a function object's routine may find a value in it: the setters release it.
#define QN_BUILTIN_HANDLER(name)                                                                      \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] ZKObjectBase* self,                      \
              [[maybe_unused]] ZKObjectBase* other, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// A property routine of a script-visible object (a sequence, curve, track node, sequence instance,
// nine-slice): a function object's routine named `name` verbatim, whose body sees the object it was
// called on as `Type* param`, with the result and the argument pointers (a getter's argument 0 is
// the index; a setter's argument 0 the value and argument 1 the index).
//   QN_PROPERTY_ROUTINE(SequenceGet_length, ZKObjectBase, self) { SetReal(result, ...); }
#define QN_PROPERTY_ROUTINE(name, Type, param)                                                            \
    void name##_Body(Type* param, RValue* result, RValue** args);                                          \
    RValue* name(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue** args) {              \
        name##_Body(static_cast<Type*>(self), result, args);                                               \
        return result;                                                                                     \
    }                                                                                                      \
    void name##_Body([[maybe_unused]] Type* param, [[maybe_unused]] RValue* result, [[maybe_unused]] RValue** args)

namespace qn::builtin {

// ---- result setters ----

// One bit test over the kinds that may hold something (the reference kinds and pointers): every
// handler's setter runs this. A kind word whose low bits only look like one of them goes to
// RValue_Free as well, which leaves any kind it does not release alone.
inline bool HoldsNothing(const RValue* result) {
    constexpr uint32_t MAY_HOLD = REFERENCE_KIND_MASK | (1u << VALUE_PTR);
    return ((MAY_HOLD >> (result->kind & 31)) & 1) == 0;
}
inline void ReleaseResult(RValue* result) {
    if (!HoldsNothing(result)) [[unlikely]]
        RValue_Free(result);
}

inline void SetReal(RValue* result, double d) {
    ReleaseResult(result);
    *result = RValue_MakeReal(d);
}

inline void SetBool(RValue* result, bool b) {
    ReleaseResult(result);
    *result = RValue_MakeBool(b);
}

// Truth answered as the reals 1 and 0, as the older built-ins answer it.
inline void SetTruth(RValue* result, bool b) { SetReal(result, b ? 1.0 : 0.0); }

inline void SetInt32(RValue* result, int32_t i) {
    ReleaseResult(result);
    *result = RValue_MakeInt32(i);
}

inline void SetInt64(RValue* result, int64_t i) {
    ReleaseResult(result);
    *result = RValue_MakeInt64(i);
}

inline void SetPtr(RValue* result, void* p) {
    ReleaseResult(result);
    *result = RValue_MakePtr(p);
}

inline void SetUndefined(RValue* result) {
    ReleaseResult(result);
    *result = RValue_MakeUndefined();
}

// The result holds its own copy of text.
inline void SetString(RValue* result, const char* text) { RValue_SetString(result, text); }
inline void SetString(RValue* result, const std::string& text) { RValue_SetString(result, text.c_str()); }

inline void SetObject(RValue* result, ZKObjectBase* object) {
    ReleaseResult(result);
    *result = RValue_MakeObject(object);
}

// The result becomes a second holder of value (its counts taken). A value that holds no reference
// (no count, no barrier) into a result that holds nothing to release, the common case of min and
// max, is copied inline.
inline void SetCopy(RValue* result, const RValue& value) {
    if (HoldsNothing(result) && !RValue_IsReferenceKind(value.kind) && result != &value) [[likely]] {
        RValue_InitPlainCopy(result, &value);
        return;
    }
    RValue_Assign(result, &value);
}

// A new array of the reals, in order.
inline void SetRealArray(RValue* result, std::span<const double> values) {
    ReleaseResult(result);
    RValue_CreateRealArray(result, int32_t(values.size()), values.data());
}

// ---- argument readers ----
// Arguments are nearly always reals: those are read inline, exactly as the general readers would
// read them, and anything else goes through the general readers (strings, structs, errors), which
// report a wrong type with the built-in's name.

inline double ReadReal(const RValue* args, int i) {
    if (RValue_Kind(&args[i]) == VALUE_REAL) [[likely]]
        return args[i].val;
    return ZKGetReal(args, i);
}

inline float ReadFloat(const RValue* args, int i) {
    if (RValue_Kind(&args[i]) == VALUE_REAL) [[likely]]
        return static_cast<float>(args[i].val);
    return ZKGetFloat(args, i);
}

inline int32_t ReadInt32(const RValue* args, int i) {
    const double d = args[i].val;
    if (RValue_Kind(&args[i]) == VALUE_REAL && d > -2147483649.0 && d < 2147483648.0) [[likely]]
        return static_cast<int32_t>(d);
    return ZKGetInt32(args, i);
}

inline int64_t ReadInt64(const RValue* args, int i) { return ZKGetInt64(args, i); }

inline bool ReadBool(const RValue* args, int i) { return ZKGetBool(args, i); }

// A string argument's own text is read inline; every other kind (numbers written as text, structs,
// a missing text) goes through the general reader.
inline const char* ReadString(const RValue* args, int i) {
    const RefString* record = args[i].pRefString;
    if (RValue_Kind(&args[i]) == VALUE_STRING && record != nullptr && record->text != nullptr) [[likely]]
        return record->text;
    return ZKGetString(args, i);
}

// A size or length read whole: a number past the 32-bit range stays that large (a real past the
// 64-bit range counts as the largest), so the caller refuses it as too large instead of taking the
// low 32 bits, which would wrap it into a small or negative size.
inline int64_t ReadSize(const RValue* args, int i) {
    const RValue* v = &args[i];
    const bool real = RValue_Kind(v) == VALUE_REAL || RValue_Kind(v) == VALUE_BOOL;
    if (real && v->val >= 9223372036854775808.0) return INT64_MAX;
    return ZKGetInt64(args, i);
}

// ---- the argument-count guard ----
// Compiled code calls a built-in of fixed count with that many arguments; the table itself does not
// check. A call with fewer (a function object called by hand, a hostile caller) must not read past
// the caller's values: the missing ones read as undefined, which the readers report as a wrong
// type. Out of line, so that the usual call keeps no frame for the padded copy.
template <int32_t N, BuiltinHandler H>
[[gnu::noinline, gnu::cold]] void WithPaddedArgs(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc,
                                                 RValue* args) {
    RValue padded[N > 0 ? N : 1];
    for (int32_t i = 0; i < N; ++i) padded[i] = (args != nullptr && i < argc) ? args[i] : RValue_MakeUndefined();
    H(result, self, other, N, padded);
}

template <int32_t N, BuiltinHandler H>
void WithArgs(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args) {
    if (argc >= N && args != nullptr) [[likely]] {
        H(result, self, other, argc, args);
        return;
    }
    WithPaddedArgs<N, H>(result, self, other, argc, args);
}

// The guard inside a handler, for a row of any count (-1) that reads its first N arguments
// whatever the call gave: the values given (borrowed, not counted) and undefined for the rest,
// while argc keeps the count the call really had.
template <int32_t N>
class PaddedArgs {
public:
    PaddedArgs(int32_t argc, const RValue* args) {
        for (int32_t i = 0; i < N; ++i) m_values[i] = (args != nullptr && i < argc) ? args[i] : RValue_MakeUndefined();
    }
    // For the readers: (Values(), index).
    const RValue* Values() const { return m_values; }
    const RValue& operator[](int32_t i) const { return m_values[i]; }

private:
    RValue m_values[N];
};

// ---- rows ----

// One row of a built-in table: the script name, the handler and its argument count (-1: any), the
// reference's signature and summary (above), and for a row made by RealRow the plain function its
// handler computes.
struct BuiltinRow {
    const char* name;
    BuiltinHandler handler;
    int32_t argumentCount;
    const char* signature = nullptr;
    const char* summary = nullptr;
    RealFunction real = nullptr;
    bool realAnswersEveryReal = true;  // false: real answers NaN where the handler decides (PartlyRealRow)
};

// A row of fixed count whose handler runs behind the count guard.
template <int32_t N, BuiltinHandler H>
constexpr BuiltinRow Guarded(const char* name, const char* signature = nullptr, const char* summary = nullptr) {
    return BuiltinRow{name, WithArgs<N, H>, N, signature, summary};
}

// A built-in of one real argument and one real result that does nothing but compute F: compiled
// code calls F straight for a real argument, and this handler runs for everything else.
template <double (*F)(double)>
QN_BUILTIN_HANDLER(RealOfReal) {
    SetReal(result, F(ReadReal(args, 0)));
}
template <double (*F)(double)>
constexpr BuiltinRow RealRow(const char* name, const char* signature = nullptr, const char* summary = nullptr) {
    return BuiltinRow{name, WithArgs<1, RealOfReal<F>>, 1, signature, summary, F};
}

// A row of one argument whose handler computes F wherever F answers other than NaN, and decides
// itself where it does (a report, as sqrt's of a negative number): compiled code runs F straight
// for a real argument, and the handler for a NaN; the interpreter runs the handler.
template <BuiltinHandler H, double (*F)(double)>
constexpr BuiltinRow PartlyRealRow(const char* name, const char* signature = nullptr, const char* summary = nullptr) {
    return BuiltinRow{name, WithArgs<1, H>, 1, signature, summary, F, false};
}

// Appends the rows to the built-in table in their order.
void RegisterBuiltins(std::span<const BuiltinRow> rows);

}  // namespace qn::builtin
