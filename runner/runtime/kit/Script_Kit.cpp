// The kit's values, operators, try blocks and direct calls.
#include "runner/runtime/kit/Script_Kit.h"

#include <cmath>
#include <limits>
#include <vector>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"

namespace qn {

// ---- Value ----

Value Value::String(const char* text) {
    Value v;
    RValue_InitString(v.Ptr(), text);
    return v;
}

std::string_view StringText(const RValue& v) {
    if (RValue_Kind(&v) != VALUE_STRING || v.pRefString == nullptr || v.pRefString->text == nullptr) return {};
    return {v.pRefString->text, v.pRefString->Length()};
}

double Value::RealSlow(const RValue& v) { return RValue_ToReal(&v); }

int64_t Value::Int() const { return RValue_ToInt64(&m_v); }

bool Value::Bool() const { return Truth(m_v); }

std::string Value::Text() const {
    ScopedTextBuffer text;
    TextBuffer_AppendValue(text.Get(), &m_v);
    return text.Text();
}

Value Value::CopyCounted(const RValue& v) {
    Value copy;
    RValue_InitCopy(copy.Ptr(), &v);
    return copy;
}

Value& Value::Set(const RValue& v) {
    RValue_Assign(&m_v, &v);
    return *this;
}

void Value::ReleaseSlow(RValue v) noexcept { RValue_Free(&v); }

namespace {
thread_local RValue t_assignInFlight;

template <RValue* (*Operator)(RValue*, const RValue*)>
RValue ApplyInPlace(RValue v, RValue r) {
    try {
        Operator(&v, &r);
    } catch (...) {
        t_assignInFlight = v;
        throw;
    }
    return v;
}
}  // namespace

RValue Value::AddAssignSlow(RValue v, RValue r) { return ApplyInPlace<RValue_AddAssign>(v, r); }
RValue Value::SubAssignSlow(RValue v, RValue r) { return ApplyInPlace<RValue_SubAssign>(v, r); }
RValue Value::MulAssignSlow(RValue v, RValue r) { return ApplyInPlace<RValue_MulAssign>(v, r); }
RValue Value::DivAssignSlow(RValue v, RValue r) { return ApplyInPlace<RValue_DivAssign>(v, r); }
RValue Value::TakeAssignInFlight() noexcept { return t_assignInFlight; }
Value& Value::operator%=(const RValue& r) {
    if (BothReal(r) && r.val != 0)
        m_v.val = RealMod(m_v.val, r.val);
    else
        RValue_ModAssign(&m_v, &r);
    return *this;
}

const RValue& ConstString::Get() const {
    if (!m_made) {
        // The record borrows the text and keeps this count for good, so it is never freed.
        RValue_InitConstString(&m_value, m_text);
        m_made = true;
    }
    return m_value;
}

// ---- try blocks ----

TryGuard::TryGuard() : m_rootDepth(GC_TempRootDepth()) {}

TryGuard::~TryGuard() {
    const int32_t extra = GC_TempRootDepth() - m_rootDepth;
    if (extra > 0) GC_PopTempRoots(extra);
}

Value Caught(const ScriptException& exception) {
    const RValue& value = exception.Value();
    if (exception.IsErrorStruct() && RValue_Kind(&value) == VALUE_UNDEFINED) {
        // An error made without its struct: the catch clause still gets one.
        Value made;
        ZKQNLException_Create(made.Ptr(), exception.Message().c_str(), exception.LongMessage().c_str(),
                              exception.Script().c_str(), exception.Line(), exception.StackTrace());
        return made;
    }
    return Value::CopyOf(value);
}

void Throw(const RValue& value) { throw ZKQNLException_FromValue(value); }

namespace detail {
RValue* ReplaceResult(RValue* result, RValue value) noexcept {
    RValue_Free(result);
    *result = value;
    return result;
}
}  // namespace detail

namespace detail {

void ScriptTooDeep(const char* name, int32_t depth) {
    // The reporter builds the error under a frame naming the function that went too deep; a try
    // scope of its own makes it throw, so the error struct is made even outside a try block.
    ScriptException error("Script call stack too deep");
    StackTraceFrame frame{StackTraceHead, name, 0, depth, {}};
    StackTraceHead = &frame;
    try {
        ErrorTryScope thrown;
        Error_Report("Script call stack too deep: more than %d nested calls", SCRIPT_MAX_DEPTH);
    } catch (ScriptException& e) {
        error = std::move(e);
    }
    StackTraceHead = frame.next;
    throw error;
}

}  // namespace detail

// ---- operators ----

namespace {
using InPlace = RValue* (*)(RValue*, const RValue*);

RValue Apply(const RValue& a, const RValue& b, InPlace op) {
    Value v = Value::CopyOf(a);
    op(v.Ptr(), &b);
    return v.Detach();
}

}  // namespace

namespace detail {
RValue AddSlow(RValue a, RValue b) { return Apply(a, b, RValue_AddAssign); }
RValue SubSlow(RValue a, RValue b) { return Apply(a, b, RValue_SubAssign); }
RValue MulSlow(RValue a, RValue b) { return Apply(a, b, RValue_MulAssign); }
RValue DivideSlow(RValue a, RValue b) { return Apply(a, b, RValue_DivAssign); }
RValue ModSlow(RValue a, RValue b) { return Apply(a, b, RValue_ModAssign); }
int CompareSlow(RValue a, RValue b) { return RValue_Compare(&a, &b, Math_GetEpsilon(), true); }
double LessSlow(RValue a, RValue b) {
    return CompareSlow(a, b) == -1 ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
}
}  // namespace detail

namespace {
// A real operand of div must fit a 64-bit integer: truncating 1e300 or NaN has no integer to give,
// and the conversion's saturated answer would pass for a quotient.
bool DivOperandFits(const RValue& v) {
    const uint32_t kind = RValue_Kind(&v);
    if (kind != VALUE_REAL && kind != VALUE_BOOL) return true;
    if (v.val >= -9223372036854775808.0 && v.val < 9223372036854775808.0) return true;
    Error_Report("div operand %g is outside the 64-bit integer range", v.val);
    return false;
}
}  // namespace

Value Div(const In& left, const In& right) {
    const RValue &a = left, &b = right;
    if (!DivOperandFits(a) || !DivOperandFits(b)) return Value(0.0);
    const int64_t dividend = RValue_ToInt64(&a);
    const int64_t divisor = RValue_ToInt64(&b);
    if (divisor == 0) {
        Error_Report("Divide by zero");
        return Value(0.0);
    }
    // The smallest integer divided by -1 overflows (the hardware traps); its quotient is 2^63.
    if (divisor == -1) return Value(-static_cast<double>(dividend));
    return Value(static_cast<double>(dividend / divisor));
}

bool IsNullish(const RValue& v) {
    switch (RValue_Kind(&v)) {
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
        case VALUE_NULL: return true;
        case VALUE_PTR: return v.ptr == nullptr;
        default: return false;
    }
}

int64_t RepeatCount(const RValue& count) {
    const double n = RValue_ToReal(&count);
    if (!(n >= 1.0)) return 0;  // NaN as well
    if (n >= 9.2e18) return INT64_MAX;
    return static_cast<int64_t>(n);
}

// ---- direct calls ----

namespace detail {

void CallOtherThanBuiltin(const BuiltinLink& link, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                          int32_t argc, RValue** args) {
    if (link.id < 0) {
        if (NeedsRelease(result)) RValue_Free(&result);
        result = RValue_MakeUndefined();
        Error_Report("Unable to call %s: it is not linked", link.name);
        return;
    }
    const RValue callee = RValue_MakeReal(link.id);
    Method_Call(self, other, &result, argc, args, &callee);
}

void CallBuiltinLinkSlow(const BuiltinLink& link, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                         int32_t argc, RValue* values) {
    HeldValue previous(result);  // released after the call, also when it throws
    result = RValue_MakeUndefined();
    if (static_cast<uint32_t>(link.id) < static_cast<uint32_t>(FUNCTION_ID_SCRIPT_BASE)) {
        Builtin_CallByIndexIntoPlainResult(self, other, &result, argc, link.id, values);
        return;
    }
    // A script that shadows the built-in takes its arguments as pointers.
    std::vector<RValue*> slots(size_t(argc > 0 ? argc : 0));
    for (int32_t i = 0; i < argc; ++i) slots[size_t(i)] = &values[i];
    CallOtherThanBuiltin(link, self, other, result, argc, slots.data());
}

void ScriptNotLinked(const ScriptLink& script, RValue& result) {
    if (NeedsRelease(result)) RValue_Free(&result);
    result = RValue_MakeUndefined();
    Error_Report("Unable to call script %s: it is not linked", script.Name());
}

// The script's record, or null when the link names no script.
static const CScript* ScriptRecordOf(const ScriptLink& script) {
    if (script.id < FUNCTION_ID_SCRIPT_BASE || script.id >= FUNCTION_ID_EXTENSION_BASE) return nullptr;
    return Script_GetData(script.id - FUNCTION_ID_SCRIPT_BASE);
}

int32_t ScriptCodeIndex(const ScriptLink& script) {
    const CScript* record = ScriptRecordOf(script);
    return record != nullptr && record->code != nullptr ? record->code->m_index : -1;
}

void CallScriptWithoutFunction(const ScriptLink& script, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                               int32_t argc, RValue** args) {
    const CScript* record = ScriptRecordOf(script);
    if (record == nullptr || record->code == nullptr || !record->code->HasBytecode()) {
        ScriptNotLinked(script, result);
        return;
    }
    Value fresh;
    const RValue callee = RValue_MakeReal(script.id);
    Method_Call(self, other, fresh.Ptr(), argc, args, &callee);
    ReplaceResult(&result, fresh.Detach());
}

void CallScriptSlow(const ScriptLink& script, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                    int32_t argc, RValue** args) {
    CompiledScriptFunction function = script.Function();
    if (function == nullptr) {
        CallScriptWithoutFunction(script, self, other, result, argc, args);
        return;
    }
    const ProfileSection section(PROFILE_KIND_CODE, [&] { return ScriptCodeIndex(script); });
    RunScriptFunction(function, self, other, result, argc, args, script.WritesResult());
}

void CallScriptAliased(const ScriptLink& script, ZKObjectBase* self, ZKObjectBase* other, RValue& result,
                       int32_t argc, RValue** args) {
    const CompiledScriptFunction function = script.Function();
    if (Profiler_TakesSlowCall(reinterpret_cast<const void*>(function))) {
        CallScriptSlow(script, self, other, result, argc, args);
        return;
    }
    // The caller found the result among the arguments, and a function with the mark into a result
    // that is no real takes the fresh value's way as well.
    RunIntoFresh(function, self, other, result, argc, args);
}

}  // namespace detail

}  // namespace qn
