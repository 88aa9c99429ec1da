// The current event's built-in variables: event_type, event_number, event_object, event_action,
// and the maps an event hands to scripts, async_load and event_data.
#pragma once

// Registers their rows; start-up calls it once, after Variable_InitBuiltIns.
void Event_RegisterBuiltInVariables();
