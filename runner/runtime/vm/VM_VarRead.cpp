// Variable reads of the interpreter, by instance kind, and the array places of write-mode reads.
#include <cstdio>
#include <cstring>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/script_objects/Exception.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM_Variables.h"

namespace {

// The kind word a place slot carries where a value's would be: no value has it.
constexpr uint32_t PLACE_KIND_WORD = 0xFFFFFFFEu;


// A whole read or an element read of a slot, with the array rules.
bool ReadSlot(VMExecContext* c, RValue* slot, const VMVarRef& ref, bool mayGrow, RValue* result) {
    return Variable_AccessArrayElement(result, slot, VMVar_Self(c), ref.index, ref.WriteMode(), mayGrow);
}

// Fails when the context has no heap locals; VMVar_Read turns that false into an error.
bool ReadLocal(VMExecContext* c, const VMVarRef& ref, bool mayGrow, RValue* result) {
    ZKObjectBase* locals = VM_HeapLocals(c);
    if (locals == nullptr) return false;
    RValue* slot = locals->GetVarSlot(ref.id);
    return ReadSlot(c, slot, ref, mayGrow, result);
}

// The tests run in a fixed order: ids flagged global first, then ids past the limit and instance
// built-ins, which fail without a self. What is left goes to Variable_GetBuiltIn, which is given
// neither the write mode nor mayGrow.
bool ReadBuiltin(VMExecContext* c, const VMVarRef& ref, bool mayGrow, RValue* result) {
    ZKObjectBase* self = VMVar_Self(c);
    if (Variable_GlobalFlag(ref.id) != 0) return Variable_GetGlobal(ref.id, ref.index, result, ref.WriteMode(), mayGrow);
    if (ref.id > BUILTIN_VARIABLE_ID_LIMIT || Variable_IsInstanceBuiltIn(ref.id))
        return self != nullptr && Variable_GetOnObject(self, ref.id, ref.index, result, ref.WriteMode(), mayGrow);
    return Variable_GetBuiltIn(self, ref.id, ref.index, result);
}

// The number from the name decides what the index means. For the bare `argument` it picks the
// argument; for a numbered one it picks an element inside that argument. With two arguments
// passed, both `argument[2]` and `argument2` read as undefined instead of failing.
bool ReadArgument(VMExecContext* c, const VMVarRef& ref, RValue* result) {
    const int32_t n = VMVar_ArgumentNumber(ref.id);
    if (n == -2) return false;
    if (n == -1) {
        // `argument[i]`: the index picks the argument.
        if (ref.index < 0 || ref.index >= c->argCount) {
            *result = RValue_MakeUndefined();
            return true;
        }
        RValue_InitCopy(result, &c->args[ref.index]);
        return true;
    }
    if (n >= c->argCount) {
        *result = RValue_MakeUndefined();
        return true;
    }
    // Write mode is not passed on: both flags are false, so this read does not grow the argument's
    // array.
    return Variable_AccessArrayElement(result, &c->args[n], VMVar_Self(c), ref.index, false, false);
}

bool ReadArgumentSlot(VMExecContext* c, const VMVarRef& ref, RValue* result) {
    // The id is packed: the low byte is the argument number and the next byte counts functions
    // outwards. 0x0102 gives n = 2 and depth = 1, argument 2 of the enclosing function; 0x0002 is
    // argument 2 of the running one.
    const int32_t n = ref.id & 0xFF;
    const int32_t depth = (ref.id >> 8) & 0xFF;
    if (depth == 0) {
        // Unlike ReadArgument, an argument that was not passed makes the read fail here, both for
        // this frame and for the enclosing store below.
        if (n >= c->argCount) return false;
        RValue_InitCopy(result, &c->args[n]);
        return true;
    }
    // An enclosing function's argument: its Arguments object holds the values.
    const ZKObjectBase* store = VM_EnclosingArgumentStore(c, depth);
    if (store == nullptr || n >= store->m_denseCount) return false;
    RValue_InitCopy(result, &store->m_denseMembers[n]);
    return true;
}

bool ReadLocalsChain(VMExecContext* c, const VMVarRef& ref, RValue* result) {
    // Follows the prototype links outwards from the context's own locals. The first scope with a
    // set slot wins; a slot that is present but unset does not hide a set one further out.
    for (ZKObjectBase* scope = VM_HeapLocals(c); scope != nullptr; scope = scope->m_prototype) {
        RValue* slot = scope->FindOwnSlot(ref.id);
        if (VMVar_IsSet(slot)) return ReadSlot(c, slot, ref, false, result);
    }
    return false;
}

bool ReadScopeChain(VMExecContext* c, const VMVarRef& ref, RValue* result) {
    ZKObjectBase* chain[3];
    // Only the first `count` entries are filled, so the loop must not run to the array's full
    // size.
    const int32_t count = VMVar_ScopeChain(c, chain);
    for (int32_t i = 0; i < count; ++i) {
        RValue* slot = chain[i]->FindOwnSlot(ref.id);
        if (VMVar_IsSet(slot)) return ReadSlot(c, slot, ref, false, result);
    }
    return false;
}

bool ReadStatic(VMExecContext* c, const VMVarRef& ref, RValue* result) {
    ZKObjectBase* statics = VMVar_Statics(c);
    RValue* slot = statics != nullptr ? statics->FindOwnSlot(ref.id) : nullptr;
    // The test is for a slot, not for a set value: an unset static is still read from here and
    // does not fall through to the prototype of self.
    if (slot != nullptr) return ReadSlot(c, slot, ref, false, result);
    ZKObjectBase* self = VMVar_Self(c);
    ZKObjectBase* prototype = self != nullptr ? self->m_prototype : nullptr;
    return prototype != nullptr && Variable_GetOnObject(prototype, ref.id, ref.index, result, false, false);
}

// The read of every kind that names its target in the reference.
bool ReadByKind(VMExecContext* c, const VMVarRef& ref, RValue* result) {
    // Growth takes both write mode and the whole bit, so a plain read leaves the array's length
    // alone. Argument, static and chain kinds are not given this flag.
    const bool mayGrow = ref.WriteMode() && (ref.bits & vmfmt::VARREF_WHOLE) != 0;
    const bool write = ref.WriteMode();
    switch (ref.kind) {
        case vmfmt::KIND_SELF:
            return c->self != nullptr && Variable_GetOnObject(c->self, ref.id, ref.index, result, write, mayGrow);
        case vmfmt::KIND_OTHER:
            return c->other != nullptr && Variable_GetOnObject(c->other, ref.id, ref.index, result, write, mayGrow);
        case vmfmt::KIND_NOONE: return false;
        case vmfmt::KIND_GLOBAL: return Variable_GetGlobal(ref.id, ref.index, result, write, mayGrow);
        case vmfmt::KIND_BUILTIN: return ReadBuiltin(c, ref, mayGrow, result);
        case vmfmt::KIND_LOCAL: return ReadLocal(c, ref, mayGrow, result);
        case vmfmt::KIND_SELF_OR_LOCAL:
            // A set local hides the member of self with the same id. An unset or missing one, or
            // an id below the instance base, goes to self. VM_HeapLocals has to be tested first,
            // since c->locals is dereferenced right after.
            if (ref.id >= VARIABLE_ID_INSTANCE_BASE && VM_HeapLocals(c) != nullptr &&
                VMVar_IsSet(c->locals->FindOwnSlot(ref.id)))
                return ReadLocal(c, ref, mayGrow, result);
            return c->self != nullptr && Variable_GetOnObject(c->self, ref.id, ref.index, result, write, mayGrow);
        case vmfmt::KIND_SCOPE_CHAIN: return ReadScopeChain(c, ref, result);
        case vmfmt::KIND_LOCALS_CHAIN: return ReadLocalsChain(c, ref, result);
        case vmfmt::KIND_ARGUMENT_SLOT: return ReadArgumentSlot(c, ref, result);
        case vmfmt::KIND_NONE:
            *result = RValue_MakeUnset();
            // Counts as success with an unset value, so an ordinary read ends in ReportNotSet and
            // not in ReportFailedRead.
            return true;
        case vmfmt::KIND_ARGUMENT_NAME: return ReadArgument(c, ref, result);
        case vmfmt::KIND_STATIC: return ReadStatic(c, ref, result);
        default:
            // A kind of zero or more is itself the object or instance id to look up. Negative
            // kinds without a case of their own fail, except KIND_ALL.
            if (ref.kind >= 0 || ref.kind == vmfmt::KIND_ALL)
                return Variable_GetOnIdFirst(ref.kind, ref.id, ref.index, result, write, mayGrow);
            return false;
    }
}

// Turns the error state left by the failed read into a message. The first test that matches
// decides, as VM_Error does not return. The index error and the not-found flag outlive a read, so
// callers clear them beforehand or an older failure could be reported here.
[[noreturn]] void ReportFailedRead(VMExecContext* c, const VMVarRef& ref) {
    const ArrayIndexError& indexError = Array_GetIndexError();
    const char* name = Variable_GetName(ref.id);
    if (indexError.set) {
        VM_Error(c, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", indexError.index,
                 indexError.length, ref.kind, name, ref.id, ref.index);
    }
    if (ref.kind == vmfmt::KIND_NOONE || Variable_NotFound() || (ref.kind >= 0 && ref.kind < VARIABLE_ID_INSTANCE_BASE)) {
        VM_Error(c, "Unable to find any instance for object index '%d' name '%s'", ref.kind,
                 Variable_ObjectNameForMessage(ref.kind, c->self, c->other));
    }
    VM_Error(c, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", ref.kind, name, ref.id, ref.index);
}

[[noreturn]] void ReportNotSet(VMExecContext* c, const VMVarRef& ref) {
    VM_Error(c, "Variable %s.%s(%d, %d) not set before reading it.", VMVar_Description(c, ref.kind),
             Variable_GetName(ref.id), ref.id, ref.index);
}

// The element a write-mode read handed out, as a place.
bool PlaceOf(const RValue* handedOut, VMPlace* place) {
    // The array is not in the value itself but is remembered by the last write access, so this
    // must run before another access replaces it.
    RefDynamicArrayOfRValue* array = Array_LastHandedOutForWrite();
    if (RValue_Kind(handedOut) != VALUE_PTR || array == nullptr || array->elements == nullptr) return false;
    const auto* element = static_cast<const RValue*>(handedOut->ptr);
    // Pointer subtraction counts whole elements: an address three elements past the start gives 3.
    // The range check below rejects an address that does not lie in the remembered array.
    const intptr_t index = element - array->elements;
    if (index < 0 || index >= array->length) return false;
    place->array = array;
    place->index = int32_t(index);
    return true;
}

// A stack value that cannot name anything: undefined reports, unset raises a ReferenceError;
// with bad references ignored both read as undefined.
void UnresolvedTarget(VMExecContext* c, const VMVarRef& ref, const RValue* target, RValue* result) {
    if (VM_BadRefsIgnored()) {
        *result = RValue_MakeUndefined();
        return;
    }
    char text[512];
    // Both error paths below share this text; snprintf cuts it at 511 characters if the names are
    // long.
    std::snprintf(text, sizeof text, "Variable %s.%s(%d, %d) cannot be resolved.", VMVar_Description(c, ref.kind),
                  Variable_GetName(ref.id), ref.id, ref.index);
    if (RValue_Kind(target) == VALUE_UNSET) VM_RaiseReferenceError(c, text);
    // Passed through "%s" so that a percent sign in a name is not taken as a format.
    VM_Error(c, "%s", text);
}

}  // namespace

// ---- places ----

void VM_PushPlace(VMExecContext* c, uint8_t*& sp, VMPlace place) {
    // A place fills one 16-byte value slot: array pointer at 0, index at 8, kind word at 12. Four
    // tags cover it, one for every four bytes.
    sp -= 16;
    VM_Store(sp, place.array);
    VM_Store(sp + 8, place.index);
    VM_Store(sp + 12, PLACE_KIND_WORD);
    VM_SetTags(c, sp, TAG_PLACE, 4);
}

// The index is checked against the present length again, because the array may have changed since
// the place was pushed. Null means the element is no longer there.
RValue* VM_PlaceSlot(const VMPlace& place) {
    if (place.array == nullptr || place.index < 0 || place.index >= place.array->length) return nullptr;
    return place.array->ElementAt(place.index);
}

// Returns true with only `place` filled, or false with only `value` filled. The stack tag tells
// them apart, not the kind word.
bool VM_PopPlaceOrValue(VMExecContext* c, uint8_t*& sp, VMPlace* place, RValue* value) {
    VM_Need(c, sp, 16);
    uint8_t* tag = VM_Tag(c, sp);
    if (*tag == TAG_PLACE) {
        place->array = VM_Load<RefDynamicArrayOfRValue*>(sp);
        place->index = VM_Load<int32_t>(sp + 8);
        // The tags are cleared before the slot is given up, so that a later value at the same
        // position is not taken for a place.
        std::memset(tag, 0, 4);
        sp += 16;
        return true;
    }
    *value = VM_PopValue(c, sp);
    return false;
}

// ---- reads ----

void VMVar_Read(VMExecContext* c, const VMVarRef& ref, RValue* result, VMPlace* place, bool* isPlace) {
    // The old result is released first, so it must hold a valid value on entry.
    RValue_Free(result);
    *result = RValue_MakeUnset();
    *isPlace = false;
    Array_ClearIndexError();
    Variable_ClearNotFound();
    if (!ReadByKind(c, ref, result)) ReportFailedRead(c, ref);
    // An indexed write-mode read yields a pointer to the element. It is exchanged for array and
    // index, and the result becomes undefined so that the raw pointer does not leave this
    // function. An unset element is accepted here, as the check at the end is skipped.
    if (ref.WriteMode() && ref.index != ARRAY_INDEX_WHOLE) {
        if (!PlaceOf(result, place)) VM_Error(c, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", ref.kind,
                                              Variable_GetName(ref.id), ref.id, ref.index);
        *result = RValue_MakeUndefined();
        *isPlace = true;
        return;
    }
    if (RValue_Kind(result) == VALUE_UNSET) ReportNotSet(c, ref);
}

// The value taken from the stack, not ref.kind, picks the object; ref supplies the variable, the
// index and the wording of errors. The result is freed before the target is looked at, so the two
// must not be the same value.
void VMVar_ReadStackTarget(VMExecContext* c, const VMVarRef& ref, const RValue* target, RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeUnset();
    Array_ClearIndexError();
    const uint32_t kind = RValue_Kind(target);
    bool ok = false;
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        UnresolvedTarget(c, ref, target, result);
        return;
    }
    // An object value with a null pointer skips this branch and is converted to an id below.
    if ((kind == VALUE_OBJECT || kind == VALUE_PTR) && target->pObj != nullptr) {
        if (kind == VALUE_PTR) VM_Error(c, "Variable %s.%s(%d, %d) cannot be resolved.", VMVar_Description(c, ref.kind),
                                        Variable_GetName(ref.id), ref.id, ref.index);
        ok = Variable_GetOnObject(target->pObj, ref.id, ref.index, result, false, false);
    } else if (VMVar_IsNumberLike(kind)) {
        const int32_t id = RValue_ToInt32(target);
        Variable_ClearNotFound();
        ok = Variable_GetOnIdFirst(id, ref.id, ref.index, result, false, false);
        // Only a missing target gets this message; other failures, such as a bad index, go on to
        // ReportFailedRead.
        if (!ok && Variable_NotFound()) VM_Error(c, "Unable to find instance for object index %d", id);
    } else {
        const int32_t id = RValue_ToInt32(target);
        ok = Variable_GetOnIdFirst(id, ref.id, ref.index, result, false, false);
        if (!ok && Variable_NotFound()) VM_Error(c, "Unable to get object for index %d\n", id);
    }
    if (!ok) ReportFailedRead(c, ref);
    if (RValue_Kind(result) == VALUE_UNSET) ReportNotSet(c, ref);
}

