#include "runner/rooms/layers/Room_Sequences.h"

#include <vector>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/sequences/Sequence_Events.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sequences/Sequence_SpriteMessages.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_UpHooks.h"

void SequenceManager_Update(CRoom* room) {
    if (room == nullptr) return;
    SequenceManager_BeginUpdate();
    const double gameSpeed = GameTimer_GetFPS();
    // A copy: game code reached from an update may add or destroy elements; each id is looked up
    // again, so a destroyed element is skipped rather than read.
    const std::vector<int32_t> ids = room->sequenceElements;
    for (int32_t id : ids) {
        RoomLayerElement* element = Layer_FindElementByID(room, id);
        if (element == nullptr || element->kind != LAYER_ELEMENT_SEQUENCE) continue;
        CSequenceInstance* instance = SequenceManager_GetInstance(element->sequenceInstanceId);
        if (instance == nullptr) continue;
        if (!SequenceInstance_WantsUpdate(instance, element->sequenceChangeMask != 0)) continue;
        SequenceElementPlacement placement;
        placement.elementId = id;
        placement.x = element->x;
        placement.y = element->y;
        placement.xscale = element->xscale;
        placement.yscale = element->yscale;
        placement.angle = element->angle;
        placement.blend = element->blend;
        placement.alpha = element->alpha;
        placement.changeMask = element->sequenceChangeMask;
        if (element->layer != nullptr) {
            placement.layerId = element->layer->id;
            placement.layerX = element->layer->x;
            placement.layerY = element->layer->y;
        }
        SequenceInstance_Update(instance, gameSpeed, id, &placement);
        // Game code reached from the update may have destroyed the element.
        element = Layer_FindElementByID(room, id);
        if (element == nullptr) continue;
        element->sequenceChangeMask = 0;
    }
    SequenceManager_EndUpdate();
}

void Sequence_PerformRoomEvent(CRoom* room, int32_t kind, int32_t subKind) {
    if (room == nullptr) return;
    const char* member = Sequence_RoomEventMember(kind, subKind);
    if (member == nullptr) return;
    // Members may add or destroy elements: a copy of the list, each id found again.
    const std::vector<int32_t> ids = room->sequenceElements;
    for (int32_t id : ids) {
        const RoomLayerElement* element = Layer_FindElementByID(room, id);
        if (element == nullptr || element->kind != LAYER_ELEMENT_SEQUENCE) continue;
        CSequenceInstance* instance = SequenceManager_GetInstance(element->sequenceInstanceId);
        if (instance == nullptr || instance->paused || instance->finished) continue;
        CSequence* sequence = SequenceManager_GetSequence(instance->sequenceId);
        if (sequence == nullptr) continue;
        Sequence_CallMember(sequence, member, instance);
    }
}

namespace {

bool PlaysInstance(const RoomLayerElement* e, const CSequenceInstance* instance) {
    return e != nullptr && e->kind == LAYER_ELEMENT_SEQUENCE && e->sequenceInstanceId == instance->id;
}

// The cached element when it still plays the instance, else the first one found in layer order.
int32_t FindPlayingElement(CSequenceInstance* instance) {
    CRoom* room = Room_Current();
    if (room == nullptr) return -1;
    if (instance->elementIdCache >= 0 && PlaysInstance(Layer_FindElementByID(room, instance->elementIdCache), instance))
        return instance->elementIdCache;
    for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next)
        for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next)
            if (PlaysInstance(e, instance)) return instance->elementIdCache = e->id;
    return instance->elementIdCache = -1;
}

// The id of the layer element that holds the instance; -1 when it is on no layer.
int32_t InstanceElementId(CRoom* room, const CInstance* instance) {
    const RoomLayer* layer = room != nullptr ? Layer_FindByID(room, instance->layer) : nullptr;
    if (layer == nullptr) return -1;
    for (const RoomLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE && e->instanceId == instance->id) return e->id;
    return -1;
}

bool AnimateInstanceSprite(CInstance* instance, const CSprite* sprite) {
    const double gameSpeed = GameTimer_GetFPS();
    const float step =
        Sequence_SpriteHeadStep(sprite->sequence, instance->image_speed * instance->m_imageSpeedScale, gameSpeed);
    float index = instance->image_index;
    // The element is looked for only when there are messages to carry its id.
    const CKeyFrameStore* messages = sprite->sequence->messageStore;
    const int32_t id =
        messages != nullptr && messages->GetKeyframeCount() > 0 ? InstanceElementId(Room_Current(), instance) : -1;
    const bool finished = Sequence_AnimateSpriteHead(sprite->sequence, &instance->m_sequencePosition,
                                                     &instance->m_sequenceDirection, step, id, gameSpeed, &index);
    instance->image_index = index;
    return finished;
}

}  // namespace

void Rooms_InstallSequenceHooks() {
    Instance_UpHooks().animateSequenceSprite = AnimateInstanceSprite;
    // Sprite messages go out after the Step events; a room change that ended the step before keeps
    // them for the next step's dispatch.
    Step_Seams().broadcastMessages = [] {
        Sequence_DispatchSpriteMessages();
        Sequence_ClearSpriteMessages();
    };
    Step_Seams().sequenceInstances = [] { SequenceManager_Update(Room_Current()); };
    SequenceInstance_Hooks().findElement = FindPlayingElement;
    Step_Seams().roomSequenceEvent = [](int32_t kind, int32_t subKind) {
        Sequence_PerformRoomEvent(Room_Current(), kind, subKind);
    };
    Event_SetRoomSequenceHandler(Step_Seams().roomSequenceEvent);
    Sequence_SetRoomEventHook(Step_Seams().roomSequenceEvent);
}
