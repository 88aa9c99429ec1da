// Layer and element records: pools, ids, lookups, the depth order of layers, the three-run order
// inside a layer, removal and destruction, depth changes with merging, and the layer's script
// values held through its collector proxy.
#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "runner/gamedata/GameData_Header.h"
#include "runner/gamedata/GameData_Image.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/rooms/effects/LayerEffect.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/layers/Tilemap_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

// A free list of ready records. An empty pool allocates `grow` records at once, then doubles
// `grow`; records go back to the pool, never to the allocator, while the program runs.
template <typename T>
class LayerRecordPool {
public:
    explicit LayerRecordPool(int32_t initial = 0) : m_grow(initial) {}
    // At exit: every record goes with its block (no room may hold one by then).
    ~LayerRecordPool() {
        for (T* block : m_blocks) delete[] block;
    }
    LayerRecordPool(const LayerRecordPool&) = delete;
    LayerRecordPool& operator=(const LayerRecordPool&) = delete;
    // Pushes the block from its end, so that Take, which pops from the back, hands out block[0]
    // first and then runs upward through memory.
    void Fill(int32_t count) {
        if (count <= 0) return;
        m_blocks.push_back(new T[size_t(count)]);
        T* block = m_blocks.back();
        for (int32_t i = count - 1; i >= 0; --i) m_free.push_back(&block[i]);
    }
    T* Take() {
        // A pool whose grow is still 0 allocates one record, then 2, then 4. One filled with 32
        // and set to grow by 32 holds 32, 64 and then 128 records in all.
        if (m_free.empty()) {
            Fill(m_grow > 0 ? m_grow : 1);
            m_grow = m_grow > 0 ? m_grow * 2 : 2;
        }
        T* record = m_free.back();
        m_free.pop_back();
        return record;
    }
    // The record must be reset already and must come back only once; a second return would hand
    // the same record to two owners.
    void Give(T* record) { m_free.push_back(record); }
    void SetGrow(int32_t grow) { m_grow = grow; }
    size_t FreeCount() const { return m_free.size(); }

private:
    int32_t m_grow;
    std::vector<T*> m_free;
    std::vector<T*> m_blocks;  // kept for the whole run
};

// One state serves all rooms, which is why ids are unique across them and not just inside one
// room.
struct LayerState {
    int32_t lastIssuedId = 0;
    int32_t highestStoredId = 0;
    int32_t nextElementId = 0;
    // -1 means no target room is set, and Layer_GetTargetRoom then gives the current room.
    int32_t targetRoom = -1;
    bool poolsFilled = false;
    bool scriptInstance = false;
    LayerRecordPool<RoomLayer> layers;
    LayerRecordPool<RoomLayerElement> elements[LAYER_ELEMENT_KIND_COUNT];
};

// Built at the first call, so it does not depend on the order in which other static objects are
// constructed.
LayerState& State() {
    static LayerState state;
    return state;
}

constexpr int32_t LAYER_POOL_SIZE = 32;
// Indexed by element kind. A size of 0 allocates nothing up front; such a pool starts growing only
// when a record is first taken.
constexpr int32_t ELEMENT_POOL_SIZES[LAYER_ELEMENT_KIND_COUNT] = {0, 32, 256, 0, 64, 32, 32, 1024, 32};

// Overwrites every field, including the pointers to an owned background and owned cells. Those
// must be freed beforehand, or the memory they name is lost.
void ResetElement(RoomLayerElement* element, uint32_t kind) {
    *element = RoomLayerElement();
    element->kind = kind;
}

// Brings a record back to its constructor defaults in place. The name, stored effect and proxy are
// not freed here, so Layer_FreeRecord deals with them first.
void ResetLayer(RoomLayer* layer) {
    RValue_Free(&layer->beginScript);
    RValue_Free(&layer->endScript);
    RValue_Free(&layer->effect);
    layer->~RoomLayer();
    new (layer) RoomLayer();
}

// This tests the deactivated flag while IsHeldDeactivated tests the list flag. An instance with
// the first flag but not the second belongs to neither outer run and is sorted among the other
// elements.
bool IsBoundActive(const RoomLayerElement* e) {
    return e->kind == LAYER_ELEMENT_INSTANCE && e->instance != nullptr &&
           (e->instance->m_instanceFlags & INSTANCE_DEACTIVATED) == 0;
}

