// Type, method and weak-reference built-ins.
//
// Kind tests never report: they compare the whole kind word (flag bits in the upper byte make
// them false), except is_numeric and is_matrix, which look at the low 24 bits. Their results are
// the reals 1 and 0. method, method_get_index, method_get_self, instanceof and the weak-reference
// reads answer unsuitable input with undefined; only the listed messages are reported.
#include "runner/library/values/Function_Types.h"

#include <algorithm>

#include "runner/library/math/Function_Math.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/runtime/script_objects/Function_Exception.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array.h"

namespace {

using namespace qn::builtin;

// method(self, -16) without such an instance makes an unbound method instead of reporting.
constexpr int32_t INSTANCE_ID_UNBOUND = -16;
constexpr int32_t FUNCTION_ID_MASK = 0xFFFFFF;
constexpr int32_t FUNCTION_ID_NOT_A_FUNCTION = 0x1000000;
constexpr int32_t MATRIX_ELEMENTS = 16;
// A native function object made for a built-in row is enumerable, as the built-in ids always were.
constexpr uint32_t NATIVE_METHOD_FLAGS = FLAG_ENUMERABLE;

// ---- kind tests ----

template <uint32_t Kind>
QN_BUILTIN_HANDLER(IsKind) {
    SetReal(result, args[0].kind == Kind ? 1 : 0);
}

bool IsNumericKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
           kind == VALUE_REF;
}

QN_BUILTIN_HANDLER(F_IsNumeric) {
    SetReal(result, IsNumericKind(RValue_Kind(&args[0])) ? 1 : 0);
}

