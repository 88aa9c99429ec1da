// The built-in function table: registration, lookup by name, call by index.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Function_Ids.h"
#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

using BuiltinHandler = void (*)(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
// A plain function of one real: what some handlers compute for a real argument. One registered as
// not answering every real (Function_NoteRealHandler) leaves an argument to its handler by answering
// NaN: a caller that runs it calls the handler for a NaN result, so it may answer NaN wherever the
// handler reports, or gives a NaN of its own.
using RealFunction = double (*)(double);

// One row of the table. A name of 64 characters or more does not fit the field with its
// terminator: the field then holds its first 63 characters and the table keeps the whole text
// aside, so lookups, Function_GetRow and Builtin_CurrentName still see the whole name.
struct BuiltinFunctionEntry {
    char name[64];
    BuiltinHandler handler;
    int32_t argumentCount;  // -1: any count
    int32_t id;
};
static_assert(sizeof(BuiltinFunctionEntry) == 80, "rows are 80 bytes in one contiguous table");

// Appends a row (the name is copied, id -1). A later row with an existing name is never found by
// name: the first row wins. A null name registers nothing.
void Function_Add(const char* name, BuiltinHandler handler, int32_t argumentCount);
// Records that handler, called with one real argument for which function(x) is not NaN, sets the
// result to function(x) and does nothing else: no report, no frame, no other state. Compiled code
// then calls function straight for such an argument, skipping the handler unless it answers NaN.
// When function answers every real as the handler does (its NaNs included: everyReal), the
// interpreter calls it straight too.
void Function_NoteRealHandler(BuiltinHandler handler, RealFunction function, bool everyReal = true);
// Gives the first row with exactly that name the new handler; no such row: nothing.
void Function_ReplaceHandler(const char* name, BuiltinHandler handler);
// The callable id of a name: a script (index + FUNCTION_ID_SCRIPT_BASE, the last script of that name),
// an extension function (index + FUNCTION_ID_EXTENSION_BASE), else the first built-in row with
// exactly that name (case-sensitive). Unknown, null or empty: false and -1.
bool Function_FindId(const char* name, int32_t* id);
// Fills the outputs (each may be null) for a registered row; any other index leaves them untouched.
void Function_GetRow(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argumentCount);
// What the built-in reference says of a row (the kit's BuiltinRow carries it): its arguments and
// its result's kind ("x, y, text -> none") and what it does, in one line. Both null when the row's
// registrar gave none; the texts are the registrar's own, never copied.
struct BuiltinDoc {
    const char* signature = nullptr;
    const char* summary = nullptr;
};
void Function_NoteDoc(int32_t index, const char* signature, const char* summary);
BuiltinDoc Function_GetDoc(int32_t index);
int32_t Function_Count();
// Game end: frees the table and empties it.
void Function_FreeTable();

// Calls the built-in of row index with a contiguous copy of the argument values (borrowed: the
// handler never releases them). The result is released and made undefined first. An index that is
// not a registered row is reported and leaves the result undefined. Main thread only. Native
// callers' calls (compiled code's) open no profiler section: only the interpreter's built-in calls
// are sections of their own, which it opens around its call.
RValue* Builtin_CallByIndex(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                            int32_t index, RValue** args);
// As Builtin_CallByIndex, for argument values the caller made for this call alone (numbers made
// into values): nothing else can see them, so the handler reads them where they are, uncopied.
RValue* Builtin_CallByIndexOwnValues(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                                     int32_t index, RValue* values);

// The table as the inline call below reads it; only Function_Table.cpp changes it. Compiled code's
// calls are inline so that a built-in call costs one indirect call and no second argument copy.
namespace builtin_table {
extern BuiltinFunctionEntry* g_rows;
extern int32_t g_rowCount;
// The row being called, -1 when none. A row index rather than a name pointer, so that it can never
// point into a table that has since been reallocated or freed.
extern int32_t g_currentRow;

[[gnu::cold]] void ReportNoRow(int32_t index);

// The handler of row index; null when index is no row.
inline BuiltinHandler HandlerOf(int32_t index) {
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(g_rowCount) ? g_rows[index].handler : nullptr;
}
// The function a handler computes for one real argument, when it was registered as one
// (Function_NoteRealHandler); null for any other handler. A handler is code, so the answer never
// changes: a row whose handler is replaced answers for its new handler.
RealFunction RealFunctionOf(BuiltinHandler handler);
// The same, only for a function recorded as answering every real as its handler does; null for
// one that leaves some to the handler.
RealFunction EveryRealFunctionOf(BuiltinHandler handler);
// Called after a row's handler is replaced and after the table is emptied, for whoever keeps
// handlers read from it (compiled code's links); null when no one does.
inline void (*g_handlersChanged)() = nullptr;

class CurrentRowScope {
public:
    explicit CurrentRowScope(int32_t row) : m_saved(g_currentRow) { g_currentRow = row; }
    ~CurrentRowScope() { g_currentRow = m_saved; }
    CurrentRowScope(const CurrentRowScope&) = delete;
    CurrentRowScope& operator=(const CurrentRowScope&) = delete;

private:
    int32_t m_saved;
};
}  // namespace builtin_table

// As Builtin_CallByIndexOwnValues, for a result that holds nothing to release (no string, array or
// pointer): it is made undefined and the handler runs straight into it.
[[gnu::always_inline]] inline RValue* Builtin_CallByIndexIntoPlainResult(ZKObjectBase* self, ZKObjectBase* other, RValue* result,
                                                  int32_t argc, int32_t index, RValue* values) {
    using namespace builtin_table;
    // Field by field, the widths the handler writes and the caller reads back.
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(g_rowCount) || g_rows[index].handler == nullptr)
        [[unlikely]] {
        ReportNoRow(index);
        return result;
    }
    CurrentRowScope current(index);
    g_rows[index].handler(result, self, other, values == nullptr || argc < 0 ? 0 : argc, values);
    return result;
}

// The name of the built-in being called ("" when none); argument readers put it in their
// messages. Nested calls restore the caller's name, also when a handler throws.
const char* Builtin_CurrentName();
