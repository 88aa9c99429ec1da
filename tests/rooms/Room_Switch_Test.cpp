// Room changes over a writer-made game with three rooms: the start and end orders read from
// instrumented events and code, persistent instances travelling with their layer, persistent
// rooms keeping their instances, restart and game end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "runner/instances/events/Event_Context.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/startup/GameData.h"
#include "tests/instances/Game_Reset_TestSupport.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tests/startup/Error_TestSupport.h"
#include "tests/support/Game_Image.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/Game_Desc.h"

namespace {

constexpr int32_t ROOM_A = 0, ROOM_B = 1, ROOM_C = 2;
constexpr int32_t CAR_A = 100001, PLAYER = 100002, CAR_B = 100003, CAR_C = 100004, CAR_A2 = 100005;

std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
// An entry is the tag, a colon and the instance id, for example "create:100001"; E in the fixture
// builds the same form for the expected lists.
void Note(const char* tag, ZKObjectBase* self) { Log().push_back(std::string(tag) + ":" + std::to_string(Instance_GetId(self))); }

// What the instrumented events are asked to do besides noting themselves.
struct Requests {
    int32_t gotoOnRoomStart = -1;  // a room change asked for in a Room Start event, once
    int32_t destroyOnCreate = -1;  // an instance id the Create event destroys, once
};
// Shared by the event functions and the tests. SetUp resets it, and an event clears a request once
// served, so that the same event on the next instance does nothing extra.
Requests g_requests;

// Defines one event function, opens its frame under the function's own name and registers it,
// which lets the game's event tables refer to it by that name. The body sees the instance as self.
#define SW_EVENT(name, body)                                  \
    void name(ZKObjectBase* self, ZKObjectBase*) {            \
        qn::Frame frame(#name, self);                         \
        body;                                                 \
    }                                                         \
    QN_REGISTER(name)

SW_EVENT(sw_car_PreCreate, Note("pre-create", self));
SW_EVENT(sw_car_Create, {
    Note("create", self);
    if (g_requests.destroyOnCreate >= 0) {
        // The instance must already exist under its id while an earlier one is still in its Create
        // event, so a room makes its instances before it runs their creation events.
        Instance_Destroy(Instance_FindById(g_requests.destroyOnCreate));
        g_requests.destroyOnCreate = -1;
    }
});
SW_EVENT(sw_car_GameStart, Note("game start", self));
SW_EVENT(sw_car_GameEnd, Note("game end", self));
SW_EVENT(sw_car_RoomStart, {
    Note("room start", self);
    if (g_requests.gotoOnRoomStart >= 0) {
        // Only the request is stored; the code that starts the game or handles a change acts on it
        // once control returns.
        RoomTarget = g_requests.gotoOnRoomStart;
        g_requests.gotoOnRoomStart = -1;
    }
});
SW_EVENT(sw_car_RoomEnd, Note("room end", self));
SW_EVENT(sw_car_CleanUp, Note("clean up", self));
SW_EVENT(sw_player_Create, Note("player create", self));
SW_EVENT(sw_player_RoomStart, Note("player room start", self));
SW_EVENT(sw_player_RoomEnd, Note("player room end", self));
SW_EVENT(sw_player_CleanUp, Note("player clean up", self));
SW_EVENT(sw_code_pre, Note("pre-create code", self));
SW_EVENT(sw_code_create, Note("creation code", self));
// Notes the current event's type and number in place of an instance id, which shows what event
// record the room's code runs under.
SW_EVENT(sw_room_a, {
    Log().push_back("room code:" + std::to_string(CurrentEventContext.eventType) + "," +
                    std::to_string(CurrentEventContext.eventNumber));
});

// The game's game-end code.
QN_GLOBAL_SCRIPT_FUNCTION(sw_game_end) {
    qn::Frame frame(__func__, self);
    Log().push_back("game-end code");
    return result;
}

DataFileInstance Placed(const char* object, int32_t id, const char* layer) {
    DataFileInstance instance;
    instance.object = object;
    instance.id = id;
    instance.layer = layer;
    return instance;
}

// Room A holds two cars and the persistent player, B and C one car each. The layers have depths
// 100, 200, 300 and 50, all different, so event order and the layer an instance landed on can both
// be read from depth.
DataFileDesc SwitchGame() {
    DataFileDesc d;
    d.gameName = "switch_game";
    const DataFileObject car = ObjectWithEvents(
        "sw_car", {{14, 0, "sw_car_PreCreate"}, {0, 0, "sw_car_Create"}, {7, 2, "sw_car_GameStart"},
                   {7, 3, "sw_car_GameEnd"}, {7, 4, "sw_car_RoomStart"}, {7, 5, "sw_car_RoomEnd"},
                   {12, 0, "sw_car_CleanUp"}});
    // The player has no pre-create, game start or game end event, so its absence from those rounds
    // in the expected logs does not mean it was passed over.
    DataFileObject player = ObjectWithEvents(
        "sw_player", {{0, 0, "sw_player_Create"}, {7, 4, "sw_player_RoomStart"}, {7, 5, "sw_player_RoomEnd"},
                      {12, 0, "sw_player_CleanUp"}});
    player.persistent = true;
    d.objects = {car, player};

    DataFileRoom a;
    a.name = "rm_a";
    a.creationCode = "sw_room_a";
    a.layers = {InstancesLayer("Instances", 100), InstancesLayer("Ground", 200)};
    DataFileInstance carA = Placed("sw_car", CAR_A, "Instances");
    carA.creationCode = "sw_code_create";
    carA.preCreateCode = "sw_code_pre";
    a.instances = {carA, Placed("sw_player", PLAYER, "Instances"), Placed("sw_car", CAR_A2, "Ground")};
    DataFileRoom b;
    b.name = "rm_b";
    b.layers = {InstancesLayer("Floor", 300)};
    b.instances = {Placed("sw_car", CAR_B, "Floor")};
    DataFileRoom c;
    c.name = "rm_c";
    c.persistent = true;
    // The name differs from room A's "Instances" only in case, and room B has no such layer at
    // all: a traveller from A finds its layer in C and needs one made in B.
    c.layers = {InstancesLayer("INSTANCES", 50)};
    c.instances = {Placed("sw_car", CAR_C, "INSTANCES")};
    d.rooms = {a, b, c};
    d.gameEnd = {"qnl_GlobalScript_sw_game_end"};
    return d;
}

class RoomSwitch : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        // The game's state is global, so it is cleared before the load too and not only at the
        // end: what another test left would show in the counts and the log.
        Clean();
        Log().clear();
        g_requests = Requests();
        ASSERT_NO_FATAL_FAILURE(LoadGameImage(SwitchGame(), &m_image));
        ASSERT_TRUE(Rooms_IsVersion2());
    }
    void TearDown() override {
        EndRunningGame();
        InstanceObjectFixture::TearDown();
    }
    static void Clean() {
        ResetRunningGame();
    }

