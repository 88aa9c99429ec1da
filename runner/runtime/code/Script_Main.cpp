#include "runner/runtime/code/Script_Main.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {
// Records are held by pointer so that a record handed out stays put while the table grows.
std::vector<CScript*>& Scripts() {
    static std::vector<CScript*> scripts;
    return scripts;
}

// Compiled function -> lowest position bound to it. Every method made from a compiled function
// asks which script it belongs to, so the answer must not cost a walk of the whole table.
std::unordered_map<CompiledScriptFunction, int32_t>& FunctionIndex() {
    static std::unordered_map<CompiledScriptFunction, int32_t> index;
    return index;
}

// Name -> last position of that name. Compiled code that links a script inside a function (a
// constructor naming itself) looks it up on every call, so the answer must not be a walk with a
// text comparison per script. Keys view the records' own copies of the names.
std::unordered_map<std::string_view, int32_t>& NameIndex() {
    static std::unordered_map<std::string_view, int32_t> index;
    return index;
}
}  // namespace

int32_t Script_Add(const char* name, bool constructor) {
    if (name == nullptr) return -1;
    std::vector<CScript*>& scripts = Scripts();
    const size_t length = std::strlen(name);
    char* copy = static_cast<char*>(QN_ALLOC(length + 1));
    std::memcpy(copy, name, length + 1);
    const int32_t position = static_cast<int32_t>(scripts.size());
    CScript* script = new CScript{copy, constructor ? (position | SCRIPT_INDEX_CONSTRUCTOR) : position};
    scripts.push_back(script);
    // A later script of the same name is the one found, as a search from the end finds it.
    NameIndex()[std::string_view(copy, length)] = position;
    return position;
}

int32_t Script_FindByName(const char* name) {
    if (name == nullptr) return -1;
    const auto& byName = NameIndex();
    const auto found = byName.find(std::string_view(name));
    return found == byName.end() ? -1 : found->second;
}

int32_t Script_GetCount() { return static_cast<int32_t>(Scripts().size()); }

CScript* Script_GetData(int32_t index) {
    const std::vector<CScript*>& scripts = Scripts();
    if (index < 0 || static_cast<size_t>(index) >= scripts.size()) return nullptr;
    return scripts[static_cast<size_t>(index)];
}

void Script_SetFunction(int32_t index, CompiledScriptFunction function) {
    CScript* script = Script_GetData(index);
    if (script == nullptr) return;
    auto& byFunction = FunctionIndex();
    CompiledScriptFunction previous = script->function;
    script->function = function;
    if (previous != nullptr) {
        // The old function may now belong to another script or to none: find its lowest again.
        byFunction.erase(previous);
        for (int32_t i = 0; i < Script_GetCount(); ++i) {
            if (Scripts()[size_t(i)]->function == previous) {
                byFunction.emplace(previous, i);
                break;
            }
        }
    }
    if (function == nullptr) return;
    auto found = byFunction.find(function);
    if (found == byFunction.end() || found->second > index) byFunction[function] = index;
}

CScript* Script_FindByFunction(CompiledScriptFunction function) {
    if (function == nullptr) return nullptr;
    const auto& byFunction = FunctionIndex();
    const auto found = byFunction.find(function);
    return found == byFunction.end() ? nullptr : Script_GetData(found->second);
}

CScript* Script_FindByCodeIndex(int32_t codeIndex) {
    for (CScript* script : Scripts())
        if (script->code != nullptr && script->code->m_index == codeIndex) return script;
    return nullptr;
}

void Script_FreeAll() {
    std::vector<CScript*>& scripts = Scripts();
    for (CScript* script : scripts) {
        QN_FREE(const_cast<char*>(script->name));
        delete script;
    }
    scripts.clear();
    FunctionIndex().clear();
    NameIndex().clear();
}
