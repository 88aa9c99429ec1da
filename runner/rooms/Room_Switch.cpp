#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/views/Room_Cameras.h"
#include "runner/rooms/effects/Effect_Instance.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/input/Gamepad_Class.h"
#include "runner/input/IO_Main.h"
#include "runner/input/Window_Messages.h"
#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/instances/Room_Target.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/effects/Effect_Simple.h"
#include "runner/rooms/layers/Particle_Layers.h"
#include "runner/rooms/Room_Events.h"
#include "runner/rooms/Room_Names.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Debug_Messages.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sprites/Particle_System.h"

namespace {

// An instance travelling to the next room, with the name of the layer it stood on (none for a
// managed layer, which the next room makes for itself from the depth).
struct CarriedInstance {
    CInstance* instance;
    std::optional<std::string> layerName;
};

struct SwitchState {
    std::vector<CarriedInstance> carried;
    bool roomStarted = false;
    // Data-file code index -> code-table position, so that rooms entered again do not grow the
    // code table.
    std::unordered_map<int32_t, int32_t> codePositions;
};
SwitchState g_switch;

void NoGameLoad() { DebugConsole->Printf("%s", "load of a saved game requested: no game load yet\n"); }
RoomLoadGameHandler g_loadGame = NoGameLoad;
bool NoExtensionEntries() { return true; }
RoomGameEntries g_extensionsStart = NoExtensionEntries, g_extensionsEnd = NoExtensionEntries;

void UpdateAndRemoveDead(CRoom* room, CRoom::RemovalKind kind = CRoom::RemovalKind::Normal) {
    UpdateActiveLists();
    room->RemoveDeadInstances(kind);
}

CCode* CodeFor(int32_t dataIndex) {
    if (dataIndex < 0) return nullptr;
    auto [at, fresh] = g_switch.codePositions.try_emplace(dataIndex, -1);
    if (fresh) at->second = Code_AddEntry(dataIndex, false);
    return Code_GetEntry(at->second);
}

void RunCode(ZKObjectBase* self, int32_t dataIndex) {
    if (CCode* code = CodeFor(dataIndex)) Code_ExecuteReportingError(self, self, code, nullptr);
}

void FreeCarried() {
    for (CarriedInstance& c : g_switch.carried) {
        CInstance* instance = c.instance;
        if (instance == nullptr) continue;
        // A carried instance is on no room list, so nothing else will release it.
        Room_ReleaseUnlisted(instance);
    }
    g_switch.carried.clear();
}

// Step 5 of room end: the live persistent instances, each with the name of its layer.
void CollectPersistent(CRoom* room) {
    g_switch.carried.clear();
    g_switch.carried.reserve(10);
    for (CInstance* i = room->active.head; i != nullptr; i = i->m_pRoomNext) {
        i->DestroyPhysicsBody();
        if ((i->m_instanceFlags & INSTANCE_PERSISTENT) == 0 ||
            (i->m_instanceFlags & (INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED)) != 0)
            continue;
        CarriedInstance c{i, std::nullopt};
        const RoomLayer* layer = Layer_FindByID(room, i->layer);
        if (layer != nullptr && !layer->managed && layer->name != nullptr) c.layerName = layer->name;
        g_switch.carried.push_back(std::move(c));
    }
}

// A traveller whose state went into the room's own instance of its id: it is on no room list and
// out of the id table, and leaves its object's lists now.
void ReleaseTraveller(CInstance* instance) { Room_ReleaseUnlisted(instance); }

RoomLayer* LayerForCarried(CRoom* room, const CarriedInstance& c) {
    if (!Rooms_IsVersion2() || !c.layerName) return nullptr;
    if (RoomLayer* layer = Layer_FindByName(room, c.layerName->c_str())) return layer;
    return Layer_CreateInRoom(room, Real_TruncateToInt32(c.instance->depth), c.layerName->c_str());
}

void PutOnLayer(CRoom* room, CInstance* instance, RoomLayer* layer) {
    instance->m_instanceFlags &= ~INSTANCE_ON_LAYER;
    instance->layer = layer != nullptr ? layer->id : -1;
    Layer_PlaceInstance(room, instance);
}

// Step 6 of room start: the carried instances join the room.
void PlaceCarried(CRoom* room) {
    for (CarriedInstance& c : g_switch.carried) {
        CInstance* instance = c.instance;
        RoomLayer* layer = LayerForCarried(room, c);
        if (CInstance* stay = Instance_FindById(instance->id); stay != nullptr && stay != instance) {
            // The room kept an instance of that id (a persistent room visited again): it takes on
            // the traveller's state, and the traveller goes, so the room never holds two.
            if (Rooms_IsVersion2()) room->RemoveInstanceFromLayer(stay);
            stay->CopyFrom(instance, true);
            stay->RebuildPhysicsBody(room);
            stay->m_instanceFlags |= INSTANCE_ARRIVED;
            PutOnLayer(room, stay, layer);
            stay->m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
            CollisionTree_AddInstance(stay);
            c.instance = nullptr;
            ReleaseTraveller(instance);
            continue;
        }
        if (auto* entry = room->instanceElementMap.Find(instance->id); entry != nullptr && entry->v != nullptr)
            Layer_DestroyElement(room, entry->v->id, EmptyManagedLayer::Keep, InstanceFate::Keep);
        room->AdmitCarriedInstance(instance);
        PutOnLayer(room, instance, layer);
        instance->m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
        instance->m_instanceFlags |= INSTANCE_ARRIVED;
        if (CObject* object = instance->m_pObject; object != nullptr &&
                                                   (object->flags & (OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED)) == 0) {
            for (CObject* a = object->Parent(); a != nullptr; a = a->Parent()) {
                if ((a->flags & (OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED)) != 0) {
                    object->flags |= OBJECT_TREE_REQUESTED;
                    break;
                }
            }
        }
        // It joins the tree here: the room's tree was built before it arrived.
        CollisionTree_AddInstance(instance);
    }
    g_switch.carried.clear();
}

// Step 7 of room start: the new room's instances get their creation events and code, in the
// order the room lists them. Every instance exists before the first one's events run.
void CreateRoomInstances(CRoom* room) {
    for (size_t k = 0; k < room->createdIds.size(); ++k) {
        CInstance* instance = Instance_FindById(room->createdIds[k]);
        if (instance == nullptr) continue;
        if ((instance->m_instanceFlags & INSTANCE_ARRIVED) != 0) {
            instance->m_instanceFlags &= ~INSTANCE_ARRIVED;
            continue;
        }
        if ((instance->m_instanceFlags & (INSTANCE_MARKED_DELETED | INSTANCE_DESTROY_DEFERRED)) != 0) continue;
        const uint8_t* entry = k < room->createdEntries.size() ? room->createdEntries[k] : nullptr;
        RoomEvent_Perform(instance, EVENT_TYPE_PRE_CREATE, 0);
        if (entry != nullptr) RunCode(instance, StoredEntry_I32(entry, 44));
        RoomEvent_Perform(instance, EVENT_TYPE_CREATE, 0);
        if (entry != nullptr) RunCode(instance, StoredEntry_I32(entry, 16));
        instance->m_instanceFlags |= INSTANCE_CREATE_DONE;
    }
    room->createdIds.clear();
    room->createdEntries.clear();
}

// The room's creation code runs once, on a temporary instance of the internal object.
void RunRoomCreationCode(CRoom* room) {
    CCode* code = CodeFor(room->creationCode);
    if (code == nullptr) return;
    auto* runner = new CInstance(0, 0, 0, Object_InternalIndex(), false);
    const EventContext saved = CurrentEventContext;
    CurrentEventContext = EventContext{-1, -2, -1};
    Code_ExecuteReportingError(runner, runner, code, nullptr);
    CurrentEventContext = saved;
    runner->FreeNow(false);
}

// Game end and restart: every room's working copy goes.
void ReleaseRooms() {
    Room_DeleteInstances();
    Common_SetCurrentRoom(nullptr);
    CurrentRoomIndex = -1;
    g_switch.roomStarted = false;
}

}  // namespace

