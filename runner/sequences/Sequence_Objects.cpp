/*
 * Builds and maintains the graph of a sequence: tracks in linked lists, a keyframe store on each
 * keyed track, keyframes in the store, and typed keys by channel in each keyframe. These objects
 * belong to the collector, so a link needs both a write barrier when it is set and a place in its
 * holder's Mark. Change stamps travel upward when RefreshFromChildren takes the newest child's
 * stamp. Playback asks the stores which keyframe covers a position or which ones a step crossed,
 * by binary searches that need frames in ascending order. Tracks register under a running id,
 * through which link tags find their target.
 */
#include "runner/sequences/Sequence_Objects.h"

#include <algorithm>
#include <strings.h>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

// Only rises here, so the id of a track that has gone is not given out again.
int32_t g_nextTrackId = 0;

// Holds tracks weakly: nothing is marked from this map, and a track takes its own entry out in
// DetachWeakRefs.
CHashMap<int32_t, CSequenceBaseTrack*>& TrackIds() {
    static CHashMap<int32_t, CSequenceBaseTrack*> map(128);
    return map;
}

void MarkIfSet(ZKObjectBase* object) {
    if (object != nullptr) object->AddToMarkList(false);
}

}  // namespace

// Message and moment kinds have keys but no track class, because a sequence holds their stores
// directly. The test is a range, so a kind numbered between GRAPHIC and TEXT passes unless it is
// excluded here.
bool SequenceTrackType_HasClass(int32_t type) {
    return type >= SEQ_TRACK_GRAPHIC && type <= SEQ_TRACK_TEXT && type != SEQ_TRACK_EMPTY && type != SEQ_TRACK_MESSAGE &&
           type != SEQ_TRACK_MOMENT;
}

bool SequenceTrackType_HasKeys(int32_t type) {
    switch (type) {
        case SEQ_TRACK_GRAPHIC: case SEQ_TRACK_AUDIO: case SEQ_TRACK_REAL: case SEQ_TRACK_COLOUR:
        case SEQ_TRACK_BOOL: case SEQ_TRACK_STRING: case SEQ_TRACK_SEQUENCE: case SEQ_TRACK_SPRITEFRAMES:
        case SEQ_TRACK_INSTANCE: case SEQ_TRACK_MESSAGE: case SEQ_TRACK_MOMENT: case SEQ_TRACK_TEXT:
            return true;
        default:
            return false;
    }
}

// ---- keys ----

CTrackKeyBase::CTrackKeyBase(int32_t type) : CSequenceBaseClass(OBJECT_KIND_TRACK_KEY), keyType(type) {}

CGraphicTrackKey::CGraphicTrackKey() : CTrackKeyBase(SEQ_TRACK_GRAPHIC) { Sequence_InitScriptClass(this); }
CAudioTrackKey::CAudioTrackKey() : CTrackKeyBase(SEQ_TRACK_AUDIO) { Sequence_InitScriptClass(this); }
// Leaves the script class to the real and colour constructors, so it is set up once per key and
// for the finished type.
CCurveTrackKey::CCurveTrackKey(int32_t type) : CTrackKeyBase(type) {}
CRealTrackKey::CRealTrackKey() : CCurveTrackKey(SEQ_TRACK_REAL) { Sequence_InitScriptClass(this); }
CColorTrackKey::CColorTrackKey() : CCurveTrackKey(SEQ_TRACK_COLOUR) { Sequence_InitScriptClass(this); }
CBoolTrackKey::CBoolTrackKey() : CTrackKeyBase(SEQ_TRACK_BOOL) { Sequence_InitScriptClass(this); }
CStringTrackKey::CStringTrackKey() : CTrackKeyBase(SEQ_TRACK_STRING) { Sequence_InitScriptClass(this); }
CSequenceTrackKey::CSequenceTrackKey() : CTrackKeyBase(SEQ_TRACK_SEQUENCE) { Sequence_InitScriptClass(this); }
CSpriteFramesTrackKey::CSpriteFramesTrackKey() : CTrackKeyBase(SEQ_TRACK_SPRITEFRAMES) { Sequence_InitScriptClass(this); }
CInstanceTrackKey::CInstanceTrackKey() : CTrackKeyBase(SEQ_TRACK_INSTANCE) { Sequence_InitScriptClass(this); }
CTextTrackKey::CTextTrackKey() : CTrackKeyBase(SEQ_TRACK_TEXT) { Sequence_InitScriptClass(this); }
CMessageEventKey::CMessageEventKey() : CTrackKeyBase(SEQ_TRACK_MESSAGE) { Sequence_InitScriptClass(this); }
CMomentEventKey::CMomentEventKey() : CTrackKeyBase(SEQ_TRACK_MOMENT) {
    Sequence_InitScriptClass(this);
    // Gives the member a value of -1 from the start, before any binding to a script function.
    AddReal("event", -1, 0);
}

