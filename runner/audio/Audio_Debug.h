// The audio debug overlay: every AL source with its state, buffers, gain and read position. The
// audio floor does not draw; whoever draws the debug overlay hands in its text and rectangle calls.
#pragma once

#include <cstdint>

#include "runner/graphics/Debug_Timing.h"

constexpr uint32_t AUDIO_DEBUG_SOURCES = DEBUG_OVERLAY_AUDIO;
constexpr uint32_t AUDIO_DEBUG_SYNC_GROUPS = DEBUG_OVERLAY_SYNC_GROUP;

struct AudioDebugDraw {
    float lineHeight = 14.0f;
    float (*textWidth)(const char* text) = nullptr;
    void (*textOutlined)(float x, float y, uint32_t outline, uint32_t colour, const char* text) = nullptr;
    void (*rect)(float x, float y, float width, float height, uint32_t colour) = nullptr;
};

// The debug overlay's flag word as the audio built-ins set it (audio_debug, audio_sync_group_debug).
void Audio_SetDebugFlags(uint32_t flags);
uint32_t Audio_DebugFlags();
// Draws the source list; nothing without a current AL context or a complete drawer.
void Audio_DebugOverlay(const AudioDebugDraw& draw);
// The sync group chosen by audio_sync_group_debug: its counts, the blocks queued on its source and
// one line per layer; only the group count when that group does not exist.
void Audio_DrawSyncGroupDebug(const AudioDebugDraw& draw);
