/*
 * Turns event pairs into the names of sequence members and calls the methods those members hold.
 * Sequence_PerformInstanceEvent finds the sequence through the instance's id, picks a name with
 * Sequence_InstanceEventMember and passes both to Sequence_CallMember, where a null name ends the
 * call. Room events go through one replaceable hook instead, shared by the whole program, which
 * starts as an empty function so that it can be called without a null test.
 */
#include "runner/sequences/Sequence_Events.h"

#include "runner/instances/events/Event_Kinds.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

void NoRoomEvent(int32_t, int32_t) {}
SequenceRoomEventHook g_roomEvent = NoRoomEvent;

const char* StepMember(int32_t subKind) {
    switch (subKind) {
        case 0: return "event_step";
        case 1: return "event_step_begin";
        case 2: return "event_step_end";
        default: return nullptr;
    }
}

}  // namespace

void Sequence_CallMember(CSequenceBaseClass* holder, const char* name, CSequenceInstance* instance) {
    if (holder == nullptr || name == nullptr) return;
    const RValue* member = holder->FindOwnSlot(Variable_FindId(holder, name));
    if (member == nullptr || RValue_Kind(member) != VALUE_OBJECT || member->pObj == nullptr || !member->pObj->IsMethod())
        return;
    auto* method = static_cast<CScriptRef*>(member->pObj);
    // The old bound self is freed before it is overwritten. The unset value stays on the method
    // object after the call, since nothing here puts the old one back.
    RValue_Free(&method->m_boundSelf);
    method->m_boundSelf = RValue_MakeUnset();
    RValue result = RValue_MakeUndefined();
    Function_Call(instance, instance, &result, method, 0, nullptr);
    RValue_Free(&result);
}

const char* Sequence_InstanceEventMember(int32_t kind, int32_t subKind) {
    switch (kind) {
        case EVENT_TYPE_CREATE: return "event_create";
        case EVENT_TYPE_DESTROY: return "event_destroy";
        case EVENT_TYPE_CLEANUP: return "event_clean_up";
        case EVENT_TYPE_STEP: return StepMember(subKind);
        default: return nullptr;
    }
}

const char* Sequence_RoomEventMember(int32_t kind, int32_t subKind) {
    if (kind == EVENT_TYPE_STEP) return StepMember(subKind);
    if (kind == EVENT_TYPE_OTHER && subKind == ASYNC_EVENT_SYSTEM) return "event_async_system";
    if (kind == EVENT_TYPE_OTHER && subKind == EVENT_OTHER_BROADCAST) return "event_broadcast_message";
    return nullptr;
}

void Sequence_PerformInstanceEvent(CSequenceInstance* instance, int32_t kind, int32_t subKind) {
    if (instance == nullptr) return;
    CSequence* sequence = SequenceManager_GetSequence(instance->sequenceId);
    if (sequence == nullptr) return;
    // A pair without a member gives a null name, which Sequence_CallMember ignores: a step with
    // sub-kind 2 reaches "event_step_end", one with sub-kind 3 nothing.
    Sequence_CallMember(sequence, Sequence_InstanceEventMember(kind, subKind), instance);
}

// A null hook puts the empty function back, so g_roomEvent is never null.
void Sequence_SetRoomEventHook(SequenceRoomEventHook hook) { g_roomEvent = hook != nullptr ? hook : NoRoomEvent; }
void Sequence_PerformCurrentRoomEvent(int32_t kind, int32_t subKind) { g_roomEvent(kind, subKind); }
