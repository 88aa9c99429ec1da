// The threaded loop's body: the register form of each instruction (VM_Fast.h), or its handler
// when the form cannot take its operands.
//
// The loop keeps the next instruction's prepared entry in a register, and the running call's frame
// record, through which every form reaches its locals and arguments. Before a handler runs, the
// context gets the instruction's offset, pc and next as the checking loop sets them; afterwards the
// loop takes its view back from the context. The forms touch neither: nothing reads them until the
// next handler, which sets them again.
//
// A lean call the loop makes (a script's, or a method's over a bytecode script) is a deferred frame:
// the callee's unset locals, its arguments and its profiler section are in place and the loop runs
// its code, but its record keeps only what the loop needs to go back to the caller (VM_Deferred.h).
// The context and the stack trace still describe the innermost whole frame, below every deferred
// one. A deferred callee's own forms (its local stores and loads, branches, the calls it makes, each
// deferred in turn, and its return) run on the deferred frame, and nothing reads the context or the
// stack trace while only forms run. The moment anything else would (a handler, an error, the
// checking loop's own step, a built-in call, growing the stack), the loop completes every deferred
// frame, outermost first, and from then on each is a call like any other. A deferred frame's locals
// only ever hold plain numbers or nothing (the forms store nothing else into a local), so its
// return releases its arguments and clears its slots' tags, and its record gives the caller back,
// deferred or whole.
#include <cassert>
#include <cmath>
#include <cstddef>
#include <iterator>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Deferred.h"
#include "runner/runtime/vm/VM_Fast.h"
#include "runner/runtime/vm/VM_Frame.h"
#include "runner/runtime/vm/VM_Internal.h"
#include "runner/runtime/vm/VM_Operators.h"

namespace {

constexpr uint64_t REAL_KIND_WORD = uint64_t(VALUE_REAL) << 32;  // the high word of a real with flags 0

// The kind word of the value slot at p (stack slots are only 4-byte aligned).
inline uint32_t SlotKind(const uint8_t* p) { return VM_Load<uint32_t>(p + offsetof(RValue, kind)); }
inline bool IsReal(const RValue* v) { return v->kind == VALUE_REAL; }

// A struct local's slot, as the instruction's own lookup last found it, while it is still the
// member's (VMVar_FindLocal fills it); null otherwise.
inline RValue* StructLocal(const VMPrepared* in, const VMExecContext* c) {
    if (in->cacheSerial != c->localsSerial || in->cacheEpoch != Object_MemberRemovalEpoch()) return nullptr;
    return static_cast<RValue*>(in->cacheSlot);
}

// fmod of two whole numbers below 2^53, as the integers' remainder: exact, and the sign of the
// dividend (a zero remainder keeps it too); anything else is the library's fmod.
[[gnu::always_inline]] inline double Remainder(double a, double b) {
    // Within the int32 range (whose smallest value, which divided by -1 overflows, is left out) the
    // 32-bit division, the quicker one.
    constexpr double INT32_LIMIT = 2147483648.0;  // 2^31
    if (std::fabs(a) < INT32_LIMIT && std::fabs(b) < INT32_LIMIT) {
        const auto ia = int32_t(a), ib = int32_t(b);
        if (double(ia) == a && double(ib) == b && ib != 0) return std::copysign(double(ia % ib), a);
    }
    constexpr double WHOLE_LIMIT = 9007199254740992.0;  // 2^53
    if (std::fabs(a) < WHOLE_LIMIT && std::fabs(b) < WHOLE_LIMIT) {
        const auto ia = int64_t(a), ib = int64_t(b);
        if (double(ia) == a && double(ib) == b && ib != 0) return std::copysign(double(ia % ib), a);
    }
    return std::fmod(a, b);
}

template <int OP>
inline double Compute(double a, double b) {
    if constexpr (OP == FAST_OP_ADD) return a + b;
    if constexpr (OP == FAST_OP_SUB) return a - b;
    if constexpr (OP == FAST_OP_MUL) return a * b;
    if constexpr (OP == FAST_OP_DIV) return a / b;
    if constexpr (OP == FAST_OP_MOD) return Remainder(a, b);
    return 0;
}
// An operation whose form is not known until run time (the raw-top singles, a callee's first step).
inline double Apply(uint8_t op, double a, double b) {
    if (op == FAST_OP_ADD) [[likely]]
        return a + b;
    if (op == FAST_OP_SUB) return a - b;
    if (op == FAST_OP_MUL) return a * b;
    if (op == FAST_OP_DIV) return a / b;
    return Remainder(a, b);
}
// False for a mod by a divisor the operator refuses ("DoMod :: Divide by zero"): the general
// handler reports it.
constexpr double MOD_SMALLEST_DIVISOR = 1e-10;
inline bool Computes(uint8_t op, double b) { return op != FAST_OP_MOD || std::fabs(b) >= MOD_SMALLEST_DIVISOR; }
template <int OP>
inline bool Computes(double b) {
    if constexpr (OP == FAST_OP_MOD) return std::fabs(b) >= MOD_SMALLEST_DIVISOR;
    return true;
}
// set's kinds 1 to 6, from 0.
template <int KIND>
inline bool Compare(double a, double b) {
    const double eps = Math_GetEpsilon();
    return VM_FromDifference(uint32_t(KIND + vmfmt::CMP_LT), VM_RealDifference(a, b, eps), eps);
}

// A real with flags 0, as the operators' results are, written as two words.
[[gnu::always_inline]] inline void StoreReal(void* to, double d) {
    VM_Store<double>(static_cast<uint8_t*>(to), d);
    VM_Store<uint64_t>(static_cast<uint8_t*>(to) + 8, REAL_KIND_WORD);
}

// A set value whose copy (VM_CopyInto) needs nothing of the frame that runs: everything but an
// array, whose copy adopts the current array owner.
inline bool CopiesWithoutOwner(uint32_t kindWord) {
    const uint32_t kind = kindWord & KIND_MASK;
    return kind != VALUE_UNSET && kind != VALUE_ARRAY && kind != VM_LOCAL_IN_STRUCT;
}

// The copy a push of a variable makes, where it is only words and a count: a plain number, a
// string, a collected object other than an accessor (an object on the stack is no store into a
// container, so it takes no write barrier, and collected objects take no count). False, with
// nothing written, for anything else, which the instruction's own way copies.
[[gnu::always_inline]] inline bool CopyInline(uint8_t* to, const RValue* from) {
    const uint32_t kindWord = from->kind;
    if (VM_IsPlainKind(kindWord)) [[likely]] {
        VM_MoveWords(to, from);
        return true;
    }
    const uint32_t kind = kindWord & KIND_MASK;
    if (kind == VALUE_STRING) {
        if (from->pRefString != nullptr) RefString_AddCount(from->pRefString);
    } else if (kind != VALUE_OBJECT || Property_IsPropertyValue(from)) {
        return false;
    }
    VM_MoveWords(to, from);
    return true;
}

// What the checking loop's steps ask of the debugger's state, read once and again after anything
// but a form has run: only the debugger's service, its pause loop or a handler (all on this thread,
// none of them a form) change it.
// The count towards the service is kept here as the instructions left before it is due, and handed
// back (VMCheckingSteps::counter) before anything else runs and when the steps stop.
struct VMCheckingGate {
    bool stop;         // a pause or a step is asked for
    bool breakpoints;  // some word may have been written over
    bool keepAlive;    // the steps count towards the debugger's service
    int64_t left;      // while keepAlive: instructions the steps may run before the service is due
};
constexpr int64_t VM_SERVICE_DUE = VM_DEBUGGER_SERVICE_INSTRUCTIONS - 1;
inline void VM_ReadGate(VMCheckingGate& gate, const VMDebuggerState& d) {
    gate.stop = d.pauseRequested || d.stepMode >= 0;
    gate.breakpoints = d.breakpointCount != 0;
    gate.keepAlive = d.keepAlive;
}
// The count as VMCheckingSteps keeps it, from the instructions left (without keepAlive nothing
// counts: left never moves).
inline void VM_StartCount(VMCheckingGate& gate, uint32_t counter) {
    gate.left = gate.keepAlive ? VM_SERVICE_DUE - int64_t(counter) : INT64_MAX;
}
inline uint32_t VM_CountOf(const VMCheckingGate& gate, uint32_t counter) {
    return gate.keepAlive ? uint32_t(VM_SERVICE_DUE - gate.left) : counter;
}
// After anything else has run: the state again, the count carried over.
inline void VM_ReadGateAgain(VMCheckingGate& gate, VMCheckingSteps* checking) {
    const uint32_t counted = VM_CountOf(gate, checking->counter);
    VM_ReadGate(gate, *checking->debugger);
    VM_StartCount(gate, counted);
}

// A step the checking loop may leave to the forms: no pause or step is asked for, the debugger's
// service is not due, and every instruction the step stands for is still the word it was prepared
// from (a breakpoint written over one makes it the checking loop's own).
inline bool VM_MayRunChecked(const uint8_t* bytes, const VMPrepared* in, VMCheckingGate& gate) {
    if (gate.stop) return false;
    if (in->handler == nullptr) return true;
    const int32_t span = in->span;
    if ((gate.left -= span) <= 0) return false;
    // Only a breakpoint writes over a word.
    if (!gate.breakpoints) return true;
    for (int32_t k = 0; k < span; ++k)
        if (VM_Load<uint32_t>(bytes + in[k].offset) != in[k].word) return false;
    return true;
}

// Whether the tags of argc slots from t are those of whole values. Each value's tags are read as its
// push wrote them, one word: a wider load could not take its bytes from two such stores and would
// wait for them to reach the cache.
[[gnu::always_inline]] inline bool HoldValues(const uint8_t* t, int32_t argc) {
    if (argc == 2) [[likely]]
        return VM_Load<uint32_t>(t) == VM_VALUE_TAG_WORD && VM_Load<uint32_t>(t + 4) == VM_VALUE_TAG_WORD;
    if (argc == 1) return VM_Load<uint32_t>(t) == VM_VALUE_TAG_WORD;
    for (int32_t k = 0; k < argc; ++k)
        if (VM_Load<uint32_t>(t + 4 * k) != VM_VALUE_TAG_WORD) return false;
    return true;
}

// Clears the tags of count whole values from t; the usual one or two without a library call.
[[gnu::always_inline]] inline void ClearValueTags(uint8_t* t, int32_t count) {
    if (count == 2)
        VM_Store<uint64_t>(t, 0);
    else if (count == 1)
        VM_Store<uint32_t>(t, 0);
    else
        std::memset(t, 0, size_t(count) * 4);
}

// Where the tag of the unit at p is: (p >> 2) from this (the block starts on a multiple of 4), one
// register rather than the block and the tags.
inline uintptr_t TagBias(const VMExecContext* c) {
    assert((reinterpret_cast<uintptr_t>(c->stackBase) & 3) == 0);
    return reinterpret_cast<uintptr_t>(c->tags) - (reinterpret_cast<uintptr_t>(c->stackBase) >> 2);
}

// The calls the depth limit leaves room for above the stack trace's head; none while the trace
// switch is on.
inline int32_t DepthRoom(const VMGlobals& g) { return g.trace ? 0 : qn::SCRIPT_MAX_DEPTH + 1 - StackTrace_NextDepth(); }

// A return from a call of this run that has nothing else to undo (no try block, constructor or
// locals struct of its own) but its profiler section.
inline bool LeanReturnFits(const VMExecContext* c, const VMCallFrame* f) {
    return c->depth > 0 && f->marker == VM_FRAME_MARKER && f->savedBuffer != nullptr && f->tryRecord == nullptr &&
           !c->code->IsConstructor() && (c->locals == nullptr || c->localsBorrowed != 0);
}

// That return: the caller's state back; answers the slot its result goes in.
inline uint8_t* ReturnLean(VMExecContext* c, const VMCallFrame* f) {
    ++VM_Globals().returns;
    --c->depth;
    if (f->profiled != 0) [[unlikely]]
        profiler_detail::Exit();
    return VM_RestoreCallerInline(c, f) - 16;
}

// A deferred callee's argc arguments go, which end at argsEnd: their tags (its locals carry none)
// and what they hold.
[[gnu::always_inline]] inline void ReleaseDeferredArguments(uint8_t* argsEnd, uintptr_t tagBias, int32_t argc) {
    auto* args = reinterpret_cast<RValue*>(argsEnd) - argc;
    uint8_t* tag = reinterpret_cast<uint8_t*>(tagBias + (reinterpret_cast<uintptr_t>(args) >> 2));
    ClearValueTags(tag, argc);
    // None, or one or two reals, the usual arguments, hold nothing to release (a real's kind word
    // is 0).
    if (argc == 0 || (argc <= 2 && (args[0].kind | args[argc - 1].kind) == VALUE_REAL)) [[likely]]
        return;
    for (int32_t k = 0; k < argc; ++k)
        if (args[k].kind != VALUE_REAL && !VM_ReleasesNothing(args[k].kind)) [[unlikely]]
            RValue_Free(&args[k]);
}

// A callee's step over its arguments alone (VMPrepared::argumentStep), over the frame whose record
// would be at frame (its arguments in place, nothing else of it): a test (true, and where it goes,
// when its operands suit it and its branch is counted), or a return (true, and the result).
[[gnu::always_inline]] inline bool TakeTestStep(const VMPrepared* step, const uint8_t* frame, int32_t argc, const VMPrepared** next) {
    if (argc < step->needArgs) return false;
    const auto* a = reinterpret_cast<const RValue*>(frame + step->ra);
    const auto* b = reinterpret_cast<const RValue*>(frame + step->rb);
    const uint8_t taken = step->testTaken;
    const bool constant = (taken & TEST_TAKEN_CONSTANT) != 0;
    if (!IsReal(a) || (!constant && !IsReal(b))) return false;
    // A difference that is no number (infinities, NaN) is the test's own to judge.
    const double d = a->val - (constant ? step->k : b->val);
    if (d != d || !VM_CountBranchWithoutPump(VM_Globals())) return false;
    // The difference below, within or above the epsilon: 0, 1 or 2, the bit of testTaken that says
    // whether the branch is taken.
    const double eps = Math_GetEpsilon();
    const int32_t where = int32_t(d >= -eps) + int32_t(d > eps);
    *next = ((taken >> where) & 1) != 0 ? step->jump : step + step->span;
    return true;
}
[[gnu::always_inline]] inline bool TakeReturnStep(const VMPrepared* step, const uint8_t* frame, int32_t argc, uint8_t* returned) {
    if (argc < step->needArgs) return false;
    const auto* a = reinterpret_cast<const RValue*>(frame + step->ra);
    if (step->fast == FAST_RET_R) {
        if (!VM_IsPlainKind(a->kind)) return false;
        VM_MoveWords(returned, a);
        return true;
    }
    const bool constant = step->fast >= FAST_ARITH_RK_X_ADD;
    const auto op = uint8_t(step->fast - (constant ? FAST_ARITH_RK_X_ADD : FAST_ARITH_RR_X_ADD));
    const auto* b = reinterpret_cast<const RValue*>(frame + step->rb);
    if (!IsReal(a) || (!constant && !IsReal(b))) return false;
    const double right = constant ? step->k : b->val;
    if (!Computes(op, right)) return false;
    StoreReal(returned, Apply(op, a->val, right));
    return true;
}

}  // namespace

