// Bringing instances into the current room, changing their object and destroying them, with their
// events in order.
//
// The room makes the instance, asked through the room hooks (Instance_UpHooks.h), so its id, lists
// and layer exist before any event runs; an instance a sequence makes is marked and linked to it;
// then the pre-create event, then the struct's variables, then the create event, then the
// create-done flag. Destroying is two-step: Instance_Destroy runs the Destroy and CleanUp events
// and marks the instance deleted; it stays on its lists, passed over by every live test, until the
// room removes dead instances. Events go through RoomEvent_Perform (Event_Perform.h) into event
// dispatch. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class ZKObjectBase;
enum class InstanceChangeEvents : uint8_t;

constexpr uint32_t INSTANCE_CREATE_DONE = 0x4;
constexpr uint32_t INSTANCE_DESTROY_BEGUN = 0x80;
// Set together on an instance a sequence made; 0x20000 alone is what in_sequence reads.
constexpr uint32_t INSTANCE_IN_SEQUENCE = 0x20000;
constexpr uint32_t INSTANCE_MADE_BY_SEQUENCE = 0x10000 | INSTANCE_IN_SEQUENCE | 0x800000;

// A new instance at depth (pixels, integer) in the current room; null without a room, or after
// reporting "Creating instance for non-existing object: <index>" for an unknown object. A
// sequence instance (may be null) marks the new instance as the sequence's and is kept as its
// link; a struct (may be null) gives its variables before the create event.
CInstance* Instance_CreateDepth(int32_t objectIndex, float x, float y, int32_t depth,
                                ZKObjectBase* sequenceInstance = nullptr, ZKObjectBase* initial = nullptr);
// The same on the current room's layer of that id, at the layer's depth; null (after
// "Specified layer does not exist" on the console) when the room has no such layer.
CInstance* Instance_CreateLayer(int32_t objectIndex, float x, float y, int32_t layerId,
                                ZKObjectBase* sequenceInstance = nullptr, ZKObjectBase* initial = nullptr);
// The same on the first layer of that name (ignoring case); null after reporting
// "instance_create_layer :: specified layer \"<name>\" does not exist" when there is none.
CInstance* Instance_CreateLayerByName(int32_t objectIndex, float x, float y, const char* layerName,
                                      ZKObjectBase* sequenceInstance = nullptr, ZKObjectBase* initial = nullptr);
// Copies every variable of the struct's member table, in table order, into the instance through
// its variable writes (built-in setters included). A copied method bound to the struct is
// replaced in the instance by a copy bound to the instance, and the struct's own method is
// rebound to the instance too. Nothing for a null struct or one without variables.
void Instance_CopyStructVariables(CInstance* instance, ZKObjectBase* initial);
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
