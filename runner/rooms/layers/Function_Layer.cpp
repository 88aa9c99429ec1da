// The general layer built-ins: finding, making, destroying, moving and querying layers, moving
// elements between layers, instances on layers, activation by layer, the target room and the
// forced draw depth. Each sets its default result first and checks its argument count; a missing
// room, layer or element leaves the default, some with a console line, others silently.
#include "runner/rooms/layers/Function_Layer.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/instances/Instance_WithSet.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/rooms/layers/Function_LayerElements.h"
#include "runner/rooms/layers/Function_LayerSequence.h"
#include "runner/rooms/layers/Function_Tilemap.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Text.h"

namespace {
using namespace qn::builtin;

// Instance ids start above every object index.
constexpr int32_t LAYER_FIRST_INSTANCE_ID = 100000;
// layer_force_draw_depth keeps its depth within this distance of 0, on both sides.
constexpr float FORCED_DEPTH_LIMIT = 16000.0f;

// The forced depth state belongs to no room or layer. The built-ins write it,
// Layer_IsDrawDepthForced and Layer_ForcedDepth hand it to other code, and Layer_ResetForcedDepth
// puts it back.
bool g_drawDepthForced = false;
float g_forcedDepth = 0;

// Reports the whole message it is given, unlike a helper that builds one from a name. A caller
// that gets false returns at once and so leaves the default result it set before.
bool CountIs(int32_t argc, int32_t expected, const char* message) {
    if (argc == expected) return true;
    Error_Report("%s", message);
    return false;
}

// A layer by name (a string, ignoring ASCII case) or by id (anything else read as an int32).
RoomLayer* LayerArgument(CRoom* room, const RValue* args, int i) {
    // Accepting a null room lets callers pass Layer_GetTargetRoom() straight in; a missing room
    // then looks like a missing layer.
    if (room == nullptr) return nullptr;
    if (RValue_Kind(&args[i]) == VALUE_STRING) return Layer_FindByName(room, ReadString(args, i));
    return Layer_FindByID(room, ReadInt32(args, i));
}

// An instance element may carry just an id, as those added to a stored room do, and then its
// instance pointer is null. Code that goes through e->instance has to pass this test first.
bool IsBoundInstanceElement(const RoomLayerElement* e) { return e->kind == LAYER_ELEMENT_INSTANCE && e->instance != nullptr; }

// ---- finding and making ----

QN_BUILTIN_HANDLER(F_LayerGetId) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_id() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    // A number is looked for as its text: layer_get_id(7) finds the layer named "7".
    ScopedTextBuffer text;
    if (RValue_Kind(&args[0]) != VALUE_UNSET) TextBuffer_AppendValue(text.Get(), &args[0]);
    if (RoomLayer* layer = Layer_FindByName(room, text.Text())) SetReal(result, layer->id);
}

// The answer is an array in all cases, with [-1] as the default, so a script can index it without
// checking its type. Managed layers are left out, even when their depth matches.
QN_BUILTIN_HANDLER(F_LayerGetIdAtDepth) {
    static constexpr double kNone[] = {-1};
    SetRealArray(result, kNone);
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    if (!CountIs(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
    const int32_t depth = ReadInt32(args, 0);
    std::vector<double> ids;
    for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next)
        if (!layer->managed && layer->depth == depth) ids.push_back(layer->id);
    // The default is replaced just when something was found; an empty array is not given.
    if (!ids.empty()) SetRealArray(result, ids);
}

QN_BUILTIN_HANDLER(F_LayerGetDepth) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_depth() - wrong number of arguments")) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return DebugConsole->Printf("%s", "layer_get_depth() - layer not found in current room\n");
    SetReal(result, layer->depth);
}

