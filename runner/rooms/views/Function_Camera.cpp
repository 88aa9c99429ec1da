// The camera_* built-ins, view_get_* / view_set_* and the mouse read through the views
// (window_mouse_get_*, window_view_mouse_get_*, display_mouse_get_*). Every camera handler answers
// -1 unless it finds its camera; an id that names no camera is no error.
#include "runner/rooms/views/Function_Camera.h"

#include "runner/input/IO_Main.h"
#include "runner/input/Window_Main.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/views/View_Mapping.h"
#include "runner/rooms/views/View_Variables.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"

namespace {
using namespace qn::builtin;

// Fills the upper 32 bits of an instance reference and leaves the lower 32 at zero, so that a
// target id can be ORed in without disturbing the tag.
constexpr uint64_t INSTANCE_REF_TAG = 0x7FF8000000000000ull;

// The result takes the value over (an instance reference, a view variable's value).
void SetValue(RValue* result, const RValue& value) {
    // What the result held is let go before it is overwritten. The caller must not release the
    // value afterwards, as the result now owns it.
    ReleaseResult(result);
    *result = value;
}

// The result -1, then the count check; false when the handler must stop.
bool Begin(RValue* result, int32_t argc, int32_t expected, const char* name) {
    // The answer is set before anything can fail, so every early return in a handler leaves -1
    // behind. Handlers with nothing to give back, such as camera_destroy, answer -1 on success as
    // well.
    SetReal(result, -1);
    // The count must match exactly, so a surplus argument is refused just like a lacking one.
    // Handlers with optional arguments therefore do their own check instead of calling this.
    if (argc == expected) return true;
    // The name appears in the message the script's author sees, so each caller passes the name its
    // row in CAMERA_ROWS has.
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// Reads argument 0 without looking at the count, so a handler calls it only after Begin has
// returned true. The answer is null when the id names no camera, and each caller tests for that.
CCamera* CameraArg(const RValue* args) { return CameraManager_FindCamera(ReadInt32(args, 0)); }

// Hands a matrix to a script as a flat array of 16 reals, in the same index order that
// ReadMatrixArray takes. An array read from one camera can thus be passed on to another unchanged.
void SetMatrixArray(RValue* result, const Matrix& m) {
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m[i];
    // The result still holds the -1 from Begin, which is let go before the array takes its place.
    ReleaseResult(result);
    RValue_CreateRealArray(result, 16, values);
}

// The 16 entries of a script array; false, reported in the built-in's name, when it is missing or
// of another length.
bool ReadMatrixArray(const RValue* v, const char* name, Matrix* out) {
    // The kind is tested before the pointer is looked at, since pArray is only meaningful for an
    // array value. An array value with no array behind it gets the same message as a number would.
    if (RValue_Kind(v) != VALUE_ARRAY || v->pArray == nullptr) {
        Error_Report("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    // The matrix must be flat. An array of four rows with four entries each has length 4 and is
    // refused here.
    if (v->pArray->length != 16) {
        Error_Report("%s() - must be 16 entries in array", name);
        return false;
    }
    // Entries are narrowed from double to float, so a script that stores 0.1 reads back about
    // 0.100000001. Since this runs after both checks, a refused array leaves the caller's matrix
    // unwritten.
    for (int i = 0; i < 16; ++i) (*out)[i] = float(RValue_ToReal(v->pArray->ElementAt(i)));
    return true;
}

QN_BUILTIN_HANDLER(F_CameraCreate) {
    SetReal(result, -1);
    // No camera has been made yet at this point, so a wrong count leaves nothing behind to
    // destroy.
    if (argc != 0) return Error_Report("camera_create() - doesn't take any arguments");
    SetReal(result, CameraManager_CreateCamera()->id);
}

// Makes a camera from a rectangle and up to six optional settings taken by position. To give a
// later one, a script must give all those before it: with 6 arguments the angle and target are
// set, while the speeds stay -1 and the borders 0.
QN_BUILTIN_HANDLER(F_CameraCreateView) {
    SetReal(result, -1);
    if (argc < 4) return Error_Report("camera_create_view() - must have at least 4 arguments");
    // The count is tested before the argument is read, so entries beyond argc are never touched.
    auto optional = [&](int i, double fallback) { return argc > i ? ReadReal(args, i) : fallback; };
    CCamera* c = CameraManager_CreateCamera();
    c->x = float(ReadReal(args, 0)), c->y = float(ReadReal(args, 1));
    c->width = float(ReadReal(args, 2)), c->height = float(ReadReal(args, 3));
    c->angle = float(optional(4, 0));
    // Read as an integer rather than through optional, since a target is an id; -1 means that the
    // camera follows nothing.
    c->target = argc > 5 ? ReadInt32(args, 5) : -1;
    c->speedX = float(optional(6, -1)), c->speedY = float(optional(7, -1));
    c->borderX = float(optional(8, 0)), c->borderY = float(optional(9, 0));
    // Done after the last field is set, so that the matrices match the rectangle and angle before
    // the script gets the id.
    Camera_RebuildView(c);
    SetReal(result, c->id);
}

// The id goes to the manager without a lookup here, and the script gets -1 whether or not a camera
// had that id.
QN_BUILTIN_HANDLER(F_CameraDestroy) {
    if (Begin(result, argc, 1, "camera_destroy")) CameraManager_DestroyCamera(ReadInt32(args, 0));
}

// An id that names no camera changes nothing, so drawing goes on with the matrices already in use.
QN_BUILTIN_HANDLER(F_CameraApply) {
    if (!Begin(result, argc, 1, "camera_apply")) return;
    if (CCamera* c = CameraArg(args)) Camera_ApplyMatrices(c);
}

QN_BUILTIN_HANDLER(F_CameraGetActive) {
    CCamera* c = CameraManager_GetActive();
    // Having no active camera is an ordinary state, answered with -1 rather than an error.
    SetReal(result, c != nullptr ? c->id : -1);
}

QN_BUILTIN_HANDLER(F_CameraGetDefault) {
    const int32_t id = Camera_GetDefaultID();
    // The default is kept as an id, which can outlive its camera, so it is looked up before it is
    // given out. If the default is 3 and camera 3 has been destroyed, the answer is -1, not 3.
    SetReal(result, CameraManager_FindCamera(id) != nullptr ? id : -1);
}

QN_BUILTIN_HANDLER(F_CameraSetDefault) {
    // Argument 0 is read below, so a call without arguments has to stop here.
    if (argc < 1) return;
    const int32_t id = ReadInt32(args, 0);
    // An id that names no camera is ignored and the former default stays in force.
    if (CameraManager_FindCamera(id) != nullptr) Camera_SetDefaultID(id);
}

// Shared body of the view and projection matrix setters; Set is the camera function that stores
// the matrix. The camera is looked up before the array is read, so a bad array given with an
// unknown camera is not reported.
template <void (*Set)(CCamera*, const Matrix&)>
void SetMatrixHandler(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!Begin(result, argc, 2, name)) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    Matrix m;
    if (!ReadMatrixArray(&args[1], name, &m)) return;
    // Pending changes to position, size or angle are worked into the matrices first, so that the
    // rebuild runs ahead of the script's own matrix and not over it.
    if (c->dirty) Camera_RebuildView(c);
    Set(c, m);
}

QN_BUILTIN_HANDLER(F_CameraSetViewMat) {
    SetMatrixHandler<Camera_SetViewMat>(result, argc, args, "camera_set_view_mat");
}
QN_BUILTIN_HANDLER(F_CameraSetProjMat) {
    SetMatrixHandler<Camera_SetProjMat>(result, argc, args, "camera_set_proj_mat");
}

// Shared body of the script setters. The argument is passed on as the value it is, without turning
// it into a number, because a script may be given as a method as well as by number.
template <void (*Set)(CCamera*, const RValue*)>
void SetScriptHandler(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!Begin(result, argc, 2, name)) return;
    if (CCamera* c = CameraArg(args)) Set(c, &args[1]);
}

QN_BUILTIN_HANDLER(F_CameraSetUpdateScript) {
    SetScriptHandler<Camera_SetUpdateScript>(result, argc, args, "camera_set_update_script");
}
QN_BUILTIN_HANDLER(F_CameraSetBeginScript) {
    SetScriptHandler<Camera_SetBeginScript>(result, argc, args, "camera_set_begin_script");
}
QN_BUILTIN_HANDLER(F_CameraSetEndScript) {
    SetScriptHandler<Camera_SetEndScript>(result, argc, args, "camera_set_end_script");
}

// A setter of one or two fields: (camera, a[, b]).
enum class Dirty { No, Yes };
// A and B are the camera fields to write, with B null for a setter of one field. The last
// parameter tells whether the matrices depend on those fields: position, size and angle mark the
// camera dirty, while speed and border do not.
template <float CCamera::*A, float CCamera::*B, Dirty marks>
void SetFields(RValue* result, int32_t argc, RValue* args, const char* name) {
    // The camera id counts too, so one field makes 2 arguments and two fields make 3.
    const int32_t expected = B == nullptr ? 2 : 3;
    if (!Begin(result, argc, expected, name)) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    c->*A = float(ReadReal(args, 1));
    // Settled at compile time: the one-field version has only two arguments and must not read a
    // third.
    if constexpr (B != nullptr) c->*B = float(ReadReal(args, 2));
    // Only the flag is set here. The matrices are rebuilt when a caller next needs them, so moving
    // and resizing a camera in a row costs one rebuild instead of two.
    if (marks == Dirty::Yes) c->dirty = true;
}

QN_BUILTIN_HANDLER(F_CameraSetViewPos) {
    SetFields<&CCamera::x, &CCamera::y, Dirty::Yes>(result, argc, args, "camera_set_view_pos");
}
QN_BUILTIN_HANDLER(F_CameraSetViewSize) {
    SetFields<&CCamera::width, &CCamera::height, Dirty::Yes>(result, argc, args, "camera_set_view_size");
}
QN_BUILTIN_HANDLER(F_CameraSetViewSpeed) {
    SetFields<&CCamera::speedX, &CCamera::speedY, Dirty::No>(result, argc, args, "camera_set_view_speed");
}
QN_BUILTIN_HANDLER(F_CameraSetViewBorder) {
    SetFields<&CCamera::borderX, &CCamera::borderY, Dirty::No>(result, argc, args, "camera_set_view_border");
}
QN_BUILTIN_HANDLER(F_CameraSetViewAngle) {
    SetFields<&CCamera::angle, nullptr, Dirty::Yes>(result, argc, args, "camera_set_view_angle");
}

QN_BUILTIN_HANDLER(F_CameraSetViewTarget) {
    if (!Begin(result, argc, 2, "camera_set_view_target")) return;
    // The target is stored as given, without checking that such an instance or object exists. The
    // matrices don't depend on it, so the camera isn't marked dirty.
    if (CCamera* c = CameraArg(args)) c->target = ReadInt32(args, 1);
}

QN_BUILTIN_HANDLER(F_CameraGetViewMat) {
    if (!Begin(result, argc, 1, "camera_get_view_mat")) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    // Without this, a script that calls camera_set_view_pos and then reads the matrix would get
    // the one from before the move.
    if (c->dirty) Camera_RebuildView(c);
    SetMatrixArray(result, c->view);
}

QN_BUILTIN_HANDLER(F_CameraGetProjMat) {
    if (!Begin(result, argc, 1, "camera_get_proj_mat")) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    if (c->dirty) Camera_RebuildView(c);
    // Gives the projection as Camera_DeviceProjection returns it, not the stored field, so the
    // entries need not equal those handed to camera_set_proj_mat.
    SetMatrixArray(result, Camera_DeviceProjection(c));
}

// The camera keeps its own script value, so the result gets it through RValue_Assign. SetValue
// would be wrong here, as it takes the value over and both would then own it.
template <RValue CCamera::*Script>
void GetScript(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!Begin(result, argc, 1, name)) return;
    if (CCamera* c = CameraArg(args)) RValue_Assign(result, &(c->*Script));
}

QN_BUILTIN_HANDLER(F_CameraGetUpdateScript) {
    GetScript<&CCamera::updateScript>(result, argc, args, "camera_get_update_script");
}
QN_BUILTIN_HANDLER(F_CameraGetBeginScript) {
    GetScript<&CCamera::beginScript>(result, argc, args, "camera_get_begin_script");
}
QN_BUILTIN_HANDLER(F_CameraGetEndScript) {
    GetScript<&CCamera::endScript>(result, argc, args, "camera_get_end_script");
}

// Reads one number straight from the camera. No rebuild is needed even when the camera is dirty,
// because the matrices follow from these fields and not the other way round.
template <float CCamera::*Field>
void GetField(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!Begin(result, argc, 1, name)) return;
    if (CCamera* c = CameraArg(args)) SetReal(result, c->*Field);
}

