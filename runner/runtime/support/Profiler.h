// The profiler: where each frame's time goes, as a call tree of sections (runner phases, code
// entries, built-in functions), written to a text file at an interval and at game end.
//
// A section is named by a kind and an id: kind 0 a built-in's row, kind 1 a code entry's index in
// the code table, kind 6 a runner phase (ProfilePhase). Sites bracket their work with a
// ProfileSection, which costs one test of a process-wide flag while no frame is being profiled, so
// a section may sit on the hottest paths. Times are microseconds on the runner's clock with the
// profiler's own bookkeeping taken out. A node is one section under one parent; the dump merges
// every node of a section into one line. Main thread only.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/support/Timing.h"

enum ProfileKind : uint32_t {
    PROFILE_KIND_BUILTIN = 0,
    PROFILE_KIND_CODE = 1,
    PROFILE_KIND_PHASE = 6,
};

// The runner phases, in the order of their names in the dump; the ones without a site only name.
enum ProfilePhase : uint32_t {
    PROFILE_HANDLE_COLLISION = 0,
    PROFILE_COLLISION_INSTANCE,
    PROFILE_COMPUTE_BOUNDING_BOX,
    PROFILE_PRECISE_COLLISION,
    PROFILE_HANDLE_STEP,
    PROFILE_HANDLE_INSTANCE_MOVEMENT,
    PROFILE_PHYSICS_WORLD_UPDATE,
    PROFILE_UPDATE_ACTIVE_LISTS,
    PROFILE_HANDLE_ALARM,
    PROFILE_HANDLE_MOUSE,
    PROFILE_HANDLE_OTHER,
    PROFILE_PARTICLE_UPDATE_ALL,
    PROFILE_DRAW_ROOM,
    PROFILE_DRAW_THE_ROOM,
    PROFILE_GRAPHICS_FLUSH,
    PROFILE_SPRITE_DRAW,
    PROFILE_SPRITE_DRAW_SIMPLE,
    PROFILE_SOUND_TICK,
    PROFILE_PROCESS_MESSAGES,
    PROFILE_MAINLOOP_PROCESS,
    PROFILE_ROOM_SPEED_SYNC,
    PROFILE_DO_A_STEP,
    PROFILE_ROUND_TRIP,
    PROFILE_PROFILE_CODE,
    PROFILE_TICK_DEBUGGER,
    PROFILE_START_FRAME,
    PROFILE_END_FRAME,
    PROFILE_PHASE_COUNT,
};

