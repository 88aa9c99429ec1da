// The step on writer-made games: the phases run in their order with the other subsystems' phases
// seen through their seams, a room change asked for in a phase ends the step after that phase,
// alarms, outside-room and boundary events keep their counting rules, and the pending instance
// lists wait for the phase's end.
#include <algorithm>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/input/IO_Main.h"
#include "runner/instances/events/Event_Input.h"
#include "runner/gamedata/GameData_Header.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/library/async/Async_Request.h"
#include "runner/network/Network_Floor.h"
#include "runner/network/Network_Sockets.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace step_test {

namespace {

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
std::string g_changeRoomIn;     // the event that asks for room 0
bool g_makeInBeginStep = false;  // the begin-step event makes a new probe

CInstance* Self(ZKObjectBase* self) { return Instance_FromObject(self); }

// Each event notes its name with the instance's id; the probe made in begin step is id 9.
void Note(const char* name, ZKObjectBase* self) {
    Log().push_back(std::string(name) + (Instance_GetId(self) == 9 ? "#9" : ""));
    if (g_changeRoomIn == name) Room_Goto(0);
}

#define PROBE_EVENT(tag, name)                                   \
    void qnl_Step_##tag(ZKObjectBase* self, ZKObjectBase*) {     \
        qn::Frame frame("qnl_Step_" #tag, self);                 \
        Note(name, self);                                        \
    }                                                            \
    QN_REGISTER(qnl_Step_##tag)

PROBE_EVENT(Alarm0, "alarm 0");
PROBE_EVENT(Step, "step");
PROBE_EVENT(KeyNone, "keyboard none");
PROBE_EVENT(PressNone, "press none");
PROBE_EVENT(ReleaseNone, "release none");
PROBE_EVENT(Outside, "outside room");
PROBE_EVENT(Boundary, "boundary");
PROBE_EVENT(AnimationEnd, "animation end");

// An Animation End event that halves the game speed: later instances of the same step see it.
void qnl_Step_AnimationEndSlows(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Step_AnimationEndSlows", self);
    Log().push_back("slows");
    GameTimer_SetFPS(30);
}
QN_REGISTER(qnl_Step_AnimationEndSlows);

void qnl_Step_Begin(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Step_Begin", self);
    Note("begin step", self);
    if (g_makeInBeginStep) {
        g_makeInBeginStep = false;
        auto* made = new CInstance(-10, 50, 9, 0, true);
        made->RelinkToRoom();
        made->alarm[0] = 1;
        made->image_speed = 0;
        Log().push_back("made #9");
    }
}
QN_REGISTER(qnl_Step_Begin);
void qnl_Step_End(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Step_End", self);
    Note(("end step x=" + std::to_string(int(Self(self)->x))).c_str(), self);
}
QN_REGISTER(qnl_Step_End);

// Events of the key and mouse tables: the sub-kind goes into the note.
void qnl_Step_Input(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Step_Input", self);
    Log().push_back(std::to_string(CurrentEventContext.eventType) + "," + std::to_string(CurrentEventContext.eventNumber));
}
QN_REGISTER(qnl_Step_Input);

constexpr int32_t KIND_KEY_PRESS = 9, KIND_KEY_RELEASE = 10;

DataFileDesc ProbeGame() {
    DataFileDesc d;
    DataFileObject probe{"obj_probe"};
    probe.events = {{3, 1, "qnl_Step_Begin"},  {2, 0, "qnl_Step_Alarm0"},     {5, 0, "qnl_Step_KeyNone"},
                    {9, 0, "qnl_Step_PressNone"}, {10, 0, "qnl_Step_ReleaseNone"}, {3, 0, "qnl_Step_Step"},
                    {7, 0, "qnl_Step_Outside"}, {7, 1, "qnl_Step_Boundary"},   {7, 7, "qnl_Step_AnimationEnd"},
                    {3, 2, "qnl_Step_End"}};
    DataFileObject quiet{"obj_quiet"};  // no alarm event: its alarms never count
    quiet.events = {{3, 0, "qnl_Step_Step"}};
    DataFileObject keys{"obj_keys"};
    for (int32_t kind : {5, KIND_KEY_PRESS, KIND_KEY_RELEASE})
        for (int32_t sub : {0, 1, 8, 64, 65, 71, 128}) keys.events.push_back({kind, sub, "qnl_Step_Input"});
    DataFileObject mouse{"obj_mouse"};
    for (int32_t sub : {12, 50, 51, 53, 54}) mouse.events.push_back({6, sub, "qnl_Step_Input"});
    DataFileObject slows{"obj_slows"};
    slows.events = {{7, 7, "qnl_Step_AnimationEndSlows"}};
    d.objects = {probe, quiet, keys, mouse, slows};
    d.rooms = {EmptyRoom("rm_probe")};
    return d;
}

// The other subsystems' phases, as the seams see them.
void InstallLoggingSeams() {
    StepSeams& s = Step_Seams();
    s.roomSequenceEvent = [](int32_t kind, int32_t sub) {
        Log().push_back("sequences " + std::to_string(kind) + "," + std::to_string(sub));
    };
    s.networking = [] { Log().push_back("networking"); };
    s.timeSources = [] { Log().push_back("time sources"); };
    s.joystick = [] { Log().push_back("joystick"); };
    s.effectHosts = [] { Log().push_back("effect hosts"); };
    s.sequenceInstances = [] { Log().push_back("sequence instances"); };
    s.broadcastMessages = [] { Log().push_back("broadcast"); };
    s.frictionAndGravity = [](CInstance*) { Log().push_back("friction"); };
    s.advancePath = [](CInstance*) {
        Log().push_back("path");
        return false;
    };
    s.collisions = [] { Log().push_back("collisions"); };
    s.particles = [] { Log().push_back("particles"); };
}

class Step : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        Log().clear();
        g_changeRoomIn.clear();
        g_makeInBeginStep = false;
        IO_ResetAll();
        ASSERT_TRUE(Load(ProbeGame())) << output;
        ObjectLists_Build();
        Common_SetCurrentRoom(&m_current);
        m_current.width = 100, m_current.height = 100;
    }
    void TearDown() override {
        for (CInstance* instance : m_made) instance->FreeNow(false);
        m_made.clear();
        Common_SetCurrentRoom(nullptr);
        Step_ResetSeams();
        IO_ResetAll();
        RoomTarget = ROOM_TARGET_NONE;
        ObjectGameFixture::TearDown();
    }
    CInstance* Probe(float x, float hspeed) {
        CInstance* probe = Make(0);
        probe->SetPosition(x, 50);
        probe->hspeed = hspeed;
        return probe;
    }
    std::vector<std::string> StepLog() {
        Log().clear();
        Run_Step();
        return Log();
    }
    static int32_t Count(const std::vector<std::string>& log, const std::string& entry) {
        return int32_t(std::count(log.begin(), log.end(), entry));
    }

