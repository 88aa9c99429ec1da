/*
 * Holds the room templates, their names and their working copies in tables that share one index,
 * so slot 3 of each belongs to room 3. Loading or a script call fills the template and name slots;
 * entering a room goes through Room_MakeWorkingCopy, which fills the working slot by way of
 * Room_CopyFrom, the one routine that duplicating and assigning use as well. Room_CopyFrom builds
 * settings, physics world and layers first and instances last, because the instances are attached
 * to them. Working copies borrow stored entries from their templates, so full teardown releases
 * the working table before the templates.
 */
#include "runner/rooms/Room_Table.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

#include "runner/gamedata/GameData_Header.h"
#include "runner/gamedata/GameData_Image.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/physics/Physics_Main.h"
#include "runner/rooms/views/Room_Cameras.h"
#include "runner/rooms/Room_Events.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/variables/Variable_Global.h"

// -1 stands for no room; Room_FreeAll puts it back.
int32_t CurrentRoomIndex = -1;

namespace {
// The tables are never destroyed at exit: a room's teardown reaches the layer pools, which static
// destruction may already have freed when a game ends through exit (an unhandled exception, say).
// Game end frees the rooms itself.
using RoomTable = std::vector<std::unique_ptr<CRoom>>;
// A null slot is a room that does not exist. Slots are kept rather than closed up, since scripts
// and the room order name rooms by index.
RoomTable& g_rooms = *new RoomTable;
RoomTable& g_working = *new RoomTable;
RoomTable& g_replaced = *new RoomTable;  // templates room_assign replaced; see the header
// Indexed like g_rooms. An empty slot has an empty name, so a lookup by name must also check that
// the room is there.
std::vector<std::string> g_names;
std::vector<int32_t> g_order;

// Index 12 gives "__newroom12". The buffer is far larger than the prefix and the longest 32-bit
// number need.
std::string NewRoomName(size_t index) {
    char name[128];
    std::snprintf(name, sizeof name, "__newroom%d", int32_t(index));
    return name;
}

// The caller owns the result and must release it with delete[], as Room_CopyFrom does with
// captions and creation code text. Null stays null, so a missing text is not turned into an empty
// one.
char* CopyText(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = new char[n];
    std::memcpy(copy, text, n);
    return copy;
}

// Refills the list with the pointers OwnEntry returns for the target, where a plain copy of the
// vector would go on sharing the source's pointers. The size must match the kind of entry in the
// list.
void CopyList(CRoom* target, const std::vector<const uint8_t*>& from, std::vector<const uint8_t*>* to, uint32_t size) {
    to->clear();
    for (const uint8_t* entry : from) to->push_back(target->OwnEntry(entry, size));
}

// Turns a stored tile entry into a live tile, reading each field at its fixed byte offset.
// Positions and depth are stored as whole numbers and become floats here.
RoomTile TileFromEntry(const uint8_t* e) {
    RoomTile t;
    t.x = float(StoredEntry_I32(e, 0));
    t.y = float(StoredEntry_I32(e, 4));
    t.backgroundIndex = StoredEntry_I32(e, 8);
    t.sourceLeft = StoredEntry_I32(e, 12);
    t.sourceTop = StoredEntry_I32(e, 16);
    t.width = StoredEntry_I32(e, 20);
    t.height = StoredEntry_I32(e, 24);
    t.depth = float(StoredEntry_I32(e, 28));
    t.id = StoredEntry_I32(e, 32);
    t.xscale = StoredEntry_F32(e, 36);
    t.yscale = StoredEntry_F32(e, 40);
    // One word packs both values: the low 24 bits are the blend colour and the top byte the alpha.
    // 0x80FFFFFF gives blend 0xFFFFFF and alpha 128/255, about 0.5.
    const uint32_t colour = uint32_t(StoredEntry_I32(e, 44));
    t.blend = colour & 0xFFFFFF;
    t.alpha = float(colour >> 24) / 255.0f;
    t.visible = true;
    return t;
}

// Makes a live instance for each stored entry of the target and notes it in createdIds and
// createdEntries. The two lists are pushed together and stay parallel, so position k in both means
// the same instance. The target's physics world and layers must already be in place.
void MakeStoredInstances(CRoom* target) {
    target->createdIds.clear();
    target->createdEntries.clear();
    target->createdIds.reserve(target->storedInstances.size());
    for (const uint8_t* e : target->storedInstances) {
        const int32_t object = StoredEntry_I32(e, 8);
        const int32_t id = StoredEntry_I32(e, 12);
        // A persistent instance carried into the room stands in for its stored entry.
        if (object < 0 || Run_IsCarriedInstanceId(id)) continue;
        // The instance keeps the id stored in the room data, so code that names a placed instance
        // by its id finds it.
        auto* instance = new CInstance(float(StoredEntry_I32(e, 0)), float(StoredEntry_I32(e, 4)), id, object, true);
        instance->SetImageXScale(StoredEntry_F32(e, 20));
        instance->SetImageYScale(StoredEntry_F32(e, 24));
        instance->SetImageAngle(StoredEntry_F32(e, 40));
        instance->image_speed = StoredEntry_F32(e, 28);
        instance->image_index = float(StoredEntry_I32(e, 32));
        const uint32_t colour = uint32_t(StoredEntry_I32(e, 36));
        instance->image_blend = colour & 0xFFFFFF;
        instance->image_alpha = float(colour >> 24) / 255.0f;
        // Comes after the scale and angle are set and is given the target room, whose physics
        // world Room_CopyFrom has copied by now.
        instance->CreatePhysicsFixture(target);
        // An id that no layer of the target lists gives a null layer, and the instance then joins
        // the room without one.
        if (RoomLayer* layer = Layer_FindByID(target, Layer_FindInstanceLayerID(target, id)))
            Layer_AddInstance(target, layer, instance);
        ObjectContainer_Add(instance);
        target->InsertActive(instance);
        Instance_RegisterId(instance);
        target->createdIds.push_back(id);
        target->createdEntries.push_back(e);
    }
}
// Collects the ids from both lists, because a deactivated instance still occupies its id.
std::unordered_set<int32_t> HeldIds(const CRoom* room) {
    std::unordered_set<int32_t> ids;
    for (const RoomInstanceList* list : {&room->active, &room->deactivated})
        for (const CInstance* i = list->head; i != nullptr; i = i->m_pRoomNext) ids.insert(i->id);
    return ids;
}

// Makes a new instance with the source's id and object, then has CopyFrom bring over the rest of
// the state. Placing the copy in a room list and the id table is left to the caller.
CInstance* CopyInstance(const CInstance* source, bool link) {
    auto* copy = new CInstance(source->x, source->y, source->id, source->object_index, false);
    copy->CopyFrom(source, link);
    ObjectContainer_Add(copy);
    return copy;
}

// Every live instance of the source becomes a new instance of the target with the same state.
// A room that is not about to run keeps the copies out of the id table and the objects' lists, or
// they would answer for the running room's instances of the same ids.
void CopyLiveInstances(CRoom* target, const CRoom* source, bool running) {
    // Leaves before building the id set when there is nothing to copy.
    if (source->active.head == nullptr && source->deactivated.head == nullptr) return;
    std::unordered_set<int32_t> held = HeldIds(target);
    for (const CInstance* i = source->active.head; i != nullptr; i = i->m_pRoomNext) {
        // The insert both tests and claims the id: it fails if the target has the id or an earlier
        // copy took it. If the target already made stored instance 100010, a live 100010 in the
        // source is skipped. The deletion test comes first so that a dying instance does not claim
        // an id.
        if ((i->m_instanceFlags & INSTANCE_MARKED_DELETED) != 0 || !held.insert(i->id).second) continue;
        CInstance* copy = CopyInstance(i, running);
        // The copy has not been put on a layer of the target, so a mark carried over from the
        // source would be untrue.
        copy->m_instanceFlags &= ~INSTANCE_ON_LAYER;
        target->InsertActive(copy);
        if (running) Instance_RegisterId(copy);
    }
    // The same id set serves this second pass, so an id copied as active is not copied again as
    // deactivated. These copies are made with link false even for a running room, but still enter
    // the id table there.
    for (const CInstance* i = source->deactivated.head; i != nullptr; i = i->m_pRoomNext) {
        if ((i->m_instanceFlags & INSTANCE_MARKED_DELETED) != 0 || !held.insert(i->id).second) continue;
        CInstance* copy = CopyInstance(i, false);
        copy->m_instanceFlags &= ~INSTANCE_ON_LAYER;
        RoomInstanceList_Append(&target->deactivated, copy);
        copy->m_instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
        if (running) Instance_RegisterId(copy);
    }
}
}  // namespace

