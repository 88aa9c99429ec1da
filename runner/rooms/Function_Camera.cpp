// The camera_* built-ins and view_get_* / view_set_*. Every camera handler answers -1 unless it
// finds its camera; an id that names no camera is no error.
#include "runner/rooms/Function_Camera.h"

#include "runner/rooms/Camera_Manager.h"
#include "runner/rooms/View_Mapping.h"
#include "runner/rooms/View_Variables.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

// The common signature of the built-ins here. The second instance is unnamed because no handler
// uses it; self is named because the view_* handlers pass it on, while the camera handlers discard
// it.
#define QN_CAMERA_HANDLER(name) void name(RValue* result, ZKObjectBase* self, ZKObjectBase*, int32_t argc, RValue* args)

// Combined with a 32-bit instance id to make the payload of a reference value. Its low 32 bits are
// zero, so the id keeps all of its bits.
constexpr uint64_t INSTANCE_REF_TAG = 0x7FF8000000000000ull;

// Releases what the result held before overwriting it, so a handler may call this more than once,
// as those do that start with -1 and then store their answer. The value must not depend on what
// the result held, since that is gone by the time of the copy.
void SetResult(RValue* result, const RValue& value) {
    RValue_Free(result);
    *result = value;
}

// The result -1, then the count check; false when the handler must stop.
bool Begin(RValue* result, int32_t argc, int32_t expected, const char* name) {
    // Stored before the check, so that each later early return, on a wrong count, a missing camera
    // or a bad array, already leaves -1 behind.
    SetResult(result, RValue_MakeReal(-1));
    if (argc == expected) return true;
    Error_Report("%s() - wrong number of arguments", name);
    return false;
}

// Null when the id in argument 0 names no camera, so callers test it before use. Argument 0 is
// read without a check here; callers run Begin first to be sure that it exists.
CCamera* CameraArg(const RValue* args) { return CameraManager_FindCamera(ZKGetInt32(args, 0)); }

// Replaces the result with a real array of the 16 matrix entries in index order, each widened to
// double. The -1 stored by Begin is released just before the array is created in its place.
void SetMatrixArray(RValue* result, const Matrix& m) {
    double values[16];
    for (int i = 0; i < 16; ++i) values[i] = m[i];
    RValue_Free(result);
    RValue_CreateRealArray(result, 16, values);
}

// The 16 entries of a script array; false, reported in the built-in's name, when it is missing or
// of another length.
bool ReadMatrixArray(const RValue* v, const char* name, Matrix* out) {
    // The kind is tested first because pArray means something only for an array value.
    if (RValue_Kind(v) != VALUE_ARRAY || v->pArray == nullptr) {
        Error_Report("%s() - array invalid (has it been created properly?)", name);
        return false;
    }
    if (v->pArray->length != 16) {
        Error_Report("%s() - must be 16 entries in array", name);
        return false;
    }
    // Both checks come before the first write, so a refused array leaves *out untouched. Entries
    // are converted to real one by one and narrowed to float.
    for (int i = 0; i < 16; ++i) (*out)[i] = float(RValue_ToReal(v->pArray->ElementAt(i)));
    return true;
}

QN_CAMERA_HANDLER(F_CameraCreate) {
    (void)self, (void)args;
    // Begin is not used here because the message for a wrong count is a different one; the -1 is
    // stored first all the same.
    SetResult(result, RValue_MakeReal(-1));
    if (argc != 0) return Error_Report("camera_create() - doesn't take any arguments");
    SetResult(result, RValue_MakeReal(CameraManager_CreateCamera()->id));
}

QN_CAMERA_HANDLER(F_CameraCreateView) {
    (void)self;
    SetResult(result, RValue_MakeReal(-1));
    // Four is the minimum, not the exact count: position and size are required and the rest have
    // defaults. Arguments past the tenth are not read.
    if (argc < 4) return Error_Report("camera_create_view() - must have at least 4 arguments");
    // Reads argument i only if the caller passed it. With six arguments, angle and target are
    // taken from indices 4 and 5, while both speeds fall back to -1 and both borders to 0.
    auto optional = [&](int i, double fallback) { return argc > i ? ZKGetReal(args, i) : fallback; };
    CCamera* c = CameraManager_CreateCamera();
    c->x = float(ZKGetReal(args, 0)), c->y = float(ZKGetReal(args, 1));
    c->width = float(ZKGetReal(args, 2)), c->height = float(ZKGetReal(args, 3));
    c->angle = float(optional(4, 0));
    // Read as an integer id, not through the helper, which yields a double. -1 stands in when it
    // is left out.
    c->target = argc > 5 ? ZKGetInt32(args, 5) : -1;
    c->speedX = float(optional(6, -1)), c->speedY = float(optional(7, -1));
    c->borderX = float(optional(8, 0)), c->borderY = float(optional(9, 0));
    // Must follow the field writes above, so that the view is built from the finished set of
    // values and not from those the new camera started with.
    Camera_RebuildView(c);
    SetResult(result, RValue_MakeReal(c->id));
}

