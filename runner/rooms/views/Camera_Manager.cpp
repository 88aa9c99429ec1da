/*
 * Owns the cameras in one growing table and turns a camera's rectangle into the matrices and view
 * bounds used for drawing. The ways of making a camera all end in Store, which ties its id to its
 * slot; single removals go through FreeCamera, which clears borrowed pointers. Within a room,
 * RoomStart makes the instance that scripts run as and fills the view map, Camera_Update runs the
 * script or follows the target, and Camera_ApplyMatrices passes the result to the graphics state.
 * RoomEnd then drops the room-start copies.
 */
#include "runner/rooms/views/Camera_Manager.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/graphics/Display_View.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/step/Script_Perform.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

constexpr int32_t VIEW_MAP_SIZE = 9;  // the default camera, then views 0-7
// With the eye at z -16000 and a depth range of 0 to 32000, the orthographic view covers room
// depths from -16000 to 16000.
constexpr float EYE_DISTANCE = 16000.0f;
constexpr float FAR_PLANE = 32000.0f;

// The table owns the cameras, while active and viewMap only borrow them, so code that deletes a
// camera must clear both.
struct CameraManager {
    CCamera* active = nullptr;
    CInstance* scriptInstance = nullptr;
    // Starts with one empty slot because FreeSlot grows by doubling, and doubling a size of 0
    // would never grow.
    std::vector<CCamera*> table = std::vector<CCamera*>(1, nullptr);
    CCamera* viewMap[VIEW_MAP_SIZE] = {};
    // FreeSlot and RoomEnd both pass over the slots below this one.
    int32_t searchFrom = 0;
    int32_t lastFound = -1;
    int32_t defaultId = -1;
    // Reads as -1 in all five places until a view is first applied.
    float currentView[5] = {-1, -1, -1, -1, -1};
};

// Never destroyed: cameras may still be in use while other static state goes away at exit.
CameraManager& Manager() {
    static CameraManager* manager = new CameraManager();
    return *manager;
}

// Growth returns the old size, which is the first of the new empty slots. From a table of one, the
// first camera takes slot 0, the second grows it to 2 and takes slot 1, the third grows it to 4
// and takes slot 2.
int32_t FreeSlot() {
    CameraManager& m = Manager();
    const int32_t size = int32_t(m.table.size());
    // searchFrom becomes -1 when loading finishes without a camera having been made, hence the
    // lower limit of 0.
    for (int32_t slot = std::max(m.searchFrom, 0); slot < size; ++slot)
        if (m.table[size_t(slot)] == nullptr) return slot;
    m.table.resize(size_t(size) * 2, nullptr);
    return size;
}

// The slot must be empty and inside the table: an occupant would be overwritten without being
// freed.
void Store(CCamera* camera, int32_t slot) {
    CameraManager& m = Manager();
    m.table[size_t(slot)] = camera;
    camera->id = slot;
    m.lastFound = slot;
}

// Both links are cut before the proxy leaves the roots, so a later Mark on it finds no camera to
// read. Does nothing for a camera that never held a method.
void ReleaseProxy(CCamera* camera) {
    Camera_GCProxy* proxy = camera->proxy;
    if (proxy == nullptr) return;
    camera->proxy = nullptr;
    proxy->m_camera = nullptr;
    GCRoots_Remove(proxy);
    // Only its record refers to the proxy, so it goes now rather than waiting for a collection of
    // the oldest generation, where it lives (RoomScriptProxy).
    proxy->FreeNow(false);
}

// The caller empties the table slot first; this clears the remaining borrowed pointers before the
// delete, so neither the active camera nor a view map entry dangles.
void FreeCamera(CCamera* camera) {
    CameraManager& m = Manager();
    if (m.active == camera) m.active = nullptr;
    for (CCamera*& entry : m.viewMap)
        if (entry == camera) entry = nullptr;
    delete camera;
}