// The pointer leads into g_names and must not be kept: adding or duplicating a room can move the
// strings, and clearing the tables frees them.
const char* Room_GetName(int32_t index) {
    return Room_Exists(index) ? g_names[size_t(index)].c_str() : "<undefined>";
}

// No room may be current while the tables are emptied, or the current-room pointers would be left
// on freed rooms. Working copies go before the templates they borrow from.
void Room_Init() {
    Common_SetCurrentRoom(nullptr);
    g_working.clear();
    g_rooms.clear();
    g_replaced.clear();
    g_names.clear();
    g_order.clear();
}

// The chunk starts with a count, followed by that many 32-bit offsets: with three rooms they sit
// at d+4, d+8 and d+12. Both are checked to fit before the tables are sized from the count, so a
// damaged count cannot ask for a huge allocation. A failure part-way returns false with the rooms
// read so far still in the table.
bool Room_Load(const DataImage& image, uint64_t d, uint32_t length, int32_t formatVersion) {
    ImageReader r(image, "ROOM", d, length);
    if (!r.Fits(d, length, 1)) return false;
    const uint32_t count = r.U32(d);
    if (!r.Fits(d + 4, count, 4)) return false;
    g_rooms.clear();
    g_rooms.resize(count);
    g_names.assign(count, std::string());
    g_working.clear();
    g_working.resize(count);
    // The last id is raised here and below, not lowered. If the header says 100050 and a room
    // stores an instance 100070, the result is 100070.
    if (int32_t(Game_Header().lastInstanceId) > Room_LastInstanceId()) Room_SetLastInstanceId(int32_t(Game_Header().lastInstanceId));
    Rooms_BeginCameraLoad();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(d + 4 + 4ull * i);
        // A zero offset is an empty slot. It stays null and keeps its place, so the rooms after it
        // keep their indexes.
        if (at == 0) continue;
        auto room = std::make_unique<CRoom>();
        if (!room->LoadFromData(at, formatVersion)) return false;
        g_names[i] = room->name;
        // A new instance must never take an id a stored instance already has.
        for (const uint8_t* e : room->storedInstances)
            if (StoredEntry_I32(e, 12) > Room_LastInstanceId()) Room_SetLastInstanceId(StoredEntry_I32(e, 12));
        g_rooms[i] = std::move(room);
    }
    Rooms_EndCameraLoad();
    return !r.Failed();
}