    // Asks for the change as a built-in would and carries it out as the main loop does.
    bool Change(int32_t target) {
        // A true answer means that the main loop has to stop: the end codes and a missing room
        // give it, while a switch, a restart and a dropped load request give false.
        RoomTarget = target;
        return Run_HandleRoomChange();
    }
    static std::vector<std::string> Taken() {
        std::vector<std::string> taken;
        // Swapping empties the log as it is read, so a later call returns only what happened
        // since; some tests call it just to drop the entries of the start.
        taken.swap(Log());
        return taken;
    }
    static std::string E(const char* tag, int32_t id) { return std::string(tag) + ":" + std::to_string(id); }
    static int32_t Listed(const char* object) { return Object_FindByIndex(Object_FindByName(object))->instanceCount; }

    std::vector<uint8_t> m_image;
};

TEST_F(RoomSwitch, GameStartRunsCreationThenGameStartThenRoomCodeThenRoomStart) {
    Run_GameStart();
    ASSERT_EQ(CurrentRoomIndex, ROOM_A);
    // Each instance finishes its creation steps before the next begins, in the order of the room's
    // list. The game start round follows when all three are made, then the room code under event
    // type -1 and number -2, and room start comes last, to the cars and the player.
    EXPECT_EQ(Taken(), (std::vector<std::string>{
                           E("pre-create", CAR_A), E("pre-create code", CAR_A), E("create", CAR_A),
                           E("creation code", CAR_A), E("player create", PLAYER), E("pre-create", CAR_A2),
                           E("create", CAR_A2), E("game start", CAR_A), E("game start", CAR_A2),
                           "room code:-1,-2", E("room start", CAR_A), E("player room start", PLAYER),
                           E("room start", CAR_A2)}));
    EXPECT_TRUE(Room_HasStarted());
    EXPECT_EQ(CurrentEventContext.eventType, 0) << "the room code's event record is put back";
    for (int32_t id : {CAR_A, PLAYER, CAR_A2})
        EXPECT_NE(Instance_FindById(id)->m_instanceFlags & INSTANCE_CREATE_DONE, 0u) << id;
}