bool IsHeldDeactivated(const RoomLayerElement* e) {
    return e->kind == LAYER_ELEMENT_INSTANCE && e->instance != nullptr &&
           (e->instance->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0;
}

// A null `before` appends at the end. The element must be in no list, and `before` must belong to
// this layer, because the links and both counts are changed without checks.
void LinkElementBefore(RoomLayer* layer, RoomLayerElement* before, RoomLayerElement* element) {
    element->next = before;
    element->previous = before != nullptr ? before->previous : layer->last;
    if (element->previous != nullptr)
        element->previous->next = element;
    else
        layer->first = element;
    if (before != nullptr)
        before->previous = element;
    else
        layer->last = element;
    element->layer = layer;
    ++layer->elementCount;
    if (element->kind == LAYER_ELEMENT_INSTANCE) ++layer->instanceElementCount;
}

// Leaves element->layer pointing at the old layer; the callers either link the element again,
// which sets it, or reset the record.
void UnlinkElement(RoomLayer* layer, RoomLayerElement* element) {
    if (element->previous != nullptr)
        element->previous->next = element->next;
    else
        layer->first = element->next;
    if (element->next != nullptr)
        element->next->previous = element->previous;
    else
        layer->last = element->previous;
    element->next = element->previous = nullptr;
    --layer->elementCount;
    if (element->kind == LAYER_ELEMENT_INSTANCE) --layer->instanceElementCount;
}

// After the leading run of elements whose instance is bound and not deactivated.
RoomLayerElement* AfterActiveRun(RoomLayer* layer) {
    // Gives null when the list is empty or holds active instances only, which LinkElementBefore
    // takes as the end of the list.
    RoomLayerElement* e = layer->first;
    while (e != nullptr && IsBoundActive(e)) e = e->next;
    return e;
}

void FreeLayerText(RoomLayer* layer) {
    // Ownership is told from the address: text inside the data-file image belongs to the image,
    // and anything else came from Layer_CopyName and is deleted as an array.
    if (layer->name != nullptr && !GameData_ContainsPointer(layer->name)) delete[] layer->name;
    layer->name = nullptr;
}


void ReleaseProxy(RoomLayer* layer) {
    Layer_GCProxy* proxy = layer->proxy;
    if (proxy == nullptr) return;
    // Both pointers are cut before the proxy leaves the roots, so a Mark on it from here on finds
    // no layer and does not touch the record.
    layer->proxy = nullptr;
    proxy->m_layer = nullptr;
    GCRoots_Remove(proxy);
    // Only its record refers to the proxy, so it goes now rather than waiting for a collection of
    // the oldest generation, where it lives (RoomScriptProxy).
    proxy->FreeNow(false);
}

// Stores a value into one of the layer's collected slots with the proxy as holder.
void StoreScript(RoomLayer* layer, RValue* slot, const RValue* value, const char* builtin) {
    if (!LayerScript_IsScriptReference(value)) {
        Error_Report("%s :: invalid script reference", builtin);
    }
    // Only an object value needs the collector, so a layer with plain script indices never gets a
    // proxy here. One proxy then serves all the layer's slots.
    if (value->kind == VALUE_OBJECT && layer->proxy == nullptr) layer->proxy = new Layer_GCProxy(layer);
    // The proxy must be the current holder while the value is assigned, because the layer is not a
    // collected object that could be named as the owner. For a plain number it may be null.
    GCTempRootScope holder(layer->proxy);
    RValue_Assign(slot, value);
    // Storing -1 is valid but not runnable, so clearing a script does not make the shared
    // instance; it does not drop an existing one either.
    if (LayerScript_IsRunnable(slot)) LayerScript_EnsureInstance();
}


int32_t NewLayerId() {
    LayerState& s = State();
    // With last issued 5 and highest stored 40 the next id is 41, then 42. With both at 0 the
    // first id is 1.
    s.lastIssuedId = (s.lastIssuedId > s.highestStoredId ? s.lastIssuedId : s.highestStoredId) + 1;
    return s.lastIssuedId;
}

}  // namespace