// Reads container[key], choosing by the container's kind. Array positions out of range are errors,
// while a missing member of an object reads as undefined. The result is overwritten first, so it
// must be neither the container nor the key.
void VMVar_ReadKeyed(VMExecContext* c, const VMVarRef& ref, const RValue* container, const RValue* key,
                     RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    const uint32_t kind = RValue_Kind(container);
    if (kind == VALUE_ARRAY) {
        const double index = RValue_ToReal(key);
        // The range is tested before the cast, since converting a double that does not fit is
        // undefined behaviour. 2.7 reads element 2; 3e9 and NaN fail the test and become -1, which
        // the next check reports.
        const int32_t at = index >= -2147483648.0 && index < 2147483648.0 ? int32_t(index) : -1;
        RefDynamicArrayOfRValue* array = container->pArray;
        if (array == nullptr || at < 0 || at >= array->length)
            VM_Error(c, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)", at,
                     array != nullptr ? array->length : 0, ref.kind, "[array]", ref.id, at);
        RValue_InitCopy(result, array->ElementAt(at));
        return;
    }
    if (kind == VALUE_OBJECT && container->pObj != nullptr) {
        ZKObjectBase* object = container->pObj;
        if (Object_HasClassName(object, "Array")) {
            if (!JS_GetIndexed(container, key, result)) *result = RValue_MakeUndefined();
            return;
        }
        HeldValue name;
        if (JS_ToString(&name.value, key) != 0 || RValue_Kind(&name.value) != VALUE_STRING ||
            name.value.pRefString == nullptr || name.value.pRefString->text == nullptr)
            VM_Error(c, "could not convert array-style access key to a string");
        // On objects other than "Array" a numeric key is a name too: 5 reads the member called
        // "5".
        JS_Get(object, result, name.value.pRefString->text);
        if (RValue_Kind(result) == VALUE_UNSET) *result = RValue_MakeUndefined();
        return;
    }
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET) {
        UnresolvedTarget(c, ref, container, result);
        return;
    }
    // Anything else names an instance or object; the key names its variable.
    const int32_t target = RValue_ToInt32(container);
    HeldValue name;
    if (JS_ToString(&name.value, key) != 0 || RValue_Kind(&name.value) != VALUE_STRING || name.value.pRefString == nullptr)
        VM_Error(c, "could not convert array-style access key to a string");
    const int32_t id = Variable_FindId(nullptr, name.value.pRefString->text);
    Variable_ClearNotFound();
    // A name without an id stops here, before the lookup could be given a negative id.
    if (id < 0 || !Variable_GetOnIdFirst(target, id, ARRAY_INDEX_WHOLE, result, false, false))
        VM_Error(c, "Unable to get object for index %d\n", target);
    if (RValue_Kind(result) == VALUE_UNSET) *result = RValue_MakeUndefined();
}

