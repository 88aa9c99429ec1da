// Function statics: every script function has at most one static struct, made on first use and
// kept for the rest of the run. Constructed structs take it as their prototype, so static members
// are read through every struct a constructor made.
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"

namespace {

constexpr uint32_t TO_STRING_FLAGS = FLAG_CONFIGURABLE | FLAG_WRITABLE;

// Copies every member of source except the marker into target by variable id, overwriting.
void CopyMembers(ZKObjectBase* target, ZKObjectBase* source) {
    if (source == nullptr || source->m_members == nullptr || source == target) return;
    GCTempRootScope root(target);
    for (auto& entry : *source->m_members) {
        if (entry.k == STATICS_MARKER_ID) continue;
        RValue* slot = target->GetMapVarSlot(entry.k);
        // The source table is not touched while it is walked: only the target grows.
        RValue_Assign(slot, entry.v);
    }
}

}  // namespace

ZKObjectBase* Struct_CreateStatics() {
    ZKObjectBase* statics = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    statics->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    statics->m_prototype = nullptr;
    statics->m_className = "[[Method]]";
    statics->m_getOwnProperty = ObjectHooks_Plain().getOwnProperty;
    ObjectContainer_Add(statics);
    statics->AddObject("toString", Function_CreateNative(Struct_ToText, 0, false), TO_STRING_FLAGS);
    return statics;
}

ZKObjectBase* Script_GetStatics(CScript* script) {
    if (script == nullptr) return nullptr;
    // A script and its code entry share one static struct, whichever of them made it first.
    if (script->staticStruct == nullptr && script->code != nullptr) script->staticStruct = script->code->m_staticStruct;
    if (script->staticStruct == nullptr) script->staticStruct = Struct_CreateStatics();
    if (script->code != nullptr) script->code->m_staticStruct = script->staticStruct;
    return script->staticStruct;
}

ZKObjectBase* Code_GetFunctionStatics(int32_t functionId) {
    if (functionId < FUNCTION_ID_SCRIPT_BASE) return nullptr;
    const int32_t index = functionId - FUNCTION_ID_SCRIPT_BASE;
    if (CScript* script = Script_GetData(index)) return Script_GetStatics(script);
    // Code that is no script (a nested function of the interpreter) keeps its statics on its entry.
    for (CCode* code = Code_FirstEntry(); code != nullptr; code = code->m_next)
        if (code->m_index == index) return code->GetStaticStruct();
    return nullptr;
}

void Statics_Inherit(ZKObjectBase* self, ZKObjectBase* own, ZKObjectBase* parent) {
    if (own == nullptr) return;
    GCTempRootScope root(own);
    CopyMembers(own, parent);
    if (self != nullptr) self->m_prototype = own;
}

void Statics_CopyForInterpreter(ZKObjectBase* self, int32_t scriptId) {
    if (self == nullptr) return;
    if (scriptId >= FUNCTION_ID_SCRIPT_BASE) scriptId -= FUNCTION_ID_SCRIPT_BASE;
    const CScript* script = Script_GetData(scriptId);
    ZKObjectBase* source = nullptr;
    if (script != nullptr) source = script->code != nullptr ? script->code->m_staticStruct : script->staticStruct;
    ZKObjectBase* target = self->m_prototype;
    if (source == nullptr || target == nullptr || target->FindOwnSlot(STATICS_MARKER_ID) != nullptr) return;
    CopyMembers(target, source);
}
