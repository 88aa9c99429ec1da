// Start-up fills the hook tables of the lower floors: a hook left at its neutral default would
// quietly switch a working part of the game off.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/instances/Instance_UpHooks.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/startup/Startup_Floor.h"

namespace {

TEST(RunnerHooks, EveryHookTheInstancesAskUpwardsIsFilled) {
    // Every member is one pointer, so the table compares slot by slot whatever hooks it grows.
    constexpr size_t SLOTS = sizeof(InstanceUpHooks) / sizeof(void*);
    static_assert(sizeof(InstanceUpHooks) == SLOTS * sizeof(void*));
    Instance_ResetUpHooks();
    void* defaults[SLOTS];
    std::memcpy(defaults, &Instance_UpHooks(), sizeof defaults);
    Runner_InstallHooks();
    void* filled[SLOTS];
    std::memcpy(filled, &Instance_UpHooks(), sizeof filled);
    for (size_t i = 0; i < SLOTS; ++i) EXPECT_NE(filled[i], defaults[i]) << "hook " << i << " keeps its default";
}

TEST(RunnerHooks, EveryHookPhysicsAsksUpwardsIsFilled) {
    constexpr size_t SLOTS = sizeof(PhysicsUpHooks) / sizeof(void*);
    static_assert(sizeof(PhysicsUpHooks) == SLOTS * sizeof(void*));
    Physics_ResetUpHooks();
    void* defaults[SLOTS];
    std::memcpy(defaults, &Physics_UpHooks(), sizeof defaults);
    Runner_InstallHooks();
    void* filled[SLOTS];
    std::memcpy(filled, &Physics_UpHooks(), sizeof filled);
    for (size_t i = 0; i < SLOTS; ++i) EXPECT_NE(filled[i], defaults[i]) << "hook " << i << " keeps its default";
}

}  // namespace
