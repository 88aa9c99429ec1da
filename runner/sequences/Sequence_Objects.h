// The sequence object model: a sequence is a tree of tracks; a track that animates something holds
// a keyframe store, an array of keyframes in frame order; a keyframe holds one track key per
// channel number, and the key carries the data of its track kind (a sprite, a sound, a value ...).
//
// Every object here is a collected script struct (CSequenceBaseClass, shared with the curves):
// nothing is deleted directly. A sequence lives while the sequence table roots it; everything below
// lives while a mark reaches it: sequence -> its two event stores and its top-level tracks; track ->
// its parent, sub-tracks, following siblings, own store, linked track and the store at the end of
// its link chain, and its owned curves; store -> keyframes; keyframe -> keys; real and colour keys
// -> their curves; sequence keys -> the sequence they name. Every reference stored between them
// goes through the write barrier.
//
// Tracks take ids from one counter that starts at 0 with the program and never hands an id out
// twice; TrackIdMap finds a live track by its id (link tags and script calls use it).
//
// Main thread only, like the curves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/sequences/AnimCurve.h"

constexpr int32_t OBJECT_KIND_SEQUENCE = 8;
constexpr int32_t OBJECT_KIND_SEQUENCE_INSTANCE = 9;
constexpr int32_t OBJECT_KIND_SEQUENCE_TRACK = 10;
constexpr int32_t OBJECT_KIND_KEYFRAME_STORE = 14;
constexpr int32_t OBJECT_KIND_KEYFRAME = 15;
constexpr int32_t OBJECT_KIND_TRACK_KEY = 16;
constexpr int32_t OBJECT_KIND_EVAL_NODE = 18;

// Track type numbers, the script constants' (seqtracktype_*, from the kit; 0 is no track); a
// keyframe store, keyframe and key carry the type of the track kind they belong to (message 15
// and moment 16 for the sequence's own two stores).
enum SequenceTrackType : int32_t {
    SEQ_TRACK_NONE = 0,
    SEQ_TRACK_GRAPHIC = int32_t(qn::seqtracktype_graphic),
    SEQ_TRACK_AUDIO = int32_t(qn::seqtracktype_audio),
    SEQ_TRACK_REAL = int32_t(qn::seqtracktype_real),
    SEQ_TRACK_COLOUR = int32_t(qn::seqtracktype_colour),
    SEQ_TRACK_BOOL = int32_t(qn::seqtracktype_bool),
    SEQ_TRACK_STRING = int32_t(qn::seqtracktype_string),
    SEQ_TRACK_SEQUENCE = int32_t(qn::seqtracktype_sequence),
    SEQ_TRACK_CLIPMASK = int32_t(qn::seqtracktype_clipmask),
    SEQ_TRACK_CLIPMASK_MASK = int32_t(qn::seqtracktype_clipmask_mask),
    SEQ_TRACK_CLIPMASK_SUBJECT = int32_t(qn::seqtracktype_clipmask_subject),
    SEQ_TRACK_GROUP = int32_t(qn::seqtracktype_group),
    SEQ_TRACK_EMPTY = int32_t(qn::seqtracktype_empty),
    SEQ_TRACK_SPRITEFRAMES = int32_t(qn::seqtracktype_spriteframes),
    SEQ_TRACK_INSTANCE = int32_t(qn::seqtracktype_instance),
    SEQ_TRACK_MESSAGE = int32_t(qn::seqtracktype_message),
    SEQ_TRACK_MOMENT = int32_t(qn::seqtracktype_moment),
    SEQ_TRACK_TEXT = int32_t(qn::seqtracktype_text),
};

// True for the types that have a track class (what sequence_track_new accepts).
bool SequenceTrackType_HasClass(int32_t type);
// True for the types that have a key class: every track kind with keyframes, message and moment.
bool SequenceTrackType_HasKeys(int32_t type);

// The largest finite float: the span of a stretched last keyframe.
constexpr float KEYFRAME_UNBOUNDED = 3.4028235e38f;

