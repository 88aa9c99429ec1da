// Timelines loaded from writer-made files: the timeline phase runs the moments a step passes, in
// the direction of travel, as the examples of its rules say; moments that move the position keep
// it; moments edited at run time and the table's add and delete keep indices and names right.
#include "runner/instances/step/Script_Perform.h"
#include "runner/instances/timelines/TimeLine_Names.h"
#include "tests/instances/Object_Game_TestSupport.h"

namespace {

float g_jumpTo = -1;  // a moment sets the position here when not negative

// Every moment runs this; it notes the moment's time from the current-event record.
void qnl_Timeline_tl_Moment(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Timeline_tl_Moment", self);
    NoteRan("moment", self);
    // NoteRan has just added the entry that back() refers to, so this line must come after it. It
    // puts the moment's time into eventObject, the field Steps reads back.
    Ran().back().eventObject = CurrentEventContext.eventNumber;
    // The position is set while the phase is still running the moment, which is what a user's code
    // would do from inside an event.
    if (g_jumpTo >= 0) Instance_FromObject(self)->SetTimelinePosition(g_jumpTo);
}
QN_REGISTER(qnl_Timeline_tl_Moment);

RValue* qnl_Script_tl_hello(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_Script_tl_hello", self);
    NoteRan("script", self);
    Ran().back().eventObject = CurrentEventContext.eventNumber;
    return result;
}
QN_REGISTER(qnl_Script_tl_hello);

// Builds a game whose first timeline has a code moment at each given time. The other timelines are
// empty and give the delete test something to move down. The script is the first in its list, so
// moments added at run time refer to it as 0.
DataFileDesc Game(const std::vector<int32_t>& times) {
    DataFileDesc d;
    d.objects = {{"objPlayer"}};
    d.scripts = {{"qnl_Script_tl_hello", "qnl_Script_tl_hello"}};
    DataFileTimeline t{"tlMain", {}};
    for (int32_t time : times) t.moments.push_back({time, "qnl_Timeline_tl_Moment"});
    d.timelines = {t, {"tlSecond", {}}, {"tlThird", {}}, {"tlFourth", {}}};
    return d;
}

class TimeLines : public ObjectGameFixture {
protected:
    void TearDown() override {
        // The jump is a global that outlives the fixture. Left set, it would move the position in
        // the moments of later tests.
        g_jumpTo = -1;
        ObjectGameFixture::TearDown();
    }
    // Makes an instance that plays timeline 0. The previous position is set equal to the position,
    // so the first phase sees no earlier movement. The test at speed zero depends on this.
    CInstance* Player(float position, float speed, bool loop) {
        CInstance* player = Make(0);
        player->SetTimelineIndex(0);
        player->SetTimelinePosition(position);
        player->SetTimelinePrevPosition(position);
        player->SetTimelineSpeed(speed);
        player->m_instanceFlags |= INSTANCE_TIMELINE_RUNNING | (loop ? uint32_t(INSTANCE_TIMELINE_LOOPS) : 0u);
        return player;
    }
    // The moment times each step ran.
    static std::vector<std::vector<int32_t>> Steps(int32_t count) {
        std::vector<std::vector<int32_t>> steps;
        for (int32_t i = 0; i < count; ++i) {
            Ran().clear();
            TimeLine_Phase();
            // A step that ran nothing still gets an empty entry, so the result shows in which step
            // a moment ran and not just the order.
            steps.emplace_back();
            for (const RanEvent& r : Ran()) steps.back().push_back(r.eventObject);
        }
        return steps;
    }
};

using StepTimes = std::vector<std::vector<int32_t>>;

TEST_F(TimeLines, StepsRunTheMomentsTheyPassInTheDirectionOfTravel) {
    struct Case {
        const char* label;
        std::vector<int32_t> times;
        float start, speed;
        bool loop;
        StepTimes steps;
        float end;
    };
    // A step runs the moment it starts on and leaves the one it ends on to the next step. At speed
    // 0.5 from 2 the steps start at 2, 2.5, 3 and 3.5, so moment 3 runs in the third. At -3 from
    // 10 the step runs 10, 9 and 8 and stops at 7. In the last case the step from 1 to -1 runs 0
    // and wraps to 4, and the next runs 4 and ends at 2.
    const Case cases[] = {
        {"speed 1 with loop", {0, 1, 5}, 0, 1, true, {{0}, {1}, {}, {}, {}, {5}, {0}}, 1},
        {"speed 0.5 runs 3 in the step that starts at 3", {3}, 2, 0.5f, false, {{}, {}, {3}, {}}, 4},
        {"speed -3 from 10", {8, 9, 10}, 10, -3, false, {{10, 9, 8}}, 7},
        {"backwards with loop wraps to the last moment", {0, 4}, 1, -2, true, {{0}, {4}}, 2},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(Game(c.times))) << output;
        CInstance* player = Player(c.start, c.speed, c.loop);
        EXPECT_EQ(Steps(int32_t(c.steps.size())), c.steps) << c.label;
        EXPECT_FLOAT_EQ(player->m_pPathTimeline->timeline_position, c.end) << c.label;
        // The player and the tables belong to this case's game. Both go before the next case loads
        // its own, or the old player would play on in the next case.
        FreeAtOnce(player);
        CleanTables();
    }
}

