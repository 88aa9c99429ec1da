/*
 * Draws one frame of the current room and keeps the application surface's settings. Room_DrawFrame
 * removes dead instances and calls DrawRoom, which runs the pre-draw pass, draws the views into
 * the application surface or straight into the window, runs post-draw, shows the surface, then
 * draws the GUI passes, the cursor and the debug overlay. Each view ends in DrawTheRoom, which
 * walks the layers if the room has them and otherwise merges instances, tiles and particle systems
 * by depth. The passes share DrawRoom_State; the order matters, because the view scales depend on
 * the surface size settled first and the culling on the view last set.
 */
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/drawing/Draw_Room_State.h"
#include "runner/rooms/drawing/Draw_DebugOverlay.h"
#include "runner/rooms/effects/Effect_Instance.h"
#include "runner/rooms/layers/Tilemap_Main.h"

#include <algorithm>
#include <cmath>

#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/shaders/Function_Shader.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/input/IO_Main.h"
#include "runner/input/IO_VirtualKeys.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/step/Script_Perform.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/layers/Layer_Draw.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/layers/Sequence_Draw.h"
#include "runner/rooms/views/View_Mapping.h"
#include "runner/rooms/views/View_Variables.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/sprites/Particle_System.h"
#include "runner/sprites/Sprite_Draw.h"
#include "runner/sprites/Sprite_DrawRun.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

constexpr uint32_t DRAWABLE_MASK = 0x100013;  // deleted, deactivated, visible, destroy pending
// Says nothing of hidden or deactivated instances: the shortcut may still pick one of those, and
// IsDrawable turns it down just before the event.
constexpr uint32_t GONE_FOR_SHORTCUT = INSTANCE_MARKED_DELETED | INSTANCE_DESTROY_DEFERRED;
constexpr uint32_t MADE_AND_DRAWN_BY_SEQUENCE = 0x1800000;
// The window's drawing size: the back buffer, which the application surface is drawn over whole.
int32_t WindowWidth() { return Display_GetWidth(); }
int32_t WindowHeight() { return Display_GetHeight(); }
int32_t AppId() { return Surface_GetApplicationSurface(); }

// Compares the masked bits with the visible bit alone, so one test asks for visible set and for
// deleted, deactivated and destroy pending all clear.
bool IsDrawable(const CInstance* i) { return (i->m_instanceFlags & DRAWABLE_MASK) == INSTANCE_VISIBLE; }
bool HasEvent(const CInstance* i, int32_t kind, int32_t subKind) {
    return i->m_pObject != nullptr && i->m_pObject->HasEvent(kind, subKind);
}

// Reads the bounds of the view in force, so it must be called after the view or camera has been
// set, not before.
CullRect CurrentCull() {
    float b[4];
    Graphics_GetWorldViewBounds(b);
    return {b[0], b[1], b[2], b[3]};
}

void SetView(float x, float y, float w, float h) {
    if (Rooms_IsVersion2())
        Camera_SetDefaultView(x, y, w, h, 0);
    else
        Display_SetView2D(x, y, w, h, 0);
}

// Runs one event with the instance as the drawing instance.
void RunDrawEvent(CInstance* instance, int32_t kind, int32_t subKind) {
    // Saved and put back rather than cleared, so a draw event that runs another one gets its own
    // instance back as the drawing instance.
    CInstance* saved = DrawRoom_State().drawing;
    DrawRoom_State().drawing = instance;
    Event_Perform(instance, instance, kind, subKind);
    DrawRoom_State().drawing = saved;
}

// Clamps only the depth value: layers at 20000 and 16000 both draw at 16000, and their order still
// comes from the layer list.
void SetLayerDepth(const RoomLayer* layer) { Draw_SetCurrentDepth(std::clamp(float(layer->depth), -16000.0f, 16000.0f)); }

// A layer's filter works only in the main draw pass.
FilterHost* LayerFilter(RoomLayer* layer, int32_t kind, int32_t subKind) {
    if (kind != EVENT_TYPE_DRAW || subKind != DRAW_NORMAL || !layer->effectThisFrame) return nullptr;
    return EffectInstance_GetFilterHost(&layer->effect);
}
// A script effect hears "layer_begin" and "layer_end" in every drawing pass, with the pass's
// event and the layer as the current context, and decides itself what to do in each.
void LayerEffectHook(RoomLayer* layer, const char* hook, int32_t kind, int32_t subKind) {
    if (!layer->effectThisFrame) return;
    ZKObjectBase* host = EffectInstance_GetScriptHost(&layer->effect);
    if (host == nullptr) return;
    const EventContext saved = CurrentEventContext;
    CurrentEventContext = {kind, subKind, layer->id};
    RValue id = RValue_MakeInt32(layer->id);
    EffectHost_CallHook(host, hook, 1, &id);
    CurrentEventContext = saved;
}
// The layer's shader (layer_shader) is set around its scripts and elements in every pass, inside
// its effect hooks.
void LayerBegin(RoomLayer* layer, int32_t kind, int32_t subKind) {
    if (FilterHost* filter = LayerFilter(layer, kind, subKind)) FilterHost_LayerBegin(filter);
    LayerEffectHook(layer, "layer_begin", kind, subKind);
    Layer_SetShader(layer->shader);
    Layer_RunScript(layer->id, layer->beginScript, kind, subKind);
}
// Undoes LayerBegin in reverse: script, shader, effect hook, filter. Every path that calls
// LayerBegin must reach this call, or the layer's shader and filter would carry over into what is
// drawn next.
void LayerEnd(RoomLayer* layer, int32_t kind, int32_t subKind) {
    Layer_RunScript(layer->id, layer->endScript, kind, subKind);
    Layer_ResetShader(layer->shader);
    LayerEffectHook(layer, "layer_end", kind, subKind);
    if (FilterHost* filter = LayerFilter(layer, kind, subKind)) FilterHost_LayerEnd(filter);
}

enum class Depths { Set, Leave };

// A clear just before the first event that runs, when asked.
struct PendingClear {
    bool wanted;
    bool done = false;
    void BeforeEvent() {
        // Clears at most once a pass. If no event runs, done stays false, which tells DrawRoom
        // that the clear is still owed.
        if (!wanted || done) return;
        done = true;
        Draw_Clear(DrawRoom_State().windowColour | 0xFF000000u);
    }
};

