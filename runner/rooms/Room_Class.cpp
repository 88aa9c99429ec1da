// The room record: defaults, reset, release, and the reader of one room record of the ROOM chunk.
//
// Every list, count and offset a record names is checked before it is kept: a record that points
// outside the data file, holds more than eight backgrounds or views, or leaves out a list that
// must be there refuses the load, and the fault names the chunk and the offset.
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/layers/Tilemap_Main.h"

#include <algorithm>
#include <cstring>

#include "runner/gamedata/GameData_Image.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/rooms/layers/Function_LayerElements.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/views/Room_Cameras.h"
#include "runner/physics/Physics_Main.h"
#include "runner/rooms/Room_Events.h"
#include "runner/rooms/Room_Physics.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/sequences/Sequence_Manager.h"

namespace {
// The loader reads nine 4-byte fields of a background, 36 bytes, and leaves the last four of the
// 40 unread. A view's fourteen fields fill its 56 bytes exactly.
constexpr uint32_t BACKGROUND_ENTRY_SIZE = 40;
constexpr uint32_t VIEW_ENTRY_SIZE = 56;
constexpr int32_t PHYSICS_FORMAT_VERSION = 6;

// The room owns the copy and frees it with delete[]. Null stays null, which keeps a missing text
// distinct from an empty one.
char* CopyRoomText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

// The entries of a pointer list that must be present; each entry must hold entrySize bytes.
bool ReadList(ImageReader& r, uint64_t field, uint32_t entrySize, uint32_t maxCount, std::vector<uint32_t>* out) {
    // A zero offset means the list is absent, which is a fault here, while a list with a count of
    // zero is accepted.
    const uint32_t list = r.U32(field);
    if (list == 0) {
        r.Fail(field);
        return false;
    }
    const uint32_t count = r.U32(list);
    // The count is checked against the limit and the image before the loop trusts it. A list at
    // 1000 with a count of 3 needs the twelve bytes from 1004 to 1015.
    if (count > maxCount || !r.Fits(uint64_t(list) + 4, count, 4)) {
        r.Fail(list);
        return false;
    }
    out->clear();
    for (uint32_t i = 0; i < count; ++i) {
        // The 4ull makes the sum 64-bit, so a large index cannot wrap round to a low offset.
        const uint32_t entry = r.U32(list + 4 + 4ull * i);
        if (entry == 0 || r.Bytes(entry, entrySize) == nullptr) {
            r.Fail(list + 4 + 4ull * i);
            return false;
        }
        out->push_back(entry);
    }
    return !r.Failed();
}
}  // namespace

// Reset frees the texts and the physics world and reads the views' surface ids, so those members
// must already hold valid starting values when the constructor body runs.
CRoom::CRoom() { Reset(); }

// Makes this room current while it is torn down, so that code run by the clean-up events finds it
// as the current room. The earlier current room is put back at the end.
CRoom::~CRoom() {
    CRoom* previous = Room_Current();
    Room_SetCurrentForRelease(this);
    if (Rooms_IsVersion2()) {
        // Persistent instances are passed over here; CleanUpPersistent performs the event for
        // those.
        for (CInstance* i = active.head; i != nullptr; i = i->m_pRoomNext)
            if ((i->m_instanceFlags & (INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_PERSISTENT)) == 0)
                RoomEvent_Perform(i, EVENT_TYPE_CLEANUP, 0);
    }
    // Instances travelling to the next room leave with their lives intact.
    if (Run_CarriedInstanceCount() > 0) {
        CInstance* next = nullptr;
        for (CInstance* i = active.head; i != nullptr; i = next) {
            // The link is read before the instance may be detached, since detaching takes it out
            // of the list being walked. This has to happen before Reset clears the active
            // instances.
            next = i->m_pRoomNext;
            if (Run_IsCarriedInstance(i)) DetachInstance(i);
        }
    }
    delete[] caption;
    caption = nullptr;
    delete[] creationCodeText;
    creationCodeText = nullptr;
    // Reset frees the two texts again, which is harmless only because they were set to null above.
    // It leaves the name alone, so the name is freed separately afterwards.
    Reset();
    delete[] name;
    name = nullptr;
    // If this room was itself the current one, null is set instead of a pointer to a destroyed
    // room.
    Room_SetCurrentForRelease(previous == this ? nullptr : previous);
}

