// Variable writes of the interpreter, by instance kind, and the delete form.
#include <cstdio>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM_Variables.h"

namespace {


// Strings count as numbers here, so a caller that must not convert text, as VMVar_WriteStackTarget
// does not, has to exclude VALUE_STRING itself.
bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
           kind == VALUE_STRING || kind == VALUE_REF;
}

// A write whose own call already reported why it failed: the run stops without a second message.
[[noreturn]] void StopAfterReport(VMExecContext* c) { throw VMStopRun{c}; }

// Picks the message for a write that returned false without reporting anything. A recorded array
// index error wins, since it can give the index and the length; otherwise the message names the
// variable alone. The record is global state, so it has to be cleared before the write, or an
// older failure would be described here.
[[noreturn]] void ReportFailedWrite(VMExecContext* c, const VMVarRef& ref) {
    const ArrayIndexError& indexError = Array_GetIndexError();
    const char* name = Variable_GetName(ref.id);
    if (indexError.set) {
        VM_Error(c, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", indexError.index,
                 indexError.length, ref.kind, name, ref.id, ref.index);
    }
    VM_Error(c, "Pop :: Execution Error - Variable set failed %s - read only variable?", name);
}

// Runs a write that may report through the error reporter itself.
template <typename Write>
void Checked(VMExecContext* c, const VMVarRef& ref, Write write) {
    // The count is taken before the write runs, so a changed count after a false result means the
    // write has already printed its own reason. The run then stops without a second message. A
    // write that returns true is accepted whatever was reported meanwhile.
    const uint32_t reports = Error_ReportCount();
    Array_ClearIndexError();
    if (write()) return;
    if (Error_ReportCount() != reports) StopAfterReport(c);
    ReportFailedWrite(c, ref);
}

// Common end of the slot writes: the index chooses between the whole value and one array element,
// and the owner is the object whose slot is written.
bool WriteSlot(RValue* slot, const RValue* value, ZKObjectBase* owner, int32_t index) {
    return Variable_SetSlot(slot, value, owner, index);
}

// Tries the possible homes of a built-in id in a fixed order: globals by flag, then members of
// self, then the table of built-in variables. Only an id that fails the first two tests reaches
// the row lookup.
bool WriteBuiltin(VMExecContext* c, const VMVarRef& ref, const RValue* value) {
    ZKObjectBase* self = c->self;
    if (Variable_GlobalFlag(ref.id) != 0) return Variable_SetGlobal(ref.id, ref.index, value);
    // Without a self there is nothing to hold the member, so the result is false and Checked turns
    // it into the general failure message.
    if (ref.id > BUILTIN_VARIABLE_ID_LIMIT || Variable_IsInstanceBuiltIn(ref.id))
        return self != nullptr && self->SetVariable(ref.id, ref.index, value);
    const BuiltinVariableEntry* row = Variable_GetBuiltInRow(ref.id);
    // A missing row, a missing setter and a read-only row end alike. The reason is reported here
    // and the throw leaves directly, passing over the report test in Checked.
    if (row == nullptr || row->setter == nullptr || !row->canSet) {
        Error_Report("unable to set built in variable %s\n", Variable_BuiltInName(ref.id));
        StopAfterReport(c);
    }
    // The setter works on a copy held by this call, because the value passed in is only borrowed.
    HeldValue copy;
    RValue_InitCopy(&copy.value, value);
    return Variable_SetBuiltIn(self, ref.id, ref.index, &copy.value);
}

// Handles the `argument` family by number. With three arguments passed, `argument` with index 2
// replaces the third, while index 3 or the name `argument3` returns false: arguments the call did
// not have are not created.
bool WriteArgument(VMExecContext* c, const VMVarRef& ref, const RValue* value) {
    const int32_t n = VMVar_ArgumentNumber(ref.id);
    if (n == -2) return false;
    // For plain `argument` the index picks which argument to replace, so it is used up here. For a
    // numbered name it goes on to WriteSlot and can select an element inside that argument.
    if (n == -1) {
        if (ref.index < 0 || ref.index >= c->argCount) return false;
        RValue_Assign(&c->args[ref.index], value);
        return true;
    }
    if (n >= c->argCount) return false;
    return WriteSlot(&c->args[n], value, c->self, ref.index);
}