// Numbers of each kind count as script indices without a range check; an object counts only when
// it is a method. Strings and undefined are refused.
bool IsScriptReference(const RValue* value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
            return true;
        case VALUE_OBJECT:
            return value->pObj != nullptr && value->pObj->IsMethod();
        default:
            return false;
    }
}

// A refused value leaves the script already stored in place.
void StoreScript(CCamera* camera, RValue* slot, const RValue* value, const char* builtin) {
    if (!IsScriptReference(value)) {
        Error_Report("%s :: invalid script reference", builtin);
        return;
    }
    // Only a method needs the collector, and Mark reaches the script values through the proxy, so
    // it has to exist before the method is stored. It is kept when a number replaces the method
    // later.
    if (RValue_Kind(value) == VALUE_OBJECT && camera->proxy == nullptr) camera->proxy = new Camera_GCProxy(camera);
    GCTempRootScope holder(camera->proxy);
    RValue_Assign(slot, value);
}

// (px, py, 0, 1) x M over the first three columns, no division.
void Project(const Matrix& m, float px, float py, float out[3]) {
    const float in[3] = {px, py, 0};
    Matrix_TransformPoint(m, in, out);
}

// The test for a positive square also turns a NaN into 0, so callers can rely on h > 0 before
// dividing.
float Length(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    const float squared = dx * dx + dy * dy + dz * dz;
    return squared > 0 ? std::sqrt(squared) : 0.0f;
}

// Keeps the manager's copy and the graphics bounds in step; setting one alone would make
// Camera_GetCurrentView disagree with what is drawn.
void SetCurrentView(float x, float y, float w, float h, float angle) {
    float* v = Manager().currentView;
    v[0] = x, v[1] = y, v[2] = w, v[3] = h, v[4] = angle;
    Graphics_SetViewBounds(x, y, w, h, angle);
}

// The order matters: the inverse is taken from the fresh product. Both matrix setters end here, so
// the axis-aligned flag is refreshed too.
void Recompute(CCamera* c) {
    Matrix_Multiply(&c->viewProjection, c->view, c->projection);
    c->inverseViewProjection = c->viewProjection;
    Matrix_Invert(&c->inverseViewProjection);
    Camera_UpdateAxisAligned(c);
}

// Eye and target share x and y, so the camera looks straight along z and the angle only turns the
// up vector: 0 degrees gives (0, 1, 0), 90 degrees gives (-1, 0, 0).
void BuildLookAt(Matrix* out, float cx, float cy, float eyeZ, float angle) {
    const float theta = angle * MATRIX_DEG_TO_RAD;
    const float eye[3] = {cx, cy, eyeZ};
    const float target[3] = {cx, cy, 0};
    const float up[3] = {std::sin(-theta), std::cos(-theta), 0};
    Matrix_BuildLookAt(out, eye, target, up);
}

// The live instance a camera or view follows: an instance id, or the first counted instance of
// an object and its descendants.
CInstance* Followed(int32_t target) {
    // An instance with any of these flags is treated as absent, even though it can still be found
    // by id or in an object's slots.
    constexpr uint32_t GONE = INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;
    if (target < 0) return nullptr;
    if (target >= 100000) {
        CInstance* instance = Instance_FindById(target);
        return instance != nullptr && (instance->m_instanceFlags & GONE) == 0 ? instance : nullptr;
    }
    CObject* object = Object_FindByIndex(target);
    if (object == nullptr) return nullptr;
    for (int32_t i = 0; i < object->instanceSlots; ++i) {
        CInstance* instance = object->instances[i];
        if (instance != nullptr && (instance->m_instanceFlags & GONE) == 0) return instance;
    }
    return nullptr;
}

}  // namespace

// ---- following, shared with the legacy views ----