// The name is optional, so this tests for at least one argument rather than an exact count. The
// result is the new layer's id, or -1 when no layer could be made.
QN_BUILTIN_HANDLER(F_LayerCreate) {
    SetReal(result, -1);
    if (argc < 1 || args == nullptr) return Error_Report("%s", "layer_create() - must have at least 1 argument");
    const int32_t depth = ReadInt32(args, 0);
    const char* name = argc >= 2 ? ReadString(args, 1) : nullptr;
    RoomLayer* layer = Layer_CreateInRoom(Layer_GetTargetRoom(), depth, name);
    if (layer == nullptr) return;
    // The generated name contains the id, so it can be made just after the layer exists. The id is
    // written in hexadecimal: layer 26 becomes "_layer_1a".
    if (name == nullptr) {
        char generated[32];
        std::snprintf(generated, sizeof generated, "%s_%x", "_layer", uint32_t(layer->id));
        // The text goes through Layer_CopyName because the buffer ends with this block while the
        // layer keeps its name.
        layer->name = Layer_CopyName(generated);
    }
    SetReal(result, layer->id);
}

QN_BUILTIN_HANDLER(F_LayerDestroy) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_destroy() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArgument(room, args, 0);
    if (layer == nullptr) return DebugConsole->Printf("%s", "layer_destroy() - layer not found in current room\n");
    // The layer is destroyed by id through the room, and the pointer must not be used afterwards.
    // The result stays -1 on success as well.
    room->DestroyLayer(layer->id);
}

// Destroys the instance elements of a layer together with their instances, and leaves other kinds
// of element where they are.
QN_BUILTIN_HANDLER(F_LayerDestroyInstances) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    RoomLayer* layer = LayerArgument(room, args, 0);
    if (layer == nullptr) return DebugConsole->Printf("%s", "layer_destroy_instances() - can't find specified layer\n");
    RoomLayerElement* e = layer->first;
    while (e != nullptr) {
        if (e->kind != LAYER_ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        // The neighbour before is remembered because e is gone after the call. In a list A, B, C
        // with B destroyed, A's next is then C, and the walk goes on there. Without a neighbour
        // before, it starts again at the head of the list.
        RoomLayerElement* before = e->previous;
        // An emptied managed layer must be kept here, since the loop still reads layer->first
        // afterwards.
        Layer_DestroyElement(room, e->id, EmptyManagedLayer::Keep, InstanceFate::Destroy);
        e = before != nullptr ? before->next : layer->first;
    }
}

// ---- instances on layers ----