// The id packs two bytes: the low one is the argument number, the next one how many functions
// outward to look. An id of 0x0203 means argument 3 of the function two levels out, and 0x0003
// means argument 3 of the running call.
bool WriteArgumentSlot(VMExecContext* c, const VMVarRef& ref, const RValue* value) {
    const int32_t n = ref.id & 0xFF;
    const int32_t depth = (ref.id >> 8) & 0xFF;
    if (depth == 0) {
        if (n >= c->argCount) return false;
        RValue_Assign(&c->args[n], value);
        return true;
    }
    ZKObjectBase* store = VM_EnclosingArgumentStore(c, depth);
    if (store == nullptr) VM_Error(c, "Unable to find any instance for argument scope '%d / %d'", n, depth);
    // The store has a slot for each argument the call had, and never grows.
    if (n >= store->m_denseCount) return false;
    RValue* slot = &store->m_denseMembers[n];
    // The slot belongs to an object member, so its flags describe the member and not the value.
    // They are saved and put back so that the assignment cannot replace them with those of the
    // incoming value.
    const uint32_t flags = slot->flags;
    // Keeps the store rooted while the assignment runs, since this function holds only a plain
    // pointer to it.
    GCTempRootScope root(store);
    RValue_Assign(slot, value);
    slot->flags = flags;
    return true;
}

// Writes to the nearest scope that already has the variable set. Nothing is created: when no scope
// on the prototype chain has it, the write fails. A local deleted through VMVar_Delete holds
// undefined, which still counts as set, so it goes on catching writes.
bool WriteLocalsChain(VMExecContext* c, const VMVarRef& ref, const RValue* value) {
    for (ZKObjectBase* scope = VM_HeapLocals(c); scope != nullptr; scope = scope->m_prototype) {
        RValue* slot = scope->FindOwnSlot(ref.id);
        if (VMVar_IsSet(slot)) return WriteSlot(slot, value, scope, ref.index);
    }
    return false;
}

// Searches the scopes in order and writes where the variable is already set. Slots that
// VMVar_Delete left unset are passed over, so a deleted name no longer hides one further out.
bool WriteScopeChain(VMExecContext* c, const VMVarRef& ref, const RValue* value) {
    ZKObjectBase* chain[3];
    const int32_t count = VMVar_ScopeChain(c, chain);
    for (int32_t i = 0; i < count; ++i) {
        RValue* slot = chain[i]->FindOwnSlot(ref.id);
        if (VMVar_IsSet(slot)) return WriteSlot(slot, value, chain[i], ref.index);
    }
    // Nobody has it set, so the first scope in the chain receives it, unlike WriteLocalsChain,
    // which fails here. An empty chain gives false.
    return count > 0 && chain[0]->SetVariable(ref.id, ref.index, value);
}

bool WriteStatic(VMExecContext* c, const VMVarRef& ref, const RValue* value) {
    ZKObjectBase* statics = VMVar_Statics(c);
    if (statics == nullptr) return false;
    // Any existing slot is taken, even an unset one, because there is no further scope to try.
    if (RValue* slot = statics->FindOwnSlot(ref.id)) return WriteSlot(slot, value, statics, ref.index);
    return statics->SetVariable(ref.id, ref.index, value);
}

[[noreturn]] void ReportInvalidObject(VMExecContext* c, const VMVarRef& ref) {
    VM_Error(c, "Pop :: Execution Error - Variable references invalid object (%d).%s", ref.kind,
             Variable_GetName(ref.id));
}

// A key as the name of a member.
const char* KeyText(VMExecContext* c, const RValue* key, HeldValue* text) {
    // The returned pointer points into the string held by `text`, so the caller must keep that
    // holder alive for as long as it uses the name. Each way of not getting a string ends in
    // VM_Error, so no caller has to test for null.
    if (JS_ToString(&text->value, key) != 0 || RValue_Kind(&text->value) != VALUE_STRING ||
        text->value.pRefString == nullptr || text->value.pRefString->text == nullptr)
        VM_Error(c, "could not convert array-style access key to a string");
    return text->value.pRefString->text;
}

// Turns a key into an array index by cutting off the fraction: 2.9 gives 2. The range is tested
// first because converting a double outside int32 is undefined in C++. NaN fails both comparisons,
// so it gives -1 just as 3000000000 does, and the caller rejects negative indexes.
int32_t KeyIndex(const RValue* key) {
    const double index = RValue_ToReal(key);
    return index >= -2147483648.0 && index < 2147483648.0 ? int32_t(index) : -1;
}

}  // namespace