bool Camera_Follow(int32_t target, float x, float y, float w, float h, float borderX, float borderY, float speedX,
                   float speedY, float* outX, float* outY) {
    CInstance* instance = Followed(target);
    if (instance == nullptr) return false;
    if ((instance->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) instance->ComputeBoundingBox(true);
    // Whole-pixel positions keep fractional movement of the instance from shifting the view by
    // parts of a pixel.
    const float ix = std::floor(instance->x), iy = std::floor(instance->y);
    // Moves one axis just far enough to restore the border. With position 0, size 640 and border
    // 200, an instance at 500 needs 700 visible, so the result is 700 - 640 = 60; at 300 nothing
    // moves. When the two borders fill the whole size there is no free zone left and the view
    // centres on the instance.
    auto axis = [](float position, float size, float border, float at) {
        if (2 * border >= size) return at - size / 2;
        if (position > at - border) return at - border;
        if (at + border > position + size) return at + border - size;
        return position;
    };
    float nx = axis(x, w, borderX, ix), ny = axis(y, h, borderY, iy);
    nx = std::max(0.0f, nx);
    ny = std::max(0.0f, ny);
    // The right and bottom limits come after the limit at 0 and so win when the view is larger
    // than the room: a width of 640 in a room of 300 gives x = -340.
    if (CRoom* room = Room_Current()) {
        if (nx + w > float(room->width)) nx = float(room->width) - w;
        if (ny + h > float(room->height)) ny = float(room->height) - h;
    }
    // Applied last, so the speed limits the step towards the already clamped position: from 0 to
    // 60 at speed 4 gives 4. A speed of 0 holds the axis still.
    auto limit = [](float from, float to, float speed) {
        if (speed < 0) return to;
        if (from - to > speed) to = from - speed;
        if (to - from > speed) to = from + speed;
        return to;
    };
    *outX = limit(x, nx, speedX);
    *outY = limit(y, ny, speedY);
    return true;
}

// ---- the proxy ----

Camera_GCProxy::Camera_GCProxy(CCamera* camera) : m_camera(camera) {}

// Goes on to the scripts only when the base class returns true. A proxy already cut from its
// camera has nothing more to mark.
bool Camera_GCProxy::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    if (m_camera == nullptr) return true;
    RValue_Mark(&m_camera->beginScript, this);
    RValue_Mark(&m_camera->endScript, this);
    RValue_Mark(&m_camera->updateScript, this);
    return true;
}

// The proxy goes first because its Mark reads the three script values freed after it.
CCamera::~CCamera() {
    ReleaseProxy(this);
    RValue_Free(&beginScript);
    RValue_Free(&endScript);
    RValue_Free(&updateScript);
}

// ---- the manager ----

CCamera* CameraManager_CreateCamera() {
    auto* camera = new CCamera();
    Store(camera, FreeSlot());
    return camera;
}

void CameraManager_AddCamera(CCamera* camera, int32_t slot) {
    if (camera == nullptr || slot < -1) return;
    CameraManager& m = Manager();
    if (slot == -1) {
        Store(camera, FreeSlot());
        return;
    }
    const size_t capacity = m.table.size();
    // The extra 16 covers a slot far past the end: with 4 slots, slot 20 grows the table to 36,
    // where doubling alone would give 8.
    if (size_t(slot) >= capacity) m.table.resize(std::max(capacity * 2, size_t(slot) + 16), nullptr);
    // The slot is emptied before the old camera is freed, so the table never holds a deleted
    // pointer.
    if (CCamera* old = m.table[size_t(slot)]) {
        m.table[size_t(slot)] = nullptr;
        FreeCamera(old);
    }
    Store(camera, slot);
}

// A hit in the view map leaves lastFound alone; only the scan in CameraManager_FindSlot moves it.
CCamera* CameraManager_FindCamera(int32_t id) {
    CameraManager& m = Manager();
    if (m.lastFound >= 0 && size_t(m.lastFound) < m.table.size()) {
        CCamera* c = m.table[size_t(m.lastFound)];
        if (c != nullptr && c->id == id) return c;
    }
    for (CCamera* c : m.viewMap)
        if (c != nullptr && c->id == id) return c;
    if (id == -1) return nullptr;
    const int32_t slot = CameraManager_FindSlot(id);
    return slot >= 0 ? m.table[size_t(slot)] : nullptr;
}

