// Rooms at scale. Instances are made and destroyed the way instance creation and destruction use
// the room (Room_CreateInstance places each on the managed layer of its depth; Room_DestroyInstance
// marks it; the removal of dead instances takes them off), beside a plain C++ loop that allocates
// and frees records of the same size. The room switch goes back and forth between two rooms that
// store 10,000 instances each, as a room change between frames does it: the room that runs ends
// (its events, its played copy released) and the other starts (its played copy made with its
// instances bound to their layer elements, their creation and Room Start events dispatched).
// The collector is off here, so released instances are deleted at once.
// The goal's case goes through the game's own doors: instance_create_depth and instance_destroy
// (Instance_CreateDepth, Instance_Destroy) on an object loaded from a data file whose Create and
// Destroy events are compiled functions with empty bodies (they only count their calls), then the
// removal of the dead instances; the room-level loops without events stay beside them.
// Goals: 100,000 instances made in 50 ms or less, destroyed in 50 ms or less; a room switch with
// 10,000 instances in 20 ms or less.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Startup_Floor.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr int32_t CAR_OBJECT = 2;

class Game {
public:
    Game() {
        Runner_InstallHooks();
        MemoryManager_EnablePools();  // as start-up leaves the manager
        Object_Add(CAR_OBJECT)->name = "objCar";
        Game_Header().version2 = true;
        // Released instances are deleted at once rather than left for a collection that these
        // loops never run.
        GC_SetOn(false);
    }
    ~Game() {
        Room_FreeAll();
        Object_FreeAll();
        InstanceLists_ResetForTest();
        Layer_ResetForTest();
        Game_Header().version2 = false;
        GC_SetOn(true);
    }
};

void CreateAll(CRoom* room, int32_t count, std::vector<CInstance*>* made) {
    for (int32_t i = 0; i < count; ++i) made->push_back(Room_CreateInstance(room, float(i), 0, 0, CAR_OBJECT));
}

void DestroyAll(CRoom* room, std::vector<CInstance*>* made) {
    for (CInstance* instance : *made) Room_DestroyInstance(instance);
    room->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    made->clear();
}

void BM_RoomCreateInstances(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Game game;
    CRoom room;
    Common_SetCurrentRoom(&room);
    std::vector<CInstance*> made;
    made.reserve(size_t(count));
    for (auto _ : state) {
        CreateAll(&room, count, &made);
        state.PauseTiming();
        benchmark::DoNotOptimize(room.active.count);
        DestroyAll(&room, &made);
        state.ResumeTiming();
    }
    Common_SetCurrentRoom(nullptr);
}
BENCHMARK(BM_RoomCreateInstances)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RoomDestroyInstances(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Game game;
    CRoom room;
    Common_SetCurrentRoom(&room);
    std::vector<CInstance*> made;
    made.reserve(size_t(count));
    for (auto _ : state) {
        state.PauseTiming();
        CreateAll(&room, count, &made);
        state.ResumeTiming();
        DestroyAll(&room, &made);
        benchmark::DoNotOptimize(room.active.count);
    }
    Common_SetCurrentRoom(nullptr);
}
BENCHMARK(BM_RoomDestroyInstances)->Arg(100000)->Unit(benchmark::kMillisecond);

struct Record {
    unsigned char bytes[sizeof(CInstance)];
};