void CRoom::Reset() {
    // Surface ids outlive a reset: they are saved here and put back after each view is replaced by
    // a default one.
    const int32_t surfaces[ROOM_VIEW_COUNT] = {views[0].surfaceId, views[1].surfaceId, views[2].surfaceId,
                                               views[3].surfaceId, views[4].surfaceId, views[5].surfaceId,
                                               views[6].surfaceId, views[7].surfaceId};
    lastTileIndex = -1;
    delete[] caption;
    caption = nullptr;
    speed = 30;
    width = 640;
    height = 480;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    for (RoomBackground& b : backgrounds) b = RoomBackground();
    viewsEnabled = clearViewBackground = clearDisplayBuffer = false;
    for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
        views[v] = RoomView();
        views[v].surfaceId = surfaces[v];
    }
    delete[] creationCodeText;
    creationCodeText = nullptr;
    creationCode = -1;
    physics = false;
    gravityX = gravityY = 0;
    pixelsToMetres = 0;
    PhysicsWorld_Destroy(physicsWorld);
    physicsWorld = nullptr;
    ClearActiveInstances();
    ClearDeactivatedInstances();
    collisions.Reset();
    createdIds.clear();
    storedRoom = 0;
    // The stored entries point into this image, so their lists are emptied along with it.
    imageBase = nullptr;
    imageSize = 0;
    tiles.clear();
    storedTiles.clear();
    storedInstances.clear();
    ClearLayers();
    sequenceElements.clear();
    pendingListedSequences.clear();
    listedSequenceLayer = -1;
}

void CRoom::AddEffectLayer(int32_t id) {
    // An id is kept once however often it is added, so a single removal is enough.
    if (std::find(effectLayers.begin(), effectLayers.end(), id) == effectLayers.end()) effectLayers.push_back(id);
}

namespace {
// Removing moves the last entry into the freed place.
void RemoveSwapping(std::vector<int32_t>& list, int32_t id) {
    // Only the first match goes, and the order is not kept: removing 4 from 4, 7, 9 leaves 9, 7.
    const auto it = std::find(list.begin(), list.end(), id);
    if (it == list.end()) return;
    *it = list.back();
    list.pop_back();
}
}  // namespace

void CRoom::RemoveEffectLayer(int32_t id) { RemoveSwapping(effectLayers, id); }
// No duplicate check here: an id added twice needs two removals.
void CRoom::AddSequenceElement(int32_t id) { sequenceElements.push_back(id); }
void CRoom::RemoveSequenceElement(int32_t id) { RemoveSwapping(sequenceElements, id); }

const uint8_t* CRoom::StoredInstance(int32_t i) const {
    // Negative and too large indices give null, so callers must test the pointer before reading
    // the entry.
    return i >= 0 && i < StoredInstanceCount() ? storedInstances[size_t(i)] : nullptr;
}

const uint8_t* CRoom::StoredTile(int32_t i) const {
    return i >= 0 && i < StoredTileCount() ? storedTiles[size_t(i)] : nullptr;
}

const uint8_t* CRoom::OwnEntry(const uint8_t* entry, uint32_t size) {
    // Each copy has its own heap block, so pointers handed out earlier stay valid when the vector
    // grows. The caller must supply an entry with at least size readable bytes.
    ownEntries.push_back(std::make_unique<uint8_t[]>(size));
    std::memcpy(ownEntries.back().get(), entry, size);
    return ownEntries.back().get();
}

void CRoom::InitEmptyStore() {
    // The stored record of a room made at run time: speed 30, empty instance and tile lists.
    ownStore.assign(ROOM_RECORD_BASE_SIZE, 0);
    const uint32_t speed30 = 30;
    // Offset 16 is where LoadFromData finds the speed in a record, so both must change together.
    std::memcpy(&ownStore[16], &speed30, 4);
    // The image now points into ownStore's own buffer; resizing that vector later would leave
    // imageBase dangling unless it is set again.
    imageBase = ownStore.data();
    imageSize = ownStore.size();
    storedRoom = 0;
    storedSpeed = 30;
    storedInstances.clear();
    storedTiles.clear();
}

