// Layers and their elements: the records, the pools they come from, the per-room maps, how layer
// and element ids are handed out, the depth order of a room's layers and the order inside a layer.
//
// Rules kept here once:
// - A room's layer list runs in increasing depth from `first`; drawing walks it from `last`. A new
//   layer goes after every layer of equal depth.
// - A new layer id is one above the larger of the last issued id and the highest stored id, so
//   run-time layers never reuse an id read from the data file. Element ids count up from 0 across
//   every room; copies of a room keep the ids they copy.
// - Inside a layer the elements stand in three runs: active-instance elements, then the others,
//   then the elements of instances held in the room's deactivated list. A new element goes to the
//   front of its run, so the newest of a run comes first.
// - Records come from pools and go back to them; nothing is freed one by one in steady play.
//
// Main thread only. The layer system works only in a version-2 game (Rooms_IsVersion2()); in other
// games nothing is ever placed on a layer.
#pragma once

#include <cstdint>

#include "runner/rooms/Room_ScriptProxy.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue.h"

class CInstance;
struct CRoom;
struct RoomLayer;
struct LayerEffectInfo;

enum LayerElementKind : uint32_t {
    LAYER_ELEMENT_BACKGROUND = uint32_t(qn::layerelementtype_background),
    LAYER_ELEMENT_INSTANCE = uint32_t(qn::layerelementtype_instance),
    LAYER_ELEMENT_OLD_TILES = uint32_t(qn::layerelementtype_oldtilemap),  // reserved: nothing makes one
    LAYER_ELEMENT_SPRITE = uint32_t(qn::layerelementtype_sprite),
    LAYER_ELEMENT_TILEMAP = uint32_t(qn::layerelementtype_tilemap),
    LAYER_ELEMENT_PARTICLES = uint32_t(qn::layerelementtype_particlesystem),
    LAYER_ELEMENT_TILE = uint32_t(qn::layerelementtype_tile),
    LAYER_ELEMENT_SEQUENCE = uint32_t(qn::layerelementtype_sequence),
    LAYER_ELEMENT_KIND_COUNT = 9,
};

// The legacy-style background a background element draws (sizes in pixels, speeds in frames).
struct LayerBackground {
    bool visible = true;
    bool foreground = false;
    int32_t spriteIndex = -1;
    bool htiled = false, vtiled = false, stretch = false;
    float xscale = 1, yscale = 1;
    uint32_t blend = 0xFFFFFF;  // 0xBBGGRR
    float alpha = 1;
    float imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;  // 0 frames per second, 1 frames per game frame
};

// One record for every kind: the common head, then the fields each kind uses.
// Line-aligned, with what a walk over a layer reads of every element in its first line: the
// kind, the links and an instance element's instance.
struct alignas(64) RoomLayerElement {
    uint32_t kind = 0;
    int32_t id = -1;
    bool prepared = false;
    const char* name = nullptr;  // shared: the data file's text or the layer's name
    RoomLayer* layer = nullptr;
    RoomLayerElement* next = nullptr;
    RoomLayerElement* previous = nullptr;
    CInstance* instance = nullptr;  // an instance element's; null while unbound

    // background
    LayerBackground* background = nullptr;  // owned
    // instance
    int32_t instanceId = -1;
    // sprite, tile, tilemap, sequence: placement
    float x = 0, y = 0, xscale = 1, yscale = 1, angle = 0;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
    int32_t spriteIndex = -1;  // sprite; tile: background or sprite index
    float imageIndex = 0, imageSpeed = 1;
    int32_t speedType = 0;
    // tilemap
    int32_t tilesetIndex = -1;
    int32_t cellsWide = 0, cellsHigh = 0;
    uint32_t* cells = nullptr;  // in the data-file image, or owned
    uint32_t tileMask = 0x7FFFFFFF;
    float animationFrame = 0;
    // tile
    bool visible = true;
    int32_t sourceLeft = 0, sourceTop = 0, width = 0, height = 0;
    float reserved = 0;
    // particle system
    int32_t particleSystem = -1;
    // sequence
    int32_t sequenceIndex = -1;
    int32_t sequenceInstanceId = -1;
    float headPosition = 0;    // also a sequence-based sprite's place in its own sequence
    float headDirection = 1;   // ... and its direction there
    float speedScale = 1;
    int32_t sequenceWord = 0;  // carried from the data file unchanged
    // Set by the transform setters so that the next update applies the element's placement even to
    // a paused or finished instance: 0x4000 position, 0x8000 scale, 0x100 angle.
    uint32_t sequenceChangeMask = 0;
};

