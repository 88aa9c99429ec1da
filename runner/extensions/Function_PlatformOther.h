// The names of other platforms' built-in functions, in the runs the platform registrar places
// between its own rows, and the Windows 8 app-shell names with their registrar.
#pragma once

#include <cstdint>
#include <span>

#include "runner/runtime/kit/Builtin_Kit.h"

enum class OtherPlatformRun : int32_t {
    Notifications,  // local notifications and achievements: 0
    Clickables,     // 0
    LoginStatus,    // achievement_login_status: 0
    PhoneTiles,     // 0
    ExtensionReal,  // extension_stubfunc_real: 0
    Consoles,       // PlayStation 4, Xbox, UWP services, PlayStation Network, matchmaking, movie recording: -1
    PlayStation5,   // -1
    Switch,         // -1
};

std::span<const qn::builtin::BuiltinRow> OtherPlatform_Rows(OtherPlatformRun run);

// The 54 Windows 8 and UWP app-shell names, each answering 0 with a line on the debug console.
void Win8_RegisterBuiltins();
