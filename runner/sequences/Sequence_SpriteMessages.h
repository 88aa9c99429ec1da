// Sprite messages: the message keyframes of a sequence-based sprite's own sequence, crossed by an
// instance's or a layer sprite element's animation or by a sequence's graphic track. They are
// collected during the step and broadcast after the Step events, like a sequence's messages but
// with "event_type" "sprite event". A room change that ends the step before the dispatch keeps
// them for the next step's. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CSequence;

// Appends the texts of the message keyframes that a head moving from `from` to `to` in `direction`
// crossed (end included), with `id` as their element id. The step is the sequence's playbackSpeed
// (per game frame: divided by gameSpeed when its speed type is 0) times speedFactor when that is
// not 0. Nothing for a null sequence, one without messages, or a head that cannot move.
void Sequence_CollectEventsInRange(const CSequence* sequence, int32_t id, double gameSpeed, float speedFactor,
                                   float direction, float from, float to);
// Broadcasts every collected text, in order: a fresh map in event_data ("event_type" "sprite
// event", "element_id", "message") to the room's playing sequences, then to every object with a
// Broadcast Message event.
void Sequence_DispatchSpriteMessages();
void Sequence_ClearSpriteMessages();
size_t Sequence_PendingSpriteMessageCount();

// One animation step of a sequence-based sprite: the head moves by `step` in its direction, is
// wrapped by the sequence's loop mode (which may turn it round), the frame shown there is put in
// *imageIndex (left alone without a leading sprite-frames track) and the messages crossed are
// collected with `id`. True when the wrap finished the sequence.
bool Sequence_AnimateSpriteHead(const CSequence* sequence, float* head, float* direction, float step, int32_t id,
                                double gameSpeed, float* imageIndex);
// What a sprite's sequence advances by in one step at the given image speed: its playbackSpeed per
// game frame, or per second divided by the game speed; 0 for a game speed of 0.
float Sequence_SpriteHeadStep(const CSequence* sequence, float imageSpeed, double gameSpeed);
