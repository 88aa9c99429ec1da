// The step: the game-logic half of a frame.
//
// Run_Step moves every instance through the phases of one frame in a fixed order: previous
// positions and animation, the room's layer elements, begin step, networking replies, timelines,
// time sources, alarms, keyboard, joystick and mouse events, step, broadcast messages, motion,
// outside-room and boundary events, HTTP replies, collisions, end step and particles. After each
// phase the pending instance lists are applied (UpdateActiveLists) and, when the phase asked for
// a room change, the step ends there: the main loop carries the change out after the frame.
//
// Phases of other subsystems (physics, sequences, time sources, particles, networking) go through
// StepSeams; each default does nothing and the owner installs its own, but the networking phase's:
// the network floor lies below this one, so its update is the default. The motion operations and
// the collision phase go through seams too, so that tests can watch the order of the phases; their
// defaults are this floor's own (CInstance::ApplyFrictionAndGravity, CInstance::AdvancePath, the
// collision pass of Collision_Pass.h). Main thread only, under the frame lock.
#pragma once

#include <cstdint>

#include "runner/library/async/Other_Events.h"

class CInstance;

// Event sub-kinds of the phases.
enum StepSubKind : int32_t { STEP_NORMAL = 0, STEP_BEGIN = 1, STEP_END = 2 };
// Set while the instance is outside the room, so the outside event fires once per exit.
constexpr uint32_t INSTANCE_OUTSIDE_ROOM = 0x2000;

// The phases of other subsystems. Each default does nothing and answers "nothing happened", but
// the networking phase's (Network_Update) and the collision pass's.
struct StepSeams {
    void (*roomSequenceEvent)(int32_t kind, int32_t subKind);  // the room's sequences first
    void (*networking)();  // the network update: what arrived is posted for the asynchronous phase
    void (*timeSources)();
    void (*joystick)();
    void (*effectHosts)();
    void (*sequenceInstances)();
    void (*broadcastMessages)();
    // A room with a physics world steps it instead of the motion loop and the collision pass.
    bool (*roomHasPhysicsWorld)();
    void (*physicsStep)(float speed, bool someInstanceOnPath);
    void (*frictionAndGravity)(CInstance* instance);
    // The path step of one instance; true when its path ended in this step.
    bool (*advancePath)(CInstance* instance);
    void (*collisions)();  // HandleCollision by default
    void (*particles)();
};
StepSeams& Step_Seams();
void Step_ResetSeams();

// What a camera of a version-2 game shows, for the outside-view and view-boundary events: the room
// positions of its view's corners (-1, 1), (1, 1), (1, -1), (-1, -1) in device units, in that
// order; false when no camera has the id. The camera subsystem installs it at start; until then a
// version-2 game has no view area to test and those two events do not fire.
using StepCameraCorners = bool (*)(int32_t cameraId, float xs[4], float ys[4]);
void Step_SetCameraCorners(StepCameraCorners corners);

// One step of the current room (nothing without a current room).
void Run_Step();

// The phases Run_Step calls, for their own tests.
void HandleAlarm();
void HandleStep(int32_t subKind);
void HandleOther();
// The motion phase over the current room's list: friction and gravity, the path step (with End of
// Path for instances made before the phase), then each instance moves by hspeed and vspeed.
void HandleMotion(bool someInstanceOnPath = false);
