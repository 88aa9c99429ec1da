// How a room's layers come and go: built from the stored layer records at load, copied into the
// played room, prepared at room start (instance elements bound, instances without a layer placed),
// released at room end, and cleared.
//
// Every element is inserted at the front of its run, so a stored room holds each layer's elements
// in the reverse of the stored order and the copy (inserting again) holds them in stored order.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/gamedata/GameData_Image.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/rooms/effects/LayerEffect.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/sequences/Sequence_Events.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {

// Value 5 has no name here. BuildElements treats an unnamed value like STORED_EFFECT: the layer is
// made with no elements.
enum StoredLayerKind : int32_t {
    STORED_BACKGROUND = 1,
    STORED_INSTANCES = 2,
    STORED_ASSETS = 3,
    STORED_TILES = 4,
    STORED_EFFECT = 6,
};
constexpr uint32_t LAYER_RECORD_HEAD = 48;
// Three words per property: the kind at 0, the name offset at 4 and the value offset at 8.
constexpr uint32_t EFFECT_PROPERTY_SIZE = 12;
// The last word read from a sprite or sequence entry is the angle at 40, so 44 bytes cover every
// read.
constexpr uint32_t ASSET_ENTRY_SIZE = 44;

// Copies the terminator too, hence the + 1. The text must not be null, since strlen reads it
// unchecked.
char* AllocText(const char* text) {
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(QN_ALLOC(n));
    std::memcpy(copy, text, n);
    return copy;
}

// The top byte scaled to 0..1: 0x80FFFFFF gives 128 / 255, about 0.502.
float Alpha(uint32_t colour) { return float(colour >> 24) / 255.0f; }

// Stored effect property kinds and the values each adds to its parameter: a number adds one
// float, a colour "#..." four (none for any other text), a texture one text. Sizing and filling
// both go through EffectValueCount, so a parameter's storage always holds what is written to it.
enum StoredEffectKind : int32_t { EFFECT_NUMBER = 0, EFFECT_COLOUR = 1, EFFECT_TEXTURE = 2 };

bool EffectKindKnown(int32_t kind) { return kind == EFFECT_NUMBER || kind == EFFECT_COLOUR || kind == EFFECT_TEXTURE; }

size_t EffectValueCount(int32_t storedKind, const char* text) {
    if (storedKind == EFFECT_COLOUR) return text[0] == '#' ? 4 : 0;
    return 1;
}

// Appends the property's values to the parameter, whose storage EffectValueCount sized.
void AppendEffectValue(LayerEffectParam& p, int32_t storedKind, const char* text) {
    if (storedKind == EFFECT_TEXTURE) {
        auto* texts = static_cast<char**>(p.pValues);
        texts[p.valueCount++] = AllocText(text);
        return;
    }
    auto* floats = static_cast<float*>(p.pValues);
    if (storedKind == EFFECT_NUMBER) {
        floats[p.valueCount++] = float(std::strtod(text, nullptr));
        return;
    }
    if (EffectValueCount(storedKind, text) == 0) return;
    // Parsing starts after the '#' and the bytes go out lowest first: "#80FF4020" appends 0x20,
    // 0x40, 0xFF and 0x80, each divided by 255, so about 0.125, 0.251, 1.0 and 0.502.
    const uint32_t v = uint32_t(std::strtoul(text + 1, nullptr, 16));
    for (int i = 0; i < 4; ++i) floats[p.valueCount++] = float((v >> (8 * i)) & 0xFF) / 255.0f;
}