// Each form ends in a dispatch of its own (labels as values), so the processor can predict the
// jump after each kind of instruction apart. Only what pushes can bring the stack near its end.
// Under the checking loop every step first asks whether it may run here (VM_MayRunChecked).
#define QN_VM_NEXT_STEP()                                              \
    do {                                                               \
        if constexpr (CHECKING) {                                      \
            if (!VM_MayRunChecked(bytes, in, gate)) [[unlikely]]       \
                goto checked;                                          \
        }                                                              \
        goto* in->forms[CHECKING ? 1 : 0];                             \
    } while (0)
// A run's form that cannot take its operands: its first instruction's own form runs it.
#define QN_VM_SINGLE() goto* in->singles[CHECKING ? 1 : 0]
// What conv.v.i leaves of the value at `at`: its tags cleared, the int32 in its last four bytes,
// the stack's top there.
#define QN_VM_INT32_OVER_VALUE(at, i)           \
    do {                                        \
        const int32_t int32Made = (i);          \
        uint8_t* const valueAt = (at);          \
        VM_Store<uint32_t>(QN_TAG(valueAt), 0); \
        sp = valueAt + 12;                      \
        VM_Store(sp, int32Made);                \
    } while (0)
// A move of the stack takes the tags and the frame along.
#define QN_VM_NEXT_STEP_AFTER_PUSH()                       \
    do {                                                   \
        if (sp - base < VM_STACK_MARGIN) [[unlikely]] {    \
            QN_VM_COMPLETE_DEFERRED();                     \
            sp = VM_GrowStack(sp, c);                      \
            base = c->stackBase;                           \
            tagBias = TagBias(c);                          \
            frame = c->frame;                              \
        }                                                  \
        QN_VM_NEXT_STEP();                                 \
    } while (0)
