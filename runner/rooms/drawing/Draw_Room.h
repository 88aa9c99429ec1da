// Drawing one frame of the current room.
//
// DrawRoom: the application surface is made ready, pre-draw runs, the views are updated, the room
// is drawn once per visible view (or once whole) into the application surface, post-draw runs, the
// surface goes into the window, then the GUI events run in window space. DrawTheRoom draws one
// view: draw begin, the layers from the last of the room's list to the first (the greatest depth
// first) with their begin and end scripts, draw end. A room without layers draws its instances
// from the last of the active list to the first.
//
// Event kind 8 is drawing; its sub-kinds are the DRAW_* constants below. A drawable instance is
// visible and neither deleted, deactivated nor pending destruction. An instance element whose
// instance is deactivated ends the walk of its layer (deactivated elements sit at the end).
//
// An unbalanced surface stack at the end of post-draw is reported, and that frame's application
// surface, GUI pass and cursor are not drawn. Sizes are pixels; main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/Matrix_Math.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/runtime/values/RValue.h"

class CInstance;
struct CCamera;
struct RoomLayer;

enum DrawSubKind : int32_t {
    DRAW_NORMAL = 0, DRAW_GUI = 64, DRAW_BEGIN = 72, DRAW_END = 73, DRAW_GUI_BEGIN = 74, DRAW_GUI_END = 75,
    DRAW_PRE = 76, DRAW_POST = 77,
};

// left, top, right, bottom in room units
struct CullRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

void DrawRoom();
void DrawTheRoom(const CullRect& cull);
void Draw_PerformDrawEvent(const CullRect& cull, int32_t kind, int32_t subKind);
// The same without drawing depths; with `clear`, clears the target with the window colour just
// before the first event that runs. True when it cleared.
bool Draw_PerformPreDraw(const CullRect& cull, int32_t kind, int32_t subKind, bool clear);
void Layer_DrawAll(const CullRect& cull);
// An instance drawn as an instance element is: its Draw event, else its sprite; nothing when it
// is not drawable. Sequences' instance tracks draw the instances they drive through it.
void DrawRoom_DrawInstanceElement(CInstance* instance);
// Runs a layer's begin or end script with the event context (layer id, kind, sub-kind).
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t kind, int32_t subKind);
// A layer's shader around its drawing: shader_set with the index, shader_reset; nothing for -1.
// An index that names no shader is reported as shader_set reports it.
void Layer_SetShader(int32_t shader);
void Layer_ResetShader(int32_t shader);
void Views_Update();

// The GUI matrix and its inverse; scales and offsets as the culling rectangle needs them.
struct GuiTransform {
    Matrix matrix, inverse;
    float scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
};
GuiTransform Draw_BuildGUIMatrix();
void Draw_SetGUITransform();
void Draw_RestoreGUIView();
// display_set_gui_size (-1 follows the application surface) and display_set_gui_maximise
// (offsets of 2147483648 are unset).
void Draw_SetGUISize(int32_t width, int32_t height);
void Draw_SetGUIMaximise(bool on, float scaleX, float scaleY, float offsetX, float offsetY);
const Matrix& Draw_InverseGUIMatrix();
// The GUI size as set (-1: not set, the GUI follows the application surface).
void Draw_GetGUISize(int32_t* width, int32_t* height);
bool Draw_InGUIPass();

// Points the camera at the rectangle; axis-aligned cameras reuse matrices through the 2D view
// cache. Nothing for no camera.
void Camera_SetOrthoView(float x, float y, float w, float h, float angle, CCamera* camera);
void Camera_SetDefaultView(float x, float y, float w, float h, float angle);
// How many requests the 2D view cache has answered (tests read it).
int64_t Camera_ViewCacheHits();

// ---- application surface ----
void AppSurface_SetEnabled(bool on);
void AppSurface_SetDrawn(bool on);
// The enabled switch as the game set it (the surface itself may not exist yet).
bool AppSurface_IsEnabled();
int32_t AppSurface_GetId();
// A resize carried out at the next frame.
void AppSurface_RequestResize(int32_t width, int32_t height);
// The application surface is on and exists.
bool AppSurface_InUse();
// Its size as the frame drawing keeps it (made at the game area's size; the back buffer's while it
// is off; -1 before the first frame).
void AppSurface_GetSize(int32_t* width, int32_t* height);
// The surface's draw rectangle in the window (the whole back buffer): left, top, right, bottom; letterboxed (centred,
// whole pixels) when the display keeps the aspect ratio and the surface is in use.
void AppSurface_GetDrawRect(float out[4]);
// SwitchOff: culling, depth test, fog, blending, alpha test, stencil and lighting are off at the
// device level for the copy and back as they were afterwards.
enum class AppSurfaceStates : uint8_t { Keep, SwitchOff };
void AppSurface_DrawToWindow(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                             AppSurfaceStates states);
// Factor from port units to application-surface pixels, as the views of this frame set it.
void Draw_GetViewScale(float* x, float* y);
// The image index the cursor sprite is drawn with; one more after each frame drawn.
int32_t Draw_CursorFrame();

// At room start and after a game load: the game area takes the room's size (views off) or the
// extent of its visible views' ports (at least 8 x 8), clamped to the back buffer.
void Room_UpdateWindowSize();

// The instance whose Draw event runs, null outside one.
CInstance* Draw_CurrentInstance();
void Draw_SetWindowColour(uint32_t colour);  // 0xBBGGRR

// The frame loop's draw hook: removes dead instances, then DrawRoom when a room is current and
// drawing is enabled.
void Room_DrawFrame();
// draw_enable_drawevent: while off, frames draw nothing (no draw events, no application surface);
// dead instances still go. On at start and after DrawRoom_ResetState.
void Draw_EnableDrawEvent(bool on);
bool Draw_DrawEventEnabled();
// Lends the surface stack the active camera (games with cameras) and the sprite no-cull flag.
void DrawRoom_InstallSurfaceHooks();
// Program start and tests: every drawing setting back to its default, surfaces kept.
void DrawRoom_ResetState();
