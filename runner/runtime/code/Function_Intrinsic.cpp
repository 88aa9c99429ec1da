// The internal built-ins: names wrapped in "@@" (and a few test helpers) that compiled code and the
// interpreter call by row index for literals, `new`, `self`, `other`, `global` and exceptions.
// Compiled code uses "@@NewQNLObject@@", "@@NewQNLArray@@", "@@This@@", "@@Other@@" and
// "exception_unhandled_handler"; the rest serve the interpreter.
#include "runner/runtime/code/Function_Intrinsic.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/Function_Exception.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM_Try.h"

namespace {

using qn::builtin::SetObject;

constexpr uint32_t MEMBER_FLAGS_ALL = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
constexpr int32_t ACCESSOR_SLOT_COUNT = 2;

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

}  // namespace

namespace {

// A number kind: its value holds no reference and no owned pointer.
bool IsPlainNumber(uint32_t kindWord) {
    const uint32_t kind = kindWord & KIND_MASK;
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
}

}  // namespace

namespace {

// The members from pair `from` on, each value assigned as any store assigns it, the literal rooted
// meanwhile: a reference it stores (or a name it makes) could otherwise leave it to the collector.
// Without ids each name is looked up, and a name without its value is left out.
void AssignMembersFrom(ZKObjectBase* object, int32_t from, int32_t argc, RValue* args, const int32_t* ids,
                       int32_t inBlock) {
    GCTempRootScope root(object);
    RValue* values = inBlock > 0 ? object->BlockValues() : nullptr;
    for (int32_t i = 2 * from; i + 1 < argc; i += 2) {
        const int32_t member = i / 2;
        RValue* slot = ids == nullptr         ? object->GetVarSlot(Variable_GetOrAddId(object, ZKGetString(args, i)))
                       : member < inBlock ? &values[member]
                                          : object->AddAbsentVarSlot(ids[member]);
        RValue_Assign(slot, &args[i + 1]);
        slot->flags = MEMBER_FLAGS_ALL;
    }
}

template <bool TAKE_STRINGS>
void MakeLiteral(RValue* result, int32_t argc, RValue* args, const int32_t* ids) {
    // Overwritten below: only a reference it held has to go (most results hold nothing yet).
    if (RValue_IsReferenceKind(result->kind)) RValue_Free(result);
    ZKObjectBase* object = Struct_NewScriptObject();
    *result = RValue_MakeObject(object);
    if (ids == nullptr) {
        if (argc >= 2) object->ReserveMembers(argc / 2);
        AssignMembersFrom(object, 0, argc, args, nullptr, 0);
        return;
    }
    // Distinct ids of a new struct name no member it has yet: they are added in one go, the first
    // of them straight into the block's values, and each new slot holds nothing to free.
    const int32_t pairs = argc / 2;
    const int32_t inBlock = object->AddFirstBlockMembers(ids, pairs);
    RValue* values = inBlock > 0 ? object->BlockValues() : nullptr;
    for (int32_t member = 0; member < pairs; ++member) {
        const RValue& value = args[2 * member + 1];
        // Numbers and strings make nothing the collector could take the literal in (a string's
        // count is all its copy takes); from the first other value on, the members are assigned
        // with the literal rooted.
        const bool string = RValue_Kind(&value) == VALUE_STRING;
        if (!string && !IsPlainNumber(value.kind)) return AssignMembersFrom(object, member, argc, args, ids, inBlock);
        // Copied whole. Payload and kind word apart: one 16-byte copy of a value that the
        // interpreter's pushes have just written in two halves would wait for both to reach the
        // cache.
        RValue* slot = member < inBlock ? &values[member] : object->AddAbsentVarSlot(ids[member]);
        if (TAKE_STRINGS && string) {
            // The argument's count becomes the member's: the argument is left holding nothing.
            slot->v64 = value.v64;
            slot->kind = value.kind;
            slot->flags = MEMBER_FLAGS_ALL;
            args[2 * member + 1] = RValue_MakeUndefined();
            continue;
        }
        if (string && value.pRefString != nullptr) RefString_AddCount(value.pRefString);
        slot->v64 = value.v64;
        slot->kind = value.kind;
        slot->flags = MEMBER_FLAGS_ALL;
    }
}

}  // namespace