// Chooses the write by kind and runs it through Checked, so each helper only has to return false
// for a failure to become an error that ends the run. Targets that must be non-null are tested
// before the lambda that dereferences them.
void VMVar_Write(VMExecContext* c, const VMVarRef& ref, const RValue* value) {
    switch (ref.kind) {
        case vmfmt::KIND_SELF:
        case vmfmt::KIND_OTHER: {
            ZKObjectBase* target = ref.kind == vmfmt::KIND_SELF ? c->self : c->other;
            if (target == nullptr) ReportInvalidObject(c, ref);
            Checked(c, ref, [&] { return target->SetVariable(ref.id, ref.index, value); });
            return;
        }
        case vmfmt::KIND_GLOBAL: Checked(c, ref, [&] { return Variable_SetGlobal(ref.id, ref.index, value); }); return;
        case vmfmt::KIND_BUILTIN: Checked(c, ref, [&] { return WriteBuiltin(c, ref, value); }); return;
        case vmfmt::KIND_LOCAL:
            // Without heap locals the write is dropped silently. The test must come first, as the
            // next line goes through c->locals.
            if (VM_HeapLocals(c) == nullptr) return;
            Checked(c, ref, [&] { return WriteSlot(c->locals->GetVarSlot(ref.id), value, c->locals, ref.index); });
            return;
        case vmfmt::KIND_SELF_OR_LOCAL:
            // The global flag is asked before self, so a global name can be written even when
            // there is no self.
            if (Variable_GlobalFlag(ref.id) != 0) {
                Checked(c, ref, [&] { return Variable_SetGlobal(ref.id, ref.index, value); });
                return;
            }
            if (c->self == nullptr) ReportInvalidObject(c, ref);
            Checked(c, ref, [&] { return c->self->SetVariable(ref.id, ref.index, value); });
            return;
        case vmfmt::KIND_SCOPE_CHAIN: Checked(c, ref, [&] { return WriteScopeChain(c, ref, value); }); return;
        case vmfmt::KIND_LOCALS_CHAIN: Checked(c, ref, [&] { return WriteLocalsChain(c, ref, value); }); return;
        case vmfmt::KIND_ARGUMENT_SLOT: Checked(c, ref, [&] { return WriteArgumentSlot(c, ref, value); }); return;
        case vmfmt::KIND_ARGUMENT_NAME: Checked(c, ref, [&] { return WriteArgument(c, ref, value); }); return;
        case vmfmt::KIND_STATIC: Checked(c, ref, [&] { return WriteStatic(c, ref, value); }); return;
        default:
            // Kinds from zero up are not codes but the id of the object or instance to write to. A
            // negative kind that matched no case has no target.
            if (ref.kind >= 0) {
                Checked(c, ref, [&] { return Variable_SetOnIdChecked(ref.kind, ref.id, ref.index, value); });
                return;
            }
            ReportInvalidObject(c, ref);
    }
}

// Takes the target from a stack value: an object is written directly, a numeric value is used as
// an id. A null object or any other kind, strings included, cannot be resolved.
void VMVar_WriteStackTarget(VMExecContext* c, const VMVarRef& ref, const RValue* target, const RValue* value) {
    const uint32_t kind = RValue_Kind(target);
    if (kind == VALUE_OBJECT && target->pObj != nullptr) {
        Checked(c, ref, [&] { return target->pObj->SetVariable(ref.id, ref.index, value); });
        return;
    }
    if (IsNumberKind(kind) && kind != VALUE_STRING) {
        const int32_t id = RValue_ToInt32(target);
        Checked(c, ref, [&] { return Variable_SetOnIdChecked(id, ref.id, ref.index, value); });
        return;
    }
    // When bad references are ignored the write simply has no effect; otherwise it reports and
    // ends the run.
    if (VM_BadRefsIgnored()) return;
    Error_Report("Variable %s.%s(%d, %d) cannot be resolved.", VMVar_Description(c, ref.kind), Variable_GetName(ref.id),
                 ref.id, ref.index);
    StopAfterReport(c);
}

