/*
 * Builds a tree of nested sections with the calls and time of each. g_hot holds raw pointers into
 * the vectors of the single ProfilerState, so code that resizes those vectors must point g_hot at
 * them again. Ticks gather in the tallies, and BringNodesUpToDate moves them into the nodes at
 * both ends of a frame and when the nodes are read out. Profiler_Init comes first; each frame then
 * runs from Profiler_StartFrame to Profiler_EndFrame, with the step in between. A reply to the
 * debugger also starts the totals and the tree afresh.
 */
#include "runner/runtime/support/Profiler.h"

#include <algorithm>
#include <cstring>

#include "runner/runtime/support/Profiler_Internal.h"
#include "runner/runtime/support/Timing.h"

namespace profiler_detail {
Hot g_hot;

ProfilerState& State() {
    static ProfilerState state;
    return state;
}
}  // namespace profiler_detail

using profiler_detail::g_hot;
using profiler_detail::Memo;
using profiler_detail::ProfilerState;
using profiler_detail::State;
using profiler_detail::Tally;

namespace {

constexpr size_t STACK_START = 10;
constexpr size_t STACK_STEP = 10;
constexpr size_t TREE_START = 128;
constexpr size_t SAMPLES_START = 32768;
// A section number keeps its kind in the top four bits and its id in the 28 below.
constexpr uint32_t ID_MASK = 0x0FFFFFFFu;

// The frame's own few readings; sections read raw ticks (profiler_detail::Ticks).
int64_t Now() { return Timing_GetFastMicroseconds(); }

uint32_t SectionId(uint32_t kind, uint32_t id) { return profiler_detail::SectionOf(kind, id); }

// When the clock does not count, its ticks are already microseconds and pass through unscaled.
int64_t TicksToMicroseconds(const ProfilerState& p, uint64_t ticks) {
    return g_hot.counts ? int64_t(double(ticks) * p.usPerTick) : int64_t(ticks);
}
int64_t OverheadMicroseconds(const ProfilerState& p) { return TicksToMicroseconds(p, g_hot.overhead); }

// A push's cost as the sections around it see it: about one clock reading, the rest of its work
// hiding behind that. Taken over a run of readings so one interrupted reading hardly counts.
uint64_t MeasurePushCost() {
    constexpr uint64_t READINGS = 32;
    const uint64_t first = profiler_detail::Ticks();
    uint64_t last = first;
    for (uint64_t i = 0; i < READINGS; ++i) last = profiler_detail::Ticks();
    // The readings span 32 intervals from first to last, so 800 ticks give a cost of 25.
    return (last - first) / READINGS;
}

void PointAtStack(ProfilerState& p, size_t depth) {
    g_hot.base = p.stack.data();
    g_hot.top = g_hot.base + depth;
    g_hot.limit = g_hot.base + p.stack.size();
}

void EmptyStack(ProfilerState& p) {
    PointAtStack(p, 0);
    g_hot.current = 0;
}

// Growing a vector may move its storage, so all these pointers are taken again after any change of
// size.
void PointAtNodes(ProfilerState& p) {
    g_hot.tallies = p.tallies.data();
    for (size_t kind = 0; kind < profiler_detail::MEMO_KINDS; ++kind) {
        g_hot.memos[kind] = p.memos[kind].data();
        g_hot.memoCounts[kind] = uint32_t(p.memos[kind].size());
    }
}

// Nodes, tallies and carries share one index, so they grow together here and nowhere else.
void AddNode(ProfilerState& p, const ProfilerNode& node) {
    p.nodes.push_back(node);
    p.tallies.emplace_back();
    p.carries.push_back(0.0);
    PointAtNodes(p);
}

void ResetTree(ProfilerState& p) {
    p.nodes.clear();
    p.nodes.reserve(TREE_START);
    p.tallies.clear();
    p.tallies.reserve(TREE_START);
    p.carries.clear();
    p.carries.reserve(TREE_START);
    // Old memos name nodes of the tree being dropped. They are blanked but keep their size.
    for (std::vector<Memo>& memos : p.memos) std::fill(memos.begin(), memos.end(), Memo{});
    // Node 0 is the root, where an empty stack stands.
    AddNode(p, ProfilerNode{});
    p.stack.assign(STACK_START, profiler_detail::Mark{});
    EmptyStack(p);
}

// The current node's child for the section, made (as its last child) when there is none.
int32_t WalkToChild(ProfilerState& p, uint32_t section) {
    const int32_t parent = g_hot.current;
    int32_t last = -1;
    for (int32_t child = p.nodes[size_t(parent)].firstChild; child != -1; child = p.nodes[size_t(child)].nextSibling) {
        if (p.nodes[size_t(child)].section == section) return child;
        last = child;
    }
    const int32_t made = int32_t(p.nodes.size());
    ProfilerNode node;
    node.section = section;
    // This may move the node vector, so parent and last are held as indices; a reference kept
    // across the call would dangle.
    AddNode(p, node);
    if (last == -1) {
        p.nodes[size_t(parent)].firstChild = made;
    } else {
        p.nodes[size_t(last)].nextSibling = made;
    }
    return made;
}

}  // namespace

