// The SEQN chunk: sequences, their tracks (recursively), keyframes and keys, owned curves.
//
// The chunk is walked twice by the same code: first to check it (no object is made), then to build.
// The check proves every read lies inside the chunk (texts inside the file), every count fits the
// bytes left, every kind and tag is known, nesting stays within SEQN_MAX_DEPTH, and every link names
// a track of this chunk without forming a cycle; so the build never meets a bad record, and a bad
// chunk changes nothing.
//
// Link ids in the file count the chunk's tracks in depth-first record order from 0; the tracks take
// run-time ids from the track counter in the same order, so a file id f names the track made as
// first id + f (the same number when the chunk is the first thing that makes tracks).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/sequences/Sequence_Manager.h"

// Called once with the number of sequences, after the whole chunk has been built; a refused chunk
// does not get there.
void SequenceManager_NoteLoaded(int32_t count);

namespace {

// Smallest bytes of each record: what a count must leave room for.
constexpr uint64_t SEQN_KEYFRAME_HEADER = 20;
// Eight 4-byte words: type name, name, subtype, traits, hold flag and the three counts for tags,
// resources and sub-tracks.
constexpr uint64_t SEQN_TRACK_HEADER = 32;
// Six floats of 4 bytes each, as ReadCurveBody reads them.
constexpr uint64_t SEQN_CURVE_POINT = 24;

// channelBytes is the least one channel record takes, its channel number included. AudioTrack has
// 16: channel, sound, emitter and mode. RealTrack also has 16, although a key's own curve may
// follow and make the record longer.
struct TrackKind {
    const char* name;
    int32_t type;
    uint32_t channelBytes;  // 0: no keyframe data
};

constexpr TrackKind SEQN_TRACK_KINDS[] = {
    {"RealTrack", SEQ_TRACK_REAL, 16},         {"GraphicTrack", SEQ_TRACK_GRAPHIC, 8},
    {"InstanceTrack", SEQ_TRACK_INSTANCE, 8},  {"ColourTrack", SEQ_TRACK_COLOUR, 16},
    {"SpriteFramesTrack", SEQ_TRACK_SPRITEFRAMES, 8}, {"SequenceTrack", SEQ_TRACK_SEQUENCE, 8},
    {"AudioTrack", SEQ_TRACK_AUDIO, 16},       {"TextTrack", SEQ_TRACK_TEXT, 20},
    {"GroupTrack", SEQ_TRACK_GROUP, 0},        {"ClipMaskTrack", SEQ_TRACK_CLIPMASK, 0},
    {"ClipMask_Mask", SEQ_TRACK_CLIPMASK_MASK, 0}, {"ClipMask_Subject", SEQ_TRACK_CLIPMASK_SUBJECT, 0},
    {"StringTrack", SEQ_TRACK_STRING, 8},      {"BoolTrack", SEQ_TRACK_BOOL, 8},
};

// Skips the first two characters without comparing them, so "QNRealTrack" finds "RealTrack". The
// length test keeps typeName + 2 within the string. Null means an unknown kind, which ReadTrack
// turns into a failure.
const TrackKind* FindTrackKind(const char* typeName) {
    if (typeName == nullptr || std::strlen(typeName) < 2) return nullptr;
    for (const TrackKind& kind : SEQN_TRACK_KINDS)
        if (std::strcmp(typeName + 2, kind.name) == 0) return &kind;
    return nullptr;
}

// A cursor over the file that runs one walk in two modes. Reads must happen in both modes and only
// the storing may depend on m_build; a read placed inside such a test would put the build out of
// step with what was checked. The first error stays, and the loops stop on Failed().
class SeqnReader {
public:
    SeqnReader(const uint8_t* base, size_t size, uint64_t chunkStart, uint64_t chunkEnd, bool build)
        : m_base(base), m_size(size), m_end(chunkEnd), m_start(chunkStart), m_build(build) {}

