// A writer-made game whose instances follow paths: a smooth closed loop followed relative to where
// its instance stands, and a straight open path followed from its own first point with each end
// action (stop, restart, continue, reverse, and an unknown one), forwards and backwards. The game
// starts them with path_start from their creation code; each frame of the real step is compared with
// the position computed from the path-following rules step by step, and end-of-path events are
// counted against the ends the rules reach.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Query.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/instances/step/Step_Main.h"
#include "tests/instances/Instance_Query_TestSupport.h"

namespace {

// Makes path_start callable here as builtin_path_start, which StartOn uses.
QN_BUILTIN(path_start);

// Written by pg_follower_PathEnd and read by the tests. Reading with [] inserts 0 for an id that
// has had no event, so an untouched follower compares as zero ends.
std::map<int32_t, int32_t> g_pathEnds;  // instance id -> end-of-path events seen

// These must follow the order of the path lines in MANIFEST; the first test asserts both names
// before relying on them.
constexpr int32_t LOOP = 0, LINE = 1;  // path indices, in the manifest's order
// Id of the first instance in MANIFEST. The others run on consecutively, so FIRST + n is the n-th
// follower after it, in the manifest as in the model list.
constexpr int32_t FIRST = 100001;

// Calls the built-in as game code would, with every argument a real number, so the path index, end
// action and absolute flag are converted to double. The instance stands in as both self and other.
void StartOn(ZKObjectBase* self, int32_t path, double speed, int32_t endAction, bool absolute) {
    qn::Value result;
    qn::Call(builtin_path_start, self, self, result, double(path), speed, double(endAction), absolute ? 1.0 : 0.0);
}

// Defines and registers one creation function per follower. The name given here has to match a
// creation= entry in MANIFEST, since that is how an instance is tied to its path settings.
#define PATH_CREATION(name, path, speed, action, absolute) \
    void name(ZKObjectBase* self, ZKObjectBase*) {          \
        qn::Frame frame(#name, self);                       \
        StartOn(self, path, speed, action, absolute);       \
    }                                                       \
    QN_REGISTER(name)

// The speed, end action and absolute flag of each line are repeated in the model list of the first
// test; change both together.
PATH_CREATION(pg_loop_relative, LOOP, 3, 1, false);
PATH_CREATION(pg_line_stop, LINE, 4, 0, true);
PATH_CREATION(pg_line_restart, LINE, 7, 1, true);
PATH_CREATION(pg_line_continue, LINE, 9, 2, true);
PATH_CREATION(pg_line_reverse, LINE, 11, 3, true);
PATH_CREATION(pg_line_backwards_reverse, LINE, -5, 3, true);
PATH_CREATION(pg_line_unknown_action, LINE, -6, 7, false);

void pg_follower_PathEnd(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("pg_follower_PathEnd", self);
    ++g_pathEnds[Instance_GetId(self)];
}
QN_REGISTER(pg_follower_PathEnd);

// The loop has point speeds 50 and 150, so its followers speed up and slow down, while the line is
// 100 across plus 50 down, 150 long. Instances on absolute paths stand at 0 0 because starting the
// path moves them; the two relative ones have places of their own that the result depends on.
const char* const MANIFEST =
    "game path_game\n"
    "speed 60\n"
    "function path_start\n"
    "object obj_follower\n"
    "event obj_follower other 8 pg_follower_PathEnd\n"
    "path pth_loop smooth precision=3\n"
    "point pth_loop 100 100\n"
    "point pth_loop 200 100 50\n"
    "point pth_loop 200 200\n"
    "point pth_loop 100 200 150\n"
    "path pth_line open\n"
    "point pth_line 10 20\n"
    "point pth_line 110 20\n"
    "point pth_line 110 70\n"
    "room rm_paths 640 480 60\n"
    "layer rm_paths Instances 0\n"
    "instance rm_paths obj_follower 300 300 id=100001 creation=pg_loop_relative layer=Instances\n"
    "instance rm_paths obj_follower 0 0 id=100002 creation=pg_line_stop layer=Instances\n"
    "instance rm_paths obj_follower 0 0 id=100003 creation=pg_line_restart layer=Instances\n"
    "instance rm_paths obj_follower 0 0 id=100004 creation=pg_line_continue layer=Instances\n"
    "instance rm_paths obj_follower 0 0 id=100005 creation=pg_line_reverse layer=Instances\n"
    "instance rm_paths obj_follower 0 0 id=100006 creation=pg_line_backwards_reverse layer=Instances\n"
    "instance rm_paths obj_follower 400 50 id=100007 creation=pg_line_unknown_action layer=Instances\n";

// One follower as the rules move it: the stored fields are single precision, as the instance's.
struct Follower {
    int32_t id;
    int32_t path;
    // Position is a fraction of the path, 0 at its start and 1 at its far end. A negative speed
    // moves towards 0.
    float position, speed;
    int32_t endAction;
    // Where the path's position 0 lies in the room; Step places the follower relative to it.
    float originX, originY;
    float x, y;
    int32_t ends = 0;
    bool on = true;

    // path_start with scale 1, orientation 0.
    static Follower Start(int32_t id, int32_t pathIndex, float speed, int32_t endAction, bool absolute, float x,
                          float y) {
        const CPath* p = Path_GetData(pathIndex);
        // A backwards follower begins at the far end, position 1. In relative mode x and y stay at
        // the instance's own place until the first Step, even then: for speed -6 from (400, 50), a
        // point speed of 100 gives position 0.96 and a jump to about (500, 94).
        Follower f{id, pathIndex, speed >= 0 ? 0.0f : 1.0f, speed, endAction, x, y, x, y};
        // Absolute mode puts the follower on the path at once, but the origin is always position
        // 0. For speed -5 the follower starts at (110, 70) with origin (10, 20).
        if (absolute) {
            const PathPosition at = p->GetPosition(f.position);
            f.x = float(at.x), f.y = float(at.y);
            f.originX = float(p->GetX(0)), f.originY = float(p->GetY(0));
        }
        return f;
    }

    void Step() {
        if (!on) return;
        const CPath* p = Path_GetData(path);
        // The point speed is read where the step begins, as a percentage: 50 halves the move. At
        // 100, speed 7 on the line advances 7 / 150, about 0.047.
        const double k = p->GetSpeed(position);
        double next = position + speed * (k / 100.0) / p->GetLength();
        // Clamping drops any overshoot, so a restarted lap begins exactly at its end and not a
        // little past it. Narrowing to float each step keeps rounding in line with the instance's
        // fields.
        position = float(std::clamp(next, 0.0, 1.0));
        if (!(position > 0 && position < 1)) {
            const bool atStart = position == 0 && speed < 0, atFar = position == 1 && speed > 0;
            // Counted before the action runs, so an arrival that stops the path counts too.
            if (speed != 0) ++ends;
            switch (endAction) {
                case 0:
                    if (atStart || atFar) on = false;
                    break;
                case 1:
                    if (atStart || atFar) position = atStart ? 1.0f : 0.0f;
                    break;
                case 2:
                    if (atStart || atFar) {
                        // Shifts the origin by the end-to-start offset so the next lap joins on
                        // without a jump: forwards on the line, (100, 50) each lap.
                        const double sign = atStart ? -1 : 1;
                        originX = float(originX + sign * (p->GetX(1) - p->GetX(0)));
                        originY = float(originY + sign * (p->GetY(1) - p->GetY(0)));
                        position = atStart ? 1.0f : 0.0f;
                    }
                    break;
                case 3:
                    // Position stays at the end reached; the next step moves away from it, so one
                    // arrival is counted once.
                    if (atStart || atFar) speed = atStart ? std::fabs(speed) : -std::fabs(speed);
                    break;
                default:
                    position = 1;
                    on = false;
                    break;
            }
        }
        // Runs even when the action has just ended the path, which leaves the follower resting on
        // the position set above.
        const PathPosition at = p->GetPosition(position);
        x = float(originX + (at.x - p->GetX(0)));
        y = float(originY + (at.y - p->GetY(0)));
    }
};

class PathGame : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        Clean();
        g_pathEnds.clear();
        DataFileDesc desc;
        std::string error;
        ASSERT_TRUE(DataFile_ParseManifest(MANIFEST, &desc, &error)) << error;
        m_image = DataFile_Write(desc, &error);
        ASSERT_EQ(error, "");
        Move_RegisterBuiltins();
        // Loader output is held back and shown only if loading fails. The capture is closed before
        // the assertion, so a failure cannot leave it open.
        testing::internal::CaptureStdout();
        bool ok = GameData_ReadHeaders(m_image.data(), m_image.size());
        ok = ok && GameData_ProcessChunks(m_image.data(), m_image.size()) == LoadStatus::Ok;
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << output;
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
    }
    void TearDown() override {
        // Removes the motion hook one test installs, so it cannot reach the next test.
        Step_ResetSeams();
        // SetUp can fail before a room exists, and TearDown still runs then.
        if (Room_Current() != nullptr) Run_GameEnd();
        Clean();
        Path_FreeAll();
        InstanceObjectFixture::TearDown();
    }
    static void Clean() {
        ResetRunningGame();
        Path_FreeAll();
        Ds_ResetForTest();
        Sprite_FreeAll();
    }
    std::vector<uint8_t> m_image;
};

