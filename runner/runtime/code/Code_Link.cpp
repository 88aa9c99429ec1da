/*
 * Connects the compiled code's name tables to the runner's ids. Publishing only stores a pointer;
 * loading copies the tables' pointers and counts into one link record, then linking writes each
 * resolved id back into the compiled code's own entries. Publishing therefore has to come before
 * loading, since tables published later are not seen until the next load.
 */
#include "runner/runtime/code/Code_Link.h"

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {
const CompiledCodeTables* g_tables = nullptr;
CompiledLinkRecord* g_record = nullptr;

int32_t FunctionIdOf(const char* name) {
    int32_t id = -1;
    Function_FindId(name, &id);
    return id;
}
}  // namespace

void Code_SetCompiledTables(const CompiledCodeTables* tables) { g_tables = tables; }

// The record is cleared before the check for tables, so with none published its lists are null and
// linking does nothing.
int32_t Code_InitCompiledLinkTable(CompiledLinkRecord* record) {
    *record = CompiledLinkRecord{};
    record->stackTraceHead = &StackTraceHead;
    if (g_tables == nullptr) return 0;
    record->variableCount = g_tables->variableCount;
    record->variableCountCopy = g_tables->variableCount;
    record->codeEntryCount = g_tables->codeEntryCount;
    record->variableLinks = g_tables->variableLinks;
    record->functionLinks = g_tables->functionLinks;
    record->codeTable = g_tables->codeTable;
    return 0;
}

void Code_LinkCompiledCode(const CompiledLinkRecord* record) {
    if (record->variableLinks != nullptr) {
        for (int32_t i = 0; i < record->variableCount; ++i) {
            CodeLinkEntry* entry = record->variableLinks[i];
            if (entry != nullptr) entry->id = Variable_FindAllocName(entry->name);
        }
    }
    if (record->functionLinks != nullptr) {
        // This list has no count: its null entry ends the walk, whereas a null variable link is
        // skipped.
        for (CodeLinkEntry** link = record->functionLinks; *link != nullptr; ++link) {
            (*link)->id = FunctionIdOf((*link)->name);
        }
    }
    if (record->codeTable != nullptr) {
        for (int32_t i = 0; i < record->codeEntryCount; ++i) {
            const CompiledCodeRow& row = record->codeTable[i];
            if (row.script == nullptr) continue;
            const int32_t id = FunctionIdOf(row.name);
            // An unknown name answers -1 and leaves the data-file number in place. A script at
            // index 3 gets 100003.
            if (id > 0) row.script->id = id;
        }
    }
}

const CompiledLinkRecord* Code_LoadLinkTables() {
    // A repeated load refills the same allocation, so pointers handed out earlier stay valid.
    if (g_record == nullptr) g_record = static_cast<CompiledLinkRecord*>(QN_CALLOC(sizeof(CompiledLinkRecord)));
    Code_InitCompiledLinkTable(g_record);
    Code_LinkCompiledCode(g_record);
    return g_record;
}

const CompiledLinkRecord* Code_GetLinkRecord() { return g_record; }

// The code entries' tables are cleared here as well once code entries exist.
void Code_FreeLinkTables() {
    Runtime_Hooks().freeCodeResources();
    QN_FREE(g_record);
    g_record = nullptr;
}
