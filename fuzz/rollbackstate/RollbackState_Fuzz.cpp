// Saved game states from a rollback peer: the instance-id list and the block, checked and restored
// into a running room of three managed instances whose variables reach every kind the format
// carries (shared and self-holding structs, nested arrays, a bound method, a curve, references),
// then read apart from the room, compared with the room's own state and read as a single value.
//
// An input is a u32 length, that many bytes of id list, then the block (frame number first). A
// refused state must leave the room as it was: the target saves the room again and stops the run
// when anything moved. An accepted one replaces the room: the started room's state is restored
// over it (which also removes the variables the accepted one added), the room must then hold as
// many instances as it started with, and the game starts again only when it saves other than it
// started.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/rollback/state/Rollback_StateDiff.h"
#include "runner/rollback/state/Rollback_StateRestore.h"
#include "runner/rollback/state/Rollback_StateWriter.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sequences/AnimCurve.h"
#include "runner/startup/GameData.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr int32_t CAR = 100001, CRATE = 100002, VAN = 100003;

std::vector<uint8_t> g_image;
struct Saved {
    std::vector<uint8_t> block;  // frame number first
    std::vector<uint8_t> ids;
};
Saved g_started;  // the room as the game started
int32_t g_startedCount = 0;  // the instances in its room, unmanaged ones too
DummyConsole g_quiet;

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
    car.name = "rb_car";
    car.managed = true;
    DataFileObject crate = car;
    crate.name = "rb_crate";
    DataFileObject scenery;
    scenery.name = "rb_scenery";  // not managed: never in a state
    d.objects = {car, crate, scenery};
    DataFileLayer layer;
    layer.name = "Instances";
    layer.depth = 100;
    DataFileRoom yard;
    yard.name = "rm_yard";
    yard.layers = {layer};
    yard.instances = {Placed("rb_car", CAR, 10), Placed("rb_crate", CRATE, 20), Placed("rb_car", VAN, 30),
                      Placed("rb_scenery", 100004, 40)};
    d.rooms = {yard};
    return d;
}

void Set(ZKObjectBase* object, const char* name, RValue value) {
    object->SetVariable(Variable_GetOrAddId(nullptr, name), ARRAY_INDEX_WHOLE, &value);
    RValue_Free(&value);
}

