// Calling function objects. Method_Call is the call path of compiled code: for a compiled function
// it checks the callee, clears the result and calls through the pointer, with no allocation and
// no lookup. The other backings (native routines, bytecode) go through Function_Call.
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/support/Support_SmallBuffer.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

BytecodeCallRoutine g_bytecodeCall = nullptr;

class PointerList {
public:
    // Pointers to the count values.
    PointerList(int32_t count, RValue* values) : m_items(count) {
        for (int32_t i = 0; i < count; ++i) m_items[i] = &values[i];
    }
    // The given pointers, with every pointer to replaced pointing to by instead, and every null one
    // to missing.
    PointerList(int32_t count, RValue** args, const RValue* replaced, RValue* by, RValue* missing) : m_items(count) {
        for (int32_t i = 0; i < count; ++i) m_items[i] = args[i] == replaced ? by : args[i] != nullptr ? args[i] : missing;
    }
    RValue** Items() { return m_items.Data(); }

private:
    ArgumentBuffer<RValue*> m_items;
};

// Copies of the arguments (references taken), released on every exit.
class ArgumentCopies {
public:
    ArgumentCopies(int32_t count, RValue** args) : m_values(count), m_count(count) {
        for (int32_t i = 0; i < count; ++i) {
            if (args[i] != nullptr)
                RValue_InitCopy(&m_values[i], args[i]);
            else
                m_values[i] = RValue_MakeUndefined();
        }
    }
    ~ArgumentCopies() {
        for (int32_t i = 0; i < m_count; ++i) RValue_Free(&m_values[i]);
    }
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;
    RValue* Values() { return m_values.Data(); }

private:
    ArgumentBuffer<RValue> m_values;
    int32_t m_count;
};

bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

void MakeUndefined(RValue* v) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

int32_t CallStatus() { return Exception_IsPending() ? 2 : 0; }

// Runs the function object on self (the binding is the caller's business).
void RunFunction(ZKObjectBase* self, ZKObjectBase* other, RValue* result, CScriptRef* function, int32_t argc,
                 RValue** args) {
    if (function->m_compiledFunction != nullptr) {
        function->m_compiledFunction(self, other, result, argc, args);
        return;
    }
    ArgumentCopies copies(argc, args);
    RValue* values = copies.Values();
    if (function->m_nativeRoutine != nullptr) {
        GCTempRootScope root(self);
        function->m_nativeRoutine(result, self, other, argc, values);
    } else if (function->m_callScript != nullptr && g_bytecodeCall != nullptr) {
        g_bytecodeCall(function, self, other, result, argc, values);
    }
}

[[gnu::cold]] RValue* ReportNotAMethod(RValue* result) {
    Error_Report("argument is not a method, unable to call");
    return result;
}

// The list cannot go to the callee as it stands: the result is one of the arguments, or an argument
// pointer is null (a compiled function reads every pointer it is passed).
bool NeedsOwnList(const RValue* result, int32_t argc, RValue** args) {
    for (int32_t i = 0; i < argc; ++i)
        if (args[i] == result || args[i] == nullptr) return true;
    return false;
}

// Runs run(result, args) into a result released and made undefined first; when the result is also
// one of the arguments, those arguments still read its old value during the call, and a null
// argument pointer reads as undefined.
template <typename Run>
RValue* CallIntoResult(RValue* result, int32_t argc, RValue** args, Run run) {
    if (!NeedsOwnList(result, argc, args)) {
        RValue_Free(result);
        MakeUndefined(result);
        run(result, args);
        return result;
    }
    // The result's old value lives until the call is over, for the arguments that are the result slot.
    HeldValue previous(*result);
    RValue missing = RValue_MakeUndefined();
    PointerList list(argc, args, result, &previous.value, &missing);
    MakeUndefined(result);
    run(result, list.Items());
    return result;
}

// The call when the result holds a reference or is one of the arguments.
[[gnu::cold]] RValue* CallClearingResult(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                                         RValue** args, CScriptRef* function) {
    if (function->IsBound()) self = function->m_boundSelf.pObj;
    return CallIntoResult(result, argc, args, [&](RValue* into, RValue** list) {
        RunFunction(self, other, into, function, argc, list);
    });
}