void Room_Goto(int32_t room) {
    if (Game_IsEnding()) {
        DebugConsole->Printf("%s", "Unable to change room when exiting the game\n");
        return;
    }
    Room_SetTransitionKind(0);
    RoomTarget = room;
    if (!Room_Exists(room)) {
        RoomTarget = ROOM_TARGET_END_GAME;
        Error_Report("Unexisting room number: %d", room);
    }
}

void Room_GotoNext() {
    if (CurrentRoomIndex == RoomOrder_Last()) {
        Error_Report("Moving to next room after the last room.");
        RoomTarget = ROOM_TARGET_END_GAME;
        return;
    }
    Room_Goto(RoomOrder_Next(CurrentRoomIndex));
}

void Room_GotoPrevious() {
    if (CurrentRoomIndex == RoomOrder_First()) {
        Error_Report("Moving to previous room before the first room.");
        RoomTarget = ROOM_TARGET_END_GAME;
        return;
    }
    Room_Goto(Room_Previous(CurrentRoomIndex));
}

void Room_SetLoadGameHandler(RoomLoadGameHandler handler) { g_loadGame = handler != nullptr ? handler : NoGameLoad; }

void Room_SetExtensionEntries(RoomGameEntries start, RoomGameEntries end) {
    g_extensionsStart = start != nullptr ? start : NoExtensionEntries;
    g_extensionsEnd = end != nullptr ? end : NoExtensionEntries;
}

