// The hooks' defaults: what the runtime answers with nothing above it. Names say which index they
// stand for instead of guessing one; no instance exists; nothing ends, pumps or connects.
#include "runner/runtime/support/Runtime_Hooks.h"

#include <cstdio>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Targets.h"

namespace {

// Each kind of name has one static buffer, so a returned name lasts until the next name of the
// same kind is made. An event and an object name can stand in one message, two object names
// cannot.
char g_eventName[64];
char g_objectName[32];
char g_timelineName[32];

ErrorEventContext NoEvent() { return ErrorEventContext(); }
ErrorShaderContext NoShader() { return ErrorShaderContext(); }

const char* NumberedEvent(int32_t kind, int32_t sub) {
    // Two numbers of 11 characters each, sign included, make at most 31 characters, well inside
    // the 64.
    std::snprintf(g_eventName, sizeof g_eventName, "<event %d,%d>", kind, sub);
    return g_eventName;
}
const char* NumberedObject(int32_t index) {
    // At its longest this is 20 characters, so the 32-byte buffer never cuts it.
    std::snprintf(g_objectName, sizeof g_objectName, "<object %d>", index);
    return g_objectName;
}
const char* NumberedTimeline(int32_t index) {
    std::snprintf(g_timelineName, sizeof g_timelineName, "<timeline %d>", index);
    return g_timelineName;
}
const char* NoRoomName() { return "<no room>"; }

bool Never() { return false; }
void Nothing() {}
// Minus one is the usual value for no descriptor; 0 would be a valid one.
int NoSocket() { return -1; }
void IgnoreText(const char*) {}
void IgnoreCode(int32_t) {}
const char* NoSaveArea() { return ""; }
// Minus one rather than 0, since 0 could be read as the index of a first function.
int32_t NoExtensionFunction(const char*) { return -1; }

int32_t NoInstanceId(const ZKObjectBase*) { return RUNTIME_INSTANCE_ID_NOONE; }
ZKObjectBase* NoInstance(int32_t) { return nullptr; }
// Serves both instanceIsLive and instanceIsActive. Under the defaults, therefore,
// Runtime_IsDeadInstance is false for every object.
bool Always(const ZKObjectBase*) { return true; }
const char* NoInstanceName(const ZKObjectBase*) { return nullptr; }
const char* NoRecordName(int32_t) { return nullptr; }
void NoRoomInstances(ObjectSnapshot*) {}
void NoObjectInstances(int32_t, ObjectSnapshot*, InstanceCollectOrder) {}
ZKObjectBase* NoFirstActive(int32_t) { return nullptr; }
// Without the instance subsystem only self, other and the global struct name anything.
ZKObjectBase* SelfOrOther(int32_t target, ZKObjectBase* self, ZKObjectBase* other, bool) {
    // These three targets can be answered from the arguments and the global object, with no
    // instance lookup. Any other value, such as an object index or an instance id, gives null, so
    // a caller has to be ready for that.
    switch (target) {
        case TARGET_SELF: return self;
        case TARGET_OTHER: return other;
        case TARGET_GLOBAL: return Variable_GlobalObject();
        default: return nullptr;
    }
}
// False means the write is not refused, so with the defaults in place this hook blocks nothing.
bool NeverRefuse(ZKObjectBase*, int32_t, const RValue*) { return false; }
void NothingHeld(ZKObjectBase*) {}

// Without the instance subsystem a direct entry names nothing to call: it says so, as a call of a
// built-in that is not linked does, and answers no instance.
void NotLinked(const char* entry) { Error_Report("Unable to call %s: it is not linked", entry); }
void NoDestroy(ZKObjectBase*, ZKObjectBase*, int32_t, const RValue*) { NotLinked("instance_destroy"); }
bool NoExists(ZKObjectBase*, ZKObjectBase*, const RValue*) {
    NotLinked("instance_exists");
    // The report comes first; this value only matters if Error_Report returns to here, and then
    // reads as "no such instance".
    return false;
}
double NoNumber(ZKObjectBase*, ZKObjectBase*, const RValue*) {
    NotLinked("instance_number");
    return 0;
}
void NoChange(ZKObjectBase*, int32_t, bool) { NotLinked("instance_change"); }
void NoInherited(ZKObjectBase*, ZKObjectBase*) { NotLinked("event_inherited"); }
void NoPerform(ZKObjectBase*, ZKObjectBase*, int32_t, int32_t) { NotLinked("event_perform"); }
void NoStructSet(ZKObjectBase*, ZKObjectBase*, const RValue*, const RValue*, const RValue*) {
    NotLinked("variable_struct_set");
}

RuntimeHooks Defaults() {
    // The braces set every pointer to null before the assignments. A hook added to RuntimeHooks
    // needs its own line below, or callers that do not test it will call through null.
    RuntimeHooks h{};
    h.currentEvent = NoEvent;
    h.currentShader = NoShader;
    h.eventName = NumberedEvent;
    h.objectName = NumberedObject;
    h.timelineName = NumberedTimeline;
    h.currentRoomName = NoRoomName;
    h.debuggerConnected = Never;
    h.debuggerOutput = IgnoreText;
    h.debuggerReportError = IgnoreText;
    h.debuggerPause = Nothing;
    h.debuggerDialogBegins = Nothing;
    h.debuggerDialogServe = NoSocket;
    h.debuggerDialogEnds = Nothing;
    h.clearInput = Nothing;
    h.endGame = Nothing;
    h.setExitCode = IgnoreCode;
    h.mainLoopRunning = Never;
    h.pump = Nothing;
    h.saveArea = NoSaveArea;
    h.findExtensionFunction = NoExtensionFunction;
    h.freeCodeResources = Nothing;
    // From here on the hooks stand in for the instance subsystem: the lookups answer quietly with
    // nothing, while the direct entries further down report an error when called.
    h.instanceId = NoInstanceId;
    h.findInstance = NoInstance;
    h.instanceIsLive = Always;
    h.instanceIsActive = Always;
    h.instanceObjectName = NoInstanceName;
    h.objectRecordName = NoRecordName;
    h.collectRoom = NoRoomInstances;
    h.collectObject = NoObjectInstances;
    h.firstActive = NoFirstActive;
    h.firstOfTarget = SelfOrOther;
    h.refuseWrite = NeverRefuse;
    h.rootRemoved = NothingHeld;
    h.instanceDestroyDirect = NoDestroy;
    h.instanceExistsDirect = NoExists;
    h.instanceNumberDirect = NoNumber;
    h.instanceChangeDirect = NoChange;
    h.eventInheritedDirect = NoInherited;
    h.eventPerformDirect = NoPerform;
    h.variableStructSetDirect = NoStructSet;
    return h;
}

}  // namespace

