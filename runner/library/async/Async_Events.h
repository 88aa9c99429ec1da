// The sub-kinds of the asynchronous other events (event kind 7): the one place they are numbered.
// They sit on the library's floor because the library raises the first of them; the event
// dispatch above reads the same numbers.
#pragma once

#include <cstdint>

// Asynchronous other events use sub-kinds from 60 to 75, except 65; a completion answering below
// the first runs no event.
constexpr int32_t ASYNC_EVENT_FIRST = 60;
constexpr int32_t ASYNC_EVENT_LAST = 75;
constexpr int32_t ASYNC_EVENT_EXCLUDED = 65;  // inside the range but not dispatched as one
constexpr int32_t ASYNC_EVENT_IMAGE_LOADED = 60;  // a sprite downloaded by sprite_add of a URL
constexpr int32_t ASYNC_EVENT_SOUND_LOADED = 61;  // named only: nothing here raises it
constexpr int32_t ASYNC_EVENT_HTTP = 62;
constexpr int32_t ASYNC_EVENT_DIALOG = 63;  // a message, question or input dialog answered
constexpr int32_t ASYNC_EVENT_CLOUD = 67;  // named only
constexpr int32_t ASYNC_EVENT_NETWORKING = 68;  // sockets: connect, disconnect, data
constexpr int32_t ASYNC_EVENT_STEAM = 69;  // named only
constexpr int32_t ASYNC_EVENT_SOCIAL = 70;  // the video player's start and end
constexpr int32_t ASYNC_EVENT_PUSH = 71;  // named only
constexpr int32_t ASYNC_EVENT_SAVE_LOAD = 72;  // also an audio group's load
constexpr int32_t ASYNC_EVENT_AUDIO_RECORDING = 73;
constexpr int32_t ASYNC_EVENT_AUDIO_PLAYBACK = 74;  // a play queue's buffer played
constexpr int32_t ASYNC_EVENT_SYSTEM = 75;  // gamepads found and lost, the audio system status