QN_BUILTIN_HANDLER(F_LayerAddInstance) {
    // Works in two ways. In the room being played, a live instance is taken off its layer and put
    // on the new one. In a stored room there is no instance to move, so the element that stands
    // for its id is replaced by a new one on the target layer.
    SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_add_instance() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArgument(room, args, 0);
    if (layer == nullptr) return Error_Report("%s", "layer_add_instance() - could not find specified layer in current room");
    const int32_t instanceId = ReadInt32(args, 1);
    // The id is kept because taking an element off its layer can destroy a managed layer. After
    // such a step the pointer may be stale, and the layer has to be looked up again by this id.
    const int32_t layerId = layer->id;
    if (room == Room_Current()) {
        CInstance* instance = Instance_FindById(instanceId);
        if (instance == nullptr || !Instance_IsLive(instance))
            return Error_Report("%s", "layer_add_instance() - could not find specified instance");
        room->RemoveInstanceFromLayer(instance);
        // Taking the instance off may have dropped the layer (a managed layer it was alone on):
        // then the instance goes back where its depth puts it rather than onto a freed layer.
        layer = Layer_FindByID(room, layerId);
        if (layer == nullptr) return Layer_PlaceInstance(room, instance);
        Layer_AddInstance(room, layer, instance);
        return;
    }
    // A stored room: the instance is bound when the room is played.
    if (auto* entry = room->instanceElementMap.Find(instanceId)) {
        RoomLayerElement* old = entry->v;
        RoomLayer* holder = old->layer;
        // The element's layer pointer is used for the removal just when the room still lists that
        // very layer under its id. Otherwise the old element is left alone and the mismatch goes
        // to the console.
        if (holder != nullptr && Layer_FindByID(room, holder->id) == holder) {
            room->RemoveLayerElement(holder, old, InstanceFate::Keep);
            // Removing the element may leave a managed layer with nothing on it, and such a layer
            // is dropped here. The target layer is spared, because it is about to receive the new
            // element.
            if (holder->managed && holder->elementCount == 0 && holder != layer) room->DestroyLayer(holder->id);
        } else {
            DebugConsole->Printf("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                                holder != nullptr ? holder->id : -1);
        }
    }
    layer = Layer_FindByID(room, layerId);
    if (layer == nullptr) return;
    // The new element holds the instance id and no instance pointer, so IsBoundInstanceElement is
    // false for it until it is bound.
    RoomLayerElement* element = LayerElement_New(LAYER_ELEMENT_INSTANCE);
    element->instanceId = instanceId;
    Layer_AddElement(room, layer, element, LayerPrepare::No);
}

// The second argument is either an instance id or an object index, told apart by its size: 100005
// is looked up as an instance, 12 as an object. For an object, one matching instance on the layer
// is enough.
QN_BUILTIN_HANDLER(F_LayerHasInstance) {
    SetBool(result, false);
    if (!CountIs(argc, 2, "layer_has_instance() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    RoomLayer* layer = LayerArgument(room, args, 0);
    if (layer == nullptr) return DebugConsole->Printf("%s", "layer_has_instance() - could not find specified layer in current room\n");
    const int32_t which = ReadInt32(args, 1);
    if (which >= LAYER_FIRST_INSTANCE_ID) {
        const CInstance* instance = Instance_FindById(which);
        if (instance == nullptr) return DebugConsole->Printf("%s", "layer_has_instance() - could not find specified instance\n");
        // The layer id stored in the instance counts just while its on-layer flag is set, so both
        // are tested. This way needs no walk through the layer's elements.
        SetBool(result, (instance->m_instanceFlags & INSTANCE_ON_LAYER) != 0 && instance->layer == layer->id);
        return;
    }
    // Unbound elements are passed over, since there is no instance whose object could be compared.
    for (const RoomLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (IsBoundInstanceElement(e) && Instance_IsOfObject(e->instance, which)) return SetBool(result, true);
}

// ---- plain fields ----

QN_BUILTIN_HANDLER(F_LayerSetVisible) {
    // The result is -1 whether or not the layer was found; a missing layer shows just in the
    // console line.
    SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_set_visible() - wrong number of arguments")) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    const bool visible = ReadBool(args, 1);
    if (layer == nullptr)
        return DebugConsole->Printf("%s", "layer_set_visible() - could not find specified layer in current room\n");
    layer->visible = visible;
}

QN_BUILTIN_HANDLER(F_LayerGetVisible) {
    // A missing layer answers 0, the same as a hidden one. layer_exists tells the two apart.
    SetReal(result, 0);
    if (!CountIs(argc, 1, "layer_get_visible() - wrong number of arguments")) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr)
        return DebugConsole->Printf("%s", "layer_get_visible() - could not find specified layer in current room\n");
    SetReal(result, layer->visible ? 1 : 0);
}

QN_BUILTIN_HANDLER(F_LayerExists) {
    SetReal(result, 0);
    if (!CountIs(argc, 1, "layer_exists() - wrong number of arguments")) return;
    if (LayerArgument(Layer_GetTargetRoom(), args, 0) != nullptr) SetReal(result, 1);
}

// Shared body of the setters for position and speed. The field is chosen at compile time by a
// member pointer, so a new float property needs just a one-line handler. A missing layer is passed
// over silently, and the result is -1 either way.
template <float RoomLayer::*Field>
void SetLayerFloat(RValue* result, int32_t argc, RValue* args, const char* message) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, message)) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    const float value = ReadFloat(args, 1);
    if (layer != nullptr) layer->*Field = value;
}

// The reading counterpart of SetLayerFloat. Its default is 0, so a missing layer cannot be told
// from one at position or speed 0.
template <float RoomLayer::*Field>
void GetLayerFloat(RValue* result, int32_t argc, RValue* args, const char* message) {
    SetReal(result, 0);
    if (!CountIs(argc, 1, message)) return;
    if (RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0)) SetReal(result, layer->*Field);
}