// Any number passes, including -1, which stands for no script. Whether the value can be run is a
// separate question, answered by LayerScript_IsRunnable.
bool LayerScript_IsScriptReference(const RValue* value) {
    switch (value->kind & KIND_MASK) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            return true;
        case VALUE_OBJECT:
            return value->pObj != nullptr && value->pObj->IsMethod();
        default:
            return false;
    }
}

bool Rooms_IsVersion2() { return Game_Header().version2; }

// ---- the proxy ----

Layer_GCProxy::Layer_GCProxy(RoomLayer* layer) : m_layer(layer) {}

// A false from the base ends the visit before the layer's values are reached. Any further
// collected value added to RoomLayer must be marked here too, or the collector may free it while
// the layer still holds it.
bool Layer_GCProxy::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    if (m_layer == nullptr) return true;
    RValue_Mark(&m_layer->beginScript, this);
    RValue_Mark(&m_layer->endScript, this);
    RValue_Mark(&m_layer->effect, this);
    return true;
}

// ---- the layer record ----

RoomLayer::RoomLayer() {
    // -1 is below 0 and so not runnable: a new layer starts with no scripts.
    beginScript = RValue_MakeReal(-1);
    endScript = RValue_MakeReal(-1);
    effect = RValue_MakeUndefined();
}

void RoomLayer::SetBeginScript(const RValue* value) { StoreScript(this, &beginScript, value, "layer_script_begin"); }
void RoomLayer::SetEndScript(const RValue* value) { StoreScript(this, &endScript, value, "layer_script_end"); }

bool LayerScript_IsRunnable(const RValue* value) {
    if ((value->kind & KIND_MASK) == VALUE_OBJECT) return value->pObj != nullptr && value->pObj->IsMethod();
    // Index 0 is a runnable script; only negative numbers are not.
    return RValue_ToInt32(value) >= 0;
}

void LayerScript_EnsureInstance() { State().scriptInstance = true; }
void LayerScript_DropInstance() { State().scriptInstance = false; }
bool LayerScript_HasInstance() { return State().scriptInstance; }

// ---- ids and pools ----

void Layer_InitPools() {
    LayerState& s = State();
    // Taking any layer or element record comes through here, so the repeat call must do nothing; a
    // second pass would also set the grow sizes back.
    if (s.poolsFilled) return;
    s.poolsFilled = true;
    s.layers.Fill(LAYER_POOL_SIZE);
    s.layers.SetGrow(LAYER_POOL_SIZE);
    // Starts at 1 because no element kind is 0. The grow size equals the first fill, so the first
    // refill doubles the pool.
    for (uint32_t k = 1; k < LAYER_ELEMENT_KIND_COUNT; ++k) {
        s.elements[k].Fill(ELEMENT_POOL_SIZES[k]);
        s.elements[k].SetGrow(ELEMENT_POOL_SIZES[k]);
    }
    LayerScript_DropInstance();
    Tilemap_SetGlobalMask(TILE_MASK_ALL);
}

void Layer_SetHighestStoredID(int32_t id) {
    // The mark only rises, so stored ids may be reported in any order.
    if (id > State().highestStoredId) State().highestStoredId = id;
}
int32_t Layer_HighestStoredID() { return State().highestStoredId; }
int32_t Layer_LastIssuedID() { return State().lastIssuedId; }
// The first id given is 0, and an id is not given again after its element is gone.
int32_t LayerElement_NextID() { return State().nextElementId++; }

void Layer_ResetForTest() {
    LayerState& s = State();
    // The pools and poolsFilled are left alone, since the allocated records remain usable.
    s.lastIssuedId = s.highestStoredId = s.nextElementId = 0;
    s.targetRoom = -1;
    s.scriptInstance = false;
    Tilemap_SetGlobalMask(TILE_MASK_ALL);
}

RoomLayerElement* LayerElement_New(LayerElementKind kind) {
    Layer_InitPools();
    RoomLayerElement* element = State().elements[kind].Take();
    ResetElement(element, kind);
    // The element owns this block. RemoveLayerElement deletes it, while Layer_ReturnElement and
    // Layer_DiscardElement do not, so their callers must free it first.
    if (kind == LAYER_ELEMENT_BACKGROUND) element->background = new LayerBackground();
    return element;
}

RoomLayer* Layer_TakeRecord() {
    Layer_InitPools();
    // No reset is needed here, because Layer_FreeRecord restores the defaults before a record goes
    // back.
    return State().layers.Take();
}

