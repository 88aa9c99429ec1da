// The instructions that move values between the stack and variables: push (constants and
// variables), push.l, push.g, push.b, push.i, pop (with its delete, undefined and rotation forms)
// and the fast local store.
#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Variables.h"

namespace {

// The prepared entry of the running instruction, whose cache the local instructions use.
VMPrepared* RunningEntry(VMExecContext* c) { return VM_RunningEntry(c); }

// The reference parts of a variable instruction, popped in their order: the index, then the
// instance. popIndexWhenWrite: a push in write mode pops its index even when marked whole.
VMVarRef PopReference(VMExecContext* c, uint8_t*& sp, uint32_t word, uint32_t operand, bool isPush) {
    VMVarRef ref;
    ref.bits = operand & 0xF0000000u;
    ref.id = int32_t(operand & vmfmt::VARREF_ID_MASK);
    const bool whole = (ref.bits & vmfmt::VARREF_WHOLE) != 0;
    const bool popIndex = isPush ? (!whole || ref.WriteMode()) : !whole;
    ref.index = popIndex ? VM_PopRaw<int32_t>(c, sp) : ARRAY_INDEX_WHOLE;
    ref.kind = (ref.bits & vmfmt::VARREF_KIND_IN_WORD) != 0 ? vmfmt::Short(word) : VM_PopRaw<int32_t>(c, sp);
    if ((ref.bits & vmfmt::VARREF_KIND_PLUS_100000) != 0) {
        // A kind popped from the stack is any int: the sum must stay one.
        if (ref.kind > INT32_MAX - 100000) VM_Error(c, "Instance id %d + 100000 is out of range", ref.kind);
        ref.kind += 100000;
    }
    return ref;
}

// pushv and popv: the kind is the word's field, there is no id and no index.
VMVarRef WordReference(uint32_t word) {
    VMVarRef ref;
    ref.bits = vmfmt::VARREF_WHOLE;
    ref.id = -1;
    ref.index = ARRAY_INDEX_WHOLE;
    ref.kind = vmfmt::Short(word);
    return ref;
}

const char* StringTableText(VMExecContext* c, int32_t index) {
    const BytecodeTable* table = Code_GetBytecodeTable();
    if (table == nullptr || index < 0 || size_t(index) >= table->strings.size())
        VM_Error(c, "String index %d is outside the string table", index);
    return table->strings[size_t(index)];
}

const char* DebugStringText(VMExecContext* c, int32_t index) {
    const VMBuffer* buffer = c->buffer;
    if (buffer == nullptr || index < 0 || index >= buffer->m_debugStringCount)
        VM_Error(c, "String index %d is outside the debugger's strings", index);
    return buffer->m_debugStrings[index];
}

void PushText(VMExecContext* c, uint8_t*& sp, const char* text) {
    RefString* record = nullptr;
    if (text != nullptr) {
        RValue v;
        RValue_InitString(&v, text);
        record = v.pRefString;
    }
    VM_PushString(c, sp, record);
}

// The variable id of push.l, push.g and push.b. Their word says whether an operand follows: a
// type without one leaves nothing of the code to read.
int32_t VariableIdOperand(VMExecContext* c, uint32_t word, const uint8_t* operand) {
    if (vmfmt::WordOperandSize(word) != 4) VM_Error(c, "Push :: Execution Error - Instruction malformed");
    return int32_t(VM_Load<uint32_t>(operand) & vmfmt::VARREF_ID_MASK);
}

// Reads the variable into a new slot, replacing the stack values kinds -9 and -10 take.
uint8_t* PushVariable(VMExecContext* c, uint8_t* sp, const VMVarRef& ref) {
    HeldValue result;
    if (ref.kind == vmfmt::KIND_STACK_TARGET) {
        HeldValue target(VM_PopValue(c, sp));
        VMVar_ReadStackTarget(c, ref, &target.value, &result.value);
    } else if (ref.kind == vmfmt::KIND_KEYED) {
        HeldValue container(VM_PopValue(c, sp));
        HeldValue key(VM_PopValue(c, sp));
        VMVar_ReadKeyed(c, ref, &container.value, &key.value, &result.value);
    } else {
        VMPlace place{};
        bool isPlace = false;
        VMVar_Read(c, ref, &result.value, &place, &isPlace);
        if (isPlace) {
            VM_PushPlace(c, sp, place);
            return sp;
        }
    }
    VM_PushValue(c, sp, result.Take());
    return sp;
}

// A popped value of a type as the variable will hold it. int64AsReal: in the value-on-top order
// an int64 is stored as a real.
RValue ValueOfType(VMExecContext* c, uint8_t*& sp, uint32_t type, bool int64AsReal) {
    switch (type) {
        case vmfmt::TYPE_DOUBLE: return RValue_MakeReal(VM_PopRaw<double>(c, sp));
        case vmfmt::TYPE_FLOAT: return RValue_MakeReal(VM_PopRaw<float>(c, sp));
        case vmfmt::TYPE_INT32:
        case vmfmt::TYPE_SHORT: return RValue_MakeReal(VM_PopRaw<int32_t>(c, sp));
        case vmfmt::TYPE_INT64: {
            const int64_t l = VM_PopRaw<int64_t>(c, sp);
            return int64AsReal ? RValue_MakeReal(double(l)) : RValue_MakeInt64(l);
        }
        case vmfmt::TYPE_BOOL: return RValue_MakeBool(VM_PopRaw<int32_t>(c, sp) != 0);
        case vmfmt::TYPE_STRING:
        case vmfmt::TYPE_DEBUG_STRING: {
            RValue v;
            v.v64 = 0;
            v.pRefString = VM_PopString(c, sp);
            v.flags = 0;
            v.kind = VALUE_STRING;
            return v;
        }
        case vmfmt::TYPE_VARIABLE: return VM_PopValue(c, sp);
        default: VM_Error(c, "Pop :: Execution Engine");
    }
}

void StoreByKind(VMExecContext* c, const VMVarRef& ref, RValue* value, const RValue* target, const RValue* key) {
    if (ref.WriteMode()) value->flags &= ~FLAG_CONFIGURABLE;
    if (ref.kind == vmfmt::KIND_STACK_TARGET)
        VMVar_WriteStackTarget(c, ref, target, value);
    else if (ref.kind == vmfmt::KIND_KEYED)
        VMVar_WriteKeyed(c, ref, target, key, value);
    else
        VMVar_Write(c, ref, value);
}

// pop.e: two top slots of the second type's size change places, then the stack pointer moves.
uint8_t* Rotate(VMExecContext* c, uint8_t* sp, uint32_t word) {
    const int32_t size = vmfmt::SlotSize(vmfmt::SecondType(word));
    const int32_t apart = 4 * int32_t(int8_t(word & 0xFF));
    const int32_t move = 4 * int32_t(int8_t((word >> 8) & 0xFF));
    if (size > 0 && apart == size) {
        VM_Need(c, sp, 2 * size);
        if (!VM_HoldsWholeSlots(c, sp, sp + size) || !VM_HoldsWholeSlots(c, sp + size, sp + 2 * size))
            VM_SlotMismatch(c, "whole");
        uint8_t kept[16], keptTags[4];
        const int32_t units = size / 4;
        std::memcpy(kept, sp, size_t(size));
        std::memcpy(keptTags, VM_Tag(c, sp), size_t(units));
        std::memmove(sp, sp + size, size_t(size));
        std::memmove(VM_Tag(c, sp), VM_Tag(c, sp + size), size_t(units));
        std::memcpy(sp + size, kept, size_t(size));
        std::memcpy(VM_Tag(c, sp + size), keptTags, size_t(units));
    } else if (size != 0 || apart != 0) {
        VM_Error(c, "Pop :: Execution Error - Instruction malformed");
    }
    if (move > 0) {
        VM_Need(c, sp, move);
        VM_ReleaseRange(c, sp, sp + move);
    } else if (move < 0 && sp + move - c->stackBase < VM_STACK_MARGIN) {
        sp = VM_GrowStack(sp, c, -move + VM_STACK_MARGIN);
    }
    return sp + move;
}

}  // namespace

