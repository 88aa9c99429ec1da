#include "runner/runtime/support/Profiler.h"

#include <algorithm>
#include <cstring>

#include "runner/runtime/support/Profiler_Internal.h"
#include "runner/runtime/support/Timing.h"

namespace profiler_detail {
bool g_frameActive = false;

ProfilerState& State() {
    static ProfilerState state;
    return state;
}
}  // namespace profiler_detail

using profiler_detail::g_frameActive;
using profiler_detail::ProfilerState;
using profiler_detail::State;

namespace {

constexpr size_t STACK_START = 10;
constexpr size_t TREE_START = 128;
constexpr size_t SAMPLES_START = 32768;
constexpr uint32_t ID_MASK = 0x0FFFFFFFu;

// Read a few times for every section, so the counter-backed clock.
int64_t Now() { return Timing_GetFastMicroseconds(); }

uint32_t SectionId(uint32_t kind, uint32_t id) { return kind << 28 | (id & ID_MASK); }

void ResetTree(ProfilerState& p) {
    p.nodes.clear();
    p.nodes.reserve(TREE_START);
    p.nodes.push_back(ProfilerNode{});
    p.stack.clear();
    p.stack.reserve(STACK_START);
    p.current = 0;
    std::fill(p.childMemo.begin(), p.childMemo.end(), profiler_detail::ChildMemo{});
}

// The current node's child for the section, made (as its last child) when there is none.
int32_t WalkToChild(ProfilerState& p, uint32_t section) {
    int32_t last = -1;
    for (int32_t child = p.nodes[size_t(p.current)].firstChild; child != -1; child = p.nodes[size_t(child)].nextSibling) {
        if (p.nodes[size_t(child)].section == section) return child;
        last = child;
    }
    const int32_t made = int32_t(p.nodes.size());
    ProfilerNode node;
    node.section = section;
    p.nodes.push_back(node);
    if (last == -1) {
        p.nodes[size_t(p.current)].firstChild = made;
    } else {
        p.nodes[size_t(last)].nextSibling = made;
    }
    return made;
}

int32_t ChildFor(ProfilerState& p, uint32_t section) {
    const uint32_t hash = (uint32_t(p.current) * 0x9E3779B1u) ^ (section * 0x85EBCA77u);
    profiler_detail::ChildMemo& memo = p.childMemo[(hash >> 16) & (profiler_detail::CHILD_MEMO_SIZE - 1)];
    if (memo.parent == p.current && memo.section == section) return memo.node;
    const int32_t node = WalkToChild(p, section);
    memo = {p.current, section, node};
    return node;
}

// Frame time, step time, node count, then per node: section as kind * 100000 + id, its time this
// frame, and its links as two 16-bit fields.
void RecordSamples(ProfilerState& p, int64_t frameTime) {
    p.samples.push_back(uint32_t(frameTime));
    p.samples.push_back(uint32_t(p.lastStepTime));
    p.samples.push_back(uint32_t(p.nodes.size()));
    if (p.nodes.size() < 2) return;
    for (ProfilerNode& node : p.nodes) {
        p.samples.push_back((node.section >> 28) * 100000u + (node.section & ID_MASK));
        p.samples.push_back(node.frameMicroseconds);
        node.frameMicroseconds = 0;
        p.samples.push_back(uint32_t(node.nextSibling) << 16 | (uint32_t(node.firstChild) & 0xFFFFu));
    }
}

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
    p.recording = !p.dumpToFile && keepSamples;
    p.intervalSeconds = intervalSeconds;
    p.game = game;
    ResetTree(p);
    if (p.recording) p.samples.reserve(SAMPLES_START);
    g_frameActive = false;
    if (p.dumpToFile) {
        p.dumpFile = dumpFile;
        p.enabled = true;
    }
}

bool Profiler_IsInitialised() { return State().initialised; }

void Profiler_SetEnabled(bool on) {
    ProfilerState& p = State();
    p.enabled = on && p.initialised;
    if (!p.enabled) g_frameActive = false;
}

void Profiler_SetPaused(bool on) {
    State().paused = on;
    if (on) g_frameActive = false;
}

void Profiler_StartFrame() {
    ProfilerState& p = State();
    if (!p.enabled || p.paused) {
        g_frameActive = false;
        p.frameStart = 0;
        return;
    }
    Timing_CalibrateFastClock();
    g_frameActive = true;
    p.inFrame = true;
    p.publishedOverhead = p.overhead;
    p.overhead = 0;
    p.stack.clear();
    p.current = 0;
    const int64_t now = Now();
    if (p.frameStart != 0) p.totalFrameToFrame += now - p.frameStart;
    p.frameStart = now;
}

void Profiler_EndFrame() {
    ProfilerState& p = State();
    p.inFrame = false;
    if (!g_frameActive) return;
    ++p.frameCount;
    const int64_t frameTime = Now() - p.overhead - p.frameStart;
    p.totalFrameTime += frameTime;
    if (p.recording) RecordSamples(p, frameTime);
    DumpWhenDue(p);
}

void Profiler_BeginStep() {
    ProfilerState& p = State();
    p.stepStart = Now() - p.overhead;
    p.lastStepTime = 0;
    Profiler_Push(PROFILE_KIND_PHASE, PROFILE_DO_A_STEP);
}

void Profiler_EndStep() {
    ProfilerState& p = State();
    Profiler_Pop();
    const int64_t stepTime = Now() - (p.overhead + p.stepStart);
    p.totalStepTime += stepTime;
    p.lastStepTime = stepTime;
}

void Profiler_Push(uint32_t kind, uint32_t id) {
    ProfilerState& p = State();
    if (!p.initialised) return;
    const int64_t t1 = Now();
    const int32_t node = ChildFor(p, SectionId(kind, id));
    p.current = node;
    p.stack.push_back(profiler_detail::StackEntry{kind, id, node, 0});
    const int64_t t2 = Now();
    p.overhead += t2 - t1;
    p.stack.back().start = t2 - p.overhead;
}

void Profiler_Pop() {
    ProfilerState& p = State();
    if (p.stack.empty()) return;
    const int64_t elapsed = Now() - p.overhead - p.stack.back().start;
    ProfilerNode& node = p.nodes[size_t(p.stack.back().node)];
    p.stack.pop_back();
    node.calls += 1;
    node.totalMicroseconds += uint64_t(elapsed);
    node.frameMicroseconds += uint32_t(elapsed);
    p.current = p.stack.empty() ? 0 : p.stack.back().node;
}

void Profiler_WriteToDebugger(std::vector<uint8_t>* reply) {
    ProfilerState& p = State();
    if (p.inFrame || p.frameCount == 0) {
        Append<int32_t>(reply, 0);
        return;
    }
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
    g_frameActive = false;
}

const std::vector<ProfilerNode>& Profiler_Nodes() { return State().nodes; }
int32_t Profiler_FrameCount() { return State().frameCount; }
