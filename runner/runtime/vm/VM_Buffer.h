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

struct VMExecContext;
struct RValue;

// A handler: (word, stack pointer, the inline operand, context) -> the new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecContext* context);

// One instruction as the threaded loop runs it, resolved once per code block.
struct VMPrepared {
    // Where the threaded loop's steps, and the checking loop's, run the inline form below (by fast):
    // each jumps there straight from the entry (VM_Fast.h).
    const void* forms[2];
    VMHandler handler;  // null in the closing entry past the last instruction
    uint32_t word;
    int32_t offset;      // of the word in the code
    int32_t nextOffset;  // of the instruction after it
    // The slot of a local variable the instruction last found, valid while the locals struct is
    // the one it was found in and no member anywhere was removed since (VMVar_FindLocal).
    uint32_t cacheEpoch;
    uint64_t cacheSerial;
    void* cacheSlot;
    // The threaded loop's inline form of this instruction, or of the run of instructions that
    // starts here (VM_Fast.h); 0 for none. The instructions of a run keep their own entries, so a
    // jump into it, or a run whose operands do not suit the inline form, takes them one by one.
    uint8_t fast;
    uint8_t op;            // the arithmetic operation or the comparison kind
    bool branchIfTrue;     // bt rather than bf
    uint8_t span;          // instructions the form stands for (1 without a form)
    uint8_t leanCall;      // a script call's callee takes the lean way (VM_Frame.h): 0 not known yet, 1 yes, 2 no
    // A lean call's callee, as its first lean call found it: its first instruction, and the room its
    // frame needs below the arguments (its locals, its record and the margin).
    int32_t calleeStart;
    int32_t calleeRoom;
    int32_t target;        // the branch's landing instruction
    int32_t local;         // the stack slot of the local the instruction names; -1 for none
    // What a call names, found when the code is prepared: the script record of a script call, the
    // handler of a built-in call (with rowTable, the built-in table it was read from, and its name).
    void* callee;
    const void* rowTable;
    const char* calleeName;
    // A one-argument built-in's plain function of one real, when its handler is registered as one
    // (Function_NoteRealHandler); null otherwise.
    double (*realFunction)(double);
    // The string a push.s pushes: one record for every run, each push taking a count of it.
    struct RefString* text;
    // A struct literal's member names as last met (their records) and the ids they named, made on
    // its first run (VMLiteralNames, VM_Call.cpp); null before.
    struct VMLiteralNames* literal;
    int32_t fusedLocal[3]; // the stack slots of ids[]
    uint64_t constant;     // the pushed constant's bits (a double's for the runs)
    int32_t ids[3];        // the locals the form reads and writes
    uint8_t cacheOf[3];    // the instruction of the run whose own lookup finds ids[k]
    // The slots of ids[], valid for that locals struct and removal epoch.
    uint32_t fusedEpoch;
    uint64_t fusedSerial;
    void* fusedSlots[3];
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
