// Method objects: the function values of script code (object kind 3). A function object is backed
// by a compiled script function, a native routine or a bytecode script, may be bound to a self
// object, and carries the function's static struct. Calling them belongs to the method layer.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/objects/Object_Base.h"

struct CScript;

class CScriptRef : public ZKObjectBase {
public:
    // Takes a table slot; the prototype is the shared method prototype.
    CScriptRef(int32_t denseCount, int32_t defaultMemberKind);
    ~CScriptRef() override;

    CScript* m_callScript = nullptr;                      // bytecode script, or null
    BuiltinHandler m_nativeRoutine = nullptr;              // native routine, or null
    CompiledScriptFunction m_compiledFunction = nullptr;  // compiled function, or null
    RValue m_outerScope = RValue_MakeUnset();             // bytecode calls link their locals to it
    RValue m_boundSelf = RValue_MakeUnset();              // an object value: every call runs with it as self
    ZKObjectBase* m_staticStruct = nullptr;               // the function's statics
    void* m_hasInstanceHook = nullptr;                    // used by instanceof
    BuiltinHandler m_constructHook = nullptr;             // used by new on native functions
    const char* m_name = nullptr;                         // the function's name (not owned), or null

    bool IsBound() const { return RValue_Kind(&m_boundSelf) == VALUE_OBJECT; }
};

// The prototype of every method object (class name "[[Method]]"), made by the method built-ins;
// null until they set it.
ZKObjectBase* Method_GetSharedPrototype();
void Method_SetSharedPrototype(ZKObjectBase* prototype);

// True for an object value holding a method object, for a number naming a built-in function
// (0 .. count - 1) and for a number of 100000 or more naming an existing script.
bool Value_IsCallable(const RValue* v);