// The sprite built-ins tile over the current room, which they ask for through the hook the rooms
// fill: none between rooms.
TEST_F(RoomSwitch, SpriteBuiltInsAskTheRoomsForTheCurrentRoomsSize) {
    int32_t width = -1, height = -1;
    EXPECT_FALSE(Sprite_CallerHooks().roomSize(&width, &height));
    Run_GameStart();
    ASSERT_NE(Room_Current(), nullptr);
    // The size is set on the running room after the start, so an answer of 300 by 200 can only
    // come from the room in play and not from the template.
    Room_Current()->width = 300, Room_Current()->height = 200;
    ASSERT_TRUE(Sprite_CallerHooks().roomSize(&width, &height));
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
}

TEST_F(RoomSwitch, AnInstanceDestroyedInAnEarlierCreateGetsNoCreationEvents) {
    // CAR_A is created first and CAR_A2 last, so the request is served while CAR_A2 still waits
    // for its own events. A round that ignored the destruction would still send it pre-create and
    // create.
    g_requests.destroyOnCreate = CAR_A2;
    Run_GameStart();
    const std::vector<std::string> log = Taken();
    EXPECT_EQ(std::count(log.begin(), log.end(), E("pre-create", CAR_A2)), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), E("create", CAR_A2)), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), E("room start", CAR_A2)), 0);
    EXPECT_EQ(Instance_FindById(CAR_A2), nullptr) << "removed with the dead after the creation round";
}

