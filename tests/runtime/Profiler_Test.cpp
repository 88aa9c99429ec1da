// The profiler's call tree and its dump file: frames run on an injected clock, so every time in the
// dump is known; a section reached under two parents is two nodes and one dump line.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Timing.h"
#include "tests/runtime/TempFolder.h"

namespace {

struct Clock {
    static inline int64_t now = 0;
    static int64_t Now() { return now; }
    static void Wait(int64_t us) { now += us; }
};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Timing_SetBackend(TimingBackend{Clock::Now, Clock::Wait});
        Clock::now = 0;
        Timing_Init();
        Clock::now = 1000;  // a frame start of 0 means "none yet"
        dumpFile = folder.Path() + "/profile.txt";
    }
    void TearDown() override {
        Profiler_Free();
        Timing_SetBackend(Timing_SystemBackend());
        Timing_Init();
    }
    void Init(int32_t seconds) { Profiler_Init(dumpFile.c_str(), seconds, ProfilerGameInfo{"/games/town.win", 6}, true); }
    // One section of `us` microseconds under the current node.
    static void Section(ProfilePhase id, int64_t us) {
        const ProfileSection section(id);
        Clock::now += us;
    }
    // A frame of 400 ms: the step holds Draw Room (a sprite draw of 10 ms inside) and Draw The Room
    // (a sprite draw of 30 ms inside), so sprite drawing sits under two parents.
    // The sites as the main loop and the phases have them: each tests that a frame is profiled.
    static void Frame() {
        Profiler_StartFrame();
        const bool profiled = Profiler_FrameActive();
        if (profiled) Profiler_BeginStep();
        {
            const ProfileSection room(PROFILE_DRAW_ROOM);
            Section(PROFILE_SPRITE_DRAW, 10000);
        }
        {
            const ProfileSection room(PROFILE_DRAW_THE_ROOM);
            Section(PROFILE_SPRITE_DRAW, 30000);
        }
        Clock::now += 60000;
        if (profiled) Profiler_EndStep();
        Clock::now += 300000;
        Profiler_EndFrame();
    }

    TempFolder folder;
    std::string dumpFile;
};

}  // namespace

TEST_F(ProfilerTest, ASectionUnderTwoParentsIsTwoNodesAndOneDumpLine) {
    Init(0);
    Frame();
    Frame();
    int32_t spriteNodes = 0;
    for (const ProfilerNode& node : Profiler_Nodes())
        if (node.section == (PROFILE_KIND_PHASE << 28 | PROFILE_SPRITE_DRAW)) ++spriteNodes;
    EXPECT_EQ(spriteNodes, 2) << "one node per parent";
    EXPECT_EQ(Profiler_Nodes().size(), 6u) << "the root, the step, two rooms and a sprite draw in each, reused across frames";

    Profiler_Dump();
    const std::vector<std::string> lines = Lines(ReadWholeFile(dumpFile));
    ASSERT_EQ(lines.size(), 12u) << ReadWholeFile(dumpFile);
    EXPECT_EQ(lines[0], "/games/town.win (Linux)");
    EXPECT_EQ(lines[1], "") << "the first format ends in a line feed of its own";
    EXPECT_EQ(lines[2], "Frame Count:                   2");
    EXPECT_EQ(lines[3], "Frame total ms:                800");
    EXPECT_EQ(lines[4], "Average frame time(ms):        400.00");
    EXPECT_EQ(lines[5], "Average step time(ms):         100.00");
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME");
    // Largest total first; the sprite draws of both parents are one line: 80 ms in 4 calls.
    const std::vector<std::string> rows(lines.begin() + 8, lines.end());
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], "[DoAStep]                                          100.000      100.000      1.000");
    EXPECT_EQ(rows[1], "[SpriteDraw]                                       40.000       20.000       2.000");
    EXPECT_EQ(rows[2], "[DrawTheRoom]                                      30.000       30.000       1.000");
    EXPECT_EQ(rows[3], "[DrawRoom]                                         10.000       10.000       1.000");
}

