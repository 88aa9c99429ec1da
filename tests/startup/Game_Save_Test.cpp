// Saving the whole game and loading it back: instances, globals, score and the room come back as
// saved at the start of the next frame; a save cut short, corrupt or from another build is refused
// whole and the running game stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/input/IO_Main.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/startup/Game_Save.h"
#include "runner/startup/GameData.h"
#include "tests/instances/Game_Reset_TestSupport.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/TempFolder.h"
#include "tests/support/Game_Image.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/Game_Desc.h"

namespace {

// Indexes into the rooms of SaveGame, so they must follow the order in which it lists them.
constexpr int32_t SAVE_ROOM_A = 0, SAVE_ROOM_B = 1;
// The ids are written into the room data, so the tests can find the placed instances by id after a
// load.
constexpr int32_t SAVE_CAR = 100001, SAVE_TRUCK = 100002, SAVE_PARKED = 100003;
constexpr int32_t SAVE_MEMBER_SLOT = 3;

DataFileInstance SavePlaced(const char* object, int32_t id, float x) {
    DataFileInstance instance;
    instance.object = object;
    instance.id = id;
    instance.x = x;
    // Must match the name of the layer that SaveGame gives both rooms.
    instance.layer = "Instances";
    return instance;
}

DataFileDesc SaveGame() {
    DataFileDesc d;
    d.gameName = "save_game";
    // The single object has index 0, which the tests use to create another instance.
    d.objects = {DataFileObject{"sv_car"}};
    const DataFileLayer layer = InstancesLayer("Instances", 100);
    DataFileRoom a;
    a.name = "rm_yard";
    a.layers = {layer};
    // The yard holds two cars and the road one other, so finding an id also shows which room is
    // running.
    a.instances = {SavePlaced("sv_car", SAVE_CAR, 10), SavePlaced("sv_car", SAVE_TRUCK, 20)};
    DataFileRoom b;
    b.name = "rm_road";
    b.layers = {layer};
    b.instances = {SavePlaced("sv_car", SAVE_PARKED, 30)};
    d.rooms = {a, b};
    return d;
}

class GameSave : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        ResetRunningGame();
        GameSave_ClearQueue();
        // Sends the save area to the temporary folder, so that saves do not land in the user's own
        // data folder. It is set before the file area is reset and configured.
        setenv("XDG_DATA_HOME", folder.Path().c_str(), 1);
        FileArea_Reset();
        FileArea_SetGameName("save_game");
        FileArea_SetBundleFolder((folder.Path() + "/bundle").c_str());
        FileArea_SetWorkingFolder(folder.Path().c_str());
        // A fatal assertion inside the helper only leaves the helper; this wrapper makes SetUp
        // stop as well. The image is kept in a member, so it outlives SetUp.
        ASSERT_NO_FATAL_FAILURE(LoadGameImage(SaveGame(), &m_image));
        // Two globals, as game code naming global.money and global.name makes them.
        ASSERT_EQ(Variable_AddGlobalName("money"), 0);
        // Global(0) and Global(1) rely on these two ids.
        ASSERT_EQ(Variable_AddGlobalName("name"), 1);
        Run_GameStart();
        // Game start has to enter the first room, as the tests look up its instances at once.
        ASSERT_EQ(CurrentRoomIndex, SAVE_ROOM_A);
    }
    void TearDown() override {
        // A load that a test queued but never carried out must not reach the next test.
        GameSave_ClearQueue();
        EndRunningGame();
        FileArea_Reset();
        unsetenv("XDG_DATA_HOME");
        InstanceObjectFixture::TearDown();
    }

    // The pointer is to the live slot, so writing through it changes the global itself.
    static RValue* Global(int32_t id) { return Variable_GlobalObject()->GetVarSlot(id); }
    static int32_t NewBuffer() { return Buffer_Create(64, BUFFER_GROW, 1); }
    static std::vector<uint8_t> Bytes(int32_t buffer) {
        IBuffer* b = Buffer_Get(buffer);
        // Copies the used part and not the whole allocation, so a position counted from the end is
        // one in the save itself.
        return std::vector<uint8_t>(b->m_data, b->m_data + b->m_usedSize);
    }
    // Gives edited bytes back to the loader as a new buffer, which the caller has to free.
    static int32_t BufferOf(const std::vector<uint8_t>& bytes) {
        const int32_t index = NewBuffer();
        Buffer_Get(index)->WriteBlock(bytes.data(), 1, int32_t(bytes.size()));
        return index;
    }
    // The state a test changes after saving, so that a load can be seen to undo it.
    static void Scramble() {
        Instance_FindById(SAVE_CAR)->x = 500;
        Instance_Destroy(Instance_FindById(SAVE_TRUCK));
        // Plain assignment does not release what the slot held, so the old value is freed first.
        RValue_Free(Global(0));
        *Global(0) = RValue_MakeReal(-1);
        Common_State().score = 0;
        // Asking for the room and handling the request at once moves the game to the road without
        // running a frame.
        RoomTarget = SAVE_ROOM_B;
        Run_HandleRoomChange();
    }
    // Queues the load and carries it out straight away, as the start of the next frame would. It
    // returns 1 if the game was loaded and 0 if it was refused, with the reported error text in
    // report.
    static int32_t Loaded(int32_t buffer, std::string* report = nullptr) {
        EXPECT_TRUE(GameLoad_FromBuffer(buffer));
        bool done = false;
        const std::string reported = ReportedBy([&] { done = GameSave_ProcessPendingLoad(); });
        if (report != nullptr) *report = reported;
        return done ? 1 : 0;
    }

    TempFolder folder;
    std::vector<uint8_t> m_image;
};