QN_BUILTIN_HANDLER(F_LayerX) { SetLayerFloat<&RoomLayer::x>(result, argc, args, "layer_x() - wrong number of arguments"); }
QN_BUILTIN_HANDLER(F_LayerY) { SetLayerFloat<&RoomLayer::y>(result, argc, args, "layer_y() - wrong number of arguments"); }
QN_BUILTIN_HANDLER(F_LayerGetX) { GetLayerFloat<&RoomLayer::x>(result, argc, args, "layer_get_x() - wrong number of arguments"); }
QN_BUILTIN_HANDLER(F_LayerGetY) { GetLayerFloat<&RoomLayer::y>(result, argc, args, "layer_get_y() - wrong number of arguments"); }
QN_BUILTIN_HANDLER(F_LayerHSpeed) {
    SetLayerFloat<&RoomLayer::hspeed>(result, argc, args, "layer_hspeed() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_LayerVSpeed) {
    SetLayerFloat<&RoomLayer::vspeed>(result, argc, args, "layer_vspeed() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_LayerGetHSpeed) {
    GetLayerFloat<&RoomLayer::hspeed>(result, argc, args, "layer_get_hspeed() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_LayerGetVSpeed) {
    GetLayerFloat<&RoomLayer::vspeed>(result, argc, args, "layer_get_vspeed() - wrong number of arguments");
}

// Stores the begin or end script of a layer, as chosen by the flag. The value is stored first and
// judged afterwards, so a value that cannot run is kept too, without an instance being made for
// it.
void SetLayerScript(RValue* result, int32_t argc, RValue* args, bool begin, const char* message) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, message)) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    if (begin) layer->SetBeginScript(&args[1]);
    else layer->SetEndScript(&args[1]);
    // The check reads the value back from the layer and not from the argument, so it applies to
    // what the setter really stored.
    const RValue& stored = begin ? layer->beginScript : layer->endScript;
    // Layer scripts share one instance, made when the first runnable script is set; later calls
    // find it and do nothing more.
    if (LayerScript_IsRunnable(&stored) && !LayerScript_HasInstance()) LayerScript_EnsureInstance();
}

// Hands back the stored value as it is, whatever its type; -1 from here means a missing layer or a
// wrong count.
void GetLayerScript(RValue* result, int32_t argc, RValue* args, bool begin, const char* message) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, message)) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    RValue_Assign(result, begin ? &layer->beginScript : &layer->endScript);
}

QN_BUILTIN_HANDLER(F_LayerScriptBegin) { SetLayerScript(result, argc, args, true, "layer_script_begin() - wrong number of arguments"); }
QN_BUILTIN_HANDLER(F_LayerScriptEnd) { SetLayerScript(result, argc, args, false, "layer_script_end() - wrong number of arguments"); }
QN_BUILTIN_HANDLER(F_LayerGetScriptBegin) {
    GetLayerScript(result, argc, args, true, "layer_get_script_begin() - wrong number of arguments");
}
QN_BUILTIN_HANDLER(F_LayerGetScriptEnd) {
    GetLayerScript(result, argc, args, false, "layer_get_script_end() - wrong number of arguments");
}

// The shader number is stored without being checked here, so a script can pass -1 to take the
// shader away.
QN_BUILTIN_HANDLER(F_LayerShader) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_shader() - wrong number of arguments")) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    const int32_t shader = ReadInt32(args, 1);
    if (layer != nullptr) layer->shader = shader;
}

QN_BUILTIN_HANDLER(F_LayerGetShader) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_shader() - wrong number of arguments")) return;
    if (RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0)) SetReal(result, layer->shader);
}

// ---- the target room ----

