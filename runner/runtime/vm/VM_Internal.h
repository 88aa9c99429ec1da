// The interpreter's own state: the execution context, the call-frame and try records, the value
// stack and its slot tags. Private to runner/runtime/vm.
//
// The value stack is used downwards from the top of its block. Slots are raw typed values (4 or 8
// bytes) or whole values (16 bytes), at any multiple of 4, so every access goes through the
// copying helpers below: nothing is read through a pointer of the wrong alignment.
//
// Beside the block lies one tag byte per 4-byte unit. A unit's tag is non-zero exactly while a
// slot that holds a reference (a whole value, a string record, a with-block entry) starts or
// continues there; raw numbers leave 0. Every push of such a slot sets its tags and every pop
// checks and clears them, so:
//   - a slot is only ever read as the type it was written as: code that pops a number where a
//     value lies, or a value from a half, is refused instead of reading a pointer out of a
//     double's bits;
//   - the references on the stack are exactly the tagged units, which is how a run stopped by an
//     error, and the stretch an exception leaves behind, release them all and no more.
// Below the stack pointer every tag is 0. A pop never reaches past the current function's frame
// record (the limit): what lies above it belongs to the caller.
//
// A call's frame on the stack, from the record up: the record (VMCallFrame), the callee's local
// slots (one whole value per local id its code block names, in the block's order,
// VMBuffer::m_localIds; unset until written), then its arguments, then the caller's stretch. While
// the context's localSlots is set the locals are those slots and no struct exists; VM_HeapLocals
// moves them into a struct the moment anything needs one (an access the slots do not serve, the
// debugger, a function made inside the call), and from then on the struct is the function's
// locals, as for a call given a struct or an entry that keeps an Arguments object; the slots then
// hold VM_LOCAL_IN_STRUCT. Saved frames keep the same choice in their record (savedLocalSlots /
// savedLocals).
// The threaded loop's inline calls defer their records (VM_Threaded.cpp): until anything but an
// inline form runs, each deferred record holds only what the loop needs to return to its caller,
// and the context and the stack trace still describe the innermost whole frame below them all;
// every way out of the inline forms completes them first, outermost first, so nothing else ever
// meets a deferred record.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runner/runtime/code/Script_Arguments.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/vm/VM.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "runner/runtime/vm/VM_Format.h"

class CCode;
class ZKObjectBase;
struct CScript;
class CScriptRef;
struct VMTryRecord;

// ---- tags ----
enum VMTag : uint8_t {
    TAG_RAW = 0,
    TAG_VALUE = 1,       // first unit of a whole value
    TAG_STRING = 2,      // first unit of a string record pointer
    TAG_WITH = 3,        // first unit of a with-block entry (an object pointer or a count)
    TAG_WITH_ARRAY = 4,  // first unit of a with-block's instance array (freed with the entry)
    TAG_PLACE = 5,       // first unit of an array element place (pushac and kin)
    TAG_CONTINUED = 6,   // a later unit of one of the above
};

// ---- the call frame record ----
constexpr uint32_t VM_FRAME_MARKER = 0xAABBCCDDu;

