/*
 * Links each particle system to its element in the current room through the system's layerElement
 * field, where -1 means none. A move drops the old element with RemoveElement, makes another and
 * adds it by layer or by depth. Depth changes come in through a hook and wait in a queue until
 * PlaceQueued applies them. At a room change, ParticleSystem_RoomEnd must run while the old room
 * is still current, as it reads layer names there; ParticleSystem_RoomStart then uses those names
 * in the new room.
 */
#include "runner/rooms/layers/Particle_Layers.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/sprites/Particle_System.h"

namespace {

struct ParticleLayerState {
    std::vector<int32_t> pendingDepth;                  // handles, each once, in call order
    std::vector<std::optional<std::string>> savedNames;  // per handle, from room end to room start
};
ParticleLayerState g_particleLayers;

bool LayerMode() { return Rooms_IsVersion2(); }

RoomLayerElement* NewElement(int32_t system) {
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_PARTICLES);
    e->particleSystem = system;
    return e;
}

// On the managed layer of that depth in the room (made when missing); the element id, or -1 (the
// element then goes back to its pool).
int32_t AddAtDepth(CRoom* room, int32_t depth, RoomLayerElement* e) {
    const int32_t id = Layer_AddElementAtDepth(room, depth, e, LayerPrepare::Yes, LayerChoice::ManagedOnly);
    if (id == -1) Layer_ReturnElement(e);
    return id;
}
int32_t AddToLayer(CRoom* room, RoomLayer* layer, RoomLayerElement* e) {
    const int32_t id = Layer_AddElement(room, layer, e, LayerPrepare::Yes);
    if (id == -1) Layer_ReturnElement(e);
    return id;
}

// With no current room there is nothing to destroy the element in, so only the id is forgotten. A
// second call does nothing, because layerElement is already -1.
void RemoveElement(ParticleSystem& s) {
    if (s.layerElement != -1 && Room_Current() != nullptr)
        Layer_DestroyElement(Room_Current(), s.layerElement, EmptyManagedLayer::Drop, InstanceFate::Keep);
    s.layerElement = -1;
}

// Drops the fraction toward zero, so 50.5 gives 50 and -3.7 gives -3. Casting a float outside the
// int32_t range is undefined, hence the clamps at the last floats inside it. The negated tests
// matter: NaN fails the first comparison and gives INT32_MIN instead of reaching the cast.
int32_t TruncatedDepth(float depth) {
    if (!(depth > -2147483520.0f)) return INT32_MIN;
    if (!(depth < 2147483520.0f)) return INT32_MAX;
    return int32_t(depth);
}

void OnSystemDestroyed(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !LayerMode()) return;
    RemoveElement(*s);
    s->destroyAtRoomEnd = false;
}

void OnDepthChanged(int32_t system) {
    auto& pending = g_particleLayers.pendingDepth;
    // A handle already waiting is not queued again: the depth is read only at placement, so
    // several changes in a row end in one move to the last value.
    if (std::find(pending.begin(), pending.end(), system) != pending.end()) return;
    pending.push_back(system);
    Run_QueueParticleSystem(system);
}

void PlaceQueued(int32_t system) {
    auto& pending = g_particleLayers.pendingDepth;
    // Taken off the list before the move, so that a later depth change can queue the system again.
    pending.erase(std::remove(pending.begin(), pending.end(), system), pending.end());
    ParticleSystem_ApplyDepth(system);
}

}  // namespace

int32_t ParticleSystem_Create(int32_t layerId, bool persistent) {
    if (!LayerMode()) {
        const int32_t handle = ParticleSystem_New();
        ParticleSystem_Get(handle)->destroyAtRoomEnd = !persistent;
        return handle;
    }
    CRoom* current = Room_Current();
    // The element is made before the system, with -1 as its handle, so a missing or refusing layer
    // can return without leaving a system behind.
    RoomLayerElement* e = NewElement(-1);
    int32_t elementId = -1;
    RoomLayer* holder = nullptr;
    if (layerId == -1) {
        elementId = AddAtDepth(current, 0, e);
    } else {
        CRoom* room = Layer_GetTargetRoom();
        RoomLayer* layer = room != nullptr ? Layer_FindByID(room, layerId) : nullptr;
        if (layer == nullptr) {
            Layer_ReturnElement(e);
            return -1;
        }
        if (room == current) {
            elementId = AddToLayer(room, layer, e);
            if (elementId == -1) return -1;
            holder = layer;
        } else {
            elementId = AddAtDepth(current, 0, e);
        }
    }
    const int32_t handle = ParticleSystem_New();
    ParticleSystem* s = ParticleSystem_Get(handle);
    // On -1 the element has already gone back to its pool and must not be written to. The system
    // is still created then, just without an element.
    if (elementId != -1) e->particleSystem = handle;
    s->layerElement = elementId;
    s->destroyAtRoomEnd = !persistent;
    // Only a real layer of the current room passes on its depth; in the other cases the system
    // keeps its default depth.
    if (holder != nullptr) s->depth = float(holder->depth);
    return handle;
}