// Runs the event on the room's layers in one of two ways. The full walk brackets each visible
// layer with LayerBegin and LayerEnd, even a layer where no instance has the event; the shortcut
// does so only for the layer of its one candidate. When LayerScript_HasInstance answers true, the
// shortcut is not tried.
void PerformOverLayers(CRoom* room, int32_t kind, int32_t subKind, Depths depths, PendingClear* clear) {
    // The shortcut: one object with the event and one instance of it needs no walk over the layers.
    if (!LayerScript_HasInstance()) {
        const int32_t count = ObjectLists_Count(kind, subKind);
        const int32_t* objects = ObjectLists_Objects(kind, subKind);
        if (count <= 0 || objects == nullptr) return;
        CInstance* candidate = nullptr;
        bool general = false;
        for (int32_t k = 0; k < count && !general; ++k) {
            CObject* object = Object_FindByIndex(objects[k]);
            if (object == nullptr) continue;
            CInstance* first = nullptr;
            for (int32_t s = 0; s < object->ownSlots && first == nullptr; ++s) first = object->own[s];
            if (first == nullptr || (first->m_instanceFlags & GONE_FOR_SHORTCUT) != 0) continue;
            // Counts listed objects, not just those with instances: with two objects listed and an
            // instance of only one, count is 2 and the full walk runs.
            if (count == 1 && object->ownCount < 2)
                candidate = first;
            else
                general = true;
        }
        if (!general) {
            if (candidate == nullptr) return;
            RoomLayer* layer = Layer_FindByID(room, candidate->layer);
            if (layer == nullptr || !layer->visible) return;
            LayerBegin(layer, kind, subKind);
            // Tested inside the bracket, so a hidden candidate still gets its layer's begin and
            // end steps, as it would in the full walk.
            if (IsDrawable(candidate) && HasEvent(candidate, kind, subKind)) {
                if (depths == Depths::Set) SetLayerDepth(layer);
                if (clear != nullptr) clear->BeforeEvent();
                RunDrawEvent(candidate, kind, subKind);
            }
            LayerEnd(layer, kind, subKind);
            return;
        }
    }
    // Starts at lastLayer and goes back, so layers nearer firstLayer run later and draw over the
    // earlier ones.
    for (RoomLayer* layer = room->lastLayer; layer != nullptr; layer = layer->previous) {
        if (!layer->visible) continue;
        LayerBegin(layer, kind, subKind);
        if (depths == Depths::Set) SetLayerDepth(layer);
        // The loop ends at the first element of another kind, so the event reaches only the
        // instances at the front of the layer's list.
        for (RoomLayerElement* e = layer->first; e != nullptr && e->kind == LAYER_ELEMENT_INSTANCE; e = e->next) {
            CInstance* instance = e->instance;
            if (instance == nullptr) continue;
            // Ends the layer instead of skipping one instance: an active instance placed behind a
            // deactivated one would get no event.
            if ((instance->m_instanceFlags & INSTANCE_DEACTIVATED) != 0) break;
            if (!IsDrawable(instance) || !HasEvent(instance, kind, subKind)) continue;
            if (clear != nullptr) clear->BeforeEvent();
            RunDrawEvent(instance, kind, subKind);
        }
        LayerEnd(layer, kind, subKind);
    }
}

void PerformLegacy(CRoom* room, int32_t kind, int32_t subKind, PendingClear* clear) {
    // The link is read after the event has run, so the instance must still exist then.
    // Room_DrawFrame removes dead instances before drawing starts, not during it.
    for (CInstance* i = room->active.tail; i != nullptr; i = i->m_pRoomPrevious) {
        if (!IsDrawable(i) || !HasEvent(i, kind, subKind)) continue;
        if (clear != nullptr) clear->BeforeEvent();
        RunDrawEvent(i, kind, subKind);
    }
}

bool Perform(const CullRect& cull, int32_t kind, int32_t subKind, Depths depths, PendingClear* clear) {
    // The rectangle holds edges while the call takes a position and a size, hence the
    // subtractions: edges 100 and 420 become x 100 and width 320.
    Graphics_SetViewBounds(cull.left, cull.top, cull.right - cull.left, cull.bottom - cull.top, 0);
    CRoom* room = Room_Current();
    if (room == nullptr) return false;
    if (room->firstLayer == nullptr)
        PerformLegacy(room, kind, subKind, clear);
    else
        PerformOverLayers(room, kind, subKind, depths, clear);
    // True only when a clear was asked for and an event set it off; without a room the answer is
    // false as well.
    return clear != nullptr && clear->done;
}

// run: the layer walk's run of default draws (Sprite_DrawRun.h), or null outside one.
void DrawInstance(CInstance* instance, SpriteDrawRun* run = nullptr) {
    if (!IsDrawable(instance)) return;
    // Both bits must be set for the skip; an instance with only one of them is drawn here.
    // DrawRoom_DrawInstanceElement has no such test.
    if ((instance->m_instanceFlags & MADE_AND_DRAWN_BY_SEQUENCE) == MADE_AND_DRAWN_BY_SEQUENCE) return;
    if (HasEvent(instance, EVENT_TYPE_DRAW, DRAW_NORMAL)) {
        // The event can draw anything, so the frame remembered for the run cannot be relied on
        // after it.
        if (run != nullptr) Sprite_ForgetRun(run);
        RunDrawEvent(instance, EVENT_TYPE_DRAW, DRAW_NORMAL);
    } else if (run != nullptr) {
        Instance_DrawSpriteInRun(instance, run);
    } else {
        Instance_DrawSprite(instance);
    }
}