    // The error text doubles as the flag, so Fail must be given a text that is not empty.
    bool Failed() const { return !m_error.empty(); }
    // Where the record being read must end.
    void SetEnd(uint64_t end) { m_end = end; }
    const std::string& Error() const { return m_error; }
    int32_t TrackCount() const { return m_trackCount; }
    const std::vector<int32_t>& Links() const { return m_links; }

    // Keeps the first reason, because later failures tend to be consequences of it.
    void Fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
    }

    // Walks one sequence record starting at a file offset. In the check pass sequence is null, so
    // it may be used only under m_build. The order of the reads is the file layout: fixed fields,
    // messages, tracks, event functions, then moments.
    void ReadSequence(uint64_t at, CSequence* sequence) {
        m_pos = at;
        const char* name = Text();
        const int32_t loopMode = I32();
        const float speed = F32();
        const int32_t speedType = I32();
        const float length = F32();
        // Declarators in one declaration are evaluated left to right, so x is read before y; as
        // arguments of a call their order would not be fixed.
        const int32_t xorigin = I32(), yorigin = I32();
        const float volume = F32();
        if (m_build) {
            sequence->SetName(name);
            sequence->loopMode = loopMode;
            sequence->playbackSpeed = speed;
            sequence->playbackSpeedType = speedType;
            sequence->length = length;
            sequence->xorigin = float(xorigin);
            sequence->yorigin = float(yorigin);
            sequence->volume = volume;
        }
        ReadEventKeyframes(sequence, SEQ_TRACK_MESSAGE, length);
        const int32_t trackCount = Count(SEQN_TRACK_HEADER, "track");
        for (int32_t i = 0; i < trackCount && !Failed(); ++i) {
            // Top-level tracks have depth 1, and ReadTrack adds one for each level below.
            CSequenceBaseTrack* track = ReadTrack(1);
            if (m_build && track != nullptr) sequence->PushTrack(track);
        }
        // An entry takes 8 bytes: the event id and a text offset.
        const int32_t functionCount = Count(8, "event function");
        for (int32_t i = 0; i < functionCount && !Failed(); ++i) {
            const int32_t eventId = I32();
            const char* function = Text();
            // Must stay after both reads, so that the cursor has passed the entry in either mode.
            if (!m_build || function == nullptr || function[0] == '\0') continue;
            // Counts named entries even if the lookup below finds no function, so it can exceed
            // the size of eventFunctions.
            ++sequence->namedEventCount;
            int32_t index = -1;
            if (eventId != -1 && Function_FindId(function, &index)) sequence->eventFunctions.Insert(eventId, index);
        }
        ReadEventKeyframes(sequence, SEQ_TRACK_MOMENT, length);
    }

private:
    // ---- bounded reads: a read past the chunk fails the walk and gives 0 ----
    uint32_t U32() {
        // The sum is done in 64 bits, so it does not wrap for file offsets. Moving the cursor to
        // the end makes later reads fail as well, instead of picking up bytes from the middle of a
        // record.
        if (m_pos + 4 > m_end) {
            Fail("a record runs into the next record or past the end of the chunk");
            m_pos = m_end;
            return 0;
        }
        uint32_t v;
        // memcpy because a record need not be aligned for a direct 32-bit load.
        std::memcpy(&v, m_base + m_pos, 4);
        m_pos += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Offset 0 means no text and is not an error, so callers must handle null. Other offsets count
    // from the start of the file, not of the chunk. The result points into the file buffer and is
    // valid only as long as that buffer.
    const char* Text() {
        const uint32_t offset = U32();
        if (offset == 0) return nullptr;
        // The search for the terminator is limited to the bytes left in the file, so a text that
        // runs off the end is refused.
        if (offset >= m_size || std::memchr(m_base + offset, 0, m_size - offset) == nullptr) {
            Fail("a text offset lies outside the file");
            return nullptr;
        }
        return reinterpret_cast<const char*>(m_base + offset);
    }
    // A count, refused when negative or when that many records of at least `bytes` each cannot fit
    // in what is left of the chunk.
    int32_t Count(uint64_t bytes, const char* what) {
        const int32_t n = I32();
        if (Failed()) return 0;
        // Once the count itself has been read, m_pos is at most m_end and the subtraction cannot
        // go below zero. With 100 bytes left and 32 per record, 3 passes (96) and 4 is refused
        // (128). This also bounds the loops that use the count.
        if (n < 0 || uint64_t(n) * bytes > m_end - m_pos) {
            Fail(std::string("bad ") + what + " count " + std::to_string(n));
            return 0;
        }
        return n;
    }

    // Pulls a key lying just short of the end onto the end. With length 1, 0.9999 becomes 1 and
    // 0.9997 stays; keys at or past the length are not changed.
    static float SnapToEnd(float key, float length) {
        return length > key && key > length - 0.0002f ? length : key;
    }

    // Message and moment keyframes of the sequence itself.
    void ReadEventKeyframes(CSequence* sequence, int32_t type, float length) {
        const int32_t count = Count(SEQN_KEYFRAME_HEADER, type == SEQ_TRACK_MESSAGE ? "message keyframe" : "moment keyframe");
        for (int32_t k = 0; k < count && !Failed(); ++k) {
            const float key = SnapToEnd(F32(), length);
            (void)F32();  // the file's length: event keyframes have none
            const bool stretch = U32() != 0;
            const bool disabled = U32() != 0;
            const int32_t channels = Count(8, "channel");
            // The map belongs to this function until the store accepts it below.
            KeyframeChannelMap* map = m_build ? new KeyframeChannelMap(1) : nullptr;
            for (int32_t c = 0; c < channels && !Failed(); ++c) {
                const int32_t channel = I32();
                const int32_t texts = Count(4, "event text");
                // Hides the float key of the outer loop; after the channel loop, key is the
                // keyframe's position again.
                auto* key = m_build ? static_cast<CTrackKeyBase*>(TrackKey_New(type)) : nullptr;
                for (int32_t t = 0; t < texts && !Failed(); ++t) {
                    const char* text = Text();
                    if (!m_build) continue;
                    // A message keeps all its texts, with a missing one stored as an empty string.
                    // A moment uses only its first text; further ones are read just to move past
                    // them.
                    if (type == SEQ_TRACK_MESSAGE) {
                        static_cast<CMessageEventKey*>(key)->events.emplace_back(text != nullptr ? text : "");
                    } else if (t == 0 && text != nullptr) {
                        static_cast<CMomentEventKey*>(key)->eventName = text;
                        static_cast<CMomentEventKey*>(key)->hasEventName = true;
                    }
                }
                if (m_build) {
                    key->channel = channel;
                    map->Insert(channel, key);
                }
            }
            if (m_build) {
                CKeyFrameStore* store = type == SEQ_TRACK_MESSAGE ? sequence->messageStore : sequence->momentStore;
                // A refused keyframe leaves the map with the caller, so it is deleted here.
                if (!store->AddKeyframe(key, 0, stretch, disabled, map)) delete map;
            }
        }
    }

    // Reads one track and, recursively, its sub-tracks. Returns null in the check pass and on
    // early failure, so callers test both m_build and the pointer. The depth limit bounds the
    // recursion.
    CSequenceBaseTrack* ReadTrack(int32_t depth) {
        if (depth > SEQN_MAX_DEPTH) {
            Fail("tracks nest deeper than " + std::to_string(SEQN_MAX_DEPTH));
            return nullptr;
        }
        const char* typeName = Text();
        const char* name = Text();
        const int32_t subType = I32();
        const int32_t traits = I32();
        const bool hold = U32() != 0;
        const int32_t tagCount = Count(4, "tag");
        const int32_t resourceCount = Count(4, "owned resource");
        const int32_t subTrackCount = Count(SEQN_TRACK_HEADER, "sub-track");
        // Leaves before a file id is taken, so m_links gains an entry only for tracks whose header
        // could be read.
        if (Failed()) return nullptr;
        const TrackKind* kind = FindTrackKind(typeName);
        if (kind == nullptr) {
            Fail(std::string("unknown track kind \"") + (typeName != nullptr ? typeName : "") + "\"");
            return nullptr;
        }
        // The id is taken before the children are read, so a parent precedes them: a track with
        // two sub-tracks gets 0, they get 1 and 2, and the next track gets 3. SequenceTrack_New
        // has to keep this place too, or run-time ids would no longer match file ids.
        const int32_t fileId = m_trackCount++;
        m_links.push_back(-1);
        CSequenceBaseTrack* track = m_build ? SequenceTrack_New(kind->type) : nullptr;
        if (m_build) {
            track->SetName(name);
            track->subType = subType;
            track->traits = traits;
            track->hold = hold;
        }
        for (int32_t i = 0; i < tagCount && !Failed(); ++i) {
            const int32_t tagKind = I32();
            // A link tag carries one more word, the file id of its target; the other tags consist
            // of the kind alone.
            if (tagKind == TrackTag::LINK) {
                const int32_t linked = I32();
                // Only negative ids and self-links can be refused here. Whether the id is too
                // large is known once all tracks are counted, so CheckLinks tests that.
                if (linked < 0 || linked == fileId) Fail("track link " + std::to_string(linked) + " names no other track");
                m_links[size_t(fileId)] = linked;
                // Turns the file id into a run-time id: with a first id of 40, file id 3 becomes
                // 43. The target may not have been made yet, so the tag holds an id and not a
                // pointer.
                if (m_build) track->AddTag(new TagLink(m_firstTrackId + linked));
            } else if (m_build && (tagKind == TrackTag::INVISIBLE || tagKind == TrackTag::DISABLE)) {
                track->AddTag(new TrackTag(tagKind));
            }
        }
        for (int32_t i = 0; i < resourceCount && !Failed(); ++i) {
            const char* resourceType = Text();
            if (resourceType == nullptr || std::strcmp(resourceType, "QNAnimCurve") != 0) continue;
            CAnimCurve* curve = ReadCurveBody(true);
            if (m_build && curve != nullptr) track->AddOwnedCurve(curve);
        }
        // Sub-tracks come before the track's own keyframes in the file, so this loop cannot trade
        // places with the read below.
        for (int32_t i = 0; i < subTrackCount && !Failed(); ++i) {
            CSequenceBaseTrack* sub = ReadTrack(depth + 1);
            if (m_build && sub != nullptr) track->PushSubTrack(sub);
        }
        // Kinds with channelBytes 0 have no keyframe block at all, not even a count.
        if (kind->channelBytes != 0 && !Failed()) ReadKeyframes(track, kind);
        return track;
    }

    // Owned curves go into the curve table; a key's own curve stays outside it.
    CAnimCurve* ReadCurveBody(bool inTable) {
        (void)U32();
        // A channel needs at least 16 bytes: name, type, iterations and point count.
        const int32_t channelCount = Count(16, "curve channel");
        CAnimCurve* curve = nullptr;
        if (m_build) {
            curve = inTable ? AnimCurveManager_Create() : new CAnimCurve();
            if (curve == nullptr) return nullptr;
        }
        std::vector<CAnimCurveChannel*> channels;
        for (int32_t c = 0; c < channelCount && !Failed(); ++c) {
            const char* name = Text();
            const int32_t type = I32();
            const int32_t iterations = I32();
            const int32_t pointCount = Count(SEQN_CURVE_POINT, "curve point");
            CAnimCurveChannel* channel = m_build ? new CAnimCurveChannel() : nullptr;
            std::vector<CCurvePoint*> points;
            for (int32_t p = 0; p < pointCount && !Failed(); ++p) {
                float v[6];
                // The loop fixes the file order: position and value, then the incoming and the
                // outgoing tangent pair.
                for (float& f : v) f = F32();
                if (!m_build) continue;
                auto* point = new CCurvePoint();
                point->posx = v[0], point->value = v[1], point->inDx = v[2], point->inDy = v[3];
                point->outDx = v[4], point->outDy = v[5];
                point->MarkChanged();
                points.push_back(point);
            }
            // The points have been read past by now, so the check pass can skip the rest.
            if (!m_build) continue;
            channel->SetName(name);
            channel->type = type;
            channel->iterations = iterations;
            channel->SetPoints(points);
            channels.push_back(channel);
        }
        if (m_build) curve->SetChannels(channels);
        return curve;
    }

    void ReadKeyframes(CSequenceBaseTrack* track, const TrackKind* kind) {
        // Rounds the file offset up to a multiple of 4: 101 becomes 104 and 100 stays 100. This
        // may step over m_end, which the next read then reports.
        m_pos = (m_pos + 3) & ~uint64_t(3);
        // Only these two kinds store an interpolation word before the count.
        if (kind->type == SEQ_TRACK_REAL || kind->type == SEQ_TRACK_COLOUR) {
            const int32_t interpolation = I32();
            if (m_build) track->interpolation = interpolation;
        }
        CKeyFrameStore* target = nullptr;
        if (m_build) {
            // A link to a track made already plays that track's keyframes; a link to a later one
            // does not resolve yet, and the keyframes go to the track's own store.
            target = track->HasTag(TrackTag::LINK) ? track->GetEffectiveKeyframeStore() : track->store;
            if (target == nullptr) target = track->store;
        }
        const int32_t count = Count(SEQN_KEYFRAME_HEADER, "keyframe");
        for (int32_t k = 0; k < count && !Failed(); ++k) {
            const float key = F32();
            const float length = F32();
            const bool stretch = U32() != 0;
            const bool disabled = U32() != 0;
            // The smallest channel size depends on the kind, so the count is tested against the
            // table's value.
            const int32_t channels = Count(kind->channelBytes, "channel");
            KeyframeChannelMap* map = m_build ? new KeyframeChannelMap(1) : nullptr;
            for (int32_t c = 0; c < channels && !Failed(); ++c) {
                CTrackKeyBase* trackKey = ReadChannel(kind->type);
                if (m_build) map->Insert(trackKey->channel, trackKey);
            }
            // As with event keyframes, a map that the store did not take is freed here.
            if (m_build && !target->AddKeyframe(key, length, stretch, disabled, map)) delete map;
        }
    }

    // Reads one channel number and the data that its kind carries. Each case reads into locals
    // first and stores only if a key exists, which keeps both passes at the same position.
    CTrackKeyBase* ReadChannel(int32_t type) {
        const int32_t channel = I32();
        CTrackKeyBase* key = m_build ? TrackKey_New(type) : nullptr;
        if (key != nullptr) key->channel = channel;
        switch (type) {
            case SEQ_TRACK_GRAPHIC: {
                const int32_t sprite = I32();
                if (key) static_cast<CGraphicTrackKey*>(key)->spriteIndex = sprite;
                break;
            }
            case SEQ_TRACK_AUDIO: {
                const int32_t sound = I32(), emitter = I32(), mode = I32();
                if (key) {
                    auto* audio = static_cast<CAudioTrackKey*>(key);
                    audio->soundIndex = sound, audio->emitterIndex = emitter, audio->playbackMode = mode;
                }
                break;
            }
            case SEQ_TRACK_REAL:
            case SEQ_TRACK_COLOUR: {
                // Kept as raw bits, because the same word is a float for a real track and a colour
                // for a colour track.
                const uint32_t word = U32();
                const int32_t ownCurve = I32(), curveIndex = I32();
                // The curve body follows inline, and only when the flag is nonzero; reading it
                // without the flag would consume the next channel.
                CAnimCurve* own = ownCurve != 0 && !Failed() ? ReadCurveBody(false) : nullptr;
                if (key) {
                    auto* curveKey = static_cast<CCurveTrackKey*>(key);
                    if (type == SEQ_TRACK_REAL) {
                        float value;
                        std::memcpy(&value, &word, 4);
                        static_cast<CRealTrackKey*>(key)->value = value;
                    } else {
                        static_cast<CColorTrackKey*>(key)->colour = word;
                    }
                    curveKey->ownCurveFlag = ownCurve != 0 ? 1 : 0;
                    curveKey->curveIndex = curveIndex;
                    curveKey->ownCurve = own;
                    // Tells the collector about the new reference from key to curve; this curve is
                    // not in the curve table, which could otherwise hold it.
                    if (own != nullptr) GC_WriteBarrier(key, own);
                }
                break;
            }
            case SEQ_TRACK_BOOL: {
                const uint32_t value = U32();
                // Only the low byte counts, so 1 is true and 256 is false.
                if (key) static_cast<CBoolTrackKey*>(key)->value = (value & 0xFF) != 0;
                break;
            }
            case SEQ_TRACK_STRING: {
                const char* text = Text();
                if (key) static_cast<CStringTrackKey*>(key)->value = text != nullptr ? text : "";
                break;
            }
            case SEQ_TRACK_SEQUENCE: {
                const int32_t id = I32();
                if (key) static_cast<CSequenceTrackKey*>(key)->sequenceId = id;
                break;
            }
            case SEQ_TRACK_SPRITEFRAMES: {
                const int32_t image = I32();
                if (key) static_cast<CSpriteFramesTrackKey*>(key)->imageIndex = image;
                break;
            }
            case SEQ_TRACK_INSTANCE: {
                const int32_t object = I32();
                if (key) static_cast<CInstanceTrackKey*>(key)->objectIndex = object;
                break;
            }
            case SEQ_TRACK_TEXT: {
                const char* text = Text();
                const int32_t wrap = I32(), alignment = I32(), font = I32();
                if (key) {
                    auto* t = static_cast<CTextTrackKey*>(key);
                    t->text = text != nullptr ? text : "";
                    // Exactly 1 turns wrapping on; other nonzero numbers do not.
                    t->wrap = wrap == 1;
                    t->alignment = alignment;
                    t->fontIndex = font;
                }
                break;
            }
            default:
                break;
        }
        return key;
    }

    // Start of the file, not of the chunk: m_pos, m_end and text offsets all count from here.
    const uint8_t* m_base;
    size_t m_size;
    // The check pass moves this to the start of the next record through SetEnd; the build pass
    // keeps the end it was constructed with.
    uint64_t m_end;
    uint64_t m_pos = 0;

public:
    uint64_t m_start;
    bool m_build;
    // Run-time id of the track with file id 0. The loaders set it just before building; the check
    // pass does not use it.
    int32_t m_firstTrackId = 0;

private:
    // Also the next file id. It runs on across the sequences read by one reader, so links can
    // reach from one sequence into another.
    int32_t m_trackCount = 0;
    std::vector<int32_t> m_links;  // per track in file order: the file id it links to, or -1
    std::string m_error;
};

// Every link names a track of the chunk, and no chain of links comes back on itself.
std::string CheckLinks(const std::vector<int32_t>& links) {
    const int32_t n = int32_t(links.size());
    std::vector<uint8_t> state(size_t(n), 0);  // 0 unseen, 1 on the current walk, 2 ends well
    // Done for all links first, because the walk below uses them as indices. A negative entry can
    // only be -1, since ReadTrack refuses the others.
    for (int32_t i = 0; i < n; ++i) {
        if (links[size_t(i)] >= n) return "track link " + std::to_string(links[size_t(i)]) + " names no track of the chunk";
    }
    for (int32_t i = 0; i < n; ++i) {
        std::vector<int32_t> walk;
        int32_t t = i;
        // Follows links until they end or reach a track seen before. For links 1, 2, 0 the walk
        // marks tracks 0, 1 and 2 and returns to 0 in state 1, which is a cycle. For -1, 0, 1 each
        // walk ends at -1 or at a track in state 2. No track is walked twice, so the cost is
        // linear.
        while (t >= 0 && state[size_t(t)] == 0) {
            state[size_t(t)] = 1;
            walk.push_back(t);
            t = links[size_t(t)];
        }
        if (t >= 0 && state[size_t(t)] == 1) return "track links form a cycle at track " + std::to_string(t);
        // Set only after the cycle test, so that state 1 always means the current walk.
        for (int32_t w : walk) state[size_t(w)] = 2;
    }
    return {};
}

}  // namespace