// Pushed below the arguments of a call (the base record of a run below its arguments); the slots of
// the callee's locals, when they live on the stack, lie between the record and the arguments.
// Positions are offsets from the top of the stack block, so they survive its growth.
struct VMCallFrame {
    uint32_t marker;
    int32_t savedPc;
    int32_t savedReserved;
    int32_t savedArgCount;
    int32_t savedFramePosition;   // the previous record; -1 in the base record
    int32_t savedLocalsBorrowed;
    int32_t savedArgsPosition;    // the caller's arguments
    int32_t resultEnd;            // where the call's result slot ends
    ZKObjectBase* savedSelf;
    ZKObjectBase* savedOther;
    CCode* savedCode;
    VMBuffer* savedBuffer;        // null in the base record; the caller's name, line information
                                  // and source are its code entry's
    VMTryRecord* tryRecord;       // the function's newest try block, or null
    ZKObjectBase* savedLocals;
    uint64_t savedLocalsSerial;
    ZKObjectBase* savedPrototype; // self's prototype before a constructor call (constructors only)
    int32_t savedInstruction;     // the caller's call instruction (for its line)
    int32_t profiled;             // the call opened a profiler section, which its return closes
    int32_t savedLocalSlots;      // the caller's locals on the stack, from the top; -1: none there
    int32_t savedNext;            // the caller's next prepared instruction (the one at savedPc)
    // While the call is deferred (VM_Deferred.h), with savedArgCount, savedSelf, savedCode and
    // profiled: the caller's next prepared instruction and frame, and where the call's arguments end
    // (the stack does not move while a call is deferred).
    const VMPrepared* deferredResume;
    uint8_t* deferredCallerFrame;
    uint8_t* deferredArgsEnd;
    int64_t padding[2];           // keeps the record a multiple of 16 bytes
    StackTraceFrame trace;        // the call as error reports and debug_get_callstack see it
};
static_assert(sizeof(VMCallFrame) % 16 == 0, "records keep the arguments above them 16-byte aligned");

struct VMTryRecord {
    VMTryRecord* previous;
    ZKObjectBase* savedSelf;
    ZKObjectBase* savedOther;
    int32_t stackPosition;  // from the stack base: where the statement after the hook begins
    int32_t catchPosition;  // -1 none
    int32_t finallyPosition;
    int32_t argCount;
    int32_t argOffset;      // the arguments, from the stack base
    int32_t reserved;
};

// ---- the execution context: one per top-level run, on the native stack ----
struct VMStackBlock;

struct VMExecContext {
    VMExecContext* callee = nullptr;
    VMExecContext* caller = nullptr;
    uint8_t* stackBase = nullptr;
    uint8_t* tags = nullptr;
    VMStackBlock* block = nullptr;
    int32_t stackSize = 0;
    int32_t localsBorrowed = 1;
    // The running function's locals: in stack slots (localSlots, one per local id of its code
    // block, VMBuffer::m_localIds) until something needs them as a struct, which then takes them
    // over (VM_HeapLocals); or in the struct from the start (a call given locals, or one whose
    // entry keeps an Arguments object); or none (an entry that needs none).
    RValue* localSlots = nullptr;
    ZKObjectBase* locals = nullptr;
    uint64_t localsSerial = 0;
    ZKObjectBase* self = nullptr;
    ZKObjectBase* other = nullptr;
    CCode* code = nullptr;
    RValue* args = nullptr;
    int32_t argCount = 0;
    const uint8_t* bytes = nullptr;
    uint8_t* frame = nullptr;  // the innermost call frame record
    VMBuffer* buffer = nullptr;
    int32_t reserved = 0;
    const char* name = "";
    const uint32_t* debugInfo = nullptr;
    const char* source = nullptr;
    int32_t pc = 0;
    int32_t next = 0;  // the next prepared instruction
    int32_t depth = 0;
    int32_t codeSize = 0;
    int32_t instruction = 0;  // offset of the instruction being executed
    VMPrepared* handlers = nullptr;
    int32_t* indexMap = nullptr;
    // The running function's arguments as the `argument` built-ins see them.
    ScriptArguments argRecord{0, ARGUMENTS_SLOTS, {}};
    // The run reached its end (not stopped by an error).
    bool ended = false;
};

