// Cameras: a rectangle of the room (position, size, angle in degrees) turned into the view and
// projection matrices a view is drawn with, and the one table that owns every camera.
//
// A camera's id is its slot in the table. Lookups try the last-found slot, then the view map (the
// default camera and the cameras of the current room's eight views), then scan the table. New
// cameras take the first empty slot from the search slot on, else a slot past the end (the table
// doubles). The view-projection and the three inverses are worked out only when a matrix is set.
//
// Matrices are row-major for row vectors (Matrix_Math.h). A dirty camera (position, size or angle
// set) rebuilds its view before it is read or applied. Camera scripts (begin, end, update) are a
// script index or a method; they run with the manager's script instance as self and other and
// with event_object reading the camera's id. Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/Matrix_Math.h"
#include "runner/rooms/Room_ScriptProxy.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue.h"

struct CCamera;
class CInstance;
class RoomSaveReader;
class SaveWriter;

// The collector's handle of a camera: the camera holds script values that may be methods, but is
// no collected object itself. Made on demand; it stays rooted until its camera drops it.
class Camera_GCProxy : public RoomScriptProxy {
public:
    explicit Camera_GCProxy(CCamera* camera);
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;

    CCamera* m_camera;
};

struct CCamera {
    Camera_GCProxy* proxy = nullptr;
    Matrix projection = Matrix_Identity();
    Matrix view = Matrix_Identity();
    Matrix viewProjection = Matrix_Identity();
    Matrix inverseProjection = Matrix_Identity();
    Matrix inverseView = Matrix_Identity();
    Matrix inverseViewProjection = Matrix_Identity();
    float x = 0, y = 0, width = 0, height = 0;  // room units
    float speedX = 0, speedY = 0;    // largest move per update; negative: unlimited
    float borderX = 0, borderY = 0;  // distance the followed instance keeps from the edges
    float angle = 0;                 // degrees
    int32_t target = -1;             // object index (< 100000) or instance id; negative: none
    int32_t id = -1;
    RValue beginScript = RValue_MakeReal(-1);
    RValue endScript = RValue_MakeReal(-1);
    RValue updateScript = RValue_MakeReal(-1);
    bool axisAligned = true;
    bool dirty = false;
    bool roomStartCopy = false;
    bool keptByPersistentRoom = false;

    CCamera() = default;
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;
};

// The view entry of a stored room as a camera is made from it.
struct CameraViewEntry {
    float x = 0, y = 0, width = 0, height = 0;
    float borderX = 0, borderY = 0, speedX = 0, speedY = 0;
    int32_t target = -1;
};

// ---- the manager ----
CCamera* CameraManager_CreateCamera();
// Stores a camera read from a saved game at a slot (-1: a free slot); a camera in the slot goes.
void CameraManager_AddCamera(CCamera* camera, int32_t slot);
CCamera* CameraManager_FindCamera(int32_t id);
int32_t CameraManager_FindSlot(int32_t id);
CCamera* CameraManager_GetActive();
CCamera* CameraManager_SetActive(int32_t id);
void CameraManager_DestroyCamera(int32_t id);
void CameraManager_UpdateViewMap();
CCamera* CameraManager_CreateFromRoomView(const CameraViewEntry& entry);
// A room-start copy of the camera (null when it does not exist).
CCamera* CameraManager_CloneCamera(int32_t id);
void CameraManager_RoomStart();
void CameraManager_RoomEnd();
void CameraManager_FreeAll();
// After the rooms are loaded: later cameras search for free slots from the last one made.
void CameraManager_FinishLoad();
// The instance camera and layer scripts run as; null outside a room.
CInstance* CameraManager_ScriptInstance();
int32_t CameraManager_Capacity();
// The camera stored in a slot, null for an empty slot or one out of range.
CCamera* CameraManager_CameraInSlot(int32_t slot);
// The table in a game save (Camera_Save.cpp). Loading destroys every camera and stores each saved
// one at its id, scripts as numbers; false, with the cameras untouched, for a cut-short or corrupt
// record. Without apply the record is only read and checked.
void CameraManager_Serialise(SaveWriter* writer);
bool CameraManager_Deserialise(RoomSaveReader* reader, bool apply = true);

int32_t Camera_GetDefaultID();
void Camera_SetDefaultID(int32_t id);
// Creates a camera and keeps it as the default camera (data load of a version-2 game).
void Camera_CreateDefault();

// ---- one camera ----
void Camera_SetViewMat(CCamera* camera, const Matrix& view);
void Camera_SetProjMat(CCamera* camera, const Matrix& projection);
void Camera_BuildOrthoView(CCamera* camera, float centreX, float centreY);
void Camera_BuildPerspectiveView(CCamera* camera, float centreX, float centreY);
void Camera_RebuildView(CCamera* camera);
// Makes the camera's matrices current for drawing and sets the view bounds from them.
void Camera_ApplyMatrices(CCamera* camera);
// Runs the update script, else follows the target within the borders at the limited speed.
void Camera_Update(CCamera* camera);
// True when something was called (a script index with no script instance counts).
bool Camera_RunScript(CCamera* camera, const RValue* script);
bool Camera_RunBeginScript(CCamera* camera);
bool Camera_RunEndScript(CCamera* camera);
// Check and store a script value; a bad one is reported in the name of the built-in.
void Camera_SetBeginScript(CCamera* camera, const RValue* value);
void Camera_SetEndScript(CCamera* camera, const RValue* value);
void Camera_SetUpdateScript(CCamera* camera, const RValue* value);
void Camera_UpdateAxisAligned(CCamera* camera);
// Following shared by cameras and the views of games without cameras: the new top-left corner of
// a w x h rectangle at (x, y) that keeps the target (object index or instance id) inside the
// borders, clamped to the room and limited by the speeds (negative: unlimited). False, with
// nothing written, when the target names no live instance.
bool Camera_Follow(int32_t target, float x, float y, float w, float h, float borderX, float borderY, float speedX,
                   float speedY, float* outX, float* outY);
void Camera_CopyView(CCamera* camera, const CCamera* other);
// The projection as the device receives it (y turned for the upper-left origin).
Matrix Camera_DeviceProjection(const CCamera* camera);

// The room positions of the camera's device corners (-1, 1), (1, 1), (1, -1), (-1, -1), in that
// order, through its inverse view-projection (rebuilt first when dirty); false, with nothing
// written, when no camera has the id. The step's view events test instances against them.
bool Camera_RoomCorners(int32_t id, float xs[4], float ys[4]);

// The area last applied through a camera or the 2D view: x, y, width, height, angle.
void Camera_GetCurrentView(float out[5]);