QN_BUILTIN_HANDLER(F_CameraGetViewX) { GetField<&CCamera::x>(result, argc, args, "camera_get_view_x"); }
QN_BUILTIN_HANDLER(F_CameraGetViewY) { GetField<&CCamera::y>(result, argc, args, "camera_get_view_y"); }
QN_BUILTIN_HANDLER(F_CameraGetViewWidth) { GetField<&CCamera::width>(result, argc, args, "camera_get_view_width"); }
QN_BUILTIN_HANDLER(F_CameraGetViewHeight) { GetField<&CCamera::height>(result, argc, args, "camera_get_view_height"); }
QN_BUILTIN_HANDLER(F_CameraGetViewSpeedX) { GetField<&CCamera::speedX>(result, argc, args, "camera_get_view_speed_x"); }
QN_BUILTIN_HANDLER(F_CameraGetViewSpeedY) { GetField<&CCamera::speedY>(result, argc, args, "camera_get_view_speed_y"); }
QN_BUILTIN_HANDLER(F_CameraGetViewBorderX) {
    GetField<&CCamera::borderX>(result, argc, args, "camera_get_view_border_x");
}
QN_BUILTIN_HANDLER(F_CameraGetViewBorderY) {
    GetField<&CCamera::borderY>(result, argc, args, "camera_get_view_border_y");
}
QN_BUILTIN_HANDLER(F_CameraGetViewAngle) { GetField<&CCamera::angle>(result, argc, args, "camera_get_view_angle"); }