int32_t CameraManager_FindSlot(int32_t id) {
    CameraManager& m = Manager();
    if (m.lastFound >= 0 && size_t(m.lastFound) < m.table.size()) {
        CCamera* c = m.table[size_t(m.lastFound)];
        if (c != nullptr && c->id == id) return m.lastFound;
    }
    if (id == -1) return -1;
    for (size_t slot = 0; slot < m.table.size(); ++slot) {
        if (m.table[slot] != nullptr && m.table[slot]->id == id) {
            m.lastFound = int32_t(slot);
            return int32_t(slot);
        }
    }
    return -1;
}

CCamera* CameraManager_GetActive() { return Manager().active; }

// An unknown id, -1 included, leaves no camera active.
CCamera* CameraManager_SetActive(int32_t id) {
    Manager().active = CameraManager_FindCamera(id);
    return Manager().active;
}

void CameraManager_DestroyCamera(int32_t id) {
    if (id == -1) return;
    const int32_t slot = CameraManager_FindSlot(id);
    if (slot < 0) return;
    CameraManager& m = Manager();
    CCamera* camera = m.table[size_t(slot)];
    m.table[size_t(slot)] = nullptr;
    if (m.lastFound == slot) m.lastFound = -1;
    FreeCamera(camera);
    // FreeCamera has already cleared the entries of this camera; the refill makes the map match
    // the ids the room's views hold now.
    CameraManager_UpdateViewMap();
}

// Without a current room the map keeps its present entries.
void CameraManager_UpdateViewMap() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    CameraManager& m = Manager();
    // Filled by a scan so a stale entry can never answer for an id.
    auto scan = [&m](int32_t id) -> CCamera* {
        if (id < 0) return nullptr;
        for (CCamera* c : m.table)
            if (c != nullptr && c->id == id) return c;
        return nullptr;
    };
    m.viewMap[0] = scan(m.defaultId);
    for (int32_t v = 0; v < 8; ++v) m.viewMap[v + 1] = scan(room->views[v].cameraId);
}

// The builder takes the centre, not the corner: x 100 with width 640 is centred on 420.
CCamera* CameraManager_CreateFromRoomView(const CameraViewEntry& e) {
    CCamera* c = CameraManager_CreateCamera();
    c->x = e.x, c->y = e.y, c->width = e.width, c->height = e.height;
    c->borderX = e.borderX, c->borderY = e.borderY, c->speedX = e.speedX, c->speedY = e.speedY;
    c->target = e.target;
    c->angle = 0;
    Camera_BuildOrthoView(c, c->x + c->width / 2, c->y + c->height / 2);
    return c;
}

CCamera* CameraManager_CloneCamera(int32_t id) {
    CCamera* source = CameraManager_FindCamera(id);
    if (source == nullptr) return nullptr;
    CCamera* c = CameraManager_CreateCamera();
    c->x = source->x, c->y = source->y, c->width = source->width, c->height = source->height;
    c->speedX = source->speedX, c->speedY = source->speedY;
    c->borderX = source->borderX, c->borderY = source->borderY;
    c->angle = source->angle;
    c->target = source->target;
    // Going through the setters gives the copy its own proxy when a script is a method; copying
    // the values directly would leave them unmarked.
    Camera_SetBeginScript(c, &source->beginScript);
    Camera_SetEndScript(c, &source->endScript);
    Camera_SetUpdateScript(c, &source->updateScript);
    Camera_SetViewMat(c, source->view);
    Camera_SetProjMat(c, source->projection);
    // Marks the copy for removal in CameraManager_RoomEnd, unless the persistent-room flag taken
    // from the source keeps it.
    c->roomStartCopy = true;
    c->keptByPersistentRoom = source->keptByPersistentRoom;
    return c;
}

