// The timeline built-ins (timeline_add, timeline_moment_add_script ...).
#pragma once

void TimeLine_RegisterBuiltins();