// Answers with two kinds of value: a plain negative number when there is no target, and an
// instance reference otherwise. A script can therefore compare the answer with -1.
QN_BUILTIN_HANDLER(F_CameraGetViewTarget) {
    if (!Begin(result, argc, 1, "camera_get_view_target")) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    // Negative targets must leave before the tag is added: -1 as 32 unsigned bits would fill the
    // whole lower half and look like an id.
    if (c->target < 0) return SetReal(result, c->target);
    RValue ref = RValue_MakeUndefined();
    // The id takes the lower 32 bits and the tag the upper ones. Target 100001, which is 0x186A1,
    // gives 0x7FF80000000186A1.
    ref.v64 = int64_t(INSTANCE_REF_TAG | uint32_t(c->target));
    ref.kind = VALUE_REF;
    SetValue(result, ref);
}

// view_get_<field>(view) and view_set_<field>(view, value) go through the view variables.
template <ViewField field>
void ViewGet(RValue* result, ZKObjectBase* self, RValue* args) {
    // Starts as undefined, so that is what the script gets if View_Get leaves the value unwritten,
    // for instance.
    RValue value = RValue_MakeUndefined();
    View_Get(field, self, ReadInt32(args, 0), &value);
    // The value is moved into the result, not copied, so it must not be released here.
    SetValue(result, value);
}
template <ViewField field>
void ViewSet(ZKObjectBase* self, RValue* args) {
    // Each field is passed as a real, including camera ids, surface ids and the visible flag; any
    // narrowing is left to View_Set.
    RValue value = RValue_MakeReal(ReadReal(args, 1));
    View_Set(field, self, ReadInt32(args, 0), &value);
}

