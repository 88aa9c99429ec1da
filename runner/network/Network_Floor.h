// The network floor's door: its shut-down, which start-up calls (runner/startup/Startup_Floor.h).
// The floor puts nothing into the hook tables below it.
#pragma once

// The network floor's shut-down (runner/runtime/support/Shutdown_Steps.h; game end, and between
// tests): every socket and server closed, and the reliable-UDP records.
void Network_Shutdown();