// The collector's handle of a layer: the layer holds collected values (method scripts, an effect
// struct) but is no collected object itself, so this proxy owns them in the collector's eyes. It
// stays in the root container as long as its layer lives.
class Layer_GCProxy : public RoomScriptProxy {
public:
    explicit Layer_GCProxy(RoomLayer* layer);
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;

    RoomLayer* m_layer;
};

struct RoomLayer {
    int32_t id = -1;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true;
    bool destroying = false;
    bool managed = false;
    const char* name = nullptr;  // the data file's text (never freed) or a private copy
    RValue beginScript;
    RValue endScript;
    bool effectThisFrame = true;
    bool effectOn = true;
    RValue effect;
    LayerEffectInfo* storedEffect = nullptr;
    bool storedEffectLayerBound = true;  // false for the effect layers of the room data
    int32_t shader = -1;
    RoomLayerElement* first = nullptr;
    RoomLayerElement* last = nullptr;
    int32_t elementCount = 0;
    // Of them, instance elements: a layer of nothing else has no element for the frame's
    // animation walks to visit (instances animate in the step).
    int32_t instanceElementCount = 0;
    RoomLayer* next = nullptr;  // toward greater depth
    RoomLayer* previous = nullptr;
    Layer_GCProxy* proxy = nullptr;

    RoomLayer();
    // Stores a script value after checking it is a script reference ("%s :: invalid script
    // reference" otherwise); an object value gets the layer a proxy first.
    void SetBeginScript(const RValue* value);
    void SetEndScript(const RValue* value);
};

// ---- lookups (none for a missing room) ----
RoomLayer* Layer_FindByID(CRoom* room, int32_t id);
// First layer in depth order whose name equals the text ignoring ASCII case.
RoomLayer* Layer_FindByName(CRoom* room, const char* name);
// Tries the last-found element first; a hit becomes the last-found element.
RoomLayerElement* Layer_FindElementByID(CRoom* room, int32_t id, RoomLayer** layer = nullptr);
// The layer id of the instance's element, or -1.
int32_t Layer_FindInstanceLayerID(CRoom* room, int32_t instanceId);
// The stored room the target room names, else the current room.
CRoom* Layer_GetTargetRoom();
void Layer_SetTargetRoom(int32_t roomIndex);
int32_t Layer_TargetRoomIndex();

// ---- making ----
// A new layer with a fresh id; linked into the room (when given) after layers of equal depth.
RoomLayer* Layer_CreateInRoom(CRoom* room, int32_t depth, const char* name);
RoomLayer* Layer_CreateManaged(CRoom* room, int32_t depth);
// A pool record of the kind with its defaults and no id.
RoomLayerElement* LayerElement_New(LayerElementKind kind);
// Gives an element that was never added back to its pool (its owned parts must be gone).
void Layer_ReturnElement(RoomLayerElement* element);
// Links the element into the layer's list (at the end when asked, else by the three-run rule)
// and enters it in the room's maps.
void Layer_InsertElement(CRoom* room, RoomLayer* layer, RoomLayerElement* element, bool atEnd);
enum class LayerPrepare { No, Yes };
// Gives the element the next element id and inserts it; the id, or -1 when something is missing.
int32_t Layer_AddElement(CRoom* room, RoomLayer* layer, RoomLayerElement* element, LayerPrepare prepare);
enum class LayerChoice { AnyLayer, ManagedOnly };
// On the first layer of exactly that depth (a managed one is made when only managed are wanted).
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, RoomLayerElement* element, LayerPrepare prepare,
                                LayerChoice choice);

