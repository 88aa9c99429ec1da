// The room record. Every room of the data file is read once into a CRoom that serves as its
// template; the room that runs is a working copy made from the template at room start
// (Room_Table.h keeps both tables).
//
// Sizes are pixels, speed is frames per second, colours 0xBBGGRR. Stored lists (instance and tile
// entries) stay in the data-file image, or in a block the room owns for rooms made by room_add
// and room_duplicate; `imageBase` is what their offsets count from. The active list runs in
// ascending sort depth from `active.head`; a new instance goes after every instance of equal depth.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Events.h"
#include "runner/runtime/support/CHashMap.h"

class CInstance;
struct CPhysicsWorld;
class SaveWriter;
class SaveReader;
class RoomSaveReader;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0, y = 0;
    bool htiled = true, vtiled = true;
    float hspeed = 0, vspeed = 0;
    float xscale = 1, yscale = 1;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
};

struct RoomView {
    bool visible = false;
    float viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    float angle = 0;
    int32_t borderX = 32, borderY = 32;
    int32_t speedX = -1, speedY = -1;
    int32_t objectFollowed = -1;
    int32_t surfaceId = -1;  // kept by Reset
    int32_t cameraId = -1;
};

struct RoomTile {
    float x = 0, y = 0;
    int32_t backgroundIndex = -1, sourceLeft = 0, sourceTop = 0, width = 0, height = 0;
    float depth = 0;
    int32_t id = 0;
    float xscale = 1, yscale = 1;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
    bool visible = true;
};

constexpr int32_t ROOM_BACKGROUND_COUNT = 8;
// ROOM_VIEW_COUNT lives with the step's view events (runner/instances/Instance_UpHooks.h).
// Sizes of the stored entries (bytes).
constexpr uint32_t ROOM_INSTANCE_ENTRY_SIZE = 48;
constexpr uint32_t ROOM_TILE_ENTRY_SIZE = 48;
// Little-endian fields of a stored entry.
inline int32_t StoredEntry_I32(const uint8_t* entry, uint32_t at) {
    int32_t v;
    std::memcpy(&v, entry + at, 4);
    return v;
}
inline float StoredEntry_F32(const uint8_t* entry, uint32_t at) {
    float v;
    std::memcpy(&v, entry + at, 4);
    return v;
}
// The stored room record up to and including the physics fields.
constexpr uint32_t ROOM_RECORD_BASE_SIZE = 88;

struct CRoom {
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Back to the defaults: releases every instance, removes the layers, forgets the stored lists.
    void Reset();
    // Reads a room record of the ROOM chunk; false (with the fault recorded) when a list, count or
    // offset of the record is bad.
    bool LoadFromData(uint32_t recordOffset, int32_t formatVersion);
    void AddEffectLayer(int32_t layerId);
    void RemoveEffectLayer(int32_t layerId);
    void ClearEffectLayers() { effectLayers.clear(); }
    void AddSequenceElement(int32_t elementId);
    void RemoveSequenceElement(int32_t elementId);

    // ---- stored lists ----
    // The instance entry i (48 bytes), null when out of range.
    const uint8_t* StoredInstance(int32_t i) const;
    const uint8_t* StoredTile(int32_t i) const;
    // A copy of a stored entry that this room owns.
    const uint8_t* OwnEntry(const uint8_t* entry, uint32_t size);
    int32_t StoredInstanceCount() const { return int32_t(storedInstances.size()); }
    int32_t StoredTileCount() const { return int32_t(storedTiles.size()); }
    // Gives a room made by room_add a stored block of its own: speed 30, empty lists.
    void InitEmptyStore();