// The application surface: made, switched off or resized as the settings of this frame ask.
void PrepareAppSurface() {
    DrawState& s = DrawRoom_State();
    if (!s.appEnabled) {
        // While the surface is off, its recorded size follows the window. The size it had is kept
        // in restoreWidth and restoreHeight by AppSurface_SetEnabled.
        s.appWidth = WindowWidth(), s.appHeight = WindowHeight();
        if (Surface_Exists(AppId())) Surface_Free(AppId(), true);
        Surface_SetApplicationSurface(APP_SURFACE_NONE);
    } else {
        // Applies only on the first frame after being switched on again: a 640 by 360 surface
        // switched off in a 1280 by 720 window had its size overwritten with 1280 by 720, and gets
        // 640 by 360 back here.
        if (!s.enabledLastFrame && s.restoreWidth > 0) s.appWidth = s.restoreWidth, s.appHeight = s.restoreHeight;
        // Made at the game area's size (the room's), then shown over the whole window.
        if (s.appWidth <= 0 || s.appHeight <= 0) s.appWidth = Display_GetDrawingAreaWidth(), s.appHeight = Display_GetDrawingAreaHeight();
        // Also after a lost device, which freed every surface.
        if (AppId() < 0 || !Surface_Exists(AppId())) Surface_SetApplicationSurface(Surface_Create(s.appWidth, s.appHeight));
        // Handled after the creation above, so there is a surface to resize. A request made while
        // the surface is off waits until it is on. The new size is recorded only if the resize
        // succeeds, and the request is dropped either way.
        if (s.pendingResize) {
            if (Surface_Resize(AppId(), s.pendingWidth, s.pendingHeight))
                s.appWidth = s.pendingWidth, s.appHeight = s.pendingHeight;
            s.pendingResize = false;
        }
    }
    s.enabledLastFrame = s.appEnabled;
}

bool AppSurfaceOn() { return DrawRoom_State().appEnabled && Surface_Exists(AppId()); }

// Whether some visible view draws into the application surface over the whole of it (its port,
// scaled as Views_Update scales the ports), so that the room's clear in that view clears it all.
bool AViewCoversAppSurface(const CRoom* room) {
    const DrawState& s = DrawRoom_State();
    // Starting values that any ordinary port replaces. With no visible view, right stays below
    // left and the function answers false before dividing.
    float left = 999999, top = 999999, right = -999999, bottom = -999999;
    for (const RoomView& v : room->views) {
        if (!v.visible) continue;
        left = std::min(left, float(v.portX)), top = std::min(top, float(v.portY));
        right = std::max(right, float(v.portX + v.portWidth)), bottom = std::max(bottom, float(v.portY + v.portHeight));
    }
    if (right <= left || bottom <= top) return false;
    const float scaleX = float(s.appWidth) / (right - left), scaleY = float(s.appHeight) / (bottom - top);
    for (const RoomView& v : room->views) {
        if (!v.visible || Surface_Exists(v.surfaceId)) continue;
        // Truncates just as DrawViews does for its viewports, so the answer fits the pixels really
        // covered. For a 1280 by 720 surface, one port of 320 by 180 at (0, 0) scales by 4 and
        // covers it; two ports of 640 by 720 side by side scale by 1 and neither does.
        const int32_t x = int32_t(float(v.portX) * scaleX), y = int32_t(float(v.portY) * scaleY);
        if (x <= 0 && y <= 0 && x + int32_t(float(v.portWidth) * scaleX) >= s.appWidth &&
            y + int32_t(float(v.portHeight) * scaleY) >= s.appHeight)
            return true;
    }
    return false;
}

// The application surface can be drawn in place (Surface_LendApplicationBackBuffer) when copying
// it into the window at the end would show nothing else: it is as big as the window and drawn
// there, no pre-draw or post-draw pass can run anything that draws into the window around it (an
// event, or a layer script), and the room clears all of it before drawing, so that neither the
// surface's last frame nor the window's last GUI pass shows through.
bool AppSurfaceDrawableInPlace(const CRoom* room) {
    const DrawState& s = DrawRoom_State();
    if (!s.appDrawn || s.appWidth != WindowWidth() || s.appHeight != WindowHeight()) return false;
    if (LayerScript_HasInstance() || ObjectLists_Count(EVENT_TYPE_DRAW, DRAW_PRE) > 0 ||
        ObjectLists_Count(EVENT_TYPE_DRAW, DRAW_POST) > 0)
        return false;
    if (!room->viewsEnabled) return room->showColour;
    return room->clearViewBackground || (room->showColour && AViewCoversAppSurface(room));
}

// The copy into the window would be the surface's pixels unchanged: no shader of the game's, every
// colour channel written and no world transform (the states it switches off do not matter).
bool AppSurfaceCopyIsPlain() {
    if (Shader_Current() != nullptr || (RenderState().GetRenderState(RS_COLORWRITEENABLE) & 15) != 15) return false;
    Matrix world;
    Matrix_Get(MATRIX_WORLD, &world);
    const Matrix identity = Matrix_Identity();
    // An exact comparison: a world matrix that is off by a rounding error counts as changed, which
    // costs a copy but never a wrong picture.
    return std::equal(std::begin(world.m), std::end(world.m), std::begin(identity.m));
}