// Properties whose value names an image file are left out; each run of kept properties with the
// same name becomes one parameter. A kind outside the three, or a run that mixes texts with
// numbers (one parameter holds one kind of value), is bad data: null and a fault at the property.
LayerEffectInfo* BuildEffect(ImageReader& r, uint64_t at, const char* type, uint32_t count) {
    // A checked property waiting to be grouped. The value still points at the reader's text, and
    // the offset is kept so that a mixed run can be reported where it occurs.
    struct Property {
        int32_t kind;
        uint32_t name;
        const char* value;
        uint64_t offset;
    };
    std::vector<Property> kept;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t p = at + uint64_t(i) * EFFECT_PROPERTY_SIZE;
        const uint32_t valueOffset = r.U32(p + 8);
        // A zero offset means the property has no value; it is skipped without counting as bad
        // data.
        if (valueOffset == 0) continue;
        const char* value = r.Text(valueOffset);
        if (value == nullptr) return nullptr;
        // The match may fall anywhere in the value, not only at its end. A skipped property also
        // stops separating its neighbours: a, skipped, a becomes one run of a.
        if (std::strstr(value, ".png") != nullptr || std::strstr(value, ".jpg") != nullptr) continue;
        const int32_t kind = r.I32(p);
        if (!EffectKindKnown(kind)) {
            r.Fail(p);
            return nullptr;
        }
        kept.push_back({kind, r.U32(p + 4), value, p});
    }
    // Comparing neighbours is enough, because a run that mixes texts with numbers must have a
    // place where the two meet. Numbers and colours may share a run, since both are stored as
    // floats.
    for (size_t i = 1; i < kept.size(); ++i) {
        const bool sameRun = kept[i].name == kept[i - 1].name;
        if (sameRun && (kept[i].kind == EFFECT_TEXTURE) != (kept[i - 1].kind == EFFECT_TEXTURE)) {
            r.Fail(kept[i].offset);
            return nullptr;
        }
    }
    // All checks that can reject the effect come before the first allocation, so no early return
    // leaves a half-built info behind.
    if (r.Failed()) return nullptr;
    auto* info = new LayerEffectInfo();
    info->pEffectName = AllocText(type);
    int32_t runs = 0;
    // Adds one at the start of each run. Names are compared by their stored offset, not their
    // text, and only with the neighbour: offsets a, a, b, a make three parameters.
    for (size_t i = 0; i < kept.size(); ++i) runs += i == 0 || kept[i].name != kept[i - 1].name;
    // With nothing kept, the effect still exists: it has a name and no parameters.
    if (runs == 0) return info;
    info->pParams = static_cast<LayerEffectParam*>(QN_ALLOC(size_t(runs) * sizeof(LayerEffectParam)));
    info->paramCount = runs;
    // Each run is walked twice, first to size its storage and then to fill it. The loop header
    // advances only the run number; the filling loop moves i on to the next run.
    for (size_t i = 0, run = 0; i < kept.size(); ++run) {
        size_t end = i;
        size_t values = 0;
        for (; end < kept.size() && kept[end].name == kept[i].name; ++end)
            values += EffectValueCount(kept[end].kind, kept[end].value);
        LayerEffectParam& p = info->pParams[run];
        // QN_ALLOC returns raw memory, so the record is set to its defaults before use.
        // AppendEffectValue counts upward from the valueCount set here.
        p = LayerEffectParam();
        const char* name = r.Text(kept[i].name);
        p.pName = AllocText(name != nullptr ? name : "");
        p.type = kept[i].kind == EFFECT_TEXTURE ? LAYER_EFFECT_PARAM_TEXT : LAYER_EFFECT_PARAM_FLOAT;
        const size_t valueSize = p.type == LAYER_EFFECT_PARAM_TEXT ? sizeof(char*) : sizeof(float);
        // A run of number, "#..." colour, number needs 1 + 4 + 1 = 6 floats. A run made only of
        // colours without '#' needs none, so the pointer stays null and AppendEffectValue writes
        // nothing.
        p.pValues = values > 0 ? QN_ALLOC(values * valueSize) : nullptr;
        for (; i < end; ++i) AppendEffectValue(p, kept[i].kind, kept[i].value);
    }
    return info;
}

// Stored elements take a fresh id from the running counter instead of one from their record.
// Layers differ: their ids are read from the image.
void AddStored(CRoom* room, RoomLayer* layer, RoomLayerElement* element) {
    element->id = LayerElement_NextID();
    Layer_InsertElement(room, layer, element, false);
}

// A pointer list (count, then offsets) whose entries are each `entrySize` bytes inside the image.
bool ReadEntryList(ImageReader& r, uint32_t list, uint32_t entrySize, std::vector<uint32_t>* out) {
    // The list is emptied first, so a zero offset succeeds with no entries whatever the caller
    // passed in.
    out->clear();
    if (list == 0) return true;
    const uint32_t count = r.U32(list);
    // The count comes from the image, so it is checked against the image size before reserve;
    // otherwise a damaged count could ask for a huge allocation.
    if (!r.Fits(uint64_t(list) + 4, count, 4)) return false;
    out->reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(list + 4 + 4ull * i);
        // The whole entry must lie inside the image, which lets callers read its fields without
        // checking each one. The fault is reported at the list slot that holds the bad offset, not
        // at the target.
        if (entry == 0 || r.Bytes(entry, entrySize) == nullptr) {
            r.Fail(list + 4 + 4ull * i);
            return false;
        }
        out->push_back(entry);
    }
    return !r.Failed();
}

