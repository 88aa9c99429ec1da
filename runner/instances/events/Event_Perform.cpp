#include "runner/instances/events/Event_Perform.h"

#include "runner/instances/events/Event_Context.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/Room_Target.h"
#include "runner/library/async/Async_Request.h"
#include "runner/network/Http_Client.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Profiler.h"

EventContext CurrentEventContext;

namespace {

int64_t g_passCounter = 0;

int32_t g_nesting = 0;

// How many own-list entries ahead the walk asks for an instance's cache line.
constexpr int32_t PREFETCH_DISTANCE = 16;

void NoRoomSequences(int32_t, int32_t) {}
RoomSequenceEventHandler g_roomSequences = NoRoomSequences;

constexpr uint32_t NOT_LIVE = INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;

bool IsLive(const CInstance* instance) { return (instance->m_instanceFlags & NOT_LIVE) == 0; }

bool HaveRoom() { return Room_CurrentInstanceList() != nullptr; }

bool RoomIsPersistent() { return Instance_UpHooks().roomPersistent(); }

// While a room change is pending only creation, destruction, alarms, other events and pre-create
// still run, and only for what outlives the room; clean-up runs unless an error is pending.
bool GuardRefusesSlow(const CInstance* self, int32_t kind) {
    if (kind == EVENT_TYPE_CLEANUP) return Error_SuppressedErrorOccurred();
    const bool survivingKind = kind == EVENT_TYPE_CREATE || kind == EVENT_TYPE_DESTROY || kind == EVENT_TYPE_ALARM ||
                               kind == EVENT_TYPE_OTHER || kind == EVENT_TYPE_PRE_CREATE;
    return !(survivingKind && ((self->m_instanceFlags & INSTANCE_PERSISTENT) != 0 || RoomIsPersistent()));
}

inline bool GuardAllows(const CInstance* self, int32_t kind) {
    if (RoomTarget == ROOM_TARGET_NONE && kind != EVENT_TYPE_CLEANUP) [[likely]]
        return true;
    return !GuardRefusesSlow(self, kind);
}

// One nesting level with the current-event record set to the event; both are put back however the
// event ends.
class EventScope {
public:
    EventScope(int32_t kind, int32_t subKind, int32_t owner) : m_saved(CurrentEventContext) {
        ++g_nesting;
        CurrentEventContext = EventContext{kind, subKind, owner};
    }
    ~EventScope() {
        CurrentEventContext = m_saved;
        --g_nesting;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    EventContext m_saved;
};

void ReportTooDeep() {
    Error_Report("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
}

// Steps 5 to 7 of a dispatch: the nesting limit, the record, the run. Inline, with the compiled
// event called in place: a step runs it for every instance that has the event.
inline void RunEvent(CEvent* event, ZKObjectBase* self, ZKObjectBase* other, int32_t kind, int32_t subKind) {
    if (g_nesting >= EVENT_MAX_NESTING) [[unlikely]] {
        ReportTooDeep();
        return;
    }
    EventScope scope(kind, subKind, event->owner);
    if (CompiledEventFunction function = event->compiledEvent) [[likely]] {
        Error_ClearSuppressedError();
        const ProfileSection section(PROFILE_KIND_CODE, uint32_t(event->codeIndex));
        function(self, other);
    } else {
        event->Run(self, other);
    }
}

// A script exception that reaches the runner with no try block to go to ends the game through the
// unhandled-exception path; inside a try block it goes on to that block.
template <typename F>
void AtRunnerLevel(F&& run) {
    try {
        run();
    } catch (const ScriptException& exception) {
        if (Error_InTryBlock()) throw;
        Script_HandleUnhandledException(exception);
    }
}

enum class Guards { Room, None };

// The per-object-list walk. Every instance on an object's own list has that object's table, so
// the event is looked up once per object, and again only when an event changed some table.
template <Guards guards>
void DispatchToObjects(int32_t kind, int32_t subKind) {
    const int64_t pass = EventPass_Take();
    const int32_t count = ObjectLists_Count(kind, subKind);
    const int32_t* objects = ObjectLists_Objects(kind, subKind);
    for (int32_t n = 0; n < count; ++n) {
        CObject* object = Object_FindByIndex(objects[n]);
        if (object == nullptr) continue;
        uint64_t version = Object_EventTablesVersion();
        CEvent* event = object->GetEvent(kind, subKind);
        ObjectListCursor cursor(object);
        while (CInstance* instance = cursor.Next()) {
            // Instances of one object lie far apart in memory: asking for the flags of one a few
            // entries ahead while this one's event runs hides the walk's cache miss per instance.
            if (const CInstance* ahead = cursor.Ahead(PREFETCH_DISTANCE)) __builtin_prefetch(&ahead->m_instanceFlags);
            if (!IsLive(instance) || instance->m_eventStamp > pass) continue;
            if (version != Object_EventTablesVersion()) [[unlikely]] {
                version = Object_EventTablesVersion();
                object = Object_FindByIndex(objects[n]);
                event = object != nullptr ? object->GetEvent(kind, subKind) : nullptr;
            }
            if (event == nullptr) continue;
            if constexpr (guards == Guards::Room) {
                if (!HaveRoom() || !GuardAllows(instance, kind)) continue;
            }
            AtRunnerLevel([&] { RunEvent(event, instance, instance, kind, subKind); });
        }
    }
}

}  // namespace

int64_t EventPass_Counter() { return g_passCounter; }
int64_t EventPass_Take() { return g_passCounter++; }

void PerformEvent(ZKObjectBase* self, ZKObjectBase* other, int32_t objectIndex, int32_t kind, int32_t subKind) {
    CInstance* instance = Instance_FromObject(self);
    if (instance == nullptr) {
        Error_Report("Attempt to dispatch event on non-instance object");
        return;
    }
    if (!HaveRoom() || !GuardAllows(instance, kind)) return;
    Event_PerformForObject(self, other, objectIndex, kind, subKind);
}

void Event_PerformForObject(ZKObjectBase* self, ZKObjectBase* other, int32_t objectIndex, int32_t kind,
                            int32_t subKind) {
    CObject* object = Object_FindByIndex(objectIndex);
    CEvent* event = object != nullptr ? object->GetEvent(kind, subKind) : nullptr;
    if (event == nullptr) return;
    RunEvent(event, self, other, kind, subKind);
}

CEvent* Event_Find(int32_t objectIndex, int32_t kind, int32_t subKind) {
    const CObject* object = Object_FindByIndex(objectIndex);
    return object != nullptr ? object->GetEvent(kind, subKind) : nullptr;
}

void Event_PerformFound(CInstance* instance, ZKObjectBase* other, CEvent* event, int32_t kind, int32_t subKind) {
    if (instance == nullptr || event == nullptr || !HaveRoom()) return;
    AtRunnerLevel([&] {
        if (GuardAllows(instance, kind)) RunEvent(event, instance, other, kind, subKind);
    });
}

void Event_Perform(CInstance* instance, ZKObjectBase* other, int32_t kind, int32_t subKind) {
    if (instance == nullptr) return;
    AtRunnerLevel([&] { PerformEvent(instance, other, instance->object_index, kind, subKind); });
}

bool RoomEvent_Perform(CInstance* instance, int32_t kind, int32_t subKind) {
    if (instance == nullptr || instance->m_pObject == nullptr || !instance->m_pObject->HasEvent(kind, subKind)) return false;
    Event_Perform(instance, instance, kind, subKind);
    return true;
}

void Event_PerformAll(int32_t kind, int32_t subKind) {
    RoomInstanceList* room = Room_CurrentInstanceList();
    if (room == nullptr || RoomTarget != ROOM_TARGET_NONE) return;
    const int64_t pass = EventPass_Take();
    RoomListCursor cursor(room);
    while (CInstance* instance = cursor.Next())
        if (IsLive(instance) && instance->m_eventStamp <= pass) Event_Perform(instance, instance, kind, subKind);
}

void Event_DispatchToObjects(int32_t kind, int32_t subKind) { DispatchToObjects<Guards::Room>(kind, subKind); }

void Event_DispatchOtherAsync(int32_t subKind) {
    if (subKind < ASYNC_EVENT_FIRST || subKind > ASYNC_EVENT_LAST || subKind == ASYNC_EVENT_EXCLUDED) return;
    g_roomSequences(EVENT_TYPE_OTHER, subKind);
    DispatchToObjects<Guards::None>(EVENT_TYPE_OTHER, subKind);
}

void Event_DeliverHttp() {
    HTTP_ProcessThreads();
    AsyncRequests_Poll();
}

int32_t Event_NestingDepth() { return g_nesting; }

void Event_SetRoomSequenceHandler(RoomSequenceEventHandler handler) {
    g_roomSequences = handler != nullptr ? handler : NoRoomSequences;
}

void Event_InstallAsyncPerformer() {
    AsyncEvent_SetPerformer([](int32_t eventNumber, int32_t) { Event_DispatchOtherAsync(eventNumber); });
}