    CRoom m_current;
};

}  // namespace


TEST_F(Step, PhasesRunInTheirOrderAndTheirCountingRulesHold) {
    InstallLoggingSeams();
    CInstance* probe = Probe(-10, 2);
    probe->alarm[0] = 1;
    const std::vector<std::string> first{
        "animation end",  // no sprite: the frame count is 0, so every step wraps
        "sequences 3,1", "begin step", "networking", "time sources", "alarm 0", "keyboard none", "press none",
        "release none", "joystick", "effect hosts", "sequence instances", "sequences 3,0", "step", "broadcast",
        "friction", "path", "outside room", "boundary", "collisions", "sequences 3,2", "end step x=-8", "particles"};
    EXPECT_EQ(StepLog(), first);
    EXPECT_EQ(probe->xprevious, -10);
    // The alarm fired at 0 and now goes off without firing; the probe is still outside, so only the
    // boundary event comes again.
    std::vector<std::string> second = first;
    std::erase(second, "alarm 0");
    std::erase(second, "outside room");
    second[second.size() - 2] = "end step x=-6";
    EXPECT_EQ(StepLog(), second);
    EXPECT_EQ(probe->alarm[0], -1);
}

TEST_F(Step, ARoomChangeEndsTheStepAfterThePhaseThatAskedForIt) {
    InstallLoggingSeams();
    // Each seam logs, so a step that went on past the asking phase would log something after it;
    // the events that come later in the same phase are refused while the change is pending.
    for (const char* event : {"begin step", "alarm 0", "press none", "step", "outside room", "end step x=-8"}) {
        SCOPED_TRACE(event);
        CInstance* probe = Probe(-10, 2);
        probe->alarm[0] = 1;
        g_changeRoomIn = event;
        const std::vector<std::string> log = StepLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), event);
        EXPECT_EQ(RoomTarget, 0);
        RoomTarget = ROOM_TARGET_NONE;
        for (CInstance* instance : m_made) instance->FreeNow(false);
        m_made.clear();
    }
}