QN_BUILTIN_HANDLER(F_LayerSetTargetRoom) {
    // There is no report for a missing argument: the target room just stays as it was. Arguments
    // after the first are ignored.
    if (argc >= 1 && args != nullptr) Layer_SetTargetRoom(ReadInt32(args, 0));
}
// Gives the stored index and not the room it leads to, so -1 is an ordinary answer here, meaning
// that no other room is set.
QN_BUILTIN_HANDLER(F_LayerGetTargetRoom) { SetReal(result, Layer_TargetRoomIndex()); }
QN_BUILTIN_HANDLER(F_LayerResetTargetRoom) { Layer_SetTargetRoom(-1); }

// ---- lists and names ----

QN_BUILTIN_HANDLER(F_LayerGetAll) {
    // Managed layers are left out, as in layer_get_id_at_depth. A room without other layers gives
    // an empty array, while -1 means that there is no room.
    SetReal(result, -1);
    if (!CountIs(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    std::vector<double> ids;
    for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next)
        if (!layer->managed) ids.push_back(layer->id);
    SetRealArray(result, ids);
}

// Lists elements of all kinds in the order of the layer's list, including instance elements that
// have no instance bound yet.
QN_BUILTIN_HANDLER(F_LayerGetAllElements) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    RoomLayer* layer = LayerArgument(room, args, 0);
    if (layer == nullptr) return DebugConsole->Printf("%s", "layer_get_all_elements() - can't find specified layer\n");
    std::vector<double> ids;
    for (const RoomLayerElement* e = layer->first; e != nullptr; e = e->next) ids.push_back(e->id);
    SetRealArray(result, ids);
}

QN_BUILTIN_HANDLER(F_LayerGetName) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    // A layer may have no name, and its null pointer is turned into an empty text; -1 is left for
    // a missing layer.
    if (RoomLayer* layer = LayerArgument(room, args, 0)) SetString(result, layer->name != nullptr ? layer->name : "");
}

// Moves a layer to another depth and takes its instances along, since an instance has a depth of
// its own that would otherwise keep the old value.
QN_BUILTIN_HANDLER(F_LayerDepth) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    RoomLayer* layer = LayerArgument(room, args, 0);
    const int32_t depth = ReadInt32(args, 1);
    if (layer == nullptr) return DebugConsole->Printf("%s", "layer_depth() - can't find specified layer\n");
    // Nothing is queued when the depth stays the same, so repeated calls with one value cost
    // little.
    if (layer->depth == depth) return;
    Layer_SetDepth(room, layer, depth, LayerMerge::No);
    for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (!IsBoundInstanceElement(e)) continue;
        // The new depth is written at once, and the instance is also queued so that code working
        // from the depth-change queue learns of it. Both steps are needed for each bound instance.
        e->instance->depth = float(depth);
        Run_QueueDepthChange(e->instance);
    }
}

// The element and its layer in the target room, or the console line saying which is missing.
RoomLayerElement* ElementArgument(const RValue* args, const char* name, CRoom** roomOut) {
    // The name is passed without brackets, because the messages add them. The room is handed out
    // even when it is null or the element is missing, so a caller has to test the returned element
    // before using the room.
    CRoom* room = Layer_GetTargetRoom();
    *roomOut = room;
    if (room == nullptr) {
        DebugConsole->Printf("%s() - room is invalid\n", name);
        return nullptr;
    }
    RoomLayerElement* e = Layer_FindElementByID(room, ReadInt32(args, 0));
    if (e == nullptr) DebugConsole->Printf("%s() - can't find specified element\n", name);
    return e;
}

QN_BUILTIN_HANDLER(F_LayerGetElementLayer) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    CRoom* room = nullptr;
    RoomLayerElement* e = ElementArgument(args, "layer_get_element_layer", &room);
    if (e == nullptr) return;
    // An element can exist without a layer, and that gets a message of its own before the layer's
    // id is read.
    if (e->layer == nullptr) return DebugConsole->Printf("%s", "layer_get_element_layer() - element is not on a valid layer\n");
    SetReal(result, e->layer->id);
}