bool Room_HasStarted() { return g_switch.roomStarted; }
int32_t Run_CarriedInstanceCount() { return int32_t(g_switch.carried.size()); }
bool Run_IsCarriedInstance(const CInstance* instance) {
    return std::any_of(g_switch.carried.begin(), g_switch.carried.end(),
                       [instance](const CarriedInstance& c) { return c.instance == instance; });
}
bool Run_IsCarriedInstanceId(int32_t id) {
    return std::any_of(g_switch.carried.begin(), g_switch.carried.end(),
                       [id](const CarriedInstance& c) { return c.instance != nullptr && c.instance->id == id; });
}

bool Run_HandleRoomChange() {
    const int32_t target = RoomTarget;
    switch (target) {
        case ROOM_TARGET_NONE:
            return false;
        case ROOM_TARGET_END:
        case ROOM_TARGET_END_GAME:
            Run_PostQuit();
            return true;
        case ROOM_TARGET_LOAD_GAME:
            RoomTarget = ROOM_TARGET_NONE;
            IO_Clear();
            g_loadGame();
            return false;
        case ROOM_TARGET_RESTART:
            Run_GameEnd();
            // The restarted game starts without particle systems or types.
            ParticleSystem_DestroyAll();
            ParticleType_DestroyAll();
            // The restarted game learns of the pads already plugged in; a restart the debugger
            // asked for is carried out once the game has ended.
            Gamepad_RepostConnected();
            Game_DebuggerRestartDone();
            Run_GameStart();
            return false;
        default:
            break;
    }
    if (!Room_Exists(target)) {
        // A code that names no room cannot be carried out; ending is what a request for a
        // missing room does everywhere else.
        DebugConsole->Printf("Room change to a room that does not exist: %d\n", target);
        RoomTarget = ROOM_TARGET_END_GAME;
        Run_PostQuit();
        return true;
    }
    Room_Switch(target);
    return false;
}

void Room_Switch(int32_t index) {
    const char* from = Room_GetName(CurrentRoomIndex);
    const char* to = Room_GetName(index);
    Debug_QueueMessage(DEBUG_MESSAGE_GAME, "Room switch from %s to %s", from != nullptr ? from : "", to != nullptr ? to : "");
    if (MemoryManager_TraceOpen()) {
        const std::string event = std::string("SwitchRoom to ") + (to != nullptr ? to : "");
        MemoryManager_TraceEvent(event.c_str());
    }
    Room_End(false);
    Room_Start(index, false);
}