RuntimeHooks& Runtime_Hooks() {
    // Built on the first call, so code that runs during static initialisation already finds the
    // defaults filled in. The reference lets a higher layer replace single entries in place, and
    // the others keep their defaults.
    static RuntimeHooks hooks = Defaults();
    return hooks;
}

// Assigns into the same object, so references from Runtime_Hooks stay valid, but every replacement
// is lost and must be installed again. A function pointer copied out earlier still names the old
// hook. The settings below are not reset.
void Runtime_ResetHooks() { Runtime_Hooks() = Defaults(); }

RuntimeSettings& Runtime_Settings() {
    // One object for the whole process, shared by reference, so a change made through one caller
    // is seen by all.
    static RuntimeSettings settings;
    return settings;
}

int32_t Runtime_InstanceId(const ZKObjectBase* object) {
    // Null is tested before ObjectKind is called on the object. Objects of other kinds stop here
    // too, so the hook is handed only instances by this path.
    if (object == nullptr || object->ObjectKind() != OBJECT_KIND_INSTANCE) return RUNTIME_INSTANCE_ID_NOONE;
    return Runtime_Hooks().instanceId(object);
}

bool Runtime_IsDeadInstance(const ZKObjectBase* object) {
    // Null and objects that are not instances count as not dead, so false does not prove that
    // there is a live instance. The order of the tests matters: each one guards the next.
    return object != nullptr && object->ObjectKind() == OBJECT_KIND_INSTANCE && !Runtime_Hooks().instanceIsLive(object);
}
