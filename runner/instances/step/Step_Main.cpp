#include "runner/instances/step/Step_Main.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/gamedata/GameData_Header.h"
#include "runner/instances/collision/Collision_Pass.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/events/Event_Input.h"
#include "runner/instances/events/Event_Listed.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/motion/Instance_Velocity.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/Room_Target.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/instances/timelines/TimeLine_Main.h"
#include "runner/network/Network_Sockets.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/runtime/support/Profiler.h"

namespace {

// The defaults of the seams: the subsystems behind them sit on floors above, so each phase passes
// without doing anything rather than pretending to. Motion and the collision phase are this
// floor's own; the networking phase is the network floor's update, which lies below.
void NoSequenceEvent(int32_t, int32_t) {}
void NoPhase() {}
bool NoPhysicsWorld() { return false; }
void NoPhysicsStep(float, bool) {}
bool AdvanceOnPath(CInstance* instance) { return instance->AdvancePath(); }
void FrictionAndGravity(CInstance* instance) { instance->ApplyFrictionAndGravity(); }

constexpr StepSeams kNeutralSeams{NoSequenceEvent, Network_Update, NoPhase,   NoPhase, NoPhase, NoPhase, NoPhase,
                                  NoPhysicsWorld,  NoPhysicsStep, FrictionAndGravity, AdvanceOnPath, HandleCollision,
                                  NoPhase};
StepSeams g_seams = kNeutralSeams;

// The check after a phase: the pending lists are applied, then a pending room change ends the step.
bool StopAfterPhase() {
    UpdateActiveLists();
    return RoomTarget != ROOM_TARGET_NONE;
}

struct StepNotes {
    bool someInstanceOnPath = false;
    bool someTimelineRunning = false;
};

bool RunsAnimationEnd(int32_t objectIndex);

// Brings an advanced image index back into [0, count) by one turn either way; true when it wrapped.
inline bool WrapImageIndex(float& index, float count) {
    if (index >= count) {
        index -= count;
        return true;
    }
    if (index < 0) {
        index += count;
        return true;
    }
    return false;
}

// What the animation step reads of the game rather than of the instance, read once for a run of
// instances: only game code changes it, and game code runs in an Animation End event alone here.
struct AnimationClock {
    bool version2 = Game_Header().version2;
    double fps = version2 ? GameTimer_GetFPS() : 0.0;
    // The last object asked for Animation End, and under which event tables.
    int32_t object = -1;
    uint64_t version = 0;
    bool runs = false;