TEST_F(RoomSwitch, SwitchingEndsTheRoomThenStartsTheNextWithThePersistentInstanceOnItsLayer) {
    Run_GameStart();
    CInstance* player = Instance_FindById(PLAYER);
    Taken();
    EXPECT_FALSE(Change(ROOM_B));
    // Room end goes by depth to cars and player alike, but clean up only to the cars, since the
    // persistent player lives on. In the new room the player at depth 100 comes before the car at
    // 300, and it gets room start without a second create.
    EXPECT_EQ(Taken(), (std::vector<std::string>{E("room end", CAR_A), E("player room end", PLAYER),
                                                 E("room end", CAR_A2), E("clean up", CAR_A), E("clean up", CAR_A2),
                                                 E("pre-create", CAR_B), E("create", CAR_B),
                                                 E("player room start", PLAYER), E("room start", CAR_B)}));
    CRoom* b = Room_Current();
    ASSERT_EQ(b, Room_WorkingCopy(ROOM_B));
    EXPECT_EQ(Room_WorkingCopy(ROOM_A), nullptr) << "a room that is not persistent is not kept";
    EXPECT_EQ(RoomTarget, ROOM_TARGET_NONE);
    EXPECT_EQ(Instance_FindById(PLAYER), player) << "the same instance, not a new one";
    EXPECT_EQ(Instance_FindById(CAR_A), nullptr);
    // The old room's layer name comes along: "Instances" is made in the new room at the player's depth.
    RoomLayer* layer = Layer_FindByID(b, player->layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "Instances");
    EXPECT_EQ(layer->depth, 100);
    EXPECT_FALSE(layer->managed);
    EXPECT_NE(player->m_instanceFlags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(Run_CarriedInstanceCount(), 0);
    EXPECT_EQ(Listed("sw_player"), 1);
    EXPECT_EQ(Listed("sw_car"), 1);
}

TEST_F(RoomSwitch, ACarriedInstanceStandsInForItsStoredEntryAndFindsItsLayerIgnoringCase) {
    Run_GameStart();
    CInstance* player = Instance_FindById(PLAYER);
    Change(ROOM_C);
    RoomLayer* layer = Layer_FindByID(Room_Current(), player->layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "INSTANCES") << "the room's own layer of that name";
    EXPECT_EQ(player->depth, 50.0f) << "and it takes that layer's depth";
    Change(ROOM_A);
    Taken();
    // Room A is rebuilt from its template, which lists the player: the traveller is not made again.
    EXPECT_EQ(Instance_FindById(PLAYER), player);
    EXPECT_EQ(Listed("sw_player"), 1);
    // CAR_A, CAR_A2 and the player: had the stored entry been made as well as the traveller, there
    // would be four.
    EXPECT_EQ(Room_Current()->active.count, 3);
}

TEST_F(RoomSwitch, APersistentRoomKeepsItsInstancesWithoutNewCreateEvents) {
    Run_GameStart();
    Change(ROOM_C);
    CInstance* car = Instance_FindById(CAR_C);
    ASSERT_NE(car, nullptr);
    const int32_t layerId = car->layer;
    car->x = 77;
    Change(ROOM_B);
    EXPECT_NE(Room_WorkingCopy(ROOM_C), nullptr) << "kept for the next visit";
    EXPECT_EQ(Instance_FindById(CAR_C), nullptr) << "out of the id table while away";
    EXPECT_EQ(Listed("sw_car"), 1) << "only room B's car is on its object's list";
    Taken();
    Change(ROOM_C);
    // Room B runs the player (depth 100) before its car (300); in room C the player joins after the
    // car of equal depth that was waiting there.
    EXPECT_EQ(Taken(), (std::vector<std::string>{E("player room end", PLAYER), E("room end", CAR_B),
                                                 E("clean up", CAR_B), E("room start", CAR_C),
                                                 E("player room start", PLAYER)}));
    EXPECT_EQ(Instance_FindById(CAR_C), car);
    EXPECT_EQ(car->x, 77.0f);
    EXPECT_EQ(car->layer, layerId) << "back on the layer it left";
    EXPECT_NE(car->m_instanceFlags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(Listed("sw_car"), 1);
}

TEST_F(RoomSwitch, AChangeAskedForInTheFirstRoomStartHappensBeforeTheFirstFrame) {
    g_requests.gotoOnRoomStart = ROOM_B;
    Run_GameStart();
    EXPECT_EQ(CurrentRoomIndex, ROOM_B);
    EXPECT_EQ(RoomTarget, ROOM_TARGET_NONE);
    // No Change call is made here: Run_GameStart itself serves the request. The last entry is room
    // B's car because the player, at depth 100, gets its room start before the car at 300.
    const std::vector<std::string> log = Taken();
    EXPECT_EQ(log.back(), E("room start", CAR_B));
}

TEST_F(RoomSwitch, RestartEndsTheGameAndStartsTheFirstRoomAfresh) {
    Run_GameStart();
    Change(ROOM_B);
    CInstance* before = Instance_FindById(PLAYER);
    before->x = 99;
    Taken();
    EXPECT_FALSE(Change(ROOM_TARGET_RESTART));
    const std::vector<std::string> log = Taken();
    // At the end of a game the persistent player is cleaned up too, unlike in a room switch, and
    // before the car. The sixth entry already belongs to the new start: the first room's creation
    // follows directly.
    const std::vector<std::string> ending{E("player room end", PLAYER), E("room end", CAR_B),
                                          E("game end", CAR_B),   E("player clean up", PLAYER),
                                          E("clean up", CAR_B),   E("pre-create", CAR_A)};
    ASSERT_GE(log.size(), ending.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 6), ending);
    EXPECT_NE(std::find(log.begin(), log.end(), E("game start", CAR_A)), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), E("player create", PLAYER)), log.end()) << "a fresh player";
    EXPECT_EQ(CurrentRoomIndex, ROOM_A);
    EXPECT_EQ(Instance_FindById(PLAYER)->x, 0.0f);
    EXPECT_EQ(Listed("sw_player"), 1);
    EXPECT_EQ(Run_CarriedInstanceCount(), 0);
}