uint8_t* DoPush(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    if (!vmfmt::HasOperand(word)) return PushVariable(c, sp, WordReference(word));
    switch (vmfmt::FirstType(word)) {
        case vmfmt::TYPE_DOUBLE:
        case vmfmt::TYPE_INT64: VM_PushRaw(sp, VM_Load<uint64_t>(operand)); return sp;
        case vmfmt::TYPE_FLOAT:
        case vmfmt::TYPE_INT32:
        case vmfmt::TYPE_BOOL: VM_PushRaw(sp, VM_Load<uint32_t>(operand)); return sp;
        case vmfmt::TYPE_STRING: {
            // The record made when the code was prepared, shared by every push of it.
            const VMPrepared* entry = VM_RunningEntry(c);
            const int32_t index = VM_Load<int32_t>(operand);
            if (entry != nullptr && entry->text != nullptr && int32_t(entry->constant) == index) {
                RefString_AddCount(entry->text);
                VM_PushString(c, sp, entry->text);
                return sp;
            }
            PushText(c, sp, StringTableText(c, index));
            return sp;
        }
        case vmfmt::TYPE_DEBUG_STRING: PushText(c, sp, DebugStringText(c, VM_Load<int32_t>(operand))); return sp;
        case vmfmt::TYPE_VARIABLE: {
            const VMVarRef ref = PopReference(c, sp, word, VM_Load<uint32_t>(operand), true);
            return PushVariable(c, sp, ref);
        }
        case vmfmt::TYPE_SHORT: VM_PushRaw(sp, int32_t(vmfmt::Short(word))); return sp;
        default: return sp;
    }
}

