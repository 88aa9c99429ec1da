// The defaults: what the instances answer with nothing above them. No room tells its facts, so
// the step fires no outside or view events and paces at 0; nothing is made or found on a layer;
// no sequence has keyframes; no session guards anything.
#include "runner/instances/Instance_UpHooks.h"

namespace {

bool NotPersistent() { return false; }
int32_t NoSpeed(const CRoom*) { return 0; }
bool NoSize(const CRoom*, float*, float*) { return false; }
bool NoView(const CRoom*, int32_t, StepView*) { return false; }
void NothingInRoom(CRoom*) {}
void NoLayerMove(CRoom*, CInstance*) {}
CInstance* NoInstance(CRoom*, float, float, int32_t, int32_t) { return nullptr; }
CInstance* NoInstanceOnLayer(CRoom*, float, float, RoomLayer*, int32_t) { return nullptr; }
bool NoRoomToEnter(CRoom*, CInstance*) { return false; }
int32_t NoLayerHolding(CRoom*, int32_t) { return -1; }
RoomLayer* NoLayerWithId(CRoom*, int32_t) { return nullptr; }
RoomLayer* NoLayerNamed(CRoom*, const char*) { return nullptr; }
void NoLayerToLeave(CRoom*, CInstance*) {}
void NoLayerToJoin(CRoom*, RoomLayer*, CInstance*) {}
bool NoManagedLayer(const RoomLayer*) { return false; }
bool NoKeyframe(const CSequence*, float*) { return false; }
constexpr ManagedObjectGuard UNGUARDED;

constexpr InstanceUpHooks Defaults() {
    InstanceUpHooks h{};
    h.roomPersistent = NotPersistent;
    h.roomSpeed = NoSpeed;
    h.roomSize = NoSize;
    h.roomView = NoView;
    h.updateElements = NothingInRoom;
    h.applyActivationChanges = NothingInRoom;
    h.depthChanged = NoLayerMove;
    h.createInstance = NoInstance;
    h.createInstanceOnLayer = NoInstanceOnLayer;
    h.addInstance = NoRoomToEnter;
    h.layerHolding = NoLayerHolding;
    h.findLayerById = NoLayerWithId;
    h.findLayerByName = NoLayerNamed;
    h.removeFromLayer = NoLayerToLeave;
    h.addToLayer = NoLayerToJoin;
    h.layerIsManaged = NoManagedLayer;
    h.sequenceFirstKeyframe = NoKeyframe;
    h.animateSequenceSprite = [](CInstance*, const CSprite*) { return false; };
    h.managedObjectGuard = &UNGUARDED;
    return h;
}

constinit InstanceUpHooks g_hooks = Defaults();

}  // namespace

InstanceUpHooks& Instance_UpHooks() { return g_hooks; }
void Instance_ResetUpHooks() { g_hooks = Defaults(); }
