#include "runner/runtime/variables/Variable_Names.h"

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

constexpr int32_t kStartCapacity = 8;
constexpr int32_t kGrowStep = 8;
constexpr int32_t kNameMapSlots = 128;

// A growable list of owned name copies; a position may be empty (null).
struct NameList {
    int32_t capacity = 0;
    int32_t count = 0;
    char** items = nullptr;
    int32_t filled = 0;  // every position below it holds a name

    void Init(int32_t initialCapacity) {
        Free();
        if (initialCapacity <= 0) return;
        items = static_cast<char**>(QN_CALLOC(uint64_t(initialCapacity) * sizeof(char*)));
        capacity = initialCapacity;
    }

    void Free() {
        for (int32_t i = 0; i < count; ++i) QN_FREE(items[i]);
        QN_FREE(items);
        items = nullptr;
        capacity = count = filled = 0;
    }

    // Stores a copy at the end, growing when full; answers the position. It grows by the step or
    // by half again, whichever is more, so that adding n names moves the list O(log n) times.
    int32_t Append(const char* name) {
        if (count == capacity) {
            const int32_t grown = capacity + (capacity / 2 > kGrowStep ? capacity / 2 : kGrowStep);
            items = static_cast<char**>(QN_REALLOC(items, uint64_t(grown) * sizeof(char*)));
            for (int32_t i = capacity; i < grown; ++i) items[i] = nullptr;
            capacity = grown;
        }
        items[count] = String_Duplicate(name);
        return count++;
    }

    // Stores a copy at the first empty position below the count, else at the end. The search
    // starts where the last one ended, since positions once filled stay filled: a run of new
    // names costs one pass over the list, not one per name.
    int32_t AddAtFirstEmpty(const char* name) {
        for (; filled < count; ++filled) {
            if (items[filled] == nullptr) {
                items[filled] = String_Duplicate(name);
                return filled++;
            }
        }
        const int32_t position = Append(name);
        filled = count;
        return position;
    }

    int32_t FindEqual(const char* name) const {
        for (int32_t i = 0; i < count; ++i)
            if (items[i] != nullptr && String_Equals(items[i], name)) return i;
        return -1;
    }

    const char* At(int32_t i) const { return i >= 0 && i < count ? items[i] : nullptr; }
};

using NameMap = CHashMap<const char*, int32_t>;

// The map owns its key copies: a replaced or cleared entry frees its key.
void FreeMapKey(const char** key, NameMap::Element*) { QN_FREE(const_cast<char*>(*key)); }

NameMap* NewNameMap() {
    NameMap* map = new NameMap(kNameMapSlots);
    map->SetDispose(&FreeMapKey);
    return map;
}

void DeleteNameMap(NameMap* map) {
    if (map == nullptr) return;
    map->Clear();
    delete map;
}

struct NameTables {
    NameList globals;
    NameList instances;
    NameList legacyInstances;
    NameMap* map = nullptr;
    bool newFormat = true;

    NameTables() {
        globals.Init(kStartCapacity);
        instances.Init(kStartCapacity);
        map = NewNameMap();
    }
};

NameTables* g_tables = nullptr;

NameTables& Tables() {
    if (g_tables == nullptr) g_tables = new NameTables;
    return *g_tables;
}

// Changes with every change of the name map, so that callers may cache a lookup.
uint32_t g_mapVersion = 0;

void MapInsert(const char* name, int32_t id) {
    Tables().map->Insert(String_Duplicate(name), id);
    ++g_mapVersion;
}

}  // namespace

void Variable_InitTables(int32_t globalCapacity, int32_t instanceCapacity) {
    NameTables& t = Tables();
    t.globals.Init(globalCapacity);
    t.instances.Init(instanceCapacity);
    DeleteNameMap(t.map);
    t.map = NewNameMap();
}

int32_t Variable_FindAllocName(const char* name) {
    if (name == nullptr) return -1;
    NameTables& t = Tables();
    const int32_t global = t.globals.FindEqual(name);
    if (global >= 0) return global;
    const int32_t known = t.map->FindValue(name, -1);
    if (known >= 0) return known;
    const int32_t builtIn = Variable_FindBuiltIn(name);
    if (builtIn >= 0) return builtIn;
    const int32_t id = t.instances.Append(name) + VARIABLE_ID_INSTANCE_BASE;
    MapInsert(name, id);
    return id;
}

int32_t Variable_FindAllocInstanceName(const char* name) {
    if (name == nullptr) return -1;
    const int32_t builtIn = Variable_FindBuiltIn(name);
    if (builtIn >= 0) return builtIn;
    NameList& legacy = Tables().legacyInstances;
    int32_t position = legacy.FindEqual(name);
    if (position < 0) position = legacy.Append(name);
    return position + VARIABLE_ID_INSTANCE_BASE;
}

int32_t Variable_GetOrAddId(ZKObjectBase*, const char* name) {
    if (name == nullptr) return -1;
    NameTables& t = Tables();
    const int32_t known = t.map->FindValue(name, -1);
    if (known >= 0) return known;
    const int32_t builtIn = Variable_FindBuiltIn(name);
    if (builtIn >= 0) return builtIn;
    const int32_t id = t.instances.AddAtFirstEmpty(name) + VARIABLE_ID_INSTANCE_BASE;
    MapInsert(name, id);
    return id;
}

int32_t Variable_FindIdOnly(const char* name) {
    if (name == nullptr) return -1;
    return Tables().map->FindValue(name, -1);
}

int32_t Variable_FindId(ZKObjectBase*, const char* name) { return Variable_FindIdOnly(name); }

int32_t Variable_FindIdOfKind(const char* name, int32_t kind) {
    if (name == nullptr) return -1;
    const int32_t builtIn = Variable_FindBuiltIn(name);
    if (builtIn >= 0) return builtIn;
    if (kind == 0 || kind == 1 || kind == 2 || kind == 4) return Variable_FindIdOnly(name);
    return -1;
}

void Variable_AddName(const char* name, int32_t id) {
    if (name == nullptr) return;
    MapInsert(name, id);
}

const char* Variable_GetName(int32_t id) {
    if (id < VARIABLE_ID_INSTANCE_BASE) return Variable_BuiltInName(id);
    const NameTables& t = Tables();
    const NameList& list = t.newFormat ? t.instances : t.legacyInstances;
    const char* name = list.At(id - VARIABLE_ID_INSTANCE_BASE);
    return name != nullptr ? name : "<unknown variable>";
}

int32_t Variable_AddGlobalName(const char* name) {
    if (name == nullptr) return -1;
    return Tables().globals.AddAtFirstEmpty(name);
}

int32_t Variable_GlobalCount() { return Tables().globals.count; }
const char* Variable_GlobalName(int32_t index) { return Tables().globals.At(index); }
int32_t Variable_InstanceNameCount() { return Tables().instances.count; }

void Variable_SetNewFormat(bool newer) { Tables().newFormat = newer; }
bool Variable_IsNewFormat() { return Tables().newFormat; }

uint32_t Variable_NameMapVersion() { return g_mapVersion; }

void Variable_FreeTables() {
    ++g_mapVersion;
    if (g_tables == nullptr) return;
    g_tables->globals.Free();
    g_tables->instances.Free();
    g_tables->legacyInstances.Free();
    DeleteNameMap(g_tables->map);
    delete g_tables;
    g_tables = nullptr;
}
