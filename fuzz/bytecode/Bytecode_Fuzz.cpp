// Bytecode from the data file (or a debugger's evaluation): the code of one entry is checked whole,
// and code the check accepts runs through both dispatch loops, the threaded one and the checking
// one, with two arguments and errors suppressed (an error only stops the run, as a debugger's
// evaluation has it). Loops may run for ever, so every run has an instruction budget: the branch
// instructions call the window pump every few thousand branches, and past the budget the pump
// stops the run with an interpreter error. Calls cannot recurse without bound: the value stack has
// a ceiling.
#include <sanitizer/lsan_interface.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/kit/Script_Kit_Start.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "tools/datafile/DataFile_Assembler.h"

namespace {

constexpr int32_t LOCALS = 4, ARGUMENTS = 2;
// Pump calls (one per 4,096 branches or caught exceptions) a run may make before it is stopped.
// The branch counter starts each run at zero, so every run of an input, in every process, is
// stopped at its first pump, after 4,096 branches: enough for a loop to grow the stack past its
// first block, and each branch past it was time taken from other inputs.
constexpr int32_t PUMP_BUDGET = 0;

// The seed programs in the listing form: locals and arithmetic, strings, a loop, a try block
// with a throw, 64-bit and conversions, a call of the entry itself, arrays and a with block, and
// a loop of the runs the threaded loop does inline.
const char* const LISTINGS[] = {
    ("push.i 0\npop.v.i local.s\npush.i 1\npop.v.i local.i\nloop:\npush.v local.i\npush.i 10\nset.i.v le\nbf done\n"
    "push.v local.s\npush.v local.i\nadd.v.v\npop.v.v local.s\npush.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\n"
    "b loop\ndone:\npush.v local.s\nret.v\n"),
    "push.s \"ab\"\nconv.s.v\npush.i 3\nconv.i.v\nmul.v.v\npush.d 2.5\nconv.d.v\nadd.v.v\ndup.v 0\npopz.v\nret.v\n",
    ("push.i -1\nconv.i.v\npush.i catch\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\npush.s \"x\"\nconv.s.v\n"
    "call.i @@throw@@ 1\npopz.v\ncall.i @@try_unhook@@ 0\npopz.v\ncatch:\npop.v.v local.e\n"
    "call.i @@finish_catch@@ 0\npopz.v\npush.v local.e\nret.v\n"),
    "push.l 7\npush.i 3\nshl.i.l\nconv.l.d\npush.d 1.5\nrem.d.d\nneg.d\nnot.d\nconv.d.b\nconv.b.s\nconv.s.v\nret.v\n",
    "push.i.e 4\nchkindex\npopz.i\npush.v self.a\npush.i.e -1\npushenv 2\npopenv exit\nexit.i\n",
    ("push.v arg.argument0\npush.i 0\nset.v.i gt\nbf out\npush.v arg.argument0\npush.i 1\nsub.i.v\n"
    "call.i qnl_Script_fuzz_entry 1\nret.v\nout:\npush.i 0\nconv.i.v\nret.v\n"),
    // The runs the threaded loop does inline: locals read with push.l, stored whole, tested.
    ("push.d 0\nconv.d.v\npop.v.v local.s\npush.d 0\nconv.d.v\npop.v.v local.i\nloop:\npush.l.v local.i\n"
    "push.d 20\nset.d.v lt\nbf done\npush.l.v local.s\npush.l.v local.i\nadd.v.v\npop.v.v local.s\n"
    "push.l.v local.i\npush.i 1\nadd.i.v\npop.v.v local.i\npush.l.v local.s\npush.l.v local.i\nset.v.v gt\n"
    "bt done\nb loop\ndone:\npush.l.v local.s\npush.l.v local.i\nmul.v.v\nret.v\n"),
};

const char* const ENTRY_NAME = "qnl_Script_fuzz_entry";

std::vector<AssembledCode> g_codes;
std::deque<std::string> g_texts;
BytecodeTable g_table;
std::vector<int32_t> g_startGlobals;  // the global struct's members once the runtime has started
std::vector<int32_t> g_startStatics;  // and the entry's statics' members
int32_t g_pumps = 0;

// Variable, function and string operands get their ids, as loading does through the chunks.
void Link(AssembledCode& code) {
    for (const auto& [at, name] : code.variables) {
        uint32_t operand = 0;
        std::memcpy(&operand, &code.bytes[at + 4], 4);
        const int32_t id = Variable_GetOrAddId(nullptr, name.c_str());
        operand = (operand & 0xF8000000u) | (uint32_t(id) & 0x07FFFFFFu);
        std::memcpy(&code.bytes[at + 4], &operand, 4);
    }
    for (const auto& [at, name] : code.functions) {
        int32_t id = -1;
        Function_FindId(name.c_str(), &id);
        std::memcpy(&code.bytes[at], &id, 4);
    }
    for (const auto& [at, text] : code.strings) {
        g_texts.push_back(text);
        const uint32_t index = uint32_t(g_table.strings.size());
        g_table.strings.push_back(nullptr);
        std::memcpy(&code.bytes[at], &index, 4);
    }
}

// A script may ask for an array of up to 2^27 elements (2 GiB), more than a fuzzing process may
// hold: the system heap refuses blocks over 256 MiB here, as a machine out of memory would, and
// the run goes on through the allocator's out-of-memory answer.
constexpr size_t LARGEST_BLOCK = size_t(256) << 20;
void* BoundedSystemAlloc(size_t size) { return size > LARGEST_BLOCK ? nullptr : std::malloc(size); }

void SpendBudget() {
    VMExecContext* running = VM_CurrentContext();
    if (running != nullptr && ++g_pumps > PUMP_BUDGET) VM_Error(running, "the fuzz run's instruction budget is spent");
}

// The members of the object the run wrote that were not there before it.
void RemoveAddedMembers(ZKObjectBase* object, const std::vector<int32_t>& kept) {
    if (object == nullptr || object->m_members == nullptr) return;
    std::vector<int32_t> added;
    for (const auto& element : *object->m_members)
        if (!std::binary_search(kept.begin(), kept.end(), element.k)) added.push_back(element.k);
    for (const int32_t id : added) Object_RemoveMember(object, id);
}

// What a run leaves where the next input would see it goes: the globals it added, the entry's
// statics, the data structures it made (a kept array would otherwise be marked by every later
// input's collection) and an unhandled-exception handler it installed, which would keep its
// function alive and change how later inputs end.
void ForgetWhatTheRunLeft() {
    RemoveAddedMembers(Variable_GlobalObject(), g_startGlobals);
    RemoveAddedMembers(Code_GetEntry(0)->GetStaticStruct(), g_startStatics);
    Ds_ResetForTest();
    Method_ResetExceptionHandler();
}

// Runs the code as the one entry's bytecode through the loop chosen.
void RunThrough(std::vector<uint8_t>& code, VMLoopChoice loop) {
    CCode* entry = Code_GetEntry(0);
    delete entry->m_byteCode;
    entry->m_byteCode = new VMBuffer(code.data(), int32_t(code.size()), LOCALS, ARGUMENTS, false);
    VM_SetLoopChoice(loop);
    g_pumps = 0;
    VM_SetBranchCountForTest(0);
    Error_SetSuppressed(true);
    Error_ClearSuppressedError();
    RValue args[ARGUMENTS] = {RValue_MakeReal(3), RValue_MakeUndefined()};
    RValue_InitString(&args[1], "fuzz");
    RValue result = RValue_MakeUndefined();
    try {
        qn::TryGuard guard;
        VM_ExecCode(entry, nullptr, nullptr, &result, nullptr, ARGUMENTS, args);
    } catch (const ScriptException&) {
        // A script exception nothing in the code caught: the run ended, as a game's would.
    }
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
    Error_SetSuppressed(false);
    Error_ClearSuppressedError();
    // The buffer goes before the next input's code can stand at the same address.
    delete entry->m_byteCode;
    entry->m_byteCode = nullptr;
    ForgetWhatTheRunLeft();
}

}  // namespace

