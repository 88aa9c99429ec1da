// The view_* built-in variables: arrays indexed by view number over the current room's eight views
// (any index outside 0..7, a negative one included, means view 0), plus view_enabled and
// view_current. Without a room the getters give -1 (view_camera 0) and the setters do nothing.
// Written values are read as numbers and rounded to the nearest integer, ties to even, where the
// field is an integer; no setter reports an error.
#pragma once

#include <cstdint>

class ZKObjectBase;
struct RValue;

enum class ViewField {
    Visible, XView, YView, WView, HView, XPort, YPort, WPort, HPort, Angle, HBorder, VBorder, HSpeed, VSpeed,
    Object, SurfaceId, Camera,
};

bool View_Get(ViewField field, ZKObjectBase* instance, int32_t index, RValue* result);
bool View_Set(ViewField field, ZKObjectBase* instance, int32_t index, RValue* value);

// The view being updated or drawn (view_current); the frame drawing sets it.
int32_t View_Current();
void View_SetCurrent(int32_t view);

void View_RegisterBuiltInVariables();