// The room count sits at an offset that depends on the format number, which is bits 8 to 15 of the
// first word. A first word of 0x00000A00 gives format 10, so the count is at d+104 and the first
// room index at d+108. Formats of 14 and up use 128.
bool RoomOrder_Load(const DataImage& image, uint64_t d, uint32_t /*length*/) {
    ImageReader r(image, "GEN8");
    const int32_t format = int32_t((r.U32(d) >> 8) & 0xff);
    uint64_t countAt = 128;
    if (format < 8) countAt = 44;
    else if (format <= 9) countAt = 100;
    else if (format == 10) countAt = 104;
    else if (format == 11) countAt = 112;
    else if (format == 12) countAt = 120;
    else if (format == 13) countAt = 124;
    const uint32_t count = r.U32(d + countAt);
    if (!r.Fits(d + countAt + 4, count, 4)) return false;
    g_order.resize(count);
    for (uint32_t i = 0; i < count; ++i) g_order[i] = r.I32(d + countAt + 4 + 4ull * i);
    return !r.Failed();
}

CRoom* Room_Get(int32_t index) {
    if (index < 0 || size_t(index) >= g_rooms.size()) return nullptr;
    return g_rooms[size_t(index)].get();
}

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

// The test for a filled slot comes before the name comparison; without it an empty text would
// match the empty name of an unused slot.
int32_t Room_Find(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_rooms.size(); ++i)
        if (g_rooms[i] && i < g_names.size() && g_names[i] == name) return int32_t(i);
    return -1;
}

