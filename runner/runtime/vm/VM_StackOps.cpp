// The instructions that only rearrange the stack: dup (copies and its swap form) and popz.
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {

// Set, this bit selects the swap form. Clear, the fifteen bits below it hold the number of slots
// to copy, less one.
constexpr uint32_t DUP_SWAP_BIT = 0x8000;
constexpr uint32_t DUP_LARGEST_TYPE = vmfmt::TYPE_STRING;

// The tag a copied slot of the type must carry where it starts.
bool SlotTagFits(uint32_t type, uint8_t tag) {
    // Only the tag of the slot's first unit is tested, so a stack pointer that lands inside a
    // value or on another type is refused before its bytes are read.
    switch (type) {
        case vmfmt::TYPE_VARIABLE: return tag == TAG_VALUE || tag == TAG_PLACE;
        case vmfmt::TYPE_STRING: return tag == TAG_STRING;
        default: return tag == TAG_RAW;
    }
}

// Copies count slots of the type from at to below sp, in their order, each with its own
// reference.
void CopySlots(VMExecContext* c, uint8_t* from, uint8_t* to, uint32_t type, int32_t count) {
    const int32_t size = vmfmt::SlotSize(type);
    // The two stretches meet at sp but don't overlap, so no copy overwrites a slot still to be
    // read.
    for (int32_t i = 0; i < count; ++i) {
        uint8_t* source = from + size * i;
        uint8_t* target = to + size * i;
        const uint8_t tag = *VM_Tag(c, source);
        if (!SlotTagFits(type, tag)) VM_SlotMismatch(c, type == vmfmt::TYPE_VARIABLE ? "a value" : "of the duplicated type");
        // A value may own a reference, so it can't be copied as plain bytes. A place holds no
        // count and goes through the byte copy below.
        if (type == vmfmt::TYPE_VARIABLE && tag == TAG_VALUE) {
            RValue v = VM_Load<RValue>(source);
            RValue copy;
            RValue_InitCopy(&copy, &v);
            VM_Store(target, copy);
            VM_SetTags(c, target, TAG_VALUE, 4);
        } else if (type == vmfmt::TYPE_STRING) {
            // A string slot's copy is a string of its own.
            RefString* record = VM_Load<RefString*>(source);
            RefString* copy = nullptr;
            if (record != nullptr) {
                RValue v;
                RValue_InitString(&v, record->text);
                copy = v.pRefString;
            }
            VM_Store(target, copy);
            VM_SetTags(c, target, TAG_STRING, 2);
        } else {
            // Raw slots need no tag write, as the units below the stack pointer are already clear.
            std::memcpy(target, source, size_t(size));
            if (tag == TAG_PLACE) VM_SetTags(c, target, TAG_PLACE, 4);
        }
    }
}

// The top `above` units and the `below` units under them change places (a unit is a slot of the
// type); tags move with their bytes.
void SwapUnits(VMExecContext* c, uint8_t* sp, int32_t unit, int32_t above, int32_t below) {
    // Each 4-byte unit has one tag byte, hence the divisions by 4. With 16-byte slots, one above
    // and two below, top is 16 and under is 32, and the buffer takes 16 bytes of data and 4 of
    // tags.
    const size_t top = size_t(unit) * size_t(above), under = size_t(unit) * size_t(below);
    VM_Need(c, sp, int32_t(top + under));
    // Both stretches must begin and end at slot boundaries, or the swap would tear a value apart
    // from its tags.
    if (!VM_HoldsWholeSlots(c, sp, sp + top) || !VM_HoldsWholeSlots(c, sp + top, sp + top + under))
        VM_SlotMismatch(c, "whole");
    uint8_t* first = new uint8_t[top + top / 4 + 1];
    uint8_t* firstTags = first + top;
    std::memcpy(first, sp, top);
    std::memcpy(firstTags, VM_Tag(c, sp), top / 4);
    // This has to be memmove: when under is larger than top, source and destination overlap.
    std::memmove(sp, sp + top, under);
    std::memmove(VM_Tag(c, sp), VM_Tag(c, sp + top), under / 4);
    std::memcpy(sp + under, first, top);
    std::memcpy(VM_Tag(c, sp + under), firstTags, top / 4);
    delete[] first;
}

}  // namespace

uint8_t* DoDup(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    const uint32_t type = vmfmt::TypeByte(word);
    if ((word & DUP_SWAP_BIT) != 0) {
        if (type > DUP_LARGEST_TYPE) return sp;
        if (type != vmfmt::TYPE_INT32 && type != vmfmt::TYPE_VARIABLE) {
            Error_Report("Argument type %d currently unhandled by DoDup swap mode", int(type));
            return sp;
        }
        // Bits 0 to 10 count the upper slots and bits 11 to 14 the lower ones: 0x9001 moves one
        // slot beneath the two under it. A zero on either side leaves the stack alone.
        const int32_t above = int32_t(word & 0x7FF), below = int32_t((word >> 11) & 0xF);
        if (above > 0 && below > 0) SwapUnits(c, sp, vmfmt::SlotSize(type), above, below);
        return sp;
    }
    if (type > DUP_LARGEST_TYPE) return sp;
    const int32_t size = vmfmt::SlotSize(type);
    const int32_t count = int32_t(word & 0x7FFF) + 1;
    const int32_t bytes = size * count;
    VM_Need(c, sp, bytes);
    // Growing may move the whole stack, so sp must be taken from the result and any address worked
    // out earlier is stale. The margin is added so that it still remains below the copies.
    if (sp - bytes - c->stackBase < VM_STACK_MARGIN) sp = VM_GrowStack(sp, c, bytes + VM_STACK_MARGIN);
    CopySlots(c, sp, sp - bytes, type, count);
    return sp - bytes;
}

uint8_t* DoPopNull(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    switch (vmfmt::FirstType(word)) {
        case vmfmt::TYPE_DOUBLE:
        case vmfmt::TYPE_INT64: VM_PopRaw<uint64_t>(c, sp); return sp;
        case vmfmt::TYPE_FLOAT:
        case vmfmt::TYPE_INT32:
        case vmfmt::TYPE_BOOL:
        case vmfmt::TYPE_SHORT: VM_PopRaw<uint32_t>(c, sp); return sp;
        case vmfmt::TYPE_STRING:
        case vmfmt::TYPE_DEBUG_STRING:
            if (RefString* s = VM_PopString(c, sp)) RefString_Release(s);
            return sp;
        case vmfmt::TYPE_VARIABLE: {
            VM_Need(c, sp, 16);
            // A place is dropped by clearing its four tags, with nothing to release. It must be
            // caught before the slot is popped as a value.
            if (*VM_Tag(c, sp) == TAG_PLACE) {
                VM_ClearTags(c, sp, 4);
                return sp + 16;
            }
            RValue v = VM_PopValue(c, sp);
            if (RValue_Kind(&v) == VALUE_UNSET) VM_RaiseReferenceError(c, "DoPopNull : Could not find variable");
            RValue_Free(&v);
            return sp;
        }
        default: return sp;
    }
}
