/*
 * Keeps animation curves as collected objects in a table indexed by id, and evaluates their
 * channels by searching a list of samples built from the control points. Curves refer to channels
 * and channels to points. One global counter hands out change stamps, and a staleness check pulls
 * newer stamps upward from point to channel to curve, so samples are rebuilt only when something
 * below has changed. Setters that alter a channel's shape must clear its samples as well as stamp
 * it. The data file loader parses and checks the whole chunk first and only then creates objects.
 */
#include "runner/sequences/AnimCurve.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"

namespace {

// The next stamp to hand out, so it is greater than each stamp already given. An object whose
// m_checkedStamp equals it knows that nothing at all has been stamped since its last check.
int32_t g_changeCounter = 1;

// The position in `slots` is the curve's id and a null slot is free. `count` is the number of
// occupied slots, not the size; ListNewCurve relies on it to know when to grow, so whoever empties
// a slot must lower it.
struct CurveTable {
    std::vector<CAnimCurve*> slots;
    int32_t count = 0;
};

CurveTable& Curves() {
    static CurveTable table;
    return table;
}

// Reused by every Catmull-Rom rebuild: grown, never shrunk.
std::vector<CurveSample>& CatmullScratch() {
    static std::vector<CurveSample> scratch;
    return scratch;
}

// Weighted mean of two samples. Callers pass weights that add up to the divisor, for example t1 -
// t and t - t0 over t1 - t0. The divisor must not be zero, which KnotStep ensures by returning a
// positive step.
CurveSample Blend(double wa, CurveSample a, double wb, CurveSample b, double divisor) {
    return {float((wa * a.x + wb * b.x) / divisor), float((wa * a.y + wb * b.y) / divisor)};
}

// The knot distance is the square root of the distance between the points: points 4 apart give a
// step of 2. Coinciding points get a squared distance of 0.0001, so a step of about 0.1 instead of
// a zero that Blend would divide by.
double KnotStep(CurveSample a, CurveSample b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    float d2 = dx * dx + dy * dy;
    if (d2 == 0.0f) d2 = 0.0001f;
    return std::pow(std::sqrt(double(d2)), 0.5);
}

}  // namespace

int32_t Sequence_ChangeCounter() { return g_changeCounter; }

// ---- stamps ----

CSequenceBaseClass::CSequenceBaseClass(int32_t objectKind) : ZKObjectBase(objectKind) {
    TakeTableSlot();
    // Every object starts with a stamp no earlier object had.
    m_checkedStamp = m_changeStamp = g_changeCounter++;
    m_flags |= OBJECT_FLAG_EXTENSIBLE;
}

CSequenceBaseClass::~CSequenceBaseClass() { ObjectSlots_Release(this); }

// The pre-free step first (weak references cleared, table entries dropped), then the members.
void CSequenceBaseClass::Free(bool keepSmallTable) {
    DetachWeakRefs();
    ReleaseVariables(keepSmallTable, nullptr);
}

// Releases the members through the deferred context. Unlike Free it does not call DetachWeakRefs,
// so this step does not take a curve out of the table.
bool CSequenceBaseClass::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}

void CSequenceBaseClass::MarkChanged() { m_changeStamp = g_changeCounter++; }

// Brings the stamp up to date from the children, then compares strictly: an object stamped 5 has
// changed since 4 but not since 5. The walk is skipped when no stamp was handed out since the last
// check, which keeps repeated questions cheap.
bool CSequenceBaseClass::HasChangedSince(int32_t s) {
    if (m_checkedStamp < g_changeCounter) {
        RefreshFromChildren();
        m_checkedStamp = g_changeCounter;
    }
    return s < m_changeStamp;
}

CCurvePoint::CCurvePoint() : CSequenceBaseClass(OBJECT_KIND_CURVE_POINT) { AnimCurve_InitScriptClass(this); }

// ---- channels ----

CAnimCurveChannel::CAnimCurveChannel() : CSequenceBaseClass(OBJECT_KIND_ANIMCURVE_CHANNEL) {
    AnimCurve_InitScriptClass(this);
}

CAnimCurveChannel::~CAnimCurveChannel() = default;