// ---- keys ----

class CTrackKeyBase : public CSequenceBaseClass {
public:
    explicit CTrackKeyBase(int32_t keyType);
    int32_t keyType;     // the track type the key belongs to
    int32_t channel = -1;
};

class CGraphicTrackKey : public CTrackKeyBase {
public:
    CGraphicTrackKey();
    int32_t spriteIndex = -1;
};

class CAudioTrackKey : public CTrackKeyBase {
public:
    CAudioTrackKey();
    int32_t soundIndex = -1;
    int32_t emitterIndex = -1;
    int32_t playbackMode = 0;
};

// Real and colour keys: a value and an optional curve, either a curve of the curve table (by id,
// own-curve flag 0) or a curve of the key's own outside the table (flag 1).
class CCurveTrackKey : public CTrackKeyBase {
public:
    explicit CCurveTrackKey(int32_t keyType);
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    // The key refers to no curve any more.
    void DropCurve();
    int32_t ownCurveFlag = 0;
    int32_t curveIndex = -1;
    CAnimCurve* ownCurve = nullptr;
};

class CRealTrackKey : public CCurveTrackKey {
public:
    CRealTrackKey();
    float value = 0;
};

class CColorTrackKey : public CCurveTrackKey {
public:
    CColorTrackKey();
    uint32_t colour = 0xFFFFFFFFu;  // red in bits 0-7 ... alpha in bits 24-31
};

class CBoolTrackKey : public CTrackKeyBase {
public:
    CBoolTrackKey();
    bool value = false;
};

class CStringTrackKey : public CTrackKeyBase {
public:
    CStringTrackKey();
    std::string value;
};

class CSequenceTrackKey : public CTrackKeyBase {
public:
    CSequenceTrackKey();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    int32_t sequenceId = -1;
};

class CSpriteFramesTrackKey : public CTrackKeyBase {
public:
    CSpriteFramesTrackKey();
    int32_t imageIndex = 0;
};

class CInstanceTrackKey : public CTrackKeyBase {
public:
    CInstanceTrackKey();
    int32_t objectIndex = -1;
};

class CTextTrackKey : public CTrackKeyBase {
public:
    CTextTrackKey();
    std::string text;
    bool wrap = false;
    int32_t alignment = 0;  // bits 0-7 horizontal, bits 8-15 vertical
    int32_t fontIndex = -1;
};

class CMessageEventKey : public CTrackKeyBase {
public:
    CMessageEventKey();
    std::vector<std::string> events;
};

// A moment: the script function to call, by name until the prepare step binds it to the plain
// member "event" (-1 until then).
class CMomentEventKey : public CTrackKeyBase {
public:
    CMomentEventKey();
    std::string eventName;
    bool hasEventName = false;
};

// A new key of the type's key class with its defaults; null for a type without one.
CTrackKeyBase* TrackKey_New(int32_t keyType);

// ---- keyframes and stores ----

using KeyframeChannelMap = CHashMap<int32_t, CTrackKeyBase*>;

class CKeyframe : public CSequenceBaseClass {
public:
    // A new keyframe takes the channel map over (a new empty one when null).
    explicit CKeyframe(int32_t keyType, KeyframeChannelMap* map = nullptr);
    ~CKeyframe() override;
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void RefreshFromChildren() override;
    // Takes the map over (the old one is deleted); the write barrier runs for each key.
    void AdoptChannels(KeyframeChannelMap* map);
    // The key of the first occupied entry in slot order; null without keys.
    CTrackKeyBase* FirstChannelKey() const;
    // The keys sorted by channel number, ascending.
    std::vector<CTrackKeyBase*> SortedKeys() const;

    int32_t keyType;
    float frame = 0;
    float length = 0;
    bool stretch = false;
    bool disabled = false;
    KeyframeChannelMap* channels;
};

class CKeyFrameStore : public CSequenceBaseClass {
public:
    explicit CKeyFrameStore(int32_t keyType);
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void RefreshFromChildren() override;