bool CCurveTrackKey::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    // The key holds only a number for this curve, so the collector can't see the link by itself;
    // looking it up here keeps the curve alive while the key names it.
    MarkIfSet(AnimCurveManager_Get(curveIndex));
    MarkIfSet(ownCurve);
    return true;
}

// Only lets go of the curve; freeing it is left to the collector.
void CCurveTrackKey::DropCurve() {
    ownCurveFlag = 0;
    curveIndex = -1;
    ownCurve = nullptr;
}

bool CSequenceTrackKey::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    // Keeps a nested sequence alive through its id, even after it is the only thing naming it. An
    // id with no sequence marks nothing.
    MarkIfSet(SequenceManager_GetSequence(sequenceId));
    return true;
}

// Must cover the same kinds as SequenceTrackType_HasKeys; a kind known there but not here would
// get a store for which no key can be made.
CTrackKeyBase* TrackKey_New(int32_t keyType) {
    switch (keyType) {
        case SEQ_TRACK_GRAPHIC: return new CGraphicTrackKey();
        case SEQ_TRACK_AUDIO: return new CAudioTrackKey();
        case SEQ_TRACK_REAL: return new CRealTrackKey();
        case SEQ_TRACK_COLOUR: return new CColorTrackKey();
        case SEQ_TRACK_BOOL: return new CBoolTrackKey();
        case SEQ_TRACK_STRING: return new CStringTrackKey();
        case SEQ_TRACK_SEQUENCE: return new CSequenceTrackKey();
        case SEQ_TRACK_SPRITEFRAMES: return new CSpriteFramesTrackKey();
        case SEQ_TRACK_INSTANCE: return new CInstanceTrackKey();
        case SEQ_TRACK_MESSAGE: return new CMessageEventKey();
        case SEQ_TRACK_MOMENT: return new CMomentEventKey();
        case SEQ_TRACK_TEXT: return new CTextTrackKey();
        default: return nullptr;
    }
}

// ---- keyframes ----

CKeyframe::CKeyframe(int32_t type, KeyframeChannelMap* map)
    : CSequenceBaseClass(OBJECT_KIND_KEYFRAME), keyType(type), channels(map != nullptr ? map : new KeyframeChannelMap(1)) {
    Sequence_InitScriptClass(this);
    // The map may arrive already filled, before this keyframe existed, so the barrier is raised
    // for its keys now. The keyframe owns the map from here on.
    for (auto& entry : *channels) GC_WriteBarrier(this, entry.v);
}

// Deletes the map alone; the keys in it are collected objects.
CKeyframe::~CKeyframe() { delete channels; }

bool CKeyframe::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    for (auto& entry : *channels) MarkIfSet(entry.v);
    return true;
}

void CKeyframe::RefreshFromChildren() {
    // Children are compared with the stamp held on entry, not the one being raised, so their order
    // does not matter. Starting from 5, changed children stamped 7 and 6 give 7 either way round.
    const int32_t s0 = m_changeStamp;
    for (auto& entry : *channels) {
        CSequenceBaseClass* child = entry.v;
        if (keyType == SEQ_TRACK_REAL) {
            // A real keyframe follows the keys' values and the curves its keys name.
            CSequenceBaseClass* curve =
                entry.v != nullptr ? AnimCurveManager_Get(static_cast<CRealTrackKey*>(entry.v)->curveIndex) : nullptr;
            if (curve != nullptr && curve->HasChangedSince(s0)) m_changeStamp = std::max(m_changeStamp, curve->m_changeStamp);
        }
        if (child != nullptr && child->HasChangedSince(s0)) m_changeStamp = std::max(m_changeStamp, child->m_changeStamp);
    }
}

