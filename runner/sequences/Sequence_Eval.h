// Track evaluation: each step a playing sequence instance walks its sequence's tracks at the head
// and keeps one evaluation node per evaluated track, in a tree that mirrors the track tree. A node
// holds what its track's parameter sub-tracks gave (position, scale, rotation, origin, colours,
// audio values, image speed and index, text box and spacings), a local matrix built from them and
// combined with its parent node's values, and the kind's own results (the sprite under the head,
// the sound playing, the instance driven, the nested sequence). The layer drawing and scripts read
// the nodes between steps.
//
// Per-key state (the emitter and sound of an audio key, the instance of an instance key) lives in
// the sequence instance's slot maps, found by the key's path: the objects on the way from the
// sequence down to the key (sequence, tracks, keyframe, key, and through a sequence track its
// keyframe, key and sub-sequence). The walks push those objects on one process-wide stack, so the
// set-up passes, the evaluation and the drawing reach the same entries.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "runner/graphics/Matrix_Math.h"
#include "runner/runtime/values/RValue.h"
#include "runner/sequences/Sequence_Objects.h"

class CSequenceInstance;

// Bits of the evaluated and held sets: 1 << parameter kind.
enum SequenceParamBit : uint32_t {
    SEQ_PARAM_GAIN = 1u << 5,
    SEQ_PARAM_PITCH = 1u << 6,
    SEQ_PARAM_FALLOFF = 1u << 7,
    SEQ_PARAM_ROTATION = 1u << 8,
    SEQ_PARAM_COLOUR_ADD = 1u << 9,
    SEQ_PARAM_COLOUR_MULTIPLY = 1u << 10,
    SEQ_PARAM_POSITION = 1u << 14,
    SEQ_PARAM_SCALE = 1u << 15,
    SEQ_PARAM_ORIGIN = 1u << 16,
    SEQ_PARAM_IMAGE_SPEED = 1u << 17,
    SEQ_PARAM_IMAGE_INDEX = 1u << 18,
    SEQ_PARAM_FRAME_SIZE = 1u << 20,
    SEQ_PARAM_CHARACTER_SPACING = 1u << 21,
    SEQ_PARAM_LINE_SPACING = 1u << 22,
    SEQ_PARAM_PARAGRAPH_SPACING = 1u << 23,
};

// Override flags of a node.
enum SequenceNodeOverride : uint8_t {
    SEQ_OVERRIDE_XORIGIN = 0x01,      // a script set xorigin
    SEQ_OVERRIDE_YORIGIN = 0x02,      // a script set yorigin
    SEQ_OVERRIDE_IMAGE_SPEED = 0x04,  // an image-speed parameter (or a script) gave imagespeed
    SEQ_OVERRIDE_IMAGE_INDEX = 0x08,  // an image-index parameter (or a script) gave imageindex
};

// The parameter values of one evaluated track. Collected like the tracks it points at: the
// instance marks its root node, a node marks its track, its nested sequence, its children and its
// next sibling, so a track stays alive while a node refers to it.
class TrackEvalNode : public CSequenceBaseClass {
public:
    TrackEvalNode();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;

    // matrix = matrix x translate(-origin) x scale x rotateZ(rotation) x translate(position).
    void BuildMatrix();
    // translate(-origin) x scale x rotateZ(rotation) x translate(position) alone.
    Matrix LocalMatrix() const;

    CSequenceBaseTrack* track = nullptr;  // the track evaluated into this node in the last walk
    Matrix matrix{};                      // local transform, row vectors
    float lastHead = -1;                  // head of the last parameter evaluation
    uint8_t overrideFlags = 0;
    uint32_t heldSet = 0;
    uint32_t evaluatedSet = 0;  // the parameters keyed in this node or taken from its parent

    float posx = 0, posy = 0;
    float rotation = 0;  // degrees
    float scalex = 1, scaley = 1;
    float colourMultiply[4] = {1, 1, 1, 1};  // red, green, blue, alpha
    float colourAdd[4] = {0, 0, 0, 0};
    float xorigin = 0, yorigin = 0;
    float gain = 1, pitch = 1, falloff = 0;
    float imageindex = 0, imagespeed = 1;
    float accumulatedFrames = 0;  // image frames since the covering keyframe's start; -1 for none

    // Per-kind results (0 until the kind's evaluation writes them).
    int32_t spriteIndex = 0;               // graphic
    int32_t emitterIndex = 0, soundIndex = 0;  // audio
    int32_t instanceID = 0;                // instance
    CSequence* sequence = nullptr;         // sequence: the nested sequence under the head
    int32_t sequenceID = 0;
    float frameSizeX = 0, frameSizeY = 0;  // text
    float characterSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;

    TrackEvalNode* next = nullptr;      // next sibling
    TrackEvalNode* parent = nullptr;    // null for a root node
    TrackEvalNode* children = nullptr;  // first child
};

// The node's script class ("SequenceEvalNode"); set up by the constructor.
void SequenceEvalNode_InitScriptClass(TrackEvalNode* node);
void SequenceEvalNode_ForgetScriptClass();
// A node list as a script reads it: index PROPERTY_INDEX_WHOLE gives a new array of the nodes,
// another index that node or a report.
void SequenceEvalNode_ReadList(TrackEvalNode* first, int64_t index, RValue* result);