// Writes one element of an array or one named member of an object, depending on what the container
// holds. The key is read as a number for the first and as text for the second.
void VMVar_WriteKeyed(VMExecContext* c, const VMVarRef& ref, const RValue* container, const RValue* key,
                      const RValue* value) {
    const uint32_t kind = RValue_Kind(container);
    if (kind == VALUE_ARRAY) {
        RValue array = *container;  // the array the stack value holds; written in place
        const int32_t index = KeyIndex(key);
        Array_ClearIndexError();
        // With a negative index the element call is skipped and the index error is still clear, so
        // the message is the general one and not the range one.
        if (index < 0 || !RValue_ArraySetElement(&array, value, c->self, index)) ReportFailedWrite(c, ref);
        return;
    }
    if (kind == VALUE_OBJECT && container->pObj != nullptr) {
        ZKObjectBase* object = container->pObj;
        HeldValue text;
        const char* name = KeyText(c, key, &text);
        // A negative id means no known name matches, so there can be no own member to inspect and
        // JS_Put receives the name itself.
        const int32_t id = Variable_FindId(object, name);
        RValue* member = id >= 0 ? object->FindOwnSlot(id) : nullptr;
        if (member != nullptr && RValue_Kind(member) == VALUE_OBJECT && member->pObj != nullptr &&
            member->pObj->ObjectKind() == OBJECT_KIND_ACCESSOR) {
            HeldValue accessor;
            // The accessor is held by a copy during the call, so it does not depend on the member
            // slot staying unchanged while the setter runs.
            RValue_InitCopy(&accessor.value, member);
            Accessor_CallSetter(object, value, &accessor.value);
            return;
        }
        JS_Put(object, value, name, false);
        return;
    }
    if (VM_BadRefsIgnored()) return;
    // The conversion result is not tested because the text only serves the message; a key that
    // gives no string is printed as empty.
    HeldValue text;
    JS_ToString(&text.value, key);
    Error_Report("Variable %s[%s](%d, %d) cannot be resolved.", VMVar_Description(c, ref.kind),
                 RValue_Kind(&text.value) == VALUE_STRING && text.value.pRefString != nullptr &&
                         text.value.pRefString->text != nullptr
                     ? text.value.pRefString->text
                     : "",
                 ref.id, ref.index);
    StopAfterReport(c);
}

// Answers whether the variable counts as deleted. What is left behind depends on the kind: the
// locals chain keeps an undefined value, the scope chain an unset slot. Kinds without a case
// answer false.
bool VMVar_Delete(VMExecContext* c, const VMVarRef& ref, const RValue* container, const RValue* key) {
    switch (ref.kind) {
        case vmfmt::KIND_LOCAL: {
            // Nothing is removed from plain locals: the answer is true only when the slot exists
            // and already holds undefined.
            RValue* slot = VM_HeapLocals(c) != nullptr ? c->locals->FindOwnSlot(ref.id) : nullptr;
            return slot != nullptr && RValue_Kind(slot) == VALUE_UNDEFINED;
        }
        case vmfmt::KIND_LOCALS_CHAIN:
            for (ZKObjectBase* scope = VM_HeapLocals(c); scope != nullptr; scope = scope->m_prototype) {
                RValue* slot = scope->FindOwnSlot(ref.id);
                if (!VMVar_IsSet(slot)) continue;
                // The nearest set slot decides alone. If it is not configurable the delete fails,
                // without looking at scopes further out.
                if ((slot->flags & FLAG_CONFIGURABLE) == 0) return false;
                RValue_Free(slot);
                *slot = RValue_MakeUndefined();
                return true;
            }
            return false;
        case vmfmt::KIND_SCOPE_CHAIN: {
            ZKObjectBase* chain[3];
            const int32_t count = VMVar_ScopeChain(c, chain);
            for (int32_t i = 0; i < count; ++i) {
                RValue* slot = chain[i]->FindOwnSlot(ref.id);
                if (!VMVar_IsSet(slot)) continue;
                if ((slot->flags & FLAG_CONFIGURABLE) == 0) return false;
                // The old value is released before the slot is overwritten, since the plain struct
                // assignment that follows releases nothing.
                RValue_Free(slot);
                *slot = RValue_MakeUnset();
                return true;
            }
            // A name found nowhere counts as deleted here, while the locals chain above answers
            // false for it.
            return true;
        }
        case vmfmt::KIND_KEYED:
        case vmfmt::KIND_STACK_TARGET: {
            if (container != nullptr && RValue_Kind(container) == VALUE_UNSET)
                VM_RaiseReferenceError(c, "Cannot find variable to delete");
            // Only a keyed delete on a real object goes on. A stack target gets no further than
            // the unset test above and answers false.
            if (ref.kind != vmfmt::KIND_KEYED || container == nullptr || RValue_Kind(container) != VALUE_OBJECT ||
                container->pObj == nullptr || key == nullptr)
                return false;
            HeldValue text;
            const char* name = KeyText(c, key, &text);
            HeldValue answer;
            Object_Delete(container->pObj, &answer.value, name, false);
            return RValue_ToBool(&answer.value);
        }
        default: return false;
    }
}
