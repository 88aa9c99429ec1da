// What start-up switches on for the game: the collector's and the call stack's built-ins, the
// allocator's pools and its fatal handler, the job workers and the collector's release thread, the
// argument list of parameter_count, the debug console's file under -debugoutput, the once-a-frame
// rewind of the argument scratch area, the game-end code of each game, and a clean collector for
// the next game. Each is seen from a writer-made game, as a game would see it.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "runner/input/Window_Main.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Startup_Floor.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

// Thread names as the system keeps them (cut to 15 bytes).
bool ThreadNamed(const std::string& name) {
    // Linux lists one directory per thread of this process under /proc/self/task, and the comm
    // file in each holds that thread's name.
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.') continue;
        // A thread may end between being listed and having its comm file opened; the read then
        // fails and the entry counts as no match.
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string line;
        // The wanted name is cut the way the system cuts it: "Job Worker Thread" has 17 characters
        // and is compared as "Job Worker Thre", while "GC Thread" fits whole.
        if (std::getline(comm, line) && line == name.substr(0, 15)) found = true;
    }
    closedir(tasks);
    return found;
}

// A thread names itself once it runs: wait for that, with a generous bound.
bool ThreadRunsNamed(const std::string& name) {
    // This is real time on purpose: the fixture's fake clock does not drive steady_clock, so the
    // bound holds whatever the runner does with its own clock.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The deadline is looked at only after a failed search, so a thread that is already named is
    // found at the first try.
    while (!ThreadNamed(name))
        if (std::chrono::steady_clock::now() > until) return false;
    return true;
}

// What the game's scripts saw, kept for the test to check after the pass. The probe overwrites
// every field but gameEndRuns, so after two games in one run they hold the second game's view,
// while gameEndRuns adds up. The -1 defaults match no expected answer, so a probe that never ran
// shows up.
struct Seen {
    bool gcEnabled = false;
    int64_t targetFrameTime = -1;
    bool callstackIsArray = false;
    bool releaseThread = false;
    bool jobWorkers = false;
    bool poolsOn = false;
    double parameterCount = -1;
    std::string lastParameter;
    bool carriedGlobalSet = false;
    int32_t gameEndRuns = 0;
};
Seen g_seen;

// The same five names stand in WiringGame's function list; a built-in added to the probe belongs
// in both places.
QN_BUILTIN(gc_is_enabled);
QN_BUILTIN(gc_get_target_frame_time);
QN_BUILTIN(debug_get_callstack);
QN_BUILTIN(parameter_count);
QN_BUILTIN(parameter_string);
QN_GLOBAL(wiring_carried);
QN_GLOBAL(wiring_held);

// Large enough that structs left behind stand out from the few other objects that may come and go
// during a pass.
constexpr int32_t HELD_STRUCTS = 500;
// When set, the probe asks for the game's end itself, so a headless pass reaches the game-end
// code. SetUp clears it.
bool g_endsAtOnce = false;

// Events in the order they fired. The list lives as long as the program, so a test that reads it
// clears it first.
std::vector<std::string>& WatcherEvents() {
    static std::vector<std::string> events;
    return events;
}
QN_EVENT_FUNCTION(obj_wiring_watcher_RoomEnd) {
    qn::Frame frame(__func__, self);
    WatcherEvents().push_back("room end");
}
QN_EVENT_FUNCTION(obj_wiring_watcher_GameEnd) {
    qn::Frame frame(__func__, self);
    WatcherEvents().push_back("game end");
}

