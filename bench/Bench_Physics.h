// Shared by the physics benchmarks: a physics built-in called as compiled code calls it, and the
// teardown of a bench room with a world and its instances.
#pragma once

#include <initializer_list>
#include <vector>

#include "runner/instances/physics/Function_Physics.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/physics/Physics_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/sprites/Sprite_Main.h"

namespace bench_physics {

// The physics built-ins are registered on first use.
inline RValue CallBuiltin(const char* name, std::initializer_list<double> arguments, ZKObjectBase* self = nullptr) {
    int32_t id = -1;
    if (!Function_FindId(name, &id)) {
        Physics_RegisterBuiltins();
        Function_FindId(name, &id);
    }
    BuiltinHandler handler = nullptr;
    Function_GetRow(id, nullptr, &handler, nullptr);
    std::vector<RValue> args;
    for (double a : arguments) args.push_back(RValue_MakeReal(a));
    RValue result = RValue_MakeUndefined();
    handler(&result, self, nullptr, int32_t(args.size()), args.data());
    return result;
}

// Frees the instances, the room's world, the objects and sprites a scene made.
inline void FreeScene(CRoom& room, std::vector<CInstance*>& instances) {
    for (CInstance* instance : instances) instance->FreeNow(false);
    instances.clear();
    PhysicsWorld_Destroy(room.physicsWorld);
    room.physicsWorld = nullptr;
    Common_SetCurrentRoom(nullptr);
    ObjectLists_Free();
    Object_FreeAll();
    Sprite_FreeAll();
    InstanceLists_ResetForTest();
}

}  // namespace bench_physics
