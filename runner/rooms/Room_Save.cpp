/*
 * Writes a room into a game save as a plain run of fields and reads it back in the same order. The
 * record has no field tags, so each writing function and its reading partner must change together.
 * Reading goes through RoomSaveReader, which remembers its first failure, into staged structures;
 * CRoom::Deserialise changes the room only after the whole record was read and its layer ids were
 * checked. Layers are then attached before instances are made, because instances are placed on
 * them. Room_CheckSaved does the same reading without a room.
 */
#include "runner/rooms/Room_Save.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Save.h"
#include "runner/rooms/effects/Effect_Instance.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/values/Value_Read.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/Save_Writer.h"

namespace {
// A script or effect value as the save keeps it: its number, -1 for an object or undefined.
int32_t SavedScript(const RValue* value) {
    const uint32_t kind = RValue_Kind(value);
    if (kind == VALUE_OBJECT || kind == VALUE_UNDEFINED) return -1;
    return RValue_ToInt32(value);
}

// The kinds share one element list, and each pass picks out one of them in list order. The save
// therefore keeps the order within a kind, but not how the kinds were mixed.
template <typename Fn>
void ForEachOfKind(const RoomLayer* layer, uint32_t kind, Fn fn) {
    for (const RoomLayerElement* e = layer->first; e != nullptr; e = e->next)
        if (e->kind == kind) fn(e);
}

// Uses the same walk as the writing pass, so the count in the save matches the elements that
// follow it.
int32_t CountOfKind(const RoomLayer* layer, uint32_t kind) {
    int32_t n = 0;
    ForEachOfKind(layer, kind, [&](const RoomLayerElement*) { ++n; });
    return n;
}

void WriteInstances(SaveWriter* writer, const RoomInstanceList& list) {
    // The stored count is written, not a fresh one, so it must equal the number of linked
    // instances; otherwise the reader would take the following bytes for the wrong thing.
    writer->WriteS32(list.count);
    for (CInstance* i = list.head; i != nullptr; i = i->m_pRoomNext) i->Serialise(writer);
}
}  // namespace

// ---- reading ----

void RoomSaveReader::Fail(const char* reason) {
    // The first reason is kept, as later failures usually only follow from it.
    if (!m_failed) m_reason = reason;
    m_failed = true;
}

bool RoomSaveReader::Take(void* out, uint32_t count) {
    // Compares with the bytes left instead of adding to the position, which could wrap. With 10
    // bytes of data and the position at 8, a four-byte read finds 2 left and fails without moving.
    if (m_failed || m_size - m_at < count) {
        Fail("saved data ends early");
        // A failed read yields zeros, so S32 and its siblings return 0 and a caller may read a run
        // of fields and ask Failed once at the end.
        std::memset(out, 0, count);
        return false;
    }
    std::memcpy(out, m_data + m_at, count);
    m_at += count;
    return true;
}

int32_t RoomSaveReader::S32() {
    int32_t v;
    Take(&v, 4);
    return v;
}

uint32_t RoomSaveReader::U32() {
    uint32_t v;
    Take(&v, 4);
    return v;
}

float RoomSaveReader::F32() {
    float v;
    Take(&v, 4);
    return v;
}

double RoomSaveReader::F64() {
    double v;
    Take(&v, 8);
    return v;
}

// The answer points into the save data and lasts only as long as that data, so callers copy what
// they keep. An empty text is a valid pointer to its terminator; null means failure.
const char* RoomSaveReader::Text() {
    if (m_failed) return nullptr;
    const void* end = std::memchr(m_data + m_at, 0, m_size - m_at);
    if (end == nullptr) {
        Fail("saved text has no end");
        return nullptr;
    }
    const char* text = reinterpret_cast<const char*>(m_data + m_at);
    // Steps over the terminator too: "ab" moves the position by 3.
    m_at = uint32_t(static_cast<const uint8_t*>(end) - m_data) + 1;
    return text;
}

// Asked before a count is used to allocate or loop, so a corrupt count fails early. Callers rule
// out negative counts first, since the cast would turn them into huge ones.
bool RoomSaveReader::Holds(uint64_t count, uint64_t itemSize) {
    if (!m_failed && count * itemSize <= uint64_t(m_size - m_at)) return true;
    Fail("a saved count does not fit the saved data");
    return false;
}

