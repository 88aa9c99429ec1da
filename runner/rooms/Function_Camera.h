// The camera_* built-ins and view_get_* / view_set_* (registered in the graphics area).
#pragma once

void Camera_RegisterBuiltins();
