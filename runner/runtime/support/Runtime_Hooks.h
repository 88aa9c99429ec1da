// The runtime's only way up: one table of hooks that the higher subsystems fill at start, and the
// settings record that start-up writes from its options.
//
// The runtime includes nothing outside its folder. Whatever it needs to know from above (the names
// in an error header, the instances a target names, whether the main loop runs) it asks through
// this table. Every hook starts at a default that answers visibly neutral ("<event 7,4>", no
// instance, nothing to pump), so the runtime and its tests run on their own. Each higher subsystem
// has an init function that puts its hooks in; start-up calls them all (Runner_InstallHooks), and
// tests of a higher subsystem call that too. Main thread only, except the crash report, which
// reads the save area and the settings from its signal handler.
#pragma once

#include <cstdint>
#include <string>

#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/values/RValue.h"

class ZKObjectBase;
struct ObjectSnapshot;

// Special event kinds of the error context, beside the ordinary event kinds from 0 up.
constexpr int32_t ERROR_EVENT_ROOM_CREATION = -2;
constexpr int32_t ERROR_EVENT_SHADER_COMPILE = -1;
constexpr int32_t ERROR_EVENT_TIMELINE_MOMENT = 100000;

// Which event runs, as the error header names it.
struct ErrorEventContext {
    int32_t eventType = 0;     // event kind, or one of the special kinds above
    int32_t eventNumber = 0;   // sub-kind; the time step for a timeline moment
    int32_t objectIndex = -1;  // the running object's index, or the timeline's index
};

// The shader being compiled while the event kind is ERROR_EVENT_SHADER_COMPILE.
struct ErrorShaderContext {
    const char* shaderName = "";
    bool fragmentStage = false;
};

// The id the runtime reads for anything that is not an instance.
constexpr int32_t RUNTIME_INSTANCE_ID_NOONE = int32_t(qn::noone);

// How an object index's instances are gathered for a pass over them.
enum InstanceCollectOrder : int32_t {
    COLLECT_DISTINCT = 0,    // each instance once, where it is first found
    COLLECT_WITH_ORDER = 1,  // an instance found again moves to the end, as with-blocks order them
};

struct RuntimeHooks {
    // ---- error context ----
    ErrorEventContext (*currentEvent)();
    ErrorShaderContext (*currentShader)();
    const char* (*eventName)(int32_t eventKind, int32_t subKind);  // valid until the next call
    const char* (*objectName)(int32_t objectIndex);
    const char* (*timelineName)(int32_t timelineIndex);
    const char* (*currentRoomName)();

    // ---- debugger, input, ending ----
    bool (*debuggerConnected)();
    void (*debuggerOutput)(const char* text);
    void (*debuggerReportError)(const char* framedText);
    void (*debuggerPause)();
    // Around a modal dialog that holds the game (only while a debugger is connected): the dialog's
    // wait serves the link on the main thread, once a look, and waits on the socket it answers
    // (-1: none) beside the dialog's own.
    void (*debuggerDialogBegins)();
    int (*debuggerDialogServe)();
    void (*debuggerDialogEnds)();
    void (*clearInput)();
    // A fatal error ends the game at the next room change and asks the main loop to stop.
    void (*endGame)();
    void (*setExitCode)(int32_t code);
    bool (*mainLoopRunning)();
    // Handles pending window messages while the main thread waits.
    void (*pump)();
    // The save-area prefix with a trailing "/"; the crash report writes there (into the current
    // folder while nothing above the runtime says where the save area is).
    const char* (*saveArea)();

    // ---- names the function table does not know ----
    int32_t (*findExtensionFunction)(const char* name);
    // Frees the resources that hold compiled code (paths, timelines) at game end.
    void (*freeCodeResources)();