// A value slot's tags say where it ends, and nothing above the frame record starts one (the record's
// own units, like every unit below the stack pointer when it was placed, are 0): a form that finds a
// value's tags at sp needs no test that the value lies below the record.
#define QN_TAG(p) reinterpret_cast<uint8_t*>(tagBias + (reinterpret_cast<uintptr_t>(p) >> 2))
#define QN_TAG_WORD(p) VM_Load<uint32_t>(QN_TAG(p))
// The value on the stack at p is a real.
#define QN_REAL_AT(p) (QN_TAG_WORD(p) == VM_VALUE_TAG_WORD && SlotKind(p) == VALUE_REAL)
// The frame slot at offset x from the running call's record.
#define QN_R(x) reinterpret_cast<RValue*>(frame + (x))
// After a handler or a call, which may have changed any of it, the loop's view of the context.
#define QN_VM_TAKE_CONTEXT()                                      \
    do {                                                          \
        if constexpr (CHECKING) VM_ReadGateAgain(gate, checking); \
        in = c->handlers + c->next;                               \
        if constexpr (CHECKING) bytes = c->bytes;                 \
        argCount = c->argCount;                                   \
        base = c->stackBase;                                      \
        tagBias = TagBias(c);                                     \
        frame = c->frame;                                         \
        self = c->self;                                           \
        runningCode = c->code;                                    \
        callsLeft = DepthRoom(g);                                 \
        QN_VM_CHECK_LAYOUT();                                     \
    } while (0)
// Every frame's arguments follow its record and its block's local slots (VM_LOCAL_IN_STRUCT).
#ifndef NDEBUG
#define QN_VM_CHECK_LAYOUT()                                                                             \
    assert(c->frame == nullptr ||                                                                        \
           reinterpret_cast<uint8_t*>(c->args) ==                                                        \
               c->frame + sizeof(VMCallFrame) + size_t(ARGUMENT_SLOT) * size_t(c->buffer->m_localCount))
#else
#define QN_VM_CHECK_LAYOUT() \
    do {                     \
    } while (0)
#endif
// A deferred callee returns: its slots and its section go, and the loop runs the caller from where
// it called: the context's whole frame, or the deferred one its record names (whose own state the
// record kept); sp is the call's result slot.
#define QN_VM_RETURN_DEFERRED()                                                                  \
    do {                                                                                         \
        ++g.returns;                                                                             \
        const VMCallFrame* returning = deferred;                                                 \
        if (returning->profiled != 0) [[unlikely]]                                               \
            profiler_detail::Exit();                                                             \
        uint8_t* argsEnd = returning->deferredArgsEnd;                                           \
        ReleaseDeferredArguments(argsEnd, tagBias, argCount);                                    \
        sp = argsEnd - ARGUMENT_SLOT;                                                            \
        frame = returning->deferredCallerFrame;                                                  \
        argCount = returning->savedArgCount;                                                     \
        self = returning->savedSelf;                                                             \
        runningCode = returning->savedCode;                                                      \
        if constexpr (CHECKING) bytes = runningCode->m_byteCode->m_code;                         \
        in = const_cast<VMPrepared*>(returning->deferredResume);                                 \
        deferred = frame != c->frame ? reinterpret_cast<VMCallFrame*>(frame) : nullptr;          \
        ++callsLeft;                                                                             \
    } while (0)
// Every deferred frame becomes a whole one before anything but the forms runs.
#define QN_VM_COMPLETE_DEFERRED()                                                         \
    do {                                                                                  \
        if (deferred != nullptr) [[unlikely]] {                                           \
            VM_CompleteDeferredChain(c, deferred, runningCode, argCount, self, in);       \
            deferred = nullptr;                                                           \
        }                                                                                 \
    } while (0)

// sp is the call's result slot, `returned` its value, in the caller's instruction after the call. A
// caller that stores a plain result into a local at once (x = f(...)) takes it there, as its
// STORE_LOCAL would; under the checking loop that store is a step of its own. The returns a call
// site takes itself deliver where they are, so that each has a dispatch of its own to predict.
#define QN_VM_DELIVER()                                                                                         \
    do {                                                                                                        \
        if constexpr (!CHECKING) {                                                                              \
            if (in->single == FAST_STORE_LOCAL) {                                                               \
                RValue* slot = QN_R(in->rc);                                                                    \
                if (VM_OverwritesFreely(slot->kind) && VM_IsPlainKind(VM_Load<uint32_t>(returned + offsetof(RValue, kind)))) { \
                    VM_MoveWords(slot, returned);                                                               \
                    sp += 16;                                                                                   \
                    ++in;                                                                                       \
                    QN_VM_NEXT_STEP();                                                                          \
                }                                                                                               \
            }                                                                                                   \
        }                                                                                                       \
        VM_MoveWords(sp, returned);                                                                             \
        VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);                                                      \
        QN_VM_NEXT_STEP();                                                                                      \
    } while (0)

// ---- calls ----
// The call whose arguments end the stack at sp runs its callee on a deferred frame below them:
// the callee's unset locals and its record, which keeps what the return gives back; the loop runs
// the callee (the room left below the record keeps the margin: no growth is due). The locals' tags
// wait for the frame to be made whole (only the forms read them meanwhile), and an unset local's
// payload is never read.
#define QN_VM_DEFER_CALL(CODE, ENTRY, LOCALS, SELF, ARGC)                                                    \
    do {                                                                                                    \
        auto* record = reinterpret_cast<VMCallFrame*>(sp - ARGUMENT_SLOT * (LOCALS) - sizeof(VMCallFrame)); \
        uint8_t* localSlots = reinterpret_cast<uint8_t*>(record + 1);                                       \
        for (int32_t k = 0; k < (LOCALS); ++k)                                                              \
            VM_Store<uint64_t>(localSlots + ARGUMENT_SLOT * k + offsetof(RValue, flags),                    \
                               uint64_t(VALUE_UNSET) << 32);                                                \
        record->deferredResume = in + 1;                                                                    \
        record->deferredCallerFrame = frame;                                                                \
        record->deferredArgsEnd = sp + ARGUMENT_SLOT * (ARGC);                                              \
        record->savedArgCount = argCount;                                                                   \
        record->savedSelf = self;                                                                           \
        record->savedCode = runningCode;                                                                    \
        record->profiled = 0;                                                                               \
        if (Profiler_FrameActive()) [[unlikely]] {                                                          \
            profiler_detail::Enter(PROFILE_KIND_CODE, uint32_t((CODE)->m_index));                           \
            record->profiled = 1;                                                                           \
        }                                                                                                   \
        deferred = record;                                                                                  \
        --callsLeft;                                                                                        \
        runningCode = (CODE);                                                                               \
        if constexpr (CHECKING) bytes = runningCode->m_byteCode->m_code;                                    \
        self = (SELF);                                                                                      \
        argCount = (ARGC);                                                                                  \
        frame = reinterpret_cast<uint8_t*>(record);                                                         \
        sp = frame;                                                                                         \
        in = (ENTRY);                                                                                       \
        QN_VM_NEXT_STEP();                                                                                  \
    } while (0)
// in is a script call whose checks are made, with argc arguments at sp. A callee whose leading
// steps read its arguments alone (VMPrepared::argumentStep) leaves nothing of its frame for
// anything to see while they run: the call site takes them itself, a test and then a return
// inside the callee's profiler section with no record written, or the frame made where the code
// goes on. Under the checking loop the callee's steps are steps of their own.
#define QN_VM_CALL_SCRIPT(argc)                                                                             \
    do {                                                                                                    \
        VMPrepared* start = in->calleeEntry;                                                                \
        if constexpr (!CHECKING) {                                                                          \
            if (in->op != 0) {                                                                              \
                const uint8_t* calleeFrame = sp - in->calleeFrame;                                          \
                const VMPrepared* step = start;                                                             \
                if (step->argumentStep == ARGUMENT_STEP_TEST) TakeTestStep(step, calleeFrame, (argc), &step); \
                if (step->argumentStep == ARGUMENT_STEP_RETURN && TakeReturnStep(step, calleeFrame, (argc), returned)) { \
                    if (Profiler_FrameActive()) [[unlikely]]                                                \
                        profiler_detail::Pass(PROFILE_KIND_CODE, uint32_t(in->calleeCode->m_index));        \
                    ++g.returns;                                                                            \
                    /* The arguments go as the return would release them. */                                \
                    uint8_t* argsEnd = sp + ARGUMENT_SLOT * (argc);                                         \
                    ReleaseDeferredArguments(argsEnd, tagBias, (argc));                                     \
                    sp = argsEnd - ARGUMENT_SLOT;                                                           \
                    ++in;                                                                                   \
                    QN_VM_DELIVER();                                                                        \
                }                                                                                           \
                start = const_cast<VMPrepared*>(step);                                                      \
            }                                                                                               \
        }                                                                                                   \
        QN_VM_DEFER_CALL(in->calleeCode, start, in->calleeLocals, self, (argc));                            \
    } while (0)