TEST_F(PathGame, FollowersMatchThePathRulesFrameByFrame) {
    ASSERT_EQ(Path_GetName(LOOP), std::string("pth_loop"));
    ASSERT_EQ(Path_GetName(LINE), std::string("pth_line"));
    ASSERT_TRUE(Path_GetData(LOOP)->GetClosed());
    ASSERT_EQ(Path_GetData(LOOP)->GetKind(), PATH_KIND_SMOOTH);
    ASSERT_FLOAT_EQ(Path_GetData(LINE)->GetLength(), 150);

    std::vector<Follower> model = {
        Follower::Start(FIRST, LOOP, 3, 1, false, 300, 300),   Follower::Start(FIRST + 1, LINE, 4, 0, true, 0, 0),
        Follower::Start(FIRST + 2, LINE, 7, 1, true, 0, 0),    Follower::Start(FIRST + 3, LINE, 9, 2, true, 0, 0),
        Follower::Start(FIRST + 4, LINE, 11, 3, true, 0, 0),   Follower::Start(FIRST + 5, LINE, -5, 3, true, 0, 0),
        Follower::Start(FIRST + 6, LINE, -6, 7, false, 400, 50),
    };
    for (const Follower& f : model) {
        const CInstance* instance = Instance_FindById(f.id);
        ASSERT_NE(instance, nullptr) << f.id;
        EXPECT_FLOAT_EQ(instance->x, f.x) << f.id << " at start";
        EXPECT_FLOAT_EQ(instance->y, f.y) << f.id << " at start";
    }

    constexpr int32_t FRAMES = 240;
    for (int32_t frame = 1; frame <= FRAMES; ++frame) {
        Run_Step();
        for (Follower& f : model) {
            f.Step();
            const CInstance* instance = Instance_FindById(f.id);
            ASSERT_NEAR(instance->x, f.x, 0.01) << "instance " << f.id << " frame " << frame;
            ASSERT_NEAR(instance->y, f.y, 0.01) << "instance " << f.id << " frame " << frame;
            // A finished path shows as index -1 on the instance.
            ASSERT_EQ(instance->m_pPathTimeline->path_index, f.on ? f.path : -1)
                << "instance " << f.id << " frame " << frame;
            ASSERT_EQ(g_pathEnds[f.id], f.ends) << "instance " << f.id << " frame " << frame;
        }
    }

    // The rules' outcomes, spelled out: stop rests on the far end after one end; the others went on.
    const CInstance* stopped = Instance_FindById(FIRST + 1);
    EXPECT_FLOAT_EQ(stopped->x, 110);
    EXPECT_FLOAT_EQ(stopped->y, 70);
    EXPECT_EQ(g_pathEnds[FIRST + 1], 1);
    EXPECT_EQ(stopped->speed, 0) << "the path moves the instance; it keeps no speed of its own";
    EXPECT_FLOAT_EQ(stopped->direction, 270) << "its last move was down the path's last leg";
    // At a point speed of 100 a lap takes 22 frames (150 / 7, rounded up), giving 10 ends in 240
    // frames.
    EXPECT_GT(g_pathEnds[FIRST + 2], 5) << "restart: an end every lap";
    EXPECT_GT(Instance_FindById(FIRST + 3)->m_pPathTimeline->path_xstart, 10 + 5 * 100)
        << "continue: the origin moved on by the end-to-start offset each lap";
    EXPECT_EQ(g_pathEnds[FIRST + 6], 1) << "an unknown action ends at once";
    EXPECT_FLOAT_EQ(Instance_FindById(FIRST + 6)->m_pPathTimeline->path_position, 1)
        << "an unknown action leaves position 1 though the start end was reached";
}