bool CAnimCurveChannel::Mark(uint32_t* bitmap, int32_t bitCount) {
    // When the base class answers false the points are not queued. Otherwise each must be, as a
    // point may be reachable through its channel alone.
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    for (CCurvePoint* point : points)
        if (point != nullptr) point->AddToMarkList(false);
    return true;
}

// One newer point is enough to stop the search, because the rebuild reads all points and takes the
// highest of their stamps.
void CAnimCurveChannel::RefreshFromChildren() {
    for (CCurvePoint* point : points)
        if (point != nullptr && point->HasChangedSince(m_changeStamp)) {
            RebuildSamples();
            return;
        }
}

// Tells whether the samples are out of date. Empty samples always count as stale, which is how the
// setters force a rebuild.
bool CAnimCurveChannel::NeedsRebuild() {
    if (samples.empty()) return true;
    if (m_checkedStamp >= g_changeCounter) return false;
    bool changed = false;
    for (CCurvePoint* point : points)
        if (point != nullptr && point->HasChangedSince(m_changeStamp)) {
            changed = true;
            break;
        }
    // The check is recorded even when a change was found, so a caller that gets true must rebuild
    // at once: the next call may return early with false.
    m_checkedStamp = g_changeCounter;
    return changed;
}

// Replaces the samples according to the type. Any type other than the two curved ones uses the
// points themselves, which Evaluate joins with straight lines.
void CAnimCurveChannel::RebuildSamples() {
    samples.clear();
    if (type == ANIMCURVE_CATMULLROM) {
        SampleCatmullRom();
    } else if (type == ANIMCURVE_BEZIER) {
        SampleBezier();
    } else {
        for (const CCurvePoint* p : points) samples.push_back({p->posx, p->value});
    }
    // The newest stamp among the channel and its points: a later point change gets a higher one
    // and so is seen by the strict comparison of the staleness test.
    for (const CCurvePoint* p : points) m_changeStamp = std::max(m_changeStamp, p->m_changeStamp);
}

// Each segment is a cubic whose two inner control points are offsets from its end points: the
// outgoing handle of the first and the incoming handle of the second. It yields 2 * iterations
// samples, so three points with 4 iterations give 2 * 8 + 1 = 17.
void CAnimCurveChannel::SampleBezier() {
    // Returning here leaves the samples empty, and Evaluate then gives 0.
    if (points.size() < 2) {
        DebugConsole->Printf("%s", "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n");
        return;
    }
    const int32_t n = 2 * iterations;
    const float step = 1.0f / float(n);
    for (size_t k = 0; k + 1 < points.size(); ++k) {
        const CCurvePoint& a = *points[k];
        const CCurvePoint& b = *points[k + 1];
        const float p0x = a.posx, p0y = a.value, p3x = b.posx, p3y = b.value;
        const float p1x = p0x + a.outDx, p1y = p0y + a.outDy;
        const float p2x = p3x + b.inDx, p2y = p3y + b.inDy;
        // t stops short of 1 because that position is the next segment's t = 0, so joints are not
        // stored twice. The last point has no following segment and is added after the loop.
        for (int32_t j = 0; j < n; ++j) {
            const float t = float(j) * step;
            const float u = 1.0f - t;
            const float w0 = u * u * u, w1 = 3.0f * u * u * t, w2 = 3.0f * u * t * t, w3 = t * t * t;
            samples.push_back({w0 * p0x + w1 * p1x + w2 * p2x + w3 * p3x, w0 * p0y + w1 * p1y + w2 * p2y + w3 * p3y});
        }
    }
    samples.push_back({points.back()->posx, points.back()->value});
}