// What a section's entry and exit touch, kept together and inline at the sites so that each is a
// handful of loads and stores, and at most one clock reading. During a frame times are raw
// fast-clock ticks; they become microseconds once a frame, node by node.
//
// Every section is counted. While the clock is the processor's counter, whose reading alone costs
// about as much as a short interpreted call, a node's first TIMED_FIRST sections of a frame are
// timed and after that one in TIMED_ONE_IN, chosen by a pseudo-random sequence (so that no loop's
// period can line up with the choice); a node's time is then its timed sections' time scaled by
// calls / timed calls, an estimate without bias whose error shrinks as the calls grow. On any other
// clock (a clock the game or a test sets) every section is timed, as readings are then exact.
namespace profiler_detail {
struct Mark {
    int32_t node;
    int32_t parent;  // current again once the section ends
    uint64_t start;  // ticks, the bookkeeping before it taken out (timed sections only)
    bool timed;
};
// A node's calls, timed calls and their ticks since its tree node was last brought up to date; and
// the section last entered under it, with that section's node there (-1: none yet), which a
// recursion meets again at every depth, each depth its own parent.
struct Tally {
    uint64_t ticks = 0;
    uint64_t calls = 0;
    uint64_t timedCalls = 0;
    uint32_t childSection = 0;
    int32_t child = -1;
};
// A section's name in the tree: its kind above its id.
constexpr uint32_t SECTION_ID_MASK = 0x0FFFFFFFu;
constexpr uint32_t SectionOf(uint32_t kind, uint32_t id) { return kind << 28 | (id & SECTION_ID_MASK); }
constexpr uint64_t TIMED_FIRST = 16;
constexpr uint32_t TIMED_ONE_IN_SHIFT = 3;  // one in 8
// Where a section last sat: under `parent`, node `node`. Most sections are met again under the
// parent they were last met under (a loop calling the same built-ins), so the child walk is rare.
struct Memo {
    int32_t parent = -1;
    int32_t node = -1;
};
// Kinds 0, 1 and 6 keep their memos apart, indexed by id; any other kind has none (the last, empty).
constexpr size_t MEMO_KINDS = 4;
constexpr size_t MemoKind(uint32_t kind) {
    return kind == PROFILE_KIND_BUILTIN ? 0 : kind == PROFILE_KIND_CODE ? 1 : kind == PROFILE_KIND_PHASE ? 2 : 3;
}

struct Hot {
    bool frameActive = false;  // read by every site
    // 0, or every bit set while frameActive: a call compares its target's address with it, which
    // tests "no target" and "a frame is profiled" at once (Profiler_TakesSlowCall).
    uintptr_t callGate = 0;
    bool counts = false;       // ticks are the counter's this frame (else microseconds)
    int32_t current = 0;       // the node new sections become children of
    uint64_t overhead = 0;     // this frame's push bookkeeping, in ticks
    // What one push's bookkeeping costs, measured once the clock counts ticks (and again should
    // it stop and start counting): a push reads the clock once and adds this to the overhead,
    // where a second reading would cost as much again.
    uint64_t pushCost = 0;
    uint32_t choice = 0x9E3779B9u;  // the sequence that picks the sampled sections
    Mark* base = nullptr;      // the section stack
    Mark* top = nullptr;       // one past the last pushed
    Mark* limit = nullptr;
    Tally* tallies = nullptr;  // by node
    Memo* memos[MEMO_KINDS] = {};
    uint32_t memoCounts[MEMO_KINDS] = {};
};
extern Hot g_hot;

// Told when frameActive changes: the kit's script links keep a copy of "no frame is profiled" in
// their direct function, so that the call they make most reads neither the flag nor the gate.
inline void (*g_frameActiveChanged)(bool on) = nullptr;

// Every write of frameActive goes through here, so the call gate follows it.
inline void SetFrameActive(bool on) {
    const bool changed = g_hot.frameActive != on;
    g_hot.frameActive = on;
    g_hot.callGate = on ? ~uintptr_t(0) : 0;
    if (changed && g_frameActiveChanged != nullptr) g_frameActiveChanged(on);
}

// The slow paths: a section not met under this parent before; a full stack.
int32_t FindChild(uint32_t kind, uint32_t id);
void GrowStack();

inline uint64_t Ticks() { return Timing_ReadFastTicks(g_hot.counts); }

// Whether the section about to open on the node is timed (see Mark).
inline bool TimesSection(Hot& h, const Tally& tally) {
    if (!h.counts || tally.calls < TIMED_FIRST) return true;
    h.choice = h.choice * 1664525u + 1013904223u;
    return (h.choice >> (32 - TIMED_ONE_IN_SHIFT)) == 0;
}

// The node of the section under the current one.
inline int32_t NodeOf(Hot& h, uint32_t kind, uint32_t id) {
    const size_t memoKind = MemoKind(kind);
    if (id < h.memoCounts[memoKind]) [[likely]] {
        const Memo& memo = h.memos[memoKind][id];
        if (memo.parent == h.current) return memo.node;
    }
    const Tally& parent = h.tallies[h.current];
    return parent.child >= 0 && parent.childSection == SectionOf(kind, id) ? parent.child : FindChild(kind, id);
}

inline void Enter(uint32_t kind, uint32_t id) {
    Hot& h = g_hot;
    const int32_t node = NodeOf(h, kind, id);
    if (h.top == h.limit) [[unlikely]]
        GrowStack();
    Mark& mark = *h.top++;
    mark.node = node;
    mark.parent = h.current;
    h.current = node;
    mark.timed = TimesSection(h, h.tallies[node]);
    if (mark.timed) {
        mark.start = Ticks() - h.overhead;
        h.overhead += h.pushCost;
    }
}

inline void Exit() {
    Hot& h = g_hot;
    if (h.top == h.base) [[unlikely]]
        return;
    const Mark& mark = *--h.top;
    Tally& tally = h.tallies[mark.node];
    tally.calls += 1;
    h.current = mark.parent;
    if (!mark.timed) return;
    // The push's cost is an estimate: a section shorter than it counts as none, not as negative.
    const int64_t elapsed = int64_t(Ticks() - h.overhead - mark.start);
    tally.ticks += elapsed > 0 ? uint64_t(elapsed) : 0;
    tally.timedCalls += 1;
}

// A section left as soon as it is entered, nothing run inside it (a call whose callee's first
// step its call site takes itself): counted, and chosen to be timed, as Enter and Exit would, as
// taking no time, without reading the clock.
inline void Pass(uint32_t kind, uint32_t id) {
    Hot& h = g_hot;
    Tally& tally = h.tallies[NodeOf(h, kind, id)];
    const bool timed = TimesSection(h, tally);
    tally.calls += 1;
    if (timed) tally.timedCalls += 1;
}
}  // namespace profiler_detail