char* Layer_CopyName(const char* name) {
    if (name == nullptr) return nullptr;
    const size_t n = std::strlen(name);
    char* copy = new char[n + 1];
    std::memcpy(copy, name, n + 1);
    return copy;
}

void Layer_FreeRecord(RoomLayer* layer) {
    // The proxy, name and stored effect go before ResetLayer, which would overwrite the only
    // pointers to them. The layer must already be out of its room's list and map, as the record
    // may be handed out again at once.
    ReleaseProxy(layer);
    FreeLayerText(layer);
    if (layer->storedEffect != nullptr) {
        LayerEffectInfo_Free(layer->storedEffect);
        delete layer->storedEffect;
        layer->storedEffect = nullptr;
    }
    ResetLayer(layer);
    State().layers.Give(layer);
}

namespace {
void FreeElementRecord(RoomLayerElement* element) {
    // The kind picks the pool, so it must still be the one the record was taken with.
    const uint32_t kind = element->kind;
    ResetElement(element, kind);
    State().elements[kind].Give(element);
}
}  // namespace

void Layer_ReturnElement(RoomLayerElement* element) { FreeElementRecord(element); }

void Layer_DiscardElement(CRoom* room, RoomLayer* layer, RoomLayerElement* element) {
    room->elementMap.Remove(element->id);
    // Without this a lookup by id could return a record that has since gone back to the pool or
    // been given to another element.
    if (room->lastFoundElement == element) room->lastFoundElement = nullptr;
    UnlinkElement(layer, element);
    FreeElementRecord(element);
}

void Layer_MoveElement(RoomLayer* layer, RoomLayerElement* element, ElementPlace place) {
    UnlinkElement(layer, element);
    // layer->first is read after the unlinking. Read earlier, it could be the element itself,
    // which would then be linked before itself. For a lone element it is null, and the element is
    // appended to the empty list.
    LinkElementBefore(layer, place == ElementPlace::End ? nullptr : layer->first, element);
}

// ---- lookups ----

RoomLayer* Layer_FindByID(CRoom* room, int32_t id) {
    if (room == nullptr) return nullptr;
    auto* entry = room->layerMap.Find(id);
    return entry != nullptr ? entry->v : nullptr;
}

RoomLayer* Layer_FindByName(CRoom* room, const char* name) {
    if (room == nullptr || name == nullptr) return nullptr;
    // Layers without a name, such as those Layer_CreateManaged makes, are passed over.
    for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next)
        if (layer->name != nullptr && strcasecmp(layer->name, name) == 0) return layer;
    return nullptr;
}

RoomLayerElement* Layer_FindElementByID(CRoom* room, int32_t id, RoomLayer** layer) {
    if (room == nullptr) return nullptr;
    RoomLayerElement* found = room->lastFoundElement;
    // The remembered pointer can be trusted to be alive because each removal clears it when it
    // names the removed element.
    if (found == nullptr || found->id != id) {
        auto* entry = room->elementMap.Find(id);
        found = entry != nullptr ? entry->v : nullptr;
    }
    // On a miss neither the remembered element nor the caller's layer pointer is written, so
    // callers should start theirs at null as Layer_DestroyElement does.
    if (found != nullptr) {
        room->lastFoundElement = found;
        if (layer != nullptr) *layer = found->layer;
    }
    return found;
}

int32_t Layer_FindInstanceLayerID(CRoom* room, int32_t instanceId) {
    if (room == nullptr) return -1;
    auto* entry = room->instanceElementMap.Find(instanceId);
    if (entry == nullptr || entry->v->layer == nullptr) return -1;
    return entry->v->layer->id;
}

CRoom* Layer_GetTargetRoom() {
    const int32_t target = State().targetRoom;
    if (target != -1) {
        // A target index with no stored room falls through to the current room.
        if (CRoom* stored = Room_Get(target)) return stored;
    }
    return Room_Current();
}

void Layer_SetTargetRoom(int32_t roomIndex) { State().targetRoom = roomIndex; }
int32_t Layer_TargetRoomIndex() { return State().targetRoom; }

// ---- making ----

