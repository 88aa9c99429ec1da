/*
 * Walks a sequence's tracks at one head position, fills a tree of reusable evaluation nodes with
 * parameters and matrices, and applies the outcome to sounds, driven instances and sprite
 * messages. Sequence_EvalTracks enters EvalTrackList, which recurses into child tracks and,
 * through EvalSequenceTrack, into nested sequences. Each node takes its own parameters first, then
 * its local matrix, its parent's values and the world matrix that audio and instance tracks need.
 * A shared path records the objects the walk is inside; audio and instance slots are keyed by it,
 * so its scopes must open in a fixed order.
 */
#include "runner/sequences/Sequence_Eval.h"

#include <algorithm>
#include <cmath>

#include "runner/audio/Audio_Main.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/runtime/collector/GC.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sequences/Sequence_SpriteMessages.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

std::vector<const void*>& EvalPath() {
    static std::vector<const void*> path;
    return path;
}

void MarkNodeRef(ZKObjectBase* object) {
    if (object != nullptr) object->AddToMarkList(false);
}

Matrix TranslateMatrix(float x, float y) {
    Matrix m = Matrix_Identity();
    m[12] = x;
    m[13] = y;
    return m;
}

}  // namespace

// ---- nodes ----

TrackEvalNode::TrackEvalNode() : CSequenceBaseClass(OBJECT_KIND_EVAL_NODE) { SequenceEvalNode_InitScriptClass(this); }

// The collected objects a node points to have to be marked here, or the collector may free them
// while the node still refers to them. parent is left unmarked; nodes are reached downwards,
// through children and next.
bool TrackEvalNode::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    MarkNodeRef(track);
    MarkNodeRef(sequence);
    MarkNodeRef(children);
    MarkNodeRef(next);
    return true;
}

namespace {
bool IsAffine2D(const Matrix& m) {
    return m[2] == 0 && m[3] == 0 && m[6] == 0 && m[7] == 0 && m[8] == 0 && m[9] == 0 && m[10] == 1 && m[11] == 0 &&
           m[14] == 0 && m[15] == 1;
}
}  // namespace

// a is applied first, then b: a scale of 2 followed by a shift of 10 gives r[0] = 2 and r[12] =
// 10, so x = 3 lands on 16. The reverse order would give 26.
void Sequence_MultiplyMatrix(Matrix* out, const Matrix& a, const Matrix& b) {
    // Most nodes hold flat 2D transforms: six products instead of a full 4 x 4 one.
    if (!IsAffine2D(a) || !IsAffine2D(b)) {
        Matrix_Multiply(out, a, b);
        return;
    }
    const float a0 = a[0], a1 = a[1], a4 = a[4], a5 = a[5], a12 = a[12], a13 = a[13];
    // Built apart and stored at the end, because callers pass one matrix as both out and a.
    Matrix r = Matrix_Identity();
    r[0] = a0 * b[0] + a1 * b[4];
    r[1] = a0 * b[1] + a1 * b[5];
    r[4] = a4 * b[0] + a5 * b[4];
    r[5] = a4 * b[1] + a5 * b[5];
    r[12] = a12 * b[0] + a13 * b[4] + b[12];
    r[13] = a12 * b[1] + a13 * b[5] + b[13];
    *out = r;
}

void TrackEvalNode::BuildMatrix() {
    const Matrix local = LocalMatrix();
    Sequence_MultiplyMatrix(&matrix, matrix, local);
}

Matrix TrackEvalNode::LocalMatrix() const {
    // translate(-origin) x scale x rotateZ x translate(position), composed in closed form.
    const float theta = rotation * MATRIX_DEG_TO_RAD;
    const float c = std::cos(theta), s = std::sin(theta);
    Matrix local = Matrix_Identity();
    local[0] = scalex * c;
    local[1] = -scalex * s;
    local[4] = scaley * s;
    local[5] = scaley * c;
    // The origin lands on the position whatever the scale and rotation. Origin (10, 0), scale 2,
    // 90 degrees, position (100, 50): tx = -20, so local[12] = 100 and local[13] = 20 + 50 = 70.
    // The point (10, 0) then maps to x = 100 and y = 10 * -2 + 70 = 50.
    const float tx = -xorigin * scalex, ty = -yorigin * scaley;
    local[12] = tx * c + ty * s + posx;
    local[13] = -tx * s + ty * c + posy;
    return local;
}

// ---- key paths ----

