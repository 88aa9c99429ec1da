// Saved games from outside (game_load of a file the player may have edited, game_load_buffer of
// bytes from anywhere): read into a running game of two rooms, instances and globals. A save that
// is refused leaves the game as it was; one that loads replaces it, so the game is started again
// before the next input.
#include <cstdio>
#include <cstdlib>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Room_Target.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Game_Save.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

std::vector<uint8_t> g_image;

DataFileInstance Placed(const char* object, int32_t id, float x) {
    DataFileInstance instance;
    instance.object = object;
    instance.id = id;
    instance.x = x;
    instance.layer = "Instances";
    return instance;
}

DataFileDesc Game() {
    DataFileDesc d;
    d.gameName = "quennet-fuzz";
    DataFileObject car;
    car.name = "sv_car";
    DataFileObject van = car;
    van.name = "sv_van";
    van.parent = "sv_car";
    van.persistent = true;
    d.objects = {car, van};
    DataFileLayer layer;
    layer.name = "Instances";
    layer.depth = 100;
    DataFileRoom yard;
    yard.name = "rm_yard";
    yard.layers = {layer};
    yard.instances = {Placed("sv_car", 100001, 10), Placed("sv_van", 100002, 20)};
    DataFileRoom road = yard;
    road.name = "rm_road";
    road.persistent = true;
    road.instances = {Placed("sv_car", 100003, 30)};
    d.rooms = {yard, road};
    return d;
}

void StartGame() {
    if (!GameData_ReadHeaders(g_image.data(), g_image.size()) ||
        GameData_ProcessChunks(g_image.data(), g_image.size()) != LoadStatus::Ok) {
        std::fprintf(stderr, "the save target's game does not load\n");
        std::exit(2);
    }
    Variable_AddGlobalName("money");
    Variable_AddGlobalName("name");
    Run_GameStart();
}

void EndGame() {
    GameSave_ClearQueue();
    Run_GameEnd();
    Fuzz_ResetGame();
}

std::vector<uint8_t> Saved() {
    IBuffer buffer(64, BUFFER_GROW, 1);
    GameSave_Write(&buffer);
    return std::vector<uint8_t>(buffer.m_data, buffer.m_data + buffer.m_usedSize);
}

// Globals of each kind a save stores, the score and a moved instance.
void Change() {
    RValue* money = Variable_GlobalObject()->GetVarSlot(0);
    RValue_Free(money);
    *money = RValue_MakeReal(1250.5);
    RValue* name = Variable_GlobalObject()->GetVarSlot(1);
    RValue_Free(name);
    RValue_InitString(name, "Kestra");
    Common_State().score = 77;
    if (CInstance* car = Instance_FindById(100001)) car->x = 400;
}

}  // namespace

void FuzzTarget_SetUp() {
    std::string error;
    g_image = DataFile_Write(Game(), &error);
    if (g_image.empty()) {
        std::fprintf(stderr, "the save target's game: %s\n", error.c_str());
        std::exit(2);
    }
    StartGame();
}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("start.sav", Saved());
    Change();
    seeds.Add("changed.sav", Saved());
    RoomTarget = 1;
    Run_HandleRoomChange();
    seeds.Add("second-room.sav", Saved());
    EndGame();
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    IBuffer buffer(int32_t(size), BUFFER_FIXED, 1);
    if (size > 0) buffer.WriteBlock(data, 1, int32_t(size));
    const bool loaded = GameSave_Read(&buffer);
    Error_ResetForTest();
    if (loaded) {
        EndGame();
        StartGame();
    }
}
