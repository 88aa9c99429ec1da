// A sequence instance: one playing copy of a sequence asset, made for a sequence element of a room
// layer. Each step the room's update advances its head by the sequence's speed, then wraps it by
// the sequence's loop mode: a one-shot play stops at an end and finishes, a loop wraps round, a
// ping-pong reflects and turns the direction.
//
// Instances live in their own table (slot = id, first free slot reused, capacity doubling) and
// are kept alive through the object container while they sit in it. After the advance the tracks
// are evaluated into the instance's evaluation nodes (Sequence_Eval.h), which move the instances
// it drives and start its sounds. Main thread only.
#pragma once

#include <cstdint>

#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Objects.h"

class CSequenceInstance : public CSequenceBaseClass {
public:
    CSequenceInstance();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void DetachWeakRefs() override;

    int32_t id = -1;
    int32_t sequenceId = -1;
    float headPosition = 0;
    float previousHeadPosition = 0;
    float headDirection = 1;
    float speedScale = 1;
    float volume = 1;
    bool paused = false;
    bool finished = false;
    bool initialised = false;
    bool wrapped = false;
    int32_t elementIdCache = -1;
    TrackEvalNode* activeTracks = nullptr;  // the root evaluation nodes
    SequenceAudioSlotMap audioSlots;
    SequenceInstanceSlotMap instanceSlots;
};

// The script class ("SequenceInstance"); set up by the constructor.
void SequenceInstance_InitScriptClass(CSequenceInstance* instance);
void SequenceInstance_ForgetScriptClass();
// What the room floor answers for a sequence instance.
struct SequenceInstanceHooks {
    // The id of the current room's layer element that plays the instance; -1 when none.
    int32_t (*findElement)(CSequenceInstance* instance) = nullptr;
};
SequenceInstanceHooks& SequenceInstance_Hooks();

struct SequenceWrap {
    bool finished = false;
    bool wrapped = false;
};
// Applies the sequence's loop mode to a head that has just moved; nothing for a null sequence.
SequenceWrap Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction);

// A new instance in the first free slot of the instance table; null when it cannot be placed.
CSequenceInstance* SequenceManager_CreateInstance();
// Null for a negative index, one at or beyond the capacity, or an empty slot.
CSequenceInstance* SequenceManager_GetInstance(int32_t index);
// Empties the instance's slot and lets the collector have it; nothing for null.
void SequenceManager_FreeInstance(CSequenceInstance* instance);
int32_t SequenceManager_InstanceCount();
int32_t SequenceManager_InstanceCapacity();
// Game end: every instance leaves the table for the collector.
void SequenceManager_FreeAllInstances();

// Set-up passes: make the instances of the instance keys (filter -1 matches no key, so only what
// is missing is made; filter -3 or an object index overrides matching keys with the binding: an
// instance id > 9999 drives that instance, anything else names the object to make) and the
// emitters of the audio keys. The sequence must be on the evaluation path.
void SequenceInstance_SetupInstances(CSequenceInstance* instance, CSequenceBaseTrack* first, int32_t filter,
                                     int32_t binding, int32_t layerId);
void SequenceInstance_SetupAudio(CSequenceInstance* instance, CSequenceBaseTrack* first);
// Sets or clears in_sequence and the sequence link of every instance the slots hold.
void SequenceInstance_LinkInstances(CSequenceInstance* instance, bool on);
void SequenceInstance_StopSounds(CSequenceInstance* instance);
void SequenceInstance_PauseSounds(CSequenceInstance* instance, bool pause);
// Teardown: driven instances are unflagged and unlinked (destroyed when the sequence made them),
// sounds stopped and emitters freed.
void SequenceInstance_Release(CSequenceInstance* instance);

void SequenceInstance_Pause(CSequenceInstance* instance);
void SequenceInstance_Resume(CSequenceInstance* instance);

// Whether this step's update takes the instance: a playing or never-set-up instance that has not
// finished, or any instance whose element was moved (forced).
bool SequenceInstance_WantsUpdate(const CSequenceInstance* instance, bool forced);
// One step of one instance: set up once, then (when its sequence exists) keep the previous head,
// advance unless paused or finished, and wrap. gameSpeed is the game's frames per second. When the
// instance was playing at the start of the update, the message and moment keyframes its head
// crossed are kept (messages with the element id) for SequenceManager_EndUpdate.
// `element` is the placement of the layer element that plays it (null: a plain placement).
void SequenceInstance_Update(CSequenceInstance* instance, double gameSpeed, int32_t elementId = -1,
                             const SequenceElementPlacement* element = nullptr);

// The update of a room's sequences starts with empty pending lists ...
void SequenceManager_BeginUpdate();
// ... and ends by broadcasting the crossed messages, then calling the crossed moments, in the
// order they were collected. Each message text goes out with a fresh map in event_data
// ("event_type" "sequence event", "element_id", "message") to every instance whose object has a
// Broadcast Message event; each moment's "event" method runs with the sequence instance as self.
void SequenceManager_EndUpdate();