size_t KeyPathHash::operator()(const KeyPath& path) const noexcept {
    size_t h = 0x9E3779B97F4A7C15ull;
    int rotate = 0;
    for (const void* p : path) {
        const size_t v = reinterpret_cast<uintptr_t>(p);
        rotate = (rotate + 7) & 63;
        // The 64th entry brings rotate back to 0 (7 * 64 = 448, a multiple of 64). A shift by 64 -
        // 0 would be undefined in C++, so that case uses v alone.
        h ^= (v << rotate) | (rotate != 0 ? v >> (64 - rotate) : 0);
        h *= 0x100000001B3ull;
    }
    return h;
}

void SequenceEvalPath_Push(const void* object) { EvalPath().push_back(object); }
void SequenceEvalPath_Pop() {
    if (!EvalPath().empty()) EvalPath().pop_back();
}
KeyPath SequenceEvalPath_Copy() { return EvalPath(); }
size_t SequenceEvalPath_Depth() { return EvalPath().size(); }
void SequenceEvalPath_Clear() { EvalPath().clear(); }

int32_t SequenceInstance_DrivenInstanceId(const CSequenceInstance* instance, const KeyPath& path) {
    if (instance == nullptr) return -1;
    const auto found = instance->instanceSlots.find(path);
    return found == instance->instanceSlots.end() ? -1 : found->second.instanceId;
}

int32_t SequenceInstance_DrivenInstanceAtPath(const CSequenceInstance* instance) {
    return SequenceInstance_DrivenInstanceId(instance, EvalPath());
}

// ---- evaluation ----

Matrix Sequence_BuildRootMatrix(const CSequence* sequence, const SequenceElementPlacement& e) {
    const float ox = sequence != nullptr ? sequence->xorigin : 0, oy = sequence != nullptr ? sequence->yorigin : 0;
    if (ox == 0 && oy == 0 && e.x == 0 && e.y == 0 && e.angle == 0 && e.xscale == 1 && e.yscale == 1 &&
        e.layerX == 0 && e.layerY == 0)
        return Matrix_Identity();
    // The origin is taken off first, so scale and rotation work about it, and the layer offset
    // comes last, unscaled. Origin 16, xscale 2, angle 0, x 100, layerX 8: m[12] = -16 * 2 + 108 =
    // 76, and the origin maps to 32 + 76 = 108.
    Matrix m = TranslateMatrix(-ox, -oy);
    Matrix step = Matrix_Identity();
    step[0] = e.xscale;
    step[5] = e.yscale;
    Matrix_Multiply(&m, m, step);
    Matrix_BuildRotationZ(&step, e.angle);
    Matrix_Multiply(&m, m, step);
    step = TranslateMatrix(e.layerX + e.x, e.layerY + e.y);
    Matrix_Multiply(&m, m, step);
    return m;
}


// ---- audio ----

namespace {

int32_t PlayOnEmitter(int32_t soundIndex, int32_t emitter, bool loop, float offsetSeconds) {
    SoundPlayRequest request;
    request.kind = 2;
    request.soundId = soundIndex;
    request.sound = Audio_GetSound(soundIndex);
    request.emitterIndex = emitter;
    request.emitter = Audio_GetEmitter(emitter);
    request.loop = loop;
    request.gain = 1;
    request.offset = offsetSeconds;
    if (request.sound == nullptr || request.emitter == nullptr) return -1;
    const int32_t id = Audio_PlayRequest(request);
    return id < 0 ? -1 : id;
}

void SteerEmitter(int32_t emitter, float gain, float pitch, float x, float y) {
    Audio_SetEmitterGain(emitter, gain);
    Audio_SetEmitterPitch(emitter, pitch);
    Audio_SetEmitterPosition(emitter, x, y, 0);
}

SequenceAudioHooks DefaultAudioHooks() {
    return {PlayOnEmitter,  Audio_StopSound,    Audio_PauseSound, Audio_ResumeSound,
            Audio_SoundIsPaused, Audio_CreateEmitter, Audio_FreeEmitter, SteerEmitter};
}

}  // namespace

SequenceAudioHooks& SequenceAudio_Hooks() {
    static SequenceAudioHooks hooks = DefaultAudioHooks();
    return hooks;
}

void SequenceAudio_ResetHooks() { SequenceAudio_Hooks() = DefaultAudioHooks(); }

// ---- the walk ----