// Resets the room, then fills it from the record at the given offset: plain fields, physics,
// backgrounds, views, stored instances and tiles, then layers and sequences if the record's
// version has them. A false return can leave the room partly filled, so it must not be used as a
// loaded room.
bool CRoom::LoadFromData(uint32_t at, int32_t formatVersion) {
    Reset();
    ImageReader r(GameData_Image(), "ROOM");
    if (r.Bytes(at, ROOM_RECORD_BASE_SIZE) == nullptr) return false;
    storedRoom = at;
    imageBase = r.Image().base;
    imageSize = r.Image().size;
    delete[] name;
    const char* storedName = r.Text(r.U32(at));
    // After this the name is never null, while the caption may be.
    name = CopyRoomText(storedName != nullptr ? storedName : "");
    caption = CopyRoomText(r.Text(r.U32(at + 4)));
    width = r.I32(at + 8);
    height = r.I32(at + 12);
    speed = storedSpeed = r.I32(at + 16);
    persistent = r.I32(at + 20) != 0;
    colour = r.U32(at + 24);
    showColour = r.I32(at + 28) != 0;
    creationCodeText = CopyRoomText("");
    creationCode = r.I32(at + 32);
    const uint16_t flags = r.U16(at + 36);
    viewsEnabled = (flags & 1) != 0;
    clearViewBackground = (flags & 2) != 0;
    // This bit works the other way round from the two above: set, it turns clearing off. Flags of
    // 5 enable views and leave both kinds of clearing off; flags of 0 clear only the display
    // buffer.
    clearDisplayBuffer = (flags & 4) == 0;
    // Read as signed, so 0xFFFF becomes -1 and skips both versioned parts below.
    const int16_t version = int16_t(r.U16(at + 38));
    if (formatVersion >= PHYSICS_FORMAT_VERSION) {
        physics = r.I32(at + 56) != 0;
        gravityX = r.TruncatedF32(at + 76);
        gravityY = r.TruncatedF32(at + 80);
        pixelsToMetres = r.F32(at + 84);
        // Stops before a physics world is built from values that could not be read.
        if (r.Failed()) return false;
        if (physics) {
            physicsWorld = PhysicsWorld_Construct(pixelsToMetres, Room_PhysicsUpdateSpeed(this));
            PhysicsWorld_SetGravity(physicsWorld, float(gravityX), float(gravityY));
        }
    }
    std::vector<uint32_t> entries;
    if (!ReadList(r, at + 40, BACKGROUND_ENTRY_SIZE, ROOM_BACKGROUND_COUNT, &entries)) return false;
    // With fewer than the maximum number of entries, the remaining backgrounds keep the defaults
    // Reset gave them; ReadList has already refused larger counts.
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        RoomBackground& b = backgrounds[i];
        b.visible = r.I32(e) != 0;
        b.foreground = r.I32(e + 4) != 0;
        b.index = r.I32(e + 8);
        b.x = float(r.I32(e + 12));
        b.y = float(r.I32(e + 16));
        b.htiled = r.I32(e + 20) != 0;
        b.vtiled = r.I32(e + 24) != 0;
        b.hspeed = float(r.I32(e + 28));
        b.vspeed = float(r.I32(e + 32));
        // Stretching needs the background's size; no background asset is loaded, so it keeps 1.
    }
    if (!ReadList(r, at + 44, VIEW_ENTRY_SIZE, ROOM_VIEW_COUNT, &entries)) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        RoomView& v = views[i];
        v.visible = r.I32(e) != 0;
        v.viewX = float(r.I32(e + 4));
        v.viewY = float(r.I32(e + 8));
        v.viewWidth = float(r.I32(e + 12));
        v.viewHeight = float(r.I32(e + 16));
        v.portX = r.I32(e + 20);
        v.portY = r.I32(e + 24);
        v.portWidth = r.I32(e + 28);
        v.portHeight = r.I32(e + 32);
        v.borderX = r.I32(e + 36);
        v.borderY = r.I32(e + 40);
        v.speedX = r.I32(e + 44);
        v.speedY = r.I32(e + 48);
        v.objectFollowed = r.I32(e + 52);
        v.angle = 0;
        // Comes after the view's fields are filled in, so the camera can be made from the loaded
        // values.
        Rooms_MakeViewCamera(&v);
    }
    if (!ReadList(r, at + 48, ROOM_INSTANCE_ENTRY_SIZE, UINT32_MAX, &entries)) return false;
    // The entries are not copied: these pointers lead into the data image, which must stay in
    // memory as long as the room uses them. ReadList has checked that each entry fits.
    for (uint32_t e : entries) storedInstances.push_back(imageBase + e);
    if (!ReadList(r, at + 52, ROOM_TILE_ENTRY_SIZE, UINT32_MAX, &entries)) return false;
    for (uint32_t e : entries) storedTiles.push_back(imageBase + e);
    if (version >= 2) {
        // The base size covers only the fields up to here, so each later version checks its extra
        // word before reading it.
        if (r.Bytes(at, ROOM_RECORD_BASE_SIZE + 4) == nullptr) return false;
        if (!Layer_BuildRoomLayers(this, r.U32(at + 88))) return false;
    }
    if (version >= 3) {
        if (r.Bytes(at, ROOM_RECORD_BASE_SIZE + 8) == nullptr) return false;
        // Unlike the lists above, this one may be absent: a zero offset is skipped without a
        // fault.
        if (const uint32_t list = r.U32(at + 92)) {
            const uint32_t count = r.U32(list);
            if (!r.Fits(uint64_t(list) + 4, count, 4)) return false;
            if (count > 0) {
                RoomLayer* layer = Layer_CreateInRoom(this, 0, "Sequence");
                Layer_SetHighestStoredID(layer->id);
                listedSequenceLayer = layer->id;
                for (uint32_t i = 0; i < count; ++i) pendingListedSequences.push_back(r.I32(list + 4 + 4 * i));
                // Places the sequences that exist already; the others stay pending until
                // Rooms_AddListedSequences tries again.
                Room_AddListedSequences(this);
            }
        }
    }
    return !r.Failed();
}