// The handlers below differ only in the field, fixed at compile time. The setters leave the result
// alone.
QN_BUILTIN_HANDLER(F_ViewGetCamera) { ViewGet<ViewField::Camera>(result, self, args); }
QN_BUILTIN_HANDLER(F_ViewSetCamera) { ViewSet<ViewField::Camera>(self, args); }
QN_BUILTIN_HANDLER(F_ViewGetVisible) { ViewGet<ViewField::Visible>(result, self, args); }
QN_BUILTIN_HANDLER(F_ViewSetVisible) { ViewSet<ViewField::Visible>(self, args); }
QN_BUILTIN_HANDLER(F_ViewGetXPort) { ViewGet<ViewField::XPort>(result, self, args); }
QN_BUILTIN_HANDLER(F_ViewSetXPort) { ViewSet<ViewField::XPort>(self, args); }
QN_BUILTIN_HANDLER(F_ViewGetYPort) { ViewGet<ViewField::YPort>(result, self, args); }
QN_BUILTIN_HANDLER(F_ViewSetYPort) { ViewSet<ViewField::YPort>(self, args); }
QN_BUILTIN_HANDLER(F_ViewGetWPort) { ViewGet<ViewField::WPort>(result, self, args); }
QN_BUILTIN_HANDLER(F_ViewSetWPort) { ViewSet<ViewField::WPort>(self, args); }
QN_BUILTIN_HANDLER(F_ViewGetHPort) { ViewGet<ViewField::HPort>(result, self, args); }
QN_BUILTIN_HANDLER(F_ViewSetHPort) { ViewSet<ViewField::HPort>(self, args); }
QN_BUILTIN_HANDLER(F_ViewGetSurfaceId) { ViewGet<ViewField::SurfaceId>(result, self, args); }
QN_BUILTIN_HANDLER(F_ViewSetSurfaceId) { ViewSet<ViewField::SurfaceId>(self, args); }