    // Inserts a new keyframe in frame order and takes the map over; false, with nothing changed
    // and the map still the caller's, when a keyframe at that frame exists.
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyframeChannelMap* channels);
    int32_t GetKeyframeCount() const { return int32_t(keyframes.size()); }
    int32_t Capacity() const { return m_capacity; }
    // Replaces the keyframes with the list as given (no sorting); the capacity grows to the
    // smallest power of two that holds them.
    void SetKeyframes(const std::vector<CKeyframe*>& list);
    // The span of keyframe i as evaluation counts it (0 outside the store).
    float GetKeyframeLength(int32_t i, float end) const;
    // The keyframe whose span covers position p; -1 when none.
    int32_t FindKeyframeAt(float p, float end) const;
    bool GetKeyframeRange(float a, float b, int32_t* first, int32_t* last, float direction, bool includeEnds,
                          float length) const;
    bool GetKeyframeRanges(int32_t mode, float stepsPerFrame, float length, float previous, float current,
                           float direction, int32_t firsts[2], int32_t lasts[2], bool includeEnds, bool wrapped) const;
    // True when keyframe i covers p (frame <= p < frame + span).
    bool Covers(int32_t i, float p) const;
    float Span(int32_t i) const;

    int32_t keyType;
    std::vector<CKeyframe*> keyframes;

private:
    int32_t m_capacity = 0;
};

// ---- tracks ----

struct TrackTag {
    enum Kind : int32_t { LINK = 0, INVISIBLE = 1, DISABLE = 2 };
    explicit TrackTag(int32_t k) : kind(k) {}
    virtual ~TrackTag() = default;
    int32_t kind;
};

class CSequenceBaseTrack;

struct TagLink : TrackTag {
    explicit TagLink(int32_t id) : TrackTag(LINK), linkedId(id) {}
    ~TagLink() override { linked = nullptr; }
    int32_t linkedId;
    CSequenceBaseTrack* linked = nullptr;  // found on first use
};

using TrackTagMap = CHashMap<int32_t, TrackTag*>;

// One class for every track kind: the type says which members are in use (a keyframe store for
// the kinds with keys, mask and subject for clip masks, interpolation for real and colour tracks).
class CSequenceBaseTrack : public CSequenceBaseClass {
public:
    explicit CSequenceBaseTrack(int32_t type);
    ~CSequenceBaseTrack() override;
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    // The pre-free step: the owned curves leave the curve table, the id leaves TrackIdMap.
    void DetachWeakRefs() override;

    // The track of the link tag; null without one or when its id names no live track yet.
    CSequenceBaseTrack* GetLinkedTrack();
    // The own store of the last track of the link chain.
    CKeyFrameStore* GetEffectiveKeyframeStore();
    int32_t GetKeyframeCount();
    bool IsVisible() const { return !HasTag(TrackTag::INVISIBLE); }
    bool IsEnabled() const { return !HasTag(TrackTag::DISABLE); }
    bool HasTag(int32_t kind) const;
    // Adds a tag (the map is made on first use); a tag of a kind already there replaces it.
    void AddTag(TrackTag* tag);
    void RemoveTag(int32_t kind);
    CAnimCurve* FindOwnedCurve(int32_t curveId) const;
    void AddOwnedCurve(CAnimCurve* curve);
    // Puts the track at the front of this track's sub-track list, as its child.
    void PushSubTrack(CSequenceBaseTrack* track);
    // Empties the sub-track list and refills it in the list's order.
    void SetSubTracks(const std::vector<CSequenceBaseTrack*>& list);
    std::vector<CSequenceBaseTrack*> SubTracks() const;
    // The image index a sprite-frames track gives at a head position; -1 for none.
    float GetImageIndex(float head) const;
    void SetName(const char* name);
    const char* Name() const { return m_hasName ? m_name.c_str() : nullptr; }
    // The parameter kind that the name gives (compared without regard to case; 0 for none).
    void SetSubTypeFromName();