// Takes ownership of map. It must be non-null and differ from the map already held, because the
// old one is deleted before the new one is read.
void CKeyframe::AdoptChannels(KeyframeChannelMap* map) {
    delete channels;
    channels = map;
    for (auto& entry : *channels) GC_WriteBarrier(this, entry.v);
}

// First in the hash map's order, which need not be the lowest channel. It suits keyframes with one
// channel; SortedKeys is the one to use where channel order matters.
CTrackKeyBase* CKeyframe::FirstChannelKey() const {
    for (auto& entry : *channels) return entry.v;
    return nullptr;
}

std::vector<CTrackKeyBase*> CKeyframe::SortedKeys() const {
    std::vector<std::pair<int32_t, CTrackKeyBase*>> pairs;
    for (auto& entry : *channels) pairs.emplace_back(entry.k, entry.v);
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CTrackKeyBase*> keys;
    keys.reserve(pairs.size());
    for (const auto& p : pairs) keys.push_back(p.second);
    return keys;
}

// ---- stores ----

CKeyFrameStore::CKeyFrameStore(int32_t type) : CSequenceBaseClass(OBJECT_KIND_KEYFRAME_STORE), keyType(type) {
    SequenceKeyframeStore_InitScriptView(this);
}

bool CKeyFrameStore::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    for (CKeyframe* k : keyframes) MarkIfSet(k);
    return true;
}

void CKeyFrameStore::RefreshFromChildren() {
    const int32_t s0 = m_changeStamp;
    for (CKeyframe* k : keyframes)
        if (k != nullptr && k->HasChangedSince(s0)) m_changeStamp = std::max(m_changeStamp, k->m_changeStamp);
}

// Refuses a second keyframe at the same frame and returns false before anything is made, so map
// then still belongs to the caller. On success the new keyframe owns it.
bool CKeyFrameStore::AddKeyframe(float frame, float length, bool stretch, bool disabled, KeyframeChannelMap* map) {
    // One walk finds both a keyframe at the frame (refused) and the first one after it (the
    // insertion place). Every keyframe is asked: a script may have stored them out of order.
    size_t at = keyframes.size();
    for (size_t i = 0; i < keyframes.size(); ++i) {
        const float f = keyframes[i]->frame;
        if (f == frame) return false;
        // at equal to the size means no later keyframe has been met yet, so only the first hit is
        // kept. Adding 15 to frames 0, 10, 20 gives at = 2; adding 30 leaves it at 3, the end.
        if (f > frame && at == keyframes.size()) at = i;
    }
    // m_capacity is the store's own doubling count, 0, 1, 2, 4 and so on, kept apart from whatever
    // the vector reserves.
    if (int32_t(keyframes.size()) + 1 > m_capacity) {
        m_capacity = m_capacity == 0 ? 1 : m_capacity * 2;
        keyframes.reserve(size_t(m_capacity));
    }
    auto* keyframe = new CKeyframe(keyType, map);
    keyframe->frame = frame;
    keyframe->length = length;
    keyframe->stretch = stretch;
    keyframe->disabled = disabled;
    keyframes.insert(keyframes.begin() + std::ptrdiff_t(at), keyframe);
    GC_WriteBarrier(this, keyframe);
    keyframe->MarkChanged();
    // Stamps the store as well as the keyframe, so the insertion shows at both levels without a
    // refresh.
    MarkChanged();
    return true;
}

// Takes the list in the order given, without sorting or looking for repeated frames. The searches
// below need ascending frames, so the caller has to supply them that way.
void CKeyFrameStore::SetKeyframes(const std::vector<CKeyframe*>& list) {
    if (int32_t(list.size()) > m_capacity) {
        // Rounds up to a power of two: five keyframes in a store of capacity 4 make it 8. A
        // shorter list leaves the capacity as it was.
        int32_t c = 1;
        while (c < int32_t(list.size())) c *= 2;
        m_capacity = c;
    }
    keyframes = list;
    keyframes.reserve(size_t(m_capacity));
    for (CKeyframe* k : keyframes) GC_WriteBarrier(this, k);
}