// out = A x B, as Matrix_Multiply, taking the short way when both are flat 2D transforms.
void Sequence_MultiplyMatrix(Matrix* out, const Matrix& a, const Matrix& b);

// ---- key paths and the evaluation path ----

using KeyPath = std::vector<const void*>;
struct KeyPathHash {
    size_t operator()(const KeyPath& path) const noexcept;
};

void SequenceEvalPath_Push(const void* object);
// Nothing when empty.
void SequenceEvalPath_Pop();
KeyPath SequenceEvalPath_Copy();
size_t SequenceEvalPath_Depth();
// Drops everything (start of a walk after a walk that was left by a runtime error).
void SequenceEvalPath_Clear();

// Pushes on construction, pops on destruction, so an early return keeps the stack balanced.
struct SequenceEvalPathScope {
    explicit SequenceEvalPathScope(const void* object) { SequenceEvalPath_Push(object); }
    ~SequenceEvalPathScope() { SequenceEvalPath_Pop(); }
    SequenceEvalPathScope(const SequenceEvalPathScope&) = delete;
    SequenceEvalPathScope& operator=(const SequenceEvalPathScope&) = delete;
};

// Per audio key: the sound playing (-1 none), the direction it was started in, its emitter.
struct SequenceAudioSlot {
    int32_t sound = -1;
    int32_t startDirection = 1;
    int32_t emitter = -1;
};
// Per instance key: the instance driven (-1 none), or the object to create one of.
struct SequenceInstanceSlot {
    CTrackKeyBase* key = nullptr;
    int32_t objectIndex = -1;
    int32_t instanceId = -1;
    bool createdBySequence = false;
};
using SequenceAudioSlotMap = std::unordered_map<KeyPath, SequenceAudioSlot, KeyPathHash>;
using SequenceInstanceSlotMap = std::unordered_map<KeyPath, SequenceInstanceSlot, KeyPathHash>;

// The id of the game instance that the sequence instance drives for the key at this path; -1 when
// none. The drawing asks with the current evaluation path.
int32_t SequenceInstance_DrivenInstanceId(const CSequenceInstance* instance, const KeyPath& path);
int32_t SequenceInstance_DrivenInstanceAtPath(const CSequenceInstance* instance);

// The audio calls of sequence sounds; by default the audio system's. Tests put recorders here.
struct SequenceAudioHooks {
    // A new sound of the asset on the emitter, started at offsetSeconds; -1 when it cannot start.
    int32_t (*play)(int32_t soundIndex, int32_t emitter, bool loop, float offsetSeconds);
    void (*stop)(int32_t sound);
    void (*pause)(int32_t sound);
    void (*resume)(int32_t sound);
    bool (*isPaused)(int32_t sound);
    int32_t (*createEmitter)();  // -1 when none can be made
    void (*freeEmitter)(int32_t emitter);
    void (*steerEmitter)(int32_t emitter, float gain, float pitch, float x, float y);
};
SequenceAudioHooks& SequenceAudio_Hooks();
void SequenceAudio_ResetHooks();

// ---- evaluation ----

// What the evaluation needs of the layer element that plays the instance (the room floor fills it).
struct SequenceElementPlacement {
    int32_t elementId = -1;
    int32_t layerId = -1;
    float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
    uint32_t blend = 0xFFFFFF;  // 0xBBGGRR
    float alpha = 1;
    uint32_t changeMask = 0;  // position 0x4000, scale 0x8000, angle 0x100
    float layerX = 0, layerY = 0;
};

// The matrix that places the sequence's origin at the element: identity for a plain placement.
Matrix Sequence_BuildRootMatrix(const CSequence* sequence, const SequenceElementPlacement& element);

struct SequenceEvalContext {
    CSequenceInstance* instance = nullptr;
    const SequenceElementPlacement* element = nullptr;
    double gameSpeed = 60;  // the game's frames per second
};

// Walks the sibling list from `first` of `sequence` into the node list at `slot`. `parentNode` is
// null at the top, `world` the parent's world matrix (left as it came), `parentTrack` the track
// whose sub-tracks these are. Nodes are created once and reused: the n-th evaluated track of the
// list keeps the n-th node.
void Sequence_EvalTracks(CSequence* sequence, const SequenceEvalContext& context, TrackEvalNode** slot,
                         TrackEvalNode* parentNode, Matrix* world, CSequenceBaseTrack* parentTrack,
                         CSequenceBaseTrack* first, float head, float previousHead, float direction, bool forced);

// ---- parameter tracks ----

// Evaluates the parameter sub-tracks of `track` at t (sequence length L) into the node's values.
void SequenceTrack_EvaluateParameters(CSequenceBaseTrack* track, float t, float L, TrackEvalNode* node,
                                      uint32_t carry);
// The value of one sample row of a real or colour track at t; false (out unchanged) when the row
// has no samples.
bool SequenceTrack_EvaluateRow(CSequenceBaseTrack* track, int32_t row, float t, float L, float* out);
// The integral of one row over [a, b]; false when the row cannot be read.
bool SequenceTrack_IntegrateRow(CSequenceBaseTrack* track, int32_t row, float a, float b, float* out);