void FuzzTarget_SetUp() {
    VM_ResetForTest();
    g_codes.assign(std::size(LISTINGS), AssembledCode{});
    for (size_t i = 0; i < g_codes.size(); ++i) {
        std::string why;
        if (!DataFile_Assemble(LISTINGS[i], &g_codes[i], &why)) {
            std::fprintf(stderr, "seed %zu does not assemble: %s\n", i, why.c_str());
            std::exit(2);
        }
    }
    // One entry, a script (so that a call can name it); its code is each input in turn.
    g_table.entries.resize(1);
    BytecodeEntryRecord& record = g_table.entries[0];
    record.name = ENTRY_NAME;
    record.code = g_codes[0].bytes.data();
    record.size = int32_t(g_codes[0].bytes.size());
    record.locals = LOCALS;
    record.argumentWord = uint16_t(ARGUMENTS);
    g_table.maxLocals = LOCALS;
    Code_SetBytecodeTable(&g_table);
    qn::StartOptions options;
    options.codeEntries = {ENTRY_NAME};
    options.releaseThread = false;
    options.runGlobalScripts = false;
    // The runtime lives as long as the process, which ends without ending it: what its start
    // makes is no leak.
    __lsan_disable();
    qn::Start(options);
    __lsan_enable();
    for (AssembledCode& code : g_codes) Link(code);
    if (const MemberTable* members = Variable_GlobalObject()->m_members)
        for (const auto& element : *members) g_startGlobals.push_back(element.k);
    std::sort(g_startGlobals.begin(), g_startGlobals.end());
    if (const MemberTable* members = Code_GetEntry(0)->GetStaticStruct()->m_members)
        for (const auto& element : *members) g_startStatics.push_back(element.k);
    std::sort(g_startStatics.begin(), g_startStatics.end());
    for (size_t i = 0; i < g_texts.size(); ++i) g_table.strings[i] = g_texts[i].c_str();
    Runtime_Hooks().pump = SpendBudget;
    MemoryManager_SetFatalHandler(nullptr);
    MemoryManager_SetSystemAllocator(BoundedSystemAlloc, std::free);
}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    for (size_t i = 0; i < g_codes.size(); ++i) seeds.Add("seed" + std::to_string(i) + ".code", g_codes[i].bytes);
    // The writing run ends here: the runtime goes before the leak check at exit.
    qn::End();
    Code_SetBytecodeTable(nullptr);
    VM_ResetForTest();
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return;
    if (!VMBuffer::Check(data, int32_t(size)).empty()) return;
    std::vector<uint8_t> code(data, data + size);
    RunThrough(code, VMLoopChoice::Threaded);
    // Breakpoints may have written into the code: the checking loop gets the input again.
    code.assign(data, data + size);
    RunThrough(code, VMLoopChoice::Checking);
    Fuzz_FreeObjects();
}