// How far a keyframe reaches. A stretched one runs up to the next keyframe, so frames 10 and 25
// give 15, and the last one has no limit. The index is not checked.
float CKeyFrameStore::Span(int32_t i) const {
    const CKeyframe* k = keyframes[size_t(i)];
    if (!k->stretch) return k->length;
    if (size_t(i) + 1 < keyframes.size()) return keyframes[size_t(i) + 1]->frame - k->frame;
    return KEYFRAME_UNBOUNDED;
}

// The end is left out, so of two adjoining keyframes only the later covers the shared frame: frame
// 10 with span 5 covers 10 up to but not including 15.
bool CKeyFrameStore::Covers(int32_t i, float p) const {
    const CKeyframe* k = keyframes[size_t(i)];
    return k->frame <= p && p < k->frame + Span(i);
}

// Unlike Span, a stretched keyframe's length here stops one frame short of what follows. Frames 10
// and 25 give 14; a last keyframe at 25 with end 60 gives 34. An index out of range gives 0.
float CKeyFrameStore::GetKeyframeLength(int32_t i, float end) const {
    if (i < 0 || i >= GetKeyframeCount()) return 0;
    const CKeyframe* k = keyframes[size_t(i)];
    if (!k->stretch) return k->length;
    if (i + 1 < GetKeyframeCount()) return keyframes[size_t(i) + 1]->frame - k->frame - 1;
    return end - k->frame - 1;
}