// Draws the room once for each visible view, or once in whole when views are off. The caller has
// already set the target and run Views_Update, whose scales turn ports into target pixels.
void DrawViews(CRoom* room) {
    DrawState& s = DrawRoom_State();
    const bool v2 = Rooms_IsVersion2();
    if (!room->viewsEnabled) {
        View_SetCurrent(0);
        // Vertices queued so far were meant for the old viewport and must go out before it
        // changes.
        VertexBuilder_Flush();
        const bool app = AppSurfaceOn();
        Display_SetViewport(0, 0, app ? s.appWidth : WindowWidth(), app ? s.appHeight : WindowHeight());
        // The view is the room's size while the viewport is the target's, so a 320 by 240 room
        // fills a 1280 by 960 surface at four times its size.
        SetView(0, 0, float(room->width), float(room->height));
        DrawTheRoom(CurrentCull());
        return;
    }
    if (room->clearViewBackground) Draw_Clear(s.windowColour | 0xFF000000u);
    const float scaleX = s.viewScaleX, scaleY = s.viewScaleY;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        View_SetCurrent(i);
        // Each view starts from the scales Views_Update worked out, whatever the drawing of the
        // view before left in the state.
        s.viewScaleX = scaleX, s.viewScaleY = scaleY;
        const RoomView& v = room->views[i];
        if (!v.visible) continue;
        const bool intoSurface = Surface_Exists(v.surfaceId);
        if (!intoSurface) {
            // With a scale of 2, a port at x 320 and 320 wide becomes a viewport at x 640 and 640
            // wide. A view with a surface of its own skips this scaling.
            Display_SetViewport(int32_t(float(v.portX) * scaleX), int32_t(float(v.portY) * scaleY),
                                int32_t(float(v.portWidth) * scaleX), int32_t(float(v.portHeight) * scaleY));
        } else {
            VertexBuilder_Flush();
            if (v2) CameraManager_SetActive(v.cameraId);
            Surface_SetTarget(v.surfaceId);
        }
        CCamera* camera = nullptr;
        if (v2) {
            camera = CameraManager_SetActive(v.cameraId);
            if (camera != nullptr) {
                Camera_RunBeginScript(camera);
                Camera_ApplyMatrices(camera);
            }
        } else {
            Display_SetView2D(v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.angle);
        }
        DrawTheRoom(CurrentCull());
        if (v2) {
            // Fetched again by id instead of reusing the earlier pointer: the events run by
            // DrawTheRoom could have destroyed the camera, and then the end script is skipped.
            camera = CameraManager_SetActive(v.cameraId);
            if (camera != nullptr) Camera_RunEndScript(camera);
            CameraManager_SetActive(-1);
        }
        // Uses the answer from before the drawing, so the target that was set is taken off even if
        // the view's surface has been freed or changed since.
        if (intoSurface) Surface_ResetTarget();
    }
    s.viewScaleX = scaleX, s.viewScaleY = scaleY;
    VertexBuilder_Flush();
}

// A stretched copy of a texture into the current target, white, opaque.
void DrawTextureStretched(DeviceTexture* texture, float x, float y, float w, float h) {
    const float x1 = x + w, y1 = y + h;
    // Two triangles of three vertices, 24 bytes each; the second reuses corners 2 and 0 along the
    // diagonal. The vertices are only queued, so the caller has to flush before it changes states
    // or matrices.
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6));
    if (v == nullptr) return;
    v[0] = {0, 0, 0xFFFFFFFFu, x, y, 0};
    v[1] = {1, 0, 0xFFFFFFFFu, x1, y, 0};
    v[2] = {1, 1, 0xFFFFFFFFu, x1, y1, 0};
    v[3] = v[2];
    v[4] = {0, 1, 0xFFFFFFFFu, x, y1, 0};
    v[5] = v[0];
}

// The rectangle the surface is drawn to in the window, with keep aspect.
void FitRect(int32_t surface, bool keepAspect, float* x, float* y, float* w, float* h) {
    // Shrinks one side of the rectangle to the surface's shape and centres it. A 640 by 360
    // surface in 1280 by 800 becomes 720 high at y 40; a 640 by 480 one in 1280 by 720 becomes 960
    // wide at x 160. A surface without a size leaves the rectangle alone.
    const float sw = float(Surface_GetWidth(surface)), sh = float(Surface_GetHeight(surface));
    if (!keepAspect || sw <= 0 || sh <= 0) return;
    const float a = sw / sh;
    if (*h > *w / a) {
        const float drawn = *w / a;
        *y += (*h - drawn) / 2, *h = drawn;
    } else if (*h < *w / a) {
        const float drawn = *h * a;
        *x += (*w - drawn) / 2, *w = drawn;
    }
}

bool KeepAspect() { return Display_GetKeepAspect(); }

// The device states a plain copy into the window must not meet (the game may leave any of them
// on), switched off underneath the render-state words, which stay as the game set them.
void SwitchOffDeviceStates() {
    // These go straight to the device states, so the caller must have saved them with
    // D3DStateManager_Save and must restore them afterwards.
    for (int word : {RS_ZTESTENABLE, RS_FOGENABLE, RS_BLENDENABLE, RS_ALPHATESTENABLE, RS_STENCILENABLE, RS_LIGHTING})
        D3DStateManager_SetRenderState(word, 0);
    // Written directly into the state block, which is why the raster state has to be marked dirty
    // by hand; otherwise the change might not reach the device.
    D3DStateManager_Block().cullMode = 0;
    D3DStateManager_MarkDirty(DIRTY_RASTER);
}

// The cursor sprite at the mouse, in window pixels, never culled.
void DrawCursor() {
    RValue index = RValue_MakeUndefined();
    Common_GetCursorSprite(nullptr, 0, &index);
    const CSprite* sprite = Sprite_Get(RValue_ToInt32(&index));
    // Freed as soon as the number is read, so that the return for a missing sprite leaks nothing.
    RValue_Free(&index);
    if (sprite == nullptr) return;
    const float W = float(WindowWidth()), H = float(WindowHeight());
    Matrix view = Matrix_Identity();
    // Moves the origin from the window's middle to its top-left corner: at 1280 by 720, pixel (0,
    // 0) goes to (-640, -360).
    view[12] = -W / 2, view[13] = -H / 2, view[14] = 16000;
    Matrix_SetViewProjWorld(nullptr, &view, nullptr);
    Graphics_MarkViewChanged();
    float x, y;
    Window_ClientToGame(Input_GetTouchWindowX(0), Input_GetTouchWindowY(0), &x, &y);
    const bool noCull = Sprite_NoCull();
    Sprite_SetNoCull(true);
    Sprite_DrawExt(*sprite, float(DrawRoom_State().cursorFrame), x, y, 1, 1, 0, 0xFFFFFF, 1);
    Sprite_SetNoCull(noCull);
}

enum class Foreground { No, Yes };

void DrawLegacyBackgrounds(const CRoom* room, const CullRect& cull, Foreground which) {
    // Goes through the slots in order, so a later background covers an earlier one. DrawTheRoom
    // calls this twice, before and after the instances and tiles, and each slot belongs to exactly
    // one of the calls.
    for (const RoomBackground& b : room->backgrounds) {
        if (!b.visible || b.foreground != (which == Foreground::Yes)) continue;
        const CBackground* background = Background_Get(b.index);
        if (background == nullptr) continue;
        background->DrawTiled(b.x, b.y, b.xscale, b.yscale, b.htiled, b.vtiled, cull.left, cull.top,
                              cull.right - cull.left, cull.bottom - cull.top, b.blend, b.alpha);
    }
}

