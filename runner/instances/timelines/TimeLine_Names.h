// Names of timelines for messages (the timeline table is TimeLine_Main.h).
#pragma once

#include <cstdint>

// The timeline's name; "<undefined>" for an index without a timeline.
const char* TimeLine_GetName(int32_t timelineIndex);