namespace profiler_detail {

// Finds or makes the section's node under the current one, then records it in the parent's tally
// and, for kinds and ids that qualify, in the memo.
int32_t FindChild(uint32_t kind, uint32_t id) {
    ProfilerState& p = State();
    const int32_t node = WalkToChild(p, SectionId(kind, id));
    // Taken only after the walk, because making a node may move the tallies.
    Tally& parent = p.tallies[size_t(g_hot.current)];
    parent.childSection = SectionId(kind, id);
    parent.child = node;
    const size_t memoKind = MemoKind(kind);
    std::vector<Memo>& memos = p.memos[memoKind];
    // Ids are dense (built-in rows, code indices, phases): the memo grows to the largest met.
    if (memoKind + 1 < MEMO_KINDS && id < (ID_MASK >> 8)) {
        // Id 300 with 256 entries grows the memo to max(301, 512) = 512. The bound on ids keeps
        // one very large id from sizing the table.
        if (id >= memos.size()) memos.resize(std::max<size_t>(size_t(id) + 1, memos.size() * 2));
        // The parent is stored too, since the same id under another parent is a different node;
        // the latest pair replaces the one before.
        memos[id] = Memo{g_hot.current, node};
        PointAtNodes(p);
    }
    return node;
}

void GrowStack() {
    ProfilerState& p = State();
    // The depth is measured before the resize, while base and top still point into live storage.
    const size_t depth = size_t(g_hot.top - g_hot.base);
    p.stack.resize(p.stack.size() + STACK_STEP);
    PointAtStack(p, depth);
}

// Adds each tally to its node and zeroes it, so a second call straight after adds nothing. It uses
// the current usPerTick, so it must run before that rate changes.
void BringNodesUpToDate(ProfilerState& p) {
    for (size_t i = 0; i < p.nodes.size(); ++i) {
        Tally& tally = p.tallies[i];
        if (tally.calls == 0 && tally.ticks == 0) continue;
        int64_t us = int64_t(tally.ticks);
        if (g_hot.counts) {
            // The timed sections stand for all of them (see profiler_detail::Mark); the fraction left
            // over is kept for the next time, so short sections add up.
            const double share = tally.timedCalls > 0 && tally.timedCalls < tally.calls
                                     ? double(tally.calls) / double(tally.timedCalls)
                                     : 1.0;
            // With 1000 ticks from 4 timed calls out of 10, at 0.01 microseconds a tick and 0.7
            // carried, this is 1000 x 2.5 x 0.01 + 0.7 = 25.7: 25 is added and 0.7 carried on.
            const double exact = double(tally.ticks) * share * p.usPerTick + p.carries[i];
            us = int64_t(exact);
            p.carries[i] = exact - double(us);
        }
        ProfilerNode& node = p.nodes[i];
        node.calls += tally.calls;
        node.totalMicroseconds += uint64_t(us);
        node.frameMicroseconds += uint32_t(us);
        // The child it last met stays its child.
        tally = Tally{0, 0, 0, tally.childSection, tally.child};
    }
}

}  // namespace profiler_detail

using profiler_detail::BringNodesUpToDate;

