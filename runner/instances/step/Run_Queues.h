// The main loop's pending instance lists: instances whose activation, object or depth changed
// while events ran, and particle systems waiting for a layer. Events only queue; UpdateActiveLists
// applies the queues after every step phase and after each round of room events, so no list an
// event is walking changes under it.
#pragma once

#include <cstdint>

class CInstance;

// Marks an instance queued for an object change.
constexpr uint32_t INSTANCE_OBJECT_CHANGED = 0x40000;

// Queue an instance whose object changed (marking it) or whose depth changed; each instance once.
void Run_QueueObjectChange(CInstance* instance);
void Run_QueueDepthChange(CInstance* instance);
// Queue a particle system for placement on a layer.
void Run_QueueParticleSystem(int32_t system);

// Applies every queue in order: activation changes, object changes, depth changes, particle
// systems; then the audio refresh when asked. Nothing is applied to a room without a current room
// except that the queues are emptied.
void UpdateActiveLists();

// Removes the instance from the activation, depth and object-change lists; instance destruction
// calls it. An instance in the activation list also leaves the room's lists.
void Run_RemoveInstanceFromQueues(CInstance* instance);
// Removes every occurrence, keeping the others' order; true when one was there.
struct InstanceList;
bool InstanceQueue_Remove(InstanceList* list, const CInstance* instance);

// Seams the step calls: placing queued particle systems on layers (the room floor installs it) and
// refreshing the audio layer's sound list when it asks. Both default to nothing. The audio layer
// installs no refresh: its sound lists (the audio groups' members) are built from the sound table
// once at preparation, and the table does not change afterwards (streams and buffer sounds keep
// tables of their own), so no list ever goes stale.
void Run_SetParticlePlacement(void (*place)(int32_t system));
void Run_SetAudioRefresh(bool (*refreshWanted)(), void (*refresh)());

// Pending counts, for tests.
int32_t Run_PendingObjectChanges();
int32_t Run_PendingDepthChanges();
