// The graphics floor's door: its hooks and its shut-down, which start-up calls
// (runner/startup/Startup_Floor.h).
#pragma once

// Puts the shader being compiled into the runtime's error context and lets buffers reach surfaces.
void Graphics_InstallHooks();
// The graphics floor's shut-down (runner/runtime/support/Shutdown_Steps.h): the vertex formats,
// the texture loader, the draw state, the shaders, and last the device they all live on.
void Graphics_Shutdown();