void VM_PrepareConstant(VMPrepared* entry, const uint8_t* code) {
    entry->text = nullptr;
    if (vmfmt::Opcode(entry->word) != vmfmt::OP_PUSH || vmfmt::FirstType(entry->word) != vmfmt::TYPE_STRING) return;
    const BytecodeTable* table = Code_GetBytecodeTable();
    const int32_t index = VM_Load<int32_t>(code + entry->offset + 4);
    if (table == nullptr || index < 0 || size_t(index) >= table->strings.size() || table->strings[size_t(index)] == nullptr)
        return;
    RValue v;
    RValue_InitString(&v, table->strings[size_t(index)]);
    entry->text = v.pRefString;
    entry->constant = uint64_t(uint32_t(index));
}

uint8_t* DoPushShort(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext*) {
    VM_PushRaw(sp, int32_t(vmfmt::Short(word)));
    return sp;
}

uint8_t* DoPushLocal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    const int32_t id = VariableIdOperand(c, word, operand);
    const RValue* slot = VMVar_FindLocal(c, id, RunningEntry(c));
    if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET)
        VM_Error(c, "local variable %s(%d) not set before reading it.", Variable_GetName(id), id);
    VM_PushCopy(c, sp, slot);
    return sp;
}

uint8_t* DoPushGlobal(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    const int32_t id = VariableIdOperand(c, word, operand);
    const RValue* slot = Variable_GlobalSlot(id);
    if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET)
        VM_Error(c, "global variable name '%s' index (%d) not set before reading it.", Variable_GetName(id), id);
    VM_PushCopy(c, sp, slot);
    return sp;
}

