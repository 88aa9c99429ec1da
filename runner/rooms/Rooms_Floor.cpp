// The rooms floor's door: what the rooms put into the hook tables of the floors below them, and
// the rooms' shut-down.
#include "runner/rooms/Rooms_Floor.h"

#include "runner/graphics/Draw_Textured.h"
#include "runner/input/gestures/Gesture_Main.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/effects/Effect_Simple.h"
#include "runner/rooms/effects/Effect_Instance.h"
#include "runner/rooms/layers/Particle_Layers.h"
#include "runner/rooms/Room_Physics.h"
#include "runner/rooms/layers/Room_Sequences.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/views/View_Mapping.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/sprites/Function_SpriteDraw.h"
#include "runner/sprites/Particle_System.h"

namespace {
const char* CurrentRoomName() { return Room_GetName(CurrentRoomIndex); }
bool CurrentRoomSize(int32_t* width, int32_t* height) {
    const CRoom* room = Room_Current();
    if (room == nullptr) return false;
    *width = room->width, *height = room->height;
    return true;
}

// ---- what the instances ask of the room that runs ----

// The template's flag, which is what decides whether the instances outlive the room.
bool CurrentRoomPersistent() {
    const CRoom* room = Room_Get(CurrentRoomIndex);
    return room != nullptr && room->persistent;
}

int32_t RoomSpeed(const CRoom* room) { return room->speed; }

bool RoomSize(const CRoom* room, float* width, float* height) {
    *width = float(room->width);
    *height = float(room->height);
    return true;
}

bool ShownView(const CRoom* room, int32_t index, StepView* out) {
    if (!room->viewsEnabled || index < 0 || index >= ROOM_VIEW_COUNT || !room->views[index].visible) return false;
    const RoomView& view = room->views[index];
    *out = StepView{view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle, view.cameraId};
    return true;
}

// Sprite culling and entry tiling ask whether the camera drawing now is turned off the axes.
bool ActiveCameraTurned() {
    const CCamera* camera = CameraManager_GetActive();
    return camera != nullptr && !camera->axisAligned;
}

void UpdateElements(CRoom* room) { room->UpdateElements(); }
void ApplyActivationChanges(CRoom* room) { room->ApplyActivationChanges(); }

// Gestures give window client positions; the views map back-buffer ones.
void GestureWindowToRoom(int32_t view, float x, float y, int32_t* roomX, int32_t* roomY) {
    float gx = 0, gy = 0;
    Window_ClientToGame(int32_t(x), int32_t(y), &gx, &gy);
    if (view != -1 && ViewMapping_WindowToRoom(view, gx, gy, roomX, roomY)) return;
    Window_ScreenToRoom(gx, gy, roomX, roomY);
}
int32_t GestureViewAt(float x, float y) {
    float gx = 0, gy = 0;
    Window_ClientToGame(int32_t(x), int32_t(y), &gx, &gy);
    return Window_FindViewAt(gx, gy);
}

}  // namespace

void Rooms_InstallHooks() {
    Rooms_InstallPhysicsHooks();
    Rooms_InstallSequenceHooks();
    ParticleLayers_Install();
    Step_Seams().particles = ParticleSystem_UpdateAll;
    Step_Seams().effectHosts = [] { EffectsManager_Step(nullptr); };
    Gesture_Hooks().windowToRoom = GestureWindowToRoom;
    Gesture_Hooks().findViewAt = GestureViewAt;
    Runtime_Hooks().currentRoomName = CurrentRoomName;
    Step_SetCameraCorners(Camera_RoomCorners);
    Draw_SetActiveCameraTurnedQuery(ActiveCameraTurned);
    Sprite_CallerHooks().roomSize = CurrentRoomSize;
    InstanceUpHooks& h = Instance_UpHooks();
    h.roomPersistent = CurrentRoomPersistent;
    h.roomSpeed = RoomSpeed;
    h.roomSize = RoomSize;
    h.roomView = ShownView;
    h.updateElements = UpdateElements;
    h.applyActivationChanges = ApplyActivationChanges;
    h.depthChanged = Layer_InstanceDepthChanged;
    h.createInstance = Room_CreateInstance;
    h.createInstanceOnLayer = Room_CreateInstanceOnLayer;
    h.addInstance = [](CRoom* room, CInstance* instance) {
        room->AddInstance(instance);
        return true;
    };
    h.layerHolding = Layer_FindInstanceLayerID;
    h.findLayerById = Layer_FindByID;
    h.findLayerByName = Layer_FindByName;
    h.removeFromLayer = [](CRoom* room, CInstance* instance) { room->RemoveInstanceFromLayer(instance); };
    h.addToLayer = Layer_AddInstance;
    h.layerIsManaged = [](const RoomLayer* layer) { return layer->managed; };
}

void Rooms_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        // The rooms go with the instances still in them (after a pass that never played, all of
        // them), whose clean-up events run as they go: the game's last code, which may call into
        // any floor, so start-up runs this before any other floor lets go of anything.
        {"room table", Room_FreeAll},
        {"room instances", Room_DeleteInstances},
        {"persistent instances", Run_FreePersistentInstances},
        {"effects", Effect_Reset},
        {"particle layers", ParticleLayers_Reset},
        // Their records point into the data file's image, which start-up frees last.
        {"backgrounds", Background_Free},
    };
    Shutdown_Run(STEPS);
}