QN_BUILTIN_HANDLER(F_LayerGetElementType) {
    SetReal(result, -1);
    if (!CountIs(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    CRoom* room = nullptr;
    if (RoomLayerElement* e = ElementArgument(args, "layer_get_element_type", &room)) SetReal(result, e->kind);
}

// Moves an element by unlinking it from its old list and inserting the same object into the new
// one, so its id stays valid. For a bound instance, the instance's own layer id and flag are
// updated as well.
QN_BUILTIN_HANDLER(F_LayerElementMove) {
    SetReal(result, -1);
    if (!CountIs(argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = nullptr;
    RoomLayerElement* e = ElementArgument(args, "layer_element_move", &room);
    if (e == nullptr) return;
    // The target is read as an id; unlike most layer arguments here, a layer name is not looked
    // up.
    RoomLayer* target = Layer_FindByID(room, ReadInt32(args, 1));
    if (target == nullptr) return DebugConsole->Printf("%s", "layer_element_move() - can't find target layer\n");
    RoomLayer* from = e->layer;
    // Moving to the same layer ends here, so the element keeps its place in the list.
    if (from == target) return;
    // Out of the old list by hand: an emptied managed layer stays.
    if (from != nullptr) {
        (e->previous != nullptr ? e->previous->next : from->first) = e->next;
        (e->next != nullptr ? e->next->previous : from->last) = e->previous;
        // The old links are cleared before the insertion, since they still point at neighbours on
        // the layer it left.
        e->next = e->previous = nullptr;
        --from->elementCount;
        // Instance elements are counted twice, in the total and in a count of their own, and both
        // have to go down.
        if (e->kind == LAYER_ELEMENT_INSTANCE) --from->instanceElementCount;
    }
    if (IsBoundInstanceElement(e)) {
        e->instance->layer = target->id;
        e->instance->m_instanceFlags |= INSTANCE_ON_LAYER;
    }
    Layer_InsertElement(room, target, e, false);
    e->layer = target;
    // The sorting of an instance element comes last, when the element is in the new list and its
    // layer pointer, like the instance's layer id, already names the target.
    if (IsBoundInstanceElement(e)) Layer_ResortInstanceElement(room, e->instance);
}

// ---- forced draw depth ----

QN_BUILTIN_HANDLER(F_LayerForceDrawDepth) {
    // Sets both values in one call, so the depth is stored even when forcing is switched off. A
    // depth of 20000 becomes 16000 and -20000 becomes -16000.
    if (!CountIs(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    g_drawDepthForced = ReadBool(args, 0);
    g_forcedDepth = std::clamp(float(ReadInt32(args, 1)), -FORCED_DEPTH_LIMIT, FORCED_DEPTH_LIMIT);
}
QN_BUILTIN_HANDLER(F_LayerIsDrawDepthForced) { SetReal(result, g_drawDepthForced ? 1 : 0); }
QN_BUILTIN_HANDLER(F_LayerGetForcedDepth) { SetReal(result, g_forcedDepth); }

// ---- activation by layer and element queries ----

void QueueActivation(CInstance* instance, bool deactivate) {
    InstanceList_AddUnique(InstanceLists_ActivationChanged(), instance);
    instance->SetDeactivated(deactivate);
}

// Walks from the front of the layer's list. Elements of other kinds, and those without an
// instance, are skipped and do not end the walk.
QN_BUILTIN_HANDLER(F_InstanceDeactivateLayer) {
    SetReal(result, 0);
    if (!CountIs(argc, 1, "instance_deactivate_layer() - wrong number of arguments")) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    // The elements of deactivated instances stand at the end of the list: the walk stops there.
    for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (!IsBoundInstanceElement(e)) continue;
        if ((e->instance->m_instanceFlags & INSTANCE_DEACTIVATED) != 0) break;
        QueueActivation(e->instance, true);
    }
}

// The mirror image of F_InstanceDeactivateLayer: deactivated instances stand at the end, so this
// walks backwards and stops at the first active one. With A and B active and C and D deactivated,
// it handles D, then C, and ends at B.
QN_BUILTIN_HANDLER(F_InstanceActivateLayer) {
    SetReal(result, 0);
    if (!CountIs(argc, 1, "instance_activate_layer() - wrong number of arguments")) return;
    RoomLayer* layer = LayerArgument(Layer_GetTargetRoom(), args, 0);
    if (layer == nullptr) return;
    for (RoomLayerElement* e = layer->last; e != nullptr; e = e->previous) {
        if (!IsBoundInstanceElement(e)) continue;
        if ((e->instance->m_instanceFlags & INSTANCE_DEACTIVATED) == 0) break;
        QueueActivation(e->instance, false);
    }
}

// The default is -4, the value of noone. The reference is made from the id in the element, so an
// element of a stored room with no bound instance gets an answer too.
QN_BUILTIN_HANDLER(F_LayerInstanceGetInstance) {
    SetReal(result, -4);
    if (!CountIs(argc, 1, "layer_instance_get_instance() - wrong number of arguments")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    const RoomLayerElement* e = Layer_FindElementByID(room, ReadInt32(args, 0));
    if (e == nullptr || e->kind != LAYER_ELEMENT_INSTANCE) return;
    ReleaseResult(result);
    *result = Instance_RefValue(e->instanceId);
}

// Goes through the room's list of sequence elements and compares the sequence index of each one.
// An id that no longer finds an element, or finds one of another kind, is passed over.
QN_BUILTIN_HANDLER(F_SequenceInstanceExists) {
    SetBool(result, false);
    if (!CountIs(argc, 1, "sequence_instance_exists() - wrong number of arguments")) return;
    const int32_t sequence = ReadInt32(args, 0);
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    for (int32_t id : room->sequenceElements) {
        const RoomLayerElement* e = Layer_FindElementByID(room, id);
        if (e != nullptr && e->kind == LAYER_ELEMENT_SEQUENCE && e->sequenceIndex == sequence) return SetBool(result, true);
    }
}

// The number in a row is the count its handler expects, except for layer_create, which lists 2 but
// accepts the depth alone. Change a row together with its handler's check.
constexpr BuiltinRow LAYER_GENERAL_ROWS[] = {
    {"layer_get_id", F_LayerGetId, 1, "name -> real", "the id of the room's layer of that name (-1 when none)"},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1, "depth -> array",
     "the ids of the layers at a depth ([-1] when none)"},
    {"layer_get_depth", F_LayerGetDepth, 1, "layer -> real", "a layer's depth"},
    {"layer_create", F_LayerCreate, 2, "depth, [name] -> real", "a new layer at a depth; its id"},
    {"layer_destroy", F_LayerDestroy, 1, "layer -> real", "removes a layer with everything on it"},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1, "layer -> real", "destroys the instances on a layer"},
    {"layer_add_instance", F_LayerAddInstance, 2, "layer, instance -> real", "moves an instance onto a layer"},
    {"layer_has_instance", F_LayerHasInstance, 2, "layer, instance -> bool", "true when the instance is on the layer"},
    {"layer_set_visible", F_LayerSetVisible, 2, "layer, visible -> real", "shows or hides a layer"},
    {"layer_get_visible", F_LayerGetVisible, 1, "layer -> real", "1 when a layer is shown, else 0"},
    {"layer_exists", F_LayerExists, 1, "layer -> real", "1 when the room has the layer (by id or name), else 0"},
    {"layer_x", F_LayerX, 2, "layer, x -> real", "moves a layer's backgrounds and tiles across"},
    {"layer_y", F_LayerY, 2, "layer, y -> real", "moves a layer's backgrounds and tiles down"},
    {"layer_get_x", F_LayerGetX, 1, "layer -> real", "how far a layer is moved across"},
    {"layer_get_y", F_LayerGetY, 1, "layer -> real", "how far a layer is moved down"},
    {"layer_hspeed", F_LayerHSpeed, 2, "layer, speed -> real", "sets how fast a layer scrolls across each step"},
    {"layer_vspeed", F_LayerVSpeed, 2, "layer, speed -> real", "sets how fast a layer scrolls down each step"},
    {"layer_get_hspeed", F_LayerGetHSpeed, 1, "layer -> real", "how fast a layer scrolls across"},
    {"layer_get_vspeed", F_LayerGetVSpeed, 1, "layer -> real", "how fast a layer scrolls down"},
    {"layer_script_begin", F_LayerScriptBegin, 2, "layer, script -> real", "sets what runs before a layer is drawn"},
    {"layer_script_end", F_LayerScriptEnd, 2, "layer, script -> real", "sets what runs after a layer is drawn"},
    {"layer_shader", F_LayerShader, 2, "layer, shader -> real", "draws a layer with a shader (-1: none)"},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1, "layer -> any",
     "what runs before a layer is drawn (-1 when nothing)"},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1, "layer -> any",
     "what runs after a layer is drawn (-1 when nothing)"},
    {"layer_get_shader", F_LayerGetShader, 1, "layer -> real", "the shader a layer is drawn with (-1 when none)"},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1, "room -> none",
     "makes the layer built-ins that follow work on another room's layers"},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0, "-> real",
     "the room the layer built-ins work on (-1: the room playing)"},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0, "-> none",
     "makes the layer built-ins work on the room playing again"},
    {"layer_get_all", F_LayerGetAll, 0, "-> array", "the ids of every layer of the room"},
    {"layer_get_all_elements", F_LayerGetAllElements, 1, "layer -> array", "the ids of everything on a layer"},
    {"layer_get_name", F_LayerGetName, 1, "layer -> string", "a layer's name"},
    {"layer_depth", F_LayerDepth, 2, "layer, depth -> real", "moves a layer to a depth"},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1, "element -> real", "the layer an element is on"},
    {"layer_get_element_type", F_LayerGetElementType, 1, "element -> real",
     "what an element is (layerelementtype_sprite and kin)"},
    {"layer_element_move", F_LayerElementMove, 2, "element, layer -> real", "moves an element onto another layer"},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2, "force, depth -> none",
     "makes everything draw at one depth, or not"},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0, "-> real",
     "1 when everything draws at one depth, else 0"},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0, "-> real", "the depth everything draws at when forced"},
};