// Halves the list until lo and mid meet, leaving the last keyframe that starts at or before p.
// That one may have ended already: with keyframes at 0, 10, 20 of length 5, p = 17 settles on
// index 1, which covers 10 to 15, so the result is -1.
int32_t CKeyFrameStore::FindKeyframeAt(float p, float end) const {
    const int32_t count = GetKeyframeCount();
    if (count == 0) return -1;
    int32_t lo = 0, hi = count, mid = count / 2;
    while (mid != lo) {
        if (Covers(mid, p)) return mid;
        if (p < keyframes[size_t(mid)]->frame)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    if (Covers(mid, p)) return mid;
    const CKeyframe* k = keyframes[size_t(mid)];
    // Covers leaves out the end, so a position exactly at the sequence's end would miss the last
    // keyframe. A keyframe at 50 of length 10 is still found at p = 60 when end is 60.
    if (mid == count - 1 && p == end && k->frame + Span(mid) == end) return mid;
    return -1;
}

// Finds the keyframes touched by a move from a to b. On a backward move first is the higher index,
// so a caller stepping from first to last goes in playing order. When it returns false the outputs
// are left unwritten.
bool CKeyFrameStore::GetKeyframeRange(float a, float b, int32_t* first, int32_t* last, float direction,
                                      bool includeEnds, float length) const {
    const int32_t count = GetKeyframeCount();
    if (count == 0) return false;
    const float lo = std::min(a, b), hi = std::max(a, b);
    const bool backward = a > b;
    bool includeLo, includeHi;
    // The starting end counts and the arriving end does not, so forward steps 0 to 5 and 5 to 10
    // report a keyframe starting at 5 once, in the second. With includeEnds the arriving end also
    // counts at the sequence's limit, since no further step would start there.
    if (direction > 0) {
        includeLo = true;
        includeHi = includeEnds && hi == length;
    } else {
        includeLo = includeEnds && lo == 0;
        includeHi = true;
    }
    auto endOf = [&](int32_t i) { return keyframes[size_t(i)]->frame + keyframes[size_t(i)]->length; };
    const float firstFrame = keyframes[0]->frame;
    // The searches below can't go under index 0, so without this test a range of 0 to 3 would
    // report a first keyframe that starts at 10.
    if (firstFrame > hi || (firstFrame == hi && !includeHi)) return false;
    const CKeyframe* lastKey = keyframes[size_t(count - 1)];
    if (!lastKey->stretch) {
        const float e = endOf(count - 1);
        if (lo > e || (lo == e && !includeLo)) return false;
    }
    // Looks for the last keyframe starting at or before lo. If that one has ended by then, the
    // next is taken: for keyframes at 0, 10, 20 of length 5 and a move from 7 to 12, index 0 ends
    // at 5, so firstIndex becomes 1.
    int32_t loI = 0, hiI = count, m = count / 2;
    while (m != loI) {
        if (keyframes[size_t(m)]->frame <= lo)
            loI = m;
        else
            hiI = m;
        m = (loI + hiI) / 2;
    }
    if (lo > endOf(m) || (lo == endOf(m) && !includeLo)) m = m + 1;
    const int32_t firstIndex = m;
    // Looks for the last keyframe starting before hi, or at hi when that end counts. In the same
    // example 10 is under 12 and 20 is not, so lastIndex is 1.
    loI = 0, hiI = count, m = count / 2;
    while (m != loI) {
        const float f = keyframes[size_t(m)]->frame;
        if (includeHi ? f > hi : f >= hi)
            hiI = m;
        else
            loI = m;
        m = (loI + hiI) / 2;
    }
    const int32_t lastIndex = m;
    // The range fell into a gap. A move from 6 to 8 between keyframes covering 0 to 5 and 10 to 15
    // gives first 1 and last 0.
    if (lastIndex < firstIndex) return false;
    if (!backward) {
        *first = firstIndex;
        *last = lastIndex;
    } else {
        *first = lastIndex;
        *last = firstIndex;
    }
    return true;
}

// Splits one playback step into at most two ranges: slot 0 for the part up to a wrap or turn, slot
// 1 for the part after it. Mode 0 runs straight, mode 1 jumps from one end to the other, and mode
// 2 turns round at the ends. Slots that match nothing stay at -1, so a caller must check each slot
// even when the result is true.
bool CKeyFrameStore::GetKeyframeRanges(int32_t mode, float stepsPerFrame, float length, float previous, float current,
                                       float direction, int32_t firsts[2], int32_t lasts[2], bool includeEnds,
                                       bool wrapped) const {
    firsts[0] = firsts[1] = lasts[0] = lasts[1] = -1;
    bool any = false;
    auto range = [&](int k, float a, float b, float dir, bool ends, float len) {
        // The call stands before any in the expression, so a hit in the first range does not skip
        // the second.
        any = GetKeyframeRange(a, b, &firsts[k], &lasts[k], dir, ends, len) || any;
    };
    switch (mode) {
        case 0:
            range(0, previous, current, direction, includeEnds, length);
            break;
        case 1:
            if (direction > 0) {
                // wrapped covers a step that went round and still landed beyond where it began,
                // which the two positions alone can't show.
                if (!wrapped && previous <= current) {
                    range(0, previous, current, direction, includeEnds, length);
                } else {
                    // With length 60, a forward step from 58 to 2 becomes 58 to 60 and 0 to 2. If
                    // the step began at the very end and ends are included, the earlier step has
                    // reported that end, so the first part is dropped.
                    if (!(includeEnds && previous == length)) range(0, previous, length, direction, includeEnds, length);
                    range(1, 0, current, direction, includeEnds, length);
                }
            } else {
                if (!wrapped && current <= previous) {
                    range(0, previous, current, direction, includeEnds, length);
                } else {
                    if (!(includeEnds && previous == 0)) range(0, previous, 0, direction, includeEnds, length);
                    range(1, length, current, direction, includeEnds, length);
                }
            }
            break;
        case 2: {
            // The distance one step should cover: a stepsPerFrame of 2 gives 0.5, and zero or less
            // gives 0, which turns the distance test off.
            const float step = stepsPerFrame > 0 ? 1.0f / stepsPerFrame : 0.0f;
            if (direction > 0) {
                // direction is the one after any turn. A turn can hide behind rising positions, so
                // a move clearly shorter than a step also counts as one: with step 1, going from
                // 0.2 down to 0 and back up to 0.8 shows only 0.6. The factor 0.99 leaves room for
                // rounding.
                if (!wrapped && previous <= current && 0.99f * step <= current - previous) {
                    range(0, previous, current, direction, false, -1);
                } else {
                    // The leg into the turn is played the other way, hence the negated direction.
                    // It leaves out the turning point, because the second leg starts there and
                    // includes it.
                    if (!(includeEnds && previous <= 0)) range(0, previous, 0, -direction, false, -1);
                    range(1, 0, current, direction, includeEnds, length);
                }
            } else {
                if (!wrapped && current <= previous && 0.99f * step <= previous - current) {
                    range(0, previous, current, direction, false, -1);
                } else {
                    if (!(includeEnds && length <= previous)) range(0, previous, length, -direction, false, -1);
                    range(1, length, current, direction, includeEnds, length);
                }
            }
            break;
        }
        default:
            return false;
    }
    return any;
}

// ---- tracks ----

CSequenceBaseTrack::CSequenceBaseTrack(int32_t trackType)
    : CSequenceBaseClass(OBJECT_KIND_SEQUENCE_TRACK), id(g_nextTrackId++), type(trackType) {
    TrackIds().Insert(id, this);
    // Kinds without keys keep a null store, so users of store have to test it.
    if (SequenceTrackType_HasKeys(type)) {
        store = new CKeyFrameStore(type);
        GC_WriteBarrier(this, store);
    }
    Sequence_InitScriptClass(this);
}

CSequenceBaseTrack::~CSequenceBaseTrack() {
    // Tags are plain heap objects owned by the track. Children, stores and curves belong to the
    // collector and are not deleted here.
    if (tags != nullptr) {
        for (auto& entry : *tags) delete entry.v;
        delete tags;
    }
}

bool CSequenceBaseTrack::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    for (CAnimCurve* curve : ownedCurves) MarkIfSet(curve);
    // prev and lastChild are not marked, since parent, firstChild and next already reach the whole
    // sibling list.
    MarkIfSet(parent);
    MarkIfSet(firstChild);
    MarkIfSet(next);
    MarkIfSet(store);
    // Keeps the linked track and the store at the end of its chain alive. The lookup can also fill
    // in the link's cached pointer, so marking may change the tag.
    if (CSequenceBaseTrack* linked = GetLinkedTrack(); linked != nullptr) {
        MarkIfSet(GetEffectiveKeyframeStore());
        MarkIfSet(linked);
    }
    MarkIfSet(mask);
    MarkIfSet(subject);
    return true;
}