QN_CAMERA_HANDLER(F_CameraDestroy) {
    (void)self;
    // The id goes to the manager without a lookup here, and the answer is -1 whether or not a
    // camera was destroyed.
    if (Begin(result, argc, 1, "camera_destroy")) CameraManager_DestroyCamera(ZKGetInt32(args, 0));
}

QN_CAMERA_HANDLER(F_CameraApply) {
    (void)self;
    if (!Begin(result, argc, 1, "camera_apply")) return;
    // Applies the matrices for an existing camera; the answer stays -1 in both cases.
    if (CCamera* c = CameraArg(args)) Camera_ApplyMatrices(c);
}

QN_CAMERA_HANDLER(F_CameraGetActive) {
    (void)self, (void)argc, (void)args;
    // The argument count is not checked. Null means that no camera is active, and the script then
    // gets -1.
    CCamera* c = CameraManager_GetActive();
    SetResult(result, RValue_MakeReal(c != nullptr ? c->id : -1));
}

QN_CAMERA_HANDLER(F_CameraGetDefault) {
    (void)self, (void)argc, (void)args;
    // The stored default id is looked up before it is returned, so an id whose camera no longer
    // exists is answered as -1.
    const int32_t id = Camera_GetDefaultID();
    SetResult(result, RValue_MakeReal(CameraManager_FindCamera(id) != nullptr ? id : -1));
}

QN_CAMERA_HANDLER(F_CameraSetDefault) {
    (void)self, (void)result;
    // Too few arguments end the call silently, and the result is not written on any path through
    // this handler.
    if (argc < 1) return;
    const int32_t id = ZKGetInt32(args, 0);
    // Only an id that names a camera at this moment is accepted; any other leaves the previous
    // default in place.
    if (CameraManager_FindCamera(id) != nullptr) Camera_SetDefaultID(id);
}

// The shared body of the two matrix setters. The function that stores the matrix is a template
// argument, so the handlers differ only in that function and in the name used for messages.
template <void (*Set)(CCamera*, const Matrix&)>
void SetMatrixHandler(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!Begin(result, argc, 2, name)) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    Matrix m;
    // The array is read before the camera is touched, so a bad array changes nothing and the
    // answer stays -1.
    if (!ReadMatrixArray(&args[1], name, &m)) return;
    // A rebuild still pending from changed fields is done before the matrix goes in. Left for
    // later, say for the next camera_get_view_mat, it would run after the matrix was set and could
    // replace it.
    if (c->dirty) Camera_RebuildView(c);
    Set(c, m);
}

QN_CAMERA_HANDLER(F_CameraSetViewMat) {
    (void)self;
    SetMatrixHandler<Camera_SetViewMat>(result, argc, args, "camera_set_view_mat");
}
QN_CAMERA_HANDLER(F_CameraSetProjMat) {
    (void)self;
    SetMatrixHandler<Camera_SetProjMat>(result, argc, args, "camera_set_proj_mat");
}

// The shared body of the three script setters. The script value is handed over as it came, with no
// check of its kind here.
template <void (*Set)(CCamera*, const RValue*)>
void SetScriptHandler(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!Begin(result, argc, 2, name)) return;
    if (CCamera* c = CameraArg(args)) Set(c, &args[1]);
}

QN_CAMERA_HANDLER(F_CameraSetUpdateScript) {
    (void)self;
    SetScriptHandler<Camera_SetUpdateScript>(result, argc, args, "camera_set_update_script");
}
QN_CAMERA_HANDLER(F_CameraSetBeginScript) {
    (void)self;
    SetScriptHandler<Camera_SetBeginScript>(result, argc, args, "camera_set_begin_script");
}
QN_CAMERA_HANDLER(F_CameraSetEndScript) {
    (void)self;
    SetScriptHandler<Camera_SetEndScript>(result, argc, args, "camera_set_end_script");
}