// The plain loop: records of an instance's size allocated and freed one by one. The system heap
// gives a round's worth of freed memory back, so each round may fault its pages in again.
void BM_PlainRecordsAllocateFree(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    std::vector<std::unique_ptr<Record>> made;
    made.reserve(size_t(count));
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) {
            made.push_back(std::make_unique<Record>());
            made.back()->bytes[0] = uint8_t(i);
        }
        benchmark::DoNotOptimize(made.back()->bytes[0]);
        made.clear();
    }
}
BENCHMARK(BM_PlainRecordsAllocateFree)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor: the same records cleared and written in place in memory kept from round to round.
void BM_PlainRecordsInKeptMemory(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    std::vector<Record> records(static_cast<size_t>(count));
    for (auto _ : state) {
        for (int32_t i = 0; i < count; ++i) {
            records[size_t(i)] = Record();
            records[size_t(i)].bytes[0] = uint8_t(i);
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainRecordsInKeptMemory)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RoomSwitch(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Game game;
    int32_t rooms[2];
    for (int32_t& index : rooms) {
        index = Room_Add();
        CRoom* stored = Room_Get(index);
        for (int32_t i = 0; i < count; ++i) stored->AddStoredInstance(float(i % 640), float(i / 640), CAR_OBJECT);
    }
    Room_Start(rooms[0], true);
    int32_t next = 1;
    for (auto _ : state) {
        // Room end of the room that runs (Room End to every instance, its copy dropped), then room
        // start of the other (its copy made with its instances, Create and Room Start to each).
        Room_Switch(rooms[next]);
        next ^= 1;
        benchmark::DoNotOptimize(Room_Current()->active.count);
    }
    Run_GameEnd();
}
BENCHMARK(BM_RoomSwitch)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---- creation and destruction with events ----

int64_t g_creates = 0;
int64_t g_destroys = 0;

// The car's Create and Destroy events: empty bodies apart from the counts that prove they ran.
void qnl_Object_benchCar_Create_0(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_benchCar_Create_0", self);
    ++g_creates;
}
QN_REGISTER(qnl_Object_benchCar_Create_0);
void qnl_Object_benchCar_Destroy_0(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_benchCar_Destroy_0", self);
    ++g_destroys;
}
QN_REGISTER(qnl_Object_benchCar_Destroy_0);

// A loaded game whose one object has the two events, and a current room to make its instances in.
class LoadedGame {
public:
    LoadedGame() {
        Runner_InstallHooks();
        MemoryManager_EnablePools();  // as start-up leaves the manager
        DataFileDesc d;
        DataFileObject car{"objBenchCar"};
        car.events = {{0, 0, "qnl_Object_benchCar_Create_0"}, {1, 0, "qnl_Object_benchCar_Destroy_0"}};
        d.objects.push_back(car);
        m_image = DataFile_Write(d, nullptr);
        GameData_ReadHeaders(m_image.data(), m_image.size());
        GameData_ProcessChunks(m_image.data(), m_image.size());
        GC_SetOn(false);
        Common_SetCurrentRoom(&room);
    }
    ~LoadedGame() {
        Common_SetCurrentRoom(nullptr);
        room.Reset();
        Object_FreeAll();
        Script_FreeAll();
        Kit_UnlinkAll();
        Code_FreeEntries();
        Function_FreeTable();
        Variable_FreeBuiltIns();
        GameData_Reset();
        InstanceLists_ResetForTest();
        Layer_ResetForTest();
        GC_SetOn(true);
    }

    CRoom room;

private:
    std::vector<uint8_t> m_image;
};

void CreateWithEvents(int32_t count, std::vector<CInstance*>* made) {
    for (int32_t i = 0; i < count; ++i) made->push_back(Instance_CreateDepth(0, float(i), 0, 0));
}

void DestroyWithEvents(CRoom* room, std::vector<CInstance*>* made) {
    for (CInstance* instance : *made) Instance_Destroy(instance);
    room->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    made->clear();
}

void CheckEvents(benchmark::State& state, int64_t rounds) {
    const int64_t expected = rounds * state.range(0);
    if (g_creates != expected || g_destroys != expected) state.SkipWithError("an event did not run once per instance");
    benchmark::DoNotOptimize(g_creates + g_destroys);
}

void BM_InstanceCreateWithEvents(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    LoadedGame game;
    std::vector<CInstance*> made;
    made.reserve(size_t(count));
    g_creates = g_destroys = 0;
    for (auto _ : state) {
        CreateWithEvents(count, &made);
        state.PauseTiming();
        if (game.room.active.count != count) state.SkipWithError("not every instance was made");
        DestroyWithEvents(&game.room, &made);
        state.ResumeTiming();
    }
    CheckEvents(state, int64_t(state.iterations()));
}
BENCHMARK(BM_InstanceCreateWithEvents)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_InstanceDestroyWithEvents(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    LoadedGame game;
    std::vector<CInstance*> made;
    made.reserve(size_t(count));
    g_creates = g_destroys = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CreateWithEvents(count, &made);
        state.ResumeTiming();
        DestroyWithEvents(&game.room, &made);
        if (game.room.active.count != 0) state.SkipWithError("not every instance was removed");
    }
    CheckEvents(state, int64_t(state.iterations()));
}
BENCHMARK(BM_InstanceDestroyWithEvents)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
