// Sequences: the SEQN chunk, and the manifest statements that describe sequences.
#include <cstdlib>

#include "tools/datafile/DataFile_Image.h"
#include "tools/datafile/DataFile_Objects.h"

namespace {

// Channel record bytes by kind name; 0 for kinds without keyframe data.
int32_t SeqTrackType(const std::string& kind) {
    // The numbers go no further than this file's own choices: WriteTrack stores the kind as text
    // and uses the number to pick the keyframe layout. A name that is not in the table gives -1,
    // which the track statement reports as an error.
    static const std::pair<const char*, int32_t> kKinds[] = {
        {"GraphicTrack", 1}, {"AudioTrack", 2},       {"RealTrack", 3},          {"ColourTrack", 4},
        {"BoolTrack", 5},    {"StringTrack", 6},      {"SequenceTrack", 7},      {"ClipMaskTrack", 8},
        {"ClipMask_Mask", 9}, {"ClipMask_Subject", 10}, {"GroupTrack", 11},      {"SpriteFramesTrack", 13},
        {"InstanceTrack", 14}, {"TextTrack", 17},
    };
    for (const auto& [name, type] : kKinds)
        if (kind == name) return type;
    return -1;
}

// Kinds 8 to 11 are valid tracks that hold no keyframes. The key statement and WriteTrack both ask
// here, so a kind that can be given keyframes is also one whose keyframes are written.
bool SeqHasKeyframes(int32_t type) { return type >= 1 && type <= 7 ? true : type == 13 || type == 14 || type == 17; }

// The body has no name in it. A curve owned by a track gets a type name in front from WriteTrack,
// while a curve inside a channel record follows its flag and index directly.
void WriteCurveBody(DataFileBytes& out, const DataFileCurve& curve) {
    out.U32(0);  // not read by the runner
    out.I32(int32_t(curve.channels.size()));
    for (const DataFileCurveChannel& channel : curve.channels) {
        out.Text(channel.name);
        out.I32(channel.type);
        out.I32(channel.iterations);
        out.I32(int32_t(channel.points.size()));
        for (const DataFileCurvePoint& p : channel.points)
            for (float f : {p.x, p.value, p.inDx, p.inDy, p.outDx, p.outDy}) out.F32(f);
    }
}

// Ends with the channel count, so the caller must follow it with exactly that many channel
// records.
void WriteKeyframeHeader(DataFileBytes& out, const DataFileSeqKeyframe& k) {
    out.F32(k.key);
    out.F32(k.length);
    out.I32(k.stretch ? 1 : 0);
    out.I32(k.disabled ? 1 : 0);
    out.I32(int32_t(k.channels.size()));
}

// Message and moment keyframes: each channel its number, text count and texts.
void WriteEventKeyframes(DataFileBytes& out, const std::vector<DataFileSeqKeyframe>& keyframes) {
    // An empty list is still written, as a count of 0.
    out.I32(int32_t(keyframes.size()));
    for (const DataFileSeqKeyframe& k : keyframes) {
        WriteKeyframeHeader(out, k);
        for (const DataFileSeqChannel& c : k.channels) {
            out.I32(c.channel);
            out.I32(int32_t(c.texts.size()));
            for (const std::string& t : c.texts) out.Text(t);
        }
    }
}

// The record carries no type or length of its own. Its layout follows from the kind of the track,
// so this switch and the one in ParseChannel have to agree on which fields a kind uses.
void WriteChannel(DataFileBytes& out, int32_t type, const DataFileSeqChannel& c) {
    out.I32(c.channel);
    switch (type) {
        case 2:
            out.I32(c.a), out.I32(c.b), out.I32(c.c);
            break;
        case 3:
        case 4:
            if (type == 3)
                out.F32(c.value);
            else
                out.U32(c.colour);
            // The flag tells whether a curve body follows the index. The index is written in both
            // cases, so the body starts at the same place.
            out.I32(c.ownCurve.empty() ? 0 : 1);
            out.I32(c.curveIndex);
            if (!c.ownCurve.empty()) WriteCurveBody(out, c.ownCurve[0]);
            break;
        case 6:
            out.Text(c.text);
            break;
        case 17:
            out.Text(c.text), out.I32(c.a), out.I32(c.b), out.I32(c.c);
            break;
        default:  // graphic, bool, sequence, sprite frames, instance: one word
            out.I32(c.a);
            break;
    }
}

// Calls itself for sub-tracks. All counts stand in the head, then come tags, resources and
// sub-tracks, and the track's own keyframes come last, after everything its children wrote.
void WriteTrack(DataFileBytes& out, const DataFileSeqTrack& t) {
    const int32_t type = SeqTrackType(t.kind);
    // The kind is kept without its prefix: "RealTrack" is written as "GMRealTrack".
    out.Text("GM" + t.kind);
    out.Text(t.name);
    out.I32(t.subType);
    out.I32(t.traits);
    out.I32(t.hold ? 1 : 0);
    out.I32(int32_t(t.tags.size()));
    // One count covers both sorts of resource, so the two loops below must together write that
    // many.
    out.I32(int32_t(t.ownedCurves.size() + t.otherResources.size()));
    out.I32(int32_t(t.subTracks.size()));
    for (const DataFileSeqTag& tag : t.tags) {
        out.I32(tag.kind);
        // Only a tag of kind 0 carries a second word; the others are the kind number alone.
        if (tag.kind == 0) out.I32(tag.linkId);
    }
    for (const DataFileCurve& curve : t.ownedCurves) {
        out.Text("QNAnimCurve");
        WriteCurveBody(out, curve);
    }
    for (const std::string& other : t.otherResources) out.Text(other);
    for (const DataFileSeqTrack& sub : t.subTracks) WriteTrack(out, sub);
    // A kind without keyframes ends here, with no padding and no keyframe count.
    if (!SeqHasKeyframes(type)) return;
    while (out.Pos() % 4 != 0) out.U8(0);
    // Only the real and colour kinds have this word, ahead of the keyframe count.
    if (type == 3 || type == 4) out.I32(t.interpolation);
    out.I32(int32_t(t.keyframes.size()));
    for (const DataFileSeqKeyframe& k : t.keyframes) {
        WriteKeyframeHeader(out, k);
        for (const DataFileSeqChannel& c : k.channels) WriteChannel(out, type, c);
    }
}

// Accepts a word only if all of it is a number. Base 0 lets the prefix choose the notation: "16"
// and "0x10" are both 16, and "010" is 8. On failure `out` is left as it was, so defaults survive.
bool SeqNumber(const std::string& word, int32_t* out) {
    char* end = nullptr;
    const long v = std::strtol(word.c_str(), &end, 0);
    // The empty word needs its own test: strtol stops at its terminator at once, which looks like
    // a full match.
    if (word.empty() || *end != '\0') return false;
    *out = int32_t(v);
    return true;
}

// The same whole-word rule for reals. strtof also takes forms such as "1e3", and it expects the
// decimal point of the current C locale.
bool SeqReal(const std::string& word, float* out) {
    char* end = nullptr;
    const float v = std::strtof(word.c_str(), &end);
    if (word.empty() || *end != '\0') return false;
    *out = v;
    return true;
}

// Empty parts are kept and there is at least one part, so callers may read the first without a
// size check: "0::5" gives "0", "" and "5", and an empty word gives one empty part.
std::vector<std::string> SeqSplit(const std::string& word, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = word.find(sep, from);
        // At the last part `at` is npos, and substr cuts the oversized length down to the end of
        // the word.
        parts.push_back(word.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// The first curve of that name wins. The pointer leads into d.curves and holds only while that
// vector is unchanged, so the callers copy the curve at once.
const DataFileCurve* SeqFindCurve(const DataFileDesc& d, const std::string& name) {
    for (const DataFileCurve& c : d.curves)
        if (c.name == name) return &c;
    return nullptr;
}

// One channel record of a key line: CHANNEL:FIELD:FIELD ... as the kind wants them.
bool ParseChannel(const DataFileDesc& d, int32_t type, const std::string& word, DataFileSeqChannel* c) {
    // The colon splits without any escape, so a text field cannot contain one: "0:a:b" has three
    // parts and is refused for a string track.
    const std::vector<std::string> f = SeqSplit(word, ':');
    if (!SeqNumber(f[0], &c->channel)) return false;
    // A missing field counts as a bad number instead of being read past the end.
    auto number = [&](size_t i, int32_t* out) { return i < f.size() && SeqNumber(f[i], out); };
    switch (type) {
        case 2:
            return f.size() == 4 && number(1, &c->a) && number(2, &c->b) && number(3, &c->c);
        case 3:
        case 4: {
            // A channel number and a value, then optionally a curve. In "0:1.5:own=fade" the value
            // is 1.5 and the curve named fade is copied in; in "0:1.5:3" the third part is stored
            // as the curve index.
            if (f.size() < 2 || f.size() > 3) return false;
            if (type == 3 && !SeqReal(f[1], &c->value)) return false;
            if (type == 4) {
                int32_t word32 = 0;
                if (!SeqNumber(f[1], &word32)) {
                    char* end = nullptr;
                    const unsigned long v = std::strtoul(f[1].c_str(), &end, 0);
                    if (*end != '\0') return false;
                    word32 = int32_t(uint32_t(v));
                }
                c->colour = uint32_t(word32);
            }
            if (f.size() == 3) {
                // rfind with position 0 can match only at the start, so this tests for the prefix.
                if (f[2].rfind("own=", 0) == 0) {
                    const DataFileCurve* curve = SeqFindCurve(d, f[2].substr(4));
                    if (curve == nullptr) return false;
                    // A copy, so the curve must already be in the description when the key is
                    // parsed.
                    c->ownCurve = {*curve};
                } else if (!number(2, &c->curveIndex)) {
                    return false;
                }
            }
            return true;
        }
        case 6:
            if (f.size() != 2) return false;
            c->text = f[1];
            return true;
        case 17:
            if (f.size() != 5) return false;
            c->text = f[1];
            return number(2, &c->a) && number(3, &c->b) && number(4, &c->c);
        default:
            return f.size() == 2 && number(1, &c->a);
    }
}

// Follows the last track of each list down `level` steps, and gives null when the chain is shorter
// than that. After a track of level 0 and one of level 1, level 1 finds the second and level 2
// finds nothing.
DataFileSeqTrack* SeqLastTrackAt(DataFileSequence& s, int32_t level) {
    if (s.tracks.empty()) return nullptr;
    DataFileSeqTrack* t = &s.tracks.back();
    for (int32_t i = 0; i < level; ++i) {
        if (t->subTracks.empty()) return nullptr;
        t = &t->subTracks.back();
    }
    return t;
}

// The track the next key line belongs to: the last track added. A new track is always the last
// of its list and has no sub-tracks yet, so it is the end of the chain of last tracks.
DataFileSeqTrack* SeqNewestTrack(DataFileSequence& s) {
    if (s.tracks.empty()) return nullptr;
    DataFileSeqTrack* t = &s.tracks.back();
    while (!t->subTracks.empty()) t = &t->subTracks.back();
    return t;
}

}  // namespace

// Messages and moments share one layout but stand apart, with the tracks and event functions
// between them. The record starts at the writer's current position, so a caller that needs its
// offset must take it first.
void DataFile_WriteSequenceRecord(DataFileBytes& out, const DataFileSequence& s) {
    out.Text(s.name);
    out.I32(s.loopMode);
    out.F32(s.speed);
    out.I32(s.speedType);
    out.F32(s.length);
    out.I32(s.xorigin);
    out.I32(s.yorigin);
    out.F32(s.volume);
    WriteEventKeyframes(out, s.messages);
    out.I32(int32_t(s.tracks.size()));
    for (const DataFileSeqTrack& t : s.tracks) WriteTrack(out, t);
    out.I32(int32_t(s.eventFunctions.size()));
    for (const auto& [id, name] : s.eventFunctions) {
        out.I32(id);
        out.Text(name);
    }
    WriteEventKeyframes(out, s.moments);
}

// With no sequences the chunk is left out altogether, not written empty.
void DataFile_WriteSequences(ChunkSink& sink, const DataFileDesc& d) {
    if (d.sequences.empty()) return;
    DataFileBytes out(sink.bytes, sink.texts);
    const size_t c = out.BeginChunk("SEQN");
    out.U32(1);  // format word; the runner does not read it
    const size_t table = out.OffsetTable(d.sequences.size());
    for (size_t i = 0; i < d.sequences.size(); ++i) {
        const DataFileSequence& s = d.sequences[i];
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        DataFile_WriteSequenceRecord(out, s);
    }
    out.EndChunk(c);
}

// The return value says whether the statement belongs here, not whether it succeeded. A failed
// statement also returns true, with the reason in `error`, so the caller has to look at both. The
// list must hold at least one word.
bool DataFile_ParseSequenceStatement(const std::vector<std::string>& w, DataFileDesc* d, std::string* error) {
    const std::string& op = w[0];
    if (op != "sequence" && op != "seqmessage" && op != "seqmoment" && op != "seqevent" && op != "track" && op != "key")
        return false;
    auto fail = [&](const std::string& why) {
        *error = why;
        return true;
    };
    if (op == "sequence") {
        DataFileSequence s;
        if (w.size() < 3 || !SeqReal(w[2], &s.length)) return fail("sequence needs a name and a length");
        s.name = w[1];
        for (size_t i = 3; i < w.size(); ++i) {
            const std::string& f = w[i];
            const size_t eq = f.find('=');
            // A word without "=" becomes the field name with an empty value.
            const std::string field = f.substr(0, eq), value = eq == std::string::npos ? "" : f.substr(eq + 1);
            // Stays false for an unknown name as well as for a bad value, so both end in the same
            // message.
            bool ok = false;
            if (field == "loop") ok = SeqNumber(value, &s.loopMode);
            if (field == "speed") ok = SeqReal(value, &s.speed);
            if (field == "speedtype") ok = SeqNumber(value, &s.speedType);
            if (field == "volume") ok = SeqReal(value, &s.volume);
            // Both numbers are required, as in origin=16,24.
            if (field == "origin") {
                const std::vector<std::string> xy = SeqSplit(value, ',');
                ok = xy.size() == 2 && SeqNumber(xy[0], &s.xorigin) && SeqNumber(xy[1], &s.yorigin);
            }
            if (!ok) return fail("unknown sequence field " + f);
        }
        // Added only after every field has parsed, so a refused statement leaves no half-filled
        // sequence behind.
        d->sequences.push_back(s);
        return true;
    }
    if (d->sequences.empty()) return fail(op + " before any sequence");
    // The statements below extend the sequence declared last, which makes their order in the
    // manifest matter.
    DataFileSequence& s = d->sequences.back();
    if (op == "seqmessage" || op == "seqmoment") {
        // seqmessage FRAME CHANNEL TEXT...; seqmoment FRAME CHANNEL FUNCTION
        DataFileSeqKeyframe k;
        DataFileSeqChannel c;
        if (w.size() < 4 || !SeqReal(w[1], &k.key) || !SeqNumber(w[2], &c.channel))
            return fail(op + " needs a frame, a channel and a text");
        // All remaining words are texts of one channel: "seqmessage 30 0 hit flash" makes a
        // keyframe at 30 with "hit" and "flash" on channel 0.
        c.texts.assign(w.begin() + 3, w.end());
        k.length = 0;
        k.channels.push_back(c);
        (op == "seqmessage" ? s.messages : s.moments).push_back(k);
        return true;
    }
    if (op == "seqevent") {
        int32_t id = 0;
        if (w.size() != 3 || !SeqNumber(w[1], &id)) return fail("seqevent needs an event id and a function");
        s.eventFunctions.emplace_back(id, w[2]);
        return true;
    }
    if (op == "track") {
        // track LEVEL KIND NAME FIELD...
        int32_t level = 0;
        DataFileSeqTrack t;
        if (w.size() < 4 || !SeqNumber(w[1], &level) || level < 0) return fail("track needs a level, a kind and a name");
        t.kind = w[2];
        if (SeqTrackType(t.kind) < 0) return fail("unknown track kind " + t.kind);
        // A dash stands for an empty name.
        t.name = w[3] == "-" ? "" : w[3];
        for (size_t i = 4; i < w.size(); ++i) {
            const std::string& f = w[i];
            const size_t eq = f.find('=');
            const std::string field = f.substr(0, eq), value = eq == std::string::npos ? "" : f.substr(eq + 1);
            int32_t n = 0;
            bool ok = true;
            if (f == "hold") {
                t.hold = true;
            } else if (f == "hidden" || f == "disabled") {
                // Kinds 1 and 2 carry no link id in the file; the 0 only fills the member.
                t.tags.push_back({f == "hidden" ? 1 : 2, 0});
            } else if (field == "link" && SeqNumber(value, &n)) {
                t.tags.push_back({0, n});
            } else if (field == "subtype") {
                ok = SeqNumber(value, &t.subType);
            } else if (field == "traits") {
                ok = SeqNumber(value, &t.traits);
            } else if (field == "interp") {
                ok = SeqNumber(value, &t.interpolation);
            } else if (field == "owns") {
                const DataFileCurve* curve = SeqFindCurve(*d, value);
                ok = curve != nullptr;
                // Copied into the track, so later changes to the description's curve do not reach
                // it.
                if (ok) t.ownedCurves.push_back(*curve);
            } else if (field == "resource" && !value.empty()) {
                t.otherResources.push_back(value);
            } else {
                ok = false;
            }
            if (!ok) return fail("unknown track field " + f);
        }
        if (level == 0) {
            s.tracks.push_back(t);
        } else {
            // The parent is the latest track one level up. After levels 0, 1, 0 a track of level 1
            // goes under the second top track, and a track of level 2 is refused because that one
            // has no children.
            DataFileSeqTrack* parent = SeqLastTrackAt(s, level - 1);
            if (parent == nullptr) return fail("track of level " + w[1] + " has no parent track");
            parent->subTracks.push_back(t);
        }
        return true;
    }
    // key FRAME LENGTH [stretch] [disabled] CHANNEL...: a keyframe of the newest track
    DataFileSeqTrack* t = SeqNewestTrack(s);
    if (t == nullptr) return fail("key before any track");
    const int32_t type = SeqTrackType(t->kind);
    // Refused here because WriteTrack would leave such keyframes out.
    if (!SeqHasKeyframes(type)) return fail("a " + t->kind + " has no keyframes");
    DataFileSeqKeyframe k;
    if (w.size() < 3 || !SeqReal(w[1], &k.key) || !SeqReal(w[2], &k.length)) return fail("key needs a frame and a length");
    // Flags and channels may come in any order. A key without channels is accepted and written
    // with a channel count of 0.
    for (size_t i = 3; i < w.size(); ++i) {
        if (w[i] == "stretch") {
            k.stretch = true;
        } else if (w[i] == "disabled") {
            k.disabled = true;
        } else {
            DataFileSeqChannel c;
            // The same word can be right for one kind and wrong for another, so the kind of the
            // newest track decides how it is read.
            if (!ParseChannel(*d, type, w[i], &c)) return fail("bad " + t->kind + " channel " + w[i]);
            k.channels.push_back(c);
        }
    }
    t->keyframes.push_back(k);
    return true;
}
