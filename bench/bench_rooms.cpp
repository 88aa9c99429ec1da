// Rooms at scale. Instances are made and destroyed the way instance creation and destruction use
// the room (Room_CreateInstance places each on the managed layer of its depth; Room_DestroyInstance
// marks it; the removal of dead instances takes them off), beside a plain C++ loop that allocates
// and frees records of the same size. The room switch goes back and forth between two rooms that
// store 10,000 instances each, as a room change between frames does it: the room that runs ends
// (its events, its played copy released) and the other starts (its played copy made with its
// instances bound to their layer elements, their creation and Room Start events dispatched).
// The collector is off here, so released instances are deleted at once.
// Goals: 100,000 instances made in 50 ms or less, destroyed in 50 ms or less; a room switch with
// 10,000 instances in 20 ms or less.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Object_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Runner_Hooks.h"

namespace {

constexpr int32_t CAR_OBJECT = 2;

class Game {
public:
    Game() {
        Runner_InstallHooks();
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

// The plain loop: records of an instance's size allocated and freed one by one.
void BM_PlainRecordsAllocateFree(benchmark::State& state) {
    struct Record {
        unsigned char bytes[sizeof(CInstance)];
    };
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

}  // namespace