// ---- shared ----

ZKObjectBase* VMVar_Self(const VMExecContext* c) { return c->self; }

const char* VMVar_Description(VMExecContext* c, int32_t kind) {
    return Variable_ObjectNameForMessage(kind, c->self, c->other);
}

ZKObjectBase* VMVar_Statics(VMExecContext* c) { return c->code != nullptr ? c->code->GetStaticStruct() : nullptr; }

// Finds a local in whichever storage the context uses: the flat slot array when there is one,
// otherwise the locals struct. Returns null when the local does not exist. The cache is optional
// and its id is not compared, so one cache must serve one id only.
RValue* VMVar_FindLocal(VMExecContext* c, int32_t id, VMPrepared* cache) {
    if (c->localSlots != nullptr) {
        if (cache != nullptr && cache->local >= 0) return &c->localSlots[cache->local];
        // Ids and slots run in parallel: position k in m_localIds is position k in localSlots. Ids
        // not listed there may still live in the heap locals.
        for (int32_t k = 0; k < c->buffer->m_localCount; ++k)
            if (c->buffer->m_localIds[k] == id) return &c->localSlots[k];
        return VM_HeapLocals(c) != nullptr ? c->locals->FindMapVarSlot(id) : nullptr;
    }
    if (c->locals == nullptr) return nullptr;
    // A member's slot stays where it is while the member exists: it is found again only for a new
    // locals struct or after some member somewhere was removed.
    const uint32_t epoch = Object_MemberRemovalEpoch();
    if (cache != nullptr && cache->cacheSerial == c->localsSerial && cache->cacheEpoch == epoch &&
        cache->cacheSlot != nullptr)
        return static_cast<RValue*>(cache->cacheSlot);
    RValue* slot = c->locals->FindMapVarSlot(id);
    // A miss is not cached, so a local created later is still found.
    if (cache != nullptr && slot != nullptr) {
        cache->cacheSerial = c->localsSerial;
        cache->cacheEpoch = epoch;
        cache->cacheSlot = slot;
    }
    return slot;
}

