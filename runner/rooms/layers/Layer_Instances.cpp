// Instances on layers. In a version-2 game every instance of the played room stands on exactly one
// layer through an instance element; the instance has the on-layer flag exactly while it is linked
// to an element that lies on the layer its layer id names and that the room's instance-element map
// gives for its id.
#include <cmath>

#include "runner/instances/Instance_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {
RoomLayerElement* ElementOf(CRoom* room, int32_t instanceId) {
    auto* entry = room->instanceElementMap.Find(instanceId);
    return entry != nullptr ? entry->v : nullptr;
}

bool OnLayer(const CInstance* instance) { return (instance->m_instanceFlags & INSTANCE_ON_LAYER) != 0; }
bool HeldDeactivated(const CInstance* instance) {
    return (instance->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0;
}

}  // namespace

void Layer_PlaceInstance(CRoom* room, CInstance* instance) {
    if (!Rooms_IsVersion2() || room == nullptr || instance == nullptr || OnLayer(instance)) return;
    RoomLayer* layer = instance->layer != -1 ? Layer_FindByID(room, instance->layer) : nullptr;
    if (layer == nullptr) {
        // A depth a save or a script set to NaN or past the integers goes to the lowest depth, as
        // the processor converts it, and not through a conversion the language leaves undefined.
        const int32_t depth = Real_TruncateToInt32(instance->depth);
        for (RoomLayer* l = room->firstLayer; l != nullptr && l->depth <= depth; l = l->next) {
            if (l->managed && l->depth == depth) {
                layer = l;
                break;
            }
        }
        if (layer == nullptr) layer = Layer_CreateManaged(room, depth);
    }
    Layer_AddInstance(room, layer, instance);
}

void Layer_AddInstance(CRoom* room, RoomLayer* layer, CInstance* instance) {
    if (room == nullptr || layer == nullptr || instance == nullptr || OnLayer(instance)) return;
    RoomLayerElement* element = ElementOf(room, instance->id);
    const bool fresh = element == nullptr;
    if (element != nullptr && element->instance != nullptr) {
        DebugConsole->Printf("Attempting to add instance %d multiple times to a layer\n", instance->id);
        return;
    }
    if (fresh) {
        element = LayerElement_New(LAYER_ELEMENT_INSTANCE);
        element->id = LayerElement_NextID();
        element->instanceId = instance->id;
    }
    element->instance = instance;
    element->prepared = true;
    instance->m_instanceFlags |= INSTANCE_ON_LAYER;
    instance->layer = layer->id;
    instance->depth = float(layer->depth);
    if (fresh)
        Layer_InsertElement(room, layer, element, HeldDeactivated(instance));
    else if (HeldDeactivated(instance) && element->layer != nullptr)
        Layer_MoveElement(element->layer, element, ElementPlace::End);
}

void CRoom::RemoveInstanceFromLayer(CInstance* instance) {
    if (instance == nullptr || !OnLayer(instance)) return;
    if (RoomLayer* layer = Layer_FindByID(this, instance->layer)) return Layer_RemoveInstance(this, layer, instance);
    instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    instance->layer = -1;
}

void Layer_RemoveInstance(CRoom* room, RoomLayer* layer, CInstance* instance) {
    if (room == nullptr || layer == nullptr || instance == nullptr || !OnLayer(instance)) return;
    RoomLayerElement* element = ElementOf(room, instance->id);
    if (element == nullptr || element->layer == nullptr) return;
    if (element->layer != layer) {
        DebugConsole->Printf("Layer system integrity compromised, instance %d not on layer %d\n", instance->id, layer->id);
        return;
    }
    // The element is unbound first so that its removal leaves the instance to this function.
    element->instance = nullptr;
    element->prepared = false;
    room->RemoveLayerElement(layer, element, InstanceFate::Keep);
    instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    instance->layer = -1;
    if (layer->managed && layer->elementCount == 0) room->DestroyLayer(layer->id);
}

void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr || !OnLayer(instance)) return;
    RoomLayer* layer = Layer_FindByID(room, instance->layer);
    if (layer == nullptr) return;
    const float d = instance->depth;
    const int32_t target = Real_TruncateToInt32(d);
    if (target == layer->depth) return;
    if (std::fabs(d - float(layer->depth)) < 20.0f && layer->managed && layer->elementCount == 1) {
        if (layer->first->instance != instance) return;
        Layer_SetDepth(room, layer, target, LayerMerge::Allowed);
        // The layer moved or merged: the instance follows the layer it now stands on.
        if (RoomLayerElement* element = ElementOf(room, instance->id))
            if (element->layer != nullptr) instance->layer = element->layer->id;
        return;
    }
    Layer_RemoveInstance(room, layer, instance);
    instance->layer = -1;
    Layer_PlaceInstance(room, instance);
}

void Layer_ResortInstanceElement(CRoom* room, CInstance* instance) {
    if (!Rooms_IsVersion2() || room == nullptr || instance == nullptr || !OnLayer(instance)) return;
    if (Layer_FindByID(room, instance->layer) == nullptr) return;
    RoomLayerElement* element = ElementOf(room, instance->id);
    if (element == nullptr || element->layer == nullptr) return;
    Layer_MoveElement(element->layer, element,
                      (instance->m_instanceFlags & INSTANCE_DEACTIVATED) != 0 ? ElementPlace::End : ElementPlace::Front);
}