// ---- globals ----
struct VMGlobals {
    VMExecContext* current = nullptr;
    // The array the break family's pushac made current, and its saved copy.
    RValue arrayReference = RValue_MakeUndefined();
    RValue savedArrayReference = RValue_MakeUndefined();
    // An exception found a handler: the loop of the catching context delivers it.
    bool unwinding = false;
    VMExecContext* catching = nullptr;
    int32_t catchStackPosition = 0;
    int32_t catchArgCount = 0;
    int32_t catchArgOffset = 0;
    ZKObjectBase* catchSelf = nullptr;
    ZKObjectBase* catchOther = nullptr;
    uint64_t branches = 0;
    uint64_t returns = 0;
    bool trace = false;
    bool listing = false;
    bool badRefsIgnored = false;
    VMLoopChoice loop = VMLoopChoice::Automatic;
    // The stack position of the arguments of the built-in being called (try hooks read it).
    uint8_t* callArguments = nullptr;
    uint64_t nextLocalsSerial = 1;
};
extern VMGlobals g_vmGlobals;
inline VMGlobals& VM_Globals() { return g_vmGlobals; }
// Counts a branch, or an exception delivered to a catch (code can loop through its try blocks
// without a branch); every few thousand the window is pumped, so a long loop of either kind
// lets the window answer.
void VM_CountBranch();
constexpr uint64_t VM_PUMP_EVERY_BRANCHES_MASK = 0xFFF;
// Counts a branch unless this one is due to pump the window: false then, and nothing counted
// (the inline forms of the threaded loop leave that branch to the general handler).
inline bool VM_CountBranchWithoutPump(VMGlobals& g) {
    if (((g.branches + 1) & VM_PUMP_EVERY_BRANCHES_MASK) == 0) [[unlikely]]
        return false;
    ++g.branches;
    return true;
}

// A run stopped by VM_Error: the context it was thrown in ends; nothing is shown again.
struct VMStopRun {
    VMExecContext* context;
};
// A script exception raised inside a handler found its try block in this context: the loop
// delivers it (the handler is abandoned).
struct VMUnwind {};
// Raises a ReferenceError with the text; the handler does not go on either way.
[[noreturn]] void VM_RaiseReferenceError(VMExecContext* c, const char* text);

// ---- the stack ----
// Every call argument is a whole value.
constexpr int32_t ARGUMENT_SLOT = 16;
constexpr int32_t VM_STACK_BLOCK_BYTES = 0x8000;
constexpr int32_t VM_STACK_GROWTH_BYTES = 0x4000;
constexpr int32_t VM_STACK_MARGIN = 1024;
// A stack that would pass this is refused: endless recursion ends in an error, not in memory.
constexpr int32_t VM_STACK_MAX_BYTES = 64 << 20;

// Takes a block for the context (stackBase, tags, stackSize, block): one from the pool, or one of
// its own when the run needs more than a pooled block holds.
void VMStack_Acquire(VMExecContext* context, int32_t atLeast);
// Gives the context's block back (to the pool when it came from there).
void VMStack_Release(VMExecContext* context);
// The size a block of `size` bytes grows to when it must: 16 KiB more, or half as much again once
// that is larger (in 16 KiB steps), so the copies of a stack pushed deep add up to a few times its
// depth.
constexpr int32_t VM_StackGrownSize(int32_t size) {
    const int32_t step = std::max(VM_STACK_GROWTH_BYTES, size / 2 / VM_STACK_GROWTH_BYTES * VM_STACK_GROWTH_BYTES);
    return size > VM_STACK_MAX_BYTES - step ? VM_STACK_MAX_BYTES : size + step;
}
// Makes room for `needed` more bytes below sp (a move to a larger block) and answers the moved sp.
uint8_t* VM_GrowStack(uint8_t* sp, VMExecContext* context, int32_t needed = VM_STACK_MARGIN);

inline uint8_t* VM_StackTop(const VMExecContext* c) { return c->stackBase + c->stackSize; }
inline int32_t VM_FromTop(const VMExecContext* c, const uint8_t* p) { return int32_t(VM_StackTop(c) - p); }
inline uint8_t* VM_AtFromTop(const VMExecContext* c, int32_t offset) { return VM_StackTop(c) - offset; }
inline uint8_t* VM_Tag(const VMExecContext* c, const uint8_t* p) { return c->tags + ((p - c->stackBase) >> 2); }