TEST_F(GameSave, ABufferSaveBringsBackInstancesGlobalsScoreAndTheRoom) {
    CInstance* car = Instance_FindById(SAVE_CAR);
    car->x = 42;
    // A member variable is set too, to show that an instance's own variables are saved along with
    // its built-in fields.
    RValue_SetString(car->GetMapVarSlot(SAVE_MEMBER_SLOT), "red");
    *Global(0) = RValue_MakeReal(250);
    RValue_SetString(Global(1), "Ada");
    Common_State().score = 77;
    // Kept to show later that the id counter goes back to its saved value.
    const int32_t lastId = Room_LastInstanceId();
    const int32_t buffer = NewBuffer();
    ASSERT_TRUE(GameSave_ToBuffer(buffer));

    Scramble();
    ASSERT_EQ(CurrentRoomIndex, SAVE_ROOM_B);
    ASSERT_NE(Instance_CreateDepth(0, 0, 0, 0), nullptr);  // an instance made after the save
    // Proves that the counter really moved on, without which the later comparison with lastId
    // would show nothing.
    ASSERT_GT(Room_LastInstanceId(), lastId);

    std::string report;
    ASSERT_EQ(Loaded(buffer, &report), 1) << report;
    EXPECT_EQ(CurrentRoomIndex, SAVE_ROOM_A);
    EXPECT_EQ(Room_Current(), Room_WorkingCopy(SAVE_ROOM_A));
    CInstance* back = Instance_FindById(SAVE_CAR);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->x, 42);
    EXPECT_STREQ(back->FindOwnSlot(SAVE_MEMBER_SLOT)->pRefString->text, "red");
    ASSERT_NE(Instance_FindById(SAVE_TRUCK), nullptr) << "the destroyed instance is back";
    EXPECT_EQ(Instance_FindById(SAVE_PARKED), nullptr) << "the other room was not kept";
    // The car and the truck; the instance created after the save is gone.
    EXPECT_EQ(Room_Current()->active.count, 2);
    EXPECT_EQ(Room_LastInstanceId(), lastId) << "the id counter continues from the saved value";
    EXPECT_EQ(Global(0)->val, 250);
    EXPECT_EQ(TextOf(*Global(1)), "Ada");
    EXPECT_EQ(Common_State().score, 77);
    // The load switches rooms itself and must leave no room change waiting.
    EXPECT_EQ(RoomTarget, ROOM_TARGET_NONE);
}

