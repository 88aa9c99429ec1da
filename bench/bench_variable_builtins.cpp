// Variables by name as game code reads them, through the kit's built-in links:
// variable_struct_get(s, "speed") on a struct and variable_instance_get(id, "fuel") on an
// instance, with the names as compiled-code string constants. Beside them, the direct member read
// of the same value (the object's own slot for the id, as compiled code reads a known member) and
// a plain C++ struct member. Every answer is summed and checked.
//
// Then the reads a trail's draw makes: every member of each of many small constructed structs
// (points of six members, made one after another), each struct read once a pass, through the
// kit's member read, beside plain C++ points reached through pointers. What they cost is mostly
// waiting for memory, so the count is past what the caches near the core hold.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runner/instances/Function_Variable.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Variables.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/startup/Startup_Floor.h"

QN_BUILTIN(variable_struct_get);
QN_BUILTIN(variable_instance_get);
// Six members, as a trail's points have.
QN_VARIABLE(pointX);
QN_VARIABLE(pointY);
QN_VARIABLE(pointDirection);
QN_VARIABLE(pointColumnStart);
QN_VARIABLE(pointColumnEnd);
QN_VARIABLE(pointTime);

namespace {

constexpr int32_t CAR_OBJECT = 0;
constexpr int32_t CAR_ID = 100001;
constexpr double SPEED = 3.5, FUEL = 42;

const qn::ConstString SPEED_NAME("speed");
const qn::ConstString FUEL_NAME("fuel");

struct PlainCar {
    double speed;
    double fuel;
};

class Garage {
public:
    Garage() {
        Runner_InstallHooks();
        Object_Add(CAR_OBJECT)->name = "objCar";
        Variable_InitBuiltIns();
        Instance_RegisterBuiltInVariables();
        Intrinsic_RegisterBuiltins();
        Variable_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        Common_SetCurrentRoom(&m_room);
        car = new CInstance(0, 0, CAR_ID, CAR_OBJECT, true);
        m_room.InsertActive(car);
        Instance_RegisterId(car);
        speedId = Variable_GetOrAddId(nullptr, "speed");
        fuelId = Variable_GetOrAddId(nullptr, "fuel");
        const RValue fuel = RValue_MakeReal(FUEL);
        car->SetVariable(fuelId, ARRAY_INDEX_WHOLE, &fuel);
        record = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
        GC_PushTempRoot(record);
        const RValue speed = RValue_MakeReal(SPEED);
        record->SetVariable(speedId, ARRAY_INDEX_WHOLE, &speed);
        recordValue = RValue_MakeObject(record);
    }
    ~Garage() {
        GC_PopTempRoots(1);
        car->FreeNow(false);
        Common_SetCurrentRoom(nullptr);
        Kit_UnlinkAll();
        Function_FreeTable();
        Variable_FreeBuiltIns();
        Object_FreeAll();
        InstanceLists_ResetForTest();
    }

    CInstance* car = nullptr;
    ZKObjectBase* record = nullptr;
    RValue recordValue{};
    int32_t speedId = -1, fuelId = -1;

private:
    CRoom m_room;
};

void BM_KitVariableStructGetByName(benchmark::State& state) {
    Garage garage;
    qn::Value result;
    double sum = 0;
    for (auto _ : state) {
        qn::Call(builtin_variable_struct_get, nullptr, nullptr, result, garage.recordValue, SPEED_NAME);
        sum += result.Get().val;
    }
    if (sum != SPEED * double(state.iterations())) state.SkipWithError("wrong value");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitVariableStructGetByName);

void BM_KitVariableInstanceGetByName(benchmark::State& state) {
    Garage garage;
    qn::Value result;
    double sum = 0;
    for (auto _ : state) {
        qn::Call(builtin_variable_instance_get, nullptr, nullptr, result, double(CAR_ID), FUEL_NAME);
        sum += result.Get().val;
    }
    if (sum != FUEL * double(state.iterations())) state.SkipWithError("wrong value");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KitVariableInstanceGetByName);

// The member read compiled code does for a name it knows: the object's own slot for the id.
void BM_DirectMemberRead(benchmark::State& state) {
    Garage garage;
    double sum = 0;
    for (auto _ : state) {
        ZKObjectBase* record = garage.record;
        benchmark::DoNotOptimize(record);
        sum += record->FindOwnSlot(garage.speedId)->val;
    }
    if (sum != SPEED * double(state.iterations())) state.SkipWithError("wrong value");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectMemberRead);

void BM_PlainStructMemberRead(benchmark::State& state) {
    PlainCar car{SPEED, FUEL};
    double sum = 0;
    for (auto _ : state) {
        PlainCar* p = &car;
        benchmark::DoNotOptimize(p);
        sum += p->speed;
    }
    if (sum != SPEED * double(state.iterations())) state.SkipWithError("wrong value");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainStructMemberRead);

constexpr int32_t POINTS = 40000;

// A point's members in the order its constructor sets them; member k of point i holds i + k.
const qn::VariableLink* const POINT_MEMBERS[] = {&var_pointX,           &var_pointY,         &var_pointDirection,
                                                 &var_pointColumnStart, &var_pointColumnEnd, &var_pointTime};
constexpr int32_t POINT_MEMBER_COUNT = 6;
constexpr double PointSum() {
    double sum = 0;
    for (int32_t i = 0; i < POINTS; ++i) sum += POINT_MEMBER_COUNT * double(i) + 15;
    return sum;
}

void BM_KitMemberReadsOfManyPoints(benchmark::State& state) {
    Garage garage;
    std::vector<qn::Value> points;
    points.reserve(POINTS);
    for (int32_t i = 0; i < POINTS; ++i) {
        points.push_back(qn::NewStruct());
        for (int32_t k = 0; k < POINT_MEMBER_COUNT; ++k) qn::SetMember(points.back(), *POINT_MEMBERS[k], double(i + k));
    }
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const qn::Value& point : points)
            for (const qn::VariableLink* member : POINT_MEMBERS) sum += RValue_ToReal(qn::Member(point, *member).Ptr());
        benchmark::DoNotOptimize(sum);
    }
    if (sum != PointSum()) state.SkipWithError("wrong sum");
    state.SetItemsProcessed(state.iterations() * POINTS * POINT_MEMBER_COUNT);
}
BENCHMARK(BM_KitMemberReadsOfManyPoints)->Unit(benchmark::kMicrosecond);

struct PlainPoint {
    double members[POINT_MEMBER_COUNT];
};

void BM_PlainMemberReadsOfManyPoints(benchmark::State& state) {
    std::vector<PlainPoint*> points;
    points.reserve(POINTS);
    for (int32_t i = 0; i < POINTS; ++i) {
        points.push_back(new PlainPoint);
        for (int32_t k = 0; k < POINT_MEMBER_COUNT; ++k) points.back()->members[k] = double(i + k);
    }
    double sum = 0;
    for (auto _ : state) {
        sum = 0;
        for (const PlainPoint* point : points)
            for (double member : point->members) sum += member;
        benchmark::DoNotOptimize(sum);
    }
    for (PlainPoint* point : points) delete point;
    if (sum != PointSum()) state.SkipWithError("wrong sum");
    state.SetItemsProcessed(state.iterations() * POINTS * POINT_MEMBER_COUNT);
}
BENCHMARK(BM_PlainMemberReadsOfManyPoints)->Unit(benchmark::kMicrosecond);

}  // namespace