// A setter of one or two fields: (camera, a[, b]).
enum class Dirty { No, Yes };
// A and B are pointers to the fields to write, and a null B makes a one-field setter. marks tells
// whether the change makes the matrices stale.
template <float CCamera::*A, float CCamera::*B, Dirty marks>
void SetFields(RValue* result, int32_t argc, RValue* args, const char* name) {
    // The camera counts as an argument: an angle setter expects 2, a position setter 3.
    const int32_t expected = B == nullptr ? 2 : 3;
    if (!Begin(result, argc, expected, name)) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    c->*A = float(ZKGetReal(args, 1));
    // Left out at compile time when B is null, since such a call has no third argument to read and
    // no second field to write.
    if constexpr (B != nullptr) c->*B = float(ZKGetReal(args, 2));
    // The flag only defers the work. The matrix getters and setters here rebuild when they find it
    // set, so several changes in a row cost one rebuild.
    if (marks == Dirty::Yes) c->dirty = true;
}

QN_CAMERA_HANDLER(F_CameraSetViewPos) {
    (void)self;
    SetFields<&CCamera::x, &CCamera::y, Dirty::Yes>(result, argc, args, "camera_set_view_pos");
}
QN_CAMERA_HANDLER(F_CameraSetViewSize) {
    (void)self;
    SetFields<&CCamera::width, &CCamera::height, Dirty::Yes>(result, argc, args, "camera_set_view_size");
}
// Speed and border are stored without marking the camera, unlike position, size and angle.
QN_CAMERA_HANDLER(F_CameraSetViewSpeed) {
    (void)self;
    SetFields<&CCamera::speedX, &CCamera::speedY, Dirty::No>(result, argc, args, "camera_set_view_speed");
}
QN_CAMERA_HANDLER(F_CameraSetViewBorder) {
    (void)self;
    SetFields<&CCamera::borderX, &CCamera::borderY, Dirty::No>(result, argc, args, "camera_set_view_border");
}
QN_CAMERA_HANDLER(F_CameraSetViewAngle) {
    (void)self;
    SetFields<&CCamera::angle, nullptr, Dirty::Yes>(result, argc, args, "camera_set_view_angle");
}

QN_CAMERA_HANDLER(F_CameraSetViewTarget) {
    (void)self;
    if (!Begin(result, argc, 2, "camera_set_view_target")) return;
    // The target is stored as given, without a check that such an instance exists, and the
    // matrices are not marked stale.
    if (CCamera* c = CameraArg(args)) c->target = ZKGetInt32(args, 1);
}

QN_CAMERA_HANDLER(F_CameraGetViewMat) {
    (void)self;
    if (!Begin(result, argc, 1, "camera_get_view_mat")) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    // Brings the matrix up to date with fields set since the last rebuild; without this the script
    // would read the old view.
    if (c->dirty) Camera_RebuildView(c);
    SetMatrixArray(result, c->view);
}

QN_CAMERA_HANDLER(F_CameraGetProjMat) {
    (void)self;
    if (!Begin(result, argc, 1, "camera_get_proj_mat")) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    if (c->dirty) Camera_RebuildView(c);
    // The projection is obtained from Camera_DeviceProjection, whereas the view getter reads its
    // matrix straight from the camera. The rebuild must come first here too.
    SetMatrixArray(result, Camera_DeviceProjection(c));
}

// The shared body of the script getters. The camera keeps its own value, so the result is filled
// through RValue_Assign and not by the plain struct copy that SetResult makes.
template <RValue CCamera::*Script>
void GetScript(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!Begin(result, argc, 1, name)) return;
    if (CCamera* c = CameraArg(args)) RValue_Assign(result, &(c->*Script));
}

QN_CAMERA_HANDLER(F_CameraGetUpdateScript) {
    (void)self;
    GetScript<&CCamera::updateScript>(result, argc, args, "camera_get_update_script");
}
QN_CAMERA_HANDLER(F_CameraGetBeginScript) {
    (void)self;
    GetScript<&CCamera::beginScript>(result, argc, args, "camera_get_begin_script");
}
QN_CAMERA_HANDLER(F_CameraGetEndScript) {
    (void)self;
    GetScript<&CCamera::endScript>(result, argc, args, "camera_get_end_script");
}

