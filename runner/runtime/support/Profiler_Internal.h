// The profiler's state, shared by its frame bookkeeping and its dump. Only Profiler*.cpp include it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/support/Profiler.h"

namespace profiler_detail {

struct StackEntry {
    uint32_t kind;
    uint32_t id;
    int32_t node;
    int64_t start;
};

// A remembered answer of the child walk: under `parent`, `section` is node `node`.
struct ChildMemo {
    int32_t parent = -1;
    uint32_t section = 0;
    int32_t node = -1;
};
constexpr size_t CHILD_MEMO_SIZE = 512;  // a power of two

struct ProfilerState {
    bool initialised = false;
    bool enabled = false;
    bool paused = false;
    bool inFrame = false;
    bool recording = false;
    bool dumpToFile = false;
    int64_t overhead = 0;           // this frame's bookkeeping, taken out of every time stored
    int64_t publishedOverhead = 0;  // the frame before's, for the main loop
    std::vector<StackEntry> stack;
    std::vector<ProfilerNode> nodes;  // node 0 is the root
    int32_t current = 0;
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
    std::vector<uint32_t> samples;
    // The walk's answers, so a section met again under the same parent (most are: a frame calls the
    // same built-ins from the same events) is found without walking; emptied with the tree.
    std::vector<ChildMemo> childMemo = std::vector<ChildMemo>(CHILD_MEMO_SIZE);
};

ProfilerState& State();

}  // namespace profiler_detail