// The game's global script: looks at what start-up switched on, then leaves a global behind.
QN_GLOBAL_SCRIPT_FUNCTION(wiring_probe) {
    qn::Frame frame(__func__, self);
    qn::Value enabled, target, stack, count, last;
    // The switches are read through the built-ins, so a function that was not registered cannot
    // pass unnoticed. Each call gets its own result value.
    g_seen.gcEnabled = qn::Truth(qn::Call(builtin_gc_is_enabled, self, other, enabled));
    g_seen.targetFrameTime = RValue_ToInt64(&qn::Call(builtin_gc_get_target_frame_time, self, other, target));
    g_seen.callstackIsArray = RValue_Kind(&qn::Call(builtin_debug_get_callstack, self, other, stack)) == VALUE_ARRAY;
    g_seen.parameterCount = qn::Call(builtin_parameter_count, self, other, count).val;
    // Parameters count from zero, so the last one is at count - 1: with five parameters this asks
    // for index 4.
    qn::Call(builtin_parameter_string, self, other, last, g_seen.parameterCount - 1);
    g_seen.lastParameter = ZKGetString(last.Ptr(), 0);
    // These two wait rather than look once, because start-up may have created a thread that has
    // not run far enough to name itself.
    g_seen.releaseThread = ThreadRunsNamed("GC Thread");
    g_seen.jobWorkers = ThreadRunsNamed("Job Worker Thread");
    g_seen.poolsOn = MemoryManager_PoolsEnabled();
    // Must be read before the assignment below, or each game would find its own value. A missing
    // slot and an unset value both mean that no earlier game left anything here.
    const RValue* carried = global_wiring_carried.Slot();
    g_seen.carriedGlobalSet = carried != nullptr && RValue_Kind(carried) != VALUE_UNSET;
    qn::SetGlobal(global_wiring_carried, 1.0);
    // Many objects the game holds through a global, for the collector to let go at its end.
    for (int32_t i = 0; i < HELD_STRUCTS; ++i) qn::SetGlobal(global_wiring_held, qn::NewStruct(), i);
    if (g_endsAtOnce) Game_End();  // as game_end does
    return result;
}

// The game's game-end code.
QN_GLOBAL_SCRIPT_FUNCTION(wiring_game_end) {
    qn::Frame frame(__func__, self);
    // Counts up instead of setting a flag, so a run of two games can show that both ended.
    ++g_seen.gameEndRuns;
    return result;
}

// A game with one empty room and the two scripts above. The name is a parameter so that one test
// can write two different games.
DataFileDesc WiringGame(const std::string& name = "wiring_game") {
    DataFileDesc d;
    d.gameName = name;
    d.gameSpeed = 30;
    // These strings must match the names given to QN_GLOBAL_SCRIPT_FUNCTION above, with the
    // qnl_GlobalScript_ prefix; renaming a function means changing its string too.
    d.globalScripts = {"qnl_GlobalScript_wiring_probe"};
    d.gameEnd = {"qnl_GlobalScript_wiring_game_end"};
    d.functions = {"gc_is_enabled", "gc_get_target_frame_time", "debug_get_callstack", "parameter_count",
                   "parameter_string"};
    d.rooms.push_back(EmptyRoom("rm_wiring"));
    return d;
}

class StartupWiring : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        // The record, the flag and the options are all process-wide, so each case has to start
        // them afresh.
        g_seen = Seen{};
        g_endsAtOnce = false;
        Runner_Options() = RunnerOptions();
    }
    void TearDown() override {
        // Options outlive a pass: without this, the -headless of one case would still hold in the
        // next. They are applied as well as reset, before the base fixture clears its tables.
        Runner_Options() = RunnerOptions();
        Runner_ApplyOptions();
        PassFixture::TearDown();
    }
    // A windowed pass (off-screen here) that closes the window after `frames` frames.
    int RunFrames(const std::string& commandLine, int32_t frames) {
        // The hook captures nothing and counts in static members, so the count must restart for
        // every run.
        s_frames = 0;
        s_closeAfter = frames;
        Run_FrameHooks().step = [] {
            // The close event is sent once, when the count equals the limit: with 2 it goes out in
            // the second step. The limit must be at least 1, as the count is already 1 at the
            // first comparison.
            if (++s_frames == s_closeAfter) Window_Inject(window::Event{window::EventKind::Close});
        };
        return Run(commandLine);
    }
    static inline int32_t s_frames = 0, s_closeAfter = 0;
};

}  // namespace

TEST_F(StartupWiring, TheCollectorAndCallStackBuiltInsAreRegistered) {
    // The expected answer is false, which is also the default, so the field starts as true and
    // only the probe can turn it.
    g_seen.gcEnabled = true;
    ASSERT_EQ(Run("-game " + Write(WiringGame()) + " -headless"), 0) << output;
    EXPECT_FALSE(g_seen.gcEnabled) << "gc_is_enabled answers, and a headless pass has the collector off";
    EXPECT_EQ(g_seen.targetFrameTime, 100);
    EXPECT_TRUE(g_seen.callstackIsArray);
}

