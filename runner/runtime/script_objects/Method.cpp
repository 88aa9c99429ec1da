// Making function objects: methods over compiled functions, native function objects, methods from
// function ids, and the shared method prototype with its toString.
#include "runner/runtime/script_objects/Method.h"

#include <string>

#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/RefString.h"

namespace {

// FLAG_ENUMERABLE is left out, so the prototype's toString is not marked enumerable.
constexpr uint32_t TO_STRING_FLAGS = FLAG_CONFIGURABLE | FLAG_WRITABLE;
// Function ids carry flags above the low 24 bits; bit 24 marks an id that names no function.
constexpr int32_t FUNCTION_ID_MASK = 0xFFFFFF;
// This is the first bit above FUNCTION_ID_MASK, so masking removes it and it has to be tested on
// the whole id: 0x1000005 would otherwise come out as index 5.
constexpr int32_t FUNCTION_ID_NOT_A_FUNCTION = 0x1000000;

// The common start of new function objects except copies, which take their prototype from the
// method they copy. It can run inside Method_GetPrototype, while the prototype is still getting
// its toString.
CScriptRef* NewFunctionObject() {
    auto* function = new CScriptRef(0, MEMBER_KIND_UNSET);
    function->m_prototype = Method_GetPrototype();
    GC_WriteBarrier(function, function->m_prototype);
    return function;
}

// self must not be null: callers test it first and leave the function unbound otherwise. Once
// bound, Method_Call and Function_Call put this object in place of the self they were given.
void BindSelf(CScriptRef* function, ZKObjectBase* self) {
    function->m_boundSelf = RValue_MakeObject(self);
    GC_WriteBarrier(function, self);
}

// A method for a script, as method(undefined, 100000 + index) makes it.
void MethodForScript(RValue* result, CScript* script) {
    CScriptRef* function = NewFunctionObject();
    function->m_className = "method";
    function->m_name = script->name;
    function->m_staticStruct = Script_GetStatics(script);
    GC_WriteBarrier(function, function->m_staticStruct);
    if (Script_IsConstructor(script)) function->m_flags |= OBJECT_FLAG_CONSTRUCTOR;
    // A script without compiled code runs on the interpreter.
    if (script->function != nullptr)
        function->m_compiledFunction = script->function;
    else
        function->m_callScript = script;
    *result = RValue_MakeObject(function);
}

}  // namespace

// ---- the shared prototype ----

ZKObjectBase* Method_GetPrototype() {
    // Later calls end here, and so does the nested call made while toString is being built.
    ZKObjectBase* prototype = Method_GetSharedPrototype();
    if (prototype != nullptr) return prototype;
    prototype = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    prototype->m_className = "[[Method]]";
    prototype->m_getOwnProperty = ObjectHooks_Plain().getOwnProperty;
    ObjectContainer_Add(prototype);
    // Published before its toString exists: that function object takes it as its prototype.
    Method_SetSharedPrototype(prototype);
    // Function_CreateNative comes back to Method_GetPrototype through NewFunctionObject. It finds
    // the object published above; without that, each round would start another prototype and never
    // finish.
    prototype->AddObject("toString", Function_CreateNative(Method_ToStringText, 0, false), TO_STRING_FLAGS);
    return prototype;
}

QN_BUILTIN_HANDLER(Method_ToStringText) {
    CScriptRef* function = self != nullptr && self->IsMethod() ? static_cast<CScriptRef*>(self) : nullptr;
    // Method_Create leaves the name unset, so the first toString looks the script up and stores
    // its name for later calls.
    if (function != nullptr && function->m_name == nullptr) {
        const CScript* script = function->m_callScript != nullptr ? function->m_callScript
                                                                  : Script_FindByFunction(function->m_compiledFunction);
        if (script != nullptr) function->m_name = script->name;
    }
    // An empty name is treated like a missing one, so the text never ends in a bare space. A
    // script named "foo" gives "function foo".
    if (function == nullptr || function->m_name == nullptr || function->m_name[0] == '\0') {
        RValue_SetString(result, "function");
        return;
    }
    const std::string text = std::string("function ") + function->m_name;
    RValue_SetString(result, text.c_str());
}

// ---- making function objects ----

void Method_Create(RValue* result, CompiledScriptFunction function, ZKObjectBase* self) {
    CScriptRef* method = NewFunctionObject();
    *result = RValue_MakeObject(method);
    if (self != nullptr) BindSelf(method, self);
    method->m_compiledFunction = function;
    CScript* script = Script_FindByFunction(function);
    // The method can already be called at this point; without a script it just has no constructor
    // flag and no statics.
    if (script == nullptr) return;
    if (Script_IsConstructor(script)) method->m_flags |= OBJECT_FLAG_CONSTRUCTOR;
    method->m_staticStruct = Script_GetStatics(script);
    method->m_staticStruct->m_className = script->name;
    GC_WriteBarrier(method, method->m_staticStruct);
}