bool RoomSaveReader::Instance(InstanceSaveRecord* record) {
    if (m_failed) return false;
    // The instance reader gets all the bytes left, because the record does not give its length
    // beforehand; the position then moves by what was really used. A failed record leaves the
    // position where it was.
    SaveReader_Memory reader(m_data + m_at, m_size - m_at);
    if (!InstanceSave_Read(&reader, record)) {
        Fail(reader.Error() != nullptr ? reader.Error() : "bad instance record");
        return false;
    }
    m_at += uint32_t(reader.Position());
    return true;
}

// ---- the room ----

void CRoom::Serialise(SaveWriter* writer) {
    // Either a live physics world or the room's own physics setting is enough for the report.
    if (physicsWorld != nullptr || physics) Error_Report("ERROR: game_save unavailable for rooms using physics");
    writer->WriteText(caption);
    for (int32_t v : {width, height, speed, int32_t(persistent)}) writer->WriteS32(v);
    writer->WriteU32(colour);
    writer->WriteS32(showColour);
    writer->WriteText(creationCodeText);
    for (const RoomBackground& b : backgrounds) {
        for (int32_t v : {int32_t(b.visible), int32_t(b.foreground), b.index}) writer->WriteS32(v);
        writer->WriteF32(b.x), writer->WriteF32(b.y);
        writer->WriteS32(b.htiled), writer->WriteS32(b.vtiled);
        for (float v : {b.hspeed, b.vspeed, b.xscale, b.yscale}) writer->WriteF32(v);
        writer->WriteS32(int32_t(b.blend));
        writer->WriteF32(b.alpha);
    }
    writer->WriteS32(viewsEnabled);
    for (const RoomView& v : views) {
        writer->WriteS32(v.visible);
        // The view rectangle is saved in whole pixels: 100.75 goes out as 100, and ReadRoom turns
        // it back into a float. The angle keeps its fraction.
        for (float f : {v.viewX, v.viewY, v.viewWidth, v.viewHeight}) writer->WriteS32(int32_t(f));
        for (int32_t i : {v.portX, v.portY, v.portWidth, v.portHeight}) writer->WriteS32(i);
        writer->WriteF32(v.angle);
        for (int32_t i : {v.borderX, v.borderY, v.speedX, v.speedY, v.objectFollowed, v.surfaceId, v.cameraId})
            writer->WriteS32(i);
    }
    writer->WriteS32(int32_t(tiles.size()));
    // Fourteen values of four bytes each; SAVED_TILE_BYTES has to follow when a field is added or
    // taken away.
    for (const RoomTile& t : tiles) {
        writer->WriteF32(t.x), writer->WriteF32(t.y);
        for (int32_t v : {t.backgroundIndex, t.sourceLeft, t.sourceTop, t.width, t.height}) writer->WriteS32(v);
        writer->WriteF32(t.depth);
        writer->WriteS32(t.id);
        writer->WriteF32(t.xscale), writer->WriteF32(t.yscale);
        writer->WriteS32(int32_t(t.blend));
        writer->WriteF32(t.alpha);
        writer->WriteS32(t.visible);
    }
    // The reader loops by this number, so layerCount must agree with the chain walked below.
    writer->WriteS32(layerCount);
    for (const RoomLayer* layer = firstLayer; layer != nullptr; layer = layer->next) Layer_Serialise(writer, layer);
    WriteInstances(writer, active);
    WriteInstances(writer, deactivated);
}

// ---- layers ----