// Kept apart from the general rows so that Layer_RegisterBuiltins can register the background and
// sprite rows in between.
constexpr BuiltinRow LAYER_ACTIVATION_ROWS[] = {
    {"instance_activate_layer", F_InstanceActivateLayer, 1, "layer -> real",
     "activates the instances of a layer; 1 when the layer exists"},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1, "layer -> real",
     "deactivates the instances of a layer; 1 when the layer exists"},
};

constexpr BuiltinRow LAYER_INSTANCE_ROWS[] = {
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1, "element -> ref|real",
     "the instance of an instance element (noone when none)"},
};

constexpr BuiltinRow LAYER_SEQUENCE_CHECK_ROWS[] = {
    {"sequence_instance_exists", F_SequenceInstanceExists, 1, "element -> bool",
     "true when a sequence element's instance exists"},
};
}  // namespace

bool Layer_IsDrawDepthForced() { return g_drawDepthForced; }
float Layer_ForcedDepth() { return g_forcedDepth; }
// Clears the depth along with the switch, so layer_get_forced_depth answers 0 afterwards and not
// the last value set.
void Layer_ResetForcedDepth() {
    g_drawDepthForced = false;
    g_forcedDepth = 0;
}

// Registers the four tables above and calls the modules for backgrounds, sprites, tiles, tilemaps
// and sequences between and after them. A new table in this code has to be added here, or scripts
// will not find its built-ins.
void Layer_RegisterBuiltins() {
    RegisterBuiltins(LAYER_GENERAL_ROWS);
    LayerElements_RegisterBackgroundsAndSprites();
    RegisterBuiltins(LAYER_ACTIVATION_ROWS);
    Tilemap_RegisterBuiltins();
    LayerElements_RegisterTiles();
    RegisterBuiltins(LAYER_INSTANCE_ROWS);
    RegisterBuiltins(LAYER_SEQUENCE_CHECK_ROWS);
    LayerSequence_RegisterBuiltins();
}
