// Built-ins of the exception layer: typeof and instanceof for the operators, the script's
// instanceof, and debug_get_callstack.
#include "runner/runtime/script_objects/Function_Exception.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"

namespace {

// Counts frames only. The closing 0 is added on top, so a call without an argument answers at most
// 101 elements.
constexpr int32_t CALLSTACK_DEFAULT_MAXIMUM = 100;
// Built-ins with a fixed count are always called with it; anything missing reads as unset.
RValue ArgumentOrUnset(int32_t argc, const RValue* args, int32_t i) {
    return i < argc ? args[i] : RValue_MakeUnset();
}

// An object value can carry a null pointer, so that is tested before the object is asked for its
// kind. Such a value is no function, and typeof calls it "object".
bool HoldsFunction(const RValue* v) {
    return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->ObjectKind() == OBJECT_KIND_METHOD;
}

const char* TypeOfText(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        // A ref counts as a number here just as it does in IsNumberKind, so typeof agrees with how
        // == treats it.
        case VALUE_REF: return "number";
        case VALUE_STRING: return "string";
        case VALUE_UNDEFINED:
        case VALUE_UNSET: return "undefined";
        case VALUE_OBJECT: return HoldsFunction(v) ? "function" : "object";
        // JavaScript's typeof answers "object" for null too.
        case VALUE_NULL: return "object";
        case VALUE_BOOL: return "boolean";
        default: return "[[unknown]]";
    }
}

// The constructor name a struct's class name stands for.
std::string StructClassName(ZKObjectBase* object) {
    const char* name = object->m_className;
    // Without a class name only the identity of the object tells the global struct from any other
    // nameless one.
    if (name == nullptr) return object == Variable_GlobalObject() ? "global" : "<unknown>";
    // The length test keeps the step past the prefix inside the text. A name exactly as long as
    // the prefix ends up on its terminator and reads as empty.
    if (Script_NameStartsWith(name, Script_PrefixStem(SCRIPT_NAME_PREFIX)) && std::strlen(name) >= SCRIPT_NAME_PREFIX.size()) {
        name += SCRIPT_NAME_PREFIX.size();
    }
    // Tested after the prefix is gone, so a struct literal is recognised with or without it.
    if (Script_NameStartsWith(name, LITERAL_STRUCT_CLASS_NAME)) return "struct";
    return name;
}

std::string FrameText(const StackTraceFrame* frame) {
    const char* name = frame->name != nullptr ? frame->name : "";
    if (frame->line < 0) return name;
    return std::string(name) + ":" + std::to_string(int64_t(frame->line) + 1);
}

}  // namespace

// A missing argument reads as unset and gives "undefined". Unlike instanceof, typeof raises no
// ReferenceError for it.
QN_BUILTIN_HANDLER(F_JS_TypeOf) {
    const RValue value = ArgumentOrUnset(argc, args, 0);
    RValue_SetString(result, TypeOfText(&value));
}

QN_BUILTIN_HANDLER(F_JS_InstanceOf) {
    const RValue constructor = ArgumentOrUnset(argc, args, 0);
    const RValue value = ArgumentOrUnset(argc, args, 1);
    // The left operand is argument 1 and the right one argument 0. The left is tested first, so
    // its message wins when both are unset.
    if (RValue_Kind(&value) == VALUE_UNSET) return JS_ThrowReferenceError("lhs of instanceof does not exist");
    if (RValue_Kind(&constructor) == VALUE_UNSET) return JS_ThrowReferenceError("rhs of instanceof does not exist");
    // The answer is false from here on, so each early return below leaves a valid bool in result.
    qn::builtin::SetBool(result, false);
    if (RValue_Kind(&constructor) != VALUE_OBJECT) {
        Error_Report("Trying to look for instances of something which isn't an object");
        return;
    }
    ZKObjectBase* function = constructor.pObj;
    if (function == nullptr) return;
    // The kind must be checked before the cast below, because only a function object may be read
    // as a CScriptRef.
    if (function->ObjectKind() != OBJECT_KIND_METHOD) {
        Error_Report("Trying to find instances of something which isn't a function (2)");
        return;
    }
    auto hook = reinterpret_cast<FunctionHasInstanceHook>(static_cast<CScriptRef*>(function)->m_hasInstanceHook);
    if (hook == nullptr) {
        Error_Report("Trying to find instances of something which isn't a function (1)");
        return;
    }
    const int32_t answer = hook(function, &value);
    if (answer == 2) Error_Report("Left-hand side of instanceof is not an object");
    // Answers other than 1 keep the false stored above.
    if (answer == 1) *result = RValue_MakeBool(true);
}

QN_BUILTIN_HANDLER(F_InstanceOf) {
    if (argc != 1) {
        Error_Report("too many arguments to instanceof");
        return;
    }
    // Leaves result as the caller prepared it; this also holds for object kinds the switch does
    // not list.
    if (RValue_Kind(&args[0]) != VALUE_OBJECT || args[0].pObj == nullptr) return;
    ZKObjectBase* object = args[0].pObj;
    switch (object->ObjectKind()) {
        case OBJECT_KIND_STRUCT: RValue_SetString(result, StructClassName(object).c_str()); break;
        case OBJECT_KIND_INSTANCE: RValue_SetString(result, "instance"); break;
        case OBJECT_KIND_ACCESSOR: RValue_SetString(result, "accessor"); break;
        case OBJECT_KIND_METHOD: RValue_SetString(result, "function"); break;
        case OBJECT_KIND_WEAKREF: RValue_SetString(result, "weakref"); break;
        default: break;
    }
}

QN_BUILTIN_HANDLER(F_DebugGetCallstack) {
    int32_t maximum = argc > 0 ? ZKGetInt32(args, 0) : CALLSTACK_DEFAULT_MAXIMUM;
    // A negative maximum asks for no frames.
    if (maximum < 0) maximum = 0;
    // Comes before the walks because FrameText reads the line of each frame.
    StackTrace_RefreshLines();
    int32_t count = 0;
    // The first walk only counts, so the array can be grown once to its final size. With five
    // frames running and a maximum of 3, count is 3 and the array gets 4 elements; a maximum of 0
    // gives just the closing 0.
    for (const StackTraceFrame* frame = StackTrace_Head(); frame != nullptr && count < maximum;
         frame = StackTrace_Caller(frame))
        ++count;

    RefDynamicArrayOfRValue* array = Array_Create();
    // The old value is released before its fields are overwritten. The array is in result before
    // it grows, so a failed growth still answers an array.
    RValue_Free(result);
    result->v64 = 0;
    result->pArray = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    // New elements are the real 0, which is also the closing element.
    if (!Array_Grow(array, count + 1)) return;
    // The second walk takes the same frames in the same order and stops at count, which leaves the
    // last element untouched as the closing 0.
    const StackTraceFrame* frame = StackTrace_Head();
    for (int32_t k = 0; k < count; ++k, frame = StackTrace_Caller(frame))
        RValue_InitString(array->ElementAt(k), FrameText(frame).c_str());
}

namespace {
constexpr qn::builtin::BuiltinRow EXCEPTION_ROWS[] = {
    {"debug_get_callstack", F_DebugGetCallstack, -1, "[maximum] -> array",
     "the script calls now running, one text a frame, innermost first"},
};
}  // namespace

void Exception_RegisterBuiltins() { qn::builtin::RegisterBuiltins(EXCEPTION_ROWS); }
