// How variable instructions reach their variables: the read and the write of each instance kind,
// the array places of write-mode reads, and the messages a failed access gives. Private to
// runner/runtime/vm.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"
#include "runner/runtime/vm/VM_Internal.h"

struct RefDynamicArrayOfRValue;

inline bool VMVar_IsSet(const RValue* v) { return v != nullptr && RValue_Kind(v) != VALUE_UNSET; }
// The kinds a numeric target or index can be read from.
inline bool VMVar_IsNumberLike(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
           kind == VALUE_STRING || kind == VALUE_REF;
}

// A decoded variable reference: the target kind (after the +100000 bit), the id, the array index
// (ARRAY_INDEX_WHOLE for the whole value) and the reference's flag bits.
struct VMVarRef {
    int32_t kind;
    int32_t id;
    int32_t index;
    uint32_t bits;
    bool WriteMode() const { return (bits & vmfmt::VARREF_WRITE_MODE) != 0; }
};

// ---- array places ----
// A place is an element of an array (where a later pushaf, popaf or pushac works), kept as the
// array and the index and looked up again on every use: nothing on the stack points into an
// array's storage, which a write may move.
struct VMPlace {
    RefDynamicArrayOfRValue* array;
    int32_t index;
};
void VM_PushPlace(VMExecContext* c, uint8_t*& sp, VMPlace place);
// The element a place names; null when the array no longer reaches it.
RValue* VM_PlaceSlot(const VMPlace& place);
// Pops a place or a value: true and the place, or false and the value (owned).
bool VM_PopPlaceOrValue(VMExecContext* c, uint8_t*& sp, VMPlace* place, RValue* value);

// ---- reads (VM_VarRead.cpp) ----
// Reads the variable of a kind that names its target without stack values (everything but -9 and
// -10) into result (released first). In write mode the result is a place. Reports through VM_Error
// what cannot be read.
void VMVar_Read(VMExecContext* c, const VMVarRef& ref, RValue* result, VMPlace* place, bool* isPlace);
// Kind -9: target is the value that named it. Kind -10: the container and the key.
void VMVar_ReadStackTarget(VMExecContext* c, const VMVarRef& ref, const RValue* target, RValue* result);
void VMVar_ReadKeyed(VMExecContext* c, const VMVarRef& ref, const RValue* container, const RValue* key,
                     RValue* result);

// ---- writes (VM_VarWrite.cpp) ----
// Writes value (borrowed) into the variable; kinds -9 and -10 take their stack values.
void VMVar_Write(VMExecContext* c, const VMVarRef& ref, const RValue* value);
void VMVar_WriteStackTarget(VMExecContext* c, const VMVarRef& ref, const RValue* target, const RValue* value);
void VMVar_WriteKeyed(VMExecContext* c, const VMVarRef& ref, const RValue* container, const RValue* key,
                      const RValue* value);
// The delete form (second type ~): the bool it answers.
bool VMVar_Delete(VMExecContext* c, const VMVarRef& ref, const RValue* container, const RValue* key);

// ---- shared ----
// The target of kinds -1 and -2 (null when none).
ZKObjectBase* VMVar_Self(const VMExecContext* c);
// The instance description messages name a target by.
const char* VMVar_Description(VMExecContext* c, int32_t kind);
// The static struct of the running code entry.
ZKObjectBase* VMVar_Statics(VMExecContext* c);
// The object's own member of that id when it holds a plain number and a whole read of it is the
// plain copy (no instance built-in); null otherwise.
const RValue* VMVar_OwnPlainMember(ZKObjectBase* object, int32_t id);
// The read of a whole member of an object on the stack (kind -9) when the object holds it as its own,
// set, and it is no array and no accessor: its copy (VM_CopyInto) goes over the object's value at
// `at` (which releases nothing). False, with nothing done, for any other read.
bool VMVar_CopyOwnMember(ZKObjectBase* object, int32_t id, uint8_t* at);
// The locals slot of an id, found through the instruction's cache; null when the locals have none
// (nothing is added).
RValue* VMVar_FindLocal(VMExecContext* c, int32_t id, VMPrepared* cache);
// The argument the `argument`, `argument0` ... built-ins name: -1 for `argument` (the index picks),
// 0 to 15 for the numbered ones, -2 for any other id.
int32_t VMVar_ArgumentNumber(int32_t id);
// The scope chain of kind -11: the locals, self, then the global struct.
int32_t VMVar_ScopeChain(VMExecContext* c, ZKObjectBase* out[3]);
