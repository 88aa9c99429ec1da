// The platform area of built-in functions: system queries, URLs, cloud saves, digests and base64,
// virtual keys, device mouse positions in GUI space, the GUI size, the application surface
// switches, input recording, video, and the names of other platforms, registered in the area's
// fixed order and closed by the script runtime's intrinsics. Win8_RegisterBuiltins
// (Function_PlatformOther.h) follows it.
#pragma once

void Platform_RegisterBuiltins();