// Returns 0 to 15 for a numbered argument, -1 for `argument` itself and -2 for anything else.
// ReadArgument depends on keeping the two negative results apart.
int32_t VMVar_ArgumentNumber(int32_t id) {
    if (id < 0 || id > BUILTIN_VARIABLE_ID_LIMIT || id >= Variable_BuiltInCount()) return -2;
    // By name: the numbered rows need not follow `argument` in the table.
    const char* name = Variable_BuiltInName(id);
    if (std::strncmp(name, "argument", 8) != 0) return -2;
    if (name[8] == '\0') return -1;
    int32_t n = 0;
    for (const char* p = name + 8; *p != '\0'; ++p) {
        // Stopping once n exceeds 15 keeps long digit strings from overflowing. "argument12" goes
        // 1, 12 and is accepted; "argument16" reaches 16 and is refused by the final check;
        // "argument1234" stops at the 4, with n at 123.
        if (*p < '0' || *p > '9' || n > 15) return -2;
        n = n * 10 + (*p - '0');
    }
    return n <= 15 ? n : -2;
}

// The order is the rule of precedence: locals before self before global. Absent scopes are left
// out without a gap, so the count can be 0 to 3 and entries past it stay unwritten.
int32_t VMVar_ScopeChain(VMExecContext* c, ZKObjectBase* out[3]) {
    int32_t count = 0;
    if (ZKObjectBase* locals = VM_HeapLocals(c)) out[count++] = locals;
    if (c->self != nullptr) out[count++] = c->self;
    if (ZKObjectBase* global = Variable_GlobalObject()) out[count++] = global;
    return count;
}