// An instance made while the motion phase runs is stepped along its path in that same phase, but
// its end-of-path event waits for the next phase.
CInstance* g_madeInMotion = nullptr;

TEST_F(PathGame, AnInstanceMadeDuringTheMotionPhaseRaisesEndOfPathOnlyFromTheNextPhase) {
    g_madeInMotion = nullptr;
    // Creates the instance on the hook's first call only, then does the normal work for every
    // instance so the phase is otherwise unchanged.
    Step_Seams().frictionAndGravity = [](CInstance* instance) {
        if (g_madeInMotion == nullptr) {
            g_madeInMotion = Instance_CreateLayerByName(0, 0, 0, "Instances");
            // Long past the end in one step, then turning round there.
            g_madeInMotion->StartPath(LINE, 1000, 1, 0, true, 3);
        }
        instance->ApplyFrictionAndGravity();
    };
    Run_Step();
    ASSERT_NE(g_madeInMotion, nullptr);
    const int32_t id = g_madeInMotion->id;
    EXPECT_LT(g_madeInMotion->m_pPathTimeline->path_speed, 0) << "it reached the end in this phase";
    EXPECT_EQ(g_pathEnds[id], 0);
    Run_Step();
    EXPECT_GT(g_madeInMotion->m_pPathTimeline->path_speed, 0) << "and the start end in the next";
    // Two ends were reached but only the second raised an event.
    EXPECT_EQ(g_pathEnds[id], 1);
}

}  // namespace
