/*
 * Makes, keeps and runs the code entries. Code_AddEntry builds a CCode, whose constructor binds it
 * to a compiled row or, failing that, to published bytecode, and Code_Execute later picks the way
 * to run it from what was bound. The link record and the bytecode table must therefore be in place
 * before entries are made, as nothing here binds an entry again. The table owns its entries by
 * position, while a separate linked list holds each entry from construction to destruction.
 */
#include "runner/runtime/code/Code_Entry.h"

#include <cstring>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/vm/VM.h"

namespace {

// The array and the list are counted apart: count includes the null slots made for index -1,
// listCount only real entries, including those made outside the table.
struct CodeTable {
    CCode** entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    CCode* listHead = nullptr;
    int32_t listCount = 0;
};

CodeTable& Table() {
    static CodeTable table;
    return table;
}

constexpr uint32_t INDEX_FLAG = 0x80000000u;

// Grows by half, rounded up: 10 becomes 15 and 1 becomes 2. The first size is the larger of the
// compiled and bytecode entry counts, so loading a game need not grow the array again.
bool Grow(CodeTable& t) {
    int64_t capacity = (int64_t(t.capacity) * 3 + 1) / 2;
    if (capacity == 0) {
        const CompiledLinkRecord* record = Code_GetLinkRecord();
        capacity = record != nullptr ? record->codeEntryCount : 0;
        const BytecodeTable* bytecode = Code_GetBytecodeTable();
        if (bytecode != nullptr && int64_t(bytecode->entries.size()) > capacity) capacity = int64_t(bytecode->entries.size());
    }
    // With neither table present the first size would be 0; this makes room for at least one more
    // slot.
    if (capacity <= t.count) capacity = int64_t(t.count) + 1;
    if (capacity > INT32_MAX) return false;
    auto* grown = static_cast<CCode**>(QN_REALLOC(t.entries, uint64_t(capacity) * sizeof(CCode*)));
    if (grown == nullptr) return false;
    t.entries = grown;
    t.capacity = int32_t(capacity);
    return true;
}

// The row must not be null; Code_Execute tests that. An event gives no value, so result is left
// untouched for one.
void RunCompiled(ZKObjectBase* self, ZKObjectBase* other, const CCode* code, RValue* result) {
    const CompiledCodeRow* row = code->m_compiledRow;
    if (code->IsScript()) {
        if (row->function.script == nullptr) return;
        // A script always needs somewhere to put its result; the scratch value takes it when the
        // caller wants none.
        qn::Value scratch;
        RValue* into = result != nullptr ? result : scratch.Ptr();
        // Into a result released first, as a compiled function takes it.
        qn::RunEntry([&] { qn::detail::RunScriptFunction(row->function.script, self, other, *into, 0, nullptr); });
    } else if (row->function.event != nullptr) {
        qn::RunEntry([&] { row->function.event(self, other); });
    }
}

// True when the row has the function its convention calls.
bool RowHasFunction(const CompiledCodeRow* row, bool script) {
    if (row == nullptr) return false;
    return script ? row->function.script != nullptr : row->function.event != nullptr;
}

const BytecodeTable* g_bytecodeTable = nullptr;

}  // namespace

void Code_SetBytecodeTable(const BytecodeTable* table) { g_bytecodeTable = table; }
const BytecodeTable* Code_GetBytecodeTable() { return g_bytecodeTable; }

// A record without size or code block counts as no record, so callers need no further test before
// using the block.
const BytecodeEntryRecord* Code_BytecodeRecord(int32_t codeIndex) {
    const BytecodeTable* table = g_bytecodeTable;
    if (table == nullptr || codeIndex < 0 || size_t(codeIndex) >= table->entries.size()) return nullptr;
    const BytecodeEntryRecord& record = table->entries[size_t(codeIndex)];
    return record.size > 0 && record.code != nullptr ? &record : nullptr;
}

CCode::CCode(int32_t index, bool creatorFlag) {
    // Index 0x80000005 becomes entry 5 marked as a constructor. With bit 31 gone m_index cannot be
    // negative, so the row lookup needs only the upper bound.
    m_index = int32_t(uint32_t(index) & ~INDEX_FLAG);
    if ((uint32_t(index) & INDEX_FLAG) != 0) m_flags |= CODE_FLAG_CONSTRUCTOR;
    const CompiledLinkRecord* record = Code_GetLinkRecord();
    if (record != nullptr && record->codeTable != nullptr && m_index < record->codeEntryCount) {
        m_compiledRow = &record->codeTable[m_index];
        m_name = m_compiledRow->name;
        m_isScript = Script_CodeEntryRunsAsScript(m_name) ? 1 : 0;
    }
    // A compiled function wins: bytecode runs only where the executable has none.
    if (!RowHasFunction(m_compiledRow, IsScript())) BindBytecode(m_index);
    m_kind = creatorFlag ? CODE_KIND_CODE_ALT : CODE_KIND_CODE;
    CodeTable& t = Table();
    m_next = t.listHead;
    t.listHead = this;
    ++t.listCount;
}