bool TileVisible(const RoomTile& t, const CullRect& cull) {
    // With a negative scale this edge lies left of or above t.x and t.y: x 100, width 32 and
    // xscale -1 give 68, hence the min and max below, which test 68 to 100. A tile that only
    // touches the rectangle's edge counts as visible.
    const float right = t.x + float(t.width) * t.xscale, bottom = t.y + float(t.height) * t.yscale;
    return std::max(t.x, right) >= cull.left && std::min(t.x, right) <= cull.right &&
           std::max(t.y, bottom) >= cull.top && std::min(t.y, bottom) <= cull.bottom;
}

// Instances (from the last of the active list) and tiles (already sorted by descending depth) as
// one sequence of descending depth; at equal depth the instance first. Automatically drawn particle
// systems join by depth: at equal depth after the instance and before the tile.
void DrawLegacyMerge(CRoom* room, const CullRect& cull) {
    // In a room with instances but no tiles, setDepth does nothing, and the depth set by
    // DrawTheRoom before the call is left as it is.
    const bool perItemDepth = !room->tiles.empty() || room->active.head == nullptr;
    CInstance* instance = room->active.tail;
    size_t tile = 0;
    auto setDepth = [perItemDepth](float depth) {
        // Capped below the 12000 used for the backgrounds, so even the deepest item does not sink
        // behind them.
        if (perItemDepth) Draw_SetCurrentDepth(std::min(depth, 11000.0f));
    };
    constexpr float NO_SYSTEM = -1e9f;
    float systemDepth = ParticleSystem_GetMaxDepth();
    // The systems deeper than `depth` (or as deep, when `inclusive`), deepest first.
    auto drawSystemsDownTo = [&](float depth, bool inclusive) {
        while (systemDepth != NO_SYSTEM && (systemDepth > depth || (inclusive && systemDepth == depth))) {
            setDepth(systemDepth);
            ParticleSystem_DrawAtDepth(systemDepth);
            systemDepth = ParticleSystem_GetDepthBelow(systemDepth);
        }
    };
    // Takes whichever of the next instance and the next tile is deeper, after the systems due
    // before it. With an instance at 50, a tile at 100 and systems at 100 and 60, the order is
    // system 100, tile 100, system 60, instance 50.
    while (instance != nullptr || tile < room->tiles.size()) {
        const bool instanceNext =
            instance != nullptr && (tile >= room->tiles.size() || instance->depth >= room->tiles[tile].depth);
        if (instanceNext) {
            CInstance* drawn = instance;
            // Steps on before drawing, because the instance's draw event may change the list it is
            // in.
            instance = instance->m_pRoomPrevious;
            drawSystemsDownTo(drawn->depth, false);
            setDepth(drawn->depth);
            DrawInstance(drawn);
            continue;
        }
        drawSystemsDownTo(room->tiles[tile].depth, true);
        // The index moves on before the tests below, so a hidden or culled tile is passed over and
        // the loop still ends.
        const RoomTile& t = room->tiles[tile++];
        if (!t.visible || !TileVisible(t, cull)) continue;
        const CBackground* background = Background_Get(t.backgroundIndex);
        if (background == nullptr) continue;
        setDepth(t.depth);
        background->DrawPartExt(float(t.sourceLeft), float(t.sourceTop), float(t.width), float(t.height), t.x, t.y,
                                t.xscale, t.yscale, t.blend, t.alpha);
    }
    // Every system depth above the end mark passes the test, so this draws all the systems that
    // remain in front of the last instance or tile.
    drawSystemsDownTo(NO_SYSTEM, false);
}

// Insertion sort by descending depth; equal depths keep their order.
void SortTiles(CRoom* room) {
    auto& tiles = room->tiles;
    for (size_t i = 1; i < tiles.size(); ++i) {
        // In tiles already in order, which is usual from one frame to the next, each costs a
        // single comparison.
        if (tiles[i - 1].depth >= tiles[i].depth) continue;
        // A copy, because the shifting below overwrites this slot. Depths 10, 30, 20 become 30,
        // 10, 20 and then 30, 20, 10.
        const RoomTile moved = tiles[i];
        size_t j = i;
        while (j > 0 && tiles[j - 1].depth < moved.depth) {
            tiles[j] = tiles[j - 1];
            --j;
        }
        tiles[j] = moved;
    }
}

}  // namespace

// ---- settings ----

void AppSurface_SetEnabled(bool on) {
    DrawState& s = DrawRoom_State();
    // Remembers the size only on the change from on to off. A second call with false must not
    // store the window's size, which PrepareAppSurface has put into appWidth and appHeight by
    // then.
    if (!on && s.appEnabled && s.appWidth > 0) s.restoreWidth = s.appWidth, s.restoreHeight = s.appHeight;
    s.appEnabled = on;
}
// Governs only the copy into the window: when off, the room is still drawn into the surface, and
// showing it is left to the game.
void AppSurface_SetDrawn(bool on) { DrawRoom_State().appDrawn = on; }
bool AppSurface_IsEnabled() { return DrawRoom_State().appEnabled; }
int32_t AppSurface_GetId() { return AppId(); }
// Differs from AppSurface_IsEnabled, which gives the setting: this also needs the surface to
// exist, so it is false between switching on and the next DrawRoom.
bool AppSurface_InUse() { return AppSurfaceOn(); }
void AppSurface_GetSize(int32_t* width, int32_t* height) { *width = DrawRoom_State().appWidth, *height = DrawRoom_State().appHeight; }
void Draw_GetViewScale(float* x, float* y) { *x = DrawRoom_State().viewScaleX, *y = DrawRoom_State().viewScaleY; }
int32_t Draw_CursorFrame() { return DrawRoom_State().cursorFrame; }
void AppSurface_RequestResize(int32_t width, int32_t height) {
    DrawState& s = DrawRoom_State();
    // Only noted here; PrepareAppSurface carries it out at the start of a frame, never halfway
    // through one. Of several requests before that, the last one counts.
    s.pendingResize = true, s.pendingWidth = width, s.pendingHeight = height;
}