void CRoom::LinkLayerByDepth(RoomLayer* layer) {
    // Passing equal depths keeps older layers first: into depths 0, 100, 100, 200 a new 100 goes
    // just before the 200.
    RoomLayer* before = firstLayer;
    while (before != nullptr && before->depth <= layer->depth) before = before->next;
    layer->next = before;
    layer->previous = before != nullptr ? before->previous : lastLayer;
    if (layer->previous != nullptr)
        layer->previous->next = layer;
    else
        firstLayer = layer;
    if (before != nullptr)
        before->previous = layer;
    else
        lastLayer = layer;
    ++layerCount;
}

void CRoom::UnlinkLayer(RoomLayer* layer) {
    if (layer->previous != nullptr)
        layer->previous->next = layer->next;
    else
        firstLayer = layer->next;
    if (layer->next != nullptr)
        layer->next->previous = layer->previous;
    else
        lastLayer = layer->previous;
    // The room's layer map is not touched: a depth change keeps the entry, while destroying and
    // merging remove it themselves.
    layer->next = layer->previous = nullptr;
    --layerCount;
}

RoomLayer* Layer_CreateInRoom(CRoom* room, int32_t depth, const char* name) {
    RoomLayer* layer = Layer_TakeRecord();
    layer->id = NewLayerId();
    layer->depth = depth;
    layer->name = Layer_CopyName(name);
    layer->managed = false;
    // Without a room the layer is in no list or map, and the caller must keep track of it.
    if (room != nullptr) {
        room->LinkLayerByDepth(layer);
        room->layerMap.Insert(layer->id, layer);
    }
    return layer;
}

RoomLayer* Layer_CreateManaged(CRoom* room, int32_t depth) {
    RoomLayer* layer = Layer_CreateInRoom(room, depth, nullptr);
    // The flag lets the layer be dropped when its last element leaves and lets it merge with
    // another managed layer.
    layer->managed = true;
    return layer;
}

void Layer_InsertElement(CRoom* room, RoomLayer* layer, RoomLayerElement* element, bool atEnd) {
    // Only atEnd puts an element in the deactivated run; the instance's flags are not read here.
    // With A2, A1, S1, D1 in the list, a new sprite goes between A1 and S1, and a new instance
    // goes before A2.
    RoomLayerElement* before;
    if (atEnd)
        before = nullptr;
    else if (element->kind == LAYER_ELEMENT_INSTANCE)
        before = layer->first;
    else
        before = AfterActiveRun(layer);
    LinkElementBefore(layer, before, element);
    // The id must be set before this point, as it is the map key.
    room->elementMap.Insert(element->id, element);
    if (element->kind == LAYER_ELEMENT_INSTANCE) {
        // A second element for the same instance id takes over the entry, which is why removal
        // checks that the entry still names the element being removed.
        if (auto* entry = room->instanceElementMap.Find(element->instanceId))
            entry->v = element;
        else
            room->instanceElementMap.Insert(element->instanceId, element);
    }
}

int32_t Layer_AddElement(CRoom* room, RoomLayer* layer, RoomLayerElement* element, LayerPrepare prepare) {
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    element->id = LayerElement_NextID();
    Layer_InsertElement(room, layer, element, false);
    // Preparing comes last, so the element can already be found by id and has its layer set.
    if (prepare == LayerPrepare::Yes) LayerElement_Prepare(room, layer, element);
    return element->id;
}

int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, RoomLayerElement* element, LayerPrepare prepare,
                                LayerChoice choice) {
    if (room == nullptr || element == nullptr) return -1;
    RoomLayer* found = nullptr;
    // The list runs in increasing depth, so the search can stop at the first greater one.
    for (RoomLayer* layer = room->firstLayer; layer != nullptr && layer->depth <= depth; layer = layer->next) {
        if (layer->depth == depth && (choice == LayerChoice::AnyLayer || layer->managed)) {
            found = layer;
            break;
        }
    }
    if (found == nullptr) {
        // The element has not been inserted and still belongs to the caller.
        if (choice != LayerChoice::ManagedOnly) return -1;
        found = Layer_CreateManaged(room, depth);
    }
    return Layer_AddElement(room, found, element, prepare);
}

// ---- removing ----