void CameraManager_RoomStart() {
    CameraManager& m = Manager();
    // An instance still present is reused, so a second call does not make another.
    if (m.scriptInstance == nullptr) {
        // An instance of no object: camera and layer scripts need a self that is an instance.
        m.scriptInstance = new CInstance(0, 0, 0, -1, false);
        ObjectContainer_Add(m.scriptInstance);
    }
    CameraManager_UpdateViewMap();
}

void CameraManager_RoomEnd() {
    CameraManager& m = Manager();
    if (CInstance* instance = m.scriptInstance) {
        m.scriptInstance = nullptr;
        GCRoots_Remove(instance);
        // With the collector on, leaving the roots is enough and the instance goes at a
        // collection; with it off, nothing else would free it.
        if (!GC_IsOn()) instance->FreeNow(false);
    }
    for (size_t slot = size_t(std::max(m.searchFrom, 0)); slot < m.table.size(); ++slot) {
        CCamera* c = m.table[slot];
        // Only room-start copies end with the room. Cameras made in other ways stay until they are
        // destroyed or everything is freed.
        if (c == nullptr || !c->roomStartCopy || c->keptByPersistentRoom) continue;
        m.table[slot] = nullptr;
        if (m.lastFound == int32_t(slot)) m.lastFound = -1;
        FreeCamera(c);
    }
    for (CCamera*& entry : m.viewMap) entry = nullptr;
}

// Deletes directly instead of through FreeCamera, since the view map and the active pointer are
// cleared as a whole afterwards. The table keeps its size, with every slot empty.
void CameraManager_FreeAll() {
    CameraManager& m = Manager();
    for (CCamera*& c : m.table) {
        delete c;
        c = nullptr;
    }
    for (CCamera*& entry : m.viewMap) entry = nullptr;
    m.active = nullptr;
    if (CInstance* instance = m.scriptInstance) {
        m.scriptInstance = nullptr;
        GCRoots_Remove(instance);
        if (!GC_IsOn()) instance->FreeNow(false);
    }
    m.lastFound = -1;
    m.searchFrom = 0;
    m.defaultId = -1;
}

// Takes whatever slot lastFound names at that moment. Store sets it for each camera made, but a
// lookup can move it, so call this before looking up other cameras.
void CameraManager_FinishLoad() { Manager().searchFrom = Manager().lastFound; }

CInstance* CameraManager_ScriptInstance() { return Manager().scriptInstance; }
int32_t CameraManager_Capacity() { return int32_t(Manager().table.size()); }
CCamera* CameraManager_CameraInSlot(int32_t slot) {
    auto& table = Manager().table;
    return slot >= 0 && size_t(slot) < table.size() ? table[size_t(slot)] : nullptr;
}

int32_t Camera_GetDefaultID() { return Manager().defaultId; }
void Camera_SetDefaultID(int32_t id) { Manager().defaultId = id; }
void Camera_CreateDefault() { Manager().defaultId = CameraManager_CreateCamera()->id; }

// ---- one camera ----

void Camera_SetViewMat(CCamera* c, const Matrix& view) {
    c->view = view;
    c->inverseView = view;
    Matrix_Invert(&c->inverseView);
    Recompute(c);
}

void Camera_SetProjMat(CCamera* c, const Matrix& projection) {
    c->projection = projection;
    c->inverseProjection = projection;
    Matrix_Invert(&c->inverseProjection);
    Recompute(c);
}

// The first setter still combines the new view with the old projection; the derived matrices are
// right only after the second. The dirty flag is cleared once both are in.
void Camera_BuildOrthoView(CCamera* c, float cx, float cy) {
    Matrix view, projection;
    BuildLookAt(&view, cx, cy, -EYE_DISTANCE, c->angle);
    Matrix_BuildOrtho(&projection, c->width, c->height, 0.0f, FAR_PLANE);
    Camera_SetViewMat(c, view);
    Camera_SetProjMat(c, projection);
    c->dirty = false;
}