TEST_F(Step, AnInstanceMadeInAPhaseJoinsOnlyTheLaterPhases) {
    CInstance* probe = Probe(50, 0);
    probe->image_speed = 0;
    g_makeInBeginStep = true;
    const std::vector<std::string> log = StepLog();
    CInstance* made = Instance_FindById(9);
    ASSERT_NE(made, nullptr);
    m_made.push_back(made);
    EXPECT_EQ(Count(log, "begin step#9"), 0);
    EXPECT_EQ(Count(log, "alarm 0#9"), 1) << "alarm[0] = 1 set at creation fires at the next alarm phase";
    EXPECT_EQ(Count(log, "step#9"), 1);
    EXPECT_EQ(Count(log, "outside room#9"), 1);
    EXPECT_EQ(Count(log, "end step x=-10#9"), 1);
}

TEST_F(Step, AlarmsCountDownOnlyWhereTheObjectHasTheEvent) {
    CInstance* probe = Probe(50, 0);
    probe->alarm[0] = 0;
    probe->alarm[1] = 3;  // the probe has no alarm 1 event
    CInstance* quiet = Make(1);
    quiet->alarm[0] = 2;
    HandleAlarm();
    EXPECT_EQ(probe->alarm[0], -1) << "0 never fires and turns off";
    EXPECT_EQ(probe->alarm[1], 3);
    EXPECT_EQ(quiet->alarm[0], 2);
    EXPECT_TRUE(Log().empty());
}

TEST_F(Step, OutsideRoomFiresOncePerExitAndBoundaryWhileOver) {
    CInstance* probe = Probe(50, 0);
    int32_t outside = 0, boundary = 0;
    for (float x : {50.0f, -5.0f, -20.0f, 10.0f, 120.0f, 130.0f}) {
        Log().clear();
        probe->SetPosition(x, 50);
        HandleOther();
        outside += Count(Log(), "outside room");
        boundary += Count(Log(), "boundary");
    }
    EXPECT_EQ(outside, 2) << "left at -5, stayed out at -20, came back, left again at 120";
    EXPECT_EQ(boundary, 4);
}

TEST_F(Step, KeyEventsFollowTheFrameState) {
    struct Case {
        const char* name;
        void (*set)();
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"nothing held", [] {}, {"5,0", "9,0", "10,0"}},
        {"key 65 went down",
         [] { IO_Frame().keyDown[65] = IO_Frame().keyPressed[65] = 1; },
         {"5,65", "9,65", "5,1", "9,1", "10,0"}},
        {"key 65 held", [] { IO_Frame().keyDown[65] = 1; }, {"5,65", "5,1", "9,0", "10,0"}},
        {"key 65 let go", [] { IO_Frame().keyReleased[65] = 1; }, {"10,65", "5,0", "9,0", "10,1"}},
        {"codes below 8 raise no event of their own", [] { IO_Frame().keyDown[5] = 1; }, {"5,0", "9,0", "10,0"}},
        {"keys held in the first group of eight, in one group and in a group of their own, in order",
         [] {
             for (int32_t key : {int32_t(qn::vk_backspace), 71, 64, 128}) IO_Frame().keyDown[key] = 1;
         },
         {"5,8", "5,64", "5,71", "5,128", "5,1", "9,0", "10,0"}},
        {"a played-back any-key press", [] { IO_Frame().anyKeyPressed = 1; }, {"5,1", "9,1", "10,0"}},
    };
    Make(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IO_ResetAll();
        c.set();
        Log().clear();
        HandleKeyboard();
        EXPECT_EQ(Log(), c.events);
    }
}