// A restart the debugger asked for is carried out whatever the game asks meanwhile: game_end does
// nothing (its game-end code does not run) until the restart has run the game end; afterwards it
// ends the game as before.
TEST_F(RoomSwitch, GameEndWaitsWhileTheDebuggersRestartIsPending) {
    Run_GameStart();
    Taken();
    Game_RequestDebuggerRestart();
    Game_End();
    EXPECT_EQ(RoomTarget, ROOM_TARGET_RESTART);
    // False keeps the loop running: the restart was carried out in place of the game end asked for
    // in between.
    EXPECT_FALSE(Run_HandleRoomChange());
    const std::vector<std::string> log = Taken();
    EXPECT_EQ(std::find(log.begin(), log.end(), "game-end code"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), E("game start", CAR_A)), log.end()) << "the game started again";
    EXPECT_FALSE(Game_DebuggerRestartPending());
    Game_End();
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END);
    // Game_End runs the game-end code at once, when it is called; the room end, game end and clean
    // up events belong to the end of the game itself, so they are not in the log yet.
    EXPECT_EQ(Taken(), (std::vector<std::string>{"game-end code"}));
}

// Room switches and restarts are told to a debugger only by a version-2 game that does not keep
// quiet (the first byte of its header).
TEST_F(RoomSwitch, SwitchesAndRestartsAreQueuedForTheDebuggerUnlessTheGameKeepsQuiet) {
    struct Case {
        const char* what;
        uint8_t quiet;
        uint32_t major;
        bool told;
    } cases[] = {{"version 2", 0, 2, true}, {"quiet", 1, 2, false}, {"version 1", 0, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndRunningGame();
        Clean();
        std::string error;
        // The game is written anew for each case and its header patched in the bytes: the quiet
        // flag is the first byte of the GEN8 data and the major version the four bytes at offset
        // 44. The load afterwards goes through the header and chunk readers directly, so the
        // patched values are the ones in force.
        m_image = DataFile_Write(SwitchGame(), &error);
        ASSERT_EQ(error, "");
        const std::optional<DataFileChunkAt> gen8 = DataFile_FindChunk(m_image, "GEN8");
        ASSERT_TRUE(gen8.has_value());
        m_image[gen8->data] = c.quiet;
        std::memcpy(&m_image[gen8->data + 44], &c.major, 4);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(GameData_ReadHeaders(m_image.data(), m_image.size()));
        ASSERT_EQ(GameData_ProcessChunks(m_image.data(), m_image.size()), LoadStatus::Ok);
        testing::internal::GetCapturedStdout();
        Run_GameStart();
        Debug_TakeMessages();
        Change(ROOM_B);
        Game_Restart();
        // Game_Restart queues its message when called, so the restart need not be carried out; the
        // request is withdrawn before the next case ends this game.
        RoomTarget = ROOM_TARGET_NONE;
        std::vector<std::string> texts;
        for (const DebugMessage& m : Debug_TakeMessages()) texts.push_back(m.text);
        if (c.told)
            EXPECT_EQ(texts, (std::vector<std::string>{"Room switch from rm_a to rm_b", "Game restarted"}));
        else
            EXPECT_TRUE(texts.empty()) << texts.front();
    }
    Debug_SetMessagesEnabled(false);
}

// While a memory trace is open each room switch leaves "SwitchRoom to <room>" in it.
TEST_F(RoomSwitch, ASwitchLeavesTheNewRoomsNameInTheMemoryTrace) {
    // The first room is entered before the trace opens, so its name is not among the records and
    // the trace holds just the two switches.
    Run_GameStart();
    TempFolder folder;
    const std::string path = folder.Path() + "/memory.trace";
    ASSERT_TRUE(MemoryManager_OpenTrace(path.c_str()));
    Change(ROOM_B);
    Change(ROOM_C);
    MemoryManager_CloseTrace();
    std::ifstream in(path, std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto record = [](const std::string& text) {
        const size_t n = text.size();
        // A record is EVNT, the text's length in four bytes, lowest first, and the text:
        // "SwitchRoom to rm_b" has 18 characters, so the length bytes are 18, 0, 0, 0. The upper
        // two are written as zero, which holds for texts under 65536 characters.
        return "EVNT" + std::string{char(n & 0xFF), char(n >> 8 & 0xFF), '\0', '\0'} + text;
    };
    EXPECT_EQ(trace, record("SwitchRoom to rm_b") + record("SwitchRoom to rm_c"));
}

// Both end codes are ends, not rooms: they end the game silently and are kept as they are (taken
// for a missing room, they would end it too, but with "Room change to a room that does not exist:
// -100" and the code of an error's end).
TEST_F(RoomSwitch, GameEndStopsTheLoopAndTheEndRunsRoomEndGameEndAndCleanUp) {
    Run_GameStart();
    Taken();
    for (int32_t code : {ROOM_TARGET_END, ROOM_TARGET_END_GAME}) {
        testing::internal::CaptureStdout();
        EXPECT_TRUE(Change(code)) << code;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << code;
        EXPECT_EQ(RoomTarget, code);
        EXPECT_TRUE(Run_QuitPosted()) << code;
        Run_ClearQuit();
    }
    EXPECT_EQ(CurrentRoomIndex, ROOM_A) << "the room stays until the game end runs";
    RoomTarget = ROOM_TARGET_END;
    testing::internal::CaptureStdout();
    Run_GameEnd();
    testing::internal::GetCapturedStdout();
    // Three rounds: room end by depth, game end, then clean up, where the player comes ahead of
    // the cars although it stands between them in the room.
    EXPECT_EQ(Taken(), (std::vector<std::string>{E("room end", CAR_A), E("player room end", PLAYER),
                                                 E("room end", CAR_A2), E("game end", CAR_A),
                                                 E("game end", CAR_A2), E("player clean up", PLAYER),
                                                 E("clean up", CAR_A), E("clean up", CAR_A2)}));
    EXPECT_EQ(Room_Current(), nullptr);
    EXPECT_EQ(CurrentRoomIndex, -1);
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END) << "the end events saw none, the code is kept";
    EXPECT_FALSE(Room_HasStarted());
}

TEST_F(RoomSwitch, AChangeToAMissingRoomEndsTheGameWithALine) {
    Run_GameStart();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Change(42));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Room change to a room that does not exist: 42\n");
    // The missing index is replaced by the code of an error's end, while the room in play stays,
    // so the game end can still run its events there.
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME);
    EXPECT_EQ(CurrentRoomIndex, ROOM_A);
}

