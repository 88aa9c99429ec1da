// Bringing instances into the current room, changing their object and destroying them, with their
// events in order.
//
// The room makes the instance (its id, lists and layer exist before any event runs); then the
// pre-create event, then the create event, then the create-done flag. Destroying is two-step:
// Instance_Destroy runs the Destroy and CleanUp events and marks the instance deleted; it stays on
// its lists, passed over by every live test, until the room removes dead instances. Events go
// through RoomEvent_Perform (runner/rooms/Room_Events.h) into event dispatch. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class ZKObjectBase;
enum class InstanceChangeEvents : uint8_t;

constexpr uint32_t INSTANCE_CREATE_DONE = 0x4;
constexpr uint32_t INSTANCE_DESTROY_BEGUN = 0x80;

// A new instance at depth (pixels, integer) in the current room; null without a room, or after
// reporting "Creating instance for non-existing object: <index>" for an unknown object.
CInstance* Instance_CreateDepth(int32_t objectIndex, float x, float y, int32_t depth);
// The same on the current room's layer of that id, at the layer's depth; null (after
// "Specified layer does not exist" on the console) when the room has no such layer.
CInstance* Instance_CreateLayer(int32_t objectIndex, float x, float y, int32_t layerId);
// The same on the first layer of that name (ignoring case); null after reporting
// "instance_create_layer :: specified layer \"<name>\" does not exist" when there is none.
CInstance* Instance_CreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName);
// Destroy and CleanUp events, then the deleted mark; once per instance. Reports "not an instance"
// for anything else.
void Instance_Destroy(ZKObjectBase* object);
// Instance_Destroy on every instance of the room's active list whose shape holds the point
// (precise); the walk survives instances that the events make or free.
void Instance_DestroyAtPosition(float x, float y);
// CInstance::ChangeTo on every live instance of the room's active list whose shape holds the
// point (precise). Reports "Asking to change into non-existing object: <index>", changing
// nothing, for an index with no object.
void Instance_ChangeAtPosition(float x, float y, int32_t objectIndex, InstanceChangeEvents events);
