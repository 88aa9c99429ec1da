#include "runner/instances/step/Script_Perform.h"

#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/Error_Flags.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/script_objects/Method.h"

namespace {
int32_t Position(int32_t index) { return index >= FUNCTION_ID_SCRIPT_BASE ? index - FUNCTION_ID_SCRIPT_BASE : index; }

CScript* Find(int32_t index) {
    CScript* script = Script_GetData(Position(index));
    return script != nullptr && script->name != nullptr && script->name[0] != '\0' ? script : nullptr;
}
// The function bound to the script's name, else the one its code entry's row names (a script
// stored under a name of its own still runs its code entry's function).
CompiledScriptFunction FunctionOf(const CScript* script) {
    if (script->function != nullptr) return script->function;
    const CCode* code = script->code;
    if (code == nullptr || code->m_compiledRow == nullptr || !code->IsScript()) return nullptr;
    return code->m_compiledRow->function.script;
}

bool HasBytecode(const CScript* script) {
    return FunctionOf(script) == nullptr && script->code != nullptr && script->code->HasBytecode();
}
}  // namespace

bool Script_Exists(int32_t index) { return Find(index) != nullptr; }

bool Script_HasCode(int32_t index) {
    const CScript* script = Find(index);
    return script != nullptr && (FunctionOf(script) != nullptr || HasBytecode(script));
}

const char* Script_GetName(int32_t index) {
    const CScript* script = Find(index);
    if (script == nullptr) return "<undefined>";
    return Script_NameStartsWith(script->name, SCRIPT_NAME_PREFIX) ? script->name + SCRIPT_NAME_PREFIX.size()
                                                                     : script->name;
}

int32_t Script_FindByScriptName(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = Script_GetCount() - 1; i >= 0; --i) {
        const CScript* script = Find(i);
        if (script == nullptr) continue;
        const bool prefixed = Script_NameStartsWith(script->name, SCRIPT_NAME_PREFIX) &&
                              std::strcmp(script->name + SCRIPT_NAME_PREFIX.size(), name) == 0;
        if (prefixed || std::strcmp(script->name, name) == 0) return i + FUNCTION_ID_SCRIPT_BASE;
    }
    return -1;
}

int32_t Script_Count() { return Script_GetCount(); }

bool Script_Perform(int32_t index, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* result,
                    RValue* args) {
    const CScript* script = Find(index);
    if (script == nullptr) return false;
    const CompiledScriptFunction function = FunctionOf(script);
    const bool bytecode = HasBytecode(script);
    if (function == nullptr && !bytecode) return false;
    if (args == nullptr || argc < 0) argc = 0;
    // Both kinds take their arguments as an array of pointers.
    std::vector<RValue*> pointers(static_cast<size_t>(argc));
    for (int32_t i = 0; i < argc; ++i) pointers[size_t(i)] = &args[i];
    if (bytecode) {
        // The script's id as the callee runs its code entry on the interpreter, as a direct call of
        // the script from compiled code does.
        const RValue callee = RValue_MakeReal(double(Position(index) + FUNCTION_ID_SCRIPT_BASE));
        const uint32_t reports = Error_ReportCount();
        qn::RunEntry([&] { Method_Call(self, other, result, argc, pointers.data(), &callee); });
        if (Error_ReportCount() == reports) return true;
        // The caller that reports the failure names the script it called.
        const std::string named = std::string("In script ") + Script_GetName(index) + ":\n" + Error_LastText();
        Error_SetLastText(named.c_str());
        return false;
    }
    // Into a result released first, as a compiled function takes it.
    qn::RunEntry([&] { qn::detail::RunScriptFunction(function, self, other, *result, argc, pointers.data()); });
    return true;
}