// Counts slots, including empty ones, so it is the upper bound for indexes. With five slots and
// one empty this gives 5 and Room_CountFilled gives 4.
int32_t Room_GetCount() { return int32_t(g_rooms.size()); }

int32_t Room_CountFilled() {
    int32_t n = 0;
    for (const auto& room : g_rooms) n += room != nullptr;
    return n;
}

const std::vector<int32_t>& RoomOrder() { return g_order; }
int32_t RoomOrder_First() { return g_order.empty() ? -1 : g_order.front(); }
int32_t RoomOrder_Last() { return g_order.empty() ? -1 : g_order.back(); }

// Searches backwards from the second-last entry, so that i + 1 is always inside the order. For the
// order 4, 7, 2, room 7 gives 2. The last room and a room not listed are not matched, stop at i =
// 0 and give the second entry, here 7; -1 comes back only for an order shorter than two.
int32_t RoomOrder_Next(int32_t room) {
    const int32_t n = int32_t(g_order.size());
    if (n < 2) return -1;
    int32_t i = n - 2;
    while (i > 0 && g_order[size_t(i)] != room) --i;
    return g_order[size_t(i) + 1];
}

// The mirror of RoomOrder_Next, searching forwards from the second entry so that i - 1 stays
// valid. For the order 4, 7, 2, room 2 gives 7; the first room or an unlisted one runs to the end
// and also gives 7.
int32_t Room_Previous(int32_t room) {
    const int32_t n = int32_t(g_order.size());
    if (n < 2) return -1;
    int32_t i = 1;
    while (i < n - 1 && g_order[size_t(i)] != room) ++i;
    return g_order[size_t(i) - 1];
}

// Appends a slot to each of the three indexed tables so they stay the same length. The room order
// is not changed.
int32_t Room_Add() {
    const size_t index = g_names.size();
    g_names.push_back(NewRoomName(index));
    auto room = std::make_unique<CRoom>();
    room->InitEmptyStore();
    room->name = CopyText(g_names[index].c_str());
    g_rooms.resize(index + 1);
    g_rooms[index] = std::move(room);
    g_working.resize(g_rooms.size());
    return int32_t(index);
}

int32_t Room_Duplicate(int32_t source) {
    const CRoom* from = Room_Get(source);
    if (from == nullptr) return -1;
    const size_t index = g_rooms.size();
    g_names.resize(index + 1);
    g_names[index] = NewRoomName(index);
    auto room = std::make_unique<CRoom>();
    // Must be set before the copy, since Room_CopyFrom looks at it to decide whether the room gets
    // its own store or shares the source's.
    room->duplicate = true;
    room->name = CopyText(g_names[index].c_str());
    Room_CopyFrom(room.get(), from, CopyReset::No, CopyInstances::No);
    Rooms_KeepViewCameras(room.get());
    g_rooms.push_back(std::move(room));
    g_working.resize(g_rooms.size());
    return int32_t(index);
}