    bool RunsEnd(int32_t objectIndex) {
        if (objectIndex != object || version != Object_EventTablesVersion() || object < 0) {
            object = objectIndex;
            version = Object_EventTablesVersion();
            runs = RunsAnimationEnd(objectIndex);
        }
        return runs;
    }
};

// AdvanceAnimation for a bitmap or vector sprite whose frame count is the one last seen, in the
// walk itself: every instance comes by each step, most with such a sprite. Answers false, having
// done nothing, for every other case. Every value and event is AdvanceAnimation's.
bool AdvancePlainAnimation(CInstance* instance, AnimationClock& clock) {
    const CSprite* sprite = Sprite_Get(instance->sprite_index);
    if (sprite == nullptr || sprite->kind == SPRITE_KIND_SKELETAL ||
        float(sprite->frameCount) != instance->m_cachedFrameCount || (clock.version2 && sprite->sequence != nullptr))
        return false;
    float index = instance->image_index;
    if (clock.version2) {
        if (sprite->speedType == 1)
            index += instance->image_speed * sprite->playbackSpeed;
        else if (clock.fps != 0)
            index += float(sprite->playbackSpeed / clock.fps) * instance->image_speed;
    } else {
        index += instance->image_speed;
    }
    const bool wrapped = WrapImageIndex(index, float(sprite->frameCount));
    instance->image_index = index;
    if (wrapped && clock.RunsEnd(instance->object_index)) {
        Event_Perform(instance, instance, EVENT_TYPE_OTHER, EVENT_OTHER_ANIMATION_END);
        clock = AnimationClock();
    }
    return true;
}

StepNotes StorePreviousAndAnimate(RoomInstanceList* list) {
    StepNotes notes;
    AnimationClock clock;
    RoomListCursor cursor(list);
    while (CInstance* instance = cursor.Next()) {
        instance->xprevious = instance->x;
        instance->yprevious = instance->y;
        if (InstancePathTimeline* path = instance->m_pPathTimeline) {
            path->path_positionprevious = path->path_position;
            if (path->path_index >= 0) notes.someInstanceOnPath = true;
        }
        if ((instance->m_instanceFlags & INSTANCE_TIMELINE_RUNNING) != 0) notes.someTimelineRunning = true;
        if (AdvancePlainAnimation(instance, clock)) [[likely]]
            continue;
        instance->AdvanceAnimation();
        clock = AnimationClock();
    }
    return notes;
}

float GameSpeed() {
    if (Game_Header().version2) return float(GameTimer_GetFPS());
    const CRoom* room = Room_Current();
    return room != nullptr ? float(Instance_UpHooks().roomSpeed(room)) : 0.0f;
}

void HandleInstanceMovement(RoomInstanceList* list, const StepNotes& notes) {
    if (g_seams.roomHasPhysicsWorld()) {
        g_seams.physicsStep(GameSpeed(), notes.someInstanceOnPath);
        return;
    }
    // An instance made during this phase (in an end-of-path event) has the new count and raises no
    // end-of-path event until the next phase.
    MotionStepCounter_Advance();
    const int64_t phase = MotionStepCounter_Get();
    // Instances on no path run no game code in their step, so runs of them are stepped together;
    // any other instance first finishes the run before it. Replaced seams step one at a time.
    const bool ownMotion = g_seams.frictionAndGravity == FrictionAndGravity && g_seams.advancePath == AdvanceOnPath;
    CInstance* batch[INSTANCE_MOVE_BATCH];
    int32_t batched = 0;
    RoomListCursor cursor(list);
    while (CInstance* instance = cursor.Next()) {
        if (!IsLiveInstance(instance)) continue;
        if (ownMotion && (instance->m_pPathTimeline == nullptr || instance->m_pPathTimeline->path_index < 0)) {
            // The motion fields sit on the line after the one the walk reads: ask for it now so it
            // has arrived by the time the batch is stepped.
            __builtin_prefetch(&instance->vspeed, 1);
            batch[batched++] = instance;
            if (batched == INSTANCE_MOVE_BATCH) {
                Instance_MoveBatch(batch, batched);
                batched = 0;
            }
            continue;
        }
        Instance_MoveBatch(batch, batched);
        batched = 0;
        g_seams.frictionAndGravity(instance);
        const bool pathEnded = g_seams.advancePath(instance);
        if (pathEnded && instance->m_createMotionStep < phase)
            Event_Perform(instance, instance, EVENT_TYPE_OTHER, EVENT_OTHER_END_OF_PATH);
        instance->SetPosition(instance->x + instance->hspeed, instance->y + instance->vspeed);
    }
    Instance_MoveBatch(batch, batched);
}

// ---- outside-room, boundary and view events ----

struct InstanceShape {
    bool has;
    float left, top, right, bottom;  // the box, when it has a shape
    float x, y;
};

InstanceShape ShapeOf(CInstance* instance) {
    const bool has = Sprite_Get(instance->sprite_index) != nullptr || Sprite_Get(instance->mask_index) != nullptr;
    if (has && (instance->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) instance->ComputeBoundingBox(true);
    return {has, instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom,
            instance->x, instance->y};
}

struct ViewArea {
    int32_t left, top, right, bottom;
    bool rotated;
    float cornerX[4], cornerY[4];  // a rotated view's corners, in order round the view
};

// (py - sy) * dx - (px - sx) * dy for the edge from corner i to the next: negative on the inner side.
float EdgeSide(const ViewArea& area, int32_t i, float px, float py) {
    const int32_t j = (i + 1) % 4;
    const float dx = area.cornerX[j] - area.cornerX[i], dy = area.cornerY[j] - area.cornerY[i];
    return (py - area.cornerY[i]) * dx - (px - area.cornerX[i]) * dy;
}

// Some edge has none of the box's corners strictly on its inner side.
bool BoxOutsideSomeEdge(const ViewArea& area, const InstanceShape& s) {
    const float xs[4] = {s.left, s.right, s.right, s.left}, ys[4] = {s.top, s.top, s.bottom, s.bottom};
    for (int32_t e = 0; e < 4; ++e) {
        bool someInside = false;
        for (int32_t c = 0; c < 4 && !someInside; ++c) someInside = EdgeSide(area, e, xs[c], ys[c]) < 0;
        if (!someInside) return true;
    }
    return false;
}

bool BoxCornerOutsideSomeEdge(const ViewArea& area, const InstanceShape& s) {
    const float xs[4] = {s.left, s.right, s.right, s.left}, ys[4] = {s.top, s.top, s.bottom, s.bottom};
    for (int32_t e = 0; e < 4; ++e)
        for (int32_t c = 0; c < 4; ++c)
            if (EdgeSide(area, e, xs[c], ys[c]) > 0) return true;
    return false;
}

bool BoxWhollyOutside(const ViewArea& a, const InstanceShape& s) {
    return s.right < float(a.left) || s.left > float(a.right) || s.bottom < float(a.top) || s.top > float(a.bottom);
}

// Keeps the rotated corners and takes their bounding rectangle, truncated to whole pixels.
void SetCorners(ViewArea* area, const float xs[4], const float ys[4]) {
    area->rotated = true;
    float minX = xs[0], minY = ys[0], maxX = xs[0], maxY = ys[0];
    for (int32_t i = 0; i < 4; ++i) {
        area->cornerX[i] = xs[i];
        area->cornerY[i] = ys[i];
        minX = std::min(minX, xs[i]), maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]), maxY = std::max(maxY, ys[i]);
    }
    area->left = int32_t(minX), area->top = int32_t(minY), area->right = int32_t(maxX), area->bottom = int32_t(maxY);
}