// Samples a Catmull-Rom curve with knots spaced by KnotStep. Each segment between neighbouring
// points gives `iterations` samples and the last point closes the list: three points with 4
// iterations give 9.
void CAnimCurveChannel::SampleCatmullRom() {
    const size_t count = points.size();
    if (count < 2) {
        DebugConsole->Printf("%s", "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n");
        return;
    }
    float lowest = points[0]->value, highest = points[0]->value;
    for (const CCurvePoint* p : points) {
        lowest = std::min(lowest, p->value);
        highest = std::max(highest, p->value);
    }
    const float range = highest - lowest;
    // Values are shifted to start at 0 and, when they span more than 1, scaled down to 0..1, so
    // that large values do not outweigh x in the knot distances. With values from 10 to 60, 35
    // becomes 0.5 and is turned back below by 0.5 * 50 + 10. A smaller span is only shifted.
    const float divisor = range > 1.0f ? range : 1.0f;
    std::vector<CurveSample>& q = CatmullScratch();
    // The scratch list may be longer than needed and hold values of an earlier curve past count +
    // 1, so use `count` and not its size.
    if (q.size() < count + 2) q.resize(count + 2);
    for (size_t i = 0; i < count; ++i) q[i + 1] = {points[i]->posx, (points[i]->value - lowest) / divisor};
    // A segment needs a neighbour on both sides, so the end points are doubled. The zero distance
    // this creates is what KnotStep's minimum covers.
    q[0] = q[1];
    q[count + 1] = q[count];
    for (size_t k = 0; k + 1 < count; ++k) {
        const CurveSample q0 = q[k], q1 = q[k + 1], q2 = q[k + 2], q3 = q[k + 3];
        const double t0 = 0.0;
        const double t1 = t0 + KnotStep(q0, q1);
        const double t2 = t1 + KnotStep(q1, q2);
        const double t3 = t2 + KnotStep(q2, q3);
        // The search in Evaluate needs x in rising order, but the curve can swing back or
        // overshoot. Each x is therefore held between the previous one and the segment's end: with
        // a segment from 0.2 to 0.5, 0.19 becomes 0.2 and 0.52 becomes 0.5.
        float bound = q1.x;
        for (int32_t j = 0; j < iterations; ++j) {
            // Only the middle knot span, t1 to t2, is drawn. j = 0 gives q1 itself, and t2 is left
            // to the next segment.
            const double t = t1 + double(j) * (t2 - t1) / double(iterations);
            // Three levels of blending: neighbouring points into three, those into two over wider
            // knot spans, and these into the final position.
            const CurveSample a1 = Blend(t1 - t, q0, t - t0, q1, t1 - t0);
            const CurveSample a2 = Blend(t2 - t, q1, t - t1, q2, t2 - t1);
            const CurveSample a3 = Blend(t3 - t, q2, t - t2, q3, t3 - t2);
            const CurveSample b1 = Blend(t2 - t, a1, t - t0, a2, t2 - t0);
            const CurveSample b2 = Blend(t3 - t, a2, t - t1, a3, t3 - t1);
            const CurveSample d = Blend(t2 - t, b1, t - t1, b2, t2 - t1);
            const float x = std::min(std::max(d.x, bound), q2.x);
            bound = x;
            samples.push_back({x, d.y * divisor + lowest});
        }
    }
    samples.push_back({points.back()->posx, points.back()->value});
}

// Returns the value at x, limited to 0..1, by finding the two samples around it and interpolating
// linearly. Rebuilds stale samples first, so point changes need no explicit refresh.
float CAnimCurveChannel::Evaluate(float x) {
    if (NeedsRebuild()) RebuildSamples();
    const int32_t n = int32_t(samples.size());
    // Fewer than two samples define no interval: nothing gives 0, one sample its own value.
    if (n == 0) return 0.0f;
    if (n == 1) return samples[0].y;
    const float xc = std::min(std::max(x, 0.0f), 1.0f);
    const CurveSample* s = samples.data();
    int32_t lo = 0, hi = n - 1, mid = hi >> 1;
    // Halves the range until lo and hi are neighbours. The last index is never taken as mid, so
    // mid + 1 stays inside the list. With samples at 0, 0.25, 0.5, 0.75 and 1 and x = 0.6, lo
    // becomes 2, then hi becomes 3, and the result lies 0.4 of the way between samples 2 and 3.
    while (mid != lo) {
        if (s[mid].x <= xc)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) >> 1;
    }
    const CurveSample a = s[mid], b = s[mid + 1];
    // Two samples at the same x form a vertical step; the first one's value is used, as the
    // division below would be by zero.
    if (a.x == b.x) return a.y;
    return a.y + (xc - a.x) / (b.x - a.x) * (b.y - a.y);
}