// ---- removing (CRoom::RemoveLayerElement and CRoom::DestroyLayer are the room's) ----
enum class InstanceFate { Keep, Destroy };
enum class EmptyManagedLayer { Keep, Drop };
void Layer_DestroyElement(CRoom* room, int32_t elementId, EmptyManagedLayer emptied, InstanceFate fate);

// ---- changing ----
enum class LayerMerge { No, Allowed };
void Layer_SetDepth(CRoom* room, RoomLayer* layer, int32_t depth, LayerMerge merge);
// A real, integer or bool (a script index), or a method.
bool LayerScript_IsScriptReference(const RValue* value);
bool LayerScript_IsRunnable(const RValue* value);
// Width and height below 1 become 1; kept cells are copied, new ones are zero. False, changing
// nothing, for a size past Tilemap_SizeAllowed (Tilemap_Main.h).
bool Tilemap_Resize(RoomLayerElement* tilemap, int32_t width, int32_t height);

// ---- ids and pools ----
void Layer_SetHighestStoredID(int32_t id);
int32_t Layer_HighestStoredID();
int32_t Layer_LastIssuedID();
int32_t LayerElement_NextID();
// Fills the pools once (the first room build does it).
void Layer_InitPools();
// A fresh layer record from the pool (no id, no room).
RoomLayer* Layer_TakeRecord();
// A private copy of a layer name.
char* Layer_CopyName(const char* name);
// Returns a layer record to its pool (its elements must be gone).
void Layer_FreeRecord(RoomLayer* layer);
// Takes the element out of its layer and the element-id map and returns it to its pool, touching
// nothing else (no instance, no instance-element map).
void Layer_DiscardElement(CRoom* room, RoomLayer* layer, RoomLayerElement* element);
// Moves an element of the layer to the end of its list, or to the front.
enum class ElementPlace { Front, End };
void Layer_MoveElement(RoomLayer* layer, RoomLayerElement* element, ElementPlace place);
// Forgets every id counter and the target room; tests call it between cases.
void Layer_ResetForTest();

// ---- the shared layer-script instance ----
// Made when a layer gets a runnable script; dropped at room end.
void LayerScript_EnsureInstance();
void LayerScript_DropInstance();
bool LayerScript_HasInstance();

// ---- instances on layers ----
// Puts an instance that is on no layer onto the layer its layer id names, else onto the managed
// layer of its truncated depth (made when missing).
void Layer_PlaceInstance(CRoom* room, CInstance* instance);
void Layer_AddInstance(CRoom* room, RoomLayer* layer, CInstance* instance);
void Layer_RemoveInstance(CRoom* room, RoomLayer* layer, CInstance* instance);
// Follows a change of the instance's depth: a lone instance on a managed layer takes the layer
// along for steps below 20; otherwise the instance is placed again.
void Layer_InstanceDepthChanged(CRoom* room, CInstance* instance);
// After an activation change: the element goes to the end when deactivated, the front otherwise.
void Layer_ResortInstanceElement(CRoom* room, CInstance* instance);

// ---- the room's layer lifecycle (CRoom::CopyLayers, PrepareLayers and ClearLayers are the room's) ----
// Builds a stored room's layers from a list of layer records (count, then offsets) in the image.
// False (with the fault recorded) when a record or its data lies outside the image or holds a
// count that cannot fit.
bool Layer_BuildRoomLayers(CRoom* room, uint32_t listOffset);
void LayerElement_Prepare(CRoom* room, RoomLayer* layer, RoomLayerElement* element);
void LayerElement_Release(CRoom* room, RoomLayerElement* element);
void Layer_ReleaseRoomElements(CRoom* room);

// True in a version-2 game (the data file's major version is 2 or more).
bool Rooms_IsVersion2();
