// "exception_unhandled_handler": the game's handler for a script exception that nothing caught. The
// handler is kept as a script value; the error layer sees it as a routine that calls it with the
// thrown value and takes the exit code from its result.
#include <string>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Global.h"

namespace {

constexpr int32_t HANDLER_FAILED_EXIT_CODE = 1;
constexpr int32_t HANDLER_DEFAULT_EXIT_CODE = 1;  // the result a handler starts with

RValue g_exceptionHandler = RValue_MakeUnset();
bool g_handlerRooted = false;  // the handler's object was put on the roots for it

ZKObjectBase* HeldObject(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr; }

bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

// What the handler is given: the exception struct for a reported error, else the thrown value.
void ThrownValue(const ScriptException& exception, RValue* out) {
    if (!exception.IsErrorStruct()) {
        RValue_InitCopy(out, &exception.Value());
        return;
    }
    ZKQNLException_Create(out, exception.Message().c_str(), exception.LongMessage().c_str(),
                          exception.Script().c_str(), exception.Line(), exception.StackTrace());
}

// Runs the handler into a result that holds the 1 it starts with. Every other call of a compiled
// function clears its result first; this one must not, since a handler may read it before it sets
// it.
void RunHandler(CScriptRef* function, ZKObjectBase* global, RValue* result, RValue* thrown) {
    if (function->m_compiledFunction == nullptr) {
        Function_Call(global, global, result, function, 1, thrown);
        return;
    }
    ZKObjectBase* self = function->IsBound() ? function->m_boundSelf.pObj : global;
    GCTempRootScope root(self);
    RValue* arguments[] = {thrown};
    function->m_compiledFunction(self, global, result, 1, arguments);
}

// Calls the installed handler with self and other the global struct; its result (starting as 1)
// is the exit code.
int32_t CallInstalledHandler(const ScriptException& exception) {
    CScriptRef* function = Method_FromValue(&g_exceptionHandler);
    if (function == nullptr) return HANDLER_FAILED_EXIT_CODE;
    try {
        HeldValue thrown;
        ThrownValue(exception, &thrown.value);
        HeldValue result;
        result.value = RValue_MakeReal(HANDLER_DEFAULT_EXIT_CODE);
        RunHandler(function, Variable_GlobalObject(), &result.value, &thrown.value);
        // A handler that answered undefined gave no code: it ends with the 1, and undefined is not
        // reported as a wrong number while the game winds down.
        if (RValue_Kind(&result.value) == VALUE_UNDEFINED) return HANDLER_DEFAULT_EXIT_CODE;
        return RValue_ToInt32(&result.value);
    } catch (const ScriptException&) {
        // The handler itself failed: the game still ends, as it would have without a handler.
        return HANDLER_FAILED_EXIT_CODE;
    }
}

}  // namespace

QN_BUILTIN_HANDLER(F_ExceptionUnhandledHandler) {
    HeldValue made;
    RValue value = argc > 0 ? args[0] : RValue_MakeUndefined();
    if (IsNumberKind(RValue_Kind(&value))) {
        const int32_t id = RValue_ToInt32(&value);
        if (Method_IsCallableId(id) && Method_CreateFromId(&made.value, id))
            value = made.value;
        else
            Error_Report("attempting to call invalid function with script index %d", id);
    } else if (RValue_Kind(&value) != VALUE_UNDEFINED && !JS_IsCallable(&value)) {
        Error_Report("argument needs to be callable");
        // Any other value is kept, but an array only lives while something the collector sees
        // holds it, and the handler's slot is no such thing: the handler stays as it was.
        if (RValue_Kind(&value) == VALUE_ARRAY) {
            RValue_Free(result);
            *result = RValue_MakeUndefined();
            return;
        }
    }

    // The handler takes off the roots only what it put there: an object the container already held
    // (a script's statics, another root) must stay held when the handler changes.
    if (ZKObjectBase* old = HeldObject(&g_exceptionHandler); old != nullptr && g_handlerRooted) GCRoots_Remove(old);
    g_handlerRooted = false;
    if (ZKObjectBase* kept = HeldObject(&value); kept != nullptr && !ObjectContainer_Holds(kept)) {
        ObjectContainer_Add(kept);
        g_handlerRooted = true;
    }

    RValue previous = g_exceptionHandler;  // the handler's own reference moves to the result
    RValue_InitCopy(&g_exceptionHandler, &value);
    RValue_Free(result);
    *result = previous;
    if (RValue_Kind(result) == VALUE_UNSET) *result = RValue_MakeUndefined();

    // Only a function object can be called; any other value is kept but leaves the default report.
    if (Method_FromValue(&g_exceptionHandler) != nullptr)
        Script_SetUnhandledExceptionHandler(CallInstalledHandler);
    else
        Script_SetUnhandledExceptionHandler(nullptr);
}

const RValue* Method_GetExceptionHandler() { return &g_exceptionHandler; }

void Method_ResetExceptionHandler() {
    g_handlerRooted = false;
    RValue_Free(&g_exceptionHandler);
    g_exceptionHandler = RValue_MakeUnset();
    Script_SetUnhandledExceptionHandler(nullptr);
}