void CRoom::RemoveLayerElement(RoomLayer* layer, RoomLayerElement* element, InstanceFate fate) {
    elementMap.Remove(element->id);
    if (lastFoundElement == element) lastFoundElement = nullptr;
    if (element->prepared) {
        // Releasing may run game code (a sequence's clean-up member). The element is out of the
        // map already, so destroying it again finds nothing; the layer must outlive the call, so
        // destroying it is refused until the release is done.
        const bool wasDestroying = layer->destroying;
        layer->destroying = true;
        LayerElement_Release(this, element);
        // Put back rather than cleared: inside DestroyLayer the flag was already true and must
        // stay so for the rest of the loop.
        layer->destroying = wasDestroying;
    }
    // Kept outside the record, which is wiped before the id is used.
    int32_t destroyId = -1;
    switch (element->kind) {
        case LAYER_ELEMENT_BACKGROUND:
            delete element->background;
            element->background = nullptr;
            break;
        case LAYER_ELEMENT_INSTANCE: {
            auto* entry = instanceElementMap.Find(element->instanceId);
            // The entry may name a newer element of the same instance, and that one must stay
            // reachable.
            if (entry != nullptr && entry->v == element) instanceElementMap.Remove(element->instanceId);
            // Null when Layer_RemoveInstance made the call, since it unbinds the element first and
            // clears the instance's fields itself.
            if (CInstance* instance = element->instance) {
                instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
                instance->layer = -1;
            }
            if (fate == InstanceFate::Destroy && element->instanceId != -14) destroyId = element->instanceId;
            break;
        }
        case LAYER_ELEMENT_TILEMAP:
            // Cells read straight from the data-file image are not ours to free; only a private
            // array is.
            if (element->cells != nullptr && !GameData_ContainsPointer(element->cells)) delete[] element->cells;
            element->cells = nullptr;
            break;
        default:
            break;
    }
    UnlinkElement(layer, element);
    FreeElementRecord(element);
    // Only now, with the element gone from every map, can the destruction not come back to it.
    if (destroyId >= 0) Room_DestroyInstancesMatching(destroyId);
}

void Layer_DestroyElement(CRoom* room, int32_t elementId, EmptyManagedLayer emptied, InstanceFate fate) {
    RoomLayer* layer = nullptr;
    RoomLayerElement* element = Layer_FindElementByID(room, elementId, &layer);
    if (element == nullptr || layer == nullptr) return;
    room->RemoveLayerElement(layer, element, fate);
    if (emptied == EmptyManagedLayer::Drop && layer->managed && layer->elementCount == 0) room->DestroyLayer(layer->id);
}

void CRoom::DestroyLayer(int32_t layerId) {
    RoomLayer* layer = Layer_FindByID(this, layerId);
    // The flag stops a nested call, for instance from game code run while an element is released,
    // from taking the same layer apart twice.
    if (layer == nullptr || layer->destroying) return;
    layer->destroying = true;
    while (layer->first != nullptr) RemoveLayerElement(layer, layer->first, InstanceFate::Destroy);
    UnlinkLayer(layer);
    layerMap.Remove(layer->id);
    // This and the map removal read layer->id, so both must come before the record is freed, which
    // sets the id back to -1.
    effectLayers.erase(std::remove(effectLayers.begin(), effectLayers.end(), layer->id), effectLayers.end());
    Layer_FreeRecord(layer);
}

// ---- depth changes ----

namespace {
// A null `after` puts the layer at the front. No depth is compared here, so the caller must name
// the right neighbour.
void InsertLayerAfter(CRoom* room, RoomLayer* after, RoomLayer* layer) {
    layer->previous = after;
    layer->next = after != nullptr ? after->next : room->firstLayer;
    if (layer->next != nullptr)
        layer->next->previous = layer;
    else
        room->lastLayer = layer;
    if (after != nullptr)
        after->next = layer;
    else
        room->firstLayer = layer;
    ++room->layerCount;
}

// Moves every element of `from` into its run in `into`, then frees `from`, which the caller must
// not use again. Each goes to the front of its run, so moved elements end in reverse: A1, A2
// merged into B1 gives A2, A1, B1 when all are active instances. Element ids and the room's
// element maps stay valid, because the records themselves move.
void MergeInto(CRoom* room, RoomLayer* from, RoomLayer* into) {
    while (RoomLayerElement* element = from->first) {
        UnlinkElement(from, element);
        // The old layer's id is about to vanish, so a bound instance must name the layer it now
        // stands on.
        if (element->kind == LAYER_ELEMENT_INSTANCE && element->instance != nullptr) element->instance->layer = into->id;
        RoomLayerElement* before;
        if (IsBoundActive(element)) {
            before = into->first;
        } else if (IsHeldDeactivated(element)) {
            // Finds the first held element, so the moved one leads the deactivated run; with none,
            // null puts it at the end.
            before = into->first;
            while (before != nullptr && !IsHeldDeactivated(before)) before = before->next;
        } else {
            before = AfterActiveRun(into);
        }
        LinkElementBefore(into, before, element);
    }
    room->UnlinkLayer(from);
    room->layerMap.Remove(from->id);
    Layer_FreeRecord(from);
}
}  // namespace

