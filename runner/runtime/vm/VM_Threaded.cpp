// The threaded loop's body: the prepared handler of each instruction, or its inline form
// (VM_Fast.h) when the operands suit it.
//
// The loop keeps the next instruction's prepared entry in a register. Before a handler runs, the
// context gets the instruction's offset, pc and next as the checking loop sets them; afterwards
// the loop takes next (and the handler array, which a call or return switches) back from the
// context. The inline forms touch neither: nothing reads them until the next handler, which sets
// them again.
//
// A lean call the loop makes inline (a script's, or a method's over a bytecode script) is a deferred
// frame: the callee's unset locals, its arguments and its profiler section are in place and the loop
// runs its code, but its record keeps only what the loop needs to go back to the caller: where the
// caller goes on (savedNext), its frame, arguments, locals, code and self, and whether the call is
// profiled. The context and the stack trace still describe the innermost whole frame, below every
// deferred one. A deferred callee's own local stores and loads, its branches, the calls it makes (each
// deferred in turn, so a recursion stays deferred all the way down) and its return run as inline
// forms, and nothing reads the context or the stack trace while only inline forms run. The moment
// anything else would (a handler, an error, the checking loop's own step, a built-in call, growing
// the stack), the loop completes every deferred frame, outermost first, as VM_EnterLean would have
// made it (CompleteDeferredChain), and from then on each is a call like any other. A deferred callee
// that returns inline leaves nothing to undo but its slots and its section: its record gives the
// caller back, deferred or whole.
#include <cmath>
#include <cstddef>
#include <iterator>
#include <vector>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "runner/runtime/vm/VM_Fast.h"
#include "runner/runtime/vm/VM_Frame.h"
#include "runner/runtime/vm/VM_Internal.h"
#include "runner/runtime/vm/VM_Operators.h"
#include "runner/runtime/vm/VM_Variables.h"

