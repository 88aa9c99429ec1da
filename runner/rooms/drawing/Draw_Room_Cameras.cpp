// Cameras pointed at rectangles, with the 2D view cache that lets axis-aligned cameras reuse their
// matrices, and the surface stack's camera hooks.
#include <cmath>

#include "runner/graphics/Display_View.h"
#include "runner/graphics/Matrix_Math.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/drawing/Draw_Room_State.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/sprites/Sprite_Draw.h"

int64_t Camera_ViewCacheHits() { return DrawRoom_State().cacheHits; }


void Camera_SetOrthoView(float x, float y, float w, float h, float angle, CCamera* camera) {
    if (camera == nullptr) return;
    DrawState& s = DrawRoom_State();
    if (!camera->axisAligned) {
        const float theta = angle * MATRIX_DEG_TO_RAD;
        const float eye[3] = {x + w / 2, y + h / 2, -w};
        const float target[3] = {x + w / 2, y + h / 2, 0};
        const float up[3] = {std::sin(-theta), std::cos(-theta), 0};
        Matrix view, projection;
        Matrix_BuildLookAt(&view, eye, target, up);
        Matrix_BuildPerspective(&projection, 1.0f, -h / w, 1.0f, 32000.0f);
        Camera_SetViewMat(camera, view);
        Camera_SetProjMat(camera, projection);
        Camera_ApplyMatrices(camera);
        Graphics_SetViewBounds(x, y, w, h, angle);
        return;
    }
    ViewCacheSlot* cache = DrawRoom_ViewCache();
    auto near = [](float a, float b) { return std::fabs(a - b) <= CACHE_TOLERANCE; };
    for (int32_t i = 0; i < VIEW_CACHE_SLOTS; ++i) {
        ViewCacheSlot& slot = cache[i];
        if (slot.stamp < 0) continue;
        const CCamera& c = slot.camera;
        if (near(c.height, h) && near(c.width, w) && near(c.x, x) && near(c.y, y) && near(c.angle, angle)) {
            slot.stamp = s.frame;
            ++s.cacheHits;
            Camera_CopyView(camera, &c);
            Camera_ApplyMatrices(camera);
            return;
        }
    }
    camera->x = x, camera->y = y, camera->width = w, camera->height = h, camera->angle = angle;
    Camera_BuildOrthoView(camera, x + w / 2, y + h / 2);
    Camera_ApplyMatrices(camera);
    ViewCacheSlot* chosen = nullptr;
    for (int32_t i = 0; i < VIEW_CACHE_SLOTS && chosen == nullptr; ++i)
        if (cache[i].stamp < 0) chosen = &cache[i];
    if (chosen == nullptr) {
        chosen = &cache[0];
        for (int32_t i = 1; i < VIEW_CACHE_SLOTS; ++i)
            if (cache[i].stamp < chosen->stamp) chosen = &cache[i];
    }
    Camera_CopyView(&chosen->camera, camera);
    chosen->stamp = s.frame;
}

// The surface stack's view in games with cameras.
namespace {
bool SurfaceUsesCameras() { return Rooms_IsVersion2(); }

bool SurfaceSaveCamera(float view[5], Matrix* viewMatrix, Matrix* projection) {
    const CCamera* camera = CameraManager_GetActive();
    if (camera == nullptr) return false;
    view[0] = camera->x, view[1] = camera->y, view[2] = camera->width, view[3] = camera->height, view[4] = camera->angle;
    *viewMatrix = camera->view, *projection = camera->projection;
    return true;
}

// A camera active when the entry was saved gets its view and matrices back; without one the
// saved 2D view is set again.
void SurfaceRestoreCamera(const float view[5], const Matrix* viewMatrix, const Matrix* projection) {
    CCamera* camera = CameraManager_GetActive();
    if (camera == nullptr || viewMatrix == nullptr) {
        Display_SetView2D(view[0], view[1], view[2], view[3], view[4]);
        return;
    }
    Camera_SetOrthoView(view[0], view[1], view[2], view[3], view[4], camera);
    Camera_SetViewMat(camera, *viewMatrix);
    Camera_SetProjMat(camera, *projection);
    Camera_ApplyMatrices(camera);
}

// A surface just set as the target is seen through the default camera, made active and pointed
// at the whole surface, as the frame drawing points it at the drawing area. Before a data file has
// made the default camera there is only the plain view.
void SurfaceView(float width, float height) {
    if (CameraManager_FindCamera(Camera_GetDefaultID()) == nullptr) return Display_SetView2D(0, 0, width, height, 0);
    Camera_SetDefaultView(0, 0, width, height, 0);
}
}  // namespace

void DrawRoom_InstallSurfaceHooks() {
    SurfaceViewHooks hooks;
    hooks.usesCameras = SurfaceUsesCameras;
    hooks.saveCamera = SurfaceSaveCamera;
    hooks.restoreCamera = SurfaceRestoreCamera;
    hooks.surfaceView = SurfaceView;
    hooks.noCull = Sprite_NoCull;
    hooks.setNoCull = Sprite_SetNoCull;
    Surface_SetViewHooks(hooks);
}

void Camera_SetDefaultView(float x, float y, float w, float h, float angle) {
    CCamera* camera = CameraManager_FindCamera(Camera_GetDefaultID());
    Camera_SetOrthoView(x, y, w, h, angle, camera);
    CameraManager_SetActive(Camera_GetDefaultID());
}
