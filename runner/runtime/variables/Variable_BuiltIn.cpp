/*
 * Keeps the built-in variables in one fixed table, with a name map that turns a name into a row
 * index. Registration appends a row or fills a reserved one; reads and writes then go straight to
 * the row by index and call its function pointers. Instance rows must be registered first, then
 * the mark set, then the global rows, because an id is classed only by comparing it with the mark.
 */
#include "runner/runtime/variables/Variable_BuiltIn.h"

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"

namespace {

constexpr int32_t kNameMapSlots = 128;

struct BuiltInRegistry {
    // A fixed array, so rows never move and the pointers given out by Variable_GetBuiltInRow stay
    // valid as more rows are added.
    BuiltinVariableEntry rows[BUILTIN_VARIABLE_MAX] = {};
    int32_t count = 0;
    int32_t instanceMark = -1;  // -1: not marked yet
    // Keys are the rows' own name copies.
    CHashMap<const char*, int32_t>* names = nullptr;
};

// Built on the first call, so it is ready however early in start-up a subsystem registers.
BuiltInRegistry& Registry() {
    static BuiltInRegistry registry;
    return registry;
}

// Made on first use, which also covers registering again after Variable_FreeBuiltIns has set the
// pointer to null.
CHashMap<const char*, int32_t>& NameMap() {
    BuiltInRegistry& r = Registry();
    if (r.names == nullptr) r.names = new CHashMap<const char*, int32_t>(kNameMapSlots);
    return *r.names;
}

// A reserved row's subsystem has not registered yet: it reads undefined, visibly nothing.
bool ReservedRowGetter(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeUndefined();
    return true;
}

}  // namespace

int32_t Variable_ReserveBuiltIn(const char* name) {
    // The getter's address is itself the sign of a reserved row; Variable_IsReservedBuiltIn
    // compares against it, so no separate flag is kept.
    return Variable_RegisterBuiltIn(name, ReservedRowGetter, nullptr, false);
}

bool Variable_IsReservedBuiltIn(int32_t index) {
    const BuiltinVariableEntry* row = Variable_GetBuiltInRow(index);
    return row != nullptr && row->getter == ReservedRowGetter;
}

int32_t Variable_RegisterBuiltIn(const char* name, BuiltInGetter getter, BuiltInSetter setter, bool canSet) {
    return Variable_RegisterBuiltIn(name, nullptr, getter, setter, canSet);
}

int32_t Variable_RegisterBuiltIn(const char* name, const char* summary, BuiltInGetter getter, BuiltInSetter setter,
                                 bool canSet) {
    BuiltInRegistry& r = Registry();
    if (name != nullptr && getter != ReservedRowGetter) {
        const int32_t reserved = Variable_FindBuiltIn(name);
        // An unknown name gives -1, for which this test is false, so no check of its own is
        // needed.
        if (Variable_IsReservedBuiltIn(reserved)) {
            // The row is filled in place: its index, name and map entry stay as they were, and
            // this works even when the table is full.
            BuiltinVariableEntry& row = r.rows[reserved];
            row.getter = getter;
            row.setter = setter;
            row.canSet = canSet && setter != nullptr;
            row.summary = summary;
            return reserved;
        }
    }
    if (r.count >= BUILTIN_VARIABLE_MAX) {
        // The start-up message box is not available here; the console line carries the same text.
        MainConsole->Printf("INTERNAL ERROR: Adding too many variables\n");
        return -1;
    }
    // Tested before count goes up, so a refused name uses no row.
    if (name == nullptr || name[0] == '\0') return -1;
    const int32_t index = r.count++;
    BuiltinVariableEntry& row = r.rows[index];
    QN_FREE(row.name);
    row.name = String_Duplicate(name);
    row.getter = getter;
    row.setter = setter;
    row.canSet = canSet && setter != nullptr;
    row.summary = summary;
    NameMap().Insert(row.name, index);
    return index;
}

int32_t Variable_FindBuiltIn(const char* name) {
    if (name == nullptr) return -1;
    return NameMap().FindValue(name, -1);
}

const BuiltinVariableEntry* Variable_GetBuiltInRow(int32_t index) {
    BuiltInRegistry& r = Registry();
    if (index < 0 || index >= r.count) return nullptr;
    return &r.rows[index];
}

const char* Variable_BuiltInName(int32_t index) {
    const BuiltinVariableEntry* row = Variable_GetBuiltInRow(index);
    return row != nullptr ? row->name : "<unknown built-in variable>";
}

int32_t Variable_BuiltInCount() { return Registry().count; }

// Takes the present count as the border: after 40 registrations the mark is 40, so ids 0 to 39 are
// instance built-ins and id 40 is not.
void Variable_MarkInstanceBuiltIns() { Registry().instanceMark = Registry().count; }

int32_t Variable_InstanceBuiltInMark() {
    const BuiltInRegistry& r = Registry();
    return r.instanceMark < 0 ? r.count : r.instanceMark;
}

bool Variable_IsInstanceBuiltIn(int32_t id) {
    return id >= 0 && id <= BUILTIN_VARIABLE_ID_LIMIT && id < Variable_InstanceBuiltInMark();
}

bool Variable_GetBuiltIn(ZKObjectBase* instance, int32_t index, int32_t arrayIndex, RValue* result) {
    // Game code reads built-ins in its tightest loops: the result is released only when it holds
    // something, and the row is found without a call.
    const uint32_t kind = RValue_Kind(result);
    // Only these kinds are released; a result of another kind is simply overwritten, which spares
    // the call for plain numbers.
    if (kind == VALUE_STRING || kind == VALUE_ARRAY || kind == VALUE_PTR) RValue_Free(result);
    *result = RValue_MakeUnset();
    const BuiltInRegistry& r = Registry();
    if (index < 0 || index >= r.count || index > BUILTIN_VARIABLE_ID_LIMIT) return false;
    const BuiltInGetter getter = r.rows[index].getter;
    if (getter == nullptr) return false;
    return getter(instance, arrayIndex, result);
}

bool Variable_SetBuiltIn(ZKObjectBase* instance, int32_t index, int32_t arrayIndex, RValue* value) {
    const BuiltInRegistry& r = Registry();
    if (index < 0 || index >= r.count || index > BUILTIN_VARIABLE_ID_LIMIT) return false;
    const BuiltinVariableEntry& row = r.rows[index];
    // Registration stores canSet as true only together with a setter, so this one test also
    // guarantees that the call below has a function to go to.
    if (!row.canSet) return false;
    return row.setter(instance, arrayIndex, value);
}

void Variable_FreeBuiltIns() {
    BuiltInRegistry& r = Registry();
    // The map goes before the names, since its keys point at the rows' name copies freed in the
    // loop.
    delete r.names;
    r.names = nullptr;
    for (BuiltinVariableEntry& row : r.rows) {
        QN_FREE(row.name);
        row = BuiltinVariableEntry{};
    }
    // With the count at 0 and the mark at -1, the next registration starts again at index 0 and
    // its rows count as instance built-ins until marked.
    r.count = 0;
    r.instanceMark = -1;
    Variable_FreeGlobalFlags();
}