void Camera_BuildPerspectiveView(CCamera* c, float cx, float cy) {
    Matrix view, projection;
    // The eye stands as far away as the view is wide, so the plane at z = 0 shows exactly the
    // camera's rectangle. For 640 x 360 the near plane at distance 1 is 1 x 0.5625, which at
    // distance 640 spans 640 x 360.
    BuildLookAt(&view, cx, cy, -c->width, c->angle);
    Matrix_BuildPerspective(&projection, 1.0f, -c->height / c->width, 1.0f, FAR_PLANE);
    Camera_SetViewMat(c, view);
    Camera_SetProjMat(c, projection);
    c->dirty = false;
}

void Camera_RebuildView(CCamera* c) {
    const float cx = c->x + c->width / 2, cy = c->y + c->height / 2;
    // Element 11 is 0 in an orthographic projection and not in a perspective one, so a rebuild
    // keeps the kind of projection the camera already has.
    if (c->projection[11] == 0)
        Camera_BuildOrthoView(c, cx, cy);
    else
        Camera_BuildPerspectiveView(c, cx, cy);
}

Matrix Camera_DeviceProjection(const CCamera* c) {
    // The device's origin is the upper-left corner (its y sign is 1), so y is always turned.
    Matrix p = c->projection;
    // Works on a copy, so the stored projection and its inverses stay unturned for
    // Camera_RoomCorners and the bounds below.
    for (int col = 0; col < 4; ++col) p[4 + col] = -p[4 + col];
    return p;
}

bool Camera_RoomCorners(int32_t id, float xs[4], float ys[4]) {
    CCamera* c = CameraManager_FindCamera(id);
    if (c == nullptr) return false;
    if (c->dirty) Camera_RebuildView(c);
    constexpr float DEVICE_X[4] = {-1, 1, 1, -1}, DEVICE_Y[4] = {1, 1, -1, -1};
    for (int32_t i = 0; i < 4; ++i) {
        float room[3];
        Project(c->inverseViewProjection, DEVICE_X[i], DEVICE_Y[i], room);
        xs[i] = room[0], ys[i] = room[1];
    }
    return true;
}

void Camera_ApplyMatrices(CCamera* c) {
    if (c->dirty) Camera_RebuildView(c);
    // The bounds are measured back from the matrices, not read from x, y, width and height, so
    // they also fit matrices set by hand.
    if (c->projection[11] == 0) {
        const Matrix& m = c->inverseViewProjection;
        float right[3], left[3], down[3], up[3];
        Project(m, 1, 0, right);
        Project(m, -1, 0, left);
        Project(m, 0, 1, down);
        Project(m, 0, -1, up);
        const float w = Length(right, left), h = Length(down, up);
        // Elements 12 and 13 of the inverse view are the eye's room position, the centre of the
        // view. An eye at x 420 with a measured width of 640 gives a left edge of 100.
        const float x = c->inverseView[12] - w / 2, y = c->inverseView[13] - h / 2;
        float angle = 0;
        if (h > 0) {
            const float gx = down[0] - up[0], gy = down[1] - up[1];
            // The clamp matters because rounding can push the ratio just past 1, where acos gives
            // NaN. As acos covers only half a turn, the sign of gx picks the other half: direction
            // (0, 1) gives 0 degrees, (1, 0) gives 90 and (-1, 0) gives 270.
            angle = std::acos(std::clamp(gy / h, -1.0f, 1.0f));
            if (gx / h < 0) angle = 6.2831855f - angle;
            angle = angle / 6.2831855f * 360.0f;
        }
        SetCurrentView(x, y, w, h, angle);
    } else {
        // A perspective view has no single rectangle in the room, so the whole room stands in for
        // it, or a 1 x 1 area when there is no room.
        const CRoom* room = Room_Current();
        SetCurrentView(0, 0, room != nullptr ? float(room->width) : 1.0f, room != nullptr ? float(room->height) : 1.0f,
                       0);
    }
    const Matrix projection = Camera_DeviceProjection(c);
    Matrix_SetViewProjWorld(nullptr, &c->view, &projection);
    Graphics_MarkViewChanged();
}