TEST_F(GameSave, AStringGlobalIsSavedAsItsKindAndItsBytesWithTheirZero) {
    RValue_SetString(Global(1), "abc");
    const int32_t buffer = NewBuffer();
    ASSERT_TRUE(GameSave_ToBuffer(buffer));
    const std::vector<uint8_t> bytes = Bytes(buffer);
    // The kind, 1, as a four-byte word with the low byte first, then the text and its zero; no
    // length is stored in between.
    const uint8_t expected[] = {1, 0, 0, 0, 'a', 'b', 'c', 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), std::begin(expected), std::end(expected)), bytes.end());
    int32_t tag = 0;
    std::memcpy(&tag, bytes.data(), 4);
    // The first word marks the data as a game save; a later test changes it to 851 and expects a
    // refusal.
    EXPECT_EQ(tag, 852);
}

TEST_F(GameSave, TheFileFormLoadsFromTheSaveAreaAndASecondLoadInOneStepIsIgnored) {
    Common_State().score = 9;
    ASSERT_TRUE(GameSave_ToFile("slot1.sav"));
    ASSERT_TRUE(LoadSave_SaveFileExists("slot1.sav"));
    // Differs from the saved 9, so the moment of loading can be seen.
    Common_State().score = 1;

    testing::internal::CaptureStdout();
    GameLoad_FromFile("slot1.sav");
    GameLoad_FromFile("slot1.sav");
    // A load is already queued here, yet the missing file and the empty name must still give their
    // own warnings.
    GameLoad_FromFile("missing.sav");
    GameLoad_FromFile("");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
    EXPECT_NE(printed.find("WARNING: Game load failed, " + LoadSave_MapSavePath("missing.sav") + " not found\n"),
              std::string::npos);
    EXPECT_NE(printed.find("WARNING: Game load failed, null filename passed\n"), std::string::npos);
    EXPECT_EQ(Common_State().score, 1) << "nothing loads before the next frame";
    ASSERT_TRUE(GameSave_LoadQueued());
    EXPECT_TRUE(GameSave_ProcessPendingLoad());
    EXPECT_EQ(Common_State().score, 9);
    EXPECT_FALSE(GameSave_LoadQueued());
    // Carrying out the load emptied the queue, so a second call finds nothing to do.
    EXPECT_FALSE(GameSave_ProcessPendingLoad()) << "one load per queue";
}

// The load-game room change queues the pending saved game as game_load does (input cleared), and
// the next frame body loads it; without a name it says so and the room runs on.
TEST_F(GameSave, TheLoadGameRoomChangeLoadsThePendingSaveAtTheNextFrame) {
    Common_State().score = 9;
    ASSERT_TRUE(GameSave_ToFile("slot2.sav"));
    Scramble();
    ASSERT_EQ(CurrentRoomIndex, SAVE_ROOM_B);
    // A key held down, so that the clearing of input can be seen.
    IO_Live().keyDown['A'] = 1;

    GameLoad_SetPendingName("slot2.sav");
    RoomTarget = ROOM_TARGET_LOAD_GAME;
    // False because no room was changed: the request only queues the load, and the target is put
    // back to none.
    EXPECT_FALSE(Run_HandleRoomChange());
    EXPECT_EQ(RoomTarget, ROOM_TARGET_NONE);
    EXPECT_EQ(IO_Live().keyDown['A'], 0) << "the input is cleared";
    ASSERT_TRUE(GameSave_LoadQueued());
    EXPECT_EQ(CurrentRoomIndex, SAVE_ROOM_B) << "the load itself waits for the next frame";
    EXPECT_TRUE(GameSave_ProcessPendingLoad());
    EXPECT_EQ(CurrentRoomIndex, SAVE_ROOM_A);
    EXPECT_EQ(Common_State().score, 9);
    EXPECT_NE(Instance_FindById(SAVE_TRUCK), nullptr);

    GameSave_ClearQueue();  // the pending name goes with the queue
    RoomTarget = ROOM_TARGET_LOAD_GAME;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Run_HandleRoomChange());
    // An exact match: the missing name gives this one warning and nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Game load failed, null filename passed\n");
    EXPECT_FALSE(GameSave_LoadQueued());
    EXPECT_EQ(CurrentRoomIndex, SAVE_ROOM_A);
}