void Layer_Serialise(SaveWriter* w, const RoomLayer* layer) {
    // After the fixed fields come four groups, each a count and its elements: backgrounds,
    // tilemaps, sprites, tiles. ReadElements expects them in that order, and elements of other
    // kinds are not written.
    w->WriteS32(layer->id);
    w->WriteText(layer->name);
    w->WriteS32(layer->depth);
    for (float v : {layer->x, layer->y, layer->hspeed, layer->vspeed}) w->WriteF32(v);
    w->WriteS32(layer->visible), w->WriteS32(layer->managed);
    w->WriteS32(SavedScript(&layer->beginScript));
    w->WriteS32(SavedScript(&layer->endScript));
    w->WriteS32(SavedScript(&layer->effect));
    w->WriteS32(layer->shader);
    w->WriteS32(CountOfKind(layer, LAYER_ELEMENT_BACKGROUND));
    ForEachOfKind(layer, LAYER_ELEMENT_BACKGROUND, [&](const RoomLayerElement* e) {
        const LayerBackground& b = *e->background;
        for (int32_t v : {int32_t(b.visible), int32_t(b.foreground), b.spriteIndex, int32_t(b.htiled), int32_t(b.vtiled)})
            w->WriteS32(v);
        w->WriteF32(b.xscale), w->WriteF32(b.yscale);
        w->WriteS32(b.stretch), w->WriteS32(int32_t(b.blend));
        for (float v : {b.alpha, b.imageIndex, b.imageSpeed}) w->WriteF32(v);
        w->WriteS32(b.speedType);
    });
    w->WriteS32(CountOfKind(layer, LAYER_ELEMENT_TILEMAP));
    ForEachOfKind(layer, LAYER_ELEMENT_TILEMAP, [&](const RoomLayerElement* e) {
        w->WriteS32(e->tilesetIndex);
        w->WriteText(e->name);
        w->WriteF32(e->x), w->WriteF32(e->y);
        w->WriteS32(e->cellsWide), w->WriteS32(e->cellsHigh);
        w->WriteF32(e->animationFrame);
        // Widened before multiplying, so a large map does not overflow 32 bits.
        const size_t cells = size_t(e->cellsWide) * size_t(e->cellsHigh);
        for (size_t i = 0; i < cells; ++i) {
            uint32_t word;
            std::memcpy(&word, e->cells + i, 4);  // stored cells may sit unaligned in the image
            w->WriteU32(word);
        }
        w->WriteU32(e->tileMask);
    });
    w->WriteS32(CountOfKind(layer, LAYER_ELEMENT_SPRITE));
    ForEachOfKind(layer, LAYER_ELEMENT_SPRITE, [&](const RoomLayerElement* e) {
        w->WriteS32(e->spriteIndex);
        w->WriteF32(e->imageSpeed);
        w->WriteS32(e->speedType);
        for (float v : {e->xscale, e->yscale, e->angle}) w->WriteF32(v);
        w->WriteU32(e->blend);
        for (float v : {e->alpha, e->x, e->y}) w->WriteF32(v);
    });
    w->WriteS32(CountOfKind(layer, LAYER_ELEMENT_TILE));
    ForEachOfKind(layer, LAYER_ELEMENT_TILE, [&](const RoomLayerElement* e) {
        w->WriteS32(e->visible), w->WriteS32(e->spriteIndex);
        w->WriteF32(e->x), w->WriteF32(e->y);
        w->WriteS32(e->width), w->WriteS32(e->height);
        for (float v : {e->xscale, e->yscale, e->reserved}) w->WriteF32(v);
        w->WriteU32(e->blend);
        w->WriteF32(e->alpha);
        w->WriteS32(e->sourceLeft), w->WriteS32(e->sourceTop);
    });
}

