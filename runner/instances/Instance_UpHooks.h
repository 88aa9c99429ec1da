// What the instances ask of the floors above them, in one table: the room that runs (the rooms
// floor), the frame track of a sprite made from a sequence (sequences) and the managed-object guard
// of a rollback session (rollback).
//
// Every hook starts at a default that answers visibly neutral: no room facts (no speed, no size, no
// view, not persistent), no instance made, no layer found, no keyframe, nothing guarded; so the
// instances and their tests run on their own. Each higher floor puts its hooks in at start
// (Rooms_InstallHooks, Sequences_InstallHooks, Rollback_InstallHooks, all called through
// Runner_InstallHooks); tests of those floors call that too. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct CRoom;
struct RoomLayer;
class CSequence;
struct CSprite;

// The views a room has.
constexpr int32_t ROOM_VIEW_COUNT = 8;

// A view as the step's outside-view and view-boundary events test it: the rectangle it shows in
// the room (pixels), its angle (degrees) and its camera (a version-2 game asks the camera instead).
struct StepView {
    float x = 0, y = 0, width = 0, height = 0;
    float angle = 0;
    int32_t cameraId = -1;
};

// What a rollback session tells the variable layer: while it guards managed objects, writes to the
// variables of managed instances are checked (Instance_Hooks.cpp). The session sets it.
// It also tells the destroy built-ins to defer the destruction of managed instances, stamped with
// the session's frame, and the room up to which frame deferred instances are settled.
struct ManagedObjectGuard {
    bool guarding = false;            // a session guards managed objects
    int32_t readOnly = 0;             // writes are refused while this is above 0
    const char* reason = "No error";  // why writes are refused (not owned; static text)
    bool deferDestroy = false;        // managed instances are only marked destroy pending
    int64_t frame = 0;                // the session's frame, stamped on a deferred destroy
    int64_t confirmedFrame = INT64_MAX;  // deferred destroys stamped up to here are carried out
};

struct InstanceUpHooks {
    // ---- the room that runs; the room passed is Room_Current() (never null) ----
    // The current room index's template is persistent: what it holds outlives a pending room change.
    bool (*roomPersistent)();
    // The room's speed in frames per second (the step's speed in a game without layers).
    int32_t (*roomSpeed)(const CRoom* room);
    // The room's size in pixels; false when it cannot be told, and the outside-room, boundary and
    // view events do not fire.
    bool (*roomSize)(const CRoom* room, float* width, float* height);
    // View v (0..7) while the room's views are on and v is visible; false otherwise.
    bool (*roomView)(const CRoom* room, int32_t view, StepView* out);
    // Once a step in a version-2 game: the room's layers scroll and its animated elements advance.
    void (*updateElements)(CRoom* room);
    // Instances whose activation changed move between the room's two lists and their layers.
    void (*applyActivationChanges)(CRoom* room);
    // A version-2 instance whose depth changed moves to its layer for that depth.
    void (*depthChanged)(CRoom* room, CInstance* instance);
    // A new instance of the object at (x, y) with the next id, in the room's lists and the id table:
    // at a depth on the layer the room picks for it, or on the given layer at its depth. Its
    // creation events are the caller's. Null when none was made.
    CInstance* (*createInstance)(CRoom* room, float x, float y, int32_t depth, int32_t objectIndex);
    CInstance* (*createInstanceOnLayer)(CRoom* room, float x, float y, RoomLayer* layer, int32_t objectIndex);
    // Enters an instance made here (a copy, with its id set) in the room's active list, the id
    // table and a layer for its depth; false when it was not entered (the caller still owns it).
    bool (*addInstance)(CRoom* room, CInstance* instance);
    // The id of the room's layer that holds the instance of that id; -1 when none holds it.
    int32_t (*layerHolding)(CRoom* room, int32_t instanceId);
    // The room's layer of that id, or the first of that name (ignoring case); null when none.
    RoomLayer* (*findLayerById)(CRoom* room, int32_t layerId);
    RoomLayer* (*findLayerByName)(CRoom* room, const char* name);
    // Takes the instance off the layer that holds it (nothing when on none).
    void (*removeFromLayer)(CRoom* room, CInstance* instance);
    // Puts the instance on the layer.
    void (*addToLayer)(CRoom* room, RoomLayer* layer, CInstance* instance);
    // The layer was made by the room for a depth, not by the game.
    bool (*layerIsManaged)(const RoomLayer* layer);

    // ---- sequences ----
    // The start (frames) of the first keyframe of the sequence's frame track; false when it has
    // no frame track or no keyframe.
    bool (*sequenceFirstKeyframe)(const CSequence* sequence, float* start);
    // One animation step of an instance whose sprite a sequence drives: its place in the sprite's
    // sequence moves on, the frame shown there becomes image_index and the sprite messages crossed
    // are collected. True when the sequence finished. By default the sprite stands still.
    bool (*animateSequenceSprite)(CInstance* instance, const CSprite* sprite);

    // ---- rollback ----
    // The guard of the rollback session, which it keeps and changes in place; by default one that
    // guards nothing. Read on every write into an instance variable, so it is the guard itself
    // rather than a call.
    const ManagedObjectGuard* managedObjectGuard;
};

// The one table of this process, every hook at its default until a floor above fills it.
InstanceUpHooks& Instance_UpHooks();
// Puts every hook back to its default.
void Instance_ResetUpHooks();
