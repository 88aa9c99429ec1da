#include "runner/runtime/kit/Script_Kit_Start.h"

#include <algorithm>
#include <cstring>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM.h"

namespace qn {

namespace {

bool g_started = false;

std::vector<const char*> RegisteredNames() {
    std::vector<const char*> names;
    for (const CompiledFunction* f = Kit_FirstCompiled(); f != nullptr; f = f->NextFunction()) names.push_back(f->Name());
    std::sort(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    names.erase(std::unique(names.begin(), names.end(), [](const char* a, const char* b) { return std::strcmp(a, b) == 0; }),
                names.end());
    return names;
}

void RegisterInternalBuiltinsOnce() {
    int32_t id = -1;
    if (!Function_FindId("@@NewQNLObject@@", &id)) Intrinsic_RegisterBuiltins();
}

// The global struct and the object container, born in the oldest generation as the data file's
// reader makes them. The container is a member of the global struct: that is what keeps it, and
// so everything it holds, reachable.
void MakeGlobalObjects() {
    GC_SetBirthGeneration(GC_OLDEST_GENERATION);
    ZKObjectBase* global = Variable_CreateGlobalObject();
    auto* container = new GCObjectContainer(0);
    ObjectContainer_Set(container);
    const RValue held = RValue_MakeObject(container);
    global->SetVariable(Variable_GetOrAddId(nullptr, "ObjectContainer"), ARRAY_INDEX_WHOLE, &held);
    GC_SetBirthGeneration(0);
}

void FillScriptTable(const std::vector<const char*>& codeEntries) {
    for (const char* name : codeEntries) {
        if (!Script_NameStartsWith(name, SCRIPT_NAME_PREFIX)) continue;
        const CompiledFunction* f = Kit_FindCompiled(name);
        Script_Add(name, f != nullptr && f->IsConstructor());
    }
}

void MakeCodeEntries(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t position = Code_AddEntry(i, false);
        CCode* code = Code_GetEntry(position);
        const int32_t script = code != nullptr ? Script_FindByName(code->m_name) : -1;
        if (script >= 0) Script_GetData(script)->code = code;
    }
}

void RunGlobalScripts(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        CCode* code = Code_GetEntry(i);
        if (code == nullptr || !Script_NameStartsWith(code->m_name, GLOBAL_SCRIPT_NAME_PREFIX)) continue;
        Value ignored;
        Code_Execute(nullptr, nullptr, code, ignored.Ptr());
    }
}

}  // namespace

int32_t Start(const StartOptions& options) {
    End();
    const std::vector<const char*> codeEntries = options.codeEntries.empty() ? RegisteredNames() : options.codeEntries;
    const int32_t count = int32_t(codeEntries.size());

    RegisterInternalBuiltinsOnce();
    VM_Install();
    MakeGlobalObjects();
    FillScriptTable(codeEntries);
    const int32_t problems = Kit_LinkAll(codeEntries.data(), count);
    MakeCodeEntries(count);
    if (options.releaseThread) GC_StartThread();
    g_started = true;
    if (options.runGlobalScripts) RunGlobalScripts(count);
    return problems;
}

void End() {
    if (!g_started) return;
    g_started = false;
    Kit_UnlinkAll();
    Code_FreeEntries();
    Code_FreeLinkTables();
    Script_FreeAll();
    GC_FullCollect();
    GC_Shutdown();
    // The referenced sets still name what the game held (the global struct's arrays and their
    // elements): they would keep it reachable, and marked, through every later game.
    GC_Reset();
    // With the roots let go nothing is reachable: a last whole collection frees it, so the next
    // game starts from an empty object table instead of carrying this one's objects along.
    GC_FullCollect();
}

bool IsStarted() { return g_started; }

}  // namespace qn