TEST_F(TimeLines, AMomentThatMovesThePositionKeepsIt) {
    ASSERT_TRUE(Load(Game({2}))) << output;
    CInstance* player = Player(2, 1, false);
    g_jumpTo = 20;
    // Without the jump this step would end at 2 + 1 = 3. Finding 20 below shows that the phase
    // does not write its own end position over one set by a moment.
    EXPECT_EQ(Steps(1), (StepTimes{{2}}));
    EXPECT_FLOAT_EQ(player->m_pPathTimeline->timeline_position, 20);
}

TEST_F(TimeLines, AtSpeedZeroAPositionSetByAScriptRunsTheMomentsItPassed) {
    ASSERT_TRUE(Load(Game({2, 3, 4, 5, 6}))) << output;
    CInstance* player = Player(2, 0, false);
    // Position and previous position are both 2, so there is no travel and even the moment at 2
    // stays quiet.
    EXPECT_EQ(Steps(1), (StepTimes{{}}));
    player->SetTimelinePosition(6);
    // The first step covers 2 up to 6 without 6 itself. The second is empty, which shows that the
    // previous position has caught up.
    EXPECT_EQ(Steps(2), (StepTimes{{2, 3, 4, 5}, {}}));
}

TEST_F(TimeLines, OnlyRunningLiveInstancesPlayAndNothingRunsWhileARoomChangeIsPending) {
    ASSERT_TRUE(Load(Game({0}))) << output;
    CInstance* stopped = Player(0, 1, false);
    stopped->m_instanceFlags &= ~INSTANCE_TIMELINE_RUNNING;
    CInstance* dead = Player(0, 1, false);
    dead->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    const int32_t playing = Player(0, 1, false)->id;
    TimeLine_Phase();
    EXPECT_EQ(Ran(), (std::vector<RanEvent>{{"moment", playing, 0}}));
    Ran().clear();
    // The instance that played has already moved past 0. A new one standing on the moment is
    // needed, or the empty result below would prove nothing about the pending room change.
    Player(0, 1, false);
    RoomTarget = 2;
    TimeLine_Phase();
    EXPECT_TRUE(Ran().empty());
}

TEST_F(TimeLines, MomentsEditedAtRunTimeKeepTheirTimesAndScriptsRun) {
    ASSERT_TRUE(Load(Game({10, 20, 30, 40}))) << output;
    CTimeLine* timeline = TimeLine_GetData(0);
    // Leaves 10, 30, 40, so 30 moves down to index 1.
    timeline->ClearMoment(20);
    ASSERT_EQ(timeline->GetMomentCount(), 3);
    EXPECT_EQ(timeline->GetMomentTime(1), 30);
    EXPECT_EQ(timeline->FindMoment(20), -1);
    EXPECT_EQ(timeline->GetMomentTime(7), 0);
    // The new moment is put in by time, not at the end: 10, 25, 30, 40.
    timeline->AddMomentScript(25, 0);
    timeline->AddMomentScript(30, 0);  // a moment has that time: nothing
    EXPECT_EQ(timeline->FindMoment(25), 1);
    // Index 2 is the moment at 30. Its script is still -1, so the refused add did not turn the
    // code moment into a script moment.
    EXPECT_EQ(timeline->GetMomentEntry(2)->script, -1);
    // Searches answer an index. From 26 the next moment is 30 at index 2; from 41 there is none,
    // and the answer is the count, 4. Searching downwards from 9 finds none and gives -1.
    EXPECT_EQ(timeline->FirstMomentFrom(26), 2);
    EXPECT_EQ(timeline->LastMomentUpTo(9), -1);
    EXPECT_EQ(timeline->FirstMomentFrom(41), 4);

    CInstance* player = Player(0, 1, false);
    // The last argument is the moment's index, not its time: 1 is the script moment at 25.
    TimeLine_PerformMoment(player, player, 0, 1);
    EXPECT_EQ(Ran(), (std::vector<RanEvent>{{"script", player->id, 25}}));
    EXPECT_EQ(CurrentEventContext.objectIndex, -1) << "the record is put back";
}

TEST_F(TimeLines, DeletingMovesLaterTimelinesDownAndKeepsTheCount) {
    ASSERT_TRUE(Load(Game({1}))) << output;
    EXPECT_STREQ(TimeLine_GetName(2), "tlThird");
    EXPECT_EQ(TimeLine_FindByName("tlFourth"), 3);
    // The table becomes tlMain, tlThird, tlFourth and an empty place at 3. The count still
    // includes that place, so the next add gets index 4 rather than reusing 3.
    ASSERT_TRUE(TimeLine_Delete(1));
    EXPECT_STREQ(TimeLine_GetName(1), "tlThird");
    EXPECT_STREQ(TimeLine_GetName(2), "tlFourth");
    EXPECT_FALSE(TimeLine_Exists(3));
    EXPECT_STREQ(TimeLine_GetName(3), "<undefined>");
    EXPECT_EQ(TimeLine_Count(), 4);
    EXPECT_FALSE(TimeLine_Delete(3));
    EXPECT_EQ(TimeLine_Add(), 4);
    EXPECT_STREQ(TimeLine_GetName(4), "__newtimeline4");
}

TEST_F(TimeLines, AMomentNamingAMissingCodeEntryIsRefusedAtLoad) {
    DataFileDesc d = Game({});
    d.timelines[0].moments = {{1, ""}};
    // Sets the code entry number directly, so the moment refers to an entry this small game does
    // not have. Load has to fail here rather than when the moment is due.
    d.timelines[0].moments[0].rawCode = 42;
    EXPECT_FALSE(Load(d));
    EXPECT_TRUE(Printed("Timeline tlMain (0): a moment names code entry 42, but the data file has")) << output;
}

}  // namespace