// Sprite and sequence element records share their placement words: the name, the position at 8,
// the scale at 16, the colour at 24 (the angle at 40 is read by each).
RoomLayerElement* ReadPlaced(ImageReader& r, uint32_t at, LayerElementKind kind) {
    // The word at 4 is left to the caller, because it is a sprite index in one kind of record and
    // a sequence index in the other. Positions are stored as integers, scales as floats.
    RoomLayerElement* e = LayerElement_New(kind);
    e->name = r.Text(r.U32(at));
    e->x = float(r.I32(at + 8));
    e->y = float(r.I32(at + 12));
    e->xscale = r.F32(at + 16);
    e->yscale = r.F32(at + 20);
    const uint32_t colour = r.U32(at + 24);
    // One word holds both: 0x80102030 gives blend 0x102030 and alpha 128 / 255.
    e->blend = colour & 0xFFFFFF;
    e->alpha = Alpha(colour);
    return e;
}

// The data opens with three list offsets: tiles, sprites and sequences. All three lists are read
// and checked before any element is made, so a bad list adds nothing to the layer.
bool BuildAssets(ImageReader& r, CRoom* room, RoomLayer* layer, uint64_t data) {
    std::vector<uint32_t> tiles, sprites, sequences;
    if (!ReadEntryList(r, r.U32(data), ROOM_TILE_ENTRY_SIZE, &tiles) ||
        !ReadEntryList(r, r.U32(data + 4), ASSET_ENTRY_SIZE, &sprites) ||
        !ReadEntryList(r, r.U32(data + 8), ASSET_ENTRY_SIZE, &sequences))
        return false;
    for (uint32_t t : tiles) {
        RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_TILE);
        e->x = float(r.I32(t));
        e->y = float(r.I32(t + 4));
        e->spriteIndex = r.I32(t + 8);
        e->sourceLeft = r.I32(t + 12);
        e->sourceTop = r.I32(t + 16);
        e->width = r.I32(t + 20);
        e->height = r.I32(t + 24);
        // The words at 28 and 32 are passed over; the scale starts at 36.
        e->xscale = r.F32(t + 36);
        e->yscale = r.F32(t + 40);
        const uint32_t colour = r.U32(t + 44);
        e->blend = colour & 0xFFFFFF;
        e->alpha = Alpha(colour);
        AddStored(room, layer, e);
    }
    for (uint32_t s : sprites) {
        RoomLayerElement* e = ReadPlaced(r, s, LAYER_ELEMENT_SPRITE);
        e->spriteIndex = r.I32(s + 4);
        e->imageSpeed = r.F32(s + 28);
        e->speedType = r.I32(s + 32);
        // One stored word sets both the shown image and the head position, so the two start out
        // equal.
        e->imageIndex = e->headPosition = r.F32(s + 36);
        e->angle = r.F32(s + 40);
        AddStored(room, layer, e);
    }
    for (uint32_t s : sequences) {
        RoomLayerElement* e = ReadPlaced(r, s, LAYER_ELEMENT_SEQUENCE);
        // Only the index and the playback settings are kept here. The sequence instance itself is
        // created later, by LayerElement_Prepare.
        e->sequenceIndex = r.I32(s + 4);
        e->speedScale = r.F32(s + 28);
        e->sequenceWord = r.I32(s + 32);
        e->headPosition = r.F32(s + 36);
        e->angle = r.F32(s + 40);
        AddStored(room, layer, e);
    }
    return !r.Failed();
}

