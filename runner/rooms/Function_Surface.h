// The surface, texture and screen-save built-ins (registered in the graphics area).
#pragma once

void Surface_RegisterBuiltins();