void Room_End(bool endingGame) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    Rooms_EndCameras(room);
    UpdateAndRemoveDead(room, CRoom::RemovalKind::Ending);
    {
        // Events of the ending room see no pending change, so what they ask for runs.
        const int32_t pending = RoomTarget;
        RoomTarget = ROOM_TARGET_NONE;
        Effect_CallRoomHook("room_end", room, false);
        Event_PerformAll(EVENT_TYPE_OTHER, EVENT_OTHER_ROOM_END);
        UpdateAndRemoveDead(room);
        if (endingGame) {
            Event_PerformAll(EVENT_TYPE_OTHER, EVENT_OTHER_GAME_END);
            room->CleanUpPersistent();
            UpdateAndRemoveDead(room);
        }
        RoomTarget = pending;
    }
    ParticleSystem_RoomEnd();
    room->ApplyActivationChanges();
    CollectPersistent(room);
    if (room->persistent)
        for (const CarriedInstance& c : g_switch.carried) room->DetachInstance(c.instance);
    UpdateAndRemoveDead(room);
    const int32_t index = CurrentRoomIndex;
    CollisionTree_Reset();
    if (room->persistent) {
        room->ParkInstances();
    } else {
        Layer_ReleaseRoomElements(room);
        // Its instances get their CleanUp event and are released; the carried ones are taken out
        // of it first.
        Room_DropWorkingCopy(index);
    }
    Common_SetCurrentRoom(nullptr);
    g_switch.roomStarted = false;
}

void Room_Start(int32_t index, bool startingGame) {
    RoomTarget = ROOM_TARGET_NONE;
    Effect_Clear();
    CurrentRoomIndex = index;
    CRoom* room = Room_WorkingCopy(index);
    const bool fresh = room == nullptr;
    if (fresh) {
        room = Room_MakeWorkingCopy(index);
        if (room == nullptr) {
            CurrentRoomIndex = -1;
            return;
        }
    }
    Common_SetCurrentRoom(room);
    if (!fresh) room->ResumeInstances();
    CollisionTree_Rebuild(true);
    Rooms_StartCameras();
    room->PrepareLayers();
    ParticleSystem_RoomStart();
    Room_UpdateWindowSize();
    PlaceCarried(room);
    if (fresh) CreateRoomInstances(room);
    UpdateAndRemoveDead(room);
    if (startingGame) {
        Event_PerformAll(EVENT_TYPE_OTHER, EVENT_OTHER_GAME_START);
        UpdateAndRemoveDead(room);
    }
    if (fresh) RunRoomCreationCode(room);
    Event_PerformAll(EVENT_TYPE_OTHER, EVENT_OTHER_ROOM_START);
    Effect_CallRoomHook("room_start", room, false);
    UpdateAndRemoveDead(room);
    g_switch.roomStarted = true;
}

void Run_GameStart() {
    ObjectLists_Build();
    EffectsManager_Prepare();
    // A start function that failed has reported fatally: the game starts no room.
    if (!g_extensionsStart()) return;
    FreeCarried();
    g_switch.codePositions.clear();
    const bool firstRoom = RoomTarget == ROOM_TARGET_NONE || RoomTarget == ROOM_TARGET_RESTART;
    const int32_t target = firstRoom ? RoomOrder_First() : RoomTarget;
    if (!Room_Exists(target)) {
        // An empty room order starts nothing; an end asked for before the start (a global
        // script's game_end, an error) is kept for the main loop to carry out.
        if (firstRoom) RoomTarget = ROOM_TARGET_NONE;
        return;
    }
    Room_Start(target, true);
    // A change asked for while the first room started happens before the first frame.
    if (RoomTarget >= 0 && Room_Exists(RoomTarget)) Room_Switch(RoomTarget);
}

void Run_GameEnd() {
    Room_End(true);
    EffectsManager_Clear();
    ReleaseRooms();
    g_switch.codePositions.clear();
    g_extensionsEnd();
}

void Run_FreePersistentInstances() { FreeCarried(); }