// Expects data to point just past the layer's effect properties, and returns false on bad data. A
// layer that yields no elements is still a success.
bool BuildElements(ImageReader& r, CRoom* room, RoomLayer* layer, int32_t kind, uint64_t data) {
    switch (kind) {
        case STORED_BACKGROUND: {
            // Ten words are read, the last at 36, so a single check of 40 bytes covers them before
            // the element is made.
            if (r.Bytes(data, 40) == nullptr) return false;
            RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_BACKGROUND);
            LayerBackground* b = e->background;
            b->visible = r.I32(data) != 0;
            b->foreground = r.I32(data + 4) != 0;
            b->spriteIndex = r.I32(data + 8);
            b->htiled = r.I32(data + 12) != 0;
            b->vtiled = r.I32(data + 16) != 0;
            b->stretch = r.I32(data + 20) != 0;
            const uint32_t colour = r.U32(data + 24);
            b->blend = colour & 0xFFFFFF;
            b->alpha = Alpha(colour);
            b->imageIndex = r.F32(data + 28);
            b->imageSpeed = r.F32(data + 32);
            b->speedType = r.I32(data + 36);
            e->name = layer->name;
            AddStored(room, layer, e);
            return true;
        }
        case STORED_INSTANCES: {
            const uint32_t count = r.U32(data);
            if (!r.Fits(data + 4, count, 4)) return false;
            for (uint32_t i = 0; i < count; ++i) {
                RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_INSTANCE);
                // Only the id is stored. LayerElement_Prepare looks the instance up and binds it
                // at room start.
                e->instanceId = r.I32(data + 4 + 4ull * i);
                AddStored(room, layer, e);
            }
            return true;
        }
        case STORED_ASSETS:
            return BuildAssets(r, room, layer, data);
        case STORED_TILES: {
            const int32_t tileset = r.I32(data);
            const int32_t wide = r.I32(data + 4);
            const int32_t high = r.I32(data + 8);
            // The signs are tested first, because a negative size would become a huge unsigned
            // number in the cast. The product is taken in 64 bits: 70000 by 70000 cells is
            // 4,900,000,000, more than 32 bits can hold.
            if (wide < 0 || high < 0 || !r.Fits(data + 12, uint64_t(wide) * uint64_t(high), 4)) {
                r.Fail(data + 4);
                return false;
            }
            // A negative index means no tileset is set. The layer then has no tilemap element, but
            // its size words have still been checked.
            if (tileset < 0) return true;
            RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_TILEMAP);
            e->tilesetIndex = tileset;
            e->cellsWide = wide;
            e->cellsHigh = high;
            // The cells are used in place in the image, which lives for the whole run.
            e->cells = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(r.Image().base + data + 12));
            e->name = layer->name;
            AddStored(room, layer, e);
            return true;
        }
        default:
            return true;
    }
}

// The instance is looked up by id instead of through the element's pointer, so one that no longer
// exists is passed over and only the element's side is cleared.
void ReleaseInstanceElement(RoomLayerElement* element) {
    if (CInstance* instance = Instance_FindById(element->instanceId)) {
        instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
        instance->layer = -1;
    }
    element->instance = nullptr;
}

}  // namespace