namespace {

// A sequence that reaches itself through sequence tracks would recurse for ever; deeper nesting
// than this is not walked.
constexpr int32_t kMaxSequenceNesting = 32;
// Counts the nested sequences being walked right now; NestingScope lowers it on every way out.
// With the limit at 32, a sequence containing itself is walked 32 levels below the outer one and
// the next level is left alone.
int32_t g_nesting = 0;

struct NestingScope {
    NestingScope() { ++g_nesting; }
    ~NestingScope() { --g_nesting; }
};

void Barrier(ZKObjectBase* container, ZKObjectBase* object) {
    if (container != nullptr && object != nullptr) GC_WriteBarrier(container, object);
}

// Position, rotation and scale are absent because the matrices carry them from parent to child.
// Keyed on both: gain 0.5 over 0.8 gives 0.4, image index 2 over 3 gives 5. Keyed on the parent
// alone: the child takes the parent's value. Otherwise the child keeps its own.
void CombineWithParent(TrackEvalNode* node, const TrackEvalNode* parent) {
    const uint32_t p = parent->evaluatedSet, n = node->evaluatedSet;
    auto scalar = [&](uint32_t bit, float TrackEvalNode::*field, bool product) {
        if ((n & bit) != 0) {
            if ((p & bit) != 0) node->*field = product ? parent->*field * node->*field : parent->*field + node->*field;
        } else if ((p & bit) != 0) {
            node->*field = parent->*field;
        }
    };
    scalar(SEQ_PARAM_GAIN, &TrackEvalNode::gain, true);
    scalar(SEQ_PARAM_PITCH, &TrackEvalNode::pitch, true);
    scalar(SEQ_PARAM_FALLOFF, &TrackEvalNode::falloff, true);
    scalar(SEQ_PARAM_IMAGE_SPEED, &TrackEvalNode::imagespeed, true);
    scalar(SEQ_PARAM_IMAGE_INDEX, &TrackEvalNode::imageindex, false);
    auto colour = [&](uint32_t bit, float (TrackEvalNode::*field)[4], bool product) {
        float* mine = node->*field;
        const float* theirs = parent->*field;
        for (int i = 0; i < 4; ++i) {
            if ((n & bit) != 0) {
                if ((p & bit) != 0) mine[i] = product ? theirs[i] * mine[i] : theirs[i] + mine[i];
            } else if ((p & bit) != 0) {
                mine[i] = theirs[i];
            }
        }
    };
    colour(SEQ_PARAM_COLOUR_ADD, &TrackEvalNode::colourAdd, false);
    colour(SEQ_PARAM_COLOUR_MULTIPLY, &TrackEvalNode::colourMultiply, true);
    // The node now counts inherited parameters as its own, which hands them on to its children.
    node->evaluatedSet |= p;
}

float WrapByLoopMode(const CSequence* q, float t, float* direction);

// The message keyframes of a sequence-based sprite that a graphic track shows, crossed in this walk,
// go out as sprite messages with the sequence instance's id. The head becomes a time in the
// sprite's own sequence: its place in the keyframe, scaled by the two sequences' rates, wrapped by
// the sprite sequence's loop mode. The range starts at the previous head taken through the same
// conversion, so both ends are times of the one sequence; when the node's accumulated frames give
// the time instead, the start lies as far before it as the plain conversion moved. The game speed
// stands for the frames counted in the last second, which are 0 through the game's first second
// and would hold every message back until then.
void CollectGraphicSpriteEvents(const SequenceEvalContext& context, const CSequence* S, const TrackEvalNode* node,
                                const CKeyFrameStore* store, int32_t k, const CSprite* sprite, float head,
                                float previousHead, float direction) {
    const CSequence* Q = sprite->sequence;
    if (Q == nullptr || context.instance == nullptr || (node->overrideFlags & SEQ_OVERRIDE_IMAGE_INDEX) != 0 ||
        sprite->frameCount < 2)
        return;
    const float start = store->keyframes[size_t(k)]->frame;
    const float span = store->GetKeyframeLength(k, S->length);
    // Clamped to the keyframe, a previous head from before it counts as its start: with start 10
    // and span 20, a step from 8 to 12 becomes 0 to 2.
    auto local = [&](float p) { return std::min(std::max(p, start), start + span) - start; };
    double r = Q->playbackSpeed;
    if (Q->playbackSpeedType == 1) r *= context.gameSpeed;
    // With a rate of 15 for Q and 60 for S, r is 0.25, so 8 frames into the keyframe is time 2 in
    // the sprite's sequence. A stopped S gives 0 instead of a division by zero.
    r = S->playbackSpeed != 0 ? r / S->playbackSpeed : 0;
    float t = float(local(head) * r);
    float from = float(local(previousHead) * r);
    if ((node->overrideFlags & SEQ_OVERRIDE_IMAGE_SPEED) != 0 && node->accumulatedFrames >= 0) {
        const float accumulated = float(node->accumulatedFrames * r);
        from = accumulated - (t - from);
        t = accumulated;
    }
    // The ends are wrapped separately, so from may exceed t: in loop mode 1 with length 4, a step
    // from 3.5 to 4.5 becomes 3.5 to 0.5.
    t = WrapByLoopMode(Q, t, nullptr);
    from = WrapByLoopMode(Q, from, nullptr);
    const CSequenceBaseTrack* first = Q->firstTrack;
    if (first == nullptr || first->type != SEQ_TRACK_SPRITEFRAMES) return;
    Sequence_CollectEventsInRange(Q, context.instance->id, context.gameSpeed, Q->playbackSpeed, direction, from, t);
}

void EvalGraphicTrack(const SequenceEvalContext& context, const CSequence* sequence, CSequenceBaseTrack* track,
                      TrackEvalNode* node, float head, float previousHead, float direction, bool changed) {
    node->spriteIndex = -1;
    CKeyFrameStore* store = track->GetEffectiveKeyframeStore();
    if (store == nullptr) return;
    const int32_t i = store->FindKeyframeAt(head, sequence->length);
    if (i < 0) return;
    const CTrackKeyBase* key = store->keyframes[size_t(i)]->FirstChannelKey();
    if (key == nullptr || key->keyType != SEQ_TRACK_GRAPHIC) return;
    const int32_t spriteIndex = static_cast<const CGraphicTrackKey*>(key)->spriteIndex;
    const CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr) return;
    node->spriteIndex = spriteIndex;
    // changed means the parameters were evaluated afresh in this walk; adding the sprite's origin
    // to an unchanged node would pile it up walk after walk. It has to happen before EvalTrackList
    // builds the local matrix, which uses the origin.
    if (changed) {
        if ((node->overrideFlags & SEQ_OVERRIDE_XORIGIN) == 0) node->xorigin += float(sprite->originX);
        if ((node->overrideFlags & SEQ_OVERRIDE_YORIGIN) == 0) node->yorigin += float(sprite->originY);
    }
    CollectGraphicSpriteEvents(context, sequence, node, store, i, sprite, head, previousHead, direction);
}

