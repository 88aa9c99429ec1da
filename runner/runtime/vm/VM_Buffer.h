// A bytecode buffer: the code of one code entry (or a block several entries share) with its
// prepared dispatch arrays.
//
// Bytecode is outside input. Before a buffer's code first runs it is checked whole (VMBuffer::
// Check): every word's opcode must be one the interpreter knows, every inline operand must lie
// inside the code, every branch must land on an instruction of the code or on its end. Code that
// fails is never run: its entries report the reason instead. What can only be known while it runs
// (the stack's depth and slot types, call indices, variable ids) the handlers check as they go.
//
// Buffers over the same code share one set of prepared arrays through the tracked-code map; the
// last buffer over the code frees them. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runner/runtime/variables/Variable_Global.h"

struct VMExecContext;
struct RValue;

// A handler: (word, stack pointer, the inline operand, context) -> the new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* context);

// A remembered member slot (VM_Fast.h's member forms): the object it was found in, as that object's
// member version and the removal epoch then were; the slot is the member's while both still are.
struct VMMemberCache {
    const void* object;
    uint32_t version;
    uint32_t epoch;
    const struct RValue* slot;
};

// A method call's method as the call site last met it (VM_Deferred.cpp): the method object, under
// that member version and removal epoch, calls code with the self it is bound to (or, null, with
// the object of the self value).
struct VMPrepared;
struct VMMethodCache {
    const void* method;
    uint32_t version;
    uint32_t epoch;
    class CCode* code;
    class ZKObjectBase* boundSelf;
    struct VMPrepared* start;  // the callee's first instruction
    int32_t locals;            // and its local slots
};

// One instruction as the threaded loop runs it, resolved once per code block.
struct VMPrepared {
    // Where the threaded loop's steps, and the checking loop's, run the form below (fast): each
    // jumps there straight from the entry (VM_Fast.h); and where they run the instruction's own
    // form (single), which a run's form whose operands it cannot take hands the instruction to.
    const void* forms[2];
    const void* singles[2];
    // The register operands of the form: frame offsets (VM_Fast.h's R[a], R[b], R[c]), and how many
    // arguments the frame must have for those that are arguments to be there.
    int32_t ra, rb, rc;
    int32_t needArgs;
    double k;              // the form's constant (K)
    VMPrepared* jump;      // the branch's landing instruction (J)
    const uint8_t* operand;  // the inline operand in the code (where the word's own would be)
    // The instruction's own constant: a raw push's bits, a member push's variable id, a call's
    // function index.
    uint64_t constant;
    uint8_t fast;          // the form (VMFastForm)
    uint8_t single;        // the instruction's own form
    uint8_t span;          // instructions the form stands for (1 for a single form)
    bool branchIfTrue;     // bt rather than bf
    uint8_t op;            // a single form's arithmetic operation (VMFastOp)
    // The form reads its call's arguments alone and nothing else of the frame: a test of them, or a
    // return of what it makes of them (VM_Fast.h's VMArgumentStep); a call site may take it itself.
    uint8_t argumentStep;
    // For a test over arguments (ARGUMENT_STEP_TEST): bit 0, 1 or 2 set when its branch is taken for
    // a difference of its operands below, within or above the epsilon; TEST_TAKEN_CONSTANT when its
    // second operand is its constant.
    uint8_t testTaken;
    uint8_t leanCall;      // a script call's callee takes the lean way (VM_Frame.h): 0 not known yet, 1 yes, 2 no
    VMHandler handler;     // null in the closing entry past the last instruction
    uint32_t word;
    int32_t offset;        // of the word in the code
    int32_t nextOffset;    // of the instruction after it
    // The slot of a local variable the instruction last found, valid while the locals struct is
    // the one it was found in and no member anywhere was removed since (VMVar_FindLocal).
    uint32_t cacheEpoch;
    uint64_t cacheSerial;
    void* cacheSlot;
    // A lean call's callee, as its first lean call found it: its code, its first instruction, its
    // local slots, and the bytes its frame takes below the arguments (its locals and its record) and
    // with the margin.
    class CCode* calleeCode;
    VMPrepared* calleeEntry;
    int32_t calleeLocals;
    int32_t calleeFrame;
    int32_t calleeRoom;
    int32_t target;        // the branch's landing instruction, as an index
    int32_t local;         // the stack slot of the local the instruction names; -1 for none
    // What a call names, found when the code is prepared: the script record of a script call, the
    // handler of a built-in call (with rowTable, the built-in table it was read from, and its name).
    void* callee;
    const void* rowTable;
    const char* calleeName;
    // A one-argument built-in's plain function of one real, when its handler is registered as one
    // that answers every real (Function_NoteRealHandler); null otherwise.
    double (*realFunction)(double);
    // The string a push.s pushes: one record for every run, each push taking a count of it.
    struct RefString* text;
    // A struct literal's member names as last met (their records) and the ids they named, made on
    // its first run (VMLiteralNames, VM_Call.cpp); null before.
    struct VMLiteralNames* literal;
    // The member a member push last read, or the global an element store into a global last found;
    // a method call's method as it last called it.
    union {
        VMMemberCache member;
        GlobalSlotMemo global;
    };
    VMMethodCache method;
};

class VMBuffer {
public:
    // The code is not copied; ownsCode frees it with the buffer (code that does not lie inside the
    // loaded data file).
    VMBuffer(const uint8_t* code, int32_t size, int32_t locals, int32_t arguments, bool ownsCode);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    // Checks the code and builds (or shares) the handler array and the word-to-instruction map.
    // False when the code is refused; Fault() then says why.
    bool PrepareDispatch();
    // Lets go of the prepared arrays; the last buffer over the code frees them.
    void ReleaseTrackedCode();

    // Checks the code without preparing it: "" when it may run, else the reason.
    static std::string Check(const uint8_t* code, int32_t size);

    int32_t m_size;
    int32_t m_locals;
    int32_t m_arguments;
    uint8_t* m_code;  // breakpoints write into it
    VMPrepared* m_handlers = nullptr;  // m_count + 1 entries, the last one closing
    int32_t* m_indexMap = nullptr;     // per 4-byte word: the instruction starting there, else -1
    int32_t m_count = 0;
    // The local variable ids the code names, in the order of their stack slots.
    const int32_t* m_localIds = nullptr;
    int32_t m_localCount = 0;
    // The texts the debugger sent with its code (push.ds); none for the data file's code.
    const char* const* m_debugStrings = nullptr;
    int32_t m_debugStringCount = 0;

    const std::string& Fault() const { return m_fault; }
    // The instruction starting at that byte offset; the closing entry for the end; -1 elsewhere.
    int32_t IndexOf(int32_t offset) const {
        if (offset == m_size) return m_count;
        if (offset < 0 || offset > m_size || (offset & 3) != 0) return -1;
        return m_indexMap[offset >> 2];
    }

private:
    bool m_ownsCode;
    std::string m_fault;
};

// How many code blocks have prepared arrays (tests).
int32_t VMBuffer_TrackedCount();