uint8_t* DoPushBuiltin(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    const int32_t id = VariableIdOperand(c, word, operand);
    const int32_t count = Variable_BuiltInCount();
    if (id >= count) VM_Error(c, "DoPushBuiltin :: variable index is out of range %d max is %d", id, count);
    // An instance built-in reads on self: its getter is made for an instance.
    ZKObjectBase* instance = Variable_IsInstanceBuiltIn(id) ? c->self : nullptr;
    if (instance == nullptr && Variable_IsInstanceBuiltIn(id))
        VM_Error(c, "DoPushBuiltin :: %s needs an instance", Variable_BuiltInName(id));
    HeldValue result(RValue_MakeReal(0));
    Variable_GetBuiltIn(instance, id, ARRAY_INDEX_WHOLE, &result.value);
    if (RValue_Kind(&result.value) == VALUE_UNSET) result.value = RValue_MakeUndefined();
    VM_PushValue(c, sp, result.Take());
    return sp;
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    if (!vmfmt::HasOperand(word) && vmfmt::Opcode(word) == vmfmt::OP_POPV) {
        const VMVarRef ref = WordReference(word);
        HeldValue container, key;
        if (ref.kind == vmfmt::KIND_STACK_TARGET) container.value = VM_PopValue(c, sp);
        if (ref.kind == vmfmt::KIND_KEYED) {
            container.value = VM_PopValue(c, sp);
            key.value = VM_PopValue(c, sp);
        }
        HeldValue value(ValueOfType(c, sp, vmfmt::SecondType(word), false));
        StoreByKind(c, ref, &value.value, &container.value, &key.value);
        return sp;
    }
    const uint32_t first = vmfmt::FirstType(word);
    const uint32_t second = vmfmt::SecondType(word);
    if (first == vmfmt::TYPE_SHORT) return Rotate(c, sp, word);
    if (first != vmfmt::TYPE_INT32 && first != vmfmt::TYPE_VARIABLE)
        VM_Error(c, "Pop :: Execution Error - Instruction malformed");
    const uint32_t operandWord = VM_Load<uint32_t>(operand);
    HeldValue value, container, key;
    const bool valueOnTop = first == vmfmt::TYPE_INT32;
    if (valueOnTop) value.value = ValueOfType(c, sp, second, true);
    const VMVarRef ref = PopReference(c, sp, word, operandWord, false);
    if (ref.kind == vmfmt::KIND_STACK_TARGET) container.value = VM_PopValue(c, sp);
    if (ref.kind == vmfmt::KIND_KEYED) {
        container.value = VM_PopValue(c, sp);
        key.value = VM_PopValue(c, sp);
    }
    if (second == vmfmt::TYPE_NONE) {
        const bool deleted = VMVar_Delete(c, ref, &container.value, &key.value);
        VM_PushRaw(sp, int32_t(deleted ? 1 : 0));
        return sp;
    }
    if (second == vmfmt::TYPE_UNDEFINED) {
        if (ref.kind == vmfmt::KIND_LOCALS_CHAIN) {
            if (VM_HeapLocals(c) != nullptr && ref.id != VARIABLE_ID_INSTANCE_BASE) {
                RValue* slot = c->locals->GetVarSlot(ref.id);
                RValue_Free(slot);
                *slot = RValue_MakeUndefined();
            }
            return sp;
        }
        RValue unset = RValue_MakeUnset();
        StoreByKind(c, ref, &unset, &container.value, &key.value);
        return sp;
    }
    if (!valueOnTop) value.value = ValueOfType(c, sp, second, false);
    StoreByKind(c, ref, &value.value, &container.value, &key.value);
    return sp;
}

namespace {

// The whole store into a local's stack slot, as the general write does it: a value whose
// reference moves, a plain number's words; an accessor object in the slot takes the general way.
bool StoreStackLocal(VMExecContext* c, uint8_t*& sp, RValue* slot) {
    if (Property_IsPropertyValue(slot)) return false;
    RValue v = VM_PopValue(c, sp);
    if (VM_IsPlainKind(slot->kind) && VM_IsPlainKind(v.kind)) {
        *slot = v;
        return true;
    }
    if (RValue_Kind(slot) == VALUE_ARRAY && RValue_Kind(&v) == VALUE_ARRAY && v.pArray != nullptr)
        v.pArray->SetOwnerIfNone();
    RValue_Assign(slot, &v);
    RValue_Free(&v);
    return true;
}

// The whole value of the local the word names (not in write mode, and not the object 99993 that
// the +100000 bit would make of the kind).
bool IsWholeLocalOperand(uint32_t operandWord) {
    constexpr uint32_t MASK = vmfmt::VARREF_WHOLE | vmfmt::VARREF_KIND_IN_WORD | vmfmt::VARREF_WRITE_MODE |
                              vmfmt::VARREF_KIND_PLUS_100000;
    return (operandWord & MASK) == (vmfmt::VARREF_WHOLE | vmfmt::VARREF_KIND_IN_WORD);
}

}  // namespace

// push.v of a local, whole and not in write mode: from its stack slot when it lives there and
// holds a value; anything else (an accessor object, an unset local and its message, locals in a
// struct) the general push does.
uint8_t* DoPushLocalValueFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    const VMPrepared* entry = RunningEntry(c);
    if (c->localSlots == nullptr || entry == nullptr || entry->local < 0 || !IsWholeLocalOperand(VM_Load<uint32_t>(operand)))
        return DoPush(word, sp, operand, c);
    const RValue* slot = &c->localSlots[entry->local];
    if (RValue_Kind(slot) == VALUE_UNSET || Property_IsPropertyValue(slot)) return DoPush(word, sp, operand, c);
    if (RValue_Kind(slot) == VALUE_ARRAY && slot->pArray != nullptr) slot->pArray->SetOwnerIfNone();
    VM_PushCopy(c, sp, slot);
    return sp;
}