void CSequenceBaseTrack::DetachWeakRefs() {
    // The curve table is asked by pointer first, so a curve that has already left it is not
    // removed again.
    for (CAnimCurve* curve : ownedCurves)
        if (curve != nullptr && AnimCurveManager_Contains(curve)) AnimCurveManager_Remove(curve);
    // Removes the entry only while it still points to this track, so another track registered
    // under the id would keep its place.
    if (TrackIds().FindValue(id, nullptr) == this) TrackIds().Remove(id);
    ZKObjectBase::DetachWeakRefs();
}

bool CSequenceBaseTrack::HasTag(int32_t kind) const { return tags != nullptr && tags->FindValue(kind, nullptr) != nullptr; }

// Takes ownership of a tag made with new. A track holds one tag per kind, so an earlier one is
// deleted; passing in the tag already held would free it before it is stored.
void CSequenceBaseTrack::AddTag(TrackTag* tag) {
    if (tags == nullptr) tags = new TrackTagMap(8);
    if (TrackTag* old = tags->FindValue(tag->kind, nullptr); old != nullptr) delete old;
    tags->Insert(tag->kind, tag);
}

void CSequenceBaseTrack::RemoveTag(int32_t kind) {
    if (tags == nullptr) return;
    if (TrackTag* old = tags->FindValue(kind, nullptr); old != nullptr) {
        tags->Remove(kind);
        delete old;
    }
}

CSequenceBaseTrack* CSequenceBaseTrack::GetLinkedTrack() {
    if (tags == nullptr) return nullptr;
    auto* link = static_cast<TagLink*>(tags->FindValue(TrackTag::LINK, nullptr));
    if (link == nullptr) return nullptr;
    // Resolved on first use and then cached in the tag. A failed lookup is not remembered, so a
    // target registered later is found by a later call.
    if (link->linked == nullptr) {
        link->linked = TrackIdMap_Find(link->linkedId);
        if (link->linked != nullptr) GC_WriteBarrier(this, link->linked);
    }
    return link->linked;
}