void AppSurface_GetDrawRect(float out[4]) {
    const float BW = float(WindowWidth()), BH = float(WindowHeight());
    // The result holds edges, not a position and a size: a 640 by 360 surface in a 1280 by 800
    // window with keep aspect gives 0, 40, 1280, 760. Without a usable surface it is the whole
    // window.
    out[0] = out[1] = 0, out[2] = BW, out[3] = BH;
    const DrawState& s = DrawRoom_State();
    if (!KeepAspect() || !AppSurfaceOn() || s.appWidth <= 0 || s.appHeight <= 0) return;
    const float aw = float(s.appWidth), ah = float(s.appHeight), r = aw / ah;
    if (BH > BW / r) {
        const float h = (ah / aw) * BW;
        out[1] = std::trunc((BH - h) * 0.5f);
        out[3] = std::trunc(h + out[1]);
    } else {
        const float w = r * BH;
        out[0] = std::trunc((BW - w) * 0.5f);
        out[2] = std::trunc(w + out[0]);
    }
}

void AppSurface_DrawToWindow(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                             AppSurfaceStates states) {
    // Sends out what was queued under the present states and matrices, before either changes.
    VertexBuilder_Flush();
    DeviceTexture* texture = Surface_GetTexture(surface);
    if (texture == nullptr) return;
    FitRect(surface, keepAspect, &x, &y, &width, &height);
    // Pixel for pixel, every filter gives the same image; the nearest one does it with one texel
    // read per pixel instead of four. Scaled, the game's own filter setting stays.
    const bool oneToOne = width == float(Surface_GetWidth(surface)) && height == float(Surface_GetHeight(surface)) &&
                          x == std::trunc(x) && y == std::trunc(y);
    // Saving is skipped when nothing below will touch the device states, that is, for a scaled
    // copy that keeps the game's states.
    const bool saveStates = states == AppSurfaceStates::SwitchOff || oneToOne;
    if (saveStates) D3DStateManager_Save();
    if (states == AppSurfaceStates::SwitchOff) SwitchOffDeviceStates();
    if (oneToOne) {
        for (int word : {SS_MAGFILTER, SS_MINFILTER, SS_MIPFILTER}) D3DStateManager_SetSamplerState(0, word, 0);
    }
    Matrix view, projection, world;
    Matrix_Get(MATRIX_VIEW, &view);
    Matrix_Get(MATRIX_PROJECTION, &projection);
    Matrix_Get(MATRIX_WORLD, &world);
    Display_SetView2DMatricesOnly(0, 0, float(WindowWidth()), float(WindowHeight()), 0);
    DrawTextureStretched(texture, x, y, width, height);
    // The quad has to be drawn before the matrices and states are put back, or it would come out
    // with the game's instead of these.
    VertexBuilder_Flush();
    Matrix_SetViewProjWorld(&world, &view, &projection);
    if (saveStates) D3DStateManager_Restore();
}

CInstance* Draw_CurrentInstance() { return DrawRoom_State().drawing; }
// Keeps the low 24 bits only; the clears add full alpha themselves.
void Draw_SetWindowColour(uint32_t colour) { DrawRoom_State().windowColour = colour & 0xFFFFFF; }
void DrawRoom_ResetState() {
    DrawRoom_State() = DrawState();
    Input_SetWindowToGui(WindowToGui{});
    Surface_SetApplicationSurface(APP_SURFACE_NONE);
    ViewMapping_ResetAll();
    for (int32_t i = 0; i < VIEW_CACHE_SLOTS; ++i) DrawRoom_ViewCache()[i].stamp = -1;
    View_SetCurrent(0);
}

// ---- events and layers ----

void Draw_PerformDrawEvent(const CullRect& cull, int32_t kind, int32_t subKind) {
    Perform(cull, kind, subKind, Depths::Set, nullptr);
}

bool Draw_PerformPreDraw(const CullRect& cull, int32_t kind, int32_t subKind, bool clear) {
    PendingClear pending{clear};
    // Leaves the current depth alone, unlike the other passes. The result says whether the clear
    // was done, and is false if no event ran.
    return Perform(cull, kind, subKind, Depths::Leave, &pending);
}

void Layer_SetShader(int32_t shader) {
    // A layer with -1 leaves the shader that is already set in place, and the reset makes the same
    // test, so such a layer does not take that shader away either.
    if (shader != -1) Shader_SetDirect(shader);
}
void Layer_ResetShader(int32_t shader) {
    if (shader != -1) Shader_ResetDirect();
}

// Takes either a method value, which is called directly, or a script index, which needs the shared
// script instance and is skipped without one. The event context is swapped for the call and put
// back, so a layer script run inside another event does not disturb it.
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t kind, int32_t subKind) {
    if (!LayerScript_IsRunnable(&script)) return;
    const EventContext saved = CurrentEventContext;
    CurrentEventContext = {kind, subKind, layerId};
    RValue result = RValue_MakeUndefined();
    if (RValue_Kind(&script) == VALUE_OBJECT) {
        CInstance* self = CameraManager_ScriptInstance();
        RValue_CallMethod(self, self, &result, &script, 0, nullptr);
    } else if (CInstance* self = CameraManager_ScriptInstance()) {
        // The shared script instance carries the layer for the call.
        const uint32_t flags = self->m_instanceFlags;
        const int32_t layer = self->layer;
        self->m_instanceFlags |= INSTANCE_ON_LAYER;
        self->layer = layerId;
        Script_Perform(RValue_ToInt32(&script), self, self, 0, &result, nullptr);
        // Puts back the whole flags word, so any other flag the script changed on the shared
        // instance is undone too.
        self->m_instanceFlags = flags;
        self->layer = layer;
    }
    RValue_Free(&result);
    CurrentEventContext = saved;
}

void DrawRoom_DrawInstanceElement(CInstance* instance) {
    // Unlike DrawInstance, this does not pass over instances with both sequence bits set, so it
    // can draw the ones the layer walk leaves out.
    if (!IsDrawable(instance)) return;
    if (HasEvent(instance, EVENT_TYPE_DRAW, DRAW_NORMAL))
        RunDrawEvent(instance, EVENT_TYPE_DRAW, DRAW_NORMAL);
    else
        Instance_DrawSprite(instance);
}