namespace {

// The element store of pop.v.v into a variable's array (the index on the stack above the value):
// the operand must name the element of its variable with the kind in the word; slot is the
// variable's, found by the caller. An element the array holds and may change in place takes the
// value straight; false leaves everything to the general pop (where such a store begins too).
bool StoreElementInPlace(VMExecContext* c, uint8_t*& sp, uint32_t operandWord, RValue* slot) {
    constexpr uint32_t MASK = vmfmt::VARREF_WHOLE | vmfmt::VARREF_KIND_IN_WORD | vmfmt::VARREF_WRITE_MODE |
                              vmfmt::VARREF_KIND_PLUS_100000;
    if ((operandWord & MASK) != vmfmt::VARREF_KIND_IN_WORD || slot == nullptr || sp + 20 > c->frame ||
        *VM_Tag(c, sp) != TAG_RAW || VM_Load<uint32_t>(VM_Tag(c, sp + 4)) != VM_VALUE_TAG_WORD)
        return false;
    const int32_t index = VM_Load<int32_t>(sp);
    RValue value = VM_Load<RValue>(sp + 4);
    Array_ClearIndexError();
    if (!Variable_StoreElementInPlace(slot, &value, index)) return false;
    // The element took a copy: the popped value's own reference goes.
    std::memset(VM_Tag(c, sp + 4), 0, 4);
    sp += 20;
    if (!VM_ReleasesNothing(value.kind)) RValue_Free(&value);
    return true;
}

}  // namespace

// pop.v.v into an element of a local.
uint8_t* DoPopLocalElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    const uint32_t operandWord = VM_Load<uint32_t>(operand);
    VMPrepared* entry = RunningEntry(c);
    RValue* slot = nullptr;
    if (entry != nullptr && c->localSlots != nullptr)
        slot = entry->local >= 0 ? &c->localSlots[entry->local] : nullptr;
    else if (entry != nullptr)
        slot = VMVar_FindLocal(c, int32_t(operandWord & vmfmt::VARREF_ID_MASK), entry);
    if (StoreElementInPlace(c, sp, operandWord, slot)) return sp;
    return DoPop(word, sp, operand, c);
}

bool VM_StoreGlobalElementInPlace(VMExecContext* c, uint8_t*& sp, VMPrepared* in) {
    const uint32_t operandWord = VM_Load<uint32_t>(in->operand);
    // The global's slot as the site found it last, kept as compiled code keeps it.
    const RValue* slot = Variable_KeptGlobalSlot(in->global, int32_t(operandWord & vmfmt::VARREF_ID_MASK));
    return StoreElementInPlace(c, sp, operandWord, const_cast<RValue*>(slot));
}

// pop.v.v into an element of a global.
uint8_t* DoPopGlobalElementFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    const uint32_t operandWord = VM_Load<uint32_t>(operand);
    if (StoreElementInPlace(c, sp, operandWord, Variable_GlobalSlot(int32_t(operandWord & vmfmt::VARREF_ID_MASK))))
        return sp;
    return DoPop(word, sp, operand, c);
}

// pop.v.v into a local, with the operand's id and the whole value: the common store.
uint8_t* DoPopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* c) {
    const uint32_t operandWord = VM_Load<uint32_t>(operand);
    if (!IsWholeLocalOperand(operandWord)) return DoPop(word, sp, operand, c);
    if (c->localSlots != nullptr) {
        const VMPrepared* entry = RunningEntry(c);
        if (entry != nullptr && entry->local >= 0 && StoreStackLocal(c, sp, &c->localSlots[entry->local])) return sp;
        return DoPop(word, sp, operand, c);
    }
    if (c->locals == nullptr) return DoPop(word, sp, operand, c);
    const int32_t id = int32_t(operandWord & vmfmt::VARREF_ID_MASK);
    RValue* slot = VMVar_FindLocal(c, id, RunningEntry(c));
    if (slot == nullptr || RValue_Kind(slot) == VALUE_ARRAY || RValue_Kind(slot) == VALUE_OBJECT)
        return DoPop(word, sp, operand, c);
    // Arrays and objects need the collector's write barrier and the array rules: those take the
    // general way.
    const RValue top = VM_PeekValue(c, sp);
    if (RValue_Kind(&top) == VALUE_ARRAY || RValue_Kind(&top) == VALUE_OBJECT) return DoPop(word, sp, operand, c);
    // A plain value into a slot holding one: the popped value's reference moves into it.
    RValue v = VM_PopValue(c, sp);
    RValue old = *slot;
    *slot = v;
    RValue_Free(&old);
    return sp;
}
