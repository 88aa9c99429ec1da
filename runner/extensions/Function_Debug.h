// show_debug_message, show_debug_overlay, debug_event and the extension option built-ins.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

void Debug_RegisterBuiltins();
// external_define, external_call and external_free (registered unless the store platform is on).
void External_RegisterBuiltins();
// show_debug_message for compiled code.
void Debug_ShowMessageDirect(const RValue* value);