// The slot keeps its own name and takes everything else from the source. A working copy that
// already exists is left as it is; the new template counts when the next one is built. Assigning a
// room to itself works, as the old template is moved aside, not destroyed.
bool Room_Assign(int32_t target, int32_t source) {
    const CRoom* from = Room_Get(source);
    if (from == nullptr || !Room_Exists(target)) return false;
    auto room = std::make_unique<CRoom>();
    room->name = CopyText(g_names[size_t(target)].c_str());
    Room_CopyFrom(room.get(), from, CopyReset::No, CopyInstances::Yes);
    g_replaced.push_back(std::move(g_rooms[size_t(target)]));
    g_rooms[size_t(target)] = std::move(room);
    return true;
}

// Does not copy the name or the duplicate mark; the caller sets those beforehand. Source and
// target must be different rooms, because the target's texts are freed before the source's are
// read. With a null source the call does no more than the optional reset.
void Room_CopyFrom(CRoom* target, const CRoom* source, CopyReset reset, CopyInstances instances) {
    if (target == nullptr) return;
    if (reset == CopyReset::Yes) target->Reset();
    if (source == nullptr) return;
    delete[] target->caption;
    target->caption = CopyText(source->caption);
    target->width = source->width;
    target->height = source->height;
    target->speed = source->speed;
    target->persistent = source->persistent;
    target->colour = source->colour;
    target->showColour = source->showColour;
    delete[] target->creationCodeText;
    target->creationCodeText = CopyText(source->creationCodeText);
    target->creationCode = source->creationCode;
    target->physics = source->physics;
    target->gravityX = source->gravityX;
    target->gravityY = source->gravityY;
    target->pixelsToMetres = source->pixelsToMetres;
    // The new world has to exist before the instances are made further down, since their fixtures
    // are created against the target room.
    PhysicsWorld_Destroy(target->physicsWorld);
    target->physicsWorld = source->physicsWorld != nullptr ? PhysicsWorld_Copy(source->physicsWorld) : nullptr;
    for (int32_t i = 0; i < ROOM_BACKGROUND_COUNT; ++i) target->backgrounds[i] = source->backgrounds[i];
    target->viewsEnabled = source->viewsEnabled;
    target->clearViewBackground = source->clearViewBackground;
    target->clearDisplayBuffer = source->clearDisplayBuffer;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        // Assigning the whole view would overwrite the target's surface and camera ids, so both
        // are saved first. The surface is put back unchanged; the camera is settled from the
        // source's id and the target's former one.
        const int32_t surface = target->views[i].surfaceId;
        const int32_t camera = target->views[i].cameraId;
        target->views[i] = source->views[i];
        target->views[i].surfaceId = surface;
        target->views[i].cameraId = Rooms_CopyViewCamera(source->views[i].cameraId, camera);
    }
    target->CopyLayers(source);
    if (target->duplicate) {
        // A duplicate gets a zeroed record of its own, with just the stored speed written at byte
        // 16. imageBase points into that vector and storedRoom 0 is its start, so resizing
        // ownStore later without renewing imageBase would leave the pointer dangling.
        target->ownStore.assign(ROOM_RECORD_BASE_SIZE, 0);
        std::memcpy(&target->ownStore[16], &source->storedSpeed, 4);
        target->imageBase = target->ownStore.data();
        target->imageSize = target->ownStore.size();
        target->storedRoom = 0;
        target->storedSpeed = source->storedSpeed;
        CopyList(target, source->storedInstances, &target->storedInstances, ROOM_INSTANCE_ENTRY_SIZE);
        CopyList(target, source->storedTiles, &target->storedTiles, ROOM_TILE_ENTRY_SIZE);
    } else {
        // These are shared, not copied. If the source is itself a duplicate, imageBase leads into
        // that room's ownStore, so the source must outlive the target.
        target->storedRoom = source->storedRoom;
        target->imageBase = source->imageBase;
        target->imageSize = source->imageSize;
        target->storedSpeed = source->storedSpeed;
        target->storedInstances = source->storedInstances;
        target->storedTiles = source->storedTiles;
    }
    // With instances asked for, tiles are rebuilt from their stored entries; otherwise the
    // source's current tiles are taken over. A duplicate made without instances gets neither and
    // keeps just the entries, from which its working copy later makes the tiles.
    if (instances == CopyInstances::Yes && source->imageBase != nullptr) {
        MakeStoredInstances(target);
        target->tiles.clear();
        for (const uint8_t* e : target->storedTiles) target->tiles.push_back(TileFromEntry(e));
    } else if (!target->duplicate) {
        target->tiles = source->tiles;
    }
    // Runs last so that the stored instances made above already hold their ids and win over live
    // ones with the same id.
    CopyLiveInstances(target, source, instances == CopyInstances::Yes);
}