namespace {

// Frame time, step time, node count, then per node: section as kind * 100000 + id, its time this
// frame, and its links as two 16-bit fields.
void RecordSamples(ProfilerState& p, int64_t frameTime) {
    p.samples.push_back(uint32_t(frameTime));
    p.samples.push_back(uint32_t(p.lastStepTime));
    p.samples.push_back(uint32_t(p.nodes.size()));
    // With the root alone no node records follow, although the count just written is 1.
    if (p.nodes.size() < 2) return;
    for (ProfilerNode& node : p.nodes) {
        // Kind 2 with id 37 is written as 200037.
        p.samples.push_back((node.section >> 28) * 100000u + (node.section & ID_MASK));
        p.samples.push_back(node.frameMicroseconds);
        node.frameMicroseconds = 0;
        // Next sibling 5 and first child 2 pack to 0x00050002; a missing link, -1, becomes 0xFFFF
        // in its half.
        p.samples.push_back(uint32_t(node.nextSibling) << 16 | (uint32_t(node.firstChild) & 0xFFFFu));
    }
}

// The first counted frame only starts the interval. With an interval of 0 or less nothing is
// written during play, which leaves the dump to Profiler_DumpAtEnd.
void DumpWhenDue(ProfilerState& p) {
    if (!p.dumpToFile || p.intervalSeconds <= 0) return;
    const int64_t now = Now();
    if (p.frameCount == 1) {
        p.lastDump = now;
    } else if (now - p.lastDump > int64_t(p.intervalSeconds) * 1000000) {
        Profiler_Dump();
        p.lastDump = now;
    }
}

template <typename T>
void Append(std::vector<uint8_t>* out, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out->insert(out->end(), bytes, bytes + sizeof(T));
}

float Milliseconds(int64_t us) { return float(double(us) / 1000.0); }

}  // namespace

void Profiler_Init(const char* dumpFile, int32_t intervalSeconds, const ProfilerGameInfo& game, bool keepSamples) {
    ProfilerState& p = State();
    p = ProfilerState{};
    p.initialised = true;
    p.dumpToFile = dumpFile != nullptr && *dumpFile != '\0';
    // Samples are kept only when no dump file is named.
    p.recording = !p.dumpToFile && keepSamples;
    p.intervalSeconds = intervalSeconds;
    p.game = game;
    // The fresh state has dropped the vectors g_hot pointed into, so it is cleared as well, and
    // ResetTree then points it at the new ones.
    g_hot = profiler_detail::Hot{};
    ResetTree(p);
    if (p.recording) p.samples.reserve(SAMPLES_START);
    if (p.dumpToFile) {
        p.dumpFile = dumpFile;
        p.enabled = true;
    }
}

bool Profiler_IsInitialised() { return State().initialised; }

// Has no effect before Profiler_Init. Switching off stops the current frame at once, while
// switching on waits for the next Profiler_StartFrame.
void Profiler_SetEnabled(bool on) {
    ProfilerState& p = State();
    p.enabled = on && p.initialised;
    if (!p.enabled) profiler_detail::SetFrameActive(false);
}

namespace {

// The game sat paused from pausedAt: what was open then started that much later.
void LeaveOutTheHold(ProfilerState& p) {
    const uint64_t heldTicks = profiler_detail::Ticks() - p.pausedAtTicks;
    // A section begun at tick 100 and held from 300 to 800 now starts at 600; ending at 900 it
    // measures 300, the 200 before the hold and the 100 after.
    for (profiler_detail::Mark* mark = g_hot.base; mark != g_hot.top; ++mark) mark->start += heldTicks;
    const int64_t held = Now() - p.pausedAt;
    p.stepStart += held;
    // 0 means there is no earlier frame to measure from, so it must stay 0.
    if (p.frameStart != 0) p.frameStart += held;
}

}  // namespace

// Sections open across a pause leave the time held out (a game held at a breakpoint inside them).
void Profiler_SetPaused(bool on) {
    ProfilerState& p = State();
    // Repeating a pause keeps the first pause time, and repeating a resume shifts nothing.
    if (on && !p.paused) {
        p.pausedAtTicks = profiler_detail::Ticks();
        p.pausedAt = Now();
    } else if (!on && p.paused) {
        LeaveOutTheHold(p);
    }
    p.paused = on;
    if (on) profiler_detail::SetFrameActive(false);
}

void Profiler_StartFrame() {
    ProfilerState& p = State();
    if (!p.enabled || p.paused) {
        profiler_detail::SetFrameActive(false);
        // The next active frame then adds no frame-to-frame time for the gap.
        p.frameStart = 0;
        return;
    }
    // Ticks left from a frame that was switched off midway are turned at their own frame's rate.
    BringNodesUpToDate(p);
    Timing_CalibrateFastClock();
    const bool counts = Timing_FastClockCounts();
    // The push cost is in ticks, so it is measured again when the unit of a tick changes.
    if (counts != g_hot.counts || !p.pushCostMeasured) {
        g_hot.counts = counts;
        g_hot.pushCost = MeasurePushCost();
        p.pushCostMeasured = true;
    }
    p.usPerTick = Timing_MicrosecondsPerTick();
    profiler_detail::SetFrameActive(true);
    p.inFrame = true;
    // The previous frame's overhead is published before the counter restarts.
    p.publishedOverhead = OverheadMicroseconds(p);
    g_hot.overhead = 0;
    EmptyStack(p);
    const int64_t now = Now();
    // Measured from start to start, so it includes the time between frames, which totalFrameTime
    // leaves out.
    if (p.frameStart != 0) p.totalFrameToFrame += now - p.frameStart;
    p.frameStart = now;
}

