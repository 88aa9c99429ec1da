// The built-in function table. Registrars fill it at start-up; compiled code looks each name up
// once and then calls by row index, so the call path does no lookup, no allocation for the usual
// argument counts and takes no lock.
#include "runner/runtime/code/Function_Table.h"

#include <cstring>
#include <vector>

#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Support_SmallBuffer.h"

namespace builtin_table {
BuiltinFunctionEntry* g_rows = nullptr;
int32_t g_rowCount = 0;
int32_t g_currentRow = -1;

void ReportNoRow(int32_t index) { Error_Report("Builtin_CallByIndex :: no built-in function with index %d", index); }

namespace {
struct RealHandler {
    BuiltinHandler handler;
    RealFunction function;
    bool everyReal;
};
// A few dozen at most, and read only while linking.
std::vector<RealHandler>& RealHandlers() {
    static std::vector<RealHandler> handlers;
    return handlers;
}

const RealHandler* KnownRealHandler(BuiltinHandler handler) {
    if (handler == nullptr) return nullptr;
    for (const RealHandler& known : RealHandlers())
        if (known.handler == handler) return &known;
    return nullptr;
}
}  // namespace

RealFunction RealFunctionOf(BuiltinHandler handler) {
    const RealHandler* known = KnownRealHandler(handler);
    return known != nullptr ? known->function : nullptr;
}

RealFunction EveryRealFunctionOf(BuiltinHandler handler) {
    const RealHandler* known = KnownRealHandler(handler);
    return known != nullptr && known->everyReal ? known->function : nullptr;
}
}  // namespace builtin_table

void Function_NoteRealHandler(BuiltinHandler handler, RealFunction function, bool everyReal) {
    if (handler == nullptr || function == nullptr || builtin_table::RealFunctionOf(handler) != nullptr) return;
    builtin_table::RealHandlers().push_back({handler, function, everyReal});
}

using builtin_table::CurrentRowScope;
using builtin_table::g_currentRow;
using builtin_table::g_rowCount;
using builtin_table::g_rows;