void Camera_Update(CCamera* c) {
    // A script that counts as run replaces following altogether. The check at the end picks up a
    // position, size or angle the script changed.
    if (!Camera_RunScript(c, &c->updateScript)) {
        float nx, ny;
        if (Camera_Follow(c->target, c->x, c->y, c->width, c->height, c->borderX, c->borderY, c->speedX, c->speedY,
                          &nx, &ny)) {
            c->x = nx, c->y = ny;
            Camera_RebuildView(c);
        }
    }
    if (c->dirty) Camera_RebuildView(c);
}

bool Camera_RunScript(CCamera* c, const RValue* script) {
    // Saved and restored around the call, so a camera script run from inside another event leaves
    // that event's object index as it was.
    const int32_t savedObject = CurrentEventContext.objectIndex;
    CurrentEventContext.objectIndex = c->id;
    CInstance* self = Manager().scriptInstance;
    bool ran = true;
    RValue result = RValue_MakeUndefined();
    if (RValue_Kind(script) == VALUE_OBJECT) {
        if (self != nullptr) RValue_CallMethod(self, self, &result, script, 0, nullptr);
    } else {
        const int32_t index = RValue_ToInt32(script);
        // Only -1, the initial value, means no script; other numbers are passed on and count as
        // run.
        if (index == -1)
            ran = false;
        else if (self != nullptr)
            Script_Perform(index, self, self, 0, &result, nullptr);
    }
    RValue_Free(&result);
    CurrentEventContext.objectIndex = savedObject;
    return ran;
}

bool Camera_RunBeginScript(CCamera* c) { return Camera_RunScript(c, &c->beginScript); }
bool Camera_RunEndScript(CCamera* c) { return Camera_RunScript(c, &c->endScript); }

void Camera_SetBeginScript(CCamera* c, const RValue* v) {
    StoreScript(c, &c->beginScript, v, "camera_set_begin_script");
}
void Camera_SetEndScript(CCamera* c, const RValue* v) { StoreScript(c, &c->endScript, v, "camera_set_end_script"); }
void Camera_SetUpdateScript(CCamera* c, const RValue* v) {
    StoreScript(c, &c->updateScript, v, "camera_set_update_script");
}

void Camera_UpdateAxisAligned(CCamera* c) {
    // Rows and columns from 0: projection (0,1) (0,2) (1,0) (1,2) (2,0) (2,1) (2,3); view (0,2) (1,2).
    const Matrix& p = c->projection;
    const Matrix& v = c->view;
    c->axisAligned = p[1] == 0 && p[2] == 0 && p[4] == 0 && p[6] == 0 && p[8] == 0 && p[9] == 0 && p[11] == 0 &&
                     v[2] == 0 && v[6] == 0;
}

// Copies what the camera shows, not how it behaves: id, target, borders, speeds and scripts stay
// its own.
void Camera_CopyView(CCamera* c, const CCamera* other) {
    c->projection = other->projection;
    c->view = other->view;
    c->viewProjection = other->viewProjection;
    c->inverseProjection = other->inverseProjection;
    c->inverseView = other->inverseView;
    c->inverseViewProjection = other->inverseViewProjection;
    c->x = other->x, c->y = other->y, c->width = other->width, c->height = other->height;
    c->angle = other->angle;
    c->axisAligned = other->axisAligned;
    c->dirty = false;
}

void Camera_GetCurrentView(float out[5]) { std::copy(Manager().currentView, Manager().currentView + 5, out); }