// The shared body of the single-field getters. A missing camera answers -1, which a script cannot
// tell from a field that really holds -1, such as an x of -1.
template <float CCamera::*Field>
void GetField(RValue* result, int32_t argc, RValue* args, const char* name) {
    if (!Begin(result, argc, 1, name)) return;
    if (CCamera* c = CameraArg(args)) SetResult(result, RValue_MakeReal(c->*Field));
}

// Defines a whole handler from its name, the field it reads and the name for messages; the macro
// is dropped again after its last use.
#define QN_CAMERA_GETTER(handler, field, name)                 \
    QN_CAMERA_HANDLER(handler) {                               \
        (void)self;                                            \
        GetField<&CCamera::field>(result, argc, args, name);   \
    }
QN_CAMERA_GETTER(F_CameraGetViewX, x, "camera_get_view_x")
QN_CAMERA_GETTER(F_CameraGetViewY, y, "camera_get_view_y")
QN_CAMERA_GETTER(F_CameraGetViewWidth, width, "camera_get_view_width")
QN_CAMERA_GETTER(F_CameraGetViewHeight, height, "camera_get_view_height")
QN_CAMERA_GETTER(F_CameraGetViewSpeedX, speedX, "camera_get_view_speed_x")
QN_CAMERA_GETTER(F_CameraGetViewSpeedY, speedY, "camera_get_view_speed_y")
QN_CAMERA_GETTER(F_CameraGetViewBorderX, borderX, "camera_get_view_border_x")
QN_CAMERA_GETTER(F_CameraGetViewBorderY, borderY, "camera_get_view_border_y")
QN_CAMERA_GETTER(F_CameraGetViewAngle, angle, "camera_get_view_angle")
#undef QN_CAMERA_GETTER

QN_CAMERA_HANDLER(F_CameraGetViewTarget) {
    (void)self;
    if (!Begin(result, argc, 1, "camera_get_view_target")) return;
    CCamera* c = CameraArg(args);
    if (c == nullptr) return;
    // A negative target is no instance id and goes back as a plain real; others are returned as
    // instance references.
    if (c->target < 0) return SetResult(result, RValue_MakeReal(c->target));
    RValue ref = RValue_MakeUndefined();
    // The cast to unsigned keeps the id in the low 32 bits, so the tag above stays intact: target
    // 100005 (0x186A5) gives 0x7FF80000000186A5.
    ref.v64 = int64_t(INSTANCE_REF_TAG | uint32_t(c->target));
    ref.kind = VALUE_REF;
    SetResult(result, ref);
}

// view_get_<field>(view) and view_set_<field>(view, value) go through the view variables.
template <ViewField field>
void ViewGet(RValue* result, ZKObjectBase* self, int32_t argc, RValue* args) {
    (void)argc;
    // The field is read into a local that starts as undefined, and the result is replaced only
    // afterwards. Neither view template checks the argument count itself.
    RValue value = RValue_MakeUndefined();
    View_Get(field, self, ZKGetInt32(args, 0), &value);
    SetResult(result, value);
}
template <ViewField field>
void ViewSet(RValue* result, ZKObjectBase* self, int32_t argc, RValue* args) {
    (void)argc, (void)result;
    // The new value is converted to a real before View_Set sees it, whichever field is set. The
    // result is left as it was.
    RValue value = RValue_MakeReal(ZKGetReal(args, 1));
    View_Set(field, self, ZKGetInt32(args, 0), &value);
}

// Defines a getter and a setter for one field together, so the two cannot end up on different
// fields.
#define QN_VIEW_PAIR(getName, setName, field)                                            \
    QN_CAMERA_HANDLER(getName) { ViewGet<field>(result, self, argc, args); }             \
    QN_CAMERA_HANDLER(setName) { ViewSet<field>(result, self, argc, args); }
QN_VIEW_PAIR(F_ViewGetCamera, F_ViewSetCamera, ViewField::Camera)
QN_VIEW_PAIR(F_ViewGetVisible, F_ViewSetVisible, ViewField::Visible)
QN_VIEW_PAIR(F_ViewGetXPort, F_ViewSetXPort, ViewField::XPort)
QN_VIEW_PAIR(F_ViewGetYPort, F_ViewSetYPort, ViewField::YPort)
QN_VIEW_PAIR(F_ViewGetWPort, F_ViewSetWPort, ViewField::WPort)
QN_VIEW_PAIR(F_ViewGetHPort, F_ViewSetHPort, ViewField::HPort)
QN_VIEW_PAIR(F_ViewGetSurfaceId, F_ViewSetSurfaceId, ViewField::SurfaceId)
#undef QN_VIEW_PAIR

}  // namespace

