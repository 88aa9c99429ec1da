/*
 * Keeps the script records in one growing vector, where a record's place is the number callers
 * pass around. Script_Add copies the name and appends, the lookups search or index the vector, and
 * Script_FreeAll releases names and records together, after which pointers handed out earlier are
 * invalid and positions start again at 0.
 */
#include "runner/instances/Script_Main.h"

#include <cstring>
#include <vector>

#include "runner/runtime/MemoryManager.h"

namespace {
// Records are held by pointer so that a record handed out stays put while the table grows.
std::vector<CScript*>& Scripts() {
    static std::vector<CScript*> scripts;
    return scripts;
}
}  // namespace

int32_t Script_Add(const char* name, bool constructor) {
    if (name == nullptr) return -1;
    std::vector<CScript*>& scripts = Scripts();
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(QN_ALLOC(length + 1));
    std::memcpy(copy, name, length + 1);
    const int32_t position = static_cast<int32_t>(scripts.size());
    // A constructor at position 5 gets index 0x80000005, which is negative as int32_t; the caller
    // still receives plain 5.
    CScript* script = new CScript{copy, constructor ? (position | SCRIPT_INDEX_CONSTRUCTOR) : position};
    scripts.push_back(script);
    return position;
}

int32_t Script_FindByName(const char* name) {
    if (name == nullptr) return -1;
    const std::vector<CScript*>& scripts = Scripts();
    // Going backwards makes the latest of several equal names win; testing before the decrement
    // lets the unsigned counter stop at 0.
    for (size_t i = scripts.size(); i-- > 0;) {
        if (std::strcmp(scripts[i]->name, name) == 0) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t Script_GetCount() { return static_cast<int32_t>(Scripts().size()); }

CScript* Script_GetData(int32_t index) {
    const std::vector<CScript*>& scripts = Scripts();
    if (index < 0 || static_cast<size_t>(index) >= scripts.size()) return nullptr;
    return scripts[static_cast<size_t>(index)];
}

void Script_FreeAll() {
    std::vector<CScript*>& scripts = Scripts();
    for (CScript* script : scripts) {
        // The name goes first, since its pointer is lost with the record.
        QN_FREE(const_cast<char*>(script->name));
        delete script;
    }
    scripts.clear();
}