// True when there is nothing to build, false on bad data. After a failure the layers linked so far
// remain in the room, and the caller can drop them with ClearLayers.
bool Layer_BuildRoomLayers(CRoom* room, uint32_t list) {
    if (room == nullptr || list == 0) return true;
    Layer_InitPools();
    ImageReader r(GameData_Image(), "ROOM");
    const uint32_t count = r.U32(list);
    if (!r.Fits(uint64_t(list) + 4, count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(list + 4 + 4ull * i);
        if (at == 0 || r.Bytes(at, LAYER_RECORD_HEAD) == nullptr) {
            r.Fail(list + 4 + 4ull * i);
            return false;
        }
        // The property count is checked before use, because it bounds the walk in BuildEffect and
        // also decides where the layer's own data begins.
        const uint32_t properties = r.U32(at + 44);
        if (!r.Fits(uint64_t(at) + LAYER_RECORD_HEAD, properties, EFFECT_PROPERTY_SIZE)) return false;
        RoomLayer* layer = Layer_TakeRecord();
        layer->name = r.Text(r.U32(at));
        layer->id = r.I32(at + 4);
        const int32_t kind = r.I32(at + 8);
        layer->depth = r.I32(at + 12);
        layer->x = r.F32(at + 16);
        layer->y = r.F32(at + 20);
        layer->hspeed = r.F32(at + 24);
        layer->vspeed = r.F32(at + 28);
        layer->visible = r.I32(at + 32) != 0;
        layer->effectOn = layer->effectThisFrame = r.I32(at + 36) != 0;
        if (const uint32_t effectType = r.U32(at + 40)) {
            const char* type = r.Text(effectType);
            if (type != nullptr) {
                layer->storedEffect = BuildEffect(r, uint64_t(at) + LAYER_RECORD_HEAD, type, properties);
                // True for an effect attached to a layer of another kind, false when the layer
                // itself is of the effect kind.
                layer->storedEffectLayerBound = kind != STORED_EFFECT;
            }
        }
        // Linked first, so that a failure below leaves the layer where ClearLayers finds it.
        room->LinkLayerByDepth(layer);
        room->layerMap.Insert(layer->id, layer);
        Layer_SetHighestStoredID(layer->id);
        // Catches a fault raised while reading the head or the effect, before any elements are
        // built on top of it.
        if (r.Failed()) return false;
        // The layer's own data follows the head and the properties: with two properties it starts
        // at 48 + 2 * 12 = 72 bytes into the record.
        if (!BuildElements(r, room, layer, kind, uint64_t(at) + LAYER_RECORD_HEAD + uint64_t(properties) * EFFECT_PROPERTY_SIZE))
            return false;
        if (r.Failed()) return false;
    }
    return true;
}

// The source must be a different room, since this room's layers are cleared before the source's
// are read. The played room gets its own layer and element records, while layer and element ids
// stay the same as in the source.
void CRoom::CopyLayers(const CRoom* source) {
    if (source == nullptr) return;
    ClearLayers();
    // Refilled below with the id of each copied layer whose effect is an object.
    effectLayers.clear();
    for (const RoomLayer* from = source->firstLayer; from != nullptr; from = from->next) {
        RoomLayer* layer = Layer_TakeRecord();
        layer->id = from->id;
        layer->depth = from->depth;
        layer->x = from->x;
        layer->y = from->y;
        layer->hspeed = from->hspeed;
        layer->vspeed = from->vspeed;
        layer->visible = from->visible;
        layer->SetBeginScript(&from->beginScript);
        layer->SetEndScript(&from->endScript);
        layer->effectOn = from->effectOn;
        layer->effectThisFrame = from->effectThisFrame;
        // The proxy is made before the effect is assigned, so that the holder below has it to hold
        // during the assignment. A layer whose effect is not an object needs no new proxy.
        if (RValue_Kind(&from->effect) == VALUE_OBJECT && layer->proxy == nullptr) layer->proxy = new Layer_GCProxy(layer);
        {
            GCTempRootScope holder(layer->proxy);
            RValue_Assign(&layer->effect, &from->effect);
        }
        if (RValue_Kind(&layer->effect) == VALUE_OBJECT) AddEffectLayer(layer->id);
        layer->shader = from->shader;
        if (from->storedEffect != nullptr) {
            layer->storedEffect = new LayerEffectInfo();
            LayerEffectInfo_Copy(layer->storedEffect, from->storedEffect);
            layer->storedEffectLayerBound = from->storedEffectLayerBound;
        }
        // A name inside the game data can be shared, because the image lives for the whole run.
        // Any other name is copied, so the played layer does not depend on the source's text.
        layer->name = from->name != nullptr && !GameData_ContainsPointer(from->name) ? Layer_CopyName(from->name) : from->name;
        for (const RoomLayerElement* e = from->first; e != nullptr; e = e->next) {
            // Without its record a background has nothing to copy, and the dereference further
            // down would fail.
            if (e->kind == LAYER_ELEMENT_BACKGROUND && e->background == nullptr) continue;
            RoomLayerElement* copy = LayerElement_New(LayerElementKind(e->kind));
            // The assignment below overwrites every field, including this pointer. It is saved and
            // put back so that the copy fills its own record instead of sharing the source's.
            LayerBackground* background = copy->background;
            *copy = *e;
            copy->next = copy->previous = nullptr;
            copy->layer = nullptr;
            // Cleared so that PrepareLayers binds the copy afresh, whatever state the source
            // element was in.
            copy->prepared = false;
            copy->background = background;
            if (background != nullptr) *background = *e->background;
            // The instance id stays, and LayerElement_Prepare finds the instance again from it.
            if (e->kind == LAYER_ELEMENT_INSTANCE) copy->instance = nullptr;
            if (e->kind == LAYER_ELEMENT_SEQUENCE) copy->sequenceInstanceId = -1;  // the copy makes its own
            if (e->kind == LAYER_ELEMENT_TILEMAP && e->cells != nullptr) {
                const size_t n = size_t(e->cellsWide) * size_t(e->cellsHigh);
                // A stored tilemap's cells lie in the game image, so the played room needs its own
                // array to change tiles without touching them. At least one cell is allocated, so
                // an empty map still has a non-null pointer.
                copy->cells = new uint32_t[n > 0 ? n : 1];
                std::memcpy(copy->cells, e->cells, n * sizeof(uint32_t));
                // The mask starts from the default of a new element instead of carrying over the
                // source's value.
                copy->tileMask = RoomLayerElement().tileMask;
            }
            Layer_InsertElement(this, layer, copy, false);
        }
        // Appending at the tail keeps the source's layer order, so no search by depth is needed.
        layer->previous = lastLayer;
        layer->next = nullptr;
        if (lastLayer != nullptr)
            lastLayer->next = layer;
        else
            firstLayer = layer;
        lastLayer = layer;
        ++layerCount;
        layerMap.Insert(layer->id, layer);
    }
}

// Does nothing for an element already prepared. One that cannot be bound yet is left unprepared,
// so a later call can try again.
void LayerElement_Prepare(CRoom* room, RoomLayer* layer, RoomLayerElement* element) {
    if (room == nullptr || layer == nullptr || element == nullptr || element->prepared) return;
    if (element->kind < 1 || element->kind >= LAYER_ELEMENT_KIND_COUNT) return;
    switch (element->kind) {
        case LAYER_ELEMENT_INSTANCE: {
            CInstance* instance = element->instanceId >= 0 ? Instance_FindById(element->instanceId) : nullptr;
            if (instance == nullptr || !Instance_IsLive(instance)) return;
            // The flag says the instance already has a layer, and instance->layer names the layer
            // to search for its element.
            if ((instance->m_instanceFlags & INSTANCE_ON_LAYER) != 0) {
                // An older element bound to this instance gives way to the one being prepared.
                if (RoomLayer* old = Layer_FindByID(room, instance->layer)) {
                    for (RoomLayerElement* e = old->first; e != nullptr; e = e->next) {
                        if (e == element || e->kind != LAYER_ELEMENT_INSTANCE || e->instance != instance) continue;
                        // Unbound by hand before it is discarded: LayerElement_Release ignores an
                        // unprepared element, so it cannot clear the layer flag of an instance
                        // that is moving to the new element.
                        e->instance = nullptr;
                        e->prepared = false;
                        Layer_DiscardElement(room, old, e);
                        // The discarded element must not be read again, so the loop cannot go on
                        // to its next pointer.
                        break;
                    }
                }
                // Redirects an existing map entry from the old element to the new one; no entry is
                // added here.
                if (auto* entry = room->instanceElementMap.Find(instance->id)) entry->v = element;
            }
            element->instance = instance;
            // The binding has two sides: the element points at the instance, and the instance
            // carries the flag and the layer id. ReleaseInstanceElement undoes both.
            instance->m_instanceFlags |= INSTANCE_ON_LAYER;
            instance->layer = layer->id;
            element->prepared = true;
            return;
        }
        case LAYER_ELEMENT_SEQUENCE: {
            CSequenceInstance* instance = SequenceManager_CreateInstance();
            if (instance == nullptr) {
                DebugConsole_Printf("%s", "Couldn't create new sequence instance for layer element\n");
                return;
            }
            instance->sequenceId = element->sequenceIndex;
            instance->headPosition = element->headPosition;
            // With an unknown sequence the instance keeps the speed scale it was created with.
            if (SequenceManager_Exists(element->sequenceIndex)) instance->speedScale = element->speedScale;
            // The element keeps an id, not a pointer, and LayerElement_Release looks the instance
            // up again through it.
            element->sequenceInstanceId = instance->id;
            if (room != nullptr) room->AddSequenceElement(element->id);
            // Set before the create event, so that if the handler destroys the element,
            // LayerElement_Release sees it as prepared and frees the sequence instance.
            element->prepared = true;
            // Game code runs last: it may destroy the element.
            Sequence_PerformInstanceEvent(instance, EVENT_TYPE_CREATE, 0);
            return;
        }
        default:
            element->prepared = true;
            return;
    }
}

// Undoes LayerElement_Prepare, and a second call does nothing. The element itself stays in its
// layer; only its binding ends.
void LayerElement_Release(CRoom* room, RoomLayerElement* element) {
    if (element == nullptr || !element->prepared) return;
    if (element->kind == LAYER_ELEMENT_INSTANCE) ReleaseInstanceElement(element);
    if (element->kind == LAYER_ELEMENT_SEQUENCE) {
        if (room != nullptr) room->RemoveSequenceElement(element->id);
        // Looked up while the element still holds the id, which is reset just below. From here on
        // the local pointer carries the instance through the event to its release.
        CSequenceInstance* instance = SequenceManager_GetInstance(element->sequenceInstanceId);
        // The element lets go of its instance before game code runs: a clean-up handler that
        // destroys the element (or frees the room's layers) finds nothing left to release, and the
        // element is not read again after the event.
        element->sequenceInstanceId = -1;
        element->prepared = false;
        Sequence_PerformInstanceEvent(instance, EVENT_TYPE_CLEANUP, 0);
        SequenceManager_FreeInstance(instance);
        return;
    }
    element->prepared = false;
}

// Works in three passes whose order matters: stored elements are bound first, instances still
// without a layer are placed next, and deactivated instances are moved last, once every instance
// has its element.
void CRoom::PrepareLayers() {
    if (!Rooms_IsVersion2()) return;
    for (RoomLayer* layer = firstLayer; layer != nullptr; layer = layer->next) {
        RoomLayerElement* next = nullptr;
        for (RoomLayerElement* e = layer->first; e != nullptr; e = next) {
            next = e->next;
            LayerElement_Prepare(this, layer, e);
        }
    }
    // Deactivated instances are placed too. The layer flag set in the first pass keeps an instance
    // that is already bound from being placed a second time.
    for (RoomInstanceList* list : {&active, &deactivated})
        for (CInstance* i = list->head; i != nullptr; i = i->m_pRoomNext)
            if (Instance_IsLive(i) && (i->m_instanceFlags & INSTANCE_ON_LAYER) == 0) Layer_PlaceInstance(this, i);
    // Walking backwards means an element moved to the end is not met again. With B and D
    // deactivated, A B C D first keeps D last, then moves B behind it, giving A C D B. The
    // previous link is read first because the move changes it.
    for (RoomLayer* layer = firstLayer; layer != nullptr; layer = layer->next) {
        RoomLayerElement* previous = nullptr;
        for (RoomLayerElement* e = layer->last; e != nullptr; e = previous) {
            previous = e->previous;
            if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance != nullptr &&
                (e->instance->m_instanceFlags & INSTANCE_DEACTIVATED) != 0)
                Layer_MoveElement(layer, e, ElementPlace::End);
        }
    }
}

