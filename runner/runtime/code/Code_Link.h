// The compiled code's link record: how the runner finds the compiled code's name tables and code
// table, and how those names are resolved once at load.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;
struct StackTraceFrame;

// A name the compiled code resolves once at load: a function link gets the callable id of its name
// (Function_FindId), a variable link its variable id. Starts, and stays when unknown, at -1.
struct CodeLinkEntry {
    const char* name;
    int32_t id;
};

// The script record of a code table row; its id starts at the script's data-file number and
// becomes the script's callable id when linking finds the row's name.
struct CodeScriptRecord {
    const char* name;
    int32_t reserved;
    int32_t id;
};

using CompiledScriptFunction = RValue* (*)(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                                           RValue** args);
using CompiledEventFunction = void (*)(ZKObjectBase* self, ZKObjectBase* other);

// One row per code entry, in code-entry order.
struct CompiledCodeRow {
    const char* name;
    union {
        CompiledScriptFunction script;
        CompiledEventFunction event;
    } function;
    CodeScriptRecord* script;  // null for code that is not a script
};

// What the compiled code publishes. The arrays stay owned by the compiled code and must outlive
// every link record made from them.
struct CompiledCodeTables {
    CodeLinkEntry** variableLinks;  // variableCount entries
    int32_t variableCount;
    CodeLinkEntry** functionLinks;  // ends with a null entry
    CompiledCodeRow* codeTable;     // codeEntryCount rows
    int32_t codeEntryCount;
};

struct CompiledLinkRecord {
    const void* embeddedData;  // a data file carried inside the compiled code; never set here
    uint32_t embeddedDataSize;
    int32_t variableCount;
    int32_t variableCountCopy;  // the same sum, for the second variable pass
    int32_t codeEntryCount;
    CodeLinkEntry** variableLinks;
    CodeLinkEntry** functionLinks;
    CompiledCodeRow* codeTable;
    StackTraceFrame** stackTraceHead;
};

// Publishes the compiled code's tables (null: there is no compiled code). The pointer is kept.
void Code_SetCompiledTables(const CompiledCodeTables* tables);

// Fills the record from the published tables (all empty when none are published); returns 0.
int32_t Code_InitCompiledLinkTable(CompiledLinkRecord* record);
// Resolves the record's names: variable links through the variable registry, function links
// through Function_FindId (unknown names keep -1), and for every code table row with a script
// record, a positive callable id of the row's name is stored in the script record.
void Code_LinkCompiledCode(const CompiledLinkRecord* record);

// The start-up step after the code chunk: makes the runner's link record (replacing an earlier
// one), fills it, links the names and answers it. The runner owns it until Code_FreeLinkTables.
const CompiledLinkRecord* Code_LoadLinkTables();
// The runner's link record; null before loading and after Code_FreeLinkTables.
const CompiledLinkRecord* Code_GetLinkRecord();
// Game end: frees every path and timeline and the runner's link record.
void Code_FreeLinkTables();