namespace {

// The object's own slot of a member whose whole read is the slot's value (no instance built-in);
// null when it has none.
const RValue* OwnReadSlot(ZKObjectBase* object, int32_t id) {
    if (object->ObjectKind() == OBJECT_KIND_INSTANCE && Variable_IsInstanceBuiltIn(id)) return nullptr;
    // An id inside the dense range is answered from there alone, even when its slot is unset;
    // callers must check the kind.
    if (object->m_denseMembers != nullptr && id >= 0 && id < object->m_denseCount) return &object->m_denseMembers[id];
    return object->FindOwnSlot(id);
}

}  // namespace

// The pointer leads into the object's own storage, so it should be used before the object's
// members change. Null covers both a missing slot and a value that is not plain.
const RValue* VMVar_OwnPlainMember(ZKObjectBase* object, int32_t id) {
    const RValue* slot = OwnReadSlot(object, id);
    return slot != nullptr && VM_IsPlainKind(slot->kind) ? slot : nullptr;
}

// On false nothing has been written to `at`, so the caller can still do a full read into it.
bool VMVar_CopyOwnMember(ZKObjectBase* object, int32_t id, uint8_t* at) {
    const RValue* slot = OwnReadSlot(object, id);
    if (slot == nullptr) return false;
    // Unset: the prototype's or none; an array's read adopts an owner; an accessor calls its getter.
    const uint32_t kind = RValue_Kind(slot);
    if (kind == VALUE_UNSET || kind == VALUE_ARRAY || Property_IsPropertyValue(slot)) return false;
    Array_ClearIndexError();
    VM_CopyInto(at, slot);
    return true;
}
