/*
 * Keeps the step state that instances share in plain globals behind small accessors: a motion step
 * counter that counts up from 0, one rebuild request spanning two flags, and two mode switches
 * that start off.
 */
#include "runner/instances/Instance_State.h"

namespace {
int64_t g_motionStep = 0;
// Two requests: one for the active list, one for the deactivated list.
bool g_rebuildActive = false;
bool g_rebuildDeactivated = false;
bool g_treeKeepsAll = false;
bool g_integerBox = false;
}  // namespace

int64_t MotionStepCounter_Get() { return g_motionStep; }
void MotionStepCounter_Advance() { ++g_motionStep; }

void InstanceListRebuildRequest_Set() { g_rebuildActive = g_rebuildDeactivated = true; }
// Either flag alone still counts as a pending request.
bool InstanceListRebuildRequest_IsSet() { return g_rebuildActive || g_rebuildDeactivated; }
void InstanceListRebuildRequest_Clear() { g_rebuildActive = g_rebuildDeactivated = false; }

bool CollisionTree_KeepsAllInstances() { return g_treeKeepsAll; }
void CollisionTree_SetKeepsAllInstances(bool keep) { g_treeKeepsAll = keep; }

bool CollisionMode_IntegerBox() { return g_integerBox; }
void CollisionMode_SetIntegerBox(bool on) { g_integerBox = on; }