TEST_F(Step, MouseButtonEventsKeepTheirOrder) {
    Make(3);
    IO_Frame().buttonPressed[0][0] = IO_Frame().buttonPressed[0][1] = 1;
    Log().clear();
    HandleMouse();
    // A layer-model game raises the press events before the held ones; two buttons, two globals.
    EXPECT_EQ(Log(), (std::vector<std::string>{"6,12", "6,53", "6,12", "6,54", "6,50", "6,51"}));
    Game_Header().version2 = false;
    Log().clear();
    HandleMouse();
    EXPECT_EQ(Log(), (std::vector<std::string>{"6,50", "6,51", "6,12", "6,53", "6,12", "6,54"}));
}

TEST_F(Step, DepthChangesWaitForThePhaseEnd) {
    Game_Header().version2 = false;
    CInstance* a = Probe(50, 0);
    CInstance* b = Probe(50, 0);
    CInstance* c = Probe(50, 0);
    b->depth = 10;
    Run_QueueDepthChange(b);
    EXPECT_EQ(m_current.active.head->m_pRoomNext, b) << "nothing moves before the lists are applied";
    UpdateActiveLists();
    EXPECT_EQ(m_current.active.head, a);
    EXPECT_EQ(a->m_pRoomNext, c);
    EXPECT_EQ(m_current.active.tail, b);
    EXPECT_EQ(Run_PendingDepthChanges(), 0);

    // A freed instance leaves the queues, so applying them later cannot touch it.
    c->depth = -5;
    Run_QueueDepthChange(c);
    Run_QueueObjectChange(c);
    Run_RemoveInstanceFromQueues(c);
    EXPECT_EQ(Run_PendingDepthChanges(), 0);
    EXPECT_EQ(Run_PendingObjectChanges(), 0);
}

TEST_F(Step, RoomRequests) {
    ExpectError("Unexisting room number: 5");
    testing::internal::CaptureStdout();
    Room_Goto(5);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Unexisting room number: 5"), std::string::npos) << printed;
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME);

    testing::internal::CaptureStdout();
    Room_Goto(0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unable to change room when exiting the game"),
              std::string::npos);
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME) << "the game is ending: the request is refused";

    RoomTarget = ROOM_TARGET_NONE;
    Room_SetTransitionKind(3);
    Room_Goto(0);
    EXPECT_EQ(RoomTarget, 0);
    EXPECT_EQ(Room_TransitionKind(), 0);
    Game_Restart();
    EXPECT_EQ(RoomTarget, ROOM_TARGET_RESTART);
}

// The networking phase is the network update, right after Begin Step: a datagram waiting on a
// socket is read and posted before the time sources and every later phase, and its event is
// delivered in the asynchronous phase of the same step.
TEST_F(Step, TheNetworkUpdateRunsRightAfterBeginStep) {
    int32_t row = -1;
    if (!Function_FindId("network_create_socket_ext", &row)) Network_RegisterBuiltins();
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    getsockname(receiver, reinterpret_cast<sockaddr*>(&at), &size);
    close(receiver);  // its port is free again for the runner's socket
    const double socketId = CallBuiltinHandlerReal("network_create_socket_ext",
                                                   {RValue_MakeReal(1), RValue_MakeReal(ntohs(at.sin_port))}, -1);
    ASSERT_GE(socketId, 0);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(sendto(sender, "hi", 2, 0, reinterpret_cast<sockaddr*>(&at), sizeof at), 2);
    close(sender);
    Step_Seams().timeSources = [] {
        Log().push_back("events waiting at the time sources: " + std::to_string(AsyncRequests_Count()));
    };
    Probe(10, 0);
    Run_Step();
    EXPECT_NE(std::find(Log().begin(), Log().end(), "events waiting at the time sources: 1"), Log().end());
    EXPECT_EQ(AsyncRequests_Count(), 0) << "delivered in the same step";
    Network_Shutdown();
    AsyncRequests_Clear();
}

