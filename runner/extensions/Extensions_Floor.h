// The extensions floor's door: its hooks and its shut-down, which start-up calls
// (runner/startup/Startup_Floor.h).
#pragma once

// Puts the debugger link and the extension function lookup and call into the runtime's hooks.
void Extensions_InstallHooks();
// The extensions floor's shut-down (runner/runtime/support/Shutdown_Steps.h): the extension
// functions, the video player, the GIF encoders and the debugger link. Start-up runs it once the
// rooms' instances have had their clean-up events, which may call extension functions.
void Extensions_Shutdown();
