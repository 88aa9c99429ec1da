/*
 * Keeps the table of playing sequence instances, moves their heads and delivers the messages and
 * moments those heads cross. An update runs as SequenceManager_BeginUpdate, then
 * SequenceInstance_Update per instance, then SequenceManager_EndUpdate; the middle step only
 * queues crossed keyframes, and the last one runs the handlers. Those handlers are game code that
 * may free instances or change sequences, so queued pointers are checked again before use. Sprites
 * share the wrapping and crossing code but have their own queue, which holds copied texts and is
 * sent and cleared by separate calls.
 */
#include "runner/sequences/Sequence_Instance.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sequences/Sequence_Events.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sequences/Sequence_SpriteMessages.h"

namespace {

std::vector<CSequenceInstance*>& InstanceSlots() {
    static std::vector<CSequenceInstance*> slots;
    return slots;
}
// Must equal the number of non-null slots: SequenceManager_CreateInstance grows the table only
// when this count reaches the slot count.
int32_t g_instanceCount = 0;

// Compares pointers only: the object may be gone.
bool InstanceInTable(const CSequenceInstance* instance) {
    if (instance == nullptr) return false;
    for (const CSequenceInstance* slot : InstanceSlots())
        if (slot == instance) return true;
    return false;
}

// The inner fmod keeps the sign of p, so length is added and the remainder taken again: with
// length 10, -3 becomes -3, then 7, and 23 becomes 3, then 13, then 3. The length must be
// positive; callers test it first.
float WrapInto(float p, float length) { return std::fmod(std::fmod(p, length) + length, length); }

struct PendingMessage {
    CKeyframe* keyframe;
    int32_t elementId;
};
// Both pointers are raw and keep nothing alive. SequenceManager_EndUpdate must find the instance
// in the table and the keyframe in its sequence before it follows either.
struct PendingMoment {
    CKeyframe* keyframe;
    CSequenceInstance* instance;
};
std::vector<PendingMessage> g_pendingMessages;
std::vector<PendingMoment> g_pendingMoments;

// The keyframes of the store crossed between two head positions, in the order crossed (a backward
// play walks a range downward).
template <typename Add>
void CollectKeyframesBetween(const CKeyFrameStore* store, const CSequence* sequence, float g, float direction,
                             float from, float to, bool wrapped, Add add) {
    if (store == nullptr || store->GetKeyframeCount() == 0) return;
    if (g == 0 || std::isnan(g)) return;  // a head that cannot move crosses nothing
    // A negative speed is folded into the direction, so the range search gets a positive time per
    // frame: g = -0.5 passes 2.0 and the opposite direction.
    if (g < 0) direction = -direction;
    int32_t firsts[2], lasts[2];
    if (!store->GetKeyframeRanges(sequence->loopMode, 1.0f / std::fabs(g), sequence->length, from, to, direction,
                                  firsts, lasts, true, wrapped))
        return;
    // There can be two ranges, and a negative index marks one as empty. Both ends are included,
    // and the walk goes towards the last index: first 4 and last 2 adds 4, 3, 2.
    for (int r = 0; r < 2; ++r) {
        if (firsts[r] < 0 || lasts[r] < 0) continue;
        const int32_t step = lasts[r] >= firsts[r] ? 1 : -1;
        for (int32_t i = firsts[r];; i += step) {
            if (i >= 0 && i < store->GetKeyframeCount()) add(store->keyframes[size_t(i)]);
            if (i == lasts[r]) break;
        }
    }
}

// The keyframes of the store that the instance's head crossed in this update.
template <typename Add>
void CollectCrossed(const CSequenceInstance* instance, const CSequence* sequence, const CKeyFrameStore* store,
                    double gameSpeed, Add add) {
    // Works out frames per step as the update does: with speed type 0, a speed of 30 at 60 game
    // frames per second gives 0.5. A game speed of 0 gives 0, which collects nothing. The
    // direction passed on is the one left after wrapping, together with the wrapped flag.
    float g = sequence->playbackSpeed;
    if (sequence->playbackSpeedType == 0) g = gameSpeed != 0 ? float(double(sequence->playbackSpeed) / gameSpeed) : 0;
    if (instance->speedScale != 0) g *= instance->speedScale;
    CollectKeyframesBetween(store, sequence, g, instance->headDirection, instance->previousHeadPosition,
                            instance->headPosition, instance->wrapped, add);
}

// A sprite message keeps its texts, not its keyframe: the list outlives a room change, and with it
// perhaps the sprite or sequence that held the keyframe.
struct PendingSpriteMessage {
    std::string text;
    int32_t id;
};
// Filled by Sequence_CollectEventsInRange and emptied only by Sequence_ClearSpriteMessages;
// sending the messages leaves them in the list.
std::vector<PendingSpriteMessage> g_pendingSpriteMessages;

void BroadcastMessage(const char* text, int32_t elementId, const char* eventType = "sequence event") {
    const DsMapNamedValue values[] = {
        {"event_type", 0, eventType}, {"element_id", double(elementId), nullptr}, {"message", 0, text}};
    const int32_t map = DsMap_CreateWith(3, values);
    // The current event data is saved and put back at the end, so a broadcast made from inside
    // another event does not lose that event's map.
    const int32_t saved = DsMap_GetEventData();
    DsMap_SetEventData(map);
    Sequence_PerformCurrentRoomEvent(EVENT_TYPE_OTHER, EVENT_OTHER_BROADCAST);
    Event_DispatchToObjects(EVENT_TYPE_OTHER, EVENT_OTHER_BROADCAST);
    if (map >= 0) DsMap_DestroyByIndex(map);
    // If the saved index equals that of the map just destroyed, -1 is restored, so that the event
    // data does not name a destroyed map.
    DsMap_SetEventData(saved == map ? -1 : saved);
}

// Only the first channel of a moment keyframe counts.
void CallMoment(CKeyframe* keyframe, CSequenceInstance* instance) {
    // A null key needs no test here, because Sequence_CallMember returns on a null holder.
    Sequence_CallMember(keyframe->FirstChannelKey(), "event", instance);
}

}  // namespace

