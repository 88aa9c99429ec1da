/*
 * Ties the loading, copying, start and end of rooms to the camera manager. Loading calls begin,
 * then makes a camera for each view, then calls end; views hold only camera ids, which are looked
 * up anew each time.
 */
#include "runner/rooms/views/Room_Cameras.h"

#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/Room_Class.h"

void Rooms_BeginCameraLoad() {
    if (!Rooms_IsVersion2()) return;
    CameraManager_FreeAll();
    Camera_CreateDefault();
}

void Rooms_MakeViewCamera(RoomView* view) {
    if (!Rooms_IsVersion2()) return;
    CameraViewEntry e;
    e.x = view->viewX, e.y = view->viewY, e.width = view->viewWidth, e.height = view->viewHeight;
    e.borderX = float(view->borderX), e.borderY = float(view->borderY);
    e.speedX = float(view->speedX), e.speedY = float(view->speedY);
    e.target = view->objectFollowed;
    view->cameraId = CameraManager_CreateFromRoomView(e)->id;
}

void Rooms_EndCameraLoad() {
    if (Rooms_IsVersion2()) CameraManager_FinishLoad();
}

int32_t Rooms_CopyViewCamera(int32_t sourceCamera, int32_t targetCamera) {
    // Without cameras the target's own id goes back unchanged.
    if (!Rooms_IsVersion2()) return targetCamera;
    CCamera* copy = CameraManager_CloneCamera(sourceCamera);
    return copy != nullptr ? copy->id : -1;
}

void Rooms_KeepViewCameras(CRoom* room) {
    // Views whose id names no camera are skipped.
    for (const RoomView& v : room->views)
        if (CCamera* c = CameraManager_FindCamera(v.cameraId)) c->roomStartCopy = false;
}

void Rooms_StartCameras() {
    if (Rooms_IsVersion2()) CameraManager_RoomStart();
}

void Rooms_EndCameras(CRoom* room) {
    // The flags are written before CameraManager_RoomEnd runs, so that it finds them up to date.
    if (room != nullptr)
        for (const RoomView& v : room->views)
            if (CCamera* c = CameraManager_FindCamera(v.cameraId)) c->keptByPersistentRoom = room->persistent;
    if (Rooms_IsVersion2()) CameraManager_RoomEnd();
}

void Rooms_FreeCameras() { CameraManager_FreeAll(); }