void EvalAudioTrack(const SequenceEvalContext& context, const CSequence* sequence, CSequenceBaseTrack* track,
                    TrackEvalNode* node, const Matrix& world, float head, float previousHead, float direction) {
    node->emitterIndex = -1;
    node->soundIndex = -1;
    CKeyFrameStore* store = track->GetEffectiveKeyframeStore();
    CSequenceInstance* instance = context.instance;
    if (store == nullptr || instance == nullptr) return;
    int32_t active = -1;
    // While the instance is finished or paused, or the track hidden, active stays -1 and the loop
    // below stops the sounds the track's slots hold.
    if (!instance->finished && !instance->paused && track->IsVisible()) active = store->FindKeyframeAt(head, sequence->length);
    SequenceAudioHooks& audio = SequenceAudio_Hooks();
    // The keyframe list is copied: a stopped sound may run game code in future audio callbacks.
    const std::vector<CKeyframe*> keyframes = store->keyframes;
    for (size_t i = 0; i < keyframes.size(); ++i) {
        CKeyframe* keyframe = keyframes[i];
        if (keyframe == nullptr || keyframe->channels == nullptr) continue;
        SequenceEvalPathScope keyframeScope(keyframe);
        for (auto& entry : *keyframe->channels) {
            CTrackKeyBase* base = entry.v;
            if (base == nullptr || base->keyType != SEQ_TRACK_AUDIO) continue;
            const auto* key = static_cast<const CAudioTrackKey*>(base);
            SequenceEvalPathScope keyScope(key);
            const auto found = instance->audioSlots.find(EvalPath());
            if (found == instance->audioSlots.end()) continue;
            SequenceAudioSlot& slot = found->second;
            if (int32_t(i) != active) {
                if (slot.sound != -1) {
                    audio.stop(slot.sound);
                    slot.sound = -1;
                }
                continue;
            }
            // A sound whose direction no longer fits, or whose head did not advance in it, is
            // stopped here and started again below. With startDirection 1 and a loop from 58 back
            // to 2, (2 - 58) * 1 = -56, so it restarts at the new offset.
            if (slot.sound != -1 &&
                (float(slot.startDirection) * direction <= 0 || (head - previousHead) * float(slot.startDirection) <= 0)) {
                audio.stop(slot.sound);
                slot.sound = -1;
            }
            if (slot.sound == -1) {
                slot.startDirection = int32_t(direction);
                // The frames already past when play begins inside the keyframe. Frame 30, length
                // 20, head 45: forwards 45 - 30 = 15, backwards 20 - 1 + 30 - 45 = 4.
                const float offset = slot.startDirection > 0
                                         ? head - keyframe->frame
                                         : std::max(0.0f, keyframe->length - 1 + keyframe->frame - head);
                const float rate = instance->speedScale * sequence->playbackSpeed;
                // 15 frames at a rate of 60 start the sound 0.25 seconds in. A rate of 0 or below
                // skips the division.
                const float seconds = rate > 0 ? offset / rate : offset;
                slot.sound = audio.play(key->soundIndex, slot.emitter, key->playbackMode == 0, seconds);
                // The slot still holds -1, so the next walk with this keyframe active tries again.
                if (slot.sound == -1) {
                    node->emitterIndex = slot.emitter;
                    node->soundIndex = -1;
                    continue;
                }
            }
            // Runs on each walk for a sounding slot, so gain, pitch and place follow the track.
            // node->gain already includes the parents' gain, because CombineWithParent ran before.
            audio.steerEmitter(slot.emitter, instance->volume * node->gain * sequence->volume, node->pitch, world[12],
                               world[13]);
            node->emitterIndex = slot.emitter;
            node->soundIndex = slot.sound;
        }
    }
}