CSequenceInstance::CSequenceInstance() : CSequenceBaseClass(OBJECT_KIND_SEQUENCE_INSTANCE) {
    SequenceInstance_InitScriptClass(this);
}

void CSequenceInstance::DetachWeakRefs() {
    // Sounds and emitters left by an instance that never went through teardown.
    SequenceAudioHooks& audio = SequenceAudio_Hooks();
    // A slot can hold a sound, an emitter, both or neither: -1 means no sound, and a negative
    // number means no emitter.
    for (auto& entry : audioSlots) {
        if (entry.second.sound != -1) audio.stop(entry.second.sound);
        if (entry.second.emitter >= 0) audio.freeEmitter(entry.second.emitter);
    }
    audioSlots.clear();
    instanceSlots.clear();
    ZKObjectBase::DetachWeakRefs();
}

// Passes the mark on to the evaluation nodes and to the keys in the instance slots, which the
// instance holds as plain pointers. This happens only when the base class's Mark returns true. The
// sequence is held by id and is not marked here.
bool CSequenceInstance::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    if (activeTracks != nullptr) activeTracks->AddToMarkList(false);
    for (auto& entry : instanceSlots)
        if (entry.second.key != nullptr) entry.second.key->AddToMarkList(false);
    return true;
}

SequenceWrap Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction) {
    SequenceWrap out;
    if (sequence == nullptr) return out;
    const float L = sequence->length;
    float& p = *head;
    float& d = *direction;
    switch (sequence->loopMode) {
        // One-shot: the head is clamped to an end, but the play finishes only if the direction
        // points out of that end. A new instance at 0 with direction 1 therefore does not finish
        // at once.
        case 0:
            if (p <= 0) {
                p = 0;
                if (d < 0) out.finished = out.wrapped = true;
            } else if (p >= L) {
                p = L;
                if (d > 0) out.finished = out.wrapped = true;
            }
            break;
        case 1:
            // The end itself counts as outside: with length 10, a head at exactly 10 goes to 0 and
            // reports a wrap.
            if (p < 0 || p >= L) {
                if (L > 0) p = WrapInto(p, L);
                out.wrapped = true;
            }
            break;
        case 2:
            if (p < 0 || p >= L) {
                // Without a positive length there is nothing to reflect within: the head stays,
                // as the loop mode leaves it, and the direction is kept.
                if (L > 0) {
                    // Reflects by the number of whole lengths travelled; an odd count means the
                    // way back. With length 10, 12 gives remainder 2 and count 1, so the head is 8
                    // and the direction -1; -3 gives 3 and count 0, so the head is 3 and the
                    // direction 1; 25 gives 5 and count 2, so the head is 5 and the direction 1.
                    const float q = std::fabs(p);
                    p = WrapInto(q, L);
                    if (std::fmod(std::floor(q / L), 2.0f) != 0) {
                        p = L - p;
                        d = -1;
                    } else {
                        d = 1;
                    }
                }
                out.wrapped = true;
            }
            break;
        default:
            break;
    }
    return out;
}