RValue Text(const char* text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

RValue Array(std::initializer_list<RValue> elements) {
    RValue v = RValue_MakeUndefined();
    v.kind = VALUE_ARRAY;
    v.pArray = Array_Create();
    Array_Grow(v.pArray, int32_t(elements.size()));
    int32_t i = 0;
    for (RValue e : elements) {
        RValue_Assign(v.pArray->ElementAt(i++), &e);
        RValue_Free(&e);
    }
    return v;
}

ZKObjectBase* PlainStruct() {
    RValue v;
    RValue_CreateStruct(&v);
    Struct_InitPlainObject(&v);
    return v.pObj;
}

void Nothing(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {}

// The variables of the three instances.
void FillRoom() {
    CInstance* car = Instance_FindById(CAR);
    CInstance* crate = Instance_FindById(CRATE);
    CInstance* van = Instance_FindById(VAN);
    ZKObjectBase* shared = PlainStruct();
    Set(shared, "me", RValue_MakeObject(shared));
    Set(shared, "hp", RValue_MakeReal(7));
    Set(shared, "name", Text("shared"));
    Function_Add("rb_fuzz_nothing", Nothing, 0);
    int32_t row = -1;
    Function_FindId("rb_fuzz_nothing", &row);
    RValue method = RValue_MakeUndefined();
    Method_CreateFromId(&method, row);
    Method_FromValue(&method)->m_boundSelf = RValue_MakeObject(shared);
    CAnimCurve* curve = AnimCurveManager_Create();
    auto* channel = new CAnimCurveChannel();
    channel->SetPoints({new CCurvePoint(), new CCurvePoint()});
    curve->SetChannels({channel});

    Set(car, "fuel", RValue_MakeReal(5.5));
    Set(car, "name", Text("courier"));
    Set(car, "shared", RValue_MakeObject(shared));
    Set(car, "stops", Array({RValue_MakeReal(1), Array({Text("north"), RValue_MakeInt32(3)}),
                             RValue_MakeObject(shared), Instance_RefValue(crate->id)}));
    Set(car, "method", method);
    Set(car, "curve", RValue_MakeObject(curve));
    Set(car, "self", RValue_MakeObject(car));
    Set(crate, "shared", RValue_MakeObject(shared));
    Set(crate, "owner", RValue_MakeObject(car));
    Set(crate, "partner", Instance_RefValue(van->id));
    Set(crate, "flag", RValue_MakeBool(true));
    Set(crate, "big", RValue_MakeInt64(int64_t(1) << 50));
    Set(crate, "none", RValue_MakeUndefined());
    Set(van, "empty", Array({}));
    Set(van, "route", Text("south"));
}

Saved SaveRoom(uint64_t frame) {
    Saved saved;
    StateBuffer out;
    out.U64(frame);
    int32_t count = 0;
    RollbackState_Write(out, &saved.ids, &count);
    saved.block = out.Take();
    return saved;
}

void StartGame() {
    if (!GameData_ReadHeaders(g_image.data(), g_image.size()) ||
        GameData_ProcessChunks(g_image.data(), g_image.size()) != LoadStatus::Ok) {
        std::fprintf(stderr, "the rollback target's game does not load\n");
        std::exit(2);
    }
    Run_GameStart();
    FillRoom();
    // Variable ids are handed out afresh by each start: the state is the one of this start.
    g_started = SaveRoom(1);
    g_startedCount = Room_CurrentInstanceList()->count;
}

void EndGame() {
    Run_GameEnd();
    AnimCurveManager_Clear();
    Fuzz_ResetGame();
}

std::vector<uint8_t> Input(const Saved& saved) {
    std::vector<uint8_t> input(4);
    const uint32_t length = uint32_t(saved.ids.size());
    std::memcpy(input.data(), &length, 4);
    input.insert(input.end(), saved.ids.begin(), saved.ids.end());
    input.insert(input.end(), saved.block.begin(), saved.block.end());
    return input;
}

// The readers that change nothing: the detached read, the difference report and the single value.
void ReadApart(const uint8_t* block, size_t size) {
    if (size >= 8) {
        StateCursor in(block + 8, size - 8);
        std::vector<CInstance*> detached;
        std::string error;
        RollbackState_ReadInstancesDetached(in, &detached, &error);
        RollbackState_FreeDetached(&detached);
    }
    StateDiff(&g_quiet).Run(g_started.block.data(), g_started.block.size(), block, size);
    RValue value = RValue_MakeUndefined();
    std::string error;
    if (size >= 8) RollbackState_ReadSingleValue(block + 8, size - 8, &value, &error);
    RValue_Free(&value);
}

// Everything the input made and nothing holds is collected, so that no input's objects outlive
// it (the curves a state brings back leave the curve table with them).
void FreeWhatTheInputMade() { Fuzz_FreeObjects(); }

}  // namespace

void FuzzTarget_SetUp() {
    std::string error;
    g_image = DataFile_Write(Game(), &error);
    if (g_image.empty()) {
        std::fprintf(stderr, "the rollback target's game: %s\n", error.c_str());
        std::exit(2);
    }
    StartGame();
}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("room.state", Input(SaveRoom(1)));
    // Moved, one instance gone and one made since: the restore destroys, makes again and moves.
    Instance_FindById(CAR)->x = 400;
    Set(Instance_FindById(VAN), "route", Text("west"));
    Instance_Destroy(Instance_FindById(CRATE));
    seeds.Add("changed.state", Input(SaveRoom(2)));
    Saved empty;
    StateBuffer out;
    out.U64(3);
    out.S32(0);
    empty.block = out.Take();
    empty.ids = {0, 0, 0, 0};
    seeds.Add("empty.state", Input(empty));
    EndGame();
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    uint32_t claimed = 0;
    if (size >= 4) std::memcpy(&claimed, data, 4);
    const size_t start = std::min<size_t>(4, size);
    const size_t listSize = std::min<size_t>(claimed, size - start);
    const uint8_t* ids = data + start;
    const uint8_t* block = ids + listSize;
    const size_t blockSize = size - start - listSize;
    ReadApart(block, blockSize);

    const std::vector<uint8_t> before = SaveRoom(1).block;
    StateCursor in(block, blockSize);
    uint64_t frame = 0;
    Error_SetSuppressed(true);
    const bool restored = in.U64(&frame) && RollbackState_Restore(in, ids, listSize, int64_t(frame));
    Error_SetSuppressed(false);
    Error_ResetForTest();
    if (!restored) {
        const std::vector<uint8_t> now = SaveRoom(1).block;
        if (now != before) {
            size_t at = 0;
            while (at < now.size() && at < before.size() && now[at] == before[at]) ++at;
            std::fprintf(stderr, "a refused state changed the room: its state differs from byte %zu of %zu\n", at,
                         before.size());
            std::abort();
        }
        FreeWhatTheInputMade();
        return;
    }
    // The restored room saves again, and the started room's state brings it back.
    SaveRoom(frame);
    Error_SetSuppressed(true);
    StateCursor started(g_started.block.data() + 8, g_started.block.size() - 8);
    const bool back = RollbackState_Restore(started, g_started.ids.data(), g_started.ids.size(), 1);
    Error_SetSuppressed(false);
    Error_ResetForTest();
    if (!back) {
        std::fprintf(stderr, "the started room's state no longer restores\n");
        std::abort();
    }
    Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    // Every instance an accepted state made is one the started state takes away again.
    if (Room_CurrentInstanceList()->count != g_startedCount) {
        std::fprintf(stderr, "the room holds %d instances once the started state is back, not %d\n",
                     Room_CurrentInstanceList()->count, g_startedCount);
        std::abort();
    }
    // Anything the started state does not put back: the game starts again. What the input
    // made is garbage either way.
    if (SaveRoom(1).block != g_started.block) {
        EndGame();
        StartGame();
    }
    FreeWhatTheInputMade();
}