// Mode 0 clamps t to the length, 1 loops, 2 runs back and forth, and others pass it through; a
// length of 0 or less leaves modes 1 and 2 without wrapping. direction may be null and is written
// only when mode 2 wraps.
float WrapByLoopMode(const CSequence* q, float t, float* direction) {
    const float L = q->length;
    switch (q->loopMode) {
        case 0:
            return std::min(std::max(t, 0.0f), L);
        case 1:
            // The second fmod brings negative times up: with length 10, t = -3 gives -3, then 7. A
            // t equal to the length gives 0.
            if ((t < 0 || t >= L) && L > 0) t = std::fmod(std::fmod(t, L) + L, L);
            return t;
        case 2:
            if ((t < 0 || t >= L) && L > 0) {
                t = std::fabs(t);
                const float n = std::trunc(t / L);
                t = std::fmod(std::fmod(t, L) + L, L);
                // Odd passes run backwards. With length 10, t = 13 gives n = 1 and a rest of 3, so
                // 10 - 3 = 7 with direction -1; t = 23 gives n = 2 and stays at 3 with direction
                // 1.
                if (std::fmod(n, 2.0f) != 0) {
                    t = L - t;
                    if (direction != nullptr) *direction = -1;
                } else if (direction != nullptr) {
                    *direction = 1;
                }
            }
            return t;
        default:
            return t;
    }
}