// The area a view shows in a game without cameras: its rectangle, or, turned by its angle, the
// rectangle's corners rotated about its centre and their bounding rectangle. The corners go
// bottom-left, bottom-right, top-right, top-left, the order a camera's device corners land in
// the room, so that the inside of the view is the inner side of every edge.
ViewArea PlainViewArea(const StepView& view) {
    ViewArea area{};
    if (std::fabs(view.angle) <= 0.0001f) {
        area.left = int32_t(std::lround(view.x));
        area.top = int32_t(std::lround(view.y));
        area.right = int32_t(std::lround(view.x + view.width));
        area.bottom = int32_t(std::lround(view.y + view.height));
        return area;
    }
    const float cx = view.x + view.width / 2, cy = view.y + view.height / 2;
    const float radians = -view.angle * 3.1415927f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians);
    const float left = view.x, right = view.x + view.width;
    const float top = view.y, bottom = view.y + view.height;
    const float xs[4] = {left, right, right, left}, ys[4] = {bottom, bottom, top, top};
    float rx[4], ry[4];
    for (int32_t i = 0; i < 4; ++i) {
        const float dx = xs[i] - cx, dy = ys[i] - cy;
        rx[i] = cx + dx * c - dy * s;
        ry[i] = cy + dx * s + dy * c;
    }
    SetCorners(&area, rx, ry);
    return area;
}

StepCameraCorners g_cameraCorners = nullptr;

// The area a version-2 game's view shows: what its camera sees, always tested as rotated. A view
// whose camera does not exist shows nothing: its area is all zero.
ViewArea CameraViewArea(const StepView& view) {
    ViewArea area{};
    float xs[4] = {}, ys[4] = {};
    if (g_cameraCorners(view.cameraId, xs, ys)) {
        SetCorners(&area, xs, ys);
    } else {
        area.rotated = true;
    }
    return area;
}