// A number or pointer is read and written through a type of alignment 1 rather than by memcpy of
// its address, which the sanitizers' build would give a stack slot of its own at every use (the
// threaded loop's frame, once a few thousand bytes, bounds how deep runs may nest).
// Clang does not take the alignment of an alias template, so there the value is the one member of a
// packed record, which every compiler reads at any address.
#if defined(__clang__)
template <typename T>
struct [[gnu::packed, gnu::may_alias]] VM_UnalignedRecord {
    T value;
};
template <typename T>
inline T VM_LoadScalar(const uint8_t* p) {
    return reinterpret_cast<const VM_UnalignedRecord<T>*>(p)->value;
}
template <typename T>
inline void VM_StoreScalar(uint8_t* p, T value) {
    reinterpret_cast<VM_UnalignedRecord<T>*>(p)->value = value;
}
#else
template <typename T>
using VM_Unaligned [[gnu::may_alias, gnu::aligned(1)]] = T;
template <typename T>
inline T VM_LoadScalar(const uint8_t* p) {
    return *reinterpret_cast<const VM_Unaligned<T>*>(p);
}
template <typename T>
inline void VM_StoreScalar(uint8_t* p, T value) {
    *reinterpret_cast<VM_Unaligned<T>*>(p) = value;
}
#endif
template <typename T>
inline T VM_Load(const uint8_t* p) {
    if constexpr (std::is_scalar_v<T>) {
        return VM_LoadScalar<T>(p);
    } else {
        T value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
}
template <typename T>
    requires std::is_scalar_v<T>
inline void VM_Store(uint8_t* p, T value) {
    VM_StoreScalar<T>(p, value);
}
template <typename T>
    requires(!std::is_scalar_v<T>)
inline void VM_Store(uint8_t* p, const T& value) {
    std::memcpy(p, &value, sizeof value);
}

inline VMCallFrame* VM_Frame(const VMExecContext* c) { return reinterpret_cast<VMCallFrame*>(c->frame); }

// The prepared entry of the instruction being executed (both loops leave next one past it).
inline VMPrepared* VM_RunningEntry(const VMExecContext* c) {
    if (c->next > 0 && c->handlers[c->next - 1].offset == c->instruction) [[likely]]
        return &c->handlers[c->next - 1];
    const int32_t index = c->buffer->IndexOf(c->instruction);
    return index >= 0 ? &c->handlers[index] : nullptr;
}

// ---- checked pops and pushes (VM_Stack.cpp reports what fails) ----
[[noreturn]] void VM_StackUnderflow(VMExecContext* c);
[[noreturn]] void VM_SlotMismatch(VMExecContext* c, const char* expected);
[[noreturn]] void VM_StackOverflow(VMExecContext* c);

// n bytes at sp belong to the running function.
inline void VM_Need(VMExecContext* c, const uint8_t* sp, int32_t n) {
    if (sp + n > c->frame) [[unlikely]]
        VM_StackUnderflow(c);
}

inline void VM_SetTags(VMExecContext* c, uint8_t* p, VMTag first, int32_t units) {
    uint8_t* t = VM_Tag(c, p);
    t[0] = first;
    for (int32_t i = 1; i < units; ++i) t[i] = TAG_CONTINUED;
}
inline void VM_ClearTags(VMExecContext* c, uint8_t* p, int32_t units) { std::memset(VM_Tag(c, p), 0, size_t(units)); }

// Raw numbers: the units must hold no reference.
inline void VM_CheckRaw(VMExecContext* c, const uint8_t* p, int32_t bytes) {
    VM_Need(c, p, bytes);
    const uint8_t* t = VM_Tag(c, p);
    uint32_t any = t[0];
    if (bytes == 8) any |= t[1];
    if (any != 0) [[unlikely]]
        VM_SlotMismatch(c, "a number");
}
template <typename T>
inline T VM_PopRaw(VMExecContext* c, uint8_t*& sp) {
    VM_CheckRaw(c, sp, int32_t(sizeof(T)));
    T value = VM_Load<T>(sp);
    sp += sizeof(T);
    return value;
}
template <typename T>
inline void VM_PushRaw(uint8_t*& sp, const T& value) {
    sp -= sizeof(T);
    VM_Store(sp, value);
}

// A kind whose values hold no reference and no owned pointer: copying one is copying its 16
// bytes (the kind word's top marks come along, as RValue_InitCopy keeps them).
constexpr uint32_t VM_PLAIN_KINDS = 1u << VALUE_REAL | 1u << VALUE_INT32 | 1u << VALUE_INT64 | 1u << VALUE_BOOL;
[[gnu::always_inline]] inline bool VM_IsPlainKind(uint32_t kindWord) {
    if (kindWord == VALUE_REAL) [[likely]]
        return true;
    const uint32_t kind = kindWord & KIND_MASK;
    return kind < 32 && ((VM_PLAIN_KINDS >> kind) & 1) != 0;
}
// A slot whose value a plain number may simply replace: a plain number, or unset (a local not
// written yet).
[[gnu::always_inline]] inline bool VM_OverwritesFreely(uint32_t kindWord) {
    // A real, or a local not written yet (its kind word bare): the two a store meets most.
    if (kindWord == VALUE_REAL || kindWord == VALUE_UNSET) [[likely]]
        return true;
    return VM_IsPlainKind(kindWord) || (kindWord & KIND_MASK) == VALUE_UNSET;
}
// The kind word of a frame's local slot while the frame's locals live in a struct (a call given
// one, an entry that keeps its locals or an Arguments object, VM_HeapLocals): every frame has a slot
// per local of its block between its record and its arguments, so that a local or an argument is at
// the same offset from the record in every call of the code (VM_Fast.h). No form takes this kind,
// so such a slot is never read or written as a local, and it holds nothing to release.
constexpr uint32_t VM_LOCAL_IN_STRUCT = 0x00FFFFFEu;
static_assert(VM_LOCAL_IN_STRUCT != VALUE_UNSET && (VM_LOCAL_IN_STRUCT & KIND_MASK) >= 32,
              "no value has the kind of a local that lives elsewhere");
// A kind whose release drops nothing: RValue_Free releases strings, arrays and owning pointers only
// (collected objects belong to the collector), so for any other kind the call can be left out.
constexpr uint32_t VM_RELEASED_KINDS = 1u << VALUE_STRING | 1u << VALUE_ARRAY | 1u << VALUE_PTR;
[[gnu::always_inline]] inline bool VM_ReleasesNothing(uint32_t kindWord) {
    const uint32_t kind = kindWord & KIND_MASK;
    return kind >= 32 || ((VM_RELEASED_KINDS >> kind) & 1) == 0;
}
// A value's 16 bytes moved as two words: read back whole right after a narrower write, the
// compiler's one 16-byte copy would wait on the store.
[[gnu::always_inline]] inline void VM_MoveWords(void* to, const void* from) {
    const auto* source = static_cast<const uint8_t*>(from);
    auto* target = static_cast<uint8_t*>(to);
    const uint64_t low = VM_Load<uint64_t>(source);
    const uint64_t high = VM_Load<uint64_t>(source + 8);
    VM_Store<uint64_t>(target, low);
    VM_Store<uint64_t>(target + 8, high);
}
// The copy of a value a push makes: a plain number's words, else RValue_InitCopy.
inline void VM_CopyInto(uint8_t* to, const RValue* source) {
    if (VM_IsPlainKind(source->kind)) [[likely]] {
        VM_MoveWords(to, source);
        return;
    }
    RValue v;
    RValue_InitCopy(&v, source);
    VM_MoveWords(to, &v);
}
// Whether the stack stretch [from, to) holds whole slots: an instruction that moves units about
// must not part a string or a value from its later units (a pointer of two halves would be
// released later). The end may be the stack's top.
inline bool VM_HoldsWholeSlots(const VMExecContext* c, const uint8_t* from, const uint8_t* to) {
    return *VM_Tag(c, from) != TAG_CONTINUED && (to >= VM_StackTop(c) || *VM_Tag(c, to) != TAG_CONTINUED);
}
// The tag bytes of a whole value's four units, as one word.
constexpr uint32_t VM_VALUE_TAG_WORD = uint32_t(TAG_VALUE) | uint32_t(TAG_CONTINUED) << 8 |
                                       uint32_t(TAG_CONTINUED) << 16 | uint32_t(TAG_CONTINUED) << 24;
inline void VM_SetValueTags(VMExecContext* c, uint8_t* p) { std::memcpy(VM_Tag(c, p), &VM_VALUE_TAG_WORD, 4); }

// A whole value: the slot's reference moves to the caller.
inline RValue VM_PopValue(VMExecContext* c, uint8_t*& sp) {
    VM_Need(c, sp, 16);
    uint8_t* t = VM_Tag(c, sp);
    if (t[0] != TAG_VALUE) [[unlikely]]
        VM_SlotMismatch(c, "a value");
    RValue v = VM_Load<RValue>(sp);
    std::memset(t, 0, 4);
    sp += 16;
    return v;
}
// The value's reference moves onto the stack.
inline void VM_PushValue(VMExecContext* c, uint8_t*& sp, const RValue& v) {
    sp -= 16;
    VM_Store(sp, v);
    VM_SetTags(c, sp, TAG_VALUE, 4);
}
// The value slot at p, which must be one (not popped).
inline RValue VM_PeekValue(VMExecContext* c, const uint8_t* p) {
    VM_Need(c, p, 16);
    if (*VM_Tag(c, p) != TAG_VALUE) [[unlikely]]
        VM_SlotMismatch(c, "a value");
    return VM_Load<RValue>(p);
}
inline RefString* VM_PopString(VMExecContext* c, uint8_t*& sp) {
    VM_Need(c, sp, 8);
    uint8_t* t = VM_Tag(c, sp);
    if (t[0] != TAG_STRING) [[unlikely]]
        VM_SlotMismatch(c, "a string");
    RefString* s = VM_Load<RefString*>(sp);
    t[0] = t[1] = 0;
    sp += 8;
    return s;
}
inline void VM_PushString(VMExecContext* c, uint8_t*& sp, RefString* s) {
    sp -= 8;
    VM_Store(sp, s);
    VM_SetTags(c, sp, TAG_STRING, 2);
}

// A copy of the value (its own reference) pushed as a whole value.
inline void VM_PushCopy(VMExecContext* c, uint8_t*& sp, const RValue* source) {
    sp -= 16;
    VM_CopyInto(sp, source);
    VM_SetValueTags(c, sp);
}

// Releases every reference in [from, to) and clears its tags (a stopped run, a caught exception).
void VM_ReleaseRange(VMExecContext* c, uint8_t* from, uint8_t* to);
// The same for count whole value slots from p (locals and arguments): a plain number only has its
// tags cleared.
inline void VM_ReleaseValueSlots(VMExecContext* c, uint8_t* p, int32_t count) {
    // The tags are reached once: a tag written through a byte pointer could be any field to the
    // compiler, which would read the block and the tags again for every slot.
    uint8_t* tag = VM_Tag(c, p);
    for (int32_t k = 0; k < count; ++k, p += 16, tag += 4) {
        uint32_t tags;
        std::memcpy(&tags, tag, 4);
        if (tags != VM_VALUE_TAG_WORD) {
            VM_ReleaseRange(c, p, p + 16);
            continue;
        }
        std::memset(tag, 0, 4);
        if (VM_ReleasesNothing(VM_Load<uint32_t>(p + offsetof(RValue, kind)))) continue;
        RValue v = VM_Load<RValue>(p);
        RValue_Free(&v);
    }
}

// ---- typed operands as the operators take them ----
// A popped operand: the raw number of a type, a string record (its reference owned), or a whole
// value (its reference owned). VM_Operand.cpp pops and releases them.
struct VMOperand {
    uint32_t type;  // the declared type code
    union {
        double d;
        float f;
        int32_t i;
        int64_t l;
        RefString* s;
    };
    RValue v;  // for type v
};
// Pops an operand of the declared type; anything without a slot pops nothing.
VMOperand VM_PopOperand(VMExecContext* c, uint8_t*& sp, uint32_t type);
void VM_ReleaseOperand(VMOperand& operand);

// Holds a popped operand and releases it on every exit.
class VMHeldOperand {
public:
    VMHeldOperand(VMExecContext* c, uint8_t*& sp, uint32_t type) : operand(VM_PopOperand(c, sp, type)) {}
    ~VMHeldOperand() { VM_ReleaseOperand(operand); }
    VMHeldOperand(const VMHeldOperand&) = delete;
    VMHeldOperand& operator=(const VMHeldOperand&) = delete;
    VMOperand operand;
};

// ---- control ----
// The instruction at a byte offset of the running code becomes the next one; a target that is no
// instruction is refused (VM_Error).
void VM_Jump(VMExecContext* c, int32_t offset);
// Makes the context run the buffer (code, size, prepared arrays).
inline void VM_UseBuffer(VMExecContext* c, VMBuffer* buffer) {
    c->buffer = buffer;
    c->bytes = buffer->m_code;
    c->codeSize = buffer->m_size;
    c->handlers = buffer->m_handlers;
    c->indexMap = buffer->m_indexMap;
}
// Pops the innermost call frame: the caller's state comes back, the frame's arguments are
// released. Answers the stack position past the record and its arguments.
uint8_t* VM_PopFrame(uint8_t* sp, VMExecContext* c);
// The last part of that pop, once the callee's own stretch, try records, profiler section and
// owned locals are dealt with: its slots released and the caller's state back. Answers where the
// call's result slot ends.
uint8_t* VM_RestoreCaller(VMExecContext* c, const VMCallFrame* f);
// The line pair lookup for an offset of the context's running code: the line, or -1.
int32_t VM_LineOf(const uint32_t* debugInfo, const char* source, int32_t offset);

// Runs the script's code entry as a call inside the context (argc argument slots at sp): pushes
// the call frame and switches to the callee. Answers the new stack pointer.
// function: the method called, when the call has one (for its Arguments object's "callee").
uint8_t* VM_CallScript(CScript* script, int32_t argc, uint8_t* sp, VMExecContext* c, ZKObjectBase* locals,
                       bool ownsLocals, CScriptRef* function = nullptr);

// A fresh locals struct with room for slotCount locals, or the game's largest count when more.
ZKObjectBase* VM_NewLocals(int32_t slotCount);
// The running function's locals as a struct: locals on the stack move into a new one first, which
// is then the function's (freed at its return unless keep: something outside holds it, and the
// collector frees it). Null for a function without locals.
ZKObjectBase* VM_HeapLocals(VMExecContext* c, bool keep = false);
// The same for the locals of a saved call frame (the caller of the frame above it) and its code.
ZKObjectBase* VM_HeapLocalsOfRecord(VMExecContext* c, VMCallFrame* record, const VMBuffer* buffer);
// Makes a fresh locals struct owned by the context (or none, for entries that need none).
void VM_MakeLocals(VMExecContext* c, int32_t slotCount);
// Frees the context's locals struct when it owns it.
void VM_FreeOwnedLocals(VMExecContext* c);

// ---- Arguments objects (VM_Arguments.cpp) ----
// Puts a new Arguments object over the arguments into the locals (member 0).
void VM_PutArgumentsObject(ZKObjectBase* locals, CScriptRef* function, int32_t argc, const RValue* args);
// When the running entry asks for one: its call's Arguments object goes into its locals, which
// are then left to the collector.
void VM_GiveArgumentsObject(VMExecContext* c, CScriptRef* function);
// The element store of the Arguments object `depth` scopes out from the running function's locals
// (the locals of the function it was made in, and so on); null when that scope or its Arguments
// object is missing.
ZKObjectBase* VM_EnclosingArgumentStore(const VMExecContext* c, int32_t depth);

// The loops' edges (VM_Loop.cpp). The end of the code: at depth 0 true (the run stops), else the
// call returns 0 to its caller. Delivering a caught exception: the stack pointer at the catch.
bool VM_EndOfCode(VMExecContext* c, uint8_t*& sp);
uint8_t* VM_Deliver(VMExecContext* c);

// The handler of an opcode slot (the checking loop), and the prepared handler of an instruction
// (its fast form where it has one).
VMHandler VM_SlotHandler(uint32_t slot);
// What preparing a code block knows of its instructions, for choosing fast forms.
struct VMPrepareView {
    const uint8_t* code;
    int32_t size;
    const int32_t* offsets;   // per instruction
    const uint8_t* isTarget;  // per instruction: a branch lands on it
    int32_t count;
};
VMHandler VM_PreparedHandler(const VMPrepareView& view, int32_t index);
// A call instruction's script record or built-in handler, into the entry (VM_Call.cpp).
void VM_ResolveCallee(VMPrepared* entry, const uint8_t* code);
// A call of the method with argc whole values whose callee takes the lean way (VM_Frame.h) with all
// its declared parameters given, no bound arguments and no scope of its own; selfValue is the value
// below the callee. Answers the callee's code and the self it runs with; false for any other call.
bool VM_LeanMethod(CScriptRef* method, int32_t argc, const RValue* selfValue, CCode** code, ZKObjectBase** self);
// A built-in call the prepared entry resolved, its handler still the table's, with whole values for
// arguments on an 8-byte boundary at sp (VM_LeanBuiltin): the call without the handler's way
// there. VM_CallLeanBuiltin answers the stack pointer at its result.
// (VM_LeanBuiltin is in VM_Frame.h.)
uint8_t* VM_CallLeanBuiltin(VMExecContext* c, const VMPrepared* entry, uint8_t* sp);
// The same for a struct literal whose names are the ones its entry met before (made by their ids);
// null, with nothing done, for any other.
uint8_t* VM_MakeKnownLiteral(VMExecContext* c, const VMPrepared* entry, uint8_t* sp);
// The same with the literal's first name not pushed: firstName, the string its push would push; sp
// is that push's stack pointer.
uint8_t* VM_MakeKnownLiteralNamed(VMExecContext* c, const VMPrepared* entry, uint8_t* sp, const RefString* firstName);
// pop.v.v of the whole value on top into an element of a global array (the entry's operand: the
// variable reference) when the element changes in place: the value moves in and true; otherwise
// nothing changes and false (VM_PushPop.cpp). The entry remembers the global's slot.
bool VM_StoreGlobalElementInPlace(VMExecContext* c, uint8_t*& sp, VMPrepared* in);
// A push.s's shared string record, into the entry (VM_PushPop.cpp).
void VM_PrepareConstant(VMPrepared* entry, const uint8_t* code);
// What an entry holds beyond its code's life: its string record, its literal's names.
void VM_ReleasePrepared(VMPrepared* entry);

// ---- handlers, by file ----
// VM_Ops_*.cpp
uint8_t* DoAdd(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoSub(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoMul(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoDiv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoRem(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoMod(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoAnd(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoOr(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoXor(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoShl(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoShr(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoNeg(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoNot(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoConv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoConvIntToReal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoSet(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
// VM_Control.cpp
uint8_t* DoBranch(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoBranchTrue(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoBranchFalse(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoRet(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoExit(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
// VM_Push.cpp, VM_Pop.cpp, VM_Stack_Ops.cpp
uint8_t* DoPush(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushLocal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushGlobal(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushBuiltin(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushShort(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPop(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopLocalFast(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPushLocalValueFast(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopLocalElementFast(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopGlobalElementFast(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoDup(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopNull(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
// VM_Call.cpp
uint8_t* DoCall(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoCallBuiltinFast(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoCallScriptFast(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
// VM_With.cpp
uint8_t* DoPushEnv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoPopEnv(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
// VM_Break.cpp
uint8_t* DoBreak(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
uint8_t* DoBreakOrPopNull(uint32_t, uint8_t*, const uint8_t*, VMExecContext*);