    // ---- instance lists ----
    // Puts the instance into the active list by depth (after equal depths).
    void InsertActive(CInstance* instance);
    void AddInstance(CInstance* instance);
    int32_t AddStoredInstance(float x, float y, int32_t objectIndex);
    enum class RootRelease { Keep, Release };
    void DeleteInstance(CInstance* instance, RootRelease release);
    void DetachInstance(CInstance* instance);
    void UnlinkInstance(CInstance* instance);
    void ClearActiveInstances();
    void ClearDeactivatedInstances();
    enum class RemovalKind { Normal, Ending };
    void RemoveDeadInstances(RemovalKind kind);
    void ApplyActivationChanges();
    // A persistent room at its end: its layer elements are released, and its live instances that
    // are not persistent leave their objects' lists and the id table and wait in the room, keeping
    // their layer ids.
    void ParkInstances();
    // The same room entered again: its instances come back, with their physics bodies.
    void ResumeInstances();
    // A persistent instance from the last room joins this one (objects' lists, depth order, id
    // table); its layer is the caller's.
    void AdmitCarriedInstance(CInstance* instance);
    void ScrollBackgrounds();
    // Runs the CleanUp event on every persistent active instance, in list order (game end).
    void CleanUpPersistent();
    // Once a step in a version-2 game: layers scroll and animated elements advance.
    void UpdateElements();
    // Writes the room into a game save (Room_Save.h). A room with physics is reported first.
    void Serialise(SaveWriter* writer);
    // Reads a room written by Serialise into this room: settings, backgrounds, views and tiles
    // replaced, the saved layers added, and each saved instance made anew into the active or the
    // deactivated list. With registerInstances the instances also enter the id table, their
    // objects' lists and their layers (the room that will be current). The whole record is read
    // and checked before the room is touched: a record cut short or corrupt is reported as "Save
    // game data is corrupt: " with the reason, the room stays as it was, and the answer is false.
    bool Deserialise(RoomSaveReader* reader, bool registerInstances);

    // ---- layers ----
    void RemoveLayerElement(RoomLayer* layer, RoomLayerElement* element, InstanceFate fate);
    void DestroyLayer(int32_t layerId);
    void RemoveInstanceFromLayer(CInstance* instance);
    void CopyLayers(const CRoom* source);
    void PrepareLayers();
    void ClearLayers();
    void LinkLayerByDepth(RoomLayer* layer);
    void UnlinkLayer(RoomLayer* layer);

    int32_t lastTileIndex = -1;
    char* caption = nullptr;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = false;
    RoomView views[ROOM_VIEW_COUNT];
    char* creationCodeText = nullptr;
    int32_t creationCode = -1;  // the runner's code-table entry, -1 none
    bool physics = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0;
    RoomInstanceList active;
    RoomInstanceList deactivated;
    // The collision tree of the room's instances and its queues, used while the room runs.
    RoomCollisions collisions;
    std::vector<int32_t> createdIds;
    std::vector<const uint8_t*> createdEntries;  // the stored entry each created id came from
    uint32_t storedRoom = 0;           // offset of the stored record from imageBase; 0 none
    const uint8_t* imageBase = nullptr;
    size_t imageSize = 0;
    CPhysicsWorld* physicsWorld = nullptr;
    std::vector<RoomTile> tiles;
    std::vector<const uint8_t*> storedTiles;      // the 48-byte tile entries
    std::vector<const uint8_t*> storedInstances;  // the 48-byte instance entries
    std::vector<std::unique_ptr<uint8_t[]>> ownEntries;  // entries this room made or copied
    char* name = nullptr;
    bool duplicate = false;
    std::vector<uint8_t> ownStore;  // the stored block of a room made at run time
    int32_t storedSpeed = 30;

    RoomLayer* firstLayer = nullptr;
    RoomLayer* lastLayer = nullptr;
    int32_t layerCount = 0;
    CHashMap<int32_t, RoomLayer*> layerMap{128};
    CHashMap<int32_t, RoomLayerElement*> elementMap{128};
    RoomLayerElement* lastFoundElement = nullptr;
    CHashMap<int32_t, RoomLayerElement*> instanceElementMap{128};
    std::vector<int32_t> sequenceElements;
    std::vector<int32_t> effectLayers;
    // The room record's sequences that named nothing when it was read (the data file stores its
    // sequences after its rooms), and the layer they go on once the sequences are read.
    std::vector<int32_t> pendingListedSequences;
    int32_t listedSequenceLayer = -1;
};

// The sequences a room record lists go on its "Sequence" layer as elements without instances.
// Reading the record places those that exist already; once every chunk is read, the load places
// the rest (Rooms_AddListedSequences), and ids that still name nothing are dropped.
void Room_AddListedSequences(CRoom* room);
void Rooms_AddListedSequences();

// A new instance of the object at (x, y) with the next instance id, at the depth given, put into
// the room's active list and onto the layer Layer_PlaceInstance chooses. Its creation events are
// the caller's. A managed object's instance is refused (reported, null) while a rollback session
// keeps managed objects read-only.
CInstance* Room_CreateInstance(CRoom* room, float x, float y, int32_t depth, int32_t objectIndex);
// The same on a given layer, at the layer's depth; null when no layer is given.
CInstance* Room_CreateInstanceOnLayer(CRoom* room, float x, float y, RoomLayer* layer, int32_t objectIndex);