// Instances are not structs; method and weak-reference objects are.
QN_BUILTIN_HANDLER(F_IsStruct) {
    const RValue& v = args[0];
    const bool isStruct = v.kind == VALUE_OBJECT && v.pObj != nullptr && v.pObj->ObjectKind() != OBJECT_KIND_INSTANCE;
    SetReal(result, isStruct ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_IsMethod) {
    SetReal(result, args[0].kind == VALUE_OBJECT && JS_IsCallable(&args[0]) ? 1 : 0);
}

// A vec44, or an array of exactly 16 numbers (real, int32 or int64; bools do not count).
QN_BUILTIN_HANDLER(F_IsMatrix) {
    const RValue& v = args[0];
    bool matrix = RValue_Kind(&v) == VALUE_VEC44;
    if (RValue_Kind(&v) == VALUE_ARRAY && v.pArray != nullptr && v.pArray->Length() == MATRIX_ELEMENTS &&
        v.pArray->elements != nullptr) {
        matrix = std::all_of(v.pArray->elements, v.pArray->elements + MATRIX_ELEMENTS, [](const RValue& e) {
            const uint32_t kind = RValue_Kind(&e);
            return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64;
        });
    }
    SetReal(result, matrix ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_TypeOf) {
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNSET) {
        Error_Report("typeof : argument is unset");
        return;
    }
    SetString(result, RValue_KindName(&args[0]));
}

// ---- method ----

// The self a method binds: an object value as it is, undefined as none, anything else an instance
// id looked up from the call's self and other. Answers false when the id names no instance (the
// report has been made).
bool MethodSelf(RValue* args, int32_t i, ZKObjectBase* self, ZKObjectBase* other, ZKObjectBase** bound) {
    *bound = nullptr;
    const RValue& selfArgument = args[i];
    const uint32_t kind = RValue_Kind(&selfArgument);
    if (kind == VALUE_UNDEFINED) return true;
    if (kind == VALUE_OBJECT) {
        *bound = selfArgument.pObj;
        return true;
    }
    const int32_t id = ZKGetInt32(args, i);
    *bound = Instance_GetFirstById(self, other, id);
    if (*bound != nullptr || id == INSTANCE_ID_UNBOUND) return true;
    Error_Report("Unable to find instance for id %d", id);
    return false;
}

// The script a function argument names; null when none. A built-in row is answered through
// native instead (with no script).
CScript* MethodScript(RValue* args, int32_t i, CScriptRef** native) {
    *native = nullptr;
    const RValue& function = args[i];
    if (RValue_Kind(&function) == VALUE_OBJECT) {
        CScriptRef* method = Method_FromValue(&function);
        if (method == nullptr) return nullptr;
        if (method->m_callScript != nullptr) return method->m_callScript;
        return Script_FindByFunction(method->m_compiledFunction);
    }
    const int32_t n = ZKGetInt32(args, i);
    if (n == -1) return nullptr;
    const int32_t c = n & FUNCTION_ID_MASK;
    if (c < Function_Count()) {
        BuiltinHandler handler = nullptr;
        int32_t argumentCount = 0;
        Function_GetRow(c, nullptr, &handler, &argumentCount);
        *native = Function_CreateNative(handler, argumentCount, false);
        return nullptr;
    }
    if ((n & FUNCTION_ID_NOT_A_FUNCTION) != 0) return nullptr;
    if (c >= FUNCTION_ID_SCRIPT_BASE) return Script_GetData(c - FUNCTION_ID_SCRIPT_BASE);
    return Script_FindByCodeIndex(c);
}

// A new method over the script, bound to self when it is not null.
CScriptRef* MakeScriptMethod(CScript* script, ZKObjectBase* self) {
    const bool newStatics = script->staticStruct == nullptr &&
                            (script->code == nullptr || script->code->m_staticStruct == nullptr);
    ZKObjectBase* statics = Script_GetStatics(script);  // shared with the code entry from now on
    if (newStatics) statics->m_className = script->name;

    auto* method = new CScriptRef(0, MEMBER_KIND_UNSET);
    method->m_className = "method";
    method->m_staticStruct = statics;
    GC_WriteBarrier(method, statics);
    method->m_prototype = Method_GetPrototype();
    GC_WriteBarrier(method, method->m_prototype);
    method->m_name = script->name;
    if (Script_IsConstructor(script)) method->m_flags |= OBJECT_FLAG_CONSTRUCTOR;
    if (self != nullptr) {
        method->m_boundSelf = RValue_MakeObject(self);
        GC_WriteBarrier(method, self);
    }
    // Compiled code runs the script's function; a script without one runs on the interpreter.
    if (script->function != nullptr)
        method->m_compiledFunction = script->function;
    else
        method->m_callScript = script;
    return method;
}

QN_BUILTIN_HANDLER(F_Method) {
    ZKObjectBase* bound = nullptr;
    if (!MethodSelf(args, 0, self, other, &bound)) return;
    CScriptRef* native = nullptr;
    CScript* script = MethodScript(args, 1, &native);
    if (native != nullptr) {
        SetUndefined(result);
        *result = RValue_MakeObject(native);
        result->flags = NATIVE_METHOD_FLAGS;
        return;
    }
    if (script == nullptr) return SetUndefined(result);
    CScriptRef* method = MakeScriptMethod(script, bound);
    SetUndefined(result);
    *result = RValue_MakeObject(method);
}

QN_BUILTIN_HANDLER(F_MethodGetIndex) {
    CScriptRef* method = Method_FromValue(&args[0]);
    if (method == nullptr) return SetUndefined(result);
    SetReal(result, Method_GetIndex(method));
}

QN_BUILTIN_HANDLER(F_MethodGetSelf) {
    CScriptRef* method = Method_FromValue(&args[0]);
    if (method == nullptr || !method->IsBound() || method->m_boundSelf.pObj == nullptr) return SetUndefined(result);
    ZKObjectBase* bound = method->m_boundSelf.pObj;
    if (bound->ObjectKind() == OBJECT_KIND_INSTANCE) return SetReal(result, Runtime_InstanceId(bound));
    SetUndefined(result);
    *result = RValue_MakeObject(bound);
}

// Compiled code has no use for inline assembly text: the argument is read (so a bad one is still
// reported) and nothing happens.
QN_BUILTIN_HANDLER(F_ZkAsm) {
    (void)ZKGetString(args, 0);
}

// ---- weak references ----

CWeakRef* WeakRefOf(const RValue& v) {
    if (RValue_Kind(&v) != VALUE_OBJECT || v.pObj == nullptr || v.pObj->ObjectKind() != OBJECT_KIND_WEAKREF)
        return nullptr;
    return static_cast<CWeakRef*>(v.pObj);
}

QN_BUILTIN_HANDLER(F_WeakRefCreate) {
    if (argc != 1) return Error_Report("incorrect number of arguments to weak_ref_create");
    if (RValue_Kind(&args[0]) != VALUE_OBJECT || args[0].pObj == nullptr)
        return Error_Report("invalid argument passed to weak_ref_create");
    CWeakRef* weakRef = WeakRef_Create(args[0].pObj);
    SetUndefined(result);
    *result = RValue_MakeObject(weakRef);
}

QN_BUILTIN_HANDLER(F_WeakRefAlive) {
    if (argc != 1) return Error_Report("incorrect number of arguments to weak_ref_alive");
    const CWeakRef* weakRef = WeakRefOf(args[0]);
    if (weakRef == nullptr) return;
    SetBool(result, weakRef->m_target != nullptr);
}

// True when any weak reference of the range is alive; undefined for an empty range or when any
// element of the range is no weak reference (the whole range is still visited).
QN_BUILTIN_HANDLER(F_WeakRefAnyAlive) {
    if (argc < 1 || argc > 3) return Error_Report("incorrect number of arguments to weak_ref_any_alive");
    if (RValue_Kind(&args[0]) != VALUE_ARRAY) return Error_Report("first argument to weak_ref_any_alive is not an array");
    RefDynamicArrayOfRValue* array = args[0].pArray;
    // An empty array has no storage yet; only a record that claims elements must have it.
    if (array == nullptr || (array->Length() > 0 && array->elements == nullptr))
        return Error_Report("array passed to weak_ref_any_alive is invalid");

    const int64_t length = array->Length();
    const int64_t offset = argc > 1 ? ZKGetInt32(args, 1) : 0;
    const int64_t wanted = argc > 2 ? ZKGetInt32(args, 2) : length;
    const int64_t start = std::max<int64_t>(offset, 0);
    if (start >= length) return;
    const int64_t shortened = wanted + std::min<int64_t>(offset, 0);
    const int64_t count = start + shortened < length ? shortened : length - start;
    if (count <= 0) return;

    bool anyAlive = false;
    bool sawOther = false;
    for (int64_t i = start; i < start + count; ++i) {
        const CWeakRef* weakRef = WeakRefOf(array->elements[i]);
        if (weakRef == nullptr)
            sawOther = true;
        else if (weakRef->m_target != nullptr)
            anyAlive = true;
    }
    if (sawOther) return SetUndefined(result);
    SetBool(result, anyAlive);
}

}  // namespace

