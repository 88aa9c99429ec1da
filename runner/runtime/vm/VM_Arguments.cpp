// The Arguments object of a call whose code entry asks for one. It lives in member 0 of the call's
// locals struct, so a function made inside that call (whose locals link to these) finds the call's
// arguments by counting scopes outwards.
#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/vm/VM_Internal.h"

namespace {

// Variable ids start far above it: no local variable takes this member.
constexpr int32_t LOCALS_ARGUMENTS_MEMBER = 0;

}  // namespace

void VM_PutArgumentsObject(ZKObjectBase* locals, CScriptRef* function, int32_t argc, const RValue* args) {
    GCTempRootScope root(locals);
    HeldValue arguments;
    Arguments_Create(&arguments.value, function, argc, args, false);
    locals->SetObjectMember(LOCALS_ARGUMENTS_MEMBER, arguments.value.pObj, 0);
}

void VM_GiveArgumentsObject(VMExecContext* c, CScriptRef* function) {
    if (c->code == nullptr || (c->code->m_flags & BYTECODE_FLAG_ARGUMENTS) == 0 || c->locals == nullptr) return;
    VM_PutArgumentsObject(c->locals, function, c->argCount, c->args);
    // A function made inside this call may hold its locals past the return: the collector frees them.
    c->localsBorrowed = 1;
}

ZKObjectBase* VM_EnclosingArgumentStore(const VMExecContext* c, int32_t depth) {
    ZKObjectBase* scope = VM_HeapLocals(const_cast<VMExecContext*>(c));
    for (int32_t i = 0; i < depth && scope != nullptr; ++i) scope = scope->m_prototype;
    if (scope == nullptr) return nullptr;
    const RValue* member = scope->FindOwnSlot(LOCALS_ARGUMENTS_MEMBER);
    if (member == nullptr || RValue_Kind(member) != VALUE_OBJECT || !Object_HasClassName(member->pObj, "Arguments"))
        return nullptr;
    ZKObjectBase* store = Object_ElementStore(member->pObj);
    return store != nullptr && store->m_denseMembers != nullptr ? store : nullptr;
}