CSequenceInstance* SequenceManager_CreateInstance() {
    std::vector<CSequenceInstance*>& slots = InstanceSlots();
    auto* instance = new CSequenceInstance();
    // Grows only when every slot is taken, through capacities 1, 2, 4, 8. The fifth instance finds
    // four full slots, makes eight and gets id 4.
    if (g_instanceCount == int32_t(slots.size())) slots.resize(slots.empty() ? 1 : slots.size() * 2);
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i] == nullptr) {
            slots[i] = instance;
            instance->id = int32_t(i);
            ++g_instanceCount;
            ObjectContainer_Add(instance);
            return instance;
        }
    return nullptr;  // the count drifted from the slots; the collector takes the unplaced instance
}

CSequenceInstance* SequenceManager_GetInstance(int32_t index) {
    const std::vector<CSequenceInstance*>& slots = InstanceSlots();
    // Slots are reused, so an id kept after its instance was freed can return a newer instance.
    return index >= 0 && size_t(index) < slots.size() ? slots[size_t(index)] : nullptr;
}

void SequenceManager_FreeInstance(CSequenceInstance* instance) {
    if (instance == nullptr) return;
    // Teardown runs while the instance is still in its slot. Once the slot is empty
    // InstanceInTable fails for it, which is how an update in progress and the queued moments
    // notice that it has gone. The object itself is not deleted here.
    SequenceInstance_Release(instance);
    for (CSequenceInstance*& slot : InstanceSlots())
        if (slot == instance) {
            slot = nullptr;
            --g_instanceCount;
            break;
        }
    GCRoots_Remove(instance);
}

int32_t SequenceManager_InstanceCount() { return g_instanceCount; }
// Counts empty slots too, so this is the bound for a walk over ids: with only slots 0 and 3 of
// four in use, the count is 2 and the capacity 4.
int32_t SequenceManager_InstanceCapacity() { return int32_t(InstanceSlots().size()); }

// Does not call SequenceInstance_Release; sounds and emitters still held are given up later in
// DetachWeakRefs. Ids start again from 0 afterwards.
void SequenceManager_FreeAllInstances() {
    std::vector<CSequenceInstance*>& slots = InstanceSlots();
    for (CSequenceInstance*& slot : slots)
        if (slot != nullptr) {
            GCRoots_Remove(slot);
            slot = nullptr;
        }
    slots.clear();
    slots.shrink_to_fit();
    g_instanceCount = 0;
}

void SequenceInstance_Pause(CSequenceInstance* instance) {
    // The paused flag doubles as the guard: a second pause returns before it touches the sounds or
    // links again.
    if (instance == nullptr || instance->paused) return;
    instance->paused = true;
    SequenceInstance_PauseSounds(instance, true);
    SequenceInstance_LinkInstances(instance, false);
}

void SequenceInstance_Resume(CSequenceInstance* instance) {
    if (instance == nullptr || !instance->paused) return;
    instance->paused = false;
    SequenceInstance_PauseSounds(instance, false);
}

bool SequenceInstance_WantsUpdate(const CSequenceInstance* instance, bool forced) {
    if (instance == nullptr) return false;
    // A paused instance still gets its first update, so that its instances and audio are set up;
    // its head stays where it is.
    return forced || ((!instance->paused || !instance->initialised) && !instance->finished);
}