void EvalInstanceTrack(const SequenceEvalContext& context, const CSequence* sequence, CSequenceBaseTrack* track,
                       TrackEvalNode* node, const Matrix& W, float head) {
    node->instanceID = INSTANCE_ID_NOONE;
    CKeyFrameStore* store = track->GetEffectiveKeyframeStore();
    CSequenceInstance* instance = context.instance;
    if (store == nullptr || instance == nullptr) return;
    const SequenceElementPlacement plain;
    const SequenceElementPlacement& E = context.element != nullptr ? *context.element : plain;

    // Undoes the layout of LocalMatrix, where element 1 holds minus the sine: W[0] = 0 and W[1] =
    // -1 give -90 degrees from atan2 and an angle of 90.
    float angle = std::atan2(W[1], W[0]) * -57.2957763671875f;
    float xscale = std::sqrt(W[0] * W[0] + W[1] * W[1]);
    float yscale = std::sqrt(W[4] * W[4] + W[5] * W[5]);
    // The roots lose the signs, so a negative determinant says that one axis is mirrored. If the
    // angle still equals the node's rotation, y is taken as the flipped one. A scalex of -1 at
    // rotation 0 reads as -180, which differs, so angle becomes -360 and xscale -1. Two mirrored
    // axes have a positive determinant and come out as a half turn.
    if (W[0] * W[5] - W[4] * W[1] < 0) {
        if (std::fabs(angle - node->rotation) > 0.0001f) {
            angle -= 180;
            xscale = -xscale;
        } else {
            yscale = -yscale;
        }
    }
    const int32_t active = store->FindKeyframeAt(head, sequence->length);
    // Decides which of position, rotation and scale are written. What is in neither set stays as
    // the instance has it, except that a layer offset also forces the position.
    const uint32_t keyed = node->evaluatedSet | E.changeMask;
    const std::vector<CKeyframe*> keyframes = store->keyframes;
    for (size_t i = 0; i < keyframes.size(); ++i) {
        CKeyframe* keyframe = keyframes[i];
        if (keyframe == nullptr || keyframe->channels == nullptr) continue;
        SequenceEvalPathScope keyframeScope(keyframe);
        for (auto& entry : *keyframe->channels) {
            CTrackKeyBase* key = entry.v;
            if (key == nullptr) continue;
            SequenceEvalPathScope keyScope(key);
            const auto found = instance->instanceSlots.find(EvalPath());
            if (found == instance->instanceSlots.end() || found->second.instanceId < 0) continue;
            CInstance* driven = Instance_FindById(found->second.instanceId);
            if (driven == nullptr || !Instance_IsLive(driven)) continue;
            driven->m_instanceFlags |= INSTANCE_IN_SEQUENCE | 0x800000u;
            driven->m_pSequenceInstance = instance;
            GC_WriteBarrier(driven, instance);
            if (int32_t(i) != active) {
                driven->m_instanceFlags &= ~uint32_t(INSTANCE_VISIBLE);
                continue;
            }
            node->instanceID = driven->id;
            driven->m_instanceFlags |= INSTANCE_VISIBLE;
            if ((keyed & SEQ_PARAM_POSITION) != 0 || E.layerX != 0 || E.layerY != 0) driven->SetPosition(W[12], W[13]);
            if ((keyed & SEQ_PARAM_ROTATION) != 0) driven->SetImageAngle(angle);
            if ((keyed & SEQ_PARAM_SCALE) != 0) {
                driven->SetImageXScale(xscale);
                driven->SetImageYScale(yscale);
            }
            if ((node->evaluatedSet & SEQ_PARAM_COLOUR_MULTIPLY) != 0 || (E.blend & 0xFFFFFF) != 0xFFFFFF || E.alpha != 1) {
                const bool white = (E.blend & 0xFFFFFF) == 0xFFFFFF;
                uint32_t blend = 0;
                for (int c = 0; c < 3; ++c) {
                    const float element = white ? 1.0f : float((E.blend >> (8 * c)) & 0xFF) / 255.0f;
                    const uint32_t byte = uint32_t(int32_t(std::trunc(255.0f * node->colourMultiply[c] * element))) & 0xFF;
                    blend |= byte << (8 * c);
                }
                driven->image_blend = blend;
                driven->UpdateSimpleDrawFlag();
                driven->image_alpha = E.alpha * node->colourMultiply[3];
                driven->UpdateSimpleDrawFlag();
            }
            if ((node->evaluatedSet & SEQ_PARAM_IMAGE_SPEED) != 0) {
                driven->image_speed = node->imagespeed;
                // Speed keyed without an index: the frame comes from the accumulated frames,
                // converted to the sprite sequence's time as in CollectGraphicSpriteEvents and
                // looked up in its first track.
                if ((node->evaluatedSet & SEQ_PARAM_IMAGE_INDEX) == 0) {
                    const CSprite* sprite = Sprite_Get(driven->sprite_index);
                    const CSequence* q = sprite != nullptr ? sprite->sequence : nullptr;
                    if (q != nullptr && node->accumulatedFrames >= 0) {
                        double r = q->playbackSpeed;
                        if (q->playbackSpeedType == 1) r *= context.gameSpeed;
                        r = sequence->playbackSpeed != 0 ? r / sequence->playbackSpeed : 0;
                        const float u = WrapByLoopMode(q, float(node->accumulatedFrames * r), nullptr);
                        const CSequenceBaseTrack* first = q->firstTrack;
                        if (first != nullptr && first->type == SEQ_TRACK_SPRITEFRAMES && first->store != nullptr) {
                            const int32_t k = first->store->FindKeyframeAt(u, q->length);
                            const CTrackKeyBase* frameKey = k >= 0 ? first->store->keyframes[size_t(k)]->FirstChannelKey() : nullptr;
                            driven->image_index =
                                frameKey != nullptr ? float(static_cast<const CSpriteFramesTrackKey*>(frameKey)->imageIndex) : -1;
                        }
                    }
                }
            }
            if ((node->evaluatedSet & SEQ_PARAM_IMAGE_INDEX) != 0) driven->image_index = node->imageindex;
        }
    }
}

