// Saved game states at the size a rollback session keeps one per frame: a room of 1,000 managed
// instances with 20 variables each (15 reals, 2 strings, an array of four reals, one of 100 shared
// structs of three members, a reference to another instance), saved into a block (in the buffer
// of the frame before, as a session reuses it) and restored from it as the session does, beside a plain loop that copies the same numbers and
// texts out of plain records into a byte vector and back.
// Goal: saving and restoring each 2 ms or less.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/rollback/state/Rollback_StateRestore.h"
#include "runner/rollback/state/Rollback_StateWriter.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Startup_Floor.h"

namespace {

constexpr int32_t CAR_OBJECT = 2;
constexpr int32_t INSTANCES = 1000;
constexpr int32_t REALS = 15;
constexpr int32_t SHARED_STRUCTS = 100;
constexpr int32_t ARRAY_LENGTH = 4;

int32_t VariableId(const std::string& name) { return Variable_GetOrAddId(nullptr, name.c_str()); }

void SetMember(ZKObjectBase* object, const std::string& name, RValue value) {
    object->SetVariable(VariableId(name), ARRAY_INDEX_WHOLE, &value);
    RValue_Free(&value);
}

RValue Text(const std::string& text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text.c_str());
    return v;
}

// The room, its instances and their variables, made once per benchmark.
class SavedRoom {
public:
    SavedRoom() {
        Runner_InstallHooks();
        MemoryManager_EnablePools();  // as start-up leaves the manager
        Object_Add(CAR_OBJECT)->name = "objCar";
        Object_FindByIndex(CAR_OBJECT)->flags |= OBJECT_MANAGED;
        Game_Header().version2 = true;
        // No game runs to root the room's instances for the collector; the structs a restore
        // replaces are left to the end.
        GC_SetOn(false);
        Common_SetCurrentRoom(&room);
        std::vector<ZKObjectBase*> shared;
        for (int32_t s = 0; s < SHARED_STRUCTS; ++s) {
            RValue made;
            RValue_CreateStruct(&made);
            Struct_InitPlainObject(&made);
            SetMember(made.pObj, "hp", RValue_MakeReal(s));
            SetMember(made.pObj, "armour", RValue_MakeReal(s * 0.5));
            SetMember(made.pObj, "label", Text("gear" + std::to_string(s)));
            shared.push_back(made.pObj);
        }
        std::vector<CInstance*> made;
        for (int32_t i = 0; i < INSTANCES; ++i) made.push_back(Room_CreateInstance(&room, float(i), 0, 0, CAR_OBJECT));
        for (int32_t i = 0; i < INSTANCES; ++i) {
            CInstance* car = made[size_t(i)];
            for (int32_t r = 0; r < REALS; ++r) SetMember(car, "r" + std::to_string(r), RValue_MakeReal(i * 0.25 + r));
            SetMember(car, "name", Text("car" + std::to_string(i)));
            SetMember(car, "route", Text("north"));
            RValue list = RValue_MakeUndefined();
            list.kind = VALUE_ARRAY;
            list.pArray = Array_Create();
            Array_Grow(list.pArray, ARRAY_LENGTH);
            for (int32_t e = 0; e < ARRAY_LENGTH; ++e) *list.pArray->ElementAt(e) = RValue_MakeReal(e);
            SetMember(car, "stops", list);
            SetMember(car, "gear", RValue_MakeObject(shared[size_t(i % SHARED_STRUCTS)]));
            SetMember(car, "partner", Instance_RefValue(made[size_t((i + 1) % INSTANCES)]->id));
        }
    }
    ~SavedRoom() {
        Common_SetCurrentRoom(nullptr);
        room.Reset();
        Object_FreeAll();
        Game_Header().version2 = false;
        GC_SetOn(true);
    }

    // One block as the session writes it: the frame number, then the instance section.
    void Save(StateBuffer& out, std::vector<uint8_t>* ids) {
        int32_t count = 0;
        out.U64(1);
        RollbackState_Write(out, ids, &count);
    }

    CRoom room;
};

void BM_RollbackSaveRoom(benchmark::State& state) {
    SavedRoom saved;
    StateBuffer out;
    std::vector<uint8_t> ids;
    size_t bytes = 0;
    for (auto _ : state) {
        saved.Save(out, &ids);
        bytes = out.Size();
        benchmark::DoNotOptimize(out.Data()[bytes - 1]);
        out.Clear();
    }
    state.counters["block_bytes"] = double(bytes);
    if (ids.size() != 4 + 4 * size_t(INSTANCES)) state.SkipWithError("not every instance was saved");
}
BENCHMARK(BM_RollbackSaveRoom)->Unit(benchmark::kMillisecond);

void BM_RollbackRestoreRoom(benchmark::State& state) {
    SavedRoom saved;
    StateBuffer out;
    std::vector<uint8_t> ids;
    saved.Save(out, &ids);
    const std::vector<uint8_t> block = out.Take();
    bool restored = true;
    for (auto _ : state) {
        StateCursor in(block.data(), block.size());
        uint64_t frame = 0;
        in.U64(&frame);
        restored = RollbackState_Restore(in, ids.data(), ids.size(), int64_t(frame)) && restored;
        benchmark::DoNotOptimize(saved.room.active.count);
    }
    if (!restored || saved.room.active.count != INSTANCES) return state.SkipWithError("the restore did not take");
    const RValue* partner = saved.room.active.head->FindOwnSlot(VariableId("partner"));
    if (partner == nullptr || RValue_Kind(partner) != VALUE_REF) state.SkipWithError("the references did not come back");
}
BENCHMARK(BM_RollbackRestoreRoom)->Unit(benchmark::kMillisecond);

// The plain loop: the same numbers and texts in plain records, copied into a byte vector and
// back, without value kinds, sharing or references.
struct PlainNumbers {
    float fields[49] = {};  // an instance record's fixed part in 4-byte items
    double reals[REALS + ARRAY_LENGTH] = {};
    int32_t gear = 0, partner = 0;
};
struct PlainCar {
    PlainNumbers numbers;
    std::string name, route;
};

void PutText(std::vector<uint8_t>& bytes, const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

size_t TakeText(const std::vector<uint8_t>& bytes, size_t at, std::string* text) {
    text->assign(reinterpret_cast<const char*>(&bytes[at]));
    return at + text->size() + 1;
}

void BM_PlainRecordsCopyOutAndBack(benchmark::State& state) {
    std::vector<PlainCar> cars(INSTANCES);
    for (int32_t i = 0; i < INSTANCES; ++i) {
        cars[size_t(i)].name = "car" + std::to_string(i);
        cars[size_t(i)].route = "north";
        for (double& r : cars[size_t(i)].numbers.reals) r = i * 0.25;
    }
    std::vector<uint8_t> bytes;
    double check = 0;
    for (auto _ : state) {
        bytes.clear();
        for (const PlainCar& car : cars) {
            const auto* p = reinterpret_cast<const uint8_t*>(&car.numbers);
            bytes.insert(bytes.end(), p, p + sizeof car.numbers);
            PutText(bytes, car.name);
            PutText(bytes, car.route);
        }
        size_t at = 0;
        for (PlainCar& car : cars) {
            std::memcpy(&car.numbers, &bytes[at], sizeof car.numbers);
            at = TakeText(bytes, at + sizeof car.numbers, &car.name);
            at = TakeText(bytes, at, &car.route);
        }
        check += cars.back().numbers.reals[0] + double(bytes.size());
    }
    benchmark::DoNotOptimize(check);
}
BENCHMARK(BM_PlainRecordsCopyOutAndBack)->Unit(benchmark::kMillisecond);

}  // namespace