CRoom* Room_WorkingCopy(int32_t index) {
    if (index < 0 || size_t(index) >= g_working.size()) return nullptr;
    return g_working[size_t(index)].get();
}

// Replaces whatever copy the slot holds, destroying the old one. The table keeps ownership; the
// returned pointer is good until the slot is dropped or replaced.
CRoom* Room_MakeWorkingCopy(int32_t index) {
    const CRoom* source = Room_Get(index);
    if (source == nullptr) return nullptr;
    if (g_working.size() < g_rooms.size()) g_working.resize(g_rooms.size());
    auto copy = std::make_unique<CRoom>();
    copy->name = CopyText(source->name);
    CRoom* room = copy.get();
    // Instances made for the copy must find it as the current room's list while they are made.
    g_working[size_t(index)] = std::move(copy);
    Room_CopyFrom(room, source, CopyReset::No, CopyInstances::Yes);
    return room;
}

// The room and its three instance lists are switched together, so the lists in use always belong
// to the current room.
void Common_SetCurrentRoom(CRoom* room) {
    if (room == nullptr)
        Room_SetCurrent(nullptr, nullptr, nullptr);
    else
        Room_SetCurrent(room, &room->active, &room->collisions, &room->deactivated);
}

void Room_SetCurrentForRelease(CRoom* room) { Common_SetCurrentRoom(room); }

void Room_DropWorkingCopy(int32_t index) {
    if (index < 0 || size_t(index) >= g_working.size()) return;
    // The slot is emptied before the room goes, so nothing its release runs finds it.
    std::unique_ptr<CRoom> room = std::move(g_working[size_t(index)]);
    room.reset();
}

// Goes through Room_DropWorkingCopy for each slot, so a slot is already empty while its room is
// being released. A negative count is taken as zero.
void Room_DropAllWorkingCopies(int32_t count) {
    Common_SetCurrentRoom(nullptr);
    for (size_t i = 0; i < g_working.size(); ++i) Room_DropWorkingCopy(int32_t(i));
    g_working.clear();
    g_working.resize(size_t(count > 0 ? count : 0));
}

// Unlike Room_MakeWorkingCopy this copies the name alone: settings and instances are left for the
// caller to fill in.
CRoom* Room_MakeEmptyWorkingCopy(int32_t index) {
    const CRoom* source = Room_Get(index);
    if (source == nullptr) return nullptr;
    if (g_working.size() <= size_t(index)) g_working.resize(size_t(index) + 1);
    auto copy = std::make_unique<CRoom>();
    copy->name = CopyText(source->name);
    CRoom* room = copy.get();
    g_working[size_t(index)] = std::move(copy);
    return room;
}

void Room_DeleteInstances() {
    // Instances leave their objects' lists as they go, so this runs while the object records
    // still exist.
    Common_SetCurrentRoom(nullptr);
    // The slots stay in the table, now empty; templates are untouched until Room_FreeAll.
    for (auto& room : g_working) room.reset();
}

void Room_FreeAll() {
    Common_SetCurrentRoom(nullptr);
    // Working copies go first, since their stored lists point into data held by the templates or
    // by the replaced ones.
    g_working.clear();
    g_rooms.clear();
    g_replaced.clear();
    g_names.clear();
    g_order.clear();
    CurrentRoomIndex = -1;
    Rooms_FreeCameras();
}