namespace {
// The elements are read first into a list and linked only once the whole record was read.
bool ReadElements(RoomSaveReader* r, std::vector<RoomLayerElement*>* out) {
    const int32_t backgrounds = r->S32();
    // Thirteen fields of four bytes, so three backgrounds need at least 156 more bytes. The test
    // comes before the loop so that a corrupt count makes no elements.
    if (backgrounds < 0 || !r->Holds(uint64_t(backgrounds), 13 * 4)) return false;
    for (int32_t i = 0; i < backgrounds; ++i) {
        RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_BACKGROUND);
        // Listed as soon as it is made: if a later read fails, the staged layer's destructor finds
        // it here and returns it to the pool.
        out->push_back(e);
        LayerBackground& b = *e->background;
        b.visible = r->S32() != 0;
        b.foreground = r->S32() != 0;
        b.spriteIndex = r->S32();
        b.htiled = r->S32() != 0;
        b.vtiled = r->S32() != 0;
        b.xscale = r->F32();
        b.yscale = r->F32();
        b.stretch = r->S32() != 0;
        b.blend = uint32_t(r->S32());
        b.alpha = r->F32();
        b.imageIndex = r->F32();
        b.imageSpeed = r->F32();
        b.speedType = r->S32();
    }
    const int32_t tilemaps = r->S32();
    if (tilemaps < 0 || !r->Holds(uint64_t(tilemaps), 8 * 4)) return false;
    for (int32_t i = 0; i < tilemaps; ++i) {
        RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_TILEMAP);
        out->push_back(e);
        e->tilesetIndex = r->S32();
        r->Text();  // the name: the layer's, given again when the layer is made
        e->x = r->F32();
        e->y = r->F32();
        const int32_t wide = r->S32();
        const int32_t high = r->S32();
        e->animationFrame = r->F32();
        // The extra one is the tile mask after the cells: a 20 by 15 map needs 301 words, or 1204
        // bytes. Even two sides of 2147483647 stay within 64 bits once multiplied by 4, so the
        // test itself cannot wrap.
        if (wide < 0 || high < 0 || !r->Holds(uint64_t(wide) * uint64_t(high) + 1, 4)) return false;
        e->cellsWide = wide;
        e->cellsHigh = high;
        const size_t cells = size_t(wide) * size_t(high);
        // The element owns this block, and DropElements frees it if the layer is never attached.
        // Even a map without cells gets a block of one.
        e->cells = new uint32_t[cells > 0 ? cells : 1]();
        for (size_t k = 0; k < cells; ++k) e->cells[k] = r->U32();
        e->tileMask = r->U32();
    }
    const int32_t sprites = r->S32();
    // Ten fields of four bytes for each sprite.
    if (sprites < 0 || !r->Holds(uint64_t(sprites), 10 * 4)) return false;
    for (int32_t i = 0; i < sprites; ++i) {
        RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_SPRITE);
        out->push_back(e);
        e->spriteIndex = r->S32();
        e->imageSpeed = r->F32();
        e->speedType = r->S32();
        e->xscale = r->F32();
        e->yscale = r->F32();
        e->angle = r->F32();
        e->blend = r->U32();
        e->alpha = r->F32();
        e->x = r->F32();
        e->y = r->F32();
    }
    const int32_t tiles = r->S32();
    // Thirteen fields of four bytes for each tile.
    if (tiles < 0 || !r->Holds(uint64_t(tiles), 13 * 4)) return false;
    for (int32_t i = 0; i < tiles; ++i) {
        RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_TILE);
        out->push_back(e);
        e->visible = r->S32() != 0;
        e->spriteIndex = r->S32();
        e->x = r->F32();
        e->y = r->F32();
        e->width = r->S32();
        e->height = r->S32();
        e->xscale = r->F32();
        e->yscale = r->F32();
        e->reserved = r->F32();
        e->blend = r->U32();
        e->alpha = r->F32();
        e->sourceLeft = r->S32();
        e->sourceTop = r->S32();
    }
    // The loops do not test single reads; a read that ran short has filled in zeros and shows up
    // here.
    return !r->Failed();
}

// For elements not yet linked to a layer. Their blocks are freed and the pointers nulled before
// the record goes back, so its next user does not meet a pointer to freed memory. Kinds without
// such blocks hold null, which delete ignores.
void DropElements(std::vector<RoomLayerElement*>& elements) {
    for (RoomLayerElement* e : elements) {
        delete e->background;
        e->background = nullptr;
        delete[] e->cells;
        e->cells = nullptr;
        Layer_ReturnElement(e);
    }
}
}  // namespace

namespace {
// A layer record read whole and not yet given to a room; its elements go back to their pool
// unless the layer is attached.
struct StagedLayer {
    StagedLayer() = default;
    // Moving takes the element list along and leaves the source empty, so the source's destructor
    // returns nothing. Declaring the moves also rules out copies, which would return the same
    // elements twice.
    StagedLayer(StagedLayer&&) = default;
    StagedLayer& operator=(StagedLayer&&) = default;
    ~StagedLayer() { DropElements(elements); }