inline bool Profiler_FrameActive() { return profiler_detail::g_hot.frameActive; }
// A call through a target that may be missing goes the slow way when the target is null or a frame
// is profiled: one compare with the call gate decides both.
inline bool Profiler_TakesSlowCall(const void* target) {
    return reinterpret_cast<uintptr_t>(target) <= profiler_detail::g_hot.callGate;
}

// What the dump's first line names.
struct ProfilerGameInfo {
    std::string dataFilePath;
    int32_t osType = 0;
};

// Main-loop entry. With a dump file (already a full path) profiling starts at once and the file is
// rewritten every `intervalSeconds` (0: only at game end). Without one the profiler waits to be
// enabled, keeping per-frame samples for a debugger unless `keepSamples` is false.
void Profiler_Init(const char* dumpFile, int32_t intervalSeconds, const ProfilerGameInfo& game, bool keepSamples);
bool Profiler_IsInitialised();
// An enabled, unpaused profiler profiles frames; switching either off ends the frame at once.
void Profiler_SetEnabled(bool on);
void Profiler_SetPaused(bool on);
void Profiler_StartFrame();
void Profiler_EndFrame();
// Around the frame body; the step's own section "[DoAStep]".
void Profiler_BeginStep();
void Profiler_EndStep();
void Profiler_Push(uint32_t kind, uint32_t id);
// Tolerates an empty stack: the profiler may have been switched off between a push and its pop.
void Profiler_Pop();
// The profiler's part of the debugger's status reply, appended little-endian: nothing but a zero
// count while a frame is open or before one has ended; then the totals, the nodes, and the frame
// samples when kept. Accounting starts over afterwards.
void Profiler_WriteToDebugger(std::vector<uint8_t>* reply);
// The bookkeeping time of the frame before, which the main loop takes out of the frame's length.
int64_t Profiler_PublishedOverhead();
// Writes the dump file now.
void Profiler_Dump();
// Game end: the last dump, when dumping to a file.
void Profiler_DumpAtEnd();
// Runner shut-down.
void Profiler_Free();

// The tree as it stands, for the debugger's reply and for tests.
struct ProfilerNode {
    uint32_t section = 0;  // kind << 28 | id
    uint64_t calls = 0;
    uint64_t totalMicroseconds = 0;
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    uint32_t frameMicroseconds = 0;
};
const std::vector<ProfilerNode>& Profiler_Nodes();
int32_t Profiler_FrameCount();
// The dump's name for a section id.
std::string Profiler_SectionName(uint32_t section);

// A section around one stretch of work: pushed only while a frame is profiled, popped on every way
// out of the scope (script exceptions included).
class ProfileSection {
public:
    ProfileSection(uint32_t kind, uint32_t id) : m_pushed(Profiler_FrameActive()) {
        if (m_pushed) [[unlikely]]
            profiler_detail::Enter(kind, id);
    }
    // The id worked out only while a frame is profiled; below 0, no section.
    template <std::invocable IdOf>
    ProfileSection(uint32_t kind, IdOf idOf) : m_pushed(false) {
        if (Profiler_FrameActive()) [[unlikely]] {
            const int64_t id = idOf();
            m_pushed = id >= 0;
            if (m_pushed) profiler_detail::Enter(kind, uint32_t(id));
        }
    }
    explicit ProfileSection(ProfilePhase phase) : ProfileSection(PROFILE_KIND_PHASE, phase) {}
    ~ProfileSection() {
        if (m_pushed) [[unlikely]]
            profiler_detail::Exit();
    }
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

private:
    bool m_pushed;
};