void CCode::BindBytecode(int32_t index) {
    const BytecodeEntryRecord* record = Code_BytecodeRecord(index);
    if (record == nullptr) return;
    // A row without a function may have been set above. It has to go, because Code_Execute tests
    // the row before the bytecode and would otherwise never reach the interpreter.
    m_compiledRow = nullptr;
    m_name = record->name;
    m_isScript = Script_CodeEntryRunsAsScript(m_name) ? 1 : 0;
    // The table owns the code: several entries may share one block.
    m_byteCode = new VMBuffer(record->code, record->size, record->locals, record->argumentWord & 0x1FFF, false);
    m_offset = record->offset;
    m_locals = record->locals;
    m_arguments = record->argumentWord & 0x1FFF;
    // Adds to the flags, keeping the constructor bit set earlier. An argument word of 0x6002 gives
    // 2 arguments and flags 3: an Arguments object, and locals left alone.
    m_flags |= int32_t(record->argumentWord >> 13);
    m_debugInfo = record->lines;
    if (record->source != nullptr) {
        m_codeText = record->source;
        m_codeTextCopy = record->source;
    }
}

CCode::~CCode() {
    delete m_byteCode;
    RValue_Free(&m_constant);
    if (m_detached) return;
    CodeTable& t = Table();
    // Walks the links themselves rather than the entries, so removing the head needs no case of
    // its own.
    for (CCode** link = &t.listHead; *link != nullptr; link = &(*link)->m_next) {
        if (*link != this) continue;
        *link = m_next;
        --t.listCount;
        return;
    }
}

ZKObjectBase* CCode::GetStaticStruct() {
    if (m_staticStruct == nullptr) m_staticStruct = Code_CreateStaticStruct();
    return m_staticStruct;
}

// ---- the code table ----

int32_t Code_AddEntry(int32_t index, bool creatorFlag) {
    CodeTable& t = Table();
    if (t.count + 1 > t.capacity && !Grow(t)) return -1;
    // The test for -1 must come before the constructor, which would strip bit 31 and take it for
    // index 0x7FFFFFFF. The slot is used up either way, so positions stay in step with the calls.
    t.entries[t.count] = index == -1 ? nullptr : new CCode(index, creatorFlag);
    return t.count++;
}

// Null means either a position outside the table or a slot added for index -1.
CCode* Code_GetEntry(int32_t position) {
    const CodeTable& t = Table();
    return position >= 0 && position < t.count ? t.entries[position] : nullptr;
}

int32_t Code_EntryCount() { return Table().count; }
CCode* Code_FirstEntry() { return Table().listHead; }
int32_t Code_ListCount() { return Table().listCount; }

void Code_FreeEntries() {
    CodeTable& t = Table();
    // Each destructor takes its entry off the list as well. Resetting the fields lets a next game
    // start from an empty table.
    for (int32_t i = 0; i < t.count; ++i) delete t.entries[i];
    QN_FREE(t.entries);
    t.entries = nullptr;
    t.count = 0;
    t.capacity = 0;
}

// ---- running ----

bool Code_Execute(ZKObjectBase* self, ZKObjectBase* other, CCode* code, RValue* result, int32_t /*argument*/) {
    // True does not mean that code ran: a null entry, and one bound to nothing, answer the same.
    if (Runtime_Settings().oldExec || code == nullptr) return true;
    Error_ClearSuppressedError();
    const ProfileSection section(PROFILE_KIND_CODE, uint32_t(code->m_index));
    // The kind is tested first, so a constant entry yields its constant even if a row or bytecode
    // is bound to it.
    if (code->m_kind == CODE_KIND_CONSTANT) {
        if (result != nullptr) RValue_Assign(result, &code->m_constant);
    } else if (code->m_compiledRow != nullptr) {
        RunCompiled(self, other, code, result);
    } else if (code->HasBytecode()) {
        qn::RunEntry([&] { VM_ExecCode(code, self, other, result, nullptr, 0, nullptr); });
    }
    return true;
}

bool Code_ExecuteReportingError(ZKObjectBase* self, ZKObjectBase* other, CCode* code, RValue* result,
                                int32_t argument) {
    return Code_Execute(self, other, code, result, argument);
}

bool Code_ExecuteOrErrorString(ZKObjectBase* self, ZKObjectBase* other, CCode* code, RValue* result,
                               int32_t argument) {
    return Code_Execute(self, other, code, result, argument);
}

ZKObjectBase* Code_CreateStaticStruct() { return Struct_CreateStatics(); }

void Code_ShutdownStub() {}

// Word 0x40030000 has bit 30 set and type 3, so its operand takes 8 bytes and the next instruction
// starts 12 bytes on.
int32_t Code_InstructionSize(uint32_t instruction) {
    if ((instruction & 0x40000000u) == 0) return 0;
    switch ((instruction >> 16) & 0xF) {
        case 0:
        case 3:
            return 8;
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 7:
            return 4;
        default:
            return 0;
    }
}