// The call of method (an object) that the call.v at call makes with selfValue and argc arguments at
// sp + popped, the bytes of its callee and self value: its own rules (its self, its declared
// parameters, bound arguments, a scope of its own) are the call's (VM_LeanMethod, remembered by the
// call for a method with no members of its own). What it cannot take runs REFUSE.
#define QN_VM_CALL_METHOD(CALL, METHOD, SELF_VALUE, ARGC, POPPED, REFUSE)                                       \
    do {                                                                                                      \
        CCode* code = nullptr;                                                                                \
        ZKObjectBase* methodSelf = nullptr;                                                                   \
        VMPrepared* entry;                                                                                    \
        int32_t locals;                                                                                       \
        if (VM_RememberedMethod(CALL, METHOD)) {                                                              \
            code = CALL->method.code;                                                                         \
            entry = CALL->method.start;                                                                       \
            locals = CALL->method.locals;                                                                     \
            methodSelf = CALL->method.boundSelf;                                                              \
            if (methodSelf == nullptr) {                                                                      \
                if (RValue_Kind(SELF_VALUE) != VALUE_OBJECT || (SELF_VALUE)->pObj == nullptr) REFUSE;         \
                methodSelf = (SELF_VALUE)->pObj;                                                               \
            }                                                                                                 \
        } else {                                                                                              \
            if (!(METHOD)->IsMethod() ||                                                                      \
                !VM_LearnMethod(CALL, static_cast<CScriptRef*>(METHOD), (ARGC), (SELF_VALUE), &code, &methodSelf)) \
                REFUSE;                                                                                       \
            const VMBuffer* buffer = code->m_byteCode;                                                        \
            entry = buffer->m_handlers + VM_LeanStart(code, buffer);                                          \
            locals = buffer->m_localCount;                                                                    \
        }                                                                                                     \
        if (sp + (POPPED) - base < int64_t(ARGUMENT_SLOT) * locals + int64_t(sizeof(VMCallFrame)) + VM_STACK_MARGIN) \
            REFUSE;                                                                                           \
        if ((POPPED) != 0) {                                                                                  \
            ClearValueTags(QN_TAG(sp), 2);                                                                    \
            sp += (POPPED);                                                                                   \
        }                                                                                                     \
        in = (CALL);                                                                                          \
        QN_VM_DEFER_CALL(code, entry, locals, methodSelf, (ARGC));                                            \
    } while (0)
// push R (N of them); call.i: the call's last pushes, each a plain number of a frame slot, then the
// call as CALL_SCRIPT makes it (J is the call's entry); the room it checks includes the margin the
// pushes would keep.
#define QN_VM_PUSH_ARGUMENT(k, x)                                      \
    do {                                                               \
        VM_MoveWords(sp - ARGUMENT_SLOT * (k), QN_R(x));               \
        VM_Store<uint32_t>(QN_TAG(sp - ARGUMENT_SLOT * (k)), VM_VALUE_TAG_WORD); \
    } while (0)
#define QN_FORM_CALL_R(N)                                                                                       \
    form_CALL_R##N : {                                                                                          \
        VMPrepared* call = in->jump;                                                                            \
        const int32_t argc = vmfmt::Short(call->word);                                                          \
        uint8_t* top = sp - ARGUMENT_SLOT * (N);                                                                \
        if (call->leanCall != 1 || argCount < in->needArgs ||                                                   \
            VM_Load<uint32_t>(call->operand) != uint32_t(call->constant) ||                                     \
            (reinterpret_cast<uintptr_t>(top) & 7) != 0 || top - base < call->calleeRoom || callsLeft <= 0 ||   \
            (argc > (N) && !HoldValues(QN_TAG(sp), argc - (N))))                                                \
            QN_VM_SINGLE();                                                                                     \
        if (!VM_IsPlainKind(QN_R(in->ra)->kind) || ((N) > 1 && !VM_IsPlainKind(QN_R(in->rb)->kind)) ||          \
            ((N) > 2 && !VM_IsPlainKind(QN_R(in->rc)->kind)))                                                   \
            QN_VM_SINGLE();                                                                                     \
        QN_VM_PUSH_ARGUMENT(1, in->ra);                                                                         \
        if ((N) > 1) QN_VM_PUSH_ARGUMENT(2, in->rb);                                                            \
        if ((N) > 2) QN_VM_PUSH_ARGUMENT(3, in->rc);                                                            \
        sp = top;                                                                                               \
        in = call;                                                                                              \
        QN_VM_CALL_SCRIPT(argc);                                                                                \
    }

