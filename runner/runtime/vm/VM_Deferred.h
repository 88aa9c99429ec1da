// What the threaded loop's calls and member reads learn once and check after (VM_Threaded.cpp):
// whether a call site's callee takes the lean way, the deferred frames made whole when anything
// else would look at them, and the member slots and methods a site remembers. Private to
// runner/runtime/vm.
//
// A deferred call's record keeps only what its return needs (VMCallFrame: deferredResume,
// deferredCallerFrame, deferredArgsEnd, savedArgCount, savedSelf, savedCode and profiled); the context and the stack trace describe the innermost whole frame below every deferred
// one. Completing a chain writes each record as VM_EnterLean would have, outermost first.
#pragma once

#include <cstdint>

#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/vm/VM_Internal.h"

class CCode;
class CScriptRef;

// The first lean call of a script call site: whether its callee takes the lean way for argc
// arguments, and what the later calls need of it (its start, its frame's bytes, the room it takes,
// and in op whether its first step reads its arguments alone, VMPrepared::argumentStep).
bool VM_LearnLeanCallee(VMPrepared* in, int32_t argc);

// The deferred frames from innermost down to the context's frame made whole, outermost first. The
// innermost callee runs code with argc arguments and self, and goes on from its instruction at.
void VM_CompleteDeferredChain(VMExecContext* c, VMCallFrame* innermost, CCode* code, int32_t argc,
                              ZKObjectBase* self, const VMPrepared* at);

// The slot the member push last found in object, while it is still that member's; null when the
// site remembers none for it.
inline const RValue* VM_RememberedMember(const VMPrepared* in, const ZKObjectBase* object) {
    const VMMemberCache& m = in->member;
    if (m.object != object || object->m_memberVersion != m.version || m.epoch != Object_MemberRemovalEpoch())
        return nullptr;
    return m.slot;
}
// The object's own slot of the member a whole read would read as its value (no instance built-in,
// no dense member), remembered for the site; null when it has none.
const RValue* VM_FindMember(VMPrepared* in, ZKObjectBase* object, int32_t id);

// The call of the method object that the site's method call made last time, when nothing the call
// depends on has changed since: the callee and, for a bound method, its self (null: the self value's
// object).
inline bool VM_RememberedMethod(const VMPrepared* in, const ZKObjectBase* method) {
    const VMMethodCache& m = in->method;
    return m.method == method && method->m_memberVersion == m.version && m.epoch == Object_MemberRemovalEpoch();
}
// VM_LeanMethod for the site, which remembers the call when the method has no member of its own
// (then neither a declared length nor bound arguments can differ while its version stays), and
// otherwise forgets what it remembered.
bool VM_LearnMethod(VMPrepared* in, CScriptRef* method, int32_t argc, const RValue* selfValue, CCode** code,
                    ZKObjectBase** self);
