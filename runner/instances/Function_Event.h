// Events run by hand (event_inherited, event_perform ...) and alarm_get / alarm_set.
#pragma once

void Event_RegisterBuiltins();