// push R; push R / push K; op; call.i: the call's last argument is R[a] op R[b] (or K), a real made
// of reals as the operation's own form would push it, then the call as CALL_R makes it (J is the
// call's entry); a label per operation, as the other forms with one.
#define QN_FORM_ARITH_CALL(RR, OP)                                                                            \
    {                                                                                                         \
        VMPrepared* call = in->jump;                                                                          \
        const int32_t argc = vmfmt::Short(call->word);                                                        \
        uint8_t* top = sp - ARGUMENT_SLOT;                                                                    \
        if (call->leanCall != 1 || argCount < in->needArgs ||                                                 \
            VM_Load<uint32_t>(call->operand) != uint32_t(call->constant) ||                                   \
            (reinterpret_cast<uintptr_t>(top) & 7) != 0 || top - base < call->calleeRoom || callsLeft <= 0 || \
            (argc > 1 && !HoldValues(QN_TAG(sp), argc - 1)))                                                  \
            QN_VM_SINGLE();                                                                                   \
        const RValue* a = QN_R(in->ra);                                                                       \
        const RValue* b = QN_R(in->rb);                                                                       \
        if (!IsReal(a) || ((RR) && !IsReal(b))) QN_VM_SINGLE();                                               \
        const double right = (RR) ? b->val : in->k;                                                           \
        if (!Computes<FAST_OP_##OP>(right)) QN_VM_SINGLE();                                                   \
        StoreReal(top, Compute<FAST_OP_##OP>(a->val, right));                                                 \
        VM_Store<uint32_t>(QN_TAG(top), VM_VALUE_TAG_WORD);                                                   \
        sp = top;                                                                                             \
        in = call;                                                                                            \
        QN_VM_CALL_SCRIPT(argc);                                                                              \
    }

// ---- the forms with an operation or a comparison, one label each (VM_Fast.h) ----
// R[c] := R[a] op R[b]
#define QN_FORM_ARITH_RR_R(SHAPE, OP)                                                                     \
    form_ARITH_RR_R_##OP : {                                                                              \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                                      \
        const RValue* a = QN_R(in->ra);                                                                   \
        const RValue* b = QN_R(in->rb);                                                                   \
        RValue* t = QN_R(in->rc);                                                                         \
        if (!IsReal(a) || !IsReal(b) || !VM_OverwritesFreely(t->kind) || !Computes<FAST_OP_##OP>(b->val)) \
            QN_VM_SINGLE();                                                                               \
        StoreReal(t, Compute<FAST_OP_##OP>(a->val, b->val));                                              \
        in += 4;                                                                                          \
        QN_VM_NEXT_STEP();                                                                                \
    }
// R[c] := R[a] op K
#define QN_FORM_ARITH_RK_R(SHAPE, OP)                                                                       \
    form_ARITH_RK_R_##OP : {                                                                                \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                                        \
        const RValue* a = QN_R(in->ra);                                                                     \
        RValue* t = QN_R(in->rc);                                                                           \
        if (!IsReal(a) || !VM_OverwritesFreely(t->kind) || !Computes<FAST_OP_##OP>(in->k)) QN_VM_SINGLE();  \
        StoreReal(t, Compute<FAST_OP_##OP>(a->val, in->k));                                                 \
        in += 4;                                                                                            \
        QN_VM_NEXT_STEP();                                                                                  \
    }
// R[c] := T op R[b]
#define QN_FORM_ARITH_TR_R(SHAPE, OP)                                                                         \
    form_ARITH_TR_R_##OP : {                                                                                  \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                                          \
        const RValue* b = QN_R(in->rb);                                                                       \
        RValue* t = QN_R(in->rc);                                                                             \
        if (!QN_REAL_AT(sp) || !IsReal(b) || !VM_OverwritesFreely(t->kind) || !Computes<FAST_OP_##OP>(b->val)) \
            QN_VM_SINGLE();                                                                                   \
        StoreReal(t, Compute<FAST_OP_##OP>(VM_Load<double>(sp), b->val));                                     \
        VM_Store<uint32_t>(QN_TAG(sp), 0);                                                                    \
        sp += 16;                                                                                             \
        in += 3;                                                                                              \
        QN_VM_NEXT_STEP();                                                                                    \
    }
// R[c] := T1 op T
#define QN_FORM_ARITH_TT_R(SHAPE, OP)                                                                      \
    form_ARITH_TT_R_##OP : {                                                                               \
        RValue* t = QN_R(in->rc);                                                                          \
        if (!QN_REAL_AT(sp) || !QN_REAL_AT(sp + 16) || !VM_OverwritesFreely(t->kind) ||                    \
            !Computes<FAST_OP_##OP>(VM_Load<double>(sp)))                                                  \
            QN_VM_SINGLE();                                                                                \
        StoreReal(t, Compute<FAST_OP_##OP>(VM_Load<double>(sp + 16), VM_Load<double>(sp)));                \
        VM_Store<uint64_t>(QN_TAG(sp), 0);                                                                 \
        sp += 32;                                                                                          \
        in += 2;                                                                                           \
        QN_VM_NEXT_STEP();                                                                                 \
    }
// T := R[a] op R[b]
#define QN_FORM_ARITH_RR_T(SHAPE, OP)                                                              \
    form_ARITH_RR_T_##OP : {                                                                       \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                               \
        const RValue* a = QN_R(in->ra);                                                            \
        const RValue* b = QN_R(in->rb);                                                            \
        if (!IsReal(a) || !IsReal(b) || !Computes<FAST_OP_##OP>(b->val)) QN_VM_SINGLE();           \
        sp -= 16;                                                                                  \
        StoreReal(sp, Compute<FAST_OP_##OP>(a->val, b->val));                                      \
        VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);                                         \
        in += 3;                                                                                   \
        QN_VM_NEXT_STEP_AFTER_PUSH();                                                              \
    }
// T := R[a] op K
#define QN_FORM_ARITH_RK_T(SHAPE, OP)                                                   \
    form_ARITH_RK_T_##OP : {                                                            \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                    \
        const RValue* a = QN_R(in->ra);                                                 \
        if (!IsReal(a) || !Computes<FAST_OP_##OP>(in->k)) QN_VM_SINGLE();               \
        sp -= 16;                                                                       \
        StoreReal(sp, Compute<FAST_OP_##OP>(a->val, in->k));                            \
        VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);                              \
        in += 3;                                                                        \
        QN_VM_NEXT_STEP_AFTER_PUSH();                                                   \
    }
// raw int32 := R[a] op R[b] and R[a] op K, as conv.v.i makes it of the real the two push.
#define QN_FORM_ARITH_RR_I(SHAPE, OP)                                                                 \
    form_ARITH_RR_I_##OP : {                                                                          \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                                  \
        const RValue* a = QN_R(in->ra);                                                               \
        const RValue* b = QN_R(in->rb);                                                               \
        if (!IsReal(a) || !IsReal(b) || !Computes<FAST_OP_##OP>(b->val)) QN_VM_SINGLE();              \
        QN_VM_INT32_OVER_VALUE(sp - 16, Real_TruncateToInt32(Compute<FAST_OP_##OP>(a->val, b->val))); \
        in += 4;                                                                                      \
        QN_VM_NEXT_STEP_AFTER_PUSH();                                                                 \
    }
#define QN_FORM_ARITH_RK_I(SHAPE, OP)                                                                \
    form_ARITH_RK_I_##OP : {                                                                         \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                                 \
        const RValue* a = QN_R(in->ra);                                                              \
        if (!IsReal(a) || !Computes<FAST_OP_##OP>(in->k)) QN_VM_SINGLE();                            \
        QN_VM_INT32_OVER_VALUE(sp - 16, Real_TruncateToInt32(Compute<FAST_OP_##OP>(a->val, in->k))); \
        in += 4;                                                                                     \
        QN_VM_NEXT_STEP_AFTER_PUSH();                                                                \
    }
// T := T op R[b]
#define QN_FORM_ARITH_TR_T(SHAPE, OP)                                                               \
    form_ARITH_TR_T_##OP : {                                                                        \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                                \
        const RValue* b = QN_R(in->rb);                                                             \
        if (!QN_REAL_AT(sp) || !IsReal(b) || !Computes<FAST_OP_##OP>(b->val)) QN_VM_SINGLE();       \
        StoreReal(sp, Compute<FAST_OP_##OP>(VM_Load<double>(sp), b->val));                          \
        in += 2;                                                                                    \
        QN_VM_NEXT_STEP();                                                                          \
    }
// T := T op K
#define QN_FORM_ARITH_TK_T(SHAPE, OP)                                                   \
    form_ARITH_TK_T_##OP : {                                                            \
        if (!QN_REAL_AT(sp) || !Computes<FAST_OP_##OP>(in->k)) QN_VM_SINGLE();          \
        StoreReal(sp, Compute<FAST_OP_##OP>(VM_Load<double>(sp), in->k));               \
        in += 2;                                                                        \
        QN_VM_NEXT_STEP();                                                              \
    }
// T := T1 op T (the instruction's own form: what it cannot take its handler takes)
#define QN_FORM_ARITH_TT_T(SHAPE, OP)                                                                        \
    form_ARITH_TT_T_##OP : {                                                                                 \
        if (!QN_REAL_AT(sp) || !QN_REAL_AT(sp + 16) || !Computes<FAST_OP_##OP>(VM_Load<double>(sp)))         \
            goto general;                                                                                    \
        const double result = Compute<FAST_OP_##OP>(VM_Load<double>(sp + 16), VM_Load<double>(sp));          \
        VM_Store<uint32_t>(QN_TAG(sp), 0);                                                                   \
        sp += 16;                                                                                            \
        StoreReal(sp, result);                                                                               \
        ++in;                                                                                                \
        QN_VM_NEXT_STEP();                                                                                   \
    }
// The return forms give back a plain number with nothing else on the callee's stack, from a call
// that has nothing else to undo (as RETURN_VALUE): each checks all of that before it changes
// anything, so that its instructions can still run their own way.
#define QN_RETURN_FITS() (deferred != nullptr || LeanReturnFits(c, reinterpret_cast<const VMCallFrame*>(frame)))
// return R[a] op R[b]
#define QN_FORM_ARITH_RR_X(SHAPE, OP)                                                                      \
    form_ARITH_RR_X_##OP : {                                                                               \
        if (sp != frame || argCount < in->needArgs) QN_VM_SINGLE();                                        \
        const RValue* a = QN_R(in->ra);                                                                    \
        const RValue* b = QN_R(in->rb);                                                                    \
        if (!IsReal(a) || !IsReal(b) || !Computes<FAST_OP_##OP>(b->val) || !QN_RETURN_FITS()) QN_VM_SINGLE(); \
        StoreReal(returned, Compute<FAST_OP_##OP>(a->val, b->val));                                        \
        goto returnCopy;                                                                                   \
    }
// return R[a] op K
#define QN_FORM_ARITH_RK_X(SHAPE, OP)                                                                \
    form_ARITH_RK_X_##OP : {                                                                         \
        if (sp != frame || argCount < in->needArgs) QN_VM_SINGLE();                                  \
        const RValue* a = QN_R(in->ra);                                                              \
        if (!IsReal(a) || !Computes<FAST_OP_##OP>(in->k) || !QN_RETURN_FITS()) QN_VM_SINGLE();       \
        StoreReal(returned, Compute<FAST_OP_##OP>(a->val, in->k));                                   \
        goto returnCopy;                                                                             \
    }
// return T op R[b]
#define QN_FORM_ARITH_TR_X(SHAPE, OP)                                                                            \
    form_ARITH_TR_X_##OP : {                                                                                     \
        if (sp + 16 != frame || argCount < in->needArgs) QN_VM_SINGLE();                                         \
        const RValue* b = QN_R(in->rb);                                                                          \
        if (!QN_REAL_AT(sp) || !IsReal(b) || !Computes<FAST_OP_##OP>(b->val) || !QN_RETURN_FITS()) QN_VM_SINGLE(); \
        StoreReal(returned, Compute<FAST_OP_##OP>(VM_Load<double>(sp), b->val));                                 \
        VM_Store<uint32_t>(QN_TAG(sp), 0);                                                                       \
        sp += 16;                                                                                                \
        goto returnCopy;                                                                                         \
    }
// return T op K
#define QN_FORM_ARITH_TK_X(SHAPE, OP)                                                                         \
    form_ARITH_TK_X_##OP : {                                                                                  \
        if (sp + 16 != frame || !QN_REAL_AT(sp) || !Computes<FAST_OP_##OP>(in->k) || !QN_RETURN_FITS())       \
            QN_VM_SINGLE();                                                                                   \
        StoreReal(returned, Compute<FAST_OP_##OP>(VM_Load<double>(sp), in->k));                               \
        VM_Store<uint32_t>(QN_TAG(sp), 0);                                                                    \
        sp += 16;                                                                                             \
        goto returnCopy;                                                                                      \
    }
// return T1 op T
#define QN_FORM_ARITH_TT_X(SHAPE, OP)                                                                        \
    form_ARITH_TT_X_##OP : {                                                                                 \
        if (sp + 32 != frame || !QN_REAL_AT(sp) || !QN_REAL_AT(sp + 16) ||                                   \
            !Computes<FAST_OP_##OP>(VM_Load<double>(sp)) || !QN_RETURN_FITS())                               \
            QN_VM_SINGLE();                                                                                  \
        StoreReal(returned, Compute<FAST_OP_##OP>(VM_Load<double>(sp + 16), VM_Load<double>(sp)));           \
        VM_Store<uint64_t>(QN_TAG(sp), 0);                                                                   \
        sp += 32;                                                                                            \
        goto returnCopy;                                                                                     \
    }
// The tests count the branch last, once nothing else can refuse it (a branch due to pump the
// window is the instructions' own).
#define QN_TEST_BRANCH(answer, span)         \
    do {                                     \
        if ((answer) == in->branchIfTrue) {  \
            in = in->jump;                   \
            QN_VM_NEXT_STEP();               \
        }                                    \
        in += (span);                        \
        QN_VM_NEXT_STEP();                   \
    } while (0)
#define QN_KIND(SHAPE, KIND) (FAST_TEST_##SHAPE##_##KIND - FAST_TEST_##SHAPE##_LT)
// if (R[a] cmp R[b]) == sense goto J
#define QN_FORM_TEST_RR(SHAPE, KIND)                                                                     \
    form_TEST_RR_##KIND : {                                                                              \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                                     \
        const RValue* a = QN_R(in->ra);                                                                  \
        const RValue* b = QN_R(in->rb);                                                                  \
        if (!IsReal(a) || !IsReal(b) || !VM_CountBranchWithoutPump(g)) QN_VM_SINGLE();                   \
        QN_TEST_BRANCH(Compare<QN_KIND(RR, KIND)>(a->val, b->val), 4);                                   \
    }
// if (R[a] cmp K) == sense goto J
#define QN_FORM_TEST_RK(SHAPE, KIND)                                                             \
    form_TEST_RK_##KIND : {                                                                      \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                             \
        const RValue* a = QN_R(in->ra);                                                          \
        if (!IsReal(a) || !VM_CountBranchWithoutPump(g)) QN_VM_SINGLE();                         \
        QN_TEST_BRANCH(Compare<QN_KIND(RK, KIND)>(a->val, in->k), 4);                            \
    }
// if (T cmp R[b]) == sense goto J
#define QN_FORM_TEST_TR(SHAPE, KIND)                                                                  \
    form_TEST_TR_##KIND : {                                                                           \
        if (argCount < in->needArgs) QN_VM_SINGLE();                                                  \
        const RValue* b = QN_R(in->rb);                                                               \
        if (!QN_REAL_AT(sp) || !IsReal(b) || !VM_CountBranchWithoutPump(g)) QN_VM_SINGLE();           \
        const bool answer = Compare<QN_KIND(TR, KIND)>(VM_Load<double>(sp), b->val);                  \
        VM_Store<uint32_t>(QN_TAG(sp), 0);                                                            \
        sp += 16;                                                                                     \
        QN_TEST_BRANCH(answer, 3);                                                                    \
    }
// if (T cmp K) == sense goto J
#define QN_FORM_TEST_TK(SHAPE, KIND)                                                         \
    form_TEST_TK_##KIND : {                                                                  \
        if (!QN_REAL_AT(sp) || !VM_CountBranchWithoutPump(g)) QN_VM_SINGLE();                \
        const bool answer = Compare<QN_KIND(TK, KIND)>(VM_Load<double>(sp), in->k);          \
        VM_Store<uint32_t>(QN_TAG(sp), 0);                                                   \
        sp += 16;                                                                            \
        QN_TEST_BRANCH(answer, 3);                                                           \
    }
// if (T1 cmp T) == sense goto J
#define QN_FORM_TEST_TT(SHAPE, KIND)                                                                 \
    form_TEST_TT_##KIND : {                                                                          \
        if (!QN_REAL_AT(sp) || !QN_REAL_AT(sp + 16) || !VM_CountBranchWithoutPump(g)) QN_VM_SINGLE(); \
        const bool answer = Compare<QN_KIND(TT, KIND)>(VM_Load<double>(sp + 16), VM_Load<double>(sp)); \
        VM_Store<uint64_t>(QN_TAG(sp), 0);                                                           \
        sp += 32;                                                                                    \
        QN_TEST_BRANCH(answer, 2);                                                                   \
    }
#define QN_FORM_ARITH_CALL_RR(SHAPE, OP) form_ARITH_CALL_RR_##OP : QN_FORM_ARITH_CALL(true, OP)
#define QN_FORM_ARITH_CALL_RK(SHAPE, OP) form_ARITH_CALL_RK_##OP : QN_FORM_ARITH_CALL(false, OP)
#define QN_FORM_ARITH_SHAPE(SHAPE) QN_VM_ARITH_OPS(QN_FORM_ARITH_##SHAPE, SHAPE)
#define QN_FORM_TEST_SHAPE(SHAPE) QN_VM_TEST_KINDS(QN_FORM_TEST_##SHAPE, SHAPE)
// The label table, in the order of VMFastForm.
#define QN_LABEL_PLAIN(NAME) &&form_##NAME,
#define QN_LABEL_ARITH(SHAPE, OP) &&form_ARITH_##SHAPE##_##OP,
#define QN_LABEL_ARITH_SHAPE(SHAPE) QN_VM_ARITH_OPS(QN_LABEL_ARITH, SHAPE)
#define QN_LABEL_TEST(SHAPE, KIND) &&form_TEST_##SHAPE##_##KIND,
#define QN_LABEL_TEST_SHAPE(SHAPE) QN_VM_TEST_KINDS(QN_LABEL_TEST, SHAPE)

// GCC would merge the dispatches into one jump again, a value's two words (VM_MoveWords) into one
// 16-byte load, which cannot take its bytes from the two 8-byte stores that wrote them a step before
// (a real's result) and waits for them to reach the cache, and a few tag words into a library call.
#if defined(__GNUC__) && !defined(__clang__)
#define QN_VM_SEPARATE_DISPATCHES \
    __attribute__((optimize("no-gcse", "no-crossjumping", "no-tree-slp-vectorize", "no-tree-loop-distribute-patterns")))
#else
#define QN_VM_SEPARATE_DISPATCHES
#endif

template <bool CHECKING>
QN_VM_SEPARATE_DISPATCHES uint8_t* RunSteps(VMExecContext* c, uint8_t* sp, VMCheckingSteps* checking) {
    static void* const FORMS[] = {QN_VM_PLAIN_FORMS(QN_LABEL_PLAIN) QN_VM_ARITH_SHAPES(QN_LABEL_ARITH_SHAPE)
                                      QN_VM_TEST_SHAPES(QN_LABEL_TEST_SHAPE)};
    static_assert(std::size(FORMS) == FAST_FORM_COUNT, "one label per form");
    // Asked for the labels (VM_FormLabels): the entries keep them, the loop jumps through them.
    if (c == nullptr) return reinterpret_cast<uint8_t*>(const_cast<void**>(FORMS));
    VMGlobals& g = VM_Globals();
    VMPrepared* in = c->handlers + c->next;
    // The stack's block, its tags and the running call's record, in registers: a tag byte written
    // through a pointer could be any field of the context to the compiler, which would read them all
    // again.
    uint8_t* base = c->stackBase;
    uintptr_t tagBias = TagBias(c);
    uint8_t* frame = c->frame;
    // The running function's code entry, its arguments' count and self: the context's, or a
    // deferred callee's; and its code's words, which only the checking loop's steps read.
    int32_t argCount = c->argCount;
    ZKObjectBase* self = c->self;
    CCode* runningCode = c->code;
    [[maybe_unused]] const uint8_t* bytes = c->bytes;
    // The innermost call while it is deferred (its record).
    VMCallFrame* deferred = nullptr;
    // How many calls more may be deferred: the room the depth limit leaves above the stack trace's
    // head (none while the trace switch is on, whose line each call prints), less the calls deferred.
    // Only handlers move the head or the switch; completing the deferred calls moves the head by as
    // many as it makes whole, which leaves the room as it is.
    int32_t callsLeft = DepthRoom(g);
    // The value a return form gives back, as two words.
    uint8_t returned[16];
    // Unused by the threaded loop's own steps.
    [[maybe_unused]] VMCheckingGate gate{};
    if constexpr (CHECKING) {
        VM_ReadGate(gate, *checking->debugger);
        VM_StartCount(gate, checking->counter);
    }
    QN_VM_CHECK_LAYOUT();
    // Only the checking loop's steps hand an instruction back.
    if constexpr (!CHECKING) {
        if (false) goto checked;
    }
    QN_VM_NEXT_STEP_AFTER_PUSH();

form_PUSH_LOCAL: {
    // push.l: a copy with its reference, as the general push makes it; an unset local is the general
    // push's error, and an array's copy takes the array owner of the frame that runs.
    const RValue* slot = QN_R(in->ra);
    if (slot->kind == VM_LOCAL_IN_STRUCT) {
        slot = StructLocal(in, c);
        if (slot == nullptr) goto general;
    }
    if (!CopyInline(sp - 16, slot)) {
        if (!CopiesWithoutOwner(slot->kind)) goto general;
        VM_CopyInto(sp - 16, slot);
    }
    sp -= 16;
    VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
form_MOVE_T: {
    // push.v of an argument or a local, as words and a count (anything else the instruction's way).
    if (argCount < in->needArgs || !CopyInline(sp - 16, QN_R(in->ra))) goto general;
    sp -= 16;
    VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
form_NEG_R_T: {
    // push R; neg.v: the pushed copy of a real with its sign flipped, its kind word and flags kept.
    const RValue* a = QN_R(in->ra);
    if (argCount < in->needArgs || !IsReal(a)) QN_VM_SINGLE();
    sp -= 16;
    VM_Store(sp, VM_Load<uint64_t>(reinterpret_cast<const uint8_t*>(a)) ^ (uint64_t(1) << 63));
    VM_Store(sp + 8, VM_Load<uint64_t>(reinterpret_cast<const uint8_t*>(a) + 8));
    VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);
    in += 2;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
form_MOVE2_T: {
    const RValue* a = QN_R(in->ra);
    const RValue* b = QN_R(in->rb);
    if (argCount < in->needArgs || !VM_IsPlainKind(a->kind) || !VM_IsPlainKind(b->kind)) QN_VM_SINGLE();
    sp -= 32;
    VM_MoveWords(sp + 16, a);
    VM_MoveWords(sp, b);
    VM_Store<uint64_t>(QN_TAG(sp), uint64_t(VM_VALUE_TAG_WORD) << 32 | VM_VALUE_TAG_WORD);
    in += 2;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
form_MOVE_R: {
    const RValue* a = QN_R(in->ra);
    RValue* t = QN_R(in->rc);
    if (argCount < in->needArgs || !VM_IsPlainKind(a->kind) || !VM_OverwritesFreely(t->kind)) QN_VM_SINGLE();
    VM_MoveWords(t, a);
    in += 2;
    QN_VM_NEXT_STEP();
}
form_LOADK_R: {
    RValue* t = QN_R(in->rc);
    if (!VM_OverwritesFreely(t->kind)) QN_VM_SINGLE();
    StoreReal(t, in->k);
    in += in->span;
    QN_VM_NEXT_STEP();
}
form_PUSHK_T:
    sp -= 16;
    StoreReal(sp, in->k);
    VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);
    in += 2;
    QN_VM_NEXT_STEP_AFTER_PUSH();
form_STORE_LOCAL: {
    RValue* slot = QN_R(in->rc);
    if (slot->kind == VM_LOCAL_IN_STRUCT) {
        slot = StructLocal(in, c);
        if (slot == nullptr) goto general;
    }
    if (*QN_TAG(sp) != TAG_VALUE || !VM_IsPlainKind(SlotKind(sp)) || !VM_OverwritesFreely(slot->kind)) goto general;
    VM_MoveWords(slot, sp);
    VM_Store<uint32_t>(QN_TAG(sp), 0);
    sp += 16;
    ++in;
    QN_VM_NEXT_STEP();
}
form_STORE_LOCAL_RAW: {
    // An int32 or a double on top into a local, as the real the general pop makes of it.
    RValue* slot = QN_R(in->rc);
    if (slot->kind == VM_LOCAL_IN_STRUCT) {
        slot = StructLocal(in, c);
        if (slot == nullptr) goto general;
    }
    const bool isDouble = vmfmt::SecondType(in->word) == vmfmt::TYPE_DOUBLE;
    const int32_t bytesOf = isDouble ? 8 : 4;
    if (sp + bytesOf > frame || *QN_TAG(sp) != TAG_RAW || (isDouble && QN_TAG(sp)[1] != TAG_RAW) ||
        !VM_OverwritesFreely(slot->kind))
        goto general;
    StoreReal(slot, isDouble ? VM_Load<double>(sp) : double(VM_Load<int32_t>(sp)));
    sp += bytesOf;
    ++in;
    QN_VM_NEXT_STEP();
}
form_PUSH_RAW8:
    sp -= 8;
    VM_Store(sp, in->constant);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
form_PUSH_RAW4:
    sp -= 4;
    VM_Store(sp, uint32_t(in->constant));
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
form_BRANCH:
    if (!VM_CountBranchWithoutPump(g)) goto general;
    in = in->jump;
    QN_VM_NEXT_STEP();
form_BRANCH_IF: {
    if (sp + 4 > frame || *QN_TAG(sp) != TAG_RAW || !VM_CountBranchWithoutPump(g)) goto general;
    const bool taken = (VM_Load<int32_t>(sp) != 0) == in->branchIfTrue;
    sp += 4;
    if (taken) {
        in = in->jump;
        QN_VM_NEXT_STEP();
    }
    ++in;
    QN_VM_NEXT_STEP();
}
form_VALUE_DOUBLE_ARITH: {
    // A real value below a raw double: the real result in a value slot where the two ended.
    if (VM_Load<uint16_t>(QN_TAG(sp)) != 0 || QN_TAG_WORD(sp + 8) != VM_VALUE_TAG_WORD ||
        SlotKind(sp + 8) != VALUE_REAL || !Computes(in->op, VM_Load<double>(sp)))
        goto general;
    const double result = Apply(in->op, VM_Load<double>(sp + 8), VM_Load<double>(sp));
    sp += 8;
    StoreReal(sp, result);
    ++in;
    QN_VM_NEXT_STEP();
}
form_VALUE_INT_ARITH: {
    if (*QN_TAG(sp) != TAG_RAW || QN_TAG_WORD(sp + 4) != VM_VALUE_TAG_WORD || SlotKind(sp + 4) != VALUE_REAL ||
        !Computes(in->op, double(VM_Load<int32_t>(sp))))
        goto general;
    const double result = Apply(in->op, VM_Load<double>(sp + 4), double(VM_Load<int32_t>(sp)));
    sp += 4;
    StoreReal(sp, result);
    ++in;
    QN_VM_NEXT_STEP();
}
form_CALL_SCRIPT: {
    // A bytecode script called with whole values: the call itself, without the handler's way there,
    // its frame deferred. Known once the callee's code is prepared; until then, and for any other
    // callee, the way of the handler.
    const int32_t argc = vmfmt::Short(in->word);
    if (in->leanCall != 1 && !VM_LearnLeanCallee(in, argc)) [[unlikely]]
        goto general;
    // What the call's moment decides (VM_LeanCallNow): the arguments' alignment, the trace switch,
    // room for the callee's frame and the call depth (the deferred calls count); and its arguments
    // must be whole values.
    if (VM_Load<uint32_t>(in->operand) != uint32_t(in->constant) || (argc == 0 && sp > frame) ||
        (reinterpret_cast<uintptr_t>(sp) & 7) != 0 || sp - base < in->calleeRoom || callsLeft <= 0 ||
        !HoldValues(QN_TAG(sp), argc))
        goto general;
    QN_VM_CALL_SCRIPT(argc);
}
QN_FORM_CALL_R(1)
QN_FORM_CALL_R(2)
QN_FORM_CALL_R(3)
form_CALL_METHOD: {
    // A method over a bytecode script: the callee on top, the self value below it, then the whole
    // values of the arguments; the two slots hold nothing a release would drop.
    const int32_t argc = vmfmt::Short(in->word);
    if (sp + 32 + int64_t(ARGUMENT_SLOT) * argc > frame || (reinterpret_cast<uintptr_t>(sp) & 7) != 0 ||
        callsLeft <= 0 || !HoldValues(QN_TAG(sp), argc + 2))
        goto general;
    const auto* value = reinterpret_cast<const RValue*>(sp);
    if (RValue_Kind(&value[0]) != VALUE_OBJECT || value[0].pObj == nullptr || !VM_ReleasesNothing(value[1].kind))
        goto general;
    QN_VM_CALL_METHOD(in, value[0].pObj, &value[1], argc, 32, goto general);
}
form_CALL_MEMBER: {
    // o.m(...): the member of the object in R[a] read as push.v stack.m reads it (an own member, not
    // an accessor, remembered by that instruction), holding a method over a bytecode script, called
    // with the object for self value as call.v calls it (its method remembered by the call), with the
    // arguments below on the stack. The two slots the instructions would push are never made.
    VMPrepared* call = in->jump;
    VMPrepared* read = in + 2;
    const int32_t argc = vmfmt::Short(call->word);
    if (argCount < in->needArgs || sp + int64_t(ARGUMENT_SLOT) * argc > frame ||
        (reinterpret_cast<uintptr_t>(sp) & 7) != 0 || callsLeft <= 0 || !HoldValues(QN_TAG(sp), argc))
        QN_VM_SINGLE();
    const RValue* target = QN_R(in->ra);
    if (RValue_Kind(target) != VALUE_OBJECT || target->pObj == nullptr) QN_VM_SINGLE();
    const RValue* member = VM_RememberedMember(read, target->pObj);
    if (member == nullptr) member = VM_FindMember(read, target->pObj, int32_t(read->constant));
    if (member == nullptr || RValue_Kind(member) != VALUE_OBJECT || member->pObj == nullptr ||
        Property_IsPropertyValue(member))
        QN_VM_SINGLE();
    Array_ClearIndexError();
    QN_VM_CALL_METHOD(call, member->pObj, target, argc, 0, QN_VM_SINGLE());
}
form_RETURN_VALUE:
    // The value on top returns from a call of this run that has nothing else to undo (no try
    // block, constructor or locals struct of its own) but its profiler section.
    if (sp + 16 != frame || QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || !QN_RETURN_FITS()) goto general;
    // As two words: the push that wrote them a step before wrote two.
    VM_MoveWords(returned, sp);
    VM_Store<uint32_t>(QN_TAG(sp), 0);
    sp += 16;
    goto returnCopy;
form_RET_R: {
    const RValue* a = QN_R(in->ra);
    if (sp != frame || argCount < in->needArgs || !VM_IsPlainKind(a->kind) || !QN_RETURN_FITS()) QN_VM_SINGLE();
    VM_MoveWords(returned, a);
    goto returnCopy;
}
returnCopy:
    // The callee's stack is empty (sp is its frame): the call returns what `returned` holds.
    if (deferred != nullptr) {
        QN_VM_RETURN_DEFERRED();
    } else {
        sp = ReturnLean(c, reinterpret_cast<const VMCallFrame*>(frame));
        QN_VM_TAKE_CONTEXT();
    }
    QN_VM_DELIVER();
form_NEG_VALUE:
    // The sign of a real value's payload flips; its kind word stays.
    if (!QN_REAL_AT(sp)) goto general;
    VM_Store(sp, VM_Load<uint64_t>(sp) ^ (uint64_t(1) << 63));
    ++in;
    QN_VM_NEXT_STEP();
form_CONV_VALUE_TO_INT: {
    if (!QN_REAL_AT(sp)) goto general;
    QN_VM_INT32_OVER_VALUE(sp, Real_TruncateToInt32(VM_Load<double>(sp)));
    ++in;
    QN_VM_NEXT_STEP();
}
form_PUSH_STRING_VALUE: {
    // The prepared record, one more count of it, as conv.s.v would make the pushed string a value.
    if (VM_Load<uint32_t>(in->operand) != uint32_t(in->constant)) goto general;
    RefString_AddCount(in->text);
    sp -= 16;
    RValue v;
    v.v64 = 0;
    v.pRefString = in->text;
    v.flags = 0;
    v.kind = VALUE_STRING;
    VM_Store(sp, v);
    VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);
    in += 2;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
form_MAKE_LITERAL:
    // The literal's first name is this push's string: a literal whose names are the ones met before
    // is made at once, the name never on the stack (nothing runs between the push and the call);
    // any other goes as the push and then the call.
    if (VM_Load<uint32_t>(in->operand) != uint32_t(in->constant)) goto general;
    QN_VM_COMPLETE_DEFERRED();
    if (uint8_t* made = VM_MakeKnownLiteralNamed(c, in + 2, sp, in->text); made != nullptr) {
        sp = made;
        in += 3;
        QN_VM_NEXT_STEP();
    }
    QN_VM_SINGLE();
form_CALL_BUILTIN: {
    // A built-in that only computes a plain function of one real, given a real: the function, in
    // the argument's slot, inside the built-in's profiler section when the frame is profiled. The
    // handler reports nothing and opens nothing else, so skipping it changes nothing else.
    if (in->realFunction != nullptr && sp + 16 <= frame && QN_TAG_WORD(sp) == VM_VALUE_TAG_WORD &&
        (SlotKind(sp) & KIND_MASK) == VALUE_REAL && VM_ResolvedBuiltinHolds(in->operand - in->offset - 4, in)) {
        double computed;
        {
            const ProfileSection section(PROFILE_KIND_BUILTIN, uint32_t(in->constant));
            computed = in->realFunction(VM_Load<double>(sp));
        }
        StoreReal(sp, computed);
        ++in;
        QN_VM_NEXT_STEP();
    }
    QN_VM_COMPLETE_DEFERRED();
    if (in->literal != nullptr) {
        // A struct literal whose names are the ones met before runs no code and reads nothing of
        // the context but its stack: the context stays as it is.
        if (uint8_t* made = VM_MakeKnownLiteral(c, in, sp); made != nullptr) {
            sp = made;
            ++in;
            QN_VM_NEXT_STEP();
        }
    }
    if (!VM_LeanBuiltin(c, in, sp)) goto general;
    c->instruction = in->offset;
    c->pc = in->nextOffset;
    c->next = int32_t(in - c->handlers) + 1;
    sp = VM_CallLeanBuiltin(c, in, sp);
    // The handler may have run code (a nested run) or moved nothing: the loop's view is taken again.
    QN_VM_TAKE_CONTEXT();
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
form_STORE_GLOBAL_ELEMENT:
    // The handler's own way when the element changes in place (no handler call around it: the
    // store reports nothing and runs no code); anything else is the handler's.
    QN_VM_COMPLETE_DEFERRED();
    {
        // A copy, as the general handler's call takes one: sp keeps its register.
        uint8_t* stored = sp;
        if (!VM_StoreGlobalElementInPlace(c, stored, in)) goto general;
        sp = stored;
    }
    ++in;
    QN_VM_NEXT_STEP();
form_PUSH_SELF_MEMBER: {
    // A plain number self holds as its own member: its words, as the general read copies them. A
    // member it lacks (its prototype's, or none), an instance's built-in, anything else: the read's
    // own way.
    if (self == nullptr) goto general;
    const RValue* slot = VM_RememberedMember(in, self);
    if (slot == nullptr) slot = VM_FindMember(in, self, int32_t(in->constant));
    if (slot == nullptr || !VM_IsPlainKind(slot->kind)) goto general;
    sp -= 16;
    VM_MoveWords(sp, slot);
    VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
form_PUSH_STACK_MEMBER: {
    // The struct on top gives way to a copy of its own member, as the read of a stack target makes
    // one: a plain number, a string or an object (another target, a member it lacks, an array, an
    // accessor: the read's own way).
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || SlotKind(sp) != VALUE_OBJECT) goto general;
    ZKObjectBase* target = VM_Load<ZKObjectBase*>(sp);
    if (target == nullptr) goto general;
    const RValue* slot = VM_RememberedMember(in, target);
    if (slot == nullptr) slot = VM_FindMember(in, target, int32_t(in->constant));
    if (slot == nullptr || !CopyInline(sp, slot)) goto general;
    Array_ClearIndexError();
    ++in;
    QN_VM_NEXT_STEP();
}
form_DUP_VALUE: {
    // A copy of the whole value on top, as dup makes one (see PUSH_LOCAL for what it leaves).
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || !CopiesWithoutOwner(SlotKind(sp))) goto general;
    sp -= 16;
    {
        RValue v;
        VM_MoveWords(&v, sp + 16);
        if (!CopyInline(sp, &v)) VM_CopyInto(sp, &v);
    }
    VM_Store<uint32_t>(QN_TAG(sp), VM_VALUE_TAG_WORD);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
    QN_VM_ARITH_SHAPES(QN_FORM_ARITH_SHAPE)
    QN_VM_TEST_SHAPES(QN_FORM_TEST_SHAPE)
form_GENERAL:
general:
    QN_VM_COMPLETE_DEFERRED();
    if constexpr (CHECKING) checking->counter = VM_CountOf(gate, checking->counter);
    if (in->handler == nullptr) [[unlikely]] {
        c->next = int32_t(in - c->handlers);
        // A copy, so that sp itself never has its address taken and stays in a register.
        uint8_t* end = sp;
        if (VM_EndOfCode(c, end)) return end;
        sp = end;
    } else {
        c->instruction = in->offset;
        c->pc = in->nextOffset;
        c->next = int32_t(in - c->handlers) + 1;
        sp = in->handler(in->word, sp, c->bytes + in->offset + 4, c);
        if constexpr (CHECKING) g.current = c;
        if (g.unwinding) [[unlikely]]
            sp = VM_Deliver(c);
    }
    QN_VM_TAKE_CONTEXT();
    QN_VM_NEXT_STEP_AFTER_PUSH();
checked:
    // The instruction at in is the checking loop's: it runs it, then comes back here.
    QN_VM_COMPLETE_DEFERRED();
    c->pc = in->offset;
    c->next = int32_t(in - c->handlers);
    if constexpr (CHECKING) {
        checking->counter = VM_CountOf(gate, checking->counter);
        checking->handBack = true;
    }
    return sp;
}

uint8_t* VM_RunSteps(VMExecContext* c, uint8_t* sp) { return RunSteps<false>(c, sp, nullptr); }

const void* const* VM_FormLabels(bool checking) {
    static const void* const* const threaded = reinterpret_cast<const void* const*>(RunSteps<false>(nullptr, nullptr, nullptr));
    static const void* const* const steps = reinterpret_cast<const void* const*>(RunSteps<true>(nullptr, nullptr, nullptr));
    return checking ? steps : threaded;
}

uint8_t* VM_RunCheckedSteps(VMExecContext* c, uint8_t* sp, VMCheckingSteps* checking) {
    // The checking loop steps by pc: where its next instruction is not the prepared entry's (the
    // code changed under it), it goes on its own way.
    checking->debugger = &VMDebugger_State();
    checking->handBack = c->next < 0 || c->next > c->buffer->m_count || c->handlers[c->next].offset != c->pc;
    if (checking->handBack) return sp;
    return RunSteps<true>(c, sp, checking);
}