    // ---- instances, as ZKObjectBase of kind OBJECT_KIND_INSTANCE ----
    int32_t (*instanceId)(const ZKObjectBase* instance);
    // The instance with that id, destroyed ones included; null when none.
    ZKObjectBase* (*findInstance)(int32_t id);
    // Not destroyed (deactivated ones count) / live and not deactivated.
    bool (*instanceIsLive)(const ZKObjectBase* instance);
    bool (*instanceIsActive)(const ZKObjectBase* instance);
    // The instance's object name for messages; null when it has none.
    const char* (*instanceObjectName)(const ZKObjectBase* instance);
    // The object record's own name; null when there is no record or it has no name.
    const char* (*objectRecordName)(int32_t objectIndex);
    // Every active instance of the room in list order.
    void (*collectRoom)(ObjectSnapshot* out);
    // Every active instance of an object index and its descendants.
    void (*collectObject)(int32_t objectIndex, ObjectSnapshot* out, InstanceCollectOrder order);
    // The first active instance of an object index, or of the room for the all target (-3).
    ZKObjectBase* (*firstActive)(int32_t target);
    // The first object a target names (self -1, other -2, all -3, global -5, an id, an object
    // index); with liveOnly, destroyed instances are passed over. Null when none.
    ZKObjectBase* (*firstOfTarget)(int32_t target, ZKObjectBase* self, ZKObjectBase* other, bool liveOnly);
    // True when a write into the instance must be refused (it has reported why).
    bool (*refuseWrite)(ZKObjectBase* instance, int32_t id, const RValue* value);
    // The object leaves the collector's roots: what the instance holds outside the collector goes.
    void (*rootRemoved)(ZKObjectBase* object);

    // ---- direct entries: built-ins compiled code calls without the built-in table (qn::Destroy
    // and kin, Script_Kit_Direct.h); values are taken with the value conversions ----
    // instance_destroy with argc values (id, execute_event), each optional.
    void (*instanceDestroyDirect)(ZKObjectBase* self, ZKObjectBase* other, int32_t argc, const RValue* args);
    bool (*instanceExistsDirect)(ZKObjectBase* self, ZKObjectBase* other, const RValue* id);
    double (*instanceNumberDirect)(ZKObjectBase* self, ZKObjectBase* other, const RValue* id);
    void (*instanceChangeDirect)(ZKObjectBase* self, int32_t objectIndex, bool performEvents);
    void (*eventInheritedDirect)(ZKObjectBase* self, ZKObjectBase* other);
    void (*eventPerformDirect)(ZKObjectBase* self, ZKObjectBase* other, int32_t kind, int32_t subKind);
    void (*variableStructSetDirect)(ZKObjectBase* self, ZKObjectBase* other, const RValue* target,
                                    const RValue* name, const RValue* value);
};

// The one table of this process, every hook at its default until a subsystem fills it.
RuntimeHooks& Runtime_Hooks();
// Puts every hook back to its default.
void Runtime_ResetHooks();

// The options the runtime reads; start-up writes them from the command line and the game header,
// tests set them directly.
struct RuntimeSettings {
    bool noErrors = false;           // no error dialogs
    bool headless = false;           // no window, no dialogs
    bool oldExec = false;            // code entries do not run
    bool outputDebugString = false;  // console lines also go to the system log
    bool fullMiniDump = false;       // the crash report also lists full memory and thread state
    std::string outputFile;          // main console lines are appended here
    std::string debugOutputFile;     // debug console lines are appended here
    bool verbose = false;            // the start-up and shut-down steps are printed
    std::string miniDumpDir;         // crash reports go here instead of the save area
    bool allErrorsFatal = false;     // every shown error ends the game
    bool consoleDirect = false;      // text goes out unchanged
};

RuntimeSettings& Runtime_Settings();

// The id of an instance; RUNTIME_INSTANCE_ID_NOONE for any other object (and for null).
int32_t Runtime_InstanceId(const ZKObjectBase* object);
// True for an instance that is destroyed; false for anything else.
bool Runtime_IsDeadInstance(const ZKObjectBase* object);