// ---- the mouse through the views ----

QN_BUILTIN_HANDLER(F_WindowMouseGetX) { SetReal(result, Input_GetTouchWindowX(0)); }
// The position of device 0 as the input layer has it, without the view mapping that the next two
// handlers apply.
QN_BUILTIN_HANDLER(F_WindowMouseGetY) { SetReal(result, Input_GetTouchWindowY(0)); }
// A call without arguments means view 0. A view that cannot map the point, such as one without an
// active mapping, gives 0.
QN_BUILTIN_HANDLER(F_WindowViewMouseGetX) {
    SetReal(result, Window_ViewMouseX(argc > 0 ? RValue_ToInt32(&args[0]) : 0));
}
QN_BUILTIN_HANDLER(F_WindowViewMouseGetY) {
    SetReal(result, Window_ViewMouseY(argc > 0 ? RValue_ToInt32(&args[0]) : 0));
}

// The system cursor in screen pixels; 0 without a window.
QN_BUILTIN_HANDLER(F_DisplayMouseGetX) {
    int32_t x = 0, y = 0;
    // The call delivers both coordinates together, so each of the two handlers asks for the pair
    // and drops the half it doesn't need.
    if (const window::Window* w = Window_Get()) w->CursorScreenPosition(&x, &y);
    SetReal(result, x);
}
QN_BUILTIN_HANDLER(F_DisplayMouseGetY) {
    int32_t x = 0, y = 0;
    if (const window::Window* w = Window_Get()) w->CursorScreenPosition(&x, &y);
    SetReal(result, y);
}

