// Private to runner/extensions: the row blocks of the platform area that live in their own files,
// so the registrar can lay them out in the area's fixed order.
#pragma once

#include <cstdint>
#include <span>

#include "runner/runtime/kit/Builtin_Kit.h"

enum class PlatformDisplayBlock : int32_t {
    VirtualKeys,  // virtual_key_* and their Zelko_ aliases
    GuiSize,      // display_set_gui_size ... display_set_gui_maximize
    Devices,      // device mouse, tilt and keypad queries, os_is_paused, window_has_focus
    Surface,      // qnl_release_mode and the application surface switches
    Recorder,     // wbq_*: input recording
};

std::span<const qn::builtin::BuiltinRow> PlatformDisplay_Rows(PlatformDisplayBlock block);
std::span<const qn::builtin::BuiltinRow> Video_Rows();
