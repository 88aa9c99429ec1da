// The rollback floor's door: its hooks and its shut-down, which start-up calls
// (runner/startup/Startup_Floor.h).
#pragma once

// Lets the instances' variable writes read this guard.
void Rollback_InstallHooks();
// The rollback floor's shut-down (runner/runtime/support/Shutdown_Steps.h): the session, if one is
// still open, ends. Start-up runs it first of all.
void Rollback_Shutdown();