TEST_F(GameSave, ALoadFromAMissingBufferOrWithOneQueuedIsRefused) {
    testing::internal::CaptureStdout();
    // Buffer 4000 does not exist. The refusal must leave the queue empty, or the next call could
    // not return true.
    EXPECT_FALSE(GameLoad_FromBuffer(4000));
    const int32_t buffer = NewBuffer();
    // Even an empty buffer is accepted here, because its contents are first examined when the load
    // is carried out.
    EXPECT_TRUE(GameLoad_FromBuffer(buffer));
    EXPECT_FALSE(GameLoad_FromBuffer(buffer));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("WARNING: No buffer available for 4000\n"), std::string::npos);
    EXPECT_NE(printed.find("WARNING: Load game being ignored due to load game already queued\n"), std::string::npos);
    EXPECT_FALSE(GameSave_ToBuffer(4000));
}

// Each bad save is refused whole: the room, the instances and the globals stay as they run.
TEST_F(GameSave, ACutShortCorruptOrForeignSaveChangesNothing) {
    *Global(0) = RValue_MakeReal(5);
    const int32_t saved = NewBuffer();
    ASSERT_TRUE(GameSave_ToBuffer(saved));
    // A copy of the bytes, from which the bad saves are made without touching the good one.
    const std::vector<uint8_t> good = Bytes(saved);
    // The globals' count follows the header: eight words, a caption, two words, a caption, the
    // health, a word, a caption and three words.
    const CommonState& state = Common_State();
    auto length = [](const RefString* caption) {  // a missing caption is saved as the empty text
        return caption != nullptr && caption->text != nullptr ? std::strlen(caption->text) : 0;
    };
    // The captions vary in length, so the position is added up. With all three empty it is 32 + 1
    // + 8 + 1 + 8 + 4 + 1 + 12 = 67, which is not a multiple of four, hence the memcpy below.
    const size_t globalsAt = 4 * 8 + length(state.scoreCaption) + 1 + 4 * 2 + length(state.livesCaption) + 1 + 8 +
                             4 + length(state.healthCaption) + 1 + 4 * 3;
    int32_t savedGlobals = 0;
    std::memcpy(&savedGlobals, good.data() + globalsAt, 4);
    // If the header layout changes, the test stops here instead of overwriting some other word in
    // the cases below.
    ASSERT_EQ(savedGlobals, 2) << "the header layout this test relies on";

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* report;
    };
    // Returns a copy of the good save with one word replaced.
    auto with = [&](size_t at, int32_t value) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // The cuts fall in different parts: 20 bytes end inside the eight leading words, while 200 and
    // 4 bytes are taken off the end. The report is searched for as part of the text, so the short
    // form would match the longer one too.
    const std::vector<Case> cases = {
        {"wrong tag", with(0, 851), "Save game data is corrupt: not a game save"},
        {"another global count", with(globalsAt, 3), "Save game format has changed"},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "Save game data is corrupt"},
        {"cut in the rooms", std::vector<uint8_t>(good.begin(), good.end() - 200), "Save game data is corrupt"},
        {"cut in the input", std::vector<uint8_t>(good.begin(), good.end() - 4), "Save game data is corrupt"},
        {"empty", {}, "Save game data is corrupt"},
    };
    for (const Case& c : cases) {
        // 333 and -7 differ from what was saved, so a load that got part of the way before
        // refusing would show.
        Instance_FindById(SAVE_CAR)->x = 333;
        RValue_Free(Global(0));
        *Global(0) = RValue_MakeReal(-7);
        // An empty vector may have no data pointer to write from, so this case uses a new,
        // unwritten buffer.
        const int32_t buffer = c.bytes.empty() ? NewBuffer() : BufferOf(c.bytes);
        std::string report;
        EXPECT_EQ(Loaded(buffer, &report), 0) << c.what;
        EXPECT_NE(report.find(c.report), std::string::npos) << c.what << ": " << report;
        ASSERT_NE(Instance_FindById(SAVE_CAR), nullptr) << c.what;
        EXPECT_EQ(Instance_FindById(SAVE_CAR)->x, 333) << c.what;
        EXPECT_EQ(Global(0)->val, -7) << c.what;
        // The yard's two instances are still the active ones, so the room was not rebuilt before
        // the refusal.
        EXPECT_EQ(Room_Current()->active.count, 2) << c.what;
        Buffer_Free(buffer);
    }
}

}  // namespace