int32_t Method_GetIndex(ZKObjectBase* object) {
    if (object == nullptr || !object->IsMethod()) return -1;
    const auto* method = static_cast<const CScriptRef*>(object);
    if (method->m_callScript == nullptr && method->m_compiledFunction == nullptr) {
        for (int32_t row = Function_Count() - 1; row >= 0; --row) {
            BuiltinHandler handler = nullptr;
            Function_GetRow(row, nullptr, &handler, nullptr);
            if (handler == method->m_nativeRoutine) return row;
        }
        return -1;
    }
    for (int32_t index = Script_GetCount() - 1; index >= 0; --index) {
        const CScript* script = Script_GetData(index);
        const bool matches = method->m_callScript != nullptr ? method->m_callScript == script
                                                             : method->m_compiledFunction == script->function;
        if (matches) return index + FUNCTION_ID_SCRIPT_BASE;
    }
    return -1;
}

namespace {

// Two groups: the math registrar puts the weak references at the end of its rows.
constexpr BuiltinRow TYPES_ROWS[] = {
    // Reads its own count: a missing argument is unset, not undefined.
    {"typeof", F_TypeOf, 1, "value -> string",
     "the name of the value's kind: \"number\", \"string\", \"array\", \"struct\", \"method\" and the rest"},
    // The handler lives with the exception layer, which the instanceof operator also uses.
    {"instanceof", F_InstanceOf, 1, "value -> string|undefined",
     "a struct's constructor name, or \"instance\", \"function\" or \"weakref\" for those objects"},
    Guarded<1, IsKind<VALUE_REAL>>("is_real", "value -> real", "1 when the value is a real number, else 0"),
    Guarded<1, IsKind<VALUE_STRING>>("is_string", "value -> real", "1 when the value is a string, else 0"),
    Guarded<1, IsKind<VALUE_ARRAY>>("is_array", "value -> real", "1 when the value is an array, else 0"),
    Guarded<1, IsKind<VALUE_PTR>>("is_ptr", "value -> real", "1 when the value is a pointer, else 0"),
    Guarded<1, IsKind<VALUE_VEC3>>("is_vec3", "value -> real", "1 when the value is a vec3, else 0"),
    Guarded<1, IsKind<VALUE_UNDEFINED>>("is_undefined", "value -> real", "1 when the value is undefined, else 0"),
    Guarded<1, IsKind<VALUE_INT32>>("is_int32", "value -> real", "1 when the value is a 32-bit integer, else 0"),
    Guarded<1, IsKind<VALUE_VEC4>>("is_vec4", "value -> real", "1 when the value is a vec4, else 0"),
    Guarded<1, IsKind<VALUE_INT64>>("is_int64", "value -> real", "1 when the value is a 64-bit integer, else 0"),
    Guarded<1, IsKind<VALUE_BOOL>>("is_bool", "value -> real", "1 when the value is a bool, else 0"),
    Guarded<1, F_IsNumeric>("is_numeric", "value -> real",
        "1 when the value is a number of any kind (real, integer, bool or reference), else 0"),
    Guarded<1, F_IsStruct>("is_struct", "value -> real",
        "1 when the value is a struct (methods and weak references count, instances do not)"),
    Guarded<1, F_IsMethod>("is_method", "value -> real",
        "1 when the value can be called (a method or function), else 0"),
    Guarded<1, F_IsMatrix>("is_matrix", "value -> real",
        "1 when the value is a matrix: a 4x4 value or an array of 16 numbers"),
    Guarded<2, F_Method>("method", "context, function -> method|undefined",
        "the function bound to the instance or struct given as its self"),
    Guarded<1, F_MethodGetIndex>("method_get_index", "method -> real|undefined",
        "the index of the script or built-in a method calls (-1 when none)"),
    Guarded<1, F_MethodGetSelf>("method_get_self", "method -> any",
        "what a method is bound to: an instance's id or the struct, undefined when unbound"),
    Guarded<1, F_ZkAsm>("zkAsm", "text -> none", "does nothing (inline assembly of other runners)"),
};

constexpr BuiltinRow WEAK_REF_ROWS[] = {
    {"weak_ref_create", F_WeakRefCreate, 1, "struct -> struct",
     "a weak reference to the struct, which does not keep it alive"},
    {"weak_ref_alive", F_WeakRefAlive, 1, "weak_ref -> bool", "true while the weak reference's struct still exists"},
    {"weak_ref_any_alive", F_WeakRefAnyAlive, -1, "array, [offset], [length] -> bool",
     "true when any weak reference in the array's range is alive"},
};

}  // namespace

void Types_RegisterBuiltins() { RegisterBuiltins(TYPES_ROWS); }

void WeakRef_RegisterBuiltins() { RegisterBuiltins(WEAK_REF_ROWS); }
