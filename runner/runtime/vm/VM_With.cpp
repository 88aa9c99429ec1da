// with blocks: pushenv sets up the block's frame on the stack and picks the first object, popenv
// moves to the next one or leaves.
//
// The frame is 8-byte entries, from the top down: the iteration state, the saved other, the saved
// self. The state is a chain of objects over a null entry (the top one runs next), or, for three
// or more, the entries -1 (top), a cursor and an array of objects whose first entry is null, run
// from its end. A struct's block keeps only the null entry. Every entry is tagged, so popenv only
// ever reads a frame pushenv made.
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/vm/VM_Variables.h"

namespace {

constexpr uint32_t WITH_STRUCT_BIT = 1u << 23;
constexpr int64_t ARRAY_STATE_MARK = -1;

void PushEntry(VMExecContext* c, uint8_t*& sp, int64_t entry, VMTag tag) {
    sp -= 8;
    VM_Store(sp, entry);
    VM_SetTags(c, sp, tag, 2);
}
void PushObject(VMExecContext* c, uint8_t*& sp, ZKObjectBase* object) {
    PushEntry(c, sp, int64_t(reinterpret_cast<intptr_t>(object)), TAG_WITH);
}

int64_t PopEntry(VMExecContext* c, uint8_t*& sp, VMTag tag) {
    VM_Need(c, sp, 8);
    uint8_t* t = VM_Tag(c, sp);
    if (t[0] != tag) VM_SlotMismatch(c, "a with block's frame");
    const int64_t entry = VM_Load<int64_t>(sp);
    t[0] = t[1] = 0;
    sp += 8;
    return entry;
}
ZKObjectBase* PopObject(VMExecContext* c, uint8_t*& sp) {
    return reinterpret_cast<ZKObjectBase*>(intptr_t(PopEntry(c, sp, TAG_WITH)));
}
int64_t PeekEntry(VMExecContext* c, const uint8_t* sp) {
    VM_Need(c, sp, 8);
    if (*VM_Tag(c, sp) != TAG_WITH) VM_SlotMismatch(c, "a with block's frame");
    return VM_Load<int64_t>(sp);
}


// The objects a numeric target names, in collection order.
void Collect(VMExecContext* c, int32_t target, ObjectSnapshot* out) {
    const RuntimeHooks& hooks = Runtime_Hooks();
    if (target == vmfmt::KIND_ALL) {
        hooks.collectRoom(out);
    } else if (target >= FUNCTION_ID_SCRIPT_BASE) {
        ZKObjectBase* instance = hooks.findInstance(target);
        if (instance != nullptr && hooks.instanceIsActive(instance)) out->Append(instance);
    } else if (target >= 0) {
        hooks.collectObject(target, out, COLLECT_WITH_ORDER);
    }
    (void)c;
}

// The frame over the objects (the saved self and other are in place): none skips the block.
bool PushState(VMExecContext* c, uint8_t*& sp, ZKObjectBase* const* objects, int32_t count) {
    if (count == 0) {
        PushObject(c, sp, nullptr);
        return false;
    }
    if (count <= 2) {
        PushObject(c, sp, nullptr);
        if (count == 2) PushObject(c, sp, objects[1]);
        c->self = objects[0];
        return true;
    }
    auto** array = static_cast<ZKObjectBase**>(QN_CALLOC(uint64_t(count) * sizeof(ZKObjectBase*)));
    for (int32_t i = 0; i < count - 1; ++i) array[i + 1] = objects[i];
    PushEntry(c, sp, int64_t(reinterpret_cast<intptr_t>(array)), TAG_WITH_ARRAY);
    PushEntry(c, sp, count, TAG_WITH);
    PushEntry(c, sp, ARRAY_STATE_MARK, TAG_WITH);
    c->self = objects[count - 1];
    return true;
}

// A jump back is counted as a branch is: a loop made of with-block jumps alone still lets the
// window answer and meets the run's instruction budget.
void Skip(uint32_t word, VMExecContext* c) {
    if (vmfmt::BranchOffset(word) <= 0) VM_CountBranch();
    VM_Jump(c, c->instruction + vmfmt::BranchOffset(word));
}

// The frame's self and other are the context's again.
void Restore(VMExecContext* c, uint8_t*& sp) {
    c->other = PopObject(c, sp);
    c->self = PopObject(c, sp);
    CurrentArrayOwner = c->self;
}

// The state is dropped at once: the array freed, or the chain popped through its null entry.
void DropState(VMExecContext* c, uint8_t*& sp) {
    if (PeekEntry(c, sp) == ARRAY_STATE_MARK) {
        PopEntry(c, sp, TAG_WITH);
        PopEntry(c, sp, TAG_WITH);
        QN_FREE(reinterpret_cast<void*>(intptr_t(PopEntry(c, sp, TAG_WITH_ARRAY))));
        return;
    }
    while (PopObject(c, sp) != nullptr) {
    }
}

// The next object of the state, passing over instances an earlier run destroyed; null at its end.
ZKObjectBase* NextObject(VMExecContext* c, uint8_t*& sp) {
    if (PeekEntry(c, sp) == ARRAY_STATE_MARK) {
        int64_t cursor = VM_Load<int64_t>(sp + 8);
        if (*VM_Tag(c, sp + 8) != TAG_WITH || *VM_Tag(c, sp + 16) != TAG_WITH_ARRAY) VM_SlotMismatch(c, "a with block's frame");
        auto** array = reinterpret_cast<ZKObjectBase**>(intptr_t(VM_Load<int64_t>(sp + 16)));
        while (--cursor > 0) {
            if (!Runtime_IsDeadInstance(array[cursor])) {
                VM_Store(sp + 8, cursor);
                return array[cursor];
            }
        }
        DropState(c, sp);
        return nullptr;
    }
    for (;;) {
        ZKObjectBase* next = PopObject(c, sp);
        if (next == nullptr) return nullptr;
        if (!Runtime_IsDeadInstance(next)) return next;
    }
}

}  // namespace

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    if ((word & WITH_STRUCT_BIT) != 0) {
        RValue target = VM_PopValue(c, sp);
        HeldValue held(target);
        if (RValue_Kind(&target) != VALUE_OBJECT || target.pObj == nullptr) VM_Error(c, "FOo");
        PushObject(c, sp, c->self);
        PushObject(c, sp, c->other);
        PushObject(c, sp, nullptr);
        c->other = c->self;
        c->self = target.pObj;
        CurrentArrayOwner = c->self;
        return sp;
    }
    int32_t target = VM_PopRaw<int32_t>(c, sp);
    ZKObjectBase* single = nullptr;
    bool skip = false;
    if (target == vmfmt::KIND_STACK_TARGET) {
        RValue value = VM_PopValue(c, sp);
        HeldValue held(value);
        const uint32_t kind = RValue_Kind(&value);
        if (kind == VALUE_OBJECT && value.pObj != nullptr) {
            single = value.pObj;
        } else if (VMVar_IsNumberLike(kind)) {
            target = RValue_ToInt32(&value);
        } else if (kind == VALUE_UNDEFINED) {
            skip = true;
        } else {
            Error_Report("invalid with reference");
            skip = true;
        }
    }
    if (target == vmfmt::KIND_LOCAL) VM_Error(c, "Cannot use local in with statement");
    if (target == vmfmt::KIND_GLOBAL) VM_Error(c, "Cannot use global in with statement");
    ZKObjectBase* savedSelf = c->self;
    ZKObjectBase* savedOther = c->other;
    PushObject(c, sp, savedSelf);
    PushObject(c, sp, savedOther);
    bool runs = false;
    if (single != nullptr) {
        runs = PushState(c, sp, &single, 1);
    } else if (!skip && (target == vmfmt::KIND_SELF || target == vmfmt::KIND_BUILTIN)) {
        runs = PushState(c, sp, &savedSelf, 1);
    } else if (!skip && target == vmfmt::KIND_OTHER) {
        runs = PushState(c, sp, &savedOther, 1);
    } else if (!skip && (target == vmfmt::KIND_ALL || target >= 0)) {
        ObjectSnapshot objects;
        Collect(c, target, &objects);
        runs = PushState(c, sp, objects.items, objects.count);
    } else {
        runs = PushState(c, sp, nullptr, 0);
    }
    if (!runs) {
        Skip(word, c);
        return sp;
    }
    c->other = savedSelf;
    CurrentArrayOwner = c->self;
    return sp;
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    if (vmfmt::IsWithLeave(word)) {
        DropState(c, sp);
        Restore(c, sp);
        return sp;
    }
    if (ZKObjectBase* next = NextObject(c, sp)) {
        c->self = next;
        CurrentArrayOwner = next;
        Skip(word, c);
        return sp;
    }
    Restore(c, sp);
    return sp;
}