void CAnimCurveChannel::SetPoints(const std::vector<CCurvePoint*>& newPoints) {
    points = newPoints;
    // The collector has to be told of each reference newly stored in an object, so any code that
    // adds points needs this call.
    for (CCurvePoint* p : points) GC_WriteBarrier(this, p);
    samples.clear();
    MarkChanged();
}

void CAnimCurveChannel::SetType(int32_t newType) {
    type = newType;
    // Clearing is required, not just tidy. NeedsRebuild looks only for points newer than the
    // channel, and the new stamp taken next makes the channel newer than all of them.
    samples.clear();
    MarkChanged();
}

void CAnimCurveChannel::SetIterations(int32_t newIterations) {
    iterations = newIterations;
    samples.clear();
    MarkChanged();
}

void CAnimCurveChannel::SetName(const char* name) {
    m_name = name != nullptr ? name : "";
    // Pending point changes must be taken into the samples before the new stamp. Afterwards the
    // channel would be newer than those points and their change would go unnoticed.
    if (NeedsRebuild()) RebuildSamples();
    MarkChanged();
}

// ---- curves ----

CAnimCurve::CAnimCurve() : CSequenceBaseClass(OBJECT_KIND_ANIMCURVE) { AnimCurve_InitScriptClass(this); }

namespace {

// A curve that still has an id leaves its slot, so the table never holds a dangling one.
void LeaveTable(CAnimCurve* curve) {
    CurveTable& table = Curves();
    const int32_t id = curve->id;
    // The slot is compared with the curve itself, since an id alone could by then belong to
    // another curve. Setting the id to -1 makes a second call harmless, as happens when the
    // destructor runs after DetachWeakRefs.
    if (id >= 0 && size_t(id) < table.slots.size() && table.slots[size_t(id)] == curve) {
        table.slots[size_t(id)] = nullptr;
        --table.count;
    }
    curve->id = -1;
}

}  // namespace

// Removed curves have no id any more; one deleted without the collector still has it.
CAnimCurve::~CAnimCurve() { LeaveTable(this); }

void CAnimCurve::DetachWeakRefs() {
    LeaveTable(this);
    CSequenceBaseClass::DetachWeakRefs();
}

bool CAnimCurve::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    for (CAnimCurveChannel* channel : channels)
        if (channel != nullptr) channel->AddToMarkList(false);
    return true;
}

// Asking a channel first makes it refresh from its own points, so its stamp is current when it is
// copied up. The curve has no samples and only has to carry the newest stamp.
void CAnimCurve::RefreshFromChildren() {
    for (CAnimCurveChannel* channel : channels)
        if (channel != nullptr && channel->HasChangedSince(m_changeStamp))
            m_changeStamp = std::max(m_changeStamp, channel->m_changeStamp);
}

void CAnimCurve::SetChannels(const std::vector<CAnimCurveChannel*>& newChannels) {
    channels = newChannels;
    for (CAnimCurveChannel* c : channels) GC_WriteBarrier(this, c);
    // Called for its effect, not its answer: the channels take in pending point changes before the
    // curve gets a newer stamp.
    HasChangedSince(m_changeStamp);
    MarkChanged();
}

// m_hasName keeps a missing name apart from an empty one. No stamp is taken, so a caller that
// wants the renaming noticed calls MarkChanged itself, as the loader does.
void CAnimCurve::SetName(const char* name) {
    m_hasName = name != nullptr;
    m_name = name != nullptr ? name : "";
}

// ---- the table ----

namespace {

// Puts a new curve in the lowest free slot, so the id of a removed curve is given out again. When
// `rooted` is false nothing here keeps the curve alive, and the caller must hold it. A full table
// doubles: 0, 1, 2, 4, 8 slots.
CAnimCurve* ListNewCurve(bool rooted) {
    CurveTable& table = Curves();
    auto* curve = new CAnimCurve();
    if (table.count == int32_t(table.slots.size())) table.slots.resize(table.slots.empty() ? 1 : table.slots.size() * 2);
    for (size_t i = 0; i < table.slots.size(); ++i)
        if (table.slots[i] == nullptr) {
            table.slots[i] = curve;
            curve->id = int32_t(i);
            ++table.count;
            if (rooted) ObjectContainer_Add(curve);
            return curve;
        }
    return nullptr;  // unreachable after growing; the collector takes the unused curve
}

}  // namespace