// Loads the whole chunk: validates the offset table, checks all records and links, and only then
// creates sequences. Returns false after printing the reason.
bool Sequences_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* base, size_t size) {
    auto refuse = [](const std::string& why) {
        MainConsole->Printf("SEQN chunk is malformed: %s\n", why.c_str());
        return false;
    };
    // The tests run in this order so that the subtractions cannot wrap: body is shown to lie
    // inside the file before the space behind it is computed. The 8 bytes are the header, with the
    // sequence count in its second word.
    if (body < base || size_t(body - base) > size || length > size - size_t(body - base) || length < 8)
        return refuse("the chunk is too short");
    const uint64_t start = uint64_t(body - base);
    const uint64_t end = start + length;
    int32_t n;
    std::memcpy(&n, body + 4, 4);
    // Tested before the vector is allocated, so a huge count cannot ask for huge memory. A chunk
    // of 20 bytes has room for 3 offsets; 4 would need 16 of the 12 bytes left.
    if (n < 0 || uint64_t(n) * 4 > length - 8) return refuse("bad sequence count " + std::to_string(n));
    std::vector<uint32_t> offsets(static_cast<size_t>(n));
    if (n > 0) std::memcpy(offsets.data(), body + 8, size_t(n) * 4);
    const uint64_t recordsFrom = start + 8 + uint64_t(n) * 4;
    // Offset 0 marks an entry without a record. Other offsets count from the file start and must
    // lie behind the offset table.
    for (uint32_t offset : offsets)
        if (offset != 0 && (offset < recordsFrom || offset >= end))
            return refuse("sequence record offset " + std::to_string(offset) + " lies outside the chunk");

    // Each record is checked up to the next one, so no byte is walked twice however the offsets
    // point, and two sequences never share a record.
    std::vector<uint32_t> sorted;
    for (uint32_t offset : offsets)
        if (offset != 0) sorted.push_back(offset);
    std::sort(sorted.begin(), sorted.end());
    // One reader serves all records, because track numbers and links are counted over the whole
    // chunk.
    SeqnReader check(base, size, start, end, false);
    for (size_t i = 0; i < sorted.size() && !check.Failed(); ++i) {
        // After sorting, equal offsets are neighbours, so comparing with the next one finds every
        // duplicate.
        if (i + 1 < sorted.size() && sorted[i + 1] == sorted[i])
            return refuse("two sequences share the record at " + std::to_string(sorted[i]));
        check.SetEnd(i + 1 < sorted.size() ? sorted[i + 1] : end);
        check.ReadSequence(sorted[i], nullptr);
    }
    if (check.Failed()) return refuse(check.Error());
    if (std::string why = CheckLinks(check.Links()); !why.empty()) return refuse(why);

    SeqnReader build(base, size, start, end, true);
    // Must be fetched before the first track is made, since making tracks advances the counter.
    build.m_firstTrackId = Sequence_NextTrackId();
    for (int32_t i = 0; i < n; ++i) {
        CSequence* sequence = SequenceManager_CreateSequence();
        if (sequence == nullptr) return refuse("the sequence table is full");
        // An entry without a record still gets a sequence, so the ones after it keep their places
        // in the table.
        if (offsets[size_t(i)] != 0) build.ReadSequence(offsets[size_t(i)], sequence);
        sequence->fromDataFile = true;
    }
    SequenceManager_NoteLoaded(n);
    return true;
}