void SequenceInstance_Update(CSequenceInstance* instance, double gameSpeed, int32_t elementId,
                             const SequenceElementPlacement* element) {
    if (instance == nullptr) return;
    // Taken before the head moves, so the step that finishes a play still collects the keyframes
    // it crossed.
    const bool wasPlaying = !instance->paused && !instance->finished;
    instance->wrapped = false;
    CSequence* sequence = SequenceManager_GetSequence(instance->sequenceId);
    if (!instance->initialised) {
        // Set before the set-up runs, because Create events run inside it and an update started
        // from one must not set up a second time.
        instance->initialised = true;
        if (sequence != nullptr) {
            {
                // This scope ends with its block, before the sequence is looked up again, because
                // the second lookup may give another sequence that needs a scope of its own.
                SequenceEvalPathScope scope(sequence);
                SequenceInstance_SetupInstances(instance, sequence->firstTrack, -1, -1,
                                                element != nullptr ? element->layerId : -1);
            }
            // Create events may have freed the instance or changed its sequence.
            if (!InstanceInTable(instance)) return;
            sequence = SequenceManager_GetSequence(instance->sequenceId);
            if (sequence != nullptr) {
                SequenceEvalPathScope scope(sequence);
                SequenceInstance_SetupAudio(instance, sequence->firstTrack);
            }
        }
    }
    if (sequence == nullptr) return;
    SequenceEvalPathScope scope(sequence);
    // Stored even when the head will not move, so a paused instance passes equal positions to the
    // track evaluation.
    instance->previousHeadPosition = instance->headPosition;
    if (!instance->paused && !instance->finished) {
        float step = sequence->playbackSpeed;
        if (sequence->playbackSpeedType == 0) step = gameSpeed != 0 ? float(double(sequence->playbackSpeed) / gameSpeed) : 0;
        // With speed 30 of type 0, a game speed of 60 and scale 1, the head moves 0.5: from 59.75
        // to 60.25, which a loop of length 60 then wraps to 0.25.
        instance->headPosition = instance->speedScale * instance->headDirection * step + instance->headPosition;
    }
    // Runs for paused and finished instances too, so a head that was set outside the length is
    // also brought back by the loop mode.
    const SequenceWrap wrap = Sequence_WrapHeadPosition(sequence, &instance->headPosition, &instance->headDirection);
    instance->wrapped = wrap.wrapped;

    const SequenceElementPlacement plain;
    const SequenceElementPlacement& placement = element != nullptr ? *element : plain;
    Matrix root = Sequence_BuildRootMatrix(sequence, placement);
    SequenceEvalContext context;
    context.instance = instance;
    context.element = &placement;
    context.gameSpeed = gameSpeed;
    Sequence_EvalTracks(sequence, context, &instance->activeTracks, nullptr, &root, nullptr, sequence->firstTrack,
                        instance->headPosition, instance->previousHeadPosition, instance->headDirection, false);

    if (wasPlaying) {
        // Only queued here, as handlers could free instances while the room is still being
        // updated.
        CollectCrossed(instance, sequence, sequence->messageStore, gameSpeed,
                       [&](CKeyframe* k) { g_pendingMessages.push_back({k, elementId}); });
        CollectCrossed(instance, sequence, sequence->momentStore, gameSpeed,
                       [&](CKeyframe* k) { g_pendingMoments.push_back({k, instance}); });
    }
    if (wrap.finished) {
        SequenceInstance_LinkInstances(instance, false);
        SequenceInstance_StopSounds(instance);
    }
    // Assigned rather than only raised: a forced update of a finished instance whose head was set
    // back inside the length clears the flag, and the next update moves it again.
    instance->finished = wrap.finished;
}

void SequenceManager_BeginUpdate() {
    g_pendingMessages.clear();
    g_pendingMoments.clear();
}

void SequenceManager_EndUpdate() {
    // Game code run from here may destroy sequences, elements and instances (and the collector may
    // then free them) or start another update: the texts are taken before any handler runs, and a
    // moment is called only while its instance is still in the table and its keyframe still in
    // that instance's sequence.
    struct Text {
        std::string text;
        int32_t elementId;
    };
    // Copying the texts takes the last look at the message keyframes, so a handler that destroys a
    // sequence cannot leave this loop with dangling keys.
    std::vector<Text> texts;
    for (const PendingMessage& m : g_pendingMessages) {
        const CTrackKeyBase* key = m.keyframe != nullptr ? m.keyframe->FirstChannelKey() : nullptr;
        if (key != nullptr)
            for (const std::string& t : static_cast<const CMessageEventKey*>(key)->events) texts.push_back({t, m.elementId});
    }
    // The moments move into a local list because a handler may start another update, which clears
    // and refills the global one. The clear below is still needed, since a moved-from vector has
    // no promised content.
    const std::vector<PendingMoment> moments = std::move(g_pendingMoments);
    g_pendingMessages.clear();
    g_pendingMoments.clear();
    for (const Text& t : texts) BroadcastMessage(t.text.c_str(), t.elementId);
    for (const PendingMoment& m : moments) {
        // The table test must come before the instance is read. It is repeated for each moment,
        // since an earlier handler may have freed this instance.
        if (m.keyframe == nullptr || !InstanceInTable(m.instance)) continue;
        const CSequence* sequence = SequenceManager_GetSequence(m.instance->sequenceId);
        if (sequence == nullptr || sequence->momentStore == nullptr) continue;
        const std::vector<CKeyframe*>& keyframes = sequence->momentStore->keyframes;
        // The keyframe pointer is only compared here, and followed once it is found in the store.
        if (std::find(keyframes.begin(), keyframes.end(), m.keyframe) == keyframes.end()) continue;
        CallMoment(m.keyframe, m.instance);
    }
}

