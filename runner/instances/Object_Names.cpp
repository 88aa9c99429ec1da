/*
 * Looks names up in a function-local static map, which is built at the first call that needs it.
 */
#include "runner/instances/Object_Names.h"

#include <map>
#include <string>

namespace {
std::map<int32_t, std::string>& ObjectNames() {
    static std::map<int32_t, std::string> names;
    return names;
}
}  // namespace

const char* Object_GetName(int32_t objectIndex) {
    auto it = ObjectNames().find(objectIndex);
    return it == ObjectNames().end() ? "<undefined>" : it->second.c_str();
}

// A null name is stored as empty text, so the index then counts as known.
void Object_SetName(int32_t objectIndex, const char* name) { ObjectNames()[objectIndex] = name ? name : ""; }
void Object_ClearNames() { ObjectNames().clear(); }