// A link overrides the track's own store. If A links to B and B to C, asking A gives C's store; a
// track without a link gives its own, which may be null.
CKeyFrameStore* CSequenceBaseTrack::GetEffectiveKeyframeStore() {
    CSequenceBaseTrack* t = this;
    // The loader refuses link cycles, and nothing else makes links.
    while (CSequenceBaseTrack* linked = t->GetLinkedTrack()) t = linked;
    return t->store;
}

int32_t CSequenceBaseTrack::GetKeyframeCount() {
    const CKeyFrameStore* s = GetEffectiveKeyframeStore();
    return s != nullptr ? s->GetKeyframeCount() : 0;
}

CAnimCurve* CSequenceBaseTrack::FindOwnedCurve(int32_t curveId) const {
    for (CAnimCurve* curve : ownedCurves)
        if (curve != nullptr && curve->id == curveId) return curve;
    return nullptr;
}

void CSequenceBaseTrack::AddOwnedCurve(CAnimCurve* curve) {
    ownedCurves.push_back(curve);
    GC_WriteBarrier(this, curve);
}

// Puts the track in front of the existing children. It does not unlink the track from an earlier
// list, so the track must not be in one.
void CSequenceBaseTrack::PushSubTrack(CSequenceBaseTrack* track) {
    track->parent = this;
    track->prev = nullptr;
    track->next = firstChild;
    if (firstChild != nullptr)
        firstChild->prev = track;
    else
        lastChild = track;
    firstChild = track;
    GC_WriteBarrier(track, this);
    if (track->next != nullptr) GC_WriteBarrier(track, track->next);
    GC_WriteBarrier(this, track);
}

void CSequenceBaseTrack::SetSubTracks(const std::vector<CSequenceBaseTrack*>& list) {
    firstChild = lastChild = nullptr;
    // Goes from back to front because each push prepends: for A, B, C it pushes C, B, A and ends
    // with A first. An empty list leaves the track without children.
    for (size_t i = list.size(); i-- > 0;) PushSubTrack(list[i]);
}

std::vector<CSequenceBaseTrack*> CSequenceBaseTrack::SubTracks() const {
    std::vector<CSequenceBaseTrack*> list;
    for (CSequenceBaseTrack* t = firstChild; t != nullptr; t = t->next) list.push_back(t);
    return list;
}

// Works out the image shown at position x from the track's own store, without following a link.
// The search is the one FindKeyframeAt uses, but without its allowance for the end position. The
// result may be fractional, and -1 means no keyframe covers x.
float CSequenceBaseTrack::GetImageIndex(float x) const {
    if (store == nullptr || store->GetKeyframeCount() == 0) return -1;
    const int32_t count = store->GetKeyframeCount();
    int32_t lo = 0, hi = count, mid = count / 2, r = -1;
    while (mid != lo) {
        if (store->Covers(mid, x)) {
            r = mid;
            break;
        }
        if (x < store->keyframes[size_t(mid)]->frame)
            hi = mid;
        else
            lo = mid;
        mid = (lo + hi) / 2;
    }
    if (r < 0 && store->Covers(mid, x)) r = mid;
    if (r < 0) return -1;
    const CKeyframe* kr = store->keyframes[size_t(r)];
    const CKeyframe* kq = r + 1 < count ? store->keyframes[size_t(r) + 1] : nullptr;
    auto* keyR = static_cast<CSpriteFramesTrackKey*>(kr->FirstChannelKey());
    auto* keyQ = kq != nullptr ? static_cast<CSpriteFramesTrackKey*>(kq->FirstChannelKey()) : nullptr;
    // Blends evenly towards the next keyframe's image. From frame 0 with image 0 to frame 10 with
    // image 5, x = 4 gives 2.
    if (keyR != nullptr && keyQ != nullptr)
        return float(keyR->imageIndex) +
               (x - kr->frame) / (kq->frame - kr->frame) * float(keyQ->imageIndex - keyR->imageIndex);
    if (keyR != nullptr) {
        // With no next key the image advances by one over the keyframe's length: image 3 at frame
        // 20 with length 4 gives 3.5 at x = 22. A stretched last keyframe can have length 0, which
        // is taken as 1 to keep the division defined.
        float e = kr->frame + kr->length;
        if (e == kr->frame) e += 1;
        return float(keyR->imageIndex) + (x - kr->frame) / (e - kr->frame);
    }
    if (keyQ != nullptr) return float(keyQ->imageIndex);
    return -1;
}