// Each row holds the script name, the handler, an argument count, the signature and a short
// description. For camera_create_view the count of 4 is the minimum, with the optional arguments
// in square brackets. A renamed row needs the same change in the name its handler reports errors
// under.
constexpr BuiltinRow CAMERA_ROWS[] = {
    // The view functions that read the mouse through the views.
    {"window_mouse_get_x", F_WindowMouseGetX, 0, "-> real", "the mouse's x in the window"},
    {"window_mouse_get_y", F_WindowMouseGetY, 0, "-> real", "the mouse's y in the window"},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1, "view -> real", "the mouse's x in the room, through a view"},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1, "view -> real", "the mouse's y in the room, through a view"},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0, "-> real", "the mouse's x on the screen"},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0, "-> real", "the mouse's y on the screen"},
    {"camera_create", F_CameraCreate, 0, "-> real", "a new camera's id"},
    {"camera_create_view", F_CameraCreateView, 4, "x, y, width, height, [angle], [target], [xspeed], [yspeed], [xborder], [yborder] -> real",
     "a new camera looking at a part of the room, following a target if given"},
    {"camera_destroy", F_CameraDestroy, 1, "camera -> none", "frees a camera"},
    {"camera_apply", F_CameraApply, 1, "camera -> none", "draws what follows through a camera's view and projection"},
    {"camera_get_active", F_CameraGetActive, 0, "-> real", "the camera drawing uses now (-1 when none)"},
    {"camera_get_default", F_CameraGetDefault, 0, "-> real",
     "the camera the room's views use unless told otherwise (-1 when none)"},
    {"camera_set_default", F_CameraSetDefault, 1, "camera -> none",
     "makes a camera the one views use unless told otherwise"},
    {"camera_set_view_mat", F_CameraSetViewMat, 2, "camera, matrix -> none", "sets a camera's view matrix"},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2, "camera, matrix -> none", "sets a camera's projection matrix"},
    {"camera_set_update_script", F_CameraSetUpdateScript, 2, "camera, script -> none",
     "sets what runs for a camera each frame before it is drawn"},
    {"camera_set_begin_script", F_CameraSetBeginScript, 2, "camera, script -> none",
     "sets what runs as a camera starts drawing a view"},
    {"camera_set_end_script", F_CameraSetEndScript, 2, "camera, script -> none",
     "sets what runs as a camera ends drawing a view"},
    {"camera_set_view_pos", F_CameraSetViewPos, 3, "camera, x, y -> none", "moves a camera's view in the room"},
    {"camera_set_view_size", F_CameraSetViewSize, 3, "camera, width, height -> none",
     "sizes a camera's view of the room"},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3, "camera, xspeed, yspeed -> none",
     "sets how fast a camera follows its target (-1: at once)"},
    {"camera_set_view_border", F_CameraSetViewBorder, 3, "camera, xborder, yborder -> none",
     "sets how near its edge a camera's target may come"},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2, "camera, angle -> none", "turns a camera's view"},
    {"camera_set_view_target", F_CameraSetViewTarget, 2, "camera, target -> none",
     "sets the instance or object a camera follows (-1: none)"},
    {"camera_get_view_mat", F_CameraGetViewMat, 1, "camera -> array", "a camera's view matrix"},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1, "camera -> array", "a camera's projection matrix"},
    {"camera_get_update_script", F_CameraGetUpdateScript, 1, "camera -> any", "what runs for a camera each frame"},
    {"camera_get_begin_script", F_CameraGetBeginScript, 1, "camera -> any", "what runs as a camera starts drawing"},
    {"camera_get_end_script", F_CameraGetEndScript, 1, "camera -> any", "what runs as a camera ends drawing"},
    {"camera_get_view_x", F_CameraGetViewX, 1, "camera -> real", "the x of a camera's view in the room"},
    {"camera_get_view_y", F_CameraGetViewY, 1, "camera -> real", "the y of a camera's view in the room"},
    {"camera_get_view_width", F_CameraGetViewWidth, 1, "camera -> real", "the width of a camera's view"},
    {"camera_get_view_height", F_CameraGetViewHeight, 1, "camera -> real", "the height of a camera's view"},
    {"camera_get_view_speed_x", F_CameraGetViewSpeedX, 1, "camera -> real",
     "how fast a camera follows its target across"},
    {"camera_get_view_speed_y", F_CameraGetViewSpeedY, 1, "camera -> real",
     "how fast a camera follows its target down"},
    {"camera_get_view_border_x", F_CameraGetViewBorderX, 1, "camera -> real",
     "how near its side edges a camera's target may come"},
    {"camera_get_view_border_y", F_CameraGetViewBorderY, 1, "camera -> real",
     "how near its top and bottom a camera's target may come"},
    {"camera_get_view_angle", F_CameraGetViewAngle, 1, "camera -> real", "the angle of a camera's view"},
    {"camera_get_view_target", F_CameraGetViewTarget, 1, "camera -> ref|real",
     "the instance or object a camera follows"},
    {"view_get_camera", F_ViewGetCamera, 1, "view -> real", "the camera of one of the room's views"},
    {"view_get_visible", F_ViewGetVisible, 1, "view -> real", "1 when one of the room's views is shown, else 0"},
    {"view_get_xport", F_ViewGetXPort, 1, "view -> real", "the x of a view's port on the window"},
    {"view_get_yport", F_ViewGetYPort, 1, "view -> real", "the y of a view's port on the window"},
    {"view_get_wport", F_ViewGetWPort, 1, "view -> real", "the width of a view's port on the window"},
    {"view_get_hport", F_ViewGetHPort, 1, "view -> real", "the height of a view's port on the window"},
    {"view_get_surface_id", F_ViewGetSurfaceId, 1, "view -> real", "the surface a view draws onto (-1: the window)"},
    {"view_set_camera", F_ViewSetCamera, 2, "view, camera -> none", "gives one of the room's views a camera"},
    {"view_set_visible", F_ViewSetVisible, 2, "view, visible -> none", "shows or hides one of the room's views"},
    {"view_set_xport", F_ViewSetXPort, 2, "view, x -> none", "sets the x of a view's port on the window"},
    {"view_set_yport", F_ViewSetYPort, 2, "view, y -> none", "sets the y of a view's port on the window"},
    {"view_set_wport", F_ViewSetWPort, 2, "view, width -> none", "sets the width of a view's port on the window"},
    {"view_set_hport", F_ViewSetHPort, 2, "view, height -> none", "sets the height of a view's port on the window"},
    {"view_set_surface_id", F_ViewSetSurfaceId, 2, "view, surface -> none",
     "makes a view draw onto a surface (-1: the window)"},
};

}  // namespace

// The handlers and the table are private to this unit, so this call is what makes them reachable
// from scripts.
void Camera_RegisterBuiltins() { RegisterBuiltins(CAMERA_ROWS); }