// Declared ahead because it and EvalSequenceTrack call each other. slot is the link that holds the
// next node, and slotOwner the object that link lives in, which the write barrier needs.
void EvalTrackList(CSequence* sequence, const SequenceEvalContext& context, TrackEvalNode** slot, ZKObjectBase* slotOwner,
                   TrackEvalNode* parentNode, Matrix* world, CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first,
                   float head, float previousHead, float direction, bool forced);

// Called twice for each sequence track. Phase 0 runs before the local matrix is built, since the
// nested sequence's origin goes into it; phase 1 runs once the world matrix is known and walks the
// nested tracks.
void EvalSequenceTrack(int phase, const SequenceEvalContext& context, CSequence* S, CSequenceBaseTrack* track,
                       TrackEvalNode* node, Matrix* world, bool changed, float head, float previousHead, float direction) {
    if (phase == 1) {
        node->sequence = nullptr;
        node->sequenceID = -1;
    }
    CKeyFrameStore* store = track->GetEffectiveKeyframeStore();
    if (store == nullptr || store->GetKeyframeCount() == 0) return;
    const float speedDirection = S->playbackSpeed < 0 ? -1.0f : 1.0f;
    int32_t firsts[2], lasts[2];
    if (!store->GetKeyframeRanges(S->loopMode, std::fabs(S->playbackSpeed), S->length, previousHead, head,
                                  direction * speedDirection, firsts, lasts, false, false))
        return;
    const float h = std::trunc(head);
    for (int r = 0; r < 2; ++r) {
        // A range may be unused (negative) or run downwards. Both its ends are included, hence the
        // break at the bottom instead of a loop condition.
        if (firsts[r] < 0 || lasts[r] < 0) continue;
        const int32_t step = lasts[r] >= firsts[r] ? 1 : -1;
        for (int32_t i = firsts[r];; i += step) {
            if (i >= 0 && i < store->GetKeyframeCount()) {
                CKeyframe* k = store->keyframes[size_t(i)];
                const CTrackKeyBase* key = k != nullptr ? k->FirstChannelKey() : nullptr;
                CSequence* U = key != nullptr && key->keyType == SEQ_TRACK_SEQUENCE
                                   ? SequenceManager_GetSequence(static_cast<const CSequenceTrackKey*>(key)->sequenceId)
                                   : nullptr;
                if (U != nullptr) {
                    const float span = store->GetKeyframeLength(i, S->length);
                    // A range can hold more than the keyframe under the head, so each is tested
                    // against the truncated head. Frame 10 and span 5 accept 10 to 14 and refuse
                    // 15.
                    if (k->frame <= h && h < k->frame + span) {
                        // The paths of slots inside U contain keyframe, key and sequence in this
                        // order; another order would make the lookups in the nested walk miss.
                        SequenceEvalPathScope keyframeScope(k), keyScope(key), sequenceScope(U);
                        if (phase == 0) {
                            if (changed) {
                                if ((node->overrideFlags & SEQ_OVERRIDE_XORIGIN) == 0) node->xorigin += U->xorigin;
                                if ((node->overrideFlags & SEQ_OVERRIDE_YORIGIN) == 0) node->yorigin += U->yorigin;
                            }
                        } else if (g_nesting < kMaxSequenceNesting) {
                            node->sequence = U;
                            node->sequenceID = U->id;
                            Barrier(node, U);
                            float j = 1;
                            if (S->playbackSpeed != 0) {
                                // U at 30 in S at 60 gives 0.5 when S has type 0, so 10 frames
                                // into the keyframe is time 5 in U. For other types U's rate is
                                // used alone.
                                j = U->playbackSpeed;
                                if (S->playbackSpeedType == 0) j /= S->playbackSpeed;
                            }
                            const auto local = [&](float p) {
                                return (std::min(std::max(p, k->frame), k->frame + span) - k->frame) * j;
                            };
                            float H = local(head);
                            const float P = local(previousHead);
                            float localDirection = head < previousHead ? -1.0f : 1.0f;
                            H = WrapByLoopMode(U, H, &localDirection);
                            NestingScope nesting;
                            // The nested nodes hang under this node's children, and passing
                            // changed as forced evaluates them again whenever this node was.
                            EvalTrackList(U, context, &node->children, node, node, world, track, U->firstTrack, H, P,
                                          localDirection, changed);
                        }
                    }
                }
            }
            if (i == lasts[r]) break;
        }
    }
}