void ParticleSystem_Clear(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    ParticleSystem_Reset(system);
    CRoom* room = Room_Current();
    if (room == nullptr || !LayerMode()) return;
    RoomLayer* layer = nullptr;
    const RoomLayerElement* e = s->layerElement != -1 ? Layer_FindElementByID(room, s->layerElement, &layer) : nullptr;
    if (e != nullptr && layer != nullptr && layer->depth == 0) return;
    RemoveElement(*s);
    s->layerElement = AddAtDepth(room, 0, NewElement(system));
}

void ParticleSystem_SetLayer(int32_t system, int32_t layerId) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !LayerMode()) return;
    // The old element goes before the target is looked up, so the early returns below leave the
    // system on no layer.
    RemoveElement(*s);
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CRoom* current = Room_Current();
    RoomLayer* layer = Layer_FindByID(room, layerId);
    if (layer != nullptr && room == current) {
        const int32_t id = AddToLayer(room, layer, NewElement(system));
        if (id == -1) return;
        s->layerElement = id;
        s->depth = float(layer->depth);
        return;
    }
    s->layerElement = AddAtDepth(current, TruncatedDepth(s->depth), NewElement(system));
}

int32_t ParticleSystem_GetLayer(int32_t system) {
    const ParticleSystem* s = ParticleSystem_Get(system);
    CRoom* room = Room_Current();
    if (s == nullptr || room == nullptr || s->layerElement == -1) return -1;
    RoomLayer* layer = nullptr;
    if (Layer_FindElementByID(room, s->layerElement, &layer) == nullptr || layer == nullptr) return -1;
    return layer->id;
}

void ParticleSystem_ApplyDepth(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    CRoom* room = Room_Current();
    if (s == nullptr || room == nullptr || !LayerMode()) return;
    RemoveElement(*s);
    s->layerElement = AddAtDepth(room, TruncatedDepth(s->depth), NewElement(system));
}

void ParticleSystem_RoomEnd() {
    if (!LayerMode()) return;
    auto& names = g_particleLayers.savedNames;
    // Indexed by handle. Starting from empty entries keeps names of an earlier room from reaching
    // a system that now has a reused handle.
    names.assign(size_t(ParticleSystem_TableLength()), std::nullopt);
    CRoom* room = Room_Current();
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        ParticleSystem* s = ParticleSystem_Get(i);
        if (s == nullptr) continue;
        std::optional<std::string> name;
        if (s->layerElement != -1) {
            RoomLayer* layer = nullptr;
            // Only layers that are named and not managed are remembered; a system on a managed
            // layer gets no name and is placed by depth in the next room. The name is copied into
            // a string, so it does not depend on the old layer staying alive.
            if (room != nullptr && Layer_FindElementByID(room, s->layerElement, &layer) != nullptr && layer != nullptr &&
                !layer->managed && layer->name != nullptr)
                name = layer->name;
            RemoveElement(*s);
        }
        if (s->destroyAtRoomEnd) {
            ParticleSystem_Destroy(i);
            continue;
        }
        names[size_t(i)] = std::move(name);
    }
}

void ParticleSystem_RoomStart() {
    if (!LayerMode()) return;
    auto& names = g_particleLayers.savedNames;
    // Systems created since the room end can have handles past the saved list; the added entries
    // are empty, so those systems go by depth.
    if (names.size() < size_t(ParticleSystem_TableLength())) names.resize(size_t(ParticleSystem_TableLength()));
    CRoom* room = Room_Current();
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        ParticleSystem* s = ParticleSystem_Get(i);
        // A system that already has an element, such as one created in the new room before this
        // call, stays where it is.
        if (s == nullptr || s->layerElement != -1 || room == nullptr) continue;
        if (const std::optional<std::string>& name = names[size_t(i)]) {
            RoomLayer* layer = Layer_FindByName(room, name->c_str());
            // For example, a system at depth 50.5 saved from layer "Smoke" gets a new "Smoke"
            // layer at depth 50 when the room has none.
            if (layer == nullptr) layer = Layer_CreateInRoom(room, TruncatedDepth(s->depth), name->c_str());
            s->layerElement = AddToLayer(room, layer, NewElement(i));
        }
        // Catches both a system with no saved name and one whose named layer refused the element.
        if (s->layerElement == -1) s->layerElement = AddAtDepth(room, TruncatedDepth(s->depth), NewElement(i));
    }
    names.clear();
}

void ParticleLayers_Install() {
    Particle_Hooks().systemDestroyed = OnSystemDestroyed;
    Particle_Hooks().depthChanged = OnDepthChanged;
    Run_SetParticlePlacement(PlaceQueued);
}

// A handle left in pendingDepth would make OnDepthChanged ignore a later system with the same
// handle until PlaceQueued ran for it.
void ParticleLayers_Reset() {
    g_particleLayers.pendingDepth.clear();
    g_particleLayers.savedNames.clear();
}
