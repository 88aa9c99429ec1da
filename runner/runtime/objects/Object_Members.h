// Taking one member out of an object's member table (variable_struct_remove).
#pragma once

#include <cstdint>

class ZKObjectBase;

// Removes the member of that id from the object's member table: its value is released and its
// slot given back. False when the table has no such member.
bool Object_RemoveMember(ZKObjectBase* object, int32_t id);
// A number that changes whenever a member is removed from an object while the object lives (its
// slot goes back to the pool): a slot address kept since it last changed is still the member's.
// Inline: the interpreter checks it on every cached local access.
extern uint32_t g_objectMemberRemovalEpoch;
inline uint32_t Object_MemberRemovalEpoch() { return g_objectMemberRemovalEpoch; }

// The member versions (ZKObjectBase::m_memberVersion) come from one count, so no two states of any
// objects' member sets share one: an object whose version is the one a slot was found under still
// has that slot as the same member. After 2^32 versions the count starts again; the removal epoch
// then moves on, so that what was remembered before is not taken as current. Main thread only.
extern uint32_t g_objectMemberVersion;
inline uint32_t Object_NextMemberVersion() {
    if (++g_objectMemberVersion == 0) [[unlikely]] {
        ++g_objectMemberRemovalEpoch;
        ++g_objectMemberVersion;
    }
    return g_objectMemberVersion;
}