    int32_t id;
    int32_t type;
    int32_t subType = 0;
    int32_t traits = 0;
    bool hold = false;
    int32_t interpolation = 0;  // real and colour tracks: 0 hold, 1 linear
    std::vector<CAnimCurve*> ownedCurves;
    CSequenceBaseTrack* parent = nullptr;
    CSequenceBaseTrack* firstChild = nullptr;
    CSequenceBaseTrack* lastChild = nullptr;
    CSequenceBaseTrack* next = nullptr;
    CSequenceBaseTrack* prev = nullptr;
    TrackTagMap* tags = nullptr;
    CKeyFrameStore* store = nullptr;
    CSequenceBaseTrack* mask = nullptr;     // clip-mask tracks
    CSequenceBaseTrack* subject = nullptr;  // clip-mask tracks
    // Real and colour tracks: per channel row, the (frame, value) samples the keys give, built on
    // first read and rebuilt when the keyframes change (Sequence_Params.cpp).
    struct SampleRow {
        bool built = false;
        std::vector<CurveSample> samples;
    };
    std::vector<SampleRow> rows;
    int32_t rowsStamp = 0;    // change stamp of the keyframes the rows were built from
    int32_t rowsChecked = 0;  // change counter at the last look at the keyframes

private:
    std::string m_name;
    bool m_hasName = false;
};

// A new track of a type with a class (with its keyframe store and script class); null otherwise.
CSequenceBaseTrack* SequenceTrack_New(int32_t type);
// The live track of an id; null when none.
CSequenceBaseTrack* TrackIdMap_Find(int32_t id);
// The id the next track will take.
int32_t Sequence_NextTrackId();

// ---- sequences ----

enum SequenceEventMember : int32_t {
    SEQ_EVENT_CREATE = 0,
    SEQ_EVENT_DESTROY,
    SEQ_EVENT_CLEAN_UP,
    SEQ_EVENT_STEP,
    SEQ_EVENT_STEP_BEGIN,
    SEQ_EVENT_STEP_END,
    SEQ_EVENT_ASYNC_SYSTEM,
    SEQ_EVENT_BROADCAST_MESSAGE,
    SEQ_EVENT_MEMBER_COUNT,
};
extern const char* const SEQUENCE_EVENT_MEMBER_NAMES[SEQ_EVENT_MEMBER_COUNT];

class CSequence : public CSequenceBaseClass {
public:
    CSequence();
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    // Puts the track at the front of the top-level list.
    void PushTrack(CSequenceBaseTrack* track);
    std::vector<CSequenceBaseTrack*> Tracks() const;
    void SetName(const char* name);
    const char* Name() const { return m_hasName ? m_name.c_str() : nullptr; }

    int32_t id = 0;
    int32_t loopMode = 0;
    float playbackSpeed = 30;
    int32_t playbackSpeedType = 0;
    float length = 0;
    float xorigin = 0, yorigin = 0;
    float volume = 1;
    bool fromDataFile = false;
    CKeyFrameStore* messageStore;
    CKeyFrameStore* momentStore;
    CSequenceBaseTrack* firstTrack = nullptr;
    CSequenceBaseTrack* lastTrack = nullptr;
    int32_t namedEventCount = 0;
    CHashMap<int32_t, int32_t> eventFunctions{128};  // event member id -> function index

private:
    std::string m_name;
    bool m_hasName = false;
};

// ---- script classes (Sequence_Properties.cpp) ----

// Makes the object a struct of its class: a track, keyframe, key or sequence.
void Sequence_InitScriptClass(CSequenceBaseClass* object);
// A keyframe store: a plain struct of class "SequenceKeyframeStore" with its own "keyframes".
void SequenceKeyframeStore_InitScriptView(CKeyFrameStore* store);
// Drops the shared prototypes (game end: the collector frees them with everything else).
void Sequence_ForgetScriptClasses();
