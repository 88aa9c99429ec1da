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

#include <cstdint>
#include <string>
#include <vector>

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

// Read by every site: true between the start and the end of a frame being profiled.
namespace profiler_detail {
extern bool g_frameActive;
}
inline bool Profiler_FrameActive() { return profiler_detail::g_frameActive; }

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
            Profiler_Push(kind, id);
    }
    explicit ProfileSection(ProfilePhase phase) : ProfileSection(PROFILE_KIND_PHASE, phase) {}
    ~ProfileSection() {
        if (m_pushed) [[unlikely]]
            Profiler_Pop();
    }
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

private:
    bool m_pushed;
};
