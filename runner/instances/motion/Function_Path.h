// The path built-ins: queries, table changes and point and shape edits of Path_Main.h (registered
// in the resource area).
#pragma once

void Path_RegisterBuiltins();