void Layer_DrawAll(const CullRect& cull) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    for (RoomLayer* layer = room->lastLayer; layer != nullptr; layer = layer->previous) {
        if (!layer->visible) continue;
        SetLayerDepth(layer);
        LayerBegin(layer, EVENT_TYPE_DRAW, DRAW_NORMAL);
        // A deactivated instance's element ends the walk: those sit at the end of the layer.
        bool ended = false;
        // Default draws in a row share the frame they draw from; any other element ends the run.
        SpriteDrawRun run;
        for (RoomLayerElement* e = layer->first; e != nullptr && !ended; e = e->next) {
            if (e->kind != LAYER_ELEMENT_INSTANCE) Sprite_ForgetRun(&run);
            switch (e->kind) {
                case LAYER_ELEMENT_BACKGROUND:
                    BackgroundElement_Draw(cull, layer, e);
                    break;
                case LAYER_ELEMENT_INSTANCE:
                    // An empty element is skipped without ending the walk; only a deactivated
                    // instance does that.
                    if (e->instance == nullptr) break;
                    ended = (e->instance->m_instanceFlags & INSTANCE_DEACTIVATED) != 0;
                    if (!ended) DrawInstance(e->instance, &run);
                    break;
                case LAYER_ELEMENT_SPRITE:
                    SpriteElement_Draw(layer, e);
                    break;
                case LAYER_ELEMENT_TILE:
                    TileElement_Draw(cull, layer, e);
                    break;
                case LAYER_ELEMENT_PARTICLES:
                    ParticleSystem_DrawElement(e->particleSystem);
                    break;
                case LAYER_ELEMENT_TILEMAP:
                    Tilemap_Draw(cull, layer, *e, 0, 0, 0);
                    break;
                case LAYER_ELEMENT_SEQUENCE:
                    SequenceElement_Draw(cull, layer, e);
                    break;
                default:
                    break;
            }
        }
        // Reached after an early end of the element walk too, so the layer's shader and filter are
        // always taken off.
        LayerEnd(layer, EVENT_TYPE_DRAW, DRAW_NORMAL);
    }
    VertexBuilder_Flush();
}

// Draws the room for the view in force: clear, draw-begin, contents, draw-end. It runs once for
// each visible view, so the events inside it also run once per view.
void DrawTheRoom(const CullRect& cull) {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    Graphics_SetViewBounds(cull.left, cull.top, cull.right - cull.left, cull.bottom - cull.top, 0);
    if (room->clearDisplayBuffer || room->showColour) {
        // Without this, vertices queued earlier would be drawn after the clear and show on top of
        // it.
        VertexBuilder_Flush();
        const uint32_t flags = room->showColour ? 0x3u : 0x2u;
        Display_Clear((room->colour & 0xFFFFFF) | 0xFF000000u, 1.0f, flags);
    }
    Draw_PerformDrawEvent(cull, EVENT_TYPE_DRAW, DRAW_BEGIN);
    if (room->firstLayer != nullptr) {
        Layer_DrawAll(cull);
    } else {
        // Fixed depths keep the legacy parts apart: backgrounds at 12000, items at 11000 or less,
        // foregrounds at -12000, and the draw-end event starting at -13000.
        Draw_SetCurrentDepth(12000);
        DrawLegacyBackgrounds(room, cull, Foreground::No);
        DrawLegacyMerge(room, cull);
        Draw_SetCurrentDepth(-12000);
        DrawLegacyBackgrounds(room, cull, Foreground::Yes);
        Draw_SetCurrentDepth(-13000);
    }
    Draw_PerformDrawEvent(cull, EVENT_TYPE_DRAW, DRAW_END);
}

// Works in two passes: first the views move after what they follow, then their mappings and the
// common scale are taken from the result. The application surface must be settled before, since
// its size sets the scale.
void Views_Update() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    DrawState& s = DrawRoom_State();
    const bool v2 = Rooms_IsVersion2();
    float left = 999999, top = 999999, right = -999999, bottom = -999999;
    if (!room->viewsEnabled)
        for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) Window_ClearViewMapping(i);
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        RoomView& v = room->views[i];
        if (!v.visible || !room->viewsEnabled) continue;
        if (v2) {
            // Such a view has no camera to move, but it is still mapped in the second pass.
            if (v.cameraId == -1) continue;
            // The camera's update runs with its own view as the current one; view 0 is put back
            // straight after.
            View_SetCurrent(i);
            if (CCamera* camera = CameraManager_FindCamera(v.cameraId)) Camera_Update(camera);
            View_SetCurrent(0);
        } else {
            float nx, ny;
            if (Camera_Follow(v.objectFollowed, v.viewX, v.viewY, v.viewWidth, v.viewHeight, float(v.borderX),
                              float(v.borderY), float(v.speedX), float(v.speedY), &nx, &ny))
                v.viewX = nx, v.viewY = ny;
        }
    }
    if (!room->viewsEnabled) return;
    for (int32_t i = 0; i < ROOM_VIEW_COUNT; ++i) {
        const RoomView& v = room->views[i];
        Window_ClearViewMapping(i);
        if (!v.visible) continue;
        ViewMapping m;
        m.viewX = v.viewX, m.viewY = v.viewY, m.viewWidth = v.viewWidth, m.viewHeight = v.viewHeight;
        m.portX = float(v.portX), m.portY = float(v.portY), m.portWidth = float(v.portWidth);
        m.portHeight = float(v.portHeight), m.angle = v.angle, m.surface = v.surfaceId, m.camera = v.cameraId;
        ViewMapping_Set(i, m);
        left = std::min(left, float(v.portX)), top = std::min(top, float(v.portY));
        right = std::max(right, float(v.portX + v.portWidth)), bottom = std::max(bottom, float(v.portY + v.portHeight));
    }
    const bool app = AppSurfaceOn();
    const float w = float(app ? s.appWidth : WindowWidth()), h = float(app ? s.appHeight : WindowHeight());
    // Stretches the box around all visible ports over the target: a box of 320 by 180 in a 1280 by
    // 720 surface gives 4 and 4. With no visible view, the scales stay as they were.
    if (right > left && bottom > top) s.viewScaleX = w / (right - left), s.viewScaleY = h / (bottom - top);
}

