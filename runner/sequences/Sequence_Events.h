// A sequence's event members (event_create, event_step ... event_broadcast_message) hold methods
// that run for each of its playing instances, with the sequence instance as self, at the moments
// the matching object events run. Only a method value is ever called; the method's bound self is
// dropped first, so it runs on the instance it is called for. Members that hold anything else do
// nothing. Main thread only.
#pragma once

#include <cstdint>

class CSequenceBaseClass;
class CSequenceInstance;

// Calls the member `name` of holder (a sequence or a moment key) with the instance as self, no
// arguments, the result dropped; nothing unless the member holds a method.
void Sequence_CallMember(CSequenceBaseClass* holder, const char* name, CSequenceInstance* instance);

// The member an event pair reaches on one instance: create (0), destroy (1), clean-up (12) and the
// three steps (3, sub-kinds 0/1/2); null for any other pair.
const char* Sequence_InstanceEventMember(int32_t kind, int32_t subKind);
// The member an event pair reaches on a room's playing instances: the three steps, and the other
// events 75 (async system) and 76 (broadcast message); null for any other pair.
const char* Sequence_RoomEventMember(int32_t kind, int32_t subKind);

// Runs the pair's member of the instance's sequence; nothing for a null instance, a sequence id
// that names nothing, or a pair without a member.
void Sequence_PerformInstanceEvent(CSequenceInstance* instance, int32_t kind, int32_t subKind);

// The room's playing sequences receive an event (the room floor installs who that is; by default
// no one does). Broadcast messages go through it before the objects get them.
using SequenceRoomEventHook = void (*)(int32_t kind, int32_t subKind);
void Sequence_SetRoomEventHook(SequenceRoomEventHook hook);
void Sequence_PerformCurrentRoomEvent(int32_t kind, int32_t subKind);
