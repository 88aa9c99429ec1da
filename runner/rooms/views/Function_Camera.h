// The camera_* built-ins, view_get_* / view_set_* and the mouse read through the views
// (registered in the graphics area).
#pragma once

void Camera_RegisterBuiltins();
