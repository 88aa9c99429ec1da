// Set-up shared by the instance subsystem's tests: the runtime's hooks filled as start-up fills
// them, and the instance prototype forgotten whenever the object table is emptied.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/startup/GameOptions.h"
#include "runner/startup/Startup_Floor.h"
#include "tests/runtime/Object_TestSupport.h"

class InstanceObjectFixture : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        Reset();
    }
    void TearDown() override {
        ObjectFixture::TearDown();
        Reset();
    }

    static void Reset() {
        // A game read by an earlier case may have chosen integer boxes; the option outlives games.
        Game_Options().collisionCompatibility = false;
        CollisionMode_SetIntegerBox(false);
        Instance_ResetSharedPrototypeForTest();
        Runtime_ResetHooks();
        Runner_InstallHooks();
        Run_SetMainLoopRunning(false);
    }
};

// The instances a loop over the object (its children's included) or an instance id visits, in its
// order.
inline std::vector<CInstance*> InstancesVisited(int32_t target) {
    std::vector<CInstance*> seen;
    InstanceIterator it;
    for (InstanceIterator_Begin(&it, target, nullptr, nullptr); InstanceIterator_Get(&it) != nullptr;
         InstanceIterator_Next(&it))
        seen.push_back(Instance_FromObject(InstanceIterator_Get(&it)));
    return seen;
}
