// The internal built-ins: names wrapped in "@@" (and a few test helpers) that compiled code and the
// interpreter call by row index for literals, `new`, `self`, `other`, `global` and exceptions.
// Compiled code uses "@@NewQNLObject@@", "@@NewQNLArray@@", "@@This@@", "@@Other@@" and
// "exception_unhandled_handler"; the rest serve the interpreter.
#include "runner/runtime/code/Function_Intrinsic.h"

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Function_Exception.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

constexpr uint32_t MEMBER_FLAGS_ALL = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
constexpr int32_t ACCESSOR_SLOT_COUNT = 2;

void SetObjectResult(RValue* result, ZKObjectBase* object) {
    RValue_Free(result);
    *result = RValue_MakeObject(object);
}

void SetUndefined(RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeUndefined();
}

// Restores the current array owner on every exit.
class ArrayOwnerScope {
public:
    ArrayOwnerScope() : m_saved(CurrentArrayOwner) { CurrentArrayOwner = nullptr; }
    ~ArrayOwnerScope() { CurrentArrayOwner = m_saved; }
    ArrayOwnerScope(const ArrayOwnerScope&) = delete;
    ArrayOwnerScope& operator=(const ArrayOwnerScope&) = delete;

private:
    void* m_saved;
};

// ---- literals ----

void F_NewQNLArray(RValue* result, ZKObjectBase* self, ZKObjectBase*, int32_t argc, RValue* args) {
    RValue_Free(result);
    result->v64 = 0;
    result->pArray = Array_Create();  // its one count is the result's
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    ArrayOwnerScope owner;
    GCTempRootScope root(self);
    // Last element first: the array grows once to its full length.
    for (int32_t i = argc - 1; i >= 0; --i) RValue_ArraySetElement(result, &args[i], self, i);
}

void F_NewObject(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    RValue_Free(result);
    Struct_CreateScriptObject(result);
    ZKObjectBase* object = result->pObj;
    GCTempRootScope root(object);
    // Name and value pairs; a name without its value is left out.
    for (int32_t i = 0; i + 1 < argc; i += 2) {
        const char* name = ZKGetString(args, i);
        RValue* slot = object->GetVarSlot(Variable_GetOrAddId(object, name));
        RValue_Assign(slot, &args[i + 1]);
        slot->flags = MEMBER_FLAGS_ALL;
    }
}

// Slot 0 the getter (argument 1), slot 1 the setter (argument 0).
void F_NewProperty(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    ZKObjectBase* pair = ZKObjectBase_New(ACCESSOR_SLOT_COUNT, MEMBER_KIND_UNSET, OBJECT_KIND_ACCESSOR, true);
    SetObjectResult(result, pair);
    for (int32_t slot = 0; slot < ACCESSOR_SLOT_COUNT; ++slot) {
        const int32_t argument = ACCESSOR_SLOT_COUNT - 1 - slot;
        if (argument >= argc || RValue_Kind(&args[argument]) != VALUE_OBJECT) continue;
        RValue* entry = &pair->m_denseMembers[slot];
        entry->v64 = 0;
        entry->pObj = args[argument].pObj;
        entry->flags = 0;
        entry->kind = VALUE_ACCESSOR;
        GC_WriteBarrier(pair, entry->pObj);
    }
}

// ---- self, other, global ----

void F_This(RValue* result, ZKObjectBase* self, ZKObjectBase*, int32_t, RValue*) { SetObjectResult(result, self); }
void F_Other(RValue* result, ZKObjectBase*, ZKObjectBase* other, int32_t, RValue*) { SetObjectResult(result, other); }
void F_Global(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    SetObjectResult(result, Variable_GlobalObject());
}
// The global scope is the global struct: nothing in this runner gives it another object.
void F_GlobalScope(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    SetObjectResult(result, Variable_GlobalObject());
}

void F_Null(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    RValue_Free(result);
    *result = RValue_MakeNull();
}
void F_NullObject(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { SetObjectResult(result, nullptr); }

void F_GetInstance(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args) {
    const int32_t id = argc > 0 ? ZKGetInt32(args, 0) : 0;
    SetObjectResult(result, Instance_GetFirstById(self, other, id));
}

// ---- statics ----

void F_CopyStatic(RValue* result, ZKObjectBase* self, ZKObjectBase*, int32_t argc, RValue* args) {
    SetUndefined(result);
    if (argc > 0) Statics_CopyForInterpreter(self, ZKGetInt32(args, 0));
}

// ---- the interpreter's exceptions and test helpers ----

void F_Throw(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    const RValue undefined = RValue_MakeUndefined();
    Exception_ThrowValue(argc > 0 ? &args[0] : &undefined);
}
void F_FinishCatch(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { Exception_FinishCatch(); }
void F_FinishFinally(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { Exception_FinishFinally(result); }

// Try records live on interpreter call frames; with no interpreter frame there is nothing to do.
void F_TryHook(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {}
void F_TryUnhook(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {}

// The operand belongs to the interpreter's stack, which releases it itself; this built-in never
// releases a value it was only lent.
void F_Delete(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { SetUndefined(result); }

const char* ArgumentText(int32_t argc, RValue* args) { return argc > 0 ? ZKGetString(args, 0) : ""; }

void F_Print(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    DebugConsole->Printf("%s", ArgumentText(argc, args));
}
// $FAIL, $ERROR, ERROR and testFailed: the text is the whole message, never a format.
void F_ReportText(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    Error_Report("%s", ArgumentText(argc, args));
}

}  // namespace

ZKObjectBase* Instance_GetFirstById(ZKObjectBase* self, ZKObjectBase* other, int32_t id) {
    return Runtime_Hooks().firstOfTarget(id, self, other, true);
}

void Code_RegisterInternalBuiltins() {
    Function_Add("@@NewQNLObject@@", Struct_NewQNLObject, 0);
    Function_Add("@@NewQNLArray@@", F_NewQNLArray, 0);
    Function_Add("@@This@@", F_This, 0);
    Function_Add("@@Global@@", F_Global, 0);
    Function_Add("@@try_hook@@", F_TryHook, 2);
    Function_Add("@@try_unhook@@", F_TryUnhook, 0);
    Function_Add("@@throw@@", F_Throw, 1);
    Function_Add("@@finish_catch@@", F_FinishCatch, 0);
    Function_Add("@@finish_finally@@", F_FinishFinally, 0);
    Function_Add("$PRINT", F_Print, 1);
    Function_Add("$FAIL", F_ReportText, 1);
    Function_Add("$ERROR", F_ReportText, 1);
    Function_Add("ERROR", F_ReportText, 1);
    Function_Add("testFailed", F_ReportText, 1);
    Function_Add("@@typeof@@", F_JS_TypeOf, 1);
    Function_Add("@@new@@", F_New, 1);
    Function_Add("@@delete@@", F_Delete, 1);
    Function_Add("exception_unhandled_handler", F_ExceptionUnhandledHandler, 1);
    Function_Add("@@instanceof@@", F_JS_InstanceOf, 2);
    Function_Add("@@Null@@", F_Null, 0);
    Function_Add("@@NullObject@@", F_NullObject, 0);
    Function_Add("@@Other@@", F_Other, 0);
    Function_Add("@@GetInstance@@", F_GetInstance, 1);
    Function_Add("@@GlobalScope@@", F_GlobalScope, 0);
    Function_Add("@@NewObject@@", F_NewObject, 0);
    Function_Add("@@NewProperty@@", F_NewProperty, 0);
    Function_Add("@@CopyStatic@@", F_CopyStatic, 1);
}