// Whether an object has an Animation End event is asked again once an event table changes.
TEST_F(Step, AnAnimationEndEventAddedWhileTheGameRunsRunsAtTheNextWrap) {
    Make(1);  // no sprite: every step wraps
    EXPECT_EQ(Count(StepLog(), "animation end"), 0);
    auto* event = new CEvent(1, -1);
    event->compiledEvent = qnl_Step_AnimationEnd;
    Object_FindByIndex(1)->SetEvent(Event_Key(EVENT_TYPE_OTHER, EVENT_OTHER_ANIMATION_END), event);
    CEvent::Release(event);
    const std::vector<std::string> log = StepLog();
    EXPECT_EQ(Count(log, "animation end"), 1);
    EXPECT_EQ(Count(log, "step"), 1) << "the quiet object's own step still runs";
}

// The step's animation, for each sprite kind, speed kind and direction, gives the image index and
// the Animation End events that the instance's own AdvanceAnimation gives, step after step.
TEST_F(Step, TheAnimationStepMatchesTheInstancesOwnAdvanceForEverySpeed) {
    Sprite_FreeAll();
    CSprite perSecond;  // four frames at 15 a second
    perSecond.frameCount = 4;
    perSecond.playbackSpeed = 15;
    CSprite perFrame;  // one frame at 0.75 a game frame
    perFrame.frameCount = 1;
    perFrame.speedType = 1;
    perFrame.playbackSpeed = 0.75f;
    const int32_t sprites[] = {Sprite_Add(perSecond), Sprite_Add(perFrame)};
    GameTimer_SetFPS(60);
    const bool wasVersion2 = Game_Header().version2;
    for (bool version2 : {false, true})
        for (int32_t sprite : sprites)
            for (float speed : {1.0f, 0.0f, -0.7f, 2.5f}) {
                SCOPED_TRACE(std::to_string(version2) + " sprite " + std::to_string(sprite) + " speed " +
                             std::to_string(speed));
                Game_Header().version2 = version2;
                CInstance* stepped = Make(0);
                CInstance reference(0, 0, 9999, 0, true);
                for (CInstance* i : {stepped, &reference}) {
                    i->sprite_index = sprite;
                    i->image_speed = speed;
                    i->image_index = 0.25f;
                }
                for (int32_t n = 0; n < 6; ++n) {
                    const int32_t ends = Count(StepLog(), "animation end");
                    Log().clear();
                    reference.AdvanceAnimation();
                    EXPECT_EQ(stepped->image_index, reference.image_index) << "step " << n;
                    EXPECT_EQ(ends, Count(Log(), "animation end")) << "step " << n;
                }
                FreeAtOnce(stepped);
            }
    Game_Header().version2 = wasVersion2;
    GameTimer_SetFPS(0);
    Sprite_FreeAll();
}

// A game speed changed in one instance's Animation End event holds for the next instance's advance
// in the same step.
TEST_F(Step, AGameSpeedChangedInAnAnimationEndHoldsForTheNextInstance) {
    Sprite_FreeAll();
    CSprite sprite;
    sprite.frameCount = 4;
    sprite.playbackSpeed = 60;
    const int32_t index = Sprite_Add(sprite);
    const bool wasVersion2 = Game_Header().version2;
    Game_Header().version2 = true;
    GameTimer_SetFPS(60);
    std::vector<CInstance*> made{Make(4), Make(4)};
    for (CInstance* i : made) {
        i->sprite_index = index;
        i->image_speed = 1;
        i->image_index = 2.5f;
        i->GetImageIndex();  // the frame count is seen, as after any earlier step
    }
    Run_Step();  // 3.5 each
    GameTimer_SetFPS(60);
    const std::vector<std::string> log = StepLog();
    EXPECT_EQ(Count(log, "slows"), 2);
    // The first to wrap advances by 60 / 60, the second by 60 / 30.
    std::vector<float> indices{made[0]->image_index, made[1]->image_index};
    std::sort(indices.begin(), indices.end());
    EXPECT_EQ(indices, (std::vector<float>{0.5f, 1.5f}));
    Game_Header().version2 = wasVersion2;
    GameTimer_SetFPS(0);
    Sprite_FreeAll();
}

#undef PROBE_EVENT

}  // namespace step_test