void HandleViewEvents(const CRoom* room) {
    const bool cameras = Game_Header().version2;
    if (cameras && g_cameraCorners == nullptr) return;
    for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
        StepView view;
        if (!Instance_UpHooks().roomView(room, v, &view)) continue;
        const ViewArea area = cameras ? CameraViewArea(view) : PlainViewArea(view);
        ForListedInstances(EVENT_TYPE_OTHER, EVENT_OTHER_OUTSIDE_VIEW + v, [&](CInstance* instance) {
            const InstanceShape s = ShapeOf(instance);
            bool outside;
            if (s.has) {
                outside = BoxWhollyOutside(area, s) || (area.rotated && BoxOutsideSomeEdge(area, s));
            } else {
                outside = s.x < float(area.left) || s.x > float(area.right) || s.y < float(area.top) ||
                          s.y > float(area.bottom);
                for (int32_t e = 0; area.rotated && e < 4 && !outside; ++e) outside = EdgeSide(area, e, s.x, s.y) >= 0;
            }
            if (outside) Event_Perform(instance, instance, EVENT_TYPE_OTHER, EVENT_OTHER_OUTSIDE_VIEW + v);
        });
        ForListedInstances(EVENT_TYPE_OTHER, EVENT_OTHER_VIEW_BOUNDARY + v, [&](CInstance* instance) {
            const InstanceShape s = ShapeOf(instance);
            if (!s.has || BoxWhollyOutside(area, s)) return;
            bool touches;
            if (!area.rotated) {
                touches = !(s.left > float(area.left) && s.top > float(area.top) && s.right < float(area.right) &&
                            s.bottom < float(area.bottom));
            } else {
                if (BoxOutsideSomeEdge(area, s)) return;
                touches = BoxCornerOutsideSomeEdge(area, s);
            }
            if (touches) Event_Perform(instance, instance, EVENT_TYPE_OTHER, EVENT_OTHER_VIEW_BOUNDARY + v);
        });
    }
}

}  // namespace

StepSeams& Step_Seams() { return g_seams; }
void Step_ResetSeams() { g_seams = kNeutralSeams; }
void Step_SetCameraCorners(StepCameraCorners corners) { g_cameraCorners = corners; }

namespace {
// Whether the object has an Animation End event, asked again whenever an event table or an object
// changes: a one-frame sprite wraps every step, and most objects have no such event to run.
bool RunsAnimationEnd(int32_t objectIndex) {
    static uint64_t version = ~uint64_t{0};
    static std::vector<int8_t> known;  // -1 not asked, else 0 or 1
    if (version != Object_EventTablesVersion()) {
        version = Object_EventTablesVersion();
        known.assign(known.size(), -1);
    }
    // Outside the table the dispatch itself decides.
    if (objectIndex < 0 || objectIndex >= Object_Count()) return true;
    if (size_t(objectIndex) >= known.size()) known.resize(size_t(objectIndex) + 1, -1);
    int8_t& runs = known[size_t(objectIndex)];
    if (runs < 0) runs = Event_Find(objectIndex, EVENT_TYPE_OTHER, EVENT_OTHER_ANIMATION_END) != nullptr ? 1 : 0;
    return runs != 0;
}
}  // namespace

void CInstance::AdvanceAnimation() {
    const CSprite* sprite = Sprite_Get(sprite_index);
    float index = GetImageIndexOf(sprite);
    if (Game_Header().version2 && sprite != nullptr) {
        // A sprite made from a sequence plays its sequence; the wrap there decides the end.
        if (sprite->sequence != nullptr) {
            if (Instance_UpHooks().animateSequenceSprite(this, sprite))
                Event_Perform(this, this, EVENT_TYPE_OTHER, EVENT_OTHER_ANIMATION_END);
            return;
        }
        if (sprite->speedType == 1) {
            index += image_speed * sprite->playbackSpeed;
        } else {
            const double fps = GameTimer_GetFPS();
            if (fps != 0) index += float(sprite->playbackSpeed / fps) * image_speed;
        }
    } else {
        index += image_speed;
    }
    const bool wrapped = WrapImageIndex(index, GetImageNumberOf(sprite));
    image_index = index;
    if (wrapped && RunsAnimationEnd(object_index)) Event_Perform(this, this, EVENT_TYPE_OTHER, EVENT_OTHER_ANIMATION_END);
}

void HandleAlarm() {
    const int64_t pass = EventPass_Take();
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) {
        const int32_t count = ObjectLists_Count(EVENT_TYPE_ALARM, a);
        const int32_t* objects = ObjectLists_Objects(EVENT_TYPE_ALARM, a);
        for (int32_t n = 0; n < count; ++n) {
            CObject* object = Object_FindByIndex(objects[n]);
            if (object == nullptr) continue;
            ObjectListCursor cursor(object);
            while (CInstance* instance = cursor.Next()) {
                if (!IsLiveInstance(instance) || instance->m_eventStamp > pass) continue;
                if (instance->alarm[a] < 0) continue;
                if (--instance->alarm[a] == 0) Event_Perform(instance, instance, EVENT_TYPE_ALARM, a);
            }
        }
    }
}