    int32_t id = 0;
    std::string name;
    int32_t depth = 0;
    float x = 0, y = 0, hspeed = 0, vspeed = 0;
    bool visible = true, managed = false;
    int32_t beginScript = -1, endScript = -1, effect = -1, shader = -1;
    std::vector<RoomLayerElement*> elements;
};

bool ReadLayer(RoomSaveReader* r, StagedLayer* out) {
    out->id = r->S32();
    const char* name = r->Text();
    // Copied because Text points into the save data; a failed read becomes an empty name and is
    // caught by the check at the end.
    out->name = name != nullptr ? name : "";
    out->depth = r->S32();
    out->x = r->F32(), out->y = r->F32(), out->hspeed = r->F32(), out->vspeed = r->F32();
    out->visible = r->S32() != 0;
    out->managed = r->S32() != 0;
    out->beginScript = r->S32();
    out->endScript = r->S32();
    out->effect = r->S32();
    out->shader = r->S32();
    // The elements are tried only if the fixed fields were read whole. On failure those read so
    // far stay in the staged layer, which returns them.
    return !r->Failed() && ReadElements(r, &out->elements);
}

RoomLayer* AttachLayer(CRoom* room, StagedLayer* staged) {
    RoomLayer* layer = Layer_TakeRecord();
    layer->id = staged->id;
    layer->name = Layer_CopyName(staged->name.c_str());
    layer->depth = staged->depth;
    layer->x = staged->x, layer->y = staged->y, layer->hspeed = staged->hspeed, layer->vspeed = staged->vspeed;
    layer->visible = staged->visible;
    layer->managed = staged->managed;
    // Scripts come back as plain numbers, with -1 where SavedScript met an object or undefined.
    const RValue beginValue = RValue_MakeReal(staged->beginScript), endValue = RValue_MakeReal(staged->endScript);
    layer->SetBeginScript(&beginValue);
    layer->SetEndScript(&endValue);
    // An effect the save could keep as a number comes back; one it wrote as -1 (an effect object,
    // or none) leaves the layer without.
    if (staged->effect >= 0) {
        const RValue effect = RValue_MakeReal(staged->effect);
        Layer_SetEffect(layer, &effect);
    }
    layer->shader = staged->shader;
    // Without a room the layer is returned unlinked and without elements; those stay with the
    // staged layer and go back to the pool with it.
    if (room == nullptr) return layer;
    // Depth and id were set above because the chain is ordered by the one and the map keyed by the
    // other.
    room->LinkLayerByDepth(layer);
    room->layerMap.Insert(layer->id, layer);
    for (RoomLayerElement* e : staged->elements) {
        if (e->kind == LAYER_ELEMENT_BACKGROUND || e->kind == LAYER_ELEMENT_TILEMAP) e->name = layer->name;
        // Elements are prepared now only for the running room.
        Layer_AddElement(room, layer, e, room == Room_Current() ? LayerPrepare::Yes : LayerPrepare::No);
    }
    // Ownership has passed to the room. Left in the list, the elements would be returned to the
    // pool by the staged layer's destructor while the room still uses them.
    staged->elements.clear();
    return layer;
}
}  // namespace

// Reads and attaches a single layer. Unlike CRoom::Deserialise it does not look for a clash of
// ids, so the caller has to know that the saved id is free in the room. On failure the answer is
// null and the room is unchanged.
RoomLayer* Layer_Deserialise(CRoom* room, RoomSaveReader* r) {
    StagedLayer staged;
    if (!ReadLayer(r, &staged)) return nullptr;
    return AttachLayer(room, &staged);
}

// ---- reading a room ----

namespace {
// Everything of a saved room, read and checked before the room is touched.
struct StagedRoom {
    std::string caption;
    int32_t width = 0, height = 0, speed = 0;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = false;
    std::string creationCodeText;
    RoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
    bool viewsEnabled = false;
    RoomView views[ROOM_VIEW_COUNT];
    std::vector<RoomTile> tiles;
    std::vector<StagedLayer> layers;
    std::vector<InstanceSaveRecord> active;
    std::vector<InstanceSaveRecord> deactivated;
};

constexpr uint32_t SAVED_TILE_BYTES = 14 * 4;
// The smallest layer record: id, an empty name, and the fixed fields and four counts after it.
constexpr uint32_t SAVED_LAYER_MIN_BYTES = 4 + 1 + 16 * 4;

// Allocated with new[] because the room frees these texts with delete[]. The size includes the
// terminator: "abc" takes 4 bytes.
char* CopyText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool ReadInstances(RoomSaveReader* r, std::vector<InstanceSaveRecord>* out) {
    const int32_t count = r->S32();
    if (count < 0) r->Fail("a saved instance count is negative");
    // Failed is asked as well, since a count that could not be read comes back as 0 and would pass
    // for an empty list. Holds then bounds the reserve that follows.
    if (r->Failed() || !r->Holds(uint64_t(count), ROOM_SAVE_MIN_INSTANCE_BYTES)) return false;
    out->reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        InstanceSaveRecord record;
        if (!r->Instance(&record)) return false;
        out->push_back(std::move(record));
    }
    return true;
}

