#include "runner/library/game_state/Globals_Variables.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>

#include "runner/library/math/Date_Now.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/Error_Flags.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

template <auto Make>
bool Constant(ZKObjectBase*, int32_t, RValue* result) {
    *result = Make();
    return true;
}
RValue Undefined() { return RValue_MakeUndefined(); }
RValue PointerNull() { return RValue_MakePtr(nullptr); }
RValue PointerInvalid() {
    RValue v = RValue_MakePtr(nullptr);
    v.v64 = ~uint64_t(0);
    return v;
}
RValue QuietNaN() {
    RValue v = RValue_MakeReal(0);
    v.v64 = 0x7FF8000000000000ull;
    return v;
}
RValue Infinity() { return RValue_MakeReal(std::numeric_limits<double>::infinity()); }
RValue Zero() { return RValue_MakeReal(0); }

// Room transitions do not exist; the kind stays 0 whatever is written.
bool SetTransitionKind(ZKObjectBase*, int32_t, RValue*) {
    MainConsole->Printf("%s", "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
                               "SV_TransitionKind() .\n");
    return true;
}
bool SetTransitionSteps(ZKObjectBase*, int32_t, RValue*) { return true; }

bool GetErrorOccurred(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Error_Occurred() ? 1 : 0);
    return true;
}
// The value is read in full before the flag changes, so a value that is no number changes nothing.
bool SetErrorOccurred(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (RValue_Kind(value) == VALUE_REAL) {
        number = value->val;
    } else {
        const uint32_t reports = Error_ReportCount();
        number = RValue_ToReal(value);
        if (Error_ReportCount() != reports) return false;
    }
    Error_SetOccurred(number >= 0.5);
    return true;
}
bool GetErrorLast(ZKObjectBase*, int32_t, RValue* result) {
    RValue_InitString(result, Error_LastText());
    return true;
}
// Only a string is an error text; anything else is refused and the text kept.
bool SetErrorLast(ZKObjectBase*, int32_t, RValue* value) {
    if (RValue_Kind(value) != VALUE_STRING) {
        Error_Report("error_last can only be set to a string, not %s", RValue_KindName(value));
        return false;
    }
    const char* text = value->pRefString != nullptr ? value->pRefString->text : nullptr;
    Error_SetLastText(text);
    return true;
}

bool GetCurrentTime(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(double(Timing_GetMicroseconds() / 1000));
    return true;
}
template <int (*Field)(const struct tm&)>
bool DateField(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Field(Date_GetNow()));
    return true;
}
int Year(const struct tm& t) { return t.tm_year + 1900; }
int Month(const struct tm& t) { return t.tm_mon + 1; }
int Day(const struct tm& t) { return t.tm_mday; }
int Weekday(const struct tm& t) { return t.tm_wday; }
int Hour(const struct tm& t) { return t.tm_hour; }
int Minute(const struct tm& t) { return t.tm_min; }
int Second(const struct tm& t) { return t.tm_sec; }

}  // namespace

void Globals_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("pointer_invalid", Constant<PointerInvalid>, nullptr);
    Variable_RegisterBuiltIn("pointer_null", Constant<PointerNull>, nullptr);
    Variable_RegisterBuiltIn("undefined", Constant<Undefined>, nullptr);
    Variable_RegisterBuiltIn("NaN", Constant<QuietNaN>, nullptr);
    Variable_RegisterBuiltIn("infinity", Constant<Infinity>, nullptr);
    Variable_RegisterBuiltIn("transition_kind", Constant<Zero>, SetTransitionKind);
    Variable_RegisterBuiltIn("transition_steps", Constant<Zero>, SetTransitionSteps);
    Variable_RegisterBuiltIn("current_time", GetCurrentTime, nullptr);
    Variable_RegisterBuiltIn("current_year", DateField<Year>, nullptr);
    Variable_RegisterBuiltIn("current_month", DateField<Month>, nullptr);
    Variable_RegisterBuiltIn("current_day", DateField<Day>, nullptr);
    Variable_RegisterBuiltIn("current_weekday", DateField<Weekday>, nullptr);
    Variable_RegisterBuiltIn("current_hour", DateField<Hour>, nullptr);
    Variable_RegisterBuiltIn("current_minute", DateField<Minute>, nullptr);
    Variable_RegisterBuiltIn("current_second", DateField<Second>, nullptr);
    Variable_RegisterBuiltIn("error_occurred", GetErrorOccurred, SetErrorOccurred);
    Variable_RegisterBuiltIn("error_last", GetErrorLast, SetErrorLast);
}