TEST_F(StartupWiring, TheJobWorkersPoolsAndReleaseThreadRunWhileTheGameDoes) {
    ASSERT_EQ(Run("-game " + Write(WiringGame()) + " -headless"), 0) << output;
    EXPECT_TRUE(g_seen.jobWorkers);
    EXPECT_TRUE(g_seen.poolsOn);
    EXPECT_TRUE(g_seen.releaseThread) << "started once the data file was read";
    // A single look with no waiting: the threads have to be gone by the time Run returns, not some
    // time later.
    EXPECT_FALSE(ThreadNamed("Job Worker Thread")) << "the workers stop at shut-down";
    EXPECT_FALSE(ThreadNamed("GC Thread")) << "the release thread stops at shut-down";
}

using StartupWiringDeathTest = StartupWiring;

TEST_F(StartupWiringDeathTest, AFailedAllocationAfterStartUpIsReportedAndEndsTheProgram) {
    const std::string game = Write(WiringGame());
    // The block runs in a child process, so the replaced allocator never reaches the other tests.
    // The exit check matches only standard error, hence standard output is pointed there after
    // start-up. Requests of 123456 bytes or more get null, so this one fails with or without its
    // header, and the message names the size asked for. The exit with 0 is reached only if the
    // allocation returned, and it fails the test.
    EXPECT_EXIT(
        {
            Runner_Main("quennet -game " + game + " -headless", folder.Path());
            dup2(STDERR_FILENO, STDOUT_FILENO);
            // The heap refuses one size (the block's own header comes on top of it).
            MemoryManager_SetSystemAllocator([](size_t size) { return size >= 123456 ? nullptr : std::malloc(size); },
                                             std::free);
            MemoryManager_Alloc(123456, __FILE__, __LINE__, false);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Memory allocation failed: Attempting to allocate 123456 bytes");
}

TEST_F(StartupWiring, ParameterCountAndStringReadThisPassesCommandLine) {
    const std::string game = Write(WiringGame());
    ASSERT_EQ(Run("-game " + game + " -headless extra_token"), 0) << output;
    // Run puts the program's name in front of the command line, so the tokens take indexes 0 to 4
    // and extra_token is the one at 4.
    EXPECT_EQ(g_seen.parameterCount, 5) << "the program, -game, its file, -headless and a token no option names";
    EXPECT_EQ(g_seen.lastParameter, "extra_token");
}

TEST_F(StartupWiring, StartUpStepsAreShownWithVerboseAndKeptByDebugOutputAlone) {
    const std::string game = Write(WiringGame());
    // The quiet pass has to come first, since log files and -verbose stay in force for later
    // passes.
    ASSERT_EQ(Run("-game " + game + " -headless -noaudio"), 0) << output;
    EXPECT_EQ(output, "") << "a quiet start prints nothing of its own";
    const std::string log = folder.Path() + "/debug.log";
    ASSERT_EQ(Run("-game " + game + " -headless -noaudio -debugoutput " + log), 0) << output;
    EXPECT_EQ(output, "") << "the file keeps the steps; standard output stays quiet";
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Create Error Form\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("LoadGameData()\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("####!!!!$$$$$$ pwd - "), std::string::npos) << text.str();
    // Last: like the log files, -verbose holds for the rest of the program's passes.
    ASSERT_EQ(Run("-game " + game + " -headless -noaudio -verbose"), 0) << output;
    EXPECT_TRUE(Printed("LoadGameData()\n")) << output;
    EXPECT_TRUE(Printed("####!!!!$$$$$$ pwd - ")) << output;
}

TEST_F(StartupWiring, TheArgumentScratchAreaIsRewoundEveryFrame) {
    // Static so that the hook can reach it without a capture, and cleared because it would survive
    // a repeated run of this test.
    static std::vector<char*> firstReservation;
    firstReservation.clear();
    Run_FrameHooks().step = [] {
        // Only the address matters; the 64 bytes are never used. Without a rewind, the second
        // frame's reservation would start behind the first one's.
        firstReservation.push_back(Code_ReserveStringScratch(64));
        if (firstReservation.size() == 4) Window_Inject(window::Event{window::EventKind::Close});
    };
    // No -headless here, because the step hook needs frames that are really played.
    ASSERT_EQ(Run("-game " + Write(WiringGame())), CLOSED_WINDOW) << output;
    ASSERT_EQ(firstReservation.size(), 4u);
    for (char* p : firstReservation) EXPECT_EQ(p, firstReservation[0]) << "each frame starts at the area's start";
}

TEST_F(StartupWiring, EachGameRunsItsOwnGameEndCode) {
    g_endsAtOnce = true;
    const std::string first = Write(WiringGame("first"), "first.win");
    const std::string second = Write(WiringGame("second"), "second.win");
    ASSERT_EQ(Run("-game " + first + " -headless"), 0) << output;
    EXPECT_EQ(g_seen.gameEndRuns, 1) << output;
    // Cleared so that the next run's count stands alone: 2 then means one run for each game.
    g_seen.gameEndRuns = 0;
    ASSERT_EQ(Run("-game " + first + " -exit " + second + " -headless"), 0) << output;
    EXPECT_EQ(g_seen.gameEndRuns, 2) << "the second game runs its game-end code too";
}

TEST_F(StartupWiring, TheNextGameStartsWithoutThePreviousGamesGlobals) {
    const std::string first = Write(WiringGame("first"), "first.win");
    const std::string second = Write(WiringGame("second"), "second.win");
    // The first game's probe sets wiring_carried after reading it, so the second probe finds it
    // set unless the globals were dropped in between. The field holds the second game's answer.
    ASSERT_EQ(Run("-game " + first + " -exit " + second + " -headless"), 0) << output;
    EXPECT_FALSE(g_seen.carriedGlobalSet) << "the second game saw the first one's global";
}

TEST_F(StartupWiring, TheObjectsAGameHeldAreFreedWhenItEnds) {
    const int32_t before = ObjectSlots_LiveCount();
    ASSERT_EQ(RunFrames("-game " + Write(WiringGame()), 2), CLOSED_WINDOW) << output;
    // Growth must stay below 50 objects: that leaves room for a few the game did not make, while
    // the 500 held structs would go far past it.
    EXPECT_LT(ObjectSlots_LiveCount() - before, HELD_STRUCTS / 10) << "the game's structs outlived it";
}

TEST_F(StartupWiring, AHeadlessPassRunsNoRoomEndOrGameEnd) {
    WatcherEvents().clear();
    DataFileDesc d = WiringGame();
    DataFileObject watcher{"obj_wiring_watcher"};
    // The pairs 7, 5 and 7, 3 tie the room-end and game-end events to the two watcher functions
    // near the top.
    watcher.events = {{7, 5, "qnl_Object_obj_wiring_watcher_RoomEnd"}, {7, 3, "qnl_Object_obj_wiring_watcher_GameEnd"}};
    d.objects.push_back(watcher);
    DataFileInstance instance;
    instance.object = "obj_wiring_watcher";
    // The watcher must stand in the room: with no instance to receive the events, an empty list
    // would prove nothing.
    d.rooms[0].instances.push_back(instance);
    g_seen = Seen{};
    g_seen.gcEnabled = true;  // the game's global script reads it back
    ASSERT_EQ(Run("-game " + Write(d) + " -headless"), 0) << output;
    Runner_Options().headless = false;  // a process-wide option: the next pass would keep it
    EXPECT_TRUE(WatcherEvents().empty()) << WatcherEvents().size() << " events in a pass that played no frame";
    EXPECT_FALSE(g_seen.gcEnabled) << "a headless pass starts with the collector off";
    // The list was just found empty and gcEnabled false, so what is checked below can only come
    // from this pass. One frame is enough for it to count as played.
    ASSERT_EQ(RunFrames("-game " + Write(d), 1), CLOSED_WINDOW) << output;
    EXPECT_TRUE(g_seen.gcEnabled) << "the next pass starts with it on again";
    EXPECT_EQ(WatcherEvents(), (std::vector<std::string>{"room end", "game end"})) << "a pass that played ends both\n" << output;
}
