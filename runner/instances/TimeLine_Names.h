// Names of timelines for messages. No timelines are loaded yet, so every index is unknown.
#pragma once

#include <cstdint>

// The timeline's name; "<undefined>" for an unknown index.
const char* TimeLine_GetName(int32_t timelineIndex);