// Follows CRoom::Serialise field by field. Single reads are not checked, because a failed reader
// only gives zeros; it is asked before each count is used to allocate, and failure ends the
// reading there.
bool ReadRoom(RoomSaveReader* r, StagedRoom* s) {
    const char* caption = r->Text();
    s->caption = caption != nullptr ? caption : "";
    s->width = r->S32(), s->height = r->S32(), s->speed = r->S32();
    s->persistent = r->S32() != 0;
    s->colour = r->U32();
    s->showColour = r->S32() != 0;
    const char* code = r->Text();
    s->creationCodeText = code != nullptr ? code : "";
    for (RoomBackground& b : s->backgrounds) {
        b.visible = r->S32() != 0;
        b.foreground = r->S32() != 0;
        b.index = r->S32();
        b.x = r->F32(), b.y = r->F32();
        b.htiled = r->S32() != 0, b.vtiled = r->S32() != 0;
        b.hspeed = r->F32(), b.vspeed = r->F32(), b.xscale = r->F32(), b.yscale = r->F32();
        b.blend = uint32_t(r->S32());
        b.alpha = r->F32();
    }
    s->viewsEnabled = r->S32() != 0;
    for (RoomView& v : s->views) {
        v.visible = r->S32() != 0;
        v.viewX = float(r->S32()), v.viewY = float(r->S32());
        v.viewWidth = float(r->S32()), v.viewHeight = float(r->S32());
        v.portX = r->S32(), v.portY = r->S32(), v.portWidth = r->S32(), v.portHeight = r->S32();
        v.angle = r->F32();
        v.borderX = r->S32(), v.borderY = r->S32(), v.speedX = r->S32(), v.speedY = r->S32();
        v.objectFollowed = r->S32(), v.surfaceId = r->S32(), v.cameraId = r->S32();
    }
    const int32_t tiles = r->S32();
    if (tiles < 0) r->Fail("a saved tile count is negative");
    if (r->Failed() || !r->Holds(uint64_t(tiles), SAVED_TILE_BYTES)) return false;
    // Allocates only after Holds has agreed: 100 tiles need 5600 bytes still unread.
    s->tiles.resize(size_t(tiles));
    for (RoomTile& t : s->tiles) {
        t.x = r->F32(), t.y = r->F32();
        t.backgroundIndex = r->S32(), t.sourceLeft = r->S32(), t.sourceTop = r->S32();
        t.width = r->S32(), t.height = r->S32();
        t.depth = r->F32();
        t.id = r->S32();
        t.xscale = r->F32(), t.yscale = r->F32();
        t.blend = uint32_t(r->S32());
        t.alpha = r->F32();
        t.visible = r->S32() != 0;
    }
    const int32_t layers = r->S32();
    if (layers < 0) r->Fail("a saved layer count is negative");
    if (r->Failed() || !r->Holds(uint64_t(layers), SAVED_LAYER_MIN_BYTES)) return false;
    s->layers.reserve(size_t(layers));
    for (int32_t i = 0; i < layers; ++i) {
        // Put into the list before it is read, so that a layer cut short is dropped with the
        // staged room, its elements included.
        s->layers.emplace_back();
        if (!ReadLayer(r, &s->layers.back())) return false;
    }
    // Active instances come first, as Serialise wrote them; if they fail, the second list is not
    // tried.
    return ReadInstances(r, &s->active) && ReadInstances(r, &s->deactivated);
}

