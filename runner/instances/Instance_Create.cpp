#include "runner/instances/Instance_Create.h"

#include "runner/instances/Event_Input.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Object_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {
constexpr int32_t EVENT_KIND_PRE_CREATE = 14;

bool ObjectExists(int32_t objectIndex) {
    if (Object_FindByIndex(objectIndex) != nullptr) return true;
    Error_Report("Creating instance for non-existing object: %d", objectIndex);
    return false;
}

CInstance* RunCreation(CInstance* instance) {
    if (instance == nullptr) return nullptr;
    RoomEvent_Perform(instance, EVENT_KIND_PRE_CREATE, 0);
    RoomEvent_Perform(instance, ROOM_EVENT_CREATE, 0);
    instance->m_instanceFlags |= INSTANCE_CREATE_DONE;
    return instance;
}
}  // namespace

CInstance* Instance_CreateDepth(int32_t objectIndex, float x, float y, int32_t depth) {
    CRoom* room = Room_Current();
    if (room == nullptr || !ObjectExists(objectIndex)) return nullptr;
    return RunCreation(Room_CreateInstance(room, x, y, depth, objectIndex));
}

CInstance* Instance_CreateLayer(int32_t objectIndex, float x, float y, int32_t layerId) {
    CRoom* room = Room_Current();
    if (room == nullptr || !ObjectExists(objectIndex)) return nullptr;
    RoomLayer* layer = Layer_FindByID(room, layerId);
    if (layer == nullptr) {
        MainConsole->Printf("%s", "Specified layer does not exist\n");
        return nullptr;
    }
    return RunCreation(Room_CreateInstanceOnLayer(room, x, y, layer, objectIndex));
}

CInstance* Instance_CreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName) {
    CRoom* room = Room_Current();
    if (room == nullptr || !ObjectExists(objectIndex)) return nullptr;
    RoomLayer* layer = Layer_FindByName(room, layerName);
    if (layer == nullptr) {
        Error_Report("instance_create_layer :: specified layer \"%s\" does not exist", layerName != nullptr ? layerName : "");
        return nullptr;
    }
    return RunCreation(Room_CreateInstanceOnLayer(room, x, y, layer, objectIndex));
}

void Instance_Destroy(ZKObjectBase* object) {
    CInstance* instance = Instance_FromObject(object);
    if (instance == nullptr) {
        Error_Report("not an instance");
        return;
    }
    if ((instance->m_instanceFlags & INSTANCE_DESTROY_BEGUN) != 0) return;
    instance->m_instanceFlags |= INSTANCE_DESTROY_BEGUN;
    RoomEvent_Perform(instance, ROOM_EVENT_DESTROY, 0);
    RoomEvent_Perform(instance, ROOM_EVENT_CLEAN_UP, 0);
    instance->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    Room_AddDeadInstance();
}

void Instance_DestroyAtPosition(float x, float y) {
    RoomListCursor cursor(Room_CurrentInstanceList());
    while (CInstance* instance = cursor.Next())
        if (Instance_CollisionPoint(instance, x, y)) Instance_Destroy(instance);
}