// On the processor's counter a node's first sixteen sections of a frame and about one in eight after
// them are timed, and its time is its timed sections' scaled to all of its calls; on any other clock
// every section is timed. Every section is counted either way.
TEST_F(ProfilerTest, OnTheCounterSectionsAreSampledAndEveryOneIsCounted) {
    Init(0);
    uint64_t before = 0;
    for (const bool counter : {false, true}) {
        Profiler_StartFrame();
        ASSERT_TRUE(Profiler_FrameActive());
        profiler_detail::g_hot.counts = counter;
        for (int i = 0; i < 1000; ++i) Section(PROFILE_SOUND_TICK, 1);
        const profiler_detail::Hot& hot = profiler_detail::g_hot;
        const int32_t node = hot.memos[profiler_detail::MemoKind(PROFILE_KIND_PHASE)][PROFILE_SOUND_TICK].node;
        ASSERT_GT(node, 0);
        const profiler_detail::Tally tally = hot.tallies[node];
        EXPECT_EQ(tally.calls, 1000u);
        if (!counter) {
            EXPECT_EQ(tally.timedCalls, 1000u) << "a clock the test sets times every section";
            EXPECT_EQ(tally.ticks, 1000u);
        } else {
            EXPECT_GE(tally.timedCalls, 16u + 984u / 8u - 40u);
            EXPECT_LE(tally.timedCalls, 16u + 984u / 8u + 40u);
        }
        Profiler_EndFrame();
        const ProfilerNode& counted = Profiler_Nodes()[size_t(node)];
        EXPECT_EQ(counted.calls, counter ? 2000u : 1000u);
        // The timed sections' ticks stand for all of them (a tick is a microsecond here).
        const double share = double(tally.calls) / double(tally.timedCalls);
        EXPECT_EQ(counted.totalMicroseconds - before, counter ? uint64_t(double(tally.ticks) * share) : tally.ticks);
        before = counted.totalMicroseconds;
    }
}

TEST_F(ProfilerTest, TheFileIsRewrittenAtTheIntervalAndAtGameEnd) {
    Init(1);
    testing::internal::CaptureStdout();
    Frame();  // the first frame marks the time of the last dump
    Frame();
    Frame();
    EXPECT_TRUE(ReadWholeFile(dumpFile).empty()) << "800 ms since the mark: not yet";
    Frame();  // 1.2 s since the mark
    const std::string atInterval = ReadWholeFile(dumpFile);
    EXPECT_NE(atInterval.find("Frame Count:                   4\n"), std::string::npos) << atInterval;
    Frame();
    Profiler_DumpAtEnd();
    const std::string output = testing::internal::GetCapturedStdout();
    const std::string atEnd = ReadWholeFile(dumpFile);
    EXPECT_NE(atEnd.find("Frame Count:                   5\n"), std::string::npos) << "a dump does not reset the totals";
    const std::string row = "[SpriteDraw]                                       40.000       20.000       2.000\n";
    EXPECT_NE(atEnd.find(row), std::string::npos) << atEnd;
    const std::string logged = "Dumping profile data to " + dumpFile + "\n";
    EXPECT_NE(output.find(logged + logged), std::string::npos) << output;
}

TEST_F(ProfilerTest, AnIntervalOfZeroDumpsOnlyAtGameEnd) {
    Init(0);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_TRUE(ReadWholeFile(dumpFile).empty());
    testing::internal::CaptureStdout();
    Profiler_DumpAtEnd();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(ReadWholeFile(dumpFile).find("Frame Count:                   10\n"), std::string::npos);
}

TEST_F(ProfilerTest, NothingIsRecordedWhileDisabledOrPausedAndAStrayPopIsHarmless) {
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    Frame();
    EXPECT_FALSE(Profiler_FrameActive());
    EXPECT_EQ(Profiler_FrameCount(), 0);
    EXPECT_EQ(Profiler_Nodes().size(), 1u) << "only the root";

    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    EXPECT_TRUE(Profiler_FrameActive());
    {
        const ProfileSection step(PROFILE_HANDLE_STEP);
        Profiler_SetPaused(true);
        EXPECT_FALSE(Profiler_FrameActive()) << "pausing ends the frame at once";
    }
    Profiler_Pop();  // the stack is empty now
    Profiler_EndFrame();
    EXPECT_EQ(Profiler_FrameCount(), 0);
}