CAnimCurve* AnimCurveManager_Create() { return ListNewCurve(true); }

CAnimCurve* AnimCurveManager_CreateHeld() { return ListNewCurve(false); }

// Searches by pointer and not by id. A curve that is not in the table is left alone, its roots
// included.
void AnimCurveManager_Remove(CAnimCurve* curve) {
    if (curve == nullptr) return;
    CurveTable& table = Curves();
    for (CAnimCurve*& slot : table.slots)
        if (slot == curve) {
            slot = nullptr;
            --table.count;
            // Out of the table for good: the collector may free it on its own thread, and a
            // curve without an id never touches the table then.
            curve->id = -1;
            GCRoots_Remove(curve);
            return;
        }
}

CAnimCurve* AnimCurveManager_Get(int32_t index) {
    const CurveTable& table = Curves();
    return index >= 0 && size_t(index) < table.slots.size() ? table.slots[size_t(index)] : nullptr;
}

bool AnimCurveManager_Exists(int32_t index) { return AnimCurveManager_Get(index) != nullptr; }

const char* AnimCurveManager_GetName(int32_t index) {
    const CAnimCurve* curve = AnimCurveManager_Get(index);
    return curve != nullptr ? curve->Name() : nullptr;
}

// With equal names the lowest id wins. Empty slots and curves without a name are skipped.
int32_t AnimCurveManager_FindByName(const char* name) {
    if (name == nullptr) return -1;
    const CurveTable& table = Curves();
    for (size_t i = 0; i < table.slots.size(); ++i) {
        const char* own = table.slots[i] != nullptr ? table.slots[i]->Name() : nullptr;
        if (own != nullptr && std::strcmp(own, name) == 0) return int32_t(i);
    }
    return -1;
}

// Only pointers are compared and the argument is not dereferenced, so it may be an object of any
// kind.
bool AnimCurveManager_Contains(const ZKObjectBase* curve) {
    if (curve == nullptr) return false;
    for (const CAnimCurve* slot : Curves().slots)
        if (slot == curve) return true;
    return false;
}

int32_t AnimCurveManager_Count() { return Curves().count; }

// Ids are taken away before the roots are removed, so a curve destroyed later finds nothing to do
// in the table. New curves start again at id 0.
void AnimCurveManager_Clear() {
    CurveTable& table = Curves();
    for (CAnimCurve*& slot : table.slots)
        if (slot != nullptr) {
            CAnimCurve* curve = slot;
            slot = nullptr;
            curve->id = -1;
            GCRoots_Remove(curve);
        }
    table.slots.clear();
    table.count = 0;
    AnimCurve_ForgetScriptClasses();
}

// ---- the ACRV chunk ----

namespace {

// Bounds-checked reads at offsets from the start of the file. `bad` stays set once a read fails,
// and failed reads give 0 or null, so the parser can read several fields and test once.
struct ChunkCursor {
    const uint8_t* base;
    size_t size;
    bool bad = false;