void HandleStep(int32_t subKind) {
    const ProfileSection section(PROFILE_HANDLE_STEP);
    Event_DispatchToObjects(EVENT_TYPE_STEP, subKind);
}

void HandleMotion(bool someInstanceOnPath) {
    StepNotes notes;
    notes.someInstanceOnPath = someInstanceOnPath;
    if (RoomInstanceList* active = Room_CurrentInstanceList()) HandleInstanceMovement(active, notes);
}

void HandleOther() {
    const CRoom* room = Room_Current();
    float W = 0, H = 0;
    if (room == nullptr || !Instance_UpHooks().roomSize(room, &W, &H)) return;
    ForListedInstances(EVENT_TYPE_OTHER, EVENT_OTHER_OUTSIDE_ROOM, [&](CInstance* instance) {
        const InstanceShape s = ShapeOf(instance);
        const bool outside = s.has ? (s.right < 0 || s.left > W || s.bottom < 0 || s.top > H)
                                   : (s.x < 0 || s.x > W || s.y < 0 || s.y > H);
        if (!outside) {
            instance->m_instanceFlags &= ~INSTANCE_OUTSIDE_ROOM;
            return;
        }
        const bool wasOutside = (instance->m_instanceFlags & INSTANCE_OUTSIDE_ROOM) != 0;
        if (!wasOutside) Event_Perform(instance, instance, EVENT_TYPE_OTHER, EVENT_OTHER_OUTSIDE_ROOM);
        instance->m_instanceFlags |= INSTANCE_OUTSIDE_ROOM;
    });
    ForListedInstances(EVENT_TYPE_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY, [&](CInstance* instance) {
        const InstanceShape s = ShapeOf(instance);
        const bool crosses = s.has ? (s.left < 0 || s.right > W || s.top < 0 || s.bottom > H)
                                   : (s.x < 0 || s.x > W || s.y < 0 || s.y > H);
        if (crosses) Event_Perform(instance, instance, EVENT_TYPE_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY);
    });
    HandleViewEvents(room);
}

void Run_Step() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    // The current list is the room's active list.
    RoomInstanceList* active = Room_CurrentInstanceList();
    const StepNotes notes = StorePreviousAndAnimate(active);
    if (Game_Header().version2) Instance_UpHooks().updateElements(room);

    g_seams.roomSequenceEvent(EVENT_TYPE_STEP, STEP_BEGIN);
    HandleStep(STEP_BEGIN);
    if (StopAfterPhase()) return;
    g_seams.networking();
    if (StopAfterPhase()) return;
    if (notes.someTimelineRunning) TimeLine_Phase();
    if (StopAfterPhase()) return;
    g_seams.timeSources();
    if (StopAfterPhase()) return;
    {
        const ProfileSection section(PROFILE_HANDLE_ALARM);
        HandleAlarm();
    }
    if (StopAfterPhase()) return;
    HandleKeyboard();
    if (StopAfterPhase()) return;
    g_seams.joystick();
    if (StopAfterPhase()) return;
    {
        const ProfileSection section(PROFILE_HANDLE_MOUSE);
        HandleMouse();
    }
    if (StopAfterPhase()) return;
    g_seams.effectHosts();
    g_seams.sequenceInstances();
    g_seams.roomSequenceEvent(EVENT_TYPE_STEP, STEP_NORMAL);
    HandleStep(STEP_NORMAL);
    if (StopAfterPhase()) return;
    g_seams.broadcastMessages();
    {
        const ProfileSection section(PROFILE_HANDLE_INSTANCE_MOVEMENT);
        HandleInstanceMovement(active, notes);
    }
    if (StopAfterPhase()) return;
    {
        const ProfileSection section(PROFILE_HANDLE_OTHER);
        HandleOther();
    }
    if (StopAfterPhase()) return;
    Event_DeliverHttp();
    if (StopAfterPhase()) return;
    if (!g_seams.roomHasPhysicsWorld()) {
        const ProfileSection section(PROFILE_HANDLE_COLLISION);
        g_seams.collisions();
        if (StopAfterPhase()) return;
    }
    g_seams.roomSequenceEvent(EVENT_TYPE_STEP, STEP_END);
    HandleStep(STEP_END);
    if (StopAfterPhase()) return;
    const ProfileSection section(PROFILE_PARTICLE_UPDATE_ALL);
    g_seams.particles();
}