void CSequenceBaseTrack::SetName(const char* name) {
    // Kept apart from the text so that a null name and an empty one stay distinct.
    m_hasName = name != nullptr;
    m_name = name != nullptr ? name : "";
}

void CSequenceBaseTrack::SetSubTypeFromName() {
    // In the order they are tried; the first match wins.
    static const std::pair<const char*, int32_t> kKinds[] = {
        {"position", 14},         {"scale", 15},          {"gain", 5},               {"pitch", 6},
        {"falloff", 7},           {"rotation", 8},        {"blend_add", 9},          {"blend_multiply", 10},
        {"mask", 12},             {"subject", 13},        {"origin", 16},            {"image_speed", 17},
        {"image_index", 18},      {"image_angle", 8},     {"image_blend", 10},       {"frameSize", 20},
        {"characterSpacing", 21}, {"lineSpacing", 22},    {"paragraphSpacing", 23},  {"frame_size", 20},
        {"character_spacing", 21}, {"line_spacing", 22},  {"paragraph_spacing", 23},
    };
    // Cleared first, so an unnamed track or an unknown name ends with 0 instead of an earlier
    // result. Case is ignored and some names share a kind: "Image_Angle" gives 8, just as
    // "rotation" does.
    subType = 0;
    if (!m_hasName) return;
    for (const auto& [name, kind] : kKinds)
        if (strcasecmp(m_name.c_str(), name) == 0) {
            subType = kind;
            return;
        }
}

CSequenceBaseTrack* SequenceTrack_New(int32_t type) {
    return SequenceTrackType_HasClass(type) ? new CSequenceBaseTrack(type) : nullptr;
}

CSequenceBaseTrack* TrackIdMap_Find(int32_t id) { return TrackIds().FindValue(id, nullptr); }

// Shows the id the next track will take without using it up.
int32_t Sequence_NextTrackId() { return g_nextTrackId; }

// ---- sequences ----

const char* const SEQUENCE_EVENT_MEMBER_NAMES[SEQ_EVENT_MEMBER_COUNT] = {
    "event_create",     "event_destroy",  "event_clean_up",     "event_step",
    "event_step_begin", "event_step_end", "event_async_system", "event_broadcast_message",
};

CSequence::CSequence()
    : CSequenceBaseClass(OBJECT_KIND_SEQUENCE),
      messageStore(new CKeyFrameStore(SEQ_TRACK_MESSAGE)),
      momentStore(new CKeyFrameStore(SEQ_TRACK_MOMENT)) {
    Sequence_InitScriptClass(this);
    GC_WriteBarrier(this, messageStore);
    GC_WriteBarrier(this, momentStore);
    // Every event member exists from construction with -1, so later code can replace a value
    // instead of having to add the member.
    for (const char* name : SEQUENCE_EVENT_MEMBER_NAMES) AddReal(name, -1, 0);
}

bool CSequence::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    MarkIfSet(messageStore);
    MarkIfSet(momentStore);
    // Walks the top-level tracks itself; tracks below them are reached through each track's own
    // Mark.
    for (CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->next) MarkIfSet(t);
    return true;
}

// Prepends like PushSubTrack, so tracks must be pushed last to first to keep their order. The
// parent is cleared because a top-level track has no track above it.
void CSequence::PushTrack(CSequenceBaseTrack* track) {
    track->parent = nullptr;
    track->prev = nullptr;
    track->next = firstTrack;
    if (firstTrack != nullptr)
        firstTrack->prev = track;
    else
        lastTrack = track;
    firstTrack = track;
    if (track->next != nullptr) GC_WriteBarrier(track, track->next);
    GC_WriteBarrier(this, track);
}

std::vector<CSequenceBaseTrack*> CSequence::Tracks() const {
    std::vector<CSequenceBaseTrack*> list;
    for (CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->next) list.push_back(t);
    return list;
}

// Null means unnamed, which is not the same as an empty name.
void CSequence::SetName(const char* name) {
    m_hasName = name != nullptr;
    m_name = name != nullptr ? name : "";
}