// Ends the bindings only; the records stay until ClearLayers or game code removes them.
void Layer_ReleaseRoomElements(CRoom* room) {
    if (room == nullptr) return;
    // Releasing runs game code that may destroy elements and layers: the walk goes by ids taken
    // first, and each element is found again before it is released.
    std::vector<int32_t> ids;
    for (RoomLayer* layer = room->firstLayer; layer != nullptr; layer = layer->next)
        for (RoomLayerElement* e = layer->first; e != nullptr; e = e->next) ids.push_back(e->id);
    // An id whose element an earlier handler has destroyed is no longer found, and is skipped.
    for (int32_t id : ids)
        if (RoomLayerElement* e = Layer_FindElementByID(room, id)) LayerElement_Release(room, e);
    LayerScript_DropInstance();
}

// Both loops read the head of their list afresh each time, so each pass must take that head off
// the list or the loop would not end.
void CRoom::ClearLayers() {
    while (RoomLayer* layer = firstLayer) {
        while (layer->first != nullptr) RemoveLayerElement(layer, layer->first, InstanceFate::Keep);
        // The layer leaves the list before its record is freed, because the outer loop reads
        // firstLayer next.
        UnlinkLayer(layer);
        Layer_FreeRecord(layer);
    }
    // The maps and the last found element refer to records that are now gone, so they are reset
    // before any later search can use them.
    layerMap.Clear();
    elementMap.Clear();
    instanceElementMap.Clear();
    lastFoundElement = nullptr;
}