void DrawRoom() {
    const ProfileSection section(PROFILE_DRAW_ROOM);
    CRoom* room = Room_Current();
    if (room == nullptr || Display_Gpu() == nullptr) return;
    DrawState& s = DrawRoom_State();
    ++s.frame;
    Surface_SetBottomReachedHook(Draw_RestoreGUIView);
    DrawRoom_InstallSurfaceHooks();
    const int32_t W = WindowWidth(), H = WindowHeight();
    PrepareAppSurface();
    const bool app = AppSurfaceOn();
    // Asked only after PrepareAppSurface, because the test compares this frame's final surface
    // size with the window's.
    const bool inPlace = app && Surface_LendApplicationBackBuffer(AppSurfaceDrawableInPlace(room));

    Display_SetViewport(0, 0, W, H);
    SetView(0, 0, float(W), float(H));
    s.viewScaleX = s.viewScaleY = 1;

    const bool cleared = Draw_PerformPreDraw(CurrentCull(), EVENT_TYPE_DRAW, DRAW_PRE, room->clearDisplayBuffer);
    // Drawn in place, the window is the surface: the copy would cover this clear whole.
    const bool deferredClear = room->clearDisplayBuffer && !cleared && app && !inPlace;
    // Without the surface, the views draw straight into the window, so an outstanding clear has to
    // come before them.
    if (room->clearDisplayBuffer && !cleared && !app) Draw_Clear(s.windowColour | 0xFF000000u);

    if (app) Surface_SetTarget(AppId());
    // Comes before DrawViews, which reads the scales and view positions set here.
    Views_Update();
    if (room->firstLayer == nullptr) SortTiles(room);
    const float scaleX = s.viewScaleX, scaleY = s.viewScaleY;
    DrawViews(room);

    if (app) Surface_ResetTarget();
    Display_SetViewport(0, 0, W, H);
    Display_SetView2D(0, 0, float(W), float(H), 0);
    s.viewScaleX = s.viewScaleY = 1;
    // The window is the target again, and the clear must come before post-draw, or it would wipe
    // out what those events draw.
    if (deferredClear) Draw_Clear(s.windowColour | 0xFF000000u);
    Draw_PerformDrawEvent(CurrentCull(), EVENT_TYPE_DRAW, DRAW_POST);

    // The surface's own target has been taken off above, so anything left was set by the game. The
    // frame stops here, before the copy, the GUI, the cursor and the overlay.
    if (Surface_StackDepth() != 0) {
        Error_Report("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        return;
    }
    s.viewScaleX = scaleX, s.viewScaleY = scaleY;
    if (Rooms_IsVersion2()) Draw_SetCurrentDepth(0);
    if (app && s.appDrawn) {
        // Drawn in place, the window already holds the surface's pixels, unless the copy would
        // change them; then the surface keeps a texture of its own from now on.
        if (Surface_ApplicationLent() && !AppSurfaceCopyIsPlain()) Surface_NoteApplicationNamed();
        // Asked again instead of using inPlace, because the line above can change the answer
        // within the frame.
        if (!Surface_ApplicationLent())
            AppSurface_DrawToWindow(AppId(), 0, 0, float(W), float(H), KeepAspect(), AppSurfaceStates::SwitchOff);
    }

    s.guiPass = true;
    Display_SetViewport(0, 0, W, H);
    const GuiTransform gui = Draw_BuildGUIMatrix();
    // Stored before the GUI events run, so that conversions into GUI positions made by them use
    // this frame's transform.
    DrawRoom_StoreInverseGui(gui.inverse);
    DrawRoom_ApplyGUIView(gui);
    // Taken after the GUI view is applied; the culling rectangle from the post-draw pass would be
    // in window pixels.
    const CullRect guiCull = CurrentCull();
    Draw_PerformDrawEvent(guiCull, EVENT_TYPE_DRAW, DRAW_GUI_BEGIN);
    Draw_PerformDrawEvent(guiCull, EVENT_TYPE_DRAW, DRAW_GUI);
    Draw_PerformDrawEvent(guiCull, EVENT_TYPE_DRAW, DRAW_GUI_END);
    s.guiPass = false;
    DrawCursor();
    Draw_DebugOverlay();
    View_SetCurrent(0);
}

void Room_UpdateWindowSize() {
    const CRoom* room = Room_Current();
    if (room == nullptr || Display_Gpu() == nullptr) return;
    int32_t width = room->width, height = room->height;
    if (room->viewsEnabled) {
        // With views on, the area reaches to the furthest right and bottom edges of the visible
        // ports, and is at least 8 by 8: ports of 640 by 480 at x 0 and 320 by 480 at x 640 give
        // 960 by 480.
        width = height = 8;
        for (const RoomView& v : room->views) {
            if (!v.visible) continue;
            width = std::max(width, v.portX + v.portWidth);
            height = std::max(height, v.portY + v.portHeight);
        }
    }
    // A room of 1920 by 1080 in a 1280 by 720 display is cut to 1280 by 720. PrepareAppSurface
    // takes this area as the size of a surface that has none yet.
    width = std::min(width, Display_GetWidth());
    height = std::min(height, Display_GetHeight());
    if (width != Display_GetDrawingAreaWidth() || height != Display_GetDrawingAreaHeight()) Display_SetDrawingArea(width, height);
}

void Room_DrawFrame() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    // Done even when drawing is switched off, so dead instances do not pile up meanwhile. The
    // cursor's frame, in contrast, stands still until drawing is on again.
    room->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    if (!DrawRoom_State().drawEventEnabled) return;
    DrawRoom();
    ++DrawRoom_State().cursorFrame;
}

// Read at the start of Room_DrawFrame, so switching it off from a draw event lets the current
// frame finish.
void Draw_EnableDrawEvent(bool on) { DrawRoom_State().drawEventEnabled = on; }
bool Draw_DrawEventEnabled() { return DrawRoom_State().drawEventEnabled; }
