// The dump file: a header of frame totals, then one line per section with the nodes of a section
// under different parents merged, largest total time first. A dump does not reset the totals, so
// every dump covers all frames since the start.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <unordered_map>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Profiler_Internal.h"

using profiler_detail::ProfilerState;
using profiler_detail::State;

namespace {

// ProfilePhase values index this table, so its order must follow the enum: PROFILE_DRAW_ROOM is 12
// and picks "DrawRoom". Too many names fail to compile, but too few leave null pointers at the
// end, which Profiler_SectionName would append to a string.
constexpr const char* kPhaseNames[PROFILE_PHASE_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

// The position is the meaning here, as osType is the index: 0 gives "Win32", 6 gives "Linux".
// Inserting a name in the middle renames every platform after it.
constexpr const char* kPlatformNames[] = {
    "Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP",
};

// Counts the text alone: the buffer adds one byte for the terminator, and the line feed is written
// separately.
constexpr size_t LINE_LIMIT = 1022;

const char* PlatformName(int32_t osType) {
    constexpr int32_t count = int32_t(sizeof kPlatformNames / sizeof kPlatformNames[0]);
    // osType is signed, so both ends are checked; with 19 names, -1 and 19 both give "?".
    return osType >= 0 && osType < count ? kPlatformNames[osType] : "?";
}

// One line, cut to the limit, with its line feed.
void WriteLine(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void WriteLine(FILE* file, const char* format, ...) {
    char line[LINE_LIMIT + 1];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts text that is too long and still terminates it. The feed goes out on its own
    // below, so a cut line still ends and the next one starts in its own row.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fputs(line, file);
    std::fputc('\n', file);
}

struct MergedEntry {
    uint32_t section;
    uint64_t calls;
    uint64_t microseconds;
};

std::vector<MergedEntry> MergeBySection(const std::vector<ProfilerNode>& nodes) {
    std::vector<MergedEntry> merged;
    std::unordered_map<uint32_t, size_t> at;
    // Starts at 1 because node 0 is the root, which stands for no section.
    for (size_t i = 1; i < nodes.size(); ++i) {
        // The map holds each section's index in merged. For nodes of sections A, B, A the third
        // finds A's index 0 again, so fresh is false and its figures are added to the first entry.
        const auto [it, fresh] = at.try_emplace(nodes[i].section, merged.size());
        if (fresh) merged.push_back(MergedEntry{nodes[i].section, 0, 0});
        merged[it->second].calls += nodes[i].calls;
        merged[it->second].microseconds += nodes[i].totalMicroseconds;
    }
    // Sections with equal times keep the order in which their first nodes were made. A node's time
    // includes its children's, so the lines overlap and do not add up to the frame time.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const MergedEntry& a, const MergedEntry& b) { return a.microseconds > b.microseconds; });
    return merged;
}

void WriteDump(FILE* file, const ProfilerState& p) {
    const int32_t frames = p.frameCount;
    // A dump before the first frame ends shows zero averages rather than a division by zero.
    const float divisor = float(frames > 0 ? frames : 1);
    // The totals are in microseconds: 2,000,000 over 100 frames is 2000 ms in all and 20 ms a
    // frame.
    const float totalMs = float(p.totalFrameTime) / 1000.0f;
    const float frameMs = totalMs / divisor;
    const float stepMs = (float(p.totalStepTime) / 1000.0f) / divisor;
    // The feed in the format and the one WriteLine adds leave a blank row under the title.
    WriteLine(file, "%s (%s)\n", p.game.dataFilePath.c_str(), PlatformName(p.game.osType));
    WriteLine(file, "%-30s %d", "Frame Count:", frames);
    WriteLine(file, "%-30s %d", "Frame total ms:", int32_t(totalMs));
    WriteLine(file, "%-30s %.2f", "Average frame time(ms):", double(frameMs));
    WriteLine(file, "%-30s %.2f", "Average step time(ms):", double(stepMs));
    WriteLine(file, "%s", "");
    WriteLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const MergedEntry& e : MergeBySection(p.nodes)) {
        const double time = double(e.microseconds);
        // For 6000 microseconds in 4 calls over 2 frames the columns read 3.000, 1.500 and 2.000.
        // Calls are counted when a section ends, so a node whose section has not yet ended can
        // have none, hence the test before dividing. The width of 50 is a minimum: a longer name
        // pushes the columns right.
        WriteLine(file, "%-50s %-12.3f %-12.3f %.3f", Profiler_SectionName(e.section).c_str(),
                  time / double(divisor) * 0.001, e.calls == 0 ? 0.0 : time / double(e.calls) * 0.001,
                  double(e.calls) / double(divisor));
    }
}

}  // namespace

std::string Profiler_SectionName(uint32_t section) {
    // Undoes SectionOf: 0x6000000C splits into kind 6 and id 12, which is named "[DrawRoom]".
    const uint32_t kind = section >> 28, id = section & 0x0FFFFFFFu;
    if (kind == PROFILE_KIND_PHASE && id < PROFILE_PHASE_COUNT) return std::string("[") + kPhaseNames[id] + "]";
    const CompiledLinkRecord* code = Code_GetLinkRecord();
    // An id has at most 28 bits, so the cast to a signed number cannot turn negative and slip
    // under the count.
    if (kind == PROFILE_KIND_CODE && code != nullptr && code->codeTable != nullptr && int32_t(id) < code->codeEntryCount) {
        const char* name = code->codeTable[id].name;
        if (name != nullptr) return name;
    }
    if (kind == PROFILE_KIND_BUILTIN && int32_t(id) < Function_Count()) {
        const char* name = nullptr;
        Function_GetRow(int32_t(id), &name, nullptr, nullptr);
        if (name != nullptr) return name;
    }
    return "<?>";
}

void Profiler_Dump() {
    ProfilerState& p = State();
    // Enter and Exit write only to the tallies, so the nodes lag behind until this call; it must
    // come before WriteDump reads them.
    profiler_detail::BringNodesUpToDate(p);
    // Mode "w" empties the file, so each dump replaces the one before. If opening fails the totals
    // are untouched, and a later dump still covers these frames.
    FILE* file = std::fopen(p.dumpFile.c_str(), "w");
    DebugConsole->Printf("Dumping profile data to %s\n", p.dumpFile.c_str());
    if (file == nullptr) {
        DebugConsole->Printf("...FAILED to open file\n");
        return;
    }
    WriteDump(file, p);
    std::fclose(file);
}