// A number as the callee: what the unbound method made from that id would run, run without making
// it. Nothing but the call could see that method, so the call is the same and leaves nothing for
// the collector.
RValue* CallById(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args,
                 const RValue* callee) {
    const int32_t id = RValue_ToInt32(callee);
    FunctionIdTarget target;
    if (!Method_IsCallableId(id) || !Method_ResolveId(id, &target)) [[unlikely]] {
        Error_Report("attempting to call invalid function with script index %d", id);
        // The number is still the callee, and no method.
        return ReportNotAMethod(result);
    }
    if (target.script == nullptr) {
        return CallIntoResult(result, argc, args, [&](RValue* into, RValue** list) {
            ArgumentCopies copies(argc, list);
            GCTempRootScope root(self);
            target.handler(into, self, other, argc, copies.Values());
        });
    }
    if (CompiledScriptFunction function = target.script->function) {
        return CallIntoResult(result, argc, args,
                              [&](RValue* into, RValue** list) { function(self, other, into, argc, list); });
    }
    // A script with no compiled code runs on the interpreter, which takes a function object.
    RValue made;
    if (!Method_CreateFromId(&made, id)) return ReportNotAMethod(result);
    return CallClearingResult(self, other, result, argc, args, static_cast<CScriptRef*>(made.pObj));
}

// Every call but a function object with a result slot that holds no reference and is no argument.
[[gnu::noinline]] RValue* MethodCallSlow(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                                         RValue** args, const RValue* callee) {
    if (IsNumberKind(RValue_Kind(callee))) return CallById(self, other, result, argc, args, callee);
    CScriptRef* function = Method_FromValue(callee);
    if (function == nullptr) return ReportNotAMethod(result);
    return CallClearingResult(self, other, result, argc, args, function);
}

}  // namespace

void Function_SetBytecodeCall(BytecodeCallRoutine routine) { g_bytecodeCall = routine; }

RValue* Method_Call(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args,
                    const RValue* callee) {
    if (RValue_Kind(callee) == VALUE_OBJECT && callee->pObj != nullptr && callee->pObj->IsMethod() &&
        !RValue_IsReferenceKind(result->kind) && !NeedsOwnList(result, argc, args)) [[likely]] {
        auto* function = static_cast<CScriptRef*>(callee->pObj);
        MakeUndefined(result);
        if (function->IsBound()) self = function->m_boundSelf.pObj;
        // A compiled function returns its result pointer: the call ends here.
        if (function->m_compiledFunction != nullptr) [[likely]]
            return function->m_compiledFunction(self, other, result, argc, args);
        RunFunction(self, other, result, function, argc, args);
        return result;
    }
    return MethodCallSlow(self, other, result, argc, args, callee);
}

int32_t Function_Call(ZKObjectBase* self, ZKObjectBase* other, RValue* result, CScriptRef* function, int32_t argc,
                      RValue* args) {
    if (function->IsBound()) self = function->m_boundSelf.pObj;
    if (function->m_nativeRoutine != nullptr) {
        GCTempRootScope root(self);
        function->m_nativeRoutine(result, self, other, argc, args);
    } else if (function->m_compiledFunction != nullptr) {
        GCTempRootScope root(self);
        PointerList list(argc, args);
        // A compiled function's result arrives undefined.
        CallIntoResult(result, argc, list.Items(), [&](RValue* into, RValue** items) {
            function->m_compiledFunction(self, other, into, argc, items);
        });
    } else if (function->m_callScript != nullptr && g_bytecodeCall != nullptr) {
        g_bytecodeCall(function, self, other, result, argc, args);
    }
    return CallStatus();
}

int32_t RValue_CallMethod(ZKObjectBase* self, ZKObjectBase*, RValue* result, const RValue* callee, int32_t argc,
                          RValue* args) {
    CScriptRef* function = Method_FromValue(callee);
    if (function == nullptr) return 1;
    return Function_Call(self, self, result, function, argc, args);
}