// Walks from the layer toward its new depth and either merges, moves or leaves it. Among equal
// depths a lowered layer lands before the others and a raised one after them: in 0, 50, 100,
// lowering 100 to 50 without merging puts it between 0 and the old 50, while raising 0 to 50 puts
// it between 50 and 100.
void Layer_SetDepth(CRoom* room, RoomLayer* layer, int32_t depth, LayerMerge merge) {
    if (room == nullptr || layer == nullptr || depth == layer->depth) return;
    const bool down = depth < layer->depth;
    layer->depth = depth;
    // Both sides must be managed: this covers the moving layer, and the loops check the one it
    // meets.
    const bool mayMerge = merge == LayerMerge::Allowed && layer->managed;
    if (down) {
        for (RoomLayer* r = layer->previous; r != nullptr; r = r->previous) {
            if (r->depth < depth) {
                // The direct neighbour is already shallower, so the order still holds and only the
                // depth value changes.
                if (r == layer->previous) return;
                room->UnlinkLayer(layer);
                InsertLayerAfter(room, r, layer);
                return;
            }
            if (r->depth == depth && r->managed && mayMerge) return MergeInto(room, layer, r);
        }
        // No layer is shallower than the new depth, so this one goes to the front unless it is
        // there already.
        if (layer->previous == nullptr) return;
        room->UnlinkLayer(layer);
        InsertLayerAfter(room, nullptr, layer);
        return;
    }
    for (RoomLayer* r = layer->next; r != nullptr; r = r->next) {
        if (r->depth > depth) {
            if (r == layer->next) return;
            room->UnlinkLayer(layer);
            InsertLayerAfter(room, r->previous, layer);
            return;
        }
        if (r->depth == depth && r->managed && mayMerge) return MergeInto(room, layer, r);
    }
    if (layer->next == nullptr) return;
    room->UnlinkLayer(layer);
    // The layer was not the last one, so lastLayer still names another layer after the unlinking.
    InsertLayerAfter(room, room->lastLayer, layer);
}

bool Tilemap_Resize(RoomLayerElement* tilemap, int32_t width, int32_t height) {
    if (tilemap == nullptr) return true;
    // An unchanged size returns before any allocation, so cells in the data-file image stay in use
    // there.
    if (width == tilemap->cellsWide && height == tilemap->cellsHigh) return true;
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    // Checked after the sizes are raised to 1 and before anything is allocated or changed, so a
    // refusal leaves the tilemap as it was.
    if (!Tilemap_SizeAllowed(width, height)) return false;
    auto* cells = new uint32_t[size_t(width) * size_t(height)]();
    const int32_t rows = std::min(height, tilemap->cellsHigh);
    const int32_t columns = std::min(width, tilemap->cellsWide);
    // Copied row by row because the row length changes: going from 4 to 6 columns, row 1 moves
    // from index 4 to index 6. Cells past the smaller size are dropped.
    for (int32_t row = 0; row < rows && tilemap->cells != nullptr; ++row)
        std::memcpy(cells + size_t(row) * size_t(width), tilemap->cells + size_t(row) * size_t(tilemap->cellsWide),
                    size_t(columns) * sizeof(uint32_t));
    // The old cells go only after the copy, and only when they are a private array.
    if (tilemap->cells != nullptr && !GameData_ContainsPointer(tilemap->cells)) delete[] tilemap->cells;
    tilemap->cells = cells;
    tilemap->cellsWide = width;
    tilemap->cellsHigh = height;
    return true;
}