namespace {

constexpr uint64_t REAL_KIND_WORD = uint64_t(VALUE_REAL) << 32;  // the high word of a real with flags 0

// The local's stack slot, when the locals live on the stack; else the slot the instruction's own
// lookup last found in the struct, while it is still the member's.
// (The struct's serial and the removal epoch are read where they are needed, not kept in registers
// the stack's locals need more.)
inline RValue* KnownLocal(const VMPrepared* in, RValue* stackLocals, const VMExecContext* c) {
    if (stackLocals != nullptr) return &stackLocals[in->local];
    if (in->cacheSerial != c->localsSerial || in->cacheEpoch != Object_MemberRemovalEpoch()) return nullptr;
    return static_cast<RValue*>(in->cacheSlot);
}

// The slots of a run's locals: known since its last lookup, or found now through the lookups of
// the instructions they belong to (which is what running them would do first). False when one is
// not there: the run's instructions then say so themselves.
// Locals on the stack are always known: their slots are the run's own.
inline bool KnownRunLocals(VMExecContext* c, VMPrepared* in, int32_t n, RValue* stackLocals) {
    if (stackLocals != nullptr) return true;
    const uint64_t serial = c->localsSerial;
    const uint32_t epoch = Object_MemberRemovalEpoch();
    if (in->fusedSerial == serial && in->fusedEpoch == epoch) [[likely]]
        return true;
    for (int32_t k = 0; k < n; ++k) {
        RValue* slot = VMVar_FindLocal(c, in->ids[k], in + in->cacheOf[k]);
        if (slot == nullptr) return false;
        in->fusedSlots[k] = slot;
    }
    in->fusedSerial = serial;
    in->fusedEpoch = epoch;
    return true;
}

// Slot k of a run's locals (once KnownRunLocals said they are known).
inline RValue* RunSlot(const VMPrepared* in, RValue* stackLocals, int32_t k) {
    return stackLocals != nullptr ? &stackLocals[in->fusedLocal[k]] : static_cast<RValue*>(in->fusedSlots[k]);
}

inline bool IsReal(const RValue* v) { return v->kind == VALUE_REAL; }
// Argument n of the running function when it is given and holds a real; null otherwise.
inline const RValue* RealArgument(const RValue* args, int32_t argCount, int32_t n) {
    return n < argCount && args[n].kind == VALUE_REAL ? &args[n] : nullptr;
}
// The kind word of the value slot at p (stack slots are only 4-byte aligned).
inline uint32_t SlotKind(const uint8_t* p) { return VM_Load<uint32_t>(p + offsetof(RValue, kind)); }

// fmod of two whole numbers below 2^53, as the integers' remainder: exact, and the sign of the
// dividend (a zero remainder keeps it too); anything else is the library's fmod.
inline double Remainder(double a, double b) {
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

// add first: it is most of what loops do, and its test then comes before the others.
inline double Apply(uint8_t op, double a, double b) {
    if (op == FAST_ADD) [[likely]]
        return a + b;
    if (op == FAST_SUB) return a - b;
    if (op == FAST_MUL) return a * b;
    if (op == FAST_DIV) return a / b;
    return Remainder(a, b);
}
// False for a mod by a divisor the operator refuses ("DoMod :: Divide by zero"): the general
// handler reports it.
constexpr double MOD_SMALLEST_DIVISOR = 1e-10;
inline bool Computes(uint8_t op, double b) { return op != FAST_MOD || std::fabs(b) >= MOD_SMALLEST_DIVISOR; }

// A real with flags 0, as the operators' results are, written as two words.
inline void StoreReal(void* to, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    std::memcpy(to, &bits, 8);
    std::memcpy(static_cast<uint8_t*>(to) + 8, &REAL_KIND_WORD, 8);
}

inline double ConstantOf(const VMPrepared* in) {
    double d;
    std::memcpy(&d, &in->constant, 8);
    return d;
}

inline uint32_t TagWord(const VMExecContext* c, const uint8_t* p) { return VM_Load<uint32_t>(VM_Tag(c, p)); }

// A set value whose copy (VM_CopyInto) needs nothing of the frame that runs: everything but an
// array, whose copy adopts the current array owner.
inline bool CopiesWithoutOwner(uint32_t kindWord) {
    const uint32_t kind = kindWord & KIND_MASK;
    return kind != VALUE_UNSET && kind != VALUE_ARRAY;
}

}  // namespace

// Each form ends in a dispatch of its own (labels as values), so the processor can predict the
// jump after each kind of instruction apart. Only what pushes can bring the stack near its end.
// Under the checking loop every step first asks whether it may run here (VM_MayRunChecked).
#define QN_VM_NEXT_STEP()                                              \
    do {                                                               \
        if constexpr (CHECKING) {                                      \
            if (!VM_MayRunChecked(bytes, in, gate)) [[unlikely]]    \
                goto checked;                                          \
        }                                                              \
        goto* in->forms[CHECKING ? 1 : 0];                             \
    } while (0)
// A move of the stack takes the local slots, the tags and the frame along.
#define QN_VM_NEXT_STEP_AFTER_PUSH()                       \
    do {                                                   \
        if (sp - base < VM_STACK_MARGIN) [[unlikely]] {    \
            QN_VM_COMPLETE_DEFERRED();                     \
            sp = VM_GrowStack(sp, c);                      \
            stackLocals = c->localSlots;                   \
            base = c->stackBase;                           \
            tags = c->tags;                                \
            frame = c->frame;                              \
            args = c->args;                                \
        }                                                  \
        QN_VM_NEXT_STEP();                                 \
    } while (0)
// A value slot's tags say where it ends, and nothing above the frame record starts one (the record's
// own units, like every unit below the stack pointer when it was placed, are 0): a form that finds a
// value's tags at sp needs no test that the value lies below the record.
#define QN_TAG(p) (tags + (((p) - base) >> 2))
// After a handler or a call, which may have changed any of it, the loop's view of the context.
#define QN_VM_TAKE_CONTEXT()                 \
    do {                                     \
        if constexpr (CHECKING) VM_ReadGateAgain(gate, checking); \
        handlers = c->handlers;              \
        in = handlers + c->next;             \
        bytes = c->bytes;                    \
        args = c->args;                      \
        argCount = c->argCount;              \
        stackLocals = c->localSlots;         \
        base = c->stackBase;                 \
        tags = c->tags;                      \
        frame = c->frame;                    \
        self = c->self;                      \
        runningCode = c->code;               \
        runningBuffer = c->buffer;           \
        depthRoom = DepthRoom(g);            \
    } while (0)
#define QN_TAG_WORD(p) VM_Load<uint32_t>(QN_TAG(p))
// A deferred callee returns: its slots and its section go, and the loop runs the caller from where
// it called: the context's whole frame, or the deferred one its record names (whose own state the
// record kept); sp is the call's result slot. The result is stored after this: with no locals and no
// arguments the slot lies over the record's last bytes.
#define QN_VM_RETURN_DEFERRED()                                                                  \
    do {                                                                                         \
        ++g.returns;                                                                             \
        const VMCallFrame* returning = deferred;                                                 \
        if (returning->profiled != 0) [[unlikely]]                                               \
            profiler_detail::Exit();                                                             \
        sp = ReleaseDeferredSlots(frame, tags, base, args, argCount);                            \
        frame = returning->deferredCallerFrame;                                                  \
        args = returning->deferredCallerArgs;                                                    \
        argCount = returning->savedArgCount;                                                     \
        stackLocals = returning->deferredCallerLocals;                                           \
        self = returning->savedSelf;                                                             \
        runningCode = returning->savedCode;                                                      \
        runningBuffer = returning->savedBuffer;                                                  \
        handlers = runningBuffer->m_handlers;                                                    \
        bytes = runningBuffer->m_code;                                                           \
        in = const_cast<VMPrepared*>(returning->deferredResume);                                 \
        deferred = frame != c->frame ? reinterpret_cast<VMCallFrame*>(frame) : nullptr;          \
        --deferredDepth;                                                                         \
    } while (0)
// Every deferred frame becomes a whole one before anything but the inline forms runs.
#define QN_VM_COMPLETE_DEFERRED()                                                        \
    do {                                                                                 \
        if (deferred != nullptr) [[unlikely]] {                                          \
            CompleteDeferredChain(c, deferred, runningCode, args, argCount, self, in);   \
            deferred = nullptr;                                                          \
            depthRoom -= deferredDepth;                                                  \
            deferredDepth = 0;                                                           \
        }                                                                                \
    } while (0)

// GCC would merge the dispatches into one jump again, and a value's two words (VM_MoveWords) into
// one 16-byte load, which cannot take its bytes from the two 8-byte stores that wrote them a step
// before (a real's result) and waits for them to reach the cache.
#if defined(__GNUC__) && !defined(__clang__)
#define QN_VM_SEPARATE_DISPATCHES __attribute__((optimize("no-gcse", "no-crossjumping", "no-tree-slp-vectorize")))
#else
#define QN_VM_SEPARATE_DISPATCHES
#endif

namespace {

// What the checking loop's steps ask of the debugger's state, read once and again after anything
// but an inline form has run: only the debugger's service, its pause loop or a handler (all on this
// thread, none of them inline) change it.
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

// A step the checking loop may leave to the inline forms: no pause or step is asked for, the
// debugger's service is not due, and every instruction the step stands for is still the word it was
// prepared from (a breakpoint written over one makes it the checking loop's own).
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
inline bool HoldValues(const uint8_t* t, int32_t argc) {
    if (argc == 2) [[likely]]
        return VM_Load<uint32_t>(t) == VM_VALUE_TAG_WORD && VM_Load<uint32_t>(t + 4) == VM_VALUE_TAG_WORD;
    if (argc == 1) return VM_Load<uint32_t>(t) == VM_VALUE_TAG_WORD;
    for (int32_t k = 0; k < argc; ++k)
        if (VM_Load<uint32_t>(t + 4 * k) != VM_VALUE_TAG_WORD) return false;
    return true;
}

// Clears the tags of count whole values from t; the usual one or two without a library call.
inline void ClearValueTags(uint8_t* t, int32_t count) {
    if (count == 2)
        VM_Store<uint64_t>(t, 0);
    else if (count == 1)
        VM_Store<uint32_t>(t, 0);
    else
        std::memset(t, 0, size_t(count) * 4);
}

// The calls the depth limit leaves room for above the stack trace's head; none while the trace
// switch is on.
inline int32_t DepthRoom(const VMGlobals& g) { return g.trace ? 0 : qn::SCRIPT_MAX_DEPTH + 1 - StackTrace_NextDepth(); }

// The room a lean call's frame needs below its arguments: the callee's locals, its record and the
// margin.
inline int64_t LeanRoom(const VMBuffer* buffer) {
    return int64_t(ARGUMENT_SLOT) * buffer->m_localCount + int64_t(sizeof(VMCallFrame)) + VM_STACK_MARGIN;
}

// The first call of a call site that may take the lean way: whether its callee does, and what the
// later calls need of it (its start, the room its frame takes).
[[gnu::noinline]] bool LearnLeanCallee(VMPrepared* in, int32_t argc) {
    auto* named = static_cast<CScript*>(in->callee);
    if (in->leanCall != 0 || named == nullptr || !VM_LeanCallee(named->code, argc)) return false;
    const VMBuffer* buffer = named->code->m_byteCode;
    const int64_t room = LeanRoom(buffer);
    if (room > VM_STACK_MAX_BYTES) return false;
    in->calleeStart = VM_LeanStart(named->code, buffer);
    in->calleeRoom = int32_t(room);
    in->leanCall = 1;
    return true;
}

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

// A deferred callee's local slots (just above its record, at frame) and its argc arguments (at args,
// right above them) go: its locals only ever held plain numbers or nothing (its inline forms store
// nothing else), so their tags are all they leave; an argument may hold a reference. Answers the
// call's result slot, the last 16 bytes of the arguments.
inline uint8_t* ReleaseDeferredSlots(uint8_t* frame, uint8_t* tags, const uint8_t* base, RValue* args, int32_t argc) {
    uint8_t* slots = frame + sizeof(VMCallFrame);
    uint8_t* argsEnd = reinterpret_cast<uint8_t*>(args) + ARGUMENT_SLOT * size_t(argc);
    uint8_t* tag = tags + ((slots - base) >> 2);
    for (uint8_t* p = slots; p < argsEnd; p += ARGUMENT_SLOT, tag += 4) VM_Store<uint32_t>(tag, 0);
    for (int32_t k = 0; k < argc; ++k)
        if (args[k].kind != VALUE_REAL && !VM_ReleasesNothing(args[k].kind)) [[unlikely]]
            RValue_Free(&args[k]);
    return argsEnd - ARGUMENT_SLOT;
}

// The deferred frames made whole, outermost first, each as VM_EnterLean makes one: the context, which
// describes the record's caller, goes into the record, and then runs the record's callee. The
// innermost callee runs code with args, argc and self, and goes on from its instruction at; every
// other record's callee is what the record of the call it made kept of its caller.
[[gnu::noinline]] void CompleteDeferredChain(VMExecContext* c, VMCallFrame* innermost, CCode* code, RValue* args,
                                             int32_t argc, ZKObjectBase* self, const VMPrepared* at) {
    // Main thread only, and nothing here runs script code.
    static std::vector<VMCallFrame*> chain;
    chain.clear();
    for (auto* record = innermost; reinterpret_cast<uint8_t*>(record) != c->frame;
         record = reinterpret_cast<VMCallFrame*>(record->deferredCallerFrame))
        chain.push_back(record);
    for (size_t k = chain.size(); k-- > 0;) {
        VMCallFrame* record = chain[k];
        CCode* calleeCode = code;
        auto* calleeArgs = reinterpret_cast<uint8_t*>(args);
        int32_t calleeArgc = argc;
        ZKObjectBase* calleeSelf = self;
        if (k > 0) {
            const VMCallFrame* inner = chain[k - 1];
            calleeCode = inner->savedCode;
            calleeArgs = reinterpret_cast<uint8_t*>(inner->deferredCallerArgs);
            calleeArgc = inner->savedArgCount;
            calleeSelf = inner->savedSelf;
        }
        // Where the caller stood: its call instruction, as the call's handler would have left it.
        const VMPrepared* call = record->deferredResume - 1;
        c->instruction = call->offset;
        c->pc = call->nextOffset;
        c->next = int32_t(record->deferredResume - c->handlers);
        const int32_t profiled = record->profiled;
        VM_WriteLeanRecord(c, calleeCode, calleeCode->m_byteCode, record, calleeArgs, calleeArgc);
        record->profiled = profiled;
        // A method runs with its own self, as the call of a method sets it.
        if (calleeSelf != c->self) {
            c->self = calleeSelf;
            CurrentArrayOwner = calleeSelf;
        }
    }
    c->next = int32_t(at - c->handlers);
    c->pc = at->offset;
}

}  // namespace

template <bool CHECKING>
QN_VM_SEPARATE_DISPATCHES uint8_t* RunSteps(VMExecContext* c, uint8_t* sp, VMCheckingSteps* checking) {
    static void* const FORMS[] = {
        &&general,        &&pushLocal,         &&storeLocal,       &&pushRaw8,
        &&pushRaw4,       &&branch,            &&branchIf,         &&valuesArith,
        &&localLocalStore, &&localConstStore, &&localConstBranch, &&localLocalBranch,
        &&branchToConstTest, &&branchToLocalTest, &&pushArgument, &&valueDoubleArith,
        &&valueIntArith,  &&callScript,        &&returnValue,      &&negValue,
        &&convValueToInt, &&pushStringValue,   &&pushLocals,       &&argumentsReturn,
        &&callBuiltin,    &&valueConstArith,   &&storeGlobalElement, &&storeLocalRaw,
        &&valuesCompareBranch, &&valueConstCompareBranch, &&pushSelfMember, &&callMethod,
        &&dupValue,       &&pushStackMember,   &&argumentsArith,   &&argumentConstArith,
        &&argumentsBranch, &&argumentConstBranch, &&argumentReturn, &&localReturn,
        &&valuesArithReturn, &&valuesArithStore, &&localsArith, &&argumentsArithStore,
        &&argumentConstArithStore,
    };
    static_assert(std::size(FORMS) == FAST_FORM_COUNT, "one label per inline form");
    // Asked for the labels (VM_FormLabels): the entries keep them, the loop jumps through them.
    if (c == nullptr) return reinterpret_cast<uint8_t*>(const_cast<void**>(FORMS));
    VMGlobals& g = VM_Globals();
    VMPrepared* handlers = c->handlers;
    VMPrepared* in = handlers + c->next;
    RValue* stackLocals = c->localSlots;
    // The stack's block, its tags and the frame limit, in registers: a tag byte written through a
    // pointer could be any field of the context to the compiler, which would read them all again.
    uint8_t* base = c->stackBase;
    uint8_t* tags = c->tags;
    uint8_t* frame = c->frame;
    // The running function's code, arguments and self: the context's, or a deferred callee's.
    const uint8_t* bytes = c->bytes;
    RValue* args = c->args;
    int32_t argCount = c->argCount;
    ZKObjectBase* self = c->self;
    // The innermost call while it is deferred (its record), and how many calls are.
    VMCallFrame* deferred = nullptr;
    // The running function's code entry and buffer (the innermost deferred call's, or the context's).
    CCode* runningCode = c->code;
    VMBuffer* runningBuffer = c->buffer;
    int32_t deferredDepth = 0;
    // How many calls more may be deferred: the room the depth limit leaves above the stack trace's
    // head (none while the trace switch is on, whose line each call prints). Only handlers and
    // completing the deferred calls move the head or the switch.
    int32_t depthRoom = DepthRoom(g);
    // A lean call about to be deferred: its callee, where it starts, its self and arguments.
    CCode* callee = nullptr;
    int32_t calleeStart = 0;
    ZKObjectBase* calleeSelf = nullptr;
    int32_t calleeArgc = 0;
    // The value a return form gives back, as two words.
    uint8_t returned[16];
    // Unused by the threaded loop's own steps.
    [[maybe_unused]] VMCheckingGate gate{};
    if constexpr (CHECKING) {
        VM_ReadGate(gate, *checking->debugger);
        VM_StartCount(gate, checking->counter);
    }
    // Only the checking loop's steps hand an instruction back.
    if constexpr (!CHECKING) {
        if (false) goto checked;
    }
    QN_VM_NEXT_STEP_AFTER_PUSH();

pushLocal: {
    const RValue* slot = KnownLocal(in, stackLocals, c);
    if (slot == nullptr) goto general;
    if (VM_IsPlainKind(slot->kind)) [[likely]] {
        sp -= 16;
        VM_MoveWords(sp, slot);
    } else {
        // A copy with its reference, as the general push makes it; an unset local is the general
        // push's error, and an array's copy takes the array owner of the frame that runs.
        if (!CopiesWithoutOwner(slot->kind)) goto general;
        sp -= 16;
        VM_CopyInto(sp, slot);
    }
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
storeLocal: {
    RValue* slot = KnownLocal(in, stackLocals, c);
    if (slot == nullptr || *QN_TAG(sp) != TAG_VALUE) goto general;
    if (!VM_IsPlainKind(SlotKind(sp)) || !VM_OverwritesFreely(slot->kind)) goto general;
    VM_MoveWords(slot, sp);
    std::memset(QN_TAG(sp), 0, 4);
    sp += 16;
    ++in;
    QN_VM_NEXT_STEP();
}
pushRaw8:
    sp -= 8;
    VM_Store(sp, in->constant);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
pushRaw4:
    sp -= 4;
    VM_Store(sp, uint32_t(in->constant));
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
branch:
    if (!VM_CountBranchWithoutPump(g)) goto general;
    in = handlers + in->target;
    QN_VM_NEXT_STEP();
// Under the checking loop the test is a step of its own, which a breakpoint on it stops and which
// counts towards the service.
branchToConstTest:
    if (!VM_CountBranchWithoutPump(g)) goto general;
    in = handlers + in->target;
    if constexpr (CHECKING) QN_VM_NEXT_STEP();
    goto localConstBranch;
branchToLocalTest:
    if (!VM_CountBranchWithoutPump(g)) goto general;
    in = handlers + in->target;
    if constexpr (CHECKING) QN_VM_NEXT_STEP();
    goto localLocalBranch;
branchIf: {
    if (sp + 4 > frame || *QN_TAG(sp) != TAG_RAW || !VM_CountBranchWithoutPump(g)) goto general;
    const bool taken = (VM_Load<int32_t>(sp) != 0) == in->branchIfTrue;
    sp += 4;
    if (taken) {
        in = handlers + in->target;
        QN_VM_NEXT_STEP();
    }
    ++in;
    QN_VM_NEXT_STEP();
}
pushArgument: {
    // Argument n of the running call, a plain number: its words (the general push copies the rest
    // and says what is missing).
    const int32_t n = int32_t(in->constant);
    if (n >= argCount || !VM_IsPlainKind(args[n].kind)) goto general;
    sp -= 16;
    VM_MoveWords(sp, &args[n]);
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
valueDoubleArith: {
    // A real value below a raw double: the real result in a value slot where the two ended.
    if (VM_Load<uint16_t>(QN_TAG(sp)) != 0 || QN_TAG_WORD(sp + 8) != VM_VALUE_TAG_WORD ||
        SlotKind(sp + 8) != VALUE_REAL)
        goto general;
    if (!Computes(in->op, VM_Load<double>(sp))) goto general;
    const double result = Apply(in->op, VM_Load<double>(sp + 8), VM_Load<double>(sp));
    sp += 8;
    StoreReal(sp, result);
    ++in;
    QN_VM_NEXT_STEP();
}
valueIntArith: {
    if (*QN_TAG(sp) != TAG_RAW || QN_TAG_WORD(sp + 4) != VM_VALUE_TAG_WORD ||
        SlotKind(sp + 4) != VALUE_REAL)
        goto general;
    if (!Computes(in->op, double(VM_Load<int32_t>(sp)))) goto general;
    const double result = Apply(in->op, VM_Load<double>(sp + 4), double(VM_Load<int32_t>(sp)));
    sp += 4;
    StoreReal(sp, result);
    ++in;
    QN_VM_NEXT_STEP();
}
callScript: {
    // A bytecode script called with whole values: the call itself, without the handler's way there,
    // its frame deferred.
    const int32_t argc = vmfmt::Short(in->word);
    if (VM_Load<uint32_t>(bytes + in->offset + 4) != uint32_t(in->constant)) goto general;
    // Known once the callee's code is prepared; until then, and for any other callee, the way of the
    // handler.
    if (in->leanCall != 1 && !LearnLeanCallee(in, argc)) [[unlikely]]
        goto general;
    // What the call's moment decides (VM_LeanCallNow): the arguments' alignment, the trace switch,
    // room for the callee's frame and the call depth (the deferred calls count); and its arguments
    // must be whole values.
    if ((argc == 0 && sp > frame) || (reinterpret_cast<uintptr_t>(sp) & 7) != 0 || sp - base < in->calleeRoom ||
        deferredDepth >= depthRoom || !HoldValues(QN_TAG(sp), argc))
        goto general;
    callee = static_cast<CScript*>(in->callee)->code;
    calleeStart = in->calleeStart;
    calleeSelf = self;
    calleeArgc = argc;
    // A callee whose first step already returns, reading only its arguments (FAST_ARGUMENT_RETURN,
    // FAST_ARGUMENTS_RETURN), leaves nothing of its frame for anything to see: the call site takes
    // that step itself, inside the callee's profiler section, and the deferred record is never
    // written. Under the checking loop the callee's step is one of its own.
    if constexpr (!CHECKING) {
        const VMPrepared* step = callee->m_byteCode->m_handlers + calleeStart;
        if (step->fast == FAST_ARGUMENT_RETURN || step->fast == FAST_ARGUMENTS_RETURN) {
            const auto* given = reinterpret_cast<const RValue*>(sp);
            const int32_t na = step->ids[0], nb = step->ids[1];
            bool taken = false;
            if (step->fast == FAST_ARGUMENT_RETURN) {
                taken = na < argc && VM_IsPlainKind(given[na].kind);
                if (taken) VM_MoveWords(returned, &given[na]);
            } else {
                taken = na < argc && nb < argc && IsReal(&given[na]) && IsReal(&given[nb]) &&
                        Computes(step->op, given[nb].val);
                if (taken) StoreReal(returned, Apply(step->op, given[na].val, given[nb].val));
            }
            if (taken) {
                if (Profiler_FrameActive()) [[unlikely]] {
                    profiler_detail::Enter(PROFILE_KIND_CODE, uint32_t(callee->m_index));
                    profiler_detail::Exit();
                }
                ++g.returns;
                // The arguments go as the return would release them.
                sp = ReleaseDeferredSlots(sp - sizeof(VMCallFrame), tags, base, reinterpret_cast<RValue*>(sp), argc);
                VM_MoveWords(sp, returned);
                std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
                ++in;
                QN_VM_NEXT_STEP();
            }
        }
    }
    goto deferCall;
}
callMethod: {
    // A method over a bytecode script: the callee on top, the self value below it, then the whole
    // values of the arguments. The method's own rules (its self, its declared parameters, bound
    // arguments, a scope of its own) are the call's (VM_LeanMethod); the two slots hold nothing a
    // release would drop.
    const int32_t argc = vmfmt::Short(in->word);
    if (sp + 32 + int64_t(ARGUMENT_SLOT) * argc > frame || (reinterpret_cast<uintptr_t>(sp) & 7) != 0 ||
        deferredDepth >= depthRoom || !HoldValues(QN_TAG(sp), argc + 2))
        goto general;
    const auto* value = reinterpret_cast<const RValue*>(sp);
    if (RValue_Kind(&value[0]) != VALUE_OBJECT || value[0].pObj == nullptr || !value[0].pObj->IsMethod() ||
        !VM_ReleasesNothing(value[1].kind) ||
        !VM_LeanMethod(static_cast<CScriptRef*>(value[0].pObj), argc, &value[1], &callee, &calleeSelf))
        goto general;
    const VMBuffer* buffer = callee->m_byteCode;
    if (sp + 32 - base < LeanRoom(buffer)) goto general;
    ClearValueTags(QN_TAG(sp), 2);
    sp += 32;
    calleeStart = VM_LeanStart(callee, buffer);
    calleeArgc = argc;
    goto deferCall;
}
deferCall: {
    // The callee's unset locals and its record below the arguments at sp, the record keeping what
    // the return gives back; the loop runs the callee (the room left below the record keeps the
    // margin: no growth is due).
    VMBuffer* buffer = callee->m_byteCode;
    VMCallFrame* record = VM_PlaceLeanLocals(c, buffer, sp);
    record->deferredResume = in + 1;
    record->deferredCallerFrame = frame;
    record->deferredCallerArgs = args;
    record->savedArgCount = argCount;
    record->deferredCallerLocals = stackLocals;
    record->savedCode = runningCode;
    record->savedBuffer = runningBuffer;
    record->savedSelf = self;
    record->profiled = 0;
    if (Profiler_FrameActive()) [[unlikely]] {
        profiler_detail::Enter(PROFILE_KIND_CODE, uint32_t(callee->m_index));
        record->profiled = 1;
    }
    deferred = record;
    runningCode = callee;
    runningBuffer = buffer;
    ++deferredDepth;
    self = calleeSelf;
    args = reinterpret_cast<RValue*>(sp);
    argCount = calleeArgc;
    stackLocals = reinterpret_cast<RValue*>(record + 1);
    frame = reinterpret_cast<uint8_t*>(record);
    sp = frame;
    handlers = buffer->m_handlers;
    bytes = buffer->m_code;
    in = handlers + calleeStart;
    QN_VM_NEXT_STEP();
}
returnValue: {
    // The value on top returns from a call of this run that has nothing else to undo (no try
    // block, constructor or locals struct of its own) but its profiler section.
    const auto* f = reinterpret_cast<const VMCallFrame*>(frame);
    if (sp + 16 != frame || QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD) goto general;
    if (deferred == nullptr && !LeanReturnFits(c, f)) goto general;
    uint8_t value[16];
    // As two words: the push that wrote them a step before wrote two.
    VM_MoveWords(value, sp);
    std::memset(QN_TAG(sp), 0, 4);
    if (deferred != nullptr) {
        QN_VM_RETURN_DEFERRED();
    } else {
        sp = ReturnLean(c, f);
        QN_VM_TAKE_CONTEXT();
    }
    VM_MoveWords(sp, value);
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    QN_VM_NEXT_STEP();
}
negValue: {
    // The sign of a real value's payload flips; its kind word stays.
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || SlotKind(sp) != VALUE_REAL) goto general;
    VM_Store(sp, VM_Load<uint64_t>(sp) ^ (uint64_t(1) << 63));
    ++in;
    QN_VM_NEXT_STEP();
}
convValueToInt: {
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || SlotKind(sp) != VALUE_REAL) goto general;
    const int32_t i = Real_TruncateToInt32(VM_Load<double>(sp));
    std::memset(QN_TAG(sp), 0, 4);
    sp += 12;
    VM_Store(sp, i);
    ++in;
    QN_VM_NEXT_STEP();
}
pushStringValue: {
    // The prepared record, one more count of it, as conv.s.v would make the pushed string a value.
    if (VM_Load<uint32_t>(bytes + in->offset + 4) != uint32_t(in->constant)) goto general;
    RefString_AddCount(in->text);
    sp -= 16;
    RValue v;
    v.v64 = 0;
    v.pRefString = in->text;
    v.flags = 0;
    v.kind = VALUE_STRING;
    VM_Store(sp, v);
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    in += 2;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
pushLocals: {
    // Two locals, both plain numbers, pushed in their order.
    const RValue* a = KnownLocal(in, stackLocals, c);
    const RValue* b = KnownLocal(in + 1, stackLocals, c);
    // Anything else: the first push's own form (its entry keeps its own local).
    if (a == nullptr || b == nullptr || !VM_IsPlainKind(a->kind) || !VM_IsPlainKind(b->kind)) goto pushLocal;
    sp -= 32;
    VM_MoveWords(sp + 16, a);
    VM_MoveWords(sp, b);
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    std::memcpy(QN_TAG(sp + 16), &VM_VALUE_TAG_WORD, 4);
    in += 2;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
argumentsReturn: {
    // Two real arguments made into one real and returned, with nothing else on the callee's stack,
    // under the conditions of returnValue.
    const auto* f = reinterpret_cast<const VMCallFrame*>(frame);
    const int32_t na = in->ids[0], nb = in->ids[1];
    if (sp != frame || na >= argCount || nb >= argCount) goto general;
    const RValue* x = &args[na];
    const RValue* y = &args[nb];
    if (!IsReal(x) || !IsReal(y) || !Computes(in->op, y->val)) goto general;
    if (deferred == nullptr && !LeanReturnFits(c, f)) goto general;
    StoreReal(returned, Apply(in->op, x->val, y->val));
    goto returnCopy;
}
callBuiltin: {
    // A built-in that only computes a plain function of one real, given a real: the function, in
    // the argument's slot, inside the built-in's profiler section when the frame is profiled. The
    // handler reports nothing and opens nothing else, so skipping it changes nothing else.
    if (in->realFunction != nullptr && sp + 16 <= frame && QN_TAG_WORD(sp) == VM_VALUE_TAG_WORD &&
        (SlotKind(sp) & KIND_MASK) == VALUE_REAL && VM_ResolvedBuiltinHolds(bytes, in)) {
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
    c->next = int32_t(in - handlers) + 1;
    sp = VM_CallLeanBuiltin(c, in, sp);
    // The handler may have run code (a nested run) or moved nothing: the loop's view is taken again.
    QN_VM_TAKE_CONTEXT();
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
valueConstArith: {
    // The constant never reaches the stack: the real value on top becomes the result in place.
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || SlotKind(sp) != VALUE_REAL ||
        !Computes(in->op, ConstantOf(in)))
        goto general;
    StoreReal(sp, Apply(in->op, VM_Load<double>(sp), ConstantOf(in)));
    in += 2;
    QN_VM_NEXT_STEP();
}
storeGlobalElement:
    // The handler's own way when the element changes in place (no handler call around it: the
    // store reports nothing and runs no code); anything else is the handler's.
    QN_VM_COMPLETE_DEFERRED();
    {
        // A copy, as the general handler's call takes one: sp keeps its register.
        uint8_t* stored = sp;
        if (!VM_StoreGlobalElementInPlace(c, stored, bytes + in->offset + 4)) goto general;
        sp = stored;
    }
    ++in;
    QN_VM_NEXT_STEP();
valuesArith: {
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || QN_TAG_WORD(sp + 16) != VM_VALUE_TAG_WORD)
        goto general;
    if (SlotKind(sp) != VALUE_REAL || SlotKind(sp + 16) != VALUE_REAL || !Computes(in->op, VM_Load<double>(sp)))
        goto general;
    const double result = Apply(in->op, VM_Load<double>(sp + 16), VM_Load<double>(sp));
    std::memset(QN_TAG(sp), 0, 4);
    sp += 16;
    StoreReal(sp, result);
    ++in;
    QN_VM_NEXT_STEP();
}
localLocalStore: {
    if (!KnownRunLocals(c, in, 3, stackLocals)) goto general;
    const auto* a = RunSlot(in, stackLocals, 0);
    const auto* b = RunSlot(in, stackLocals, 1);
    auto* target = RunSlot(in, stackLocals, 2);
    if (!IsReal(a) || !IsReal(b) || !VM_OverwritesFreely(target->kind) || !Computes(in->op, b->val)) goto general;
    StoreReal(target, Apply(in->op, a->val, b->val));
    in += 4;
    QN_VM_NEXT_STEP();
}
localConstStore: {
    if (!KnownRunLocals(c, in, 2, stackLocals)) goto general;
    const auto* a = RunSlot(in, stackLocals, 0);
    auto* target = RunSlot(in, stackLocals, 1);
    if (!IsReal(a) || !VM_OverwritesFreely(target->kind) || !Computes(in->op, ConstantOf(in))) goto general;
    StoreReal(target, Apply(in->op, a->val, ConstantOf(in)));
    in += 4;
    QN_VM_NEXT_STEP();
}
localConstBranch: {
    if (!KnownRunLocals(c, in, 1, stackLocals)) goto general;
    const auto* a = RunSlot(in, stackLocals, 0);
    if (!IsReal(a) || !VM_CountBranchWithoutPump(g)) goto general;
    const bool answer = VM_CompareReals(in->op, a->val, ConstantOf(in), Math_GetEpsilon());
    if (answer == in->branchIfTrue) {
        in = handlers + in->target;
        QN_VM_NEXT_STEP();
    }
    in += 4;
    QN_VM_NEXT_STEP();
}
localLocalBranch: {
    if (!KnownRunLocals(c, in, 2, stackLocals)) goto general;
    const auto* a = RunSlot(in, stackLocals, 0);
    const auto* b = RunSlot(in, stackLocals, 1);
    if (!IsReal(a) || !IsReal(b) || !VM_CountBranchWithoutPump(g)) goto general;
    const bool answer = VM_CompareReals(in->op, a->val, b->val, Math_GetEpsilon());
    if (answer == in->branchIfTrue) {
        in = handlers + in->target;
        QN_VM_NEXT_STEP();
    }
    in += 4;
    QN_VM_NEXT_STEP();
}
storeLocalRaw: {
    // An int32 or a double on top into a local, as the real the general pop makes of it.
    RValue* slot = KnownLocal(in, stackLocals, c);
    const bool isDouble = vmfmt::SecondType(in->word) == vmfmt::TYPE_DOUBLE;
    const int32_t bytesOf = isDouble ? 8 : 4;
    if (slot == nullptr || sp + bytesOf > frame || *QN_TAG(sp) != TAG_RAW || (isDouble && QN_TAG(sp)[1] != TAG_RAW) ||
        !VM_OverwritesFreely(slot->kind))
        goto general;
    StoreReal(slot, isDouble ? VM_Load<double>(sp) : double(VM_Load<int32_t>(sp)));
    sp += bytesOf;
    ++in;
    QN_VM_NEXT_STEP();
}
valuesCompareBranch: {
    // Two real values compared as set.v.v compares them, and the branch on the answer.
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || QN_TAG_WORD(sp + 16) != VM_VALUE_TAG_WORD ||
        SlotKind(sp) != VALUE_REAL || SlotKind(sp + 16) != VALUE_REAL || !VM_CountBranchWithoutPump(g))
        goto general;
    const bool answer = VM_CompareReals(in->op, VM_Load<double>(sp + 16), VM_Load<double>(sp), Math_GetEpsilon());
    std::memset(QN_TAG(sp), 0, 8);
    sp += 32;
    if (answer == in->branchIfTrue) {
        in = handlers + in->target;
        QN_VM_NEXT_STEP();
    }
    in += 2;
    QN_VM_NEXT_STEP();
}
valueConstCompareBranch: {
    // The real value on top against the constant, which never reaches the stack.
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || SlotKind(sp) != VALUE_REAL ||
        !VM_CountBranchWithoutPump(g))
        goto general;
    const bool answer = VM_CompareReals(in->op, VM_Load<double>(sp), ConstantOf(in), Math_GetEpsilon());
    std::memset(QN_TAG(sp), 0, 4);
    sp += 16;
    if (answer == in->branchIfTrue) {
        in = handlers + in->target;
        QN_VM_NEXT_STEP();
    }
    in += 3;
    QN_VM_NEXT_STEP();
}
pushSelfMember: {
    // A plain number self holds as its own member: its words, as the general read copies them. A
    // member it lacks (its prototype's, or none), an instance's built-in, anything else: the read's
    // own way.
    if (self == nullptr) goto general;
    const RValue* slot = VMVar_OwnPlainMember(self, int32_t(in->constant));
    if (slot == nullptr) goto general;
    sp -= 16;
    VM_MoveWords(sp, slot);
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
dupValue: {
    // A copy of the whole value on top, as dup makes one (see pushLocal for what it leaves).
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || !CopiesWithoutOwner(SlotKind(sp))) goto general;
    sp -= 16;
    {
        RValue v;
        VM_MoveWords(&v, sp + 16);
        VM_CopyInto(sp, &v);
    }
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    ++in;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
pushStackMember: {
    // The struct on top gives way to a copy of its own member, as the read of a stack target makes
    // one: a plain number, or a value of a kind VM_StackMemberCopy takes; anything else (another
    // target, a member it lacks, an accessor) the read's own way.
    if (QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || SlotKind(sp) != VALUE_OBJECT) goto general;
    ZKObjectBase* target = VM_Load<ZKObjectBase*>(sp);
    if (target == nullptr || !VMVar_CopyOwnMember(target, int32_t(in->constant), sp)) goto general;
    ++in;
    QN_VM_NEXT_STEP();
}
argumentsArith: {
    const RValue* x = RealArgument(args, argCount, in->ids[0]);
    const RValue* y = RealArgument(args, argCount, in->ids[1]);
    if (x == nullptr || y == nullptr || !Computes(in->op, y->val)) goto general;
    sp -= 16;
    StoreReal(sp, Apply(in->op, x->val, y->val));
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    in += 3;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
argumentConstArith: {
    const RValue* x = RealArgument(args, argCount, in->ids[0]);
    if (x == nullptr || !Computes(in->op, ConstantOf(in))) goto general;
    sp -= 16;
    StoreReal(sp, Apply(in->op, x->val, ConstantOf(in)));
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    in += 3;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
argumentsArithStore: {
    // var x = a op b: the result goes straight into the local (as storeLocal stores it).
    const RValue* x = RealArgument(args, argCount, in->ids[0]);
    const RValue* y = RealArgument(args, argCount, in->ids[1]);
    RValue* target = KnownLocal(in + 3, stackLocals, c);
    if (x == nullptr || y == nullptr || target == nullptr || !VM_OverwritesFreely(target->kind) ||
        !Computes(in->op, y->val))
        goto general;
    StoreReal(target, Apply(in->op, x->val, y->val));
    in += 4;
    QN_VM_NEXT_STEP();
}
argumentConstArithStore: {
    const RValue* x = RealArgument(args, argCount, in->ids[0]);
    RValue* target = KnownLocal(in + 3, stackLocals, c);
    if (x == nullptr || target == nullptr || !VM_OverwritesFreely(target->kind) || !Computes(in->op, ConstantOf(in)))
        goto general;
    StoreReal(target, Apply(in->op, x->val, ConstantOf(in)));
    in += 4;
    QN_VM_NEXT_STEP();
}
argumentsBranch: {
    const RValue* x = RealArgument(args, argCount, in->ids[0]);
    const RValue* y = RealArgument(args, argCount, in->ids[1]);
    if (x == nullptr || y == nullptr || !VM_CountBranchWithoutPump(g)) goto general;
    if (VM_CompareReals(in->op, x->val, y->val, Math_GetEpsilon()) == in->branchIfTrue) {
        in = handlers + in->target;
        QN_VM_NEXT_STEP();
    }
    in += 4;
    QN_VM_NEXT_STEP();
}
argumentConstBranch: {
    const RValue* x = RealArgument(args, argCount, in->ids[0]);
    if (x == nullptr || !VM_CountBranchWithoutPump(g)) goto general;
    if (VM_CompareReals(in->op, x->val, ConstantOf(in), Math_GetEpsilon()) == in->branchIfTrue) {
        in = handlers + in->target;
        QN_VM_NEXT_STEP();
    }
    in += 4;
    QN_VM_NEXT_STEP();
}
// The return forms below give back a plain number with nothing else on the callee's stack, from a
// call that has nothing else to undo (as returnValue): each checks all of that before it changes
// anything, so that the general way can still run the run's instructions one by one.
argumentReturn: {
    const int32_t n = in->ids[0];
    if (sp != frame || n >= argCount || !VM_IsPlainKind(args[n].kind)) goto general;
    if (deferred == nullptr && !LeanReturnFits(c, reinterpret_cast<const VMCallFrame*>(frame))) goto general;
    VM_MoveWords(returned, &args[n]);
    goto returnCopy;
}
localReturn: {
    const RValue* slot = KnownLocal(in, stackLocals, c);
    if (sp != frame || slot == nullptr || !VM_IsPlainKind(slot->kind)) goto pushLocal;
    if (deferred == nullptr && !LeanReturnFits(c, reinterpret_cast<const VMCallFrame*>(frame))) goto general;
    VM_MoveWords(returned, slot);
    goto returnCopy;
}
valuesArithReturn: {
    if (sp + 32 != frame || QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || QN_TAG_WORD(sp + 16) != VM_VALUE_TAG_WORD ||
        SlotKind(sp) != VALUE_REAL || SlotKind(sp + 16) != VALUE_REAL || !Computes(in->op, VM_Load<double>(sp)))
        goto general;
    if (deferred == nullptr && !LeanReturnFits(c, reinterpret_cast<const VMCallFrame*>(frame))) goto general;
    StoreReal(returned, Apply(in->op, VM_Load<double>(sp + 16), VM_Load<double>(sp)));
    VM_Store<uint64_t>(QN_TAG(sp), 0);
    sp += 32;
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
    // A caller that stores the result into a local at once (x = f(...)) takes it there, as its
    // storeLocal would; under the checking loop that store is a step of its own.
    if constexpr (!CHECKING) {
        if (in->fast == FAST_STORE_LOCAL) {
            if (RValue* slot = KnownLocal(in, stackLocals, c); slot != nullptr && VM_OverwritesFreely(slot->kind)) {
                VM_MoveWords(slot, returned);
                sp += 16;
                ++in;
                QN_VM_NEXT_STEP();
            }
        }
    }
    VM_MoveWords(sp, returned);
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    QN_VM_NEXT_STEP();
valuesArithStore: {
    // Two real values made into one real, stored into a local (as storeLocal stores it).
    RValue* target = KnownLocal(in + 1, stackLocals, c);
    if (target == nullptr || QN_TAG_WORD(sp) != VM_VALUE_TAG_WORD || QN_TAG_WORD(sp + 16) != VM_VALUE_TAG_WORD ||
        SlotKind(sp) != VALUE_REAL || SlotKind(sp + 16) != VALUE_REAL || !VM_OverwritesFreely(target->kind) ||
        !Computes(in->op, VM_Load<double>(sp)))
        goto general;
    StoreReal(target, Apply(in->op, VM_Load<double>(sp + 16), VM_Load<double>(sp)));
    VM_Store<uint64_t>(QN_TAG(sp), 0);
    sp += 32;
    in += 2;
    QN_VM_NEXT_STEP();
}
localsArith: {
    if (!KnownRunLocals(c, in, 2, stackLocals)) goto general;
    const auto* a = RunSlot(in, stackLocals, 0);
    const auto* b = RunSlot(in, stackLocals, 1);
    if (!IsReal(a) || !IsReal(b) || !Computes(in->op, b->val)) goto pushLocal;
    sp -= 16;
    StoreReal(sp, Apply(in->op, a->val, b->val));
    std::memcpy(QN_TAG(sp), &VM_VALUE_TAG_WORD, 4);
    in += 3;
    QN_VM_NEXT_STEP_AFTER_PUSH();
}
general:
    QN_VM_COMPLETE_DEFERRED();
    if constexpr (CHECKING) checking->counter = VM_CountOf(gate, checking->counter);
    if (in->handler == nullptr) [[unlikely]] {
        c->next = int32_t(in - handlers);
        // A copy, so that sp itself never has its address taken and stays in a register.
        uint8_t* end = sp;
        if (VM_EndOfCode(c, end)) return end;
        sp = end;
    } else {
        c->instruction = in->offset;
        c->pc = in->nextOffset;
        c->next = int32_t(in - handlers) + 1;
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
    c->next = int32_t(in - handlers);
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

#undef QN_VM_SEPARATE_DISPATCHES
#undef QN_VM_NEXT_STEP
#undef QN_VM_NEXT_STEP_AFTER_PUSH
#undef QN_TAG
#undef QN_TAG_WORD
#undef QN_VM_TAKE_CONTEXT
#undef QN_VM_COMPLETE_DEFERRED
#undef QN_VM_RETURN_DEFERRED