// Two saved layers with one id, or an id the room already uses, would leave one of them
// unreachable through the id map.
bool LayerIdsFree(const CRoom* room, const StagedRoom& s) {
    // Each id is compared with the room's map and with the saved ids before it, which covers every
    // pair once.
    for (size_t i = 0; i < s.layers.size(); ++i) {
        if (room->layerMap.Contains(s.layers[i].id)) return false;
        for (size_t k = 0; k < i; ++k)
            if (s.layers[k].id == s.layers[i].id) return false;
    }
    return true;
}

// The instance is made under its saved id, not a new one from the counter. It is on no room list
// yet; the caller puts it on the active or the deactivated one.
CInstance* MakeInstance(InstanceSaveRecord* record, bool relink) {
    const InstanceFields& saved = record->fields;
    auto* instance = new CInstance(saved.x, saved.y, saved.id, saved.objectIndex, false);
    InstanceSave_Apply(instance, record, relink);
    ObjectContainer_Add(instance);
    return instance;
}
}  // namespace

// A trial reading: the staged room is dropped at the end and its elements return to their pool,
// but the reader has moved past the record. Ids are compared only with each other, as there is no
// room to clash with.
bool Room_CheckSaved(RoomSaveReader* reader) {
    StagedRoom s;
    if (!ReadRoom(reader, &s)) return false;
    for (size_t i = 0; i < s.layers.size(); ++i)
        for (size_t k = 0; k < i; ++k)
            if (s.layers[k].id == s.layers[i].id) {
                reader->Fail("a saved layer id is used twice");
                return false;
            }
    return true;
}

bool CRoom::Deserialise(RoomSaveReader* reader, bool registerInstances) {
    StagedRoom s;
    if (!ReadRoom(reader, &s)) {
        // The fallback text is needed because ReadElements answers false for a negative count
        // without giving the reader a reason.
        Error_Report("Save game data is corrupt: %s", reader->Reason() != nullptr ? reader->Reason() : "bad room record");
        return false;
    }
    // The last test that can refuse the record; from here on the room is changed and nothing turns
    // back.
    if (!LayerIdsFree(this, s)) {
        Error_Report("Save game data is corrupt: %s", "a saved layer id is used twice");
        return false;
    }
    delete[] caption;
    caption = CopyText(s.caption);
    width = s.width, height = s.height, speed = s.speed;
    persistent = s.persistent;
    colour = s.colour;
    showColour = s.showColour;
    delete[] creationCodeText;
    creationCodeText = CopyText(s.creationCodeText);
    for (int32_t i = 0; i < ROOM_BACKGROUND_COUNT; ++i) backgrounds[i] = s.backgrounds[i];
    viewsEnabled = s.viewsEnabled;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) views[i] = s.views[i];
    // Tile ids come back as saved; the runner's tile id counter is left as it is.
    tiles = std::move(s.tiles);
    // The index of the last tile: three tiles give 2, none gives -1.
    lastTileIndex = int32_t(tiles.size()) - 1;
    // Layers go in before the instances, so that Layer_PlaceInstance can find the saved ones. They
    // join any layers the room already has.
    for (StagedLayer& layer : s.layers) AttachLayer(this, &layer);
    for (InstanceSaveRecord& record : s.active) {
        CInstance* instance = MakeInstance(&record, registerInstances);
        // The save lists instances in list order and InsertActive puts each one after those of
        // equal depth, so two at depth 100 keep their saved order.
        InsertActive(instance);
        if (registerInstances) {
            Instance_RegisterId(instance);
            Layer_PlaceInstance(this, instance);
        }
    }
    for (InstanceSaveRecord& record : s.deactivated) {
        // Not relinked even when registering, as a deactivated instance stays out of its object's
        // lists until ApplyActivationChanges brings it back.
        CInstance* instance = MakeInstance(&record, false);
        // Appended without regard to depth, which keeps the saved order; the depth order is found
        // when the instance is activated.
        RoomInstanceList_Append(&deactivated, instance);
        // Must agree with the list the instance is on; ApplyActivationChanges clears it when
        // moving the instance out.
        instance->m_instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
        if (registerInstances) {
            Instance_RegisterId(instance);
            Layer_PlaceInstance(this, instance);
        }
    }
    return true;
}
