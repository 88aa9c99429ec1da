// The profiler's state, shared by its frame bookkeeping and its dump. Only Profiler*.cpp include it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/support/Profiler.h"

namespace profiler_detail {

struct ProfilerState {
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    bool inFrame = false;
    bool recording = false;
    bool dumpToFile = false;
    int64_t publishedOverhead = 0;  // the frame before's, for the main loop
    double usPerTick = 1.0;         // this frame's tick length
    bool pushCostMeasured = false;  // for the clock g_hot.counts names
    // The section stack, the nodes' tallies and memos that the hot path reads through g_hot.
    std::vector<Mark> stack;
    std::vector<Tally> tallies;
    std::vector<double> carries;  // by node: the part of a microsecond not yet added to its times
    std::vector<Memo> memos[MEMO_KINDS];
    std::vector<ProfilerNode> nodes;  // node 0 is the root
    std::string dumpFile;
    int64_t lastDump = 0;
    int32_t intervalSeconds = 0;
    ProfilerGameInfo game;
    int32_t frameCount = 0;
    int64_t frameStart = 0;
    int64_t totalFrameTime = 0;
    int64_t totalFrameToFrame = 0;
    int64_t stepStart = 0;
    int64_t totalStepTime = 0;
    int64_t lastStepTime = 0;
    // When the pause began: the sections open then, the step and the frame leave the hold out.
    uint64_t pausedAtTicks = 0;
    int64_t pausedAt = 0;
    std::vector<uint32_t> samples;
};

ProfilerState& State();
// Adds the tallies since the last time to the tree's nodes, so that they can be read.
void BringNodesUpToDate(ProfilerState& p);

}  // namespace profiler_detail