void Camera_RegisterBuiltins() {
    // The view functions that read the mouse through the views.
    ViewMapping_RegisterBuiltins();
    // The last number matches the argument count that each camera handler checks for itself. For
    // camera_create_view it is the minimum, as that handler reads up to ten.
    Function_Add("camera_create", F_CameraCreate, 0);
    Function_Add("camera_create_view", F_CameraCreateView, 4);
    Function_Add("camera_destroy", F_CameraDestroy, 1);
    Function_Add("camera_apply", F_CameraApply, 1);
    Function_Add("camera_get_active", F_CameraGetActive, 0);
    Function_Add("camera_get_default", F_CameraGetDefault, 0);
    Function_Add("camera_set_default", F_CameraSetDefault, 1);
    Function_Add("camera_set_view_mat", F_CameraSetViewMat, 2);
    Function_Add("camera_set_proj_mat", F_CameraSetProjMat, 2);
    Function_Add("camera_set_update_script", F_CameraSetUpdateScript, 2);
    Function_Add("camera_set_begin_script", F_CameraSetBeginScript, 2);
    Function_Add("camera_set_end_script", F_CameraSetEndScript, 2);
    Function_Add("camera_set_view_pos", F_CameraSetViewPos, 3);
    Function_Add("camera_set_view_size", F_CameraSetViewSize, 3);
    Function_Add("camera_set_view_speed", F_CameraSetViewSpeed, 3);
    Function_Add("camera_set_view_border", F_CameraSetViewBorder, 3);
    Function_Add("camera_set_view_angle", F_CameraSetViewAngle, 2);
    Function_Add("camera_set_view_target", F_CameraSetViewTarget, 2);
    Function_Add("camera_get_view_mat", F_CameraGetViewMat, 1);
    Function_Add("camera_get_proj_mat", F_CameraGetProjMat, 1);
    Function_Add("camera_get_update_script", F_CameraGetUpdateScript, 1);
    Function_Add("camera_get_begin_script", F_CameraGetBeginScript, 1);
    Function_Add("camera_get_end_script", F_CameraGetEndScript, 1);
    Function_Add("camera_get_view_x", F_CameraGetViewX, 1);
    Function_Add("camera_get_view_y", F_CameraGetViewY, 1);
    Function_Add("camera_get_view_width", F_CameraGetViewWidth, 1);
    Function_Add("camera_get_view_height", F_CameraGetViewHeight, 1);
    Function_Add("camera_get_view_speed_x", F_CameraGetViewSpeedX, 1);
    Function_Add("camera_get_view_speed_y", F_CameraGetViewSpeedY, 1);
    Function_Add("camera_get_view_border_x", F_CameraGetViewBorderX, 1);
    Function_Add("camera_get_view_border_y", F_CameraGetViewBorderY, 1);
    Function_Add("camera_get_view_angle", F_CameraGetViewAngle, 1);
    Function_Add("camera_get_view_target", F_CameraGetViewTarget, 1);
    Function_Add("view_get_camera", F_ViewGetCamera, 1);
    Function_Add("view_get_visible", F_ViewGetVisible, 1);
    Function_Add("view_get_xport", F_ViewGetXPort, 1);
    Function_Add("view_get_yport", F_ViewGetYPort, 1);
    Function_Add("view_get_wport", F_ViewGetWPort, 1);
    Function_Add("view_get_hport", F_ViewGetHPort, 1);
    Function_Add("view_get_surface_id", F_ViewGetSurfaceId, 1);
    Function_Add("view_set_camera", F_ViewSetCamera, 2);
    Function_Add("view_set_visible", F_ViewSetVisible, 2);
    Function_Add("view_set_xport", F_ViewSetXPort, 2);
    Function_Add("view_set_yport", F_ViewSetYPort, 2);
    Function_Add("view_set_wport", F_ViewSetWPort, 2);
    Function_Add("view_set_hport", F_ViewSetHPort, 2);
    Function_Add("view_set_surface_id", F_ViewSetSurfaceId, 2);
}