void EvalTrackList(CSequence* sequence, const SequenceEvalContext& context, TrackEvalNode** slot, ZKObjectBase* slotOwner,
                   TrackEvalNode* parentNode, Matrix* world, CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* first,
                   float head, float previousHead, float direction, bool forced) {
    for (CSequenceBaseTrack* track = first; track != nullptr; track = track->next) {
        // Value tracks and disabled tracks take no node, and slot stays where it is, so the next
        // walked track uses that link.
        if ((track->type >= SEQ_TRACK_REAL && track->type <= SEQ_TRACK_STRING) || !track->IsEnabled()) continue;
        SequenceEvalPathScope trackScope(track);
        TrackEvalNode* node = *slot;
        if (node == nullptr) {
            node = new TrackEvalNode();
            *slot = node;
            Barrier(slotOwner, node);
            node->parent = parentNode;
        }
        node->track = track;
        Barrier(node, track);
        bool changed = false;
        if (forced || !(head == node->lastHead)) {
            // Without a parent all bits are set. Otherwise a bit is cleared when the parent has
            // evaluated it and does not hold it: evaluated 0110 and held 0010 give 1011 in the low
            // four bits.
            const uint32_t carry = parentNode == nullptr ? 0xFFFFFFFFu : (~parentNode->evaluatedSet | parentNode->heldSet);
            SequenceTrack_EvaluateParameters(track, head, sequence->length, node, carry);
            node->lastHead = head;
            changed = true;
        }
        if (track->type == SEQ_TRACK_GRAPHIC)
            EvalGraphicTrack(context, sequence, track, node, head, previousHead, direction, changed);
        else if (track->type == SEQ_TRACK_SEQUENCE)
            EvalSequenceTrack(0, context, sequence, track, node, world, changed, head, previousHead, direction);
        // An unchanged node keeps the matrix and combined values of an earlier walk. Combining
        // again without fresh parameters would multiply the parent's gain in twice.
        if (changed) {
            node->matrix = node->LocalMatrix();  // identity x the node's own transform
            if (parentNode != nullptr) {
                // The parent's matrix begins by taking off its origin; adding it here cancels
                // that, so children are placed from the parent's position. Parent origin 16 and
                // child posx 5 give 21 here and 5 after the parent's -16. Children of a track with
                // traits bit 0 set go without it.
                if (parentTrack == nullptr || (parentTrack->traits & 1) == 0)
                    Sequence_MultiplyMatrix(&node->matrix, node->matrix,
                                            TranslateMatrix(parentNode->xorigin, parentNode->yorigin));
                CombineWithParent(node, parentNode);
            }
        }
        Matrix nodeWorld;
        // Recomputed even for an unchanged node, since the world handed down can move while the
        // head stands still.
        Sequence_MultiplyMatrix(&nodeWorld, node->matrix, *world);
        if (track->type == SEQ_TRACK_AUDIO)
            EvalAudioTrack(context, sequence, track, node, nodeWorld, head, previousHead, direction);
        else if (track->type == SEQ_TRACK_SEQUENCE)
            EvalSequenceTrack(1, context, sequence, track, node, &nodeWorld, changed, head, previousHead, direction);
        else if (track->type == SEQ_TRACK_INSTANCE)
            EvalInstanceTrack(context, sequence, track, node, nodeWorld, head);
        // Children share this track's head, unlike the tracks of a nested sequence, and a change
        // here forces them because they build on this node's values.
        if (track->firstChild != nullptr)
            EvalTrackList(sequence, context, &node->children, node, node, &nodeWorld, track, track->firstChild, head,
                          previousHead, direction, changed);
        slot = &node->next;
        slotOwner = node;
    }
}

}  // namespace

void Sequence_EvalTracks(CSequence* sequence, const SequenceEvalContext& context, TrackEvalNode** slot,
                         TrackEvalNode* parentNode, Matrix* world, CSequenceBaseTrack* parentTrack,
                         CSequenceBaseTrack* first, float head, float previousHead, float direction, bool forced) {
    if (sequence == nullptr || slot == nullptr || world == nullptr) return;
    // The top link is taken to belong to the parent node when there is one, else to the sequence
    // instance. With neither, the owner is null and Barrier does nothing.
    ZKObjectBase* owner = parentNode != nullptr ? static_cast<ZKObjectBase*>(parentNode) : context.instance;
    EvalTrackList(sequence, context, slot, owner, parentNode, world, parentTrack, first, head, previousHead, direction,
                  forced);
}