void Intrinsic_MakeLiteral(RValue* result, int32_t argc, RValue* args, const int32_t* ids) {
    MakeLiteral<false>(result, argc, args, ids);
}

void Intrinsic_MakeLiteralTakingStrings(RValue* result, int32_t argc, RValue* args, const int32_t* ids) {
    MakeLiteral<true>(result, argc, args, ids);
}

namespace {

QN_BUILTIN_HANDLER(F_NewQNLArray) {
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

QN_BUILTIN_HANDLER(F_NewObject) { Intrinsic_MakeLiteral(result, argc, args, nullptr); }

}  // namespace

bool Intrinsic_IsNewObject(BuiltinHandler handler) { return handler == F_NewObject; }

namespace {

// Slot 0 the getter (argument 1), slot 1 the setter (argument 0).
QN_BUILTIN_HANDLER(F_NewProperty) {
    ZKObjectBase* pair = ZKObjectBase_New(ACCESSOR_SLOT_COUNT, MEMBER_KIND_UNSET, OBJECT_KIND_ACCESSOR, true);
    SetObject(result, pair);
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

QN_BUILTIN_HANDLER(F_This) { SetObject(result, self); }
QN_BUILTIN_HANDLER(F_Other) { SetObject(result, other); }
QN_BUILTIN_HANDLER(F_Global) {
    SetObject(result, Variable_GlobalObject());
}
// The global scope is the global struct: nothing in this runner gives it another object.
QN_BUILTIN_HANDLER(F_GlobalScope) {
    SetObject(result, Variable_GlobalObject());
}

QN_BUILTIN_HANDLER(F_Null) {
    RValue_Free(result);
    *result = RValue_MakeNull();
}
QN_BUILTIN_HANDLER(F_NullObject) { SetObject(result, nullptr); }

QN_BUILTIN_HANDLER(F_GetInstance) {
    const int32_t id = argc > 0 ? ZKGetInt32(args, 0) : 0;
    SetObject(result, Instance_GetFirstById(self, other, id));
}

// ---- statics ----

QN_BUILTIN_HANDLER(F_CopyStatic) {
    qn::builtin::SetUndefined(result);
    if (argc > 0) Statics_CopyForInterpreter(self, ZKGetInt32(args, 0));
}

// ---- the interpreter's exceptions and test helpers ----

QN_BUILTIN_HANDLER(F_Throw) {
    const RValue undefined = RValue_MakeUndefined();
    Exception_ThrowValue(argc > 0 ? &args[0] : &undefined);
}
QN_BUILTIN_HANDLER(F_FinishCatch) { Exception_FinishCatch(); }
QN_BUILTIN_HANDLER(F_FinishFinally) { Exception_FinishFinally(result); }

// Try records live on interpreter call frames; with no interpreter frame there is nothing to do.
QN_BUILTIN_HANDLER(F_TryHook) {
    VMTry_Hook(argc > 0 ? ZKGetInt32(args, 0) : -1, argc > 1 ? ZKGetInt32(args, 1) : -1);
}
QN_BUILTIN_HANDLER(F_TryUnhook) { VMTry_Unhook(); }

// The operand belongs to the interpreter's stack, which releases it itself; this built-in never
// releases a value it was only lent.
QN_BUILTIN_HANDLER(F_Delete) { qn::builtin::SetUndefined(result); }

const char* ArgumentText(int32_t argc, RValue* args) { return argc > 0 ? ZKGetString(args, 0) : ""; }

QN_BUILTIN_HANDLER(F_Print) {
    DebugConsole->Printf("%s", ArgumentText(argc, args));
}
// $FAIL, $ERROR, ERROR and testFailed: the text is the whole message, never a format.
QN_BUILTIN_HANDLER(F_ReportText) {
    Error_Report("%s", ArgumentText(argc, args));
}

// In the order the compiled code's row indices rely on.
constexpr qn::builtin::BuiltinRow INTRINSIC_ROWS[] = {
    {"@@NewQNLObject@@", Struct_NewQNLObject, 0, "-> struct",
     "compiled code's call: a new empty struct, for a struct literal"},
    {"@@NewQNLArray@@", F_NewQNLArray, 0, "value... -> array",
     "compiled code's call: a new array of the values, for an array literal"},
    {"@@This@@", F_This, 0, "-> struct", "compiled code's call: self, as a value"},
    {"@@Global@@", F_Global, 0, "-> struct", "compiled code's call: the global struct, as a value"},
    {"@@try_hook@@", F_TryHook, 2, "catch_offset, finally_offset -> none",
     "the interpreter's call: enters a try block"},
    {"@@try_unhook@@", F_TryUnhook, 0, "-> none", "the interpreter's call: leaves a try block"},
    {"@@throw@@", F_Throw, 1, "value -> none", "compiled code's call: throws the value, as throw does"},
    {"@@finish_catch@@", F_FinishCatch, 0, "-> none", "the interpreter's call: ends a catch block"},
    {"@@finish_finally@@", F_FinishFinally, 0, "-> any", "the interpreter's call: ends a finally block"},
    {"$PRINT", F_Print, 1, "text -> none", "test code's call: prints the text on the console"},
    {"$FAIL", F_ReportText, 1, "text -> none", "test code's call: reports the text as an error"},
    {"$ERROR", F_ReportText, 1},
    {"ERROR", F_ReportText, 1},
    {"testFailed", F_ReportText, 1},
    {"@@typeof@@", F_JS_TypeOf, 1, "value -> string",
     "compiled code's call: typeof as JavaScript names the value's kind"},
    {"@@new@@", F_New, 1, "constructor -> struct", "compiled code's call: new, making a struct with the constructor"},
    {"@@delete@@", F_Delete, 1, "value -> none", "compiled code's call: delete, which does nothing here"},
    {"exception_unhandled_handler", F_ExceptionUnhandledHandler, 1, "handler -> any",
     "sets the function called with an error nothing caught (undefined: none); answers the one before"},
    {"@@instanceof@@", F_JS_InstanceOf, 2, "value, constructor -> bool",
     "compiled code's call: true when the struct was made by the constructor or one it inherits"},
    {"@@Null@@", F_Null, 0, "-> any", "compiled code's call: the null value"},
    {"@@NullObject@@", F_NullObject, 0, "-> struct", "compiled code's call: an object value that names nothing"},
    {"@@Other@@", F_Other, 0, "-> struct", "compiled code's call: other, as a value"},
    {"@@GetInstance@@", F_GetInstance, 1, "id -> struct", "compiled code's call: the instance of that id as a value"},
    {"@@GlobalScope@@", F_GlobalScope, 0, "-> struct", "compiled code's call: the global struct, as global does"},
    {"@@NewObject@@", F_NewObject, 0, "name_value... -> struct",
     "compiled code's call: a new struct of the names and values given in pairs"},
    {"@@NewProperty@@", F_NewProperty, 0, "getter, setter -> struct",
     "compiled code's call: a property of a getter and a setter"},
    {"@@CopyStatic@@", F_CopyStatic, 1, "function -> none",
     "the interpreter's call: gives self the static variables of a constructor"},
};

}  // namespace

ZKObjectBase* Instance_GetFirstById(ZKObjectBase* self, ZKObjectBase* other, int32_t id) {
    return Runtime_Hooks().firstOfTarget(id, self, other, true);
}

void Intrinsic_RegisterBuiltins() { qn::builtin::RegisterBuiltins(INTRINSIC_ROWS); }