// Builds one sequence from a record at a file offset, without the chunk's offset table. Returns
// null with the reason in why, which may be null if the caller does not want it; nothing is
// created before both checks pass.
CSequence* Sequences_LoadRecord(const uint8_t* base, size_t size, uint64_t at, std::string* why) {
    std::string ignored;
    if (why == nullptr) why = &ignored;
    if (base == nullptr || at >= size) {
        *why = "the record lies outside the file";
        return nullptr;
    }
    // The record has no chunk of its own: reads may run to the end of the file, links count the
    // record's own tracks.
    SeqnReader check(base, size, at, size, false);
    check.ReadSequence(at, nullptr);
    if (check.Failed()) {
        *why = check.Error();
        return nullptr;
    }
    if (std::string bad = CheckLinks(check.Links()); !bad.empty()) {
        *why = bad;
        return nullptr;
    }
    SeqnReader build(base, size, at, size, true);
    build.m_firstTrackId = Sequence_NextTrackId();
    // Made directly instead of through SequenceManager_CreateSequence, and handed to the object
    // container once it is filled.
    auto* sequence = new CSequence();
    build.ReadSequence(at, sequence);
    sequence->fromDataFile = true;
    ObjectContainer_Add(sequence);
    return sequence;
}

// Turns the function ids and names kept from loading into method members that scripts can see. It
// has to run after the sequences are loaded and once functions can be looked up.
bool Sequences_Prepare() {
    for (int32_t i = 0; i < SequenceManager_Capacity(); ++i) {
        CSequence* sequence = SequenceManager_GetSequence(i);
        // The loop covers the table's capacity, so empty slots are expected.
        if (sequence == nullptr) continue;
        for (auto& entry : sequence->eventFunctions) {
            // The id comes from the file and indexes the name table below, so ids outside the
            // table's range are skipped.
            if (entry.k < SEQ_EVENT_CREATE || entry.k > SEQ_EVENT_ASYNC_SYSTEM) continue;
            RValue method = RValue_MakeUndefined();
            if (Method_CreateFromId(&method, entry.v) && RValue_Kind(&method) == VALUE_OBJECT) {
                sequence->AddValue(SEQUENCE_EVENT_MEMBER_NAMES[entry.k], &method, 0);
                // Reports the new reference from the sequence to its method object to the
                // collector.
                GC_WriteBarrier(sequence, method.pObj);
            }
            // Frees the local value whether or not a method was made.
            RValue_Free(&method);
        }
        for (CKeyframe* keyframe : sequence->momentStore->keyframes) {
            // The cast relies on the moment store holding moment keys only, which is how
            // ReadEventKeyframes fills it.
            auto* key = static_cast<CMomentEventKey*>(keyframe->FirstChannelKey());
            if (key == nullptr || !key->hasEventName) continue;
            int32_t id = -1;
            if (Function_FindId(key->eventName.c_str(), &id)) {
                RValue method = RValue_MakeUndefined();
                if (Method_CreateFromId(&method, id) && RValue_Kind(&method) == VALUE_OBJECT) {
                    key->AddValue("event", &method, 0);
                    GC_WriteBarrier(key, method.pObj);
                }
                RValue_Free(&method);
            }
            // Cleared even if no function was found, so a second run passes over this key.
            key->eventName.clear();
            key->hasEventName = false;
        }
    }
    return true;
}
