// A fixture for variable-access tests: a room list, object records (a vehicle parent with car and
// truck children) and helpers that make instances in the room, plus two instance built-ins ("x"
// read-write, "fps" read-only).
#pragma once

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_WithSet.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Names.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/Object_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

constexpr int32_t VEHICLE_OBJECT = 1;
constexpr int32_t CAR_OBJECT = 2;
constexpr int32_t TRUCK_OBJECT = 3;
constexpr int32_t EMPTY_OBJECT = 7;

// x is a float in the instance and becomes a real here. The getter and setter both return true
// whatever the value.
inline bool GetX(ZKObjectBase* object, int32_t, RValue* result) {
    *result = RValue_MakeReal(Instance_FromObject(object)->x);
    return true;
}
inline bool SetX(ZKObjectBase* object, int32_t, RValue* value) {
    // Reads val directly with no conversion, so the value has to hold a real. The cast narrows it
    // to float, so 0.1 reads back slightly changed.
    Instance_FromObject(object)->x = float(value->val);
    return true;
}
inline bool GetFps(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(60);
    return true;
}

class VariableFixture : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        // The tables are emptied before anything is registered, so leftovers from an earlier test
        // can't clash with the four objects and two built-ins added below.
        ResetWorld();
        Room_SetCurrentInstanceList(&m_room);
        for (auto [index, name, parent] : {std::tuple{VEHICLE_OBJECT, "objVehicle", -1},
                                           std::tuple{CAR_OBJECT, "objCar", VEHICLE_OBJECT},
                                           std::tuple{TRUCK_OBJECT, "objTruck", VEHICLE_OBJECT},
                                           std::tuple{EMPTY_OBJECT, "objGhost", -1}}) {
            CObject* object = Object_Add(index);
            object->name = name;
            object->parentIndex = parent;
            Object_SetName(index, name);
        }
        // The returned slots are kept for tests that address a built-in by number. Passing nullptr
        // as the setter is what makes "fps" read-only.
        m_x = Variable_RegisterBuiltIn("x", GetX, SetX);
        m_fps = Variable_RegisterBuiltIn("fps", GetFps, nullptr);
        Variable_MarkInstanceBuiltIns();
    }

    void TearDown() override {
        InstanceObjectFixture::TearDown();  // frees the instances while their objects exist
        Room_SetCurrentInstanceList(nullptr);
        ResetWorld();
    }

    // Runs at both ends of a test because these tables are global and outlive the fixture object.
    static void ResetWorld() {
        Object_FreeAll();
        Object_ClearNames();
        InstanceLists_ResetForTest();
        Variable_FreeBuiltIns();
        WithSet_Clear();
        Rollback_ResetGuard();
        Variable_ClearNotFound();
        Array_ClearIndexError();
    }

    // A new instance at the end of the room's list.
    CInstance* AddInstance(int32_t objectIndex, int32_t id) {
        auto* instance = new CInstance(0, 0, id, objectIndex, true);
        // The depth is set before RelinkToRoom so the instance is placed by it. The size is read
        // before push_back, so three calls give depths 0, -1 and -2.
        instance->depth = -float(m_instances.size());
        instance->RelinkToRoom();
        Instance_RegisterId(instance);
        m_instances.push_back(instance);
        return instance;
    }

    void SetMember(ZKObjectBase* object, const char* name, double value) {
        RValue v = RValue_MakeReal(value);
        // A failed ASSERT here leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(object->SetVariable(Id(name), ARRAY_INDEX_WHOLE, &v));
    }

    // The whole member read through Variable_GetOnObject; NaN when the read fails or is no real.
    static double MemberOf(ZKObjectBase* object, const char* name) {
        HeldValue v;
        // NaN equals nothing, not even itself, so a failed read makes any equality check on the
        // result fail too.
        if (!Variable_GetOnObject(object, Id(name), ARRAY_INDEX_WHOLE, &v.value) || RValue_Kind(&v.value) != VALUE_REAL)
            return std::nan("");
        return v.value.val;
    }

    // The global current list points at this member, so TearDown must detach it before the fixture
    // is destroyed.
    RoomInstanceList m_room;
    std::vector<CInstance*> m_instances;
    int32_t m_x = -1;
    int32_t m_fps = -1;
};