TEST_F(RoomSwitch, APendingCodeBeforeTheStartIsKeptOrStartsThatRoom) {
    struct Case {
        int32_t pending;
        int32_t room;     // the room that runs afterwards, -1 none
        int32_t kept;     // the pending code afterwards
    };
    const Case cases[] = {
        {ROOM_TARGET_END, -1, ROOM_TARGET_END},
        {ROOM_TARGET_END_GAME, -1, ROOM_TARGET_END_GAME},
        {42, -1, 42},                                     // the loop ends the game over it
        {ROOM_C, ROOM_C, ROOM_TARGET_NONE},               // a global script's room_goto
        {ROOM_TARGET_RESTART, ROOM_A, ROOM_TARGET_NONE},
    };
    for (const Case& c : cases) {
        RoomTarget = c.pending;
        Run_GameStart();
        EXPECT_EQ(CurrentRoomIndex, c.room) << c.pending;
        EXPECT_EQ(RoomTarget, c.kept) << c.pending;
        // The end also runs for the rows in which no room started. It keeps an end code, so the
        // target is reset by hand before the next row.
        Run_GameEnd();
        RoomTarget = ROOM_TARGET_NONE;
    }
}

TEST_F(RoomSwitch, ALoadRequestWithoutGameLoadIsDroppedAndTheRoomRuns) {
    Run_GameStart();
    EXPECT_FALSE(Change(ROOM_TARGET_LOAD_GAME));
    EXPECT_EQ(RoomTarget, ROOM_TARGET_NONE);
    EXPECT_EQ(CurrentRoomIndex, ROOM_A);
}