// ---- sprite messages ----

void Sequence_CollectEventsInRange(const CSequence* sequence, int32_t id, double gameSpeed, float speedFactor,
                                   float direction, float from, float to) {
    if (sequence == nullptr) return;
    float g = sequence->playbackSpeed;
    if (sequence->playbackSpeedType == 0) g = gameSpeed != 0 ? float(double(sequence->playbackSpeed) / gameSpeed) : 0;
    if (speedFactor != 0) g *= speedFactor;
    CollectKeyframesBetween(sequence->messageStore, sequence, g, direction, from, to, false, [&](CKeyframe* k) {
        const CTrackKeyBase* key = k != nullptr ? k->FirstChannelKey() : nullptr;
        // A keyframe without a first channel key has no texts and is skipped.
        if (key == nullptr) return;
        for (const std::string& t : static_cast<const CMessageEventKey*>(key)->events)
            g_pendingSpriteMessages.push_back({t, id});
    });
}

void Sequence_DispatchSpriteMessages() {
    // Handlers may collect again (an animation run from game code): only what was pending now goes.
    const std::vector<PendingSpriteMessage> pending = g_pendingSpriteMessages;
    for (const PendingSpriteMessage& m : pending) BroadcastMessage(m.text.c_str(), m.id, "sprite event");
}

void Sequence_ClearSpriteMessages() { g_pendingSpriteMessages.clear(); }
size_t Sequence_PendingSpriteMessageCount() { return g_pendingSpriteMessages.size(); }

float Sequence_SpriteHeadStep(const CSequence* sequence, float imageSpeed, double gameSpeed) {
    if (sequence == nullptr) return 0;
    // Only type 1 counts the speed per step; other types divide it by the game speed. Speed 30 at
    // game speed 60 with image speed 2 gives 1 frame per step, while type 1 gives 60. A game speed
    // of 0 gives no movement instead of a division by zero.
    const double e = sequence->playbackSpeedType == 1 ? 1.0 : gameSpeed;
    if (e == 0) return 0;
    return float(double(sequence->playbackSpeed) / e * double(imageSpeed));
}

bool Sequence_AnimateSpriteHead(const CSequence* sequence, float* head, float* direction, float step, int32_t id,
                                double gameSpeed, float* imageIndex) {
    if (sequence == nullptr) return false;
    const float from = *head;
    *head = float(double(*head) + double(step) * double(*direction));
    // The way the head travelled: its direction, turned round by a negative step.
    const float movedIn = step < 0 ? -*direction : *direction;
    // Wrapping can turn *direction, so movedIn has to be taken before it. In a ping-pong of length
    // 10, a head at 8 with step 3 reaches 11 and comes back as 9 with direction -1, while movedIn
    // stays 1.
    const SequenceWrap wrap = Sequence_WrapHeadPosition(sequence, head, direction);
    const CSequenceBaseTrack* first = sequence->firstTrack;
    // Only a sprite-frames track in first place sets the image index; otherwise the caller's value
    // is left as it was.
    if (first != nullptr && first->type == SEQ_TRACK_SPRITEFRAMES) *imageIndex = first->GetImageIndex(*head);
    if (sequence->playbackSpeed != 0)
        Sequence_CollectEventsInRange(sequence, id, gameSpeed, sequence->playbackSpeed, movedIn, from, *head);
    return wrap.finished;
}