namespace {
constexpr int32_t TABLE_GROWTH = 500;
constexpr size_t NAME_FIELD = sizeof(BuiltinFunctionEntry::name);

int32_t g_rowCapacity = 0;

// Whole names of rows whose name did not fit the name field.
struct LongName {
    int32_t row;
    char* text;
};
std::vector<LongName>& LongNames() {
    static std::vector<LongName> names;
    return names;
}

char* CopyText(const char* text, size_t length) {
    char* copy = static_cast<char*>(QN_ALLOC(length + 1));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

const char* RowName(int32_t row) {
    const BuiltinFunctionEntry& entry = g_rows[row];
    // Only a full field can stand for a longer name.
    if (entry.name[NAME_FIELD - 2] != '\0') {
        for (const LongName& name : LongNames()) {
            if (name.row == row) return name.text;
        }
    }
    return entry.name;
}

int32_t FindRow(const char* name) {
    for (int32_t row = 0; row < g_rowCount; ++row) {
        if (std::strcmp(RowName(row), name) == 0) return row;
    }
    return -1;
}

// The rows' reference texts, by row; read only by the reference and its test.
std::vector<BuiltinDoc>& Docs() {
    static std::vector<BuiltinDoc> docs;
    return docs;
}

void GrowTable() {
    g_rowCapacity += TABLE_GROWTH;
    g_rows = static_cast<BuiltinFunctionEntry*>(
        QN_REALLOC(g_rows, static_cast<uint64_t>(g_rowCapacity) * sizeof(BuiltinFunctionEntry)));
}

// The contiguous copy of the arguments: on the stack for the usual counts, from the memory
// manager for long argument lists so that they cannot overflow the stack.
class ArgumentBlock {
public:
    ArgumentBlock(int32_t count, RValue** args) : m_values(count) {
        RValue* values = m_values.Data();
        for (int32_t i = 0; i < count; ++i) {
            const RValue* source = args[i];
            if (source != nullptr) [[likely]] {
                // Field by field: the caller has usually just stored these fields one by one, and
                // loads of the same widths are served straight from those stores.
                values[i].v64 = source->v64;
                values[i].flags = source->flags;
                values[i].kind = source->kind;
            } else {
                values[i] = RValue_MakeUndefined();
            }
        }
    }
    RValue* Values() { return m_values.Data(); }

private:
    ArgumentBuffer<RValue> m_values;
};

bool HoldsSomethingToRelease(const RValue* v) {
    return RValue_IsReferenceKind(v->kind) || RValue_OwnsPointer(v);
}

void MakeUndefined(RValue* v) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

// The result holds a reference: it is released before the call, unless the result slot is also
// one of the arguments; the handler then still reads that argument through its copy, so the
// reference is released only after the call.
RValue* CallReleasingResult(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, int32_t index,
                            RValue** args, RValue* values) {
    RValue previous = *result;
    MakeUndefined(result);
    bool resultIsArgument = false;
    for (int32_t i = 0; i < argc && !resultIsArgument; ++i) resultIsArgument = args[i] == result;
    if (resultIsArgument) {
        HeldValue release(previous);  // also when the handler throws
        return Builtin_CallByIndexIntoPlainResult(self, other, result, argc, index, values);
    }
    RValue_Free(&previous);
    return Builtin_CallByIndexIntoPlainResult(self, other, result, argc, index, values);
}
}  // namespace

void Function_Add(const char* name, BuiltinHandler handler, int32_t argumentCount) {
    if (name == nullptr) return;
    if (g_rowCount == g_rowCapacity) GrowTable();
    const int32_t row = g_rowCount;
    BuiltinFunctionEntry& entry = g_rows[row];
    const size_t length = std::strlen(name);
    if (length < NAME_FIELD) {
        std::memcpy(entry.name, name, length + 1);
    } else {
        std::memcpy(entry.name, name, NAME_FIELD - 1);
        entry.name[NAME_FIELD - 1] = '\0';
        LongNames().push_back(LongName{row, CopyText(name, length)});
    }
    entry.handler = handler;
    entry.argumentCount = argumentCount;
    entry.id = -1;
    ++g_rowCount;
}

void qn::builtin::RegisterBuiltins(std::span<const BuiltinRow> rows) {
    for (const BuiltinRow& row : rows) {
        Function_Add(row.name, row.handler, row.argumentCount);
        if (row.name != nullptr) Function_NoteDoc(g_rowCount - 1, row.signature, row.summary);
        if (row.real != nullptr) Function_NoteRealHandler(row.handler, row.real, row.realAnswersEveryReal);
    }
}

void Function_NoteDoc(int32_t index, const char* signature, const char* summary) {
    if (index < 0 || index >= g_rowCount) return;
    std::vector<BuiltinDoc>& docs = Docs();
    if (docs.size() < size_t(g_rowCount)) docs.resize(size_t(g_rowCount));
    docs[size_t(index)] = BuiltinDoc{signature, summary};
}

BuiltinDoc Function_GetDoc(int32_t index) {
    const std::vector<BuiltinDoc>& docs = Docs();
    return index >= 0 && size_t(index) < docs.size() && index < g_rowCount ? docs[size_t(index)] : BuiltinDoc{};
}

void Function_ReplaceHandler(const char* name, BuiltinHandler handler) {
    if (name == nullptr) return;
    const int32_t row = FindRow(name);
    if (row < 0) return;
    g_rows[row].handler = handler;
    if (builtin_table::g_handlersChanged != nullptr) builtin_table::g_handlersChanged();
}

bool Function_FindId(const char* name, int32_t* id) {
    int32_t found = -1;
    if (name != nullptr && name[0] != '\0') {
        int32_t index = Script_FindByName(name);
        if (index >= 0) {
            found = index + FUNCTION_ID_SCRIPT_BASE;
        } else if ((index = Runtime_Hooks().findExtensionFunction(name)) >= 0) {
            found = index + FUNCTION_ID_EXTENSION_BASE;
        } else {
            found = FindRow(name);
        }
    }
    if (id != nullptr) *id = found;
    return found >= 0;
}

void Function_GetRow(int32_t index, const char** name, BuiltinHandler* handler, int32_t* argumentCount) {
    if (index < 0 || index >= g_rowCount) return;
    if (name != nullptr) *name = RowName(index);
    if (handler != nullptr) *handler = g_rows[index].handler;
    if (argumentCount != nullptr) *argumentCount = g_rows[index].argumentCount;
}

int32_t Function_Count() { return g_rowCount; }

void Function_FreeTable() {
    for (LongName& name : LongNames()) QN_FREE(name.text);
    LongNames().clear();
    QN_FREE(g_rows);
    g_rows = nullptr;
    g_rowCount = 0;
    Docs().clear();
    g_rowCapacity = 0;
    if (builtin_table::g_handlersChanged != nullptr) builtin_table::g_handlersChanged();
}

RValue* Builtin_CallByIndex(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                            int32_t index, RValue** args) {
    if (args == nullptr || argc < 0) argc = 0;
    // The copy comes first: the result slot may be one of the arguments.
    ArgumentBlock arguments(argc, args);
    if (HoldsSomethingToRelease(result)) [[unlikely]] {
        return CallReleasingResult(self, other, result, argc, index, args, arguments.Values());
    }
    return Builtin_CallByIndexIntoPlainResult(self, other, result, argc, index, arguments.Values());
}

RValue* Builtin_CallByIndexOwnValues(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                                     int32_t index, RValue* values) {
    if (values == nullptr || argc < 0) argc = 0;
    if (HoldsSomethingToRelease(result)) [[unlikely]] {
        RValue previous = *result;
        MakeUndefined(result);
        RValue_Free(&previous);
    }
    return Builtin_CallByIndexIntoPlainResult(self, other, result, argc, index, values);
}

const char* Builtin_CurrentName() {
    if (g_currentRow < 0 || g_currentRow >= g_rowCount) return "";
    return RowName(g_currentRow);
}
