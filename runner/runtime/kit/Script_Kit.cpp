// The kit's values, operators, try blocks and direct calls.
#include "runner/runtime/kit/Script_Kit.h"

#include <cmath>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RefString.h"

namespace qn {

namespace {
const RValue g_undefined = RValue_MakeUndefined();
}  // namespace

const RValue& Undefined() { return g_undefined; }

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

Value Value::CopyCounted(const RValue& v) {
    Value copy;
    RValue_InitCopy(copy.Ptr(), &v);
    return copy;
}

Value& Value::Set(const RValue& v) {
    RValue_Assign(&m_v, &v);
    return *this;
}

void Value::ReleaseSlow() { RValue_Free(&m_v); }

void Value::AddAssignSlow(const RValue& r) { RValue_AddAssign(&m_v, &r); }
void Value::SubAssignSlow(const RValue& r) { RValue_SubAssign(&m_v, &r); }
void Value::MulAssignSlow(const RValue& r) { RValue_MulAssign(&m_v, &r); }
void Value::DivAssignSlow(const RValue& r) { RValue_DivAssign(&m_v, &r); }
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

void ScriptTooDeep(StackTraceFrame* frame, void* savedOwner) {
    // The reporter builds the error while the frame still names the function that went too deep;
    // a try scope of its own makes it throw, so the error struct is made even outside a try block.
    ScriptException error("Script call stack too deep");
    try {
        ErrorTryScope thrown;
        Error_Report("Script call stack too deep: more than %d nested calls", SCRIPT_MAX_DEPTH);
    } catch (ScriptException& e) {
        error = std::move(e);
    }
    // The constructor does not finish, so the destructor will not put these back.
    StackTraceHead = frame->next;
    CurrentArrayOwner = savedOwner;
    throw error;
}

}  // namespace detail

// ---- operators ----

namespace {
using InPlace = RValue* (*)(RValue*, const RValue*);

Value Apply(const RValue& a, const RValue& b, InPlace op) {
    Value v = Value::CopyOf(a);
    op(v.Ptr(), &b);
    return v;
}

}  // namespace

namespace detail {
Value AddSlow(const RValue& a, const RValue& b) { return Apply(a, b, RValue_AddAssign); }
Value SubSlow(const RValue& a, const RValue& b) { return Apply(a, b, RValue_SubAssign); }
Value MulSlow(const RValue& a, const RValue& b) { return Apply(a, b, RValue_MulAssign); }
Value DivideSlow(const RValue& a, const RValue& b) { return Apply(a, b, RValue_DivAssign); }
Value ModSlow(const RValue& a, const RValue& b) { return Apply(a, b, RValue_ModAssign); }
int CompareSlow(const RValue& a, const RValue& b) { return RValue_Compare(&a, &b, Math_GetEpsilon(), true); }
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
    Return(&result, std::move(fresh));
}

}  // namespace detail

}  // namespace qn
