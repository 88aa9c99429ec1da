// `new`: building a struct with a constructor function, and through a function object's construct
// hook.
#include <cstring>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Support_SmallBuffer.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

// Tests the kind alone, so an object value with a null pointer passes too.
bool HoldsObject(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT; }

// Pointers to the arguments after the constructor.
class ConstructorArguments {
public:
    // With argc 3 the count is 2 and the items point to args[1] and args[2]; with argc 0 or 1
    // there are none. The items point into args, which must stay in place until the call is over.
    ConstructorArguments(int32_t argc, RValue* args) : m_count(argc > 1 ? argc - 1 : 0), m_items(m_count) {
        for (int32_t i = 0; i < m_count; ++i) m_items[i] = &args[i + 1];
    }
    int32_t Count() const { return m_count; }
    RValue** Items() { return m_items.Data(); }

private:
    // Must stay declared before m_items: members are initialised in declaration order, and the
    // buffer takes its size from this count.
    int32_t m_count;
    ArgumentBuffer<RValue*> m_items;
};

// The global variable that holds a script's constructor (the script's name without the compiled
// prefix); made as method(undefined, id) when it is missing.
const RValue* ConstructorOfScript(int32_t functionId, CScript* script, RValue* made) {
    ZKObjectBase* global = Variable_GlobalObject();
    const char* name = script->name;
    if (global == nullptr || !Script_NameStartsWith(name, SCRIPT_NAME_PREFIX)) return nullptr;
    name += SCRIPT_NAME_PREFIX.size();
    const int32_t id = Variable_FindId(global, name);
    const RValue* existing = id < 0 ? nullptr : global->FindOwnSlot(id);
    // A variable that exists but is unset counts as missing, so the constructor is made for it as
    // well.
    if (existing != nullptr && RValue_Kind(existing) != VALUE_UNSET) return existing;
    if (!Method_CreateFromId(made, functionId)) return nullptr;
    // Storing the method under the script's name lets the next `new` with this id find it above
    // instead of making another.
    global->AddValue(name, made, 0);
    return made;
}

// The constructor value of @@NewQNLObject@@: an object value as it is; a script's function id
// through its global variable.
const RValue* ChooseConstructor(int32_t argc, RValue* args, RValue* made) {
    // Static, so that its address is still valid after the return when there is no args[0] to
    // point to.
    static const RValue undefined = RValue_MakeUndefined();
    const RValue* first = argc > 0 ? &args[0] : nullptr;
    if (first != nullptr && HoldsObject(first)) return first;
    if (first == nullptr || RValue_Kind(first) == VALUE_UNSET) {
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
        return first != nullptr ? first : &undefined;
    }
    const int32_t id = ZKGetInt32(args, 0);
    // Id 100005 looks up script 5. A smaller id, or one that yields no constructor, hands args[0]
    // back unchanged and leaves the verdict to Method_FromValue.
    if (id >= FUNCTION_ID_SCRIPT_BASE) {
        CScript* script = Script_GetData(id - FUNCTION_ID_SCRIPT_BASE);
        const RValue* constructor = script != nullptr ? ConstructorOfScript(id, script, made) : nullptr;
        if (constructor != nullptr) return constructor;
    }
    return first;
}

}  // namespace

QN_BUILTIN_HANDLER(Struct_NewQNLObject) {
    RValue_Free(result);
    Struct_CreateScriptObject(result);
    ZKObjectBase* object = result->pObj;

    // Holds a constructor made during the lookup. The pointer from ChooseConstructor may point
    // into it, so it has to be declared in this scope and not inside the helper.
    HeldValue made;
    const RValue* constructor = ChooseConstructor(argc, args, &made.value);
    CScriptRef* function = Method_FromValue(constructor);
    if (function == nullptr) {
        Error_Report("Trying to construct something that isn't a function");
        return;
    }

    // Replaces the prototype from Struct_CreateScriptObject, so that static members are read
    // through the new struct. This comes before the call because the constructor body may already
    // read them.
    object->m_prototype = function->m_staticStruct;
    GC_WriteBarrier(object, object->m_prototype);
    // Keeps the struct alive while the constructor runs, since script code can allocate and so
    // start a collection.
    GCTempRootScope root(object);
    // Set without the named flag, so a compiled constructor can still put its own name in place
    // through SetClassName.
    if (function->m_callScript != nullptr) object->m_className = function->m_callScript->name;

    ConstructorArguments arguments(argc, args);
    if ((function->m_flags & OBJECT_FLAG_CONSTRUCTOR) == 0)
        Error_Report("target function for 'new' must be a constructor");

    // The constructor runs on the new struct even when its function object is bound; what it
    // returns is dropped.
    HeldValue returned;
    Function_CallConstructor(object, self, &returned.value, function, arguments.Count(), arguments.Items());
}

QN_BUILTIN_HANDLER(F_New) {
    if (argc >= 1 && HoldsObject(&args[0])) {
        CScriptRef* function = Method_FromValue(&args[0]);
        if (function == nullptr) {
            Error_Report("Trying to construct something that isn't a function");
        } else if (function->m_constructHook == nullptr) {
            Error_Report("Trying to construct something that does not have a constructor");
        } else {
            GCTempRootScope root(function);
            // The hook gets the function object as its self and the arguments moved down by one:
            // with argc 3 it sees two, and its args[0] is args[1] here. Releasing the old result
            // is left to the hook, as Object_ConstructPlain does.
            function->m_constructHook(result, function, other, argc - 1, args + 1);
        }
        return;
    }
    // The count is tested first, so args[0] is not read when there are no arguments.
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNSET)
        JS_ThrowReferenceError("Trying to find a constructor which does not exist");
    else
        Error_Report("Trying to construct something which isn't an object");
}