TEST_F(RoomSwitch, APersistentRoomsOwnInstanceOfTheTravellersIdTakesItsStateAndTheRoomHoldsOne) {
    Run_GameStart();
    // Visiting C and leaving it makes the room keep its working copy; B is then in play, so C's
    // list can be altered while it is away.
    Change(ROOM_C);
    Change(ROOM_B);
    CInstance* traveller = Instance_FindById(PLAYER);
    ASSERT_NE(traveller, nullptr);
    traveller->x = 321;
    *traveller->GetMapVarSlot(5) = RValue_MakeReal(42);
    // Room C keeps an instance of the player's id between visits, as a loaded save can leave it.
    CRoom* c = Room_WorkingCopy(ROOM_C);
    ASSERT_NE(c, nullptr);
    // The waiting instance differs from the traveller in place and variables: it stands at 9, 9
    // with slot 6 set, while the traveller has x 321 and slot 5 set. What is found afterwards
    // therefore tells whose state won.
    auto* kept = new CInstance(9, 9, PLAYER, Object_FindByName("sw_player"), false);
    ObjectContainer_Add(kept);
    *kept->GetMapVarSlot(6) = RValue_MakeReal(1);
    RoomInstanceList_InsertByDepth(&c->active, kept);
    // Counted with the waiting instance already in the list, so an equal count later means that
    // the traveller was merged into it and not added beside it.
    const int32_t before = c->active.count;
    Taken();

    Change(ROOM_C);
    EXPECT_EQ(Instance_FindById(PLAYER), kept);
    EXPECT_EQ(kept->x, 321.0f) << "the traveller's state";
    ASSERT_NE(kept->FindOwnSlot(5), nullptr);
    EXPECT_EQ(kept->FindOwnSlot(5)->val, 42);
    // The slot must be gone altogether, not merely unset, so the state is replaced and not laid
    // over the old one.
    EXPECT_EQ(kept->FindOwnSlot(6), nullptr) << "and none of its own variables";
    RoomLayer* layer = Layer_FindByID(Room_Current(), kept->layer);
    ASSERT_NE(layer, nullptr);
    EXPECT_STREQ(layer->name, "INSTANCES");
    EXPECT_EQ(kept->depth, 50.0f);
    EXPECT_NE(kept->m_instanceFlags & INSTANCE_ON_LAYER, 0u);
    EXPECT_EQ(Room_Current()->active.count, before) << "no second instance of the id";
    EXPECT_EQ(Listed("sw_player"), 1);
    const std::vector<std::string> log = Taken();
    EXPECT_EQ(std::count(log.begin(), log.end(), E("player create", PLAYER)), 0) << "it arrived: no creation events";
    EXPECT_EQ(std::count(log.begin(), log.end(), E("player room start", PLAYER)), 1);
}

}  // namespace