void Function_CallConstructor(ZKObjectBase* self, ZKObjectBase* other, RValue* result, CScriptRef* function,
                              int32_t argc, RValue** args) {
    // The caller's result is its own local: it is never one of the arguments.
    RValue_Free(result);
    MakeUndefined(result);
    RunFunction(self, other, result, function, argc, args);
}

// ---- accessor pairs ----

namespace {

constexpr int32_t ACCESSOR_GETTER_SLOT = 0;
constexpr int32_t ACCESSOR_SETTER_SLOT = 1;

// The function object in a slot of an accessor pair, or null when the pair has none there.
CScriptRef* AccessorFunction(const RValue* accessor, int32_t slotIndex) {
    if (RValue_Kind(accessor) != VALUE_OBJECT || accessor->pObj == nullptr) return nullptr;
    ZKObjectBase* pair = accessor->pObj;
    if (pair->ObjectKind() != OBJECT_KIND_ACCESSOR) return nullptr;
    const RValue* slot = pair->m_denseMembers != nullptr && slotIndex < pair->m_denseCount
                             ? &pair->m_denseMembers[slotIndex]
                             : pair->FindOwnSlot(slotIndex);
    if (slot == nullptr) return nullptr;
    const uint32_t kind = RValue_Kind(slot);
    if ((kind != VALUE_ACCESSOR && kind != VALUE_OBJECT) || slot->pObj == nullptr || !slot->pObj->IsMethod())
        return nullptr;
    return static_cast<CScriptRef*>(slot->pObj);
}

CppAccessorRoutine CppRoutineOf(CScriptRef* function) {
    const int32_t id = Variable_FindId(function, "[[Call_Cpp_Builtin]]");
    const RValue* member = id < 0 ? nullptr : function->FindOwnSlot(id);
    if (member == nullptr || RValue_Kind(member) != VALUE_PTR) return nullptr;
    return reinterpret_cast<CppAccessorRoutine>(member->ptr);
}

// Runs one side of an accessor pair with self as this; value is the setter's one argument.
void CallAccessorSide(CScriptRef* function, ZKObjectBase* self, RValue* result, RValue* value) {
    const int32_t argc = value != nullptr ? 1 : 0;
    GCTempRootScope root(self);
    if (function->m_callScript != nullptr) {
        if (g_bytecodeCall != nullptr) g_bytecodeCall(function, self, self, result, argc, value);
    } else if (function->m_nativeRoutine != nullptr) {
        function->m_nativeRoutine(result, self, self, argc, value);
    } else if (function->m_compiledFunction != nullptr) {
        RValue* list[1] = {value};
        CallIntoResult(result, argc, list, [&](RValue* into, RValue** items) {
            function->m_compiledFunction(self, self, into, argc, items);
        });
    } else if (CppAccessorRoutine routine = CppRoutineOf(function)) {
        routine(self, 0, value != nullptr ? value : result);
    }
}

}  // namespace

void Accessor_CallGetter(ZKObjectBase* self, RValue* result, const RValue* accessor) {
    if (RValue_Kind(accessor) != VALUE_OBJECT || accessor->pObj == nullptr ||
        accessor->pObj->ObjectKind() != OBJECT_KIND_ACCESSOR)
        return;
    RValue_Free(result);
    MakeUndefined(result);
    CScriptRef* getter = AccessorFunction(accessor, ACCESSOR_GETTER_SLOT);
    if (getter != nullptr) CallAccessorSide(getter, self, result, nullptr);
}

void Accessor_CallSetter(ZKObjectBase* self, const RValue* value, const RValue* accessor) {
    CScriptRef* setter = AccessorFunction(accessor, ACCESSOR_SETTER_SLOT);
    if (setter == nullptr) return;
    // The setter gets its own copy: it may store it, and the caller's value stays the caller's.
    ArgumentCopies copy(1, const_cast<RValue**>(&value));
    HeldValue result;
    CallAccessorSide(setter, self, &result.value, copy.Values());
}