// Turns pending sequence ids into layer elements and keeps the ids whose sequence does not exist
// yet. Placed ids leave the list, so calling it again adds nothing twice. With 3, 8, 5 pending and
// only 8 existing, one element is added and 3, 5 remain.
void Room_AddListedSequences(CRoom* room) {
    if (room == nullptr || room->pendingListedSequences.empty()) return;
    RoomLayer* layer = Layer_FindByID(room, room->listedSequenceLayer);
    // With the layer gone there is nowhere to place the sequences, so the ids are dropped.
    if (layer == nullptr) return room->pendingListedSequences.clear();
    std::vector<int32_t> still;
    for (int32_t id : room->pendingListedSequences) {
        if (!SequenceManager_Exists(id)) {
            still.push_back(id);
            continue;
        }
        RoomLayerElement* element = LayerElement_New(LAYER_ELEMENT_SEQUENCE);
        element->sequenceIndex = id;
        element->sequenceInstanceId = -1;
        Layer_AddElement(room, layer, element, LayerPrepare::No);
    }
    room->pendingListedSequences = std::move(still);
}

// Must run only after all sequences are loaded, as it is the last attempt for each room.
void Rooms_AddListedSequences() {
    for (int32_t i = 0; i < Room_GetCount(); ++i) {
        CRoom* room = Room_Get(i);
        if (room == nullptr) continue;
        Room_AddListedSequences(room);
        // Ids that name no sequence once every chunk is read never will: they are dropped.
        room->pendingListedSequences.clear();
    }
}

void CRoom::CleanUpPersistent() {
    // The flag test is the reverse of the destructor's, so a persistent instance gets its clean-up
    // event from here and not when the room is destroyed.
    for (CInstance* i = active.head; i != nullptr; i = i->m_pRoomNext)
        if ((i->m_instanceFlags & INSTANCE_PERSISTENT) != 0) RoomEvent_Perform(i, EVENT_TYPE_CLEANUP, 0);
}

void CRoom::UpdateElements() {
    if (!Rooms_IsVersion2()) return;
    for (RoomLayer* layer = firstLayer; layer != nullptr; layer = layer->next) {
        // Layer speeds are in units per call, not per second: an hspeed of 2 moves a layer 60
        // units in 30 calls. The animation calls below are given the frame rate instead.
        layer->x += layer->hspeed;
        layer->y += layer->vspeed;
    }
    LayerElements_Animate(this, GameTimer_GetFPS());
    Tilemap_Animate(this, GameTimer_GetFPS());
}