CScriptRef* Method_CopyBoundTo(const CScriptRef* method, ZKObjectBase* self) {
    auto* copy = new CScriptRef(0, MEMBER_KIND_UNSET);
    copy->m_prototype = method->m_prototype;
    GC_WriteBarrier(copy, copy->m_prototype);
    copy->m_className = method->m_className;
    // Only these two flags are carried over; the rest stay as the new object's constructor set
    // them.
    copy->m_flags |= method->m_flags & (OBJECT_FLAG_CONSTRUCTOR | OBJECT_FLAG_CLASS_NAMED);
    copy->m_callScript = method->m_callScript;
    copy->m_nativeRoutine = method->m_nativeRoutine;
    copy->m_compiledFunction = method->m_compiledFunction;
    RValue_Assign(&copy->m_outerScope, &method->m_outerScope);
    // pObj means an object only when the kind says so, hence the test before the barrier.
    if (RValue_Kind(&copy->m_outerScope) == VALUE_OBJECT) GC_WriteBarrier(copy, copy->m_outerScope.pObj);
    copy->m_staticStruct = method->m_staticStruct;
    GC_WriteBarrier(copy, copy->m_staticStruct);
    copy->m_hasInstanceHook = method->m_hasInstanceHook;
    copy->m_constructHook = method->m_constructHook;
    copy->m_name = method->m_name;
    // The source's own binding is not carried over: copying a bound method with a null self gives
    // an unbound one.
    if (self != nullptr) BindSelf(copy, self);
    return copy;
}

CScriptRef* Function_CreateNative(BuiltinHandler routine, int32_t parameterCount, bool hasConstruct) {
    CScriptRef* function = NewFunctionObject();
    function->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    function->m_className = "Function";
    ObjectHooks_ApplyPlain(function);
    function->m_nativeRoutine = routine;
    function->m_hasInstanceHook = reinterpret_cast<void*>(&Function_HasInstance);
    if (hasConstruct) function->m_constructHook = Object_ConstructPlain;
    // With member flags 0, "length" is neither writable, enumerable nor configurable.
    function->AddReal("length", parameterCount, 0);
    return function;
}

// The id is compared whole, without masking, so this is stricter than Method_ResolveId: 0x2000005
// resolves to index 5 there, but here it is looked up as a script far past the base. CallById
// requires both to agree.
bool Method_IsCallableId(int32_t id) {
    if (id < 0) return false;
    if (id < Function_Count()) return true;
    return id >= FUNCTION_ID_SCRIPT_BASE && Script_GetData(id - FUNCTION_ID_SCRIPT_BASE) != nullptr;
}

bool Method_ResolveId(int32_t id, FunctionIdTarget* target) {
    // A negative id names nothing, whatever its low bits say.
    if (id < 0 || (id & FUNCTION_ID_NOT_A_FUNCTION) != 0) return false;
    // Flag bits other than the one tested above are dropped: 0x2000005 becomes 5.
    const int32_t index = id & FUNCTION_ID_MASK;
    if (index < Function_Count()) {
        *target = FunctionIdTarget{};
        // script stays null for a built-in row, which is how callers tell the two cases apart.
        Function_GetRow(index, nullptr, &target->handler, &target->argumentCount);
        return true;
    }
    // Indices between the end of the built-in table and the script base name nothing.
    if (index < FUNCTION_ID_SCRIPT_BASE) return false;
    // With the base at 100000, index 100003 is script 3.
    CScript* script = Script_GetData(index - FUNCTION_ID_SCRIPT_BASE);
    if (script == nullptr) return false;
    *target = FunctionIdTarget{};
    target->script = script;
    return true;
}

bool Method_CreateFromId(RValue* result, int32_t id) {
    FunctionIdTarget target;
    if (!Method_ResolveId(id, &target)) return false;
    if (target.script != nullptr) {
        MethodForScript(result, target.script);
        return true;
    }
    *result = RValue_MakeObject(Function_CreateNative(target.handler, target.argumentCount, false));
    // Set after the assignment, which replaces the whole value including its flags.
    result->flags = FLAG_ENUMERABLE;
    return true;
}

// Numbers answer null too, even when they are valid function ids; Method_Call handles those
// separately, while RValue_CallMethod refuses them.
CScriptRef* Method_FromValue(const RValue* v) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || !v->pObj->IsMethod()) return nullptr;
    return static_cast<CScriptRef*>(v->pObj);
}