    uint32_t U32(uint64_t offset) {
        if (offset + 4 > size) {
            bad = true;
            return 0;
        }
        // Copied byte by byte because an offset in the file need not be aligned for a 32-bit read.
        uint32_t v;
        std::memcpy(&v, base + offset, 4);
        return v;
    }
    float F32(uint64_t offset) {
        const uint32_t bits = U32(offset);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // The zero-terminated text at an offset; null for 0, null and bad when it runs off the file.
    const char* Text(uint32_t offset) {
        if (offset == 0) return nullptr;
        if (offset >= size || std::memchr(base + offset, 0, size - offset) == nullptr) {
            bad = true;
            return nullptr;
        }
        return reinterpret_cast<const char*>(base + offset);
    }
};

// The name points into the file's bytes, so the buffer must stay in place until the second pass
// has created the objects.
struct ParsedChannel {
    const char* name;
    int32_t type, iterations;
    uint64_t points;  // offset of the first point
    uint32_t pointCount;
};

struct ParsedCurve {
    const char* name;
    std::vector<ParsedChannel> channels;
};

}  // namespace

bool AnimCurves_LoadChunk(const uint8_t* body, uint32_t length, const uint8_t* base, size_t size) {
    // Every count and offset is checked against the file before anything is made, so a bad chunk
    // leaves the table as it was.
    if (body < base || size_t(body - base) + length > size || length < 8) {
        MainConsole->Printf("ACRV chunk is malformed\n");
        return false;
    }
    ChunkCursor file{base, size};
    const uint64_t start = uint64_t(body - base);
    const uint32_t curveCount = file.U32(start + 4);
    // Compared before the list is sized, so a huge count cannot cause a huge allocation. A length
    // of 20 leaves room for 3 offsets at most; the subtraction cannot wrap because shorter chunks
    // than 8 were refused above.
    if (uint64_t(curveCount) * 4 > length - 8) {
        MainConsole->Printf("ACRV chunk is malformed\n");
        return false;
    }
    std::vector<ParsedCurve> parsed(curveCount);
    for (uint32_t i = 0; i < curveCount && !file.bad; ++i) {
        // The offsets stored in the chunk count from the start of the file, not of the chunk. A
        // curve record has its name offset at 0, the channel count at 8 and the channels from 12
        // on.
        const uint64_t record = file.U32(start + 8 + 4ull * i);
        parsed[i].name = file.Text(file.U32(record));
        const uint32_t channelCount = file.U32(record + 8);
        // Each channel takes at least its 16-byte header, which bounds the count. std::min keeps
        // the subtraction from wrapping when the record starts beyond the end of the file.
        if (file.bad || uint64_t(channelCount) * 16 > size - std::min<uint64_t>(size, record + 12)) {
            file.bad = true;
            break;
        }
        uint64_t at = record + 12;
        for (uint32_t c = 0; c < channelCount && !file.bad; ++c) {
            ParsedChannel channel{};
            channel.name = file.Text(file.U32(at));
            channel.type = int32_t(file.U32(at + 4));
            channel.iterations = int32_t(file.U32(at + 8));
            channel.pointCount = file.U32(at + 12);
            channel.points = at + 16;
            if (uint64_t(channel.pointCount) * 24 > size - std::min<uint64_t>(size, channel.points)) file.bad = true;
            // Channels vary in length, so the next one is found only by stepping over the points.
            // A channel at 100 with 3 points has them at 116, and the next channel starts at 188.
            at = channel.points + 24ull * channel.pointCount;
            parsed[i].channels.push_back(channel);
        }
    }
    if (file.bad) {
        MainConsole->Printf("ACRV chunk is malformed\n");
        return false;
    }
    for (uint32_t i = 0; i < curveCount; ++i) {
        CAnimCurve* curve = AnimCurveManager_Create();
        if (curve == nullptr) return false;
        curve->SetName(parsed[i].name);
        curve->MarkChanged();
        for (const ParsedChannel& source : parsed[i].channels) {
            auto* channel = new CAnimCurveChannel();
            channel->SetName(source.name);
            channel->type = source.type;
            channel->iterations = source.iterations;
            // The fields are set directly, so the work of the setters is done once here: drop what
            // SetName may have sampled under the former type, then take a stamp.
            channel->samples.clear();
            channel->MarkChanged();
            for (uint32_t p = 0; p < source.pointCount; ++p) {
                const uint64_t at = source.points + 24ull * p;
                auto* point = new CCurvePoint();
                point->posx = file.F32(at);
                point->value = file.F32(at + 4);
                point->inDx = file.F32(at + 8);
                point->inDy = file.F32(at + 12);
                point->outDx = file.F32(at + 16);
                point->outDy = file.F32(at + 20);
                // Stamped after its fields are filled, and so newer than the channel, which makes
                // the channel see the point as changed.
                point->MarkChanged();
                channel->points.push_back(point);
                GC_WriteBarrier(channel, point);
            }
            curve->channels.push_back(channel);
            GC_WriteBarrier(curve, channel);
        }
        curve->fromDataFile = true;
    }
    return true;
}
