// The threaded loop's slow halves: learning a call site's callee, completing deferred frames, and
// finding the members and methods the sites remember (VM_Deferred.h).
#include "runner/runtime/vm/VM_Deferred.h"

#include <vector>

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/vm/VM_Fast.h"
#include "runner/runtime/vm/VM_Frame.h"

bool VM_LearnLeanCallee(VMPrepared* in, int32_t argc) {
    auto* named = static_cast<CScript*>(in->callee);
    if (in->leanCall != 0 || named == nullptr || !VM_LeanCallee(named->code, argc)) return false;
    const VMBuffer* buffer = named->code->m_byteCode;
    const int64_t frame = int64_t(ARGUMENT_SLOT) * buffer->m_localCount + int64_t(sizeof(VMCallFrame));
    if (frame + VM_STACK_MARGIN > VM_STACK_MAX_BYTES) return false;
    in->calleeCode = named->code;
    in->calleeEntry = buffer->m_handlers + VM_LeanStart(named->code, buffer);
    in->calleeLocals = buffer->m_localCount;
    in->calleeFrame = int32_t(frame);
    in->calleeRoom = int32_t(frame + VM_STACK_MARGIN);
    in->op = in->calleeEntry->argumentStep != ARGUMENT_STEP_NONE ? 1 : 0;
    in->leanCall = 1;
    return true;
}

void VM_CompleteDeferredChain(VMExecContext* c, VMCallFrame* innermost, CCode* code, int32_t argc,
                              ZKObjectBase* self, const VMPrepared* at) {
    // Main thread only, and nothing here runs script code.
    static std::vector<VMCallFrame*> chain;
    chain.clear();
    for (auto* record = innermost; reinterpret_cast<uint8_t*>(record) != c->frame;
         record = reinterpret_cast<VMCallFrame*>(record->deferredCallerFrame))
        chain.push_back(record);
    for (size_t k = chain.size(); k-- > 0;) {
        VMCallFrame* record = chain[k];
        // The record's callee: the innermost one's is the loop's; any other's is what the record of
        // the call it made kept of its caller (read before that record is written in turn).
        CCode* calleeCode = code;
        int32_t calleeArgc = argc;
        ZKObjectBase* calleeSelf = self;
        if (k > 0) {
            const VMCallFrame* inner = chain[k - 1];
            calleeCode = inner->savedCode;
            calleeArgc = inner->savedArgCount;
            calleeSelf = inner->savedSelf;
        }
        uint8_t* calleeArgs = record->deferredArgsEnd - ARGUMENT_SLOT * size_t(calleeArgc);
        // Where the caller stood: its call instruction, as the call's handler would have left it.
        const VMPrepared* call = record->deferredResume - 1;
        c->instruction = call->offset;
        c->pc = call->nextOffset;
        c->next = int32_t(record->deferredResume - c->handlers);
        const int32_t profiled = record->profiled;
        VM_WriteLeanRecord(c, calleeCode, calleeCode->m_byteCode, record, calleeArgs, calleeArgc);
        record->profiled = profiled;
        // A deferred callee's local slots carry no tags (only the forms read them): a whole frame's
        // do.
        uint8_t* locals = reinterpret_cast<uint8_t*>(record + 1);
        for (int32_t k = 0; k < calleeCode->m_byteCode->m_localCount; ++k) VM_SetValueTags(c, locals + ARGUMENT_SLOT * k);
        // A method runs with its own self, as the call of a method sets it.
        if (calleeSelf != c->self) {
            c->self = calleeSelf;
            CurrentArrayOwner = calleeSelf;
        }
    }
    c->next = int32_t(at - c->handlers);
    c->pc = at->offset;
}

const RValue* VM_FindMember(VMPrepared* in, ZKObjectBase* object, int32_t id) {
    if (object->ObjectKind() == OBJECT_KIND_INSTANCE && Variable_IsInstanceBuiltIn(id)) return nullptr;
    // A dense member's array may move: it is read, not remembered.
    if (object->m_denseMembers != nullptr && id >= 0 && id < object->m_denseCount) return &object->m_denseMembers[id];
    const RValue* slot = object->FindOwnSlot(id);
    if (slot != nullptr) in->member = VMMemberCache{object, object->m_memberVersion, Object_MemberRemovalEpoch(), slot};
    return slot;
}

bool VM_LearnMethod(VMPrepared* in, CScriptRef* method, int32_t argc, const RValue* selfValue, CCode** code,
                    ZKObjectBase** self) {
    in->method.method = nullptr;
    if (!VM_LeanMethod(method, argc, selfValue, code, self)) return false;
    // The fields VM_LeanMethod reads are the method's from when it was made; its members (a declared
    // length, bound arguments) are none while its version says it has none.
    if (method->m_members == nullptr || method->m_members->Count() == 0)
        in->method = VMMethodCache{method,
                                   method->m_memberVersion,
                                   Object_MemberRemovalEpoch(),
                                   *code,
                                   method->IsBound() ? method->m_boundSelf.pObj : nullptr,
                                   (*code)->m_byteCode->m_handlers + VM_LeanStart(*code, (*code)->m_byteCode),
                                   (*code)->m_byteCode->m_localCount};
    return true;
}