void Profiler_EndFrame() {
    ProfilerState& p = State();
    p.inFrame = false;
    BringNodesUpToDate(p);
    // A frame switched off or paused midway is not counted, though the ticks it gathered have
    // already gone into the nodes.
    if (!g_hot.frameActive) return;
    ++p.frameCount;
    const int64_t frameTime = Now() - OverheadMicroseconds(p) - p.frameStart;
    p.totalFrameTime += frameTime;
    if (p.recording) RecordSamples(p, frameTime);
    DumpWhenDue(p);
}

void Profiler_BeginStep() {
    ProfilerState& p = State();
    p.stepStart = Now() - OverheadMicroseconds(p);
    p.lastStepTime = 0;
    Profiler_Push(PROFILE_KIND_PHASE, PROFILE_DO_A_STEP);
}

void Profiler_EndStep() {
    ProfilerState& p = State();
    Profiler_Pop();
    // Overhead is taken off at both ends, so only what arose within the step is left out: with 50
    // at the start and 80 now, the step loses 30.
    const int64_t stepTime = Now() - (OverheadMicroseconds(p) + p.stepStart);
    p.totalStepTime += stepTime;
    p.lastStepTime = stepTime;
}

void Profiler_Push(uint32_t kind, uint32_t id) {
    if (!State().initialised) return;
    profiler_detail::Enter(kind, id);
}

void Profiler_Pop() { profiler_detail::Exit(); }

void Profiler_WriteToDebugger(std::vector<uint8_t>* reply) {
    ProfilerState& p = State();
    // The reply ends by resetting the tree, which would drop sections still open in a frame, so
    // inside a frame only a zero count is sent.
    if (p.inFrame || p.frameCount == 0) {
        Append<int32_t>(reply, 0);
        return;
    }
    BringNodesUpToDate(p);
    Append<int32_t>(reply, p.frameCount);
    Append<float>(reply, Milliseconds(p.totalFrameTime));
    Append<float>(reply, Milliseconds(p.totalStepTime));
    Append<float>(reply, Milliseconds(p.totalFrameToFrame));
    Append<int32_t>(reply, int32_t(p.nodes.size()));
    if (p.nodes.size() >= 2) {
        for (const ProfilerNode& node : p.nodes) {
            Append<uint32_t>(reply, (node.section >> 28) * 100000u + (node.section & ID_MASK));
            Append<uint32_t>(reply, uint32_t(node.calls));
            Append<uint32_t>(reply, uint32_t(node.totalMicroseconds));
            Append<int32_t>(reply, node.firstChild);
            Append<int32_t>(reply, node.nextSibling);
        }
    }
    Append<uint32_t>(reply, p.recording ? 1u : 0u);
    if (p.recording) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(p.samples.data());
        reply->insert(reply->end(), bytes, bytes + p.samples.size() * sizeof(uint32_t));
        p.samples.clear();
    }
    p.frameCount = 0;
    p.totalFrameTime = p.totalStepTime = p.totalFrameToFrame = 0;
    // The next reply covers only frames run after this one.
    ResetTree(p);
}

int64_t Profiler_PublishedOverhead() { return State().publishedOverhead; }

void Profiler_DumpAtEnd() {
    const ProfilerState& p = State();
    if (p.initialised && p.dumpToFile && !p.dumpFile.empty()) Profiler_Dump();
}

void Profiler_Free() {
    ProfilerState& p = State();
    if (!p.initialised) return;
    p = ProfilerState{};
    // Cleared together with the state, whose vectors its pointers referred to.
    g_hot = profiler_detail::Hot{};
}

// The reference is to the live tree: new sections may move its elements, and a debugger reply,
// Profiler_Init or Profiler_Free replaces its contents.
const std::vector<ProfilerNode>& Profiler_Nodes() {
    ProfilerState& p = State();
    BringNodesUpToDate(p);
    return p.nodes;
}
int32_t Profiler_FrameCount() { return State().frameCount; }
