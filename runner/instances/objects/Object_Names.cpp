/*
 * Finds an object's name in its record first and in a small side table second, so that messages
 * always have a string to print.
 */
#include "runner/instances/objects/Object_Names.h"

#include <map>
#include <string>

#include "runner/instances/objects/Object_Class.h"

namespace {
std::map<int32_t, std::string>& ObjectNames() {
    static std::map<int32_t, std::string> names;
    return names;
}
}  // namespace

// The pointer belongs to the record or the side table, so use it before the name is changed or
// cleared.
const char* Object_GetName(int32_t objectIndex) {
    auto it = ObjectNames().find(objectIndex);
    if (const CObject* object = Object_FindByIndex(objectIndex)) {
        if (object->name != nullptr) return object->name;
        return it == ObjectNames().end() ? "" : it->second.c_str();
    }
    return it == ObjectNames().end() ? "<undefined>" : it->second.c_str();
}

void Object_SetName(int32_t objectIndex, const char* name) { ObjectNames()[objectIndex] = name ? name : ""; }
void Object_ClearNames() { ObjectNames().clear(); }