// A call through a target that may be missing takes the slow way for a null target always, and
// for any target exactly while a frame is profiled, through every way a frame starts and ends.
TEST_F(ProfilerTest, TheCallGateFollowsTheProfiledFrame) {
    static int target;
    const auto gateMatches = [](const char* when) {
        EXPECT_TRUE(Profiler_TakesSlowCall(nullptr)) << when;
        EXPECT_EQ(Profiler_TakesSlowCall(&target), Profiler_FrameActive()) << when;
    };
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    gateMatches("initialised, disabled");
    EXPECT_FALSE(Profiler_TakesSlowCall(&target));
    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    ASSERT_TRUE(Profiler_FrameActive());
    gateMatches("a profiled frame");
    Profiler_SetPaused(true);
    gateMatches("paused");
    Profiler_SetPaused(false);
    Profiler_StartFrame();
    gateMatches("unpaused, the next frame");
    Profiler_SetEnabled(false);
    gateMatches("disabled mid-frame");
    Profiler_SetEnabled(true);
    Profiler_StartFrame();
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, false);
    gateMatches("initialised again");
    Profiler_EndFrame();
}

TEST_F(ProfilerTest, TheDumpNamesEverySectionKind) {
    struct Case {
        uint32_t section;
        const char* name;
    };
    const Case cases[] = {
        {PROFILE_KIND_PHASE << 28 | PROFILE_HANDLE_COLLISION, "[HandleCollision]"},
        {PROFILE_KIND_PHASE << 28 | PROFILE_END_FRAME, "[End_Frame]"},
        {PROFILE_KIND_PHASE << 28 | PROFILE_PHASE_COUNT, "<?>"},
        {PROFILE_KIND_CODE << 28 | 0x0FFFFFFF, "<?>"},
        {PROFILE_KIND_BUILTIN << 28 | 0x0FFFFFFF, "<?>"},
        {3u << 28, "<?>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Profiler_SectionName(c.section), c.name) << std::hex << c.section;
}

TEST_F(ProfilerTest, ADumpFileThatCannotBeOpenedIsLoggedAndProfilingGoesOn) {
    dumpFile = folder.Path() + "/missing/profile.txt";
    Init(0);
    Frame();
    testing::internal::CaptureStdout();
    Profiler_DumpAtEnd();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Dumping profile data to " + dumpFile + "\n...FAILED to open file\n");
    Frame();
    EXPECT_EQ(Profiler_FrameCount(), 2);
}

// A frame with nothing pushed: the reply lists no nodes and the frame's samples are its three
// header words; after a reply the accounting starts over.
TEST_F(ProfilerTest, TheDebuggerReplyOfAFrameWithOnlyTheRoot) {
    Profiler_Init(nullptr, 0, ProfilerGameInfo{}, true);
    Profiler_SetEnabled(true);
    std::vector<uint8_t> reply;
    Profiler_WriteToDebugger(&reply);
    EXPECT_EQ(reply, std::vector<uint8_t>(4, 0)) << "no frame yet: a zero count";
    Profiler_StartFrame();
    Clock::now += 1500;
    Profiler_EndFrame();
    reply.clear();
    Profiler_WriteToDebugger(&reply);
    struct Reply {
        int32_t frames;
        float frameMs, stepMs, frameToFrameMs;
        int32_t nodes;
        uint32_t recording;
        uint32_t samples[3];
    } r{};
    ASSERT_EQ(reply.size(), sizeof r);
    std::memcpy(&r, reply.data(), sizeof r);
    EXPECT_EQ(r.frames, 1);
    EXPECT_FLOAT_EQ(r.frameMs, 1.5f);
    EXPECT_EQ(r.nodes, 1);
    EXPECT_EQ(r.recording, 1u);
    EXPECT_EQ(r.samples[0], 1500u) << "frame time";
    EXPECT_EQ(r.samples[1], 0u) << "no step";
    EXPECT_EQ(r.samples[2], 1u) << "node count";
    reply.clear();
    Profiler_WriteToDebugger(&reply);
    EXPECT_EQ(reply, std::vector<uint8_t>(4, 0)) << "counted afresh";
}
