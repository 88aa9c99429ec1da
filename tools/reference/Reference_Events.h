// The script names of the event kinds and sub-kinds, each taken from the one home of its number
// (Event_Kinds.h, Other_Events.h, Async_Events.h and the step's and the draw's sub-kinds): the
// reference prints them, and the kit's generated header names them as constants (qn::ev_step),
// so that neither holds a second copy of a number. The mouse event's sub-kinds are the kit's own
// list (Script_Kit_Constants.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"

namespace reference {

struct EventConstant {
    std::string name;
    int32_t value;
};

struct EventConstantList {
    const char* heading;  // as the reference's table of it is headed
    std::vector<EventConstant> rows;
};

inline std::vector<EventConstantList> EventConstants() {
    std::vector<EventConstant> other = {
        {"ev_outside", EVENT_OTHER_OUTSIDE_ROOM},         {"ev_boundary", EVENT_OTHER_INTERSECT_BOUNDARY},
        {"ev_game_start", EVENT_OTHER_GAME_START},        {"ev_game_end", EVENT_OTHER_GAME_END},
        {"ev_room_start", EVENT_OTHER_ROOM_START},        {"ev_room_end", EVENT_OTHER_ROOM_END},
        {"ev_no_more_lives", EVENT_OTHER_NO_MORE_LIVES},  {"ev_animation_end", EVENT_OTHER_ANIMATION_END},
        {"ev_end_of_path", EVENT_OTHER_END_OF_PATH},      {"ev_no_more_health", EVENT_OTHER_NO_MORE_HEALTH},
    };
    for (int32_t n = 0; n <= EVENT_OTHER_USER_LAST - EVENT_OTHER_USER_FIRST; ++n)
        other.push_back({"ev_user" + std::to_string(n), EVENT_OTHER_USER_FIRST + n});
    other.push_back({"ev_close_button", EVENT_OTHER_CLOSE_BUTTON});
    // Eight views each.
    for (int32_t view = 0; view < 8; ++view) other.push_back({"ev_outside_view" + std::to_string(view), EVENT_OTHER_OUTSIDE_VIEW + view});
    for (int32_t view = 0; view < 8; ++view) other.push_back({"ev_boundary_view" + std::to_string(view), EVENT_OTHER_VIEW_BOUNDARY + view});
    other.insert(other.end(), {{"ev_animation_update", EVENT_OTHER_ANIMATION_UPDATE},
                               {"ev_animation_event", EVENT_OTHER_ANIMATION_EVENT},
                               {"ev_broadcast_message", EVENT_OTHER_BROADCAST}});
    return {
        {"Event kinds",
         {{"ev_create", EVENT_TYPE_CREATE},       {"ev_destroy", EVENT_TYPE_DESTROY},
          {"ev_alarm", EVENT_TYPE_ALARM},         {"ev_step", EVENT_TYPE_STEP},
          {"ev_collision", EVENT_TYPE_COLLISION}, {"ev_keyboard", EVENT_TYPE_KEYBOARD},
          {"ev_mouse", EVENT_TYPE_MOUSE},         {"ev_other", EVENT_TYPE_OTHER},
          {"ev_draw", EVENT_TYPE_DRAW},           {"ev_keypress", EVENT_TYPE_KEY_PRESS},
          {"ev_keyrelease", EVENT_TYPE_KEY_RELEASE}, {"ev_cleanup", EVENT_TYPE_CLEANUP},
          {"ev_gesture", EVENT_TYPE_GESTURE},     {"ev_pre_create", EVENT_TYPE_PRE_CREATE}}},
        {"Step sub-kinds", {{"ev_step_normal", STEP_NORMAL}, {"ev_step_begin", STEP_BEGIN}, {"ev_step_end", STEP_END}}},
        {"Draw sub-kinds",
         {{"ev_draw_normal", DRAW_NORMAL}, {"ev_gui", DRAW_GUI}, {"ev_draw_begin", DRAW_BEGIN},
          {"ev_draw_end", DRAW_END}, {"ev_gui_begin", DRAW_GUI_BEGIN}, {"ev_gui_end", DRAW_GUI_END},
          {"ev_draw_pre", DRAW_PRE}, {"ev_draw_post", DRAW_POST}}},
        {"Other sub-kinds", other},
        {"Asynchronous event kinds",
         {{"ev_async_web_image_load", ASYNC_EVENT_IMAGE_LOADED}, {"ev_async_web", ASYNC_EVENT_HTTP},
          {"ev_async_dialog", ASYNC_EVENT_DIALOG}, {"ev_async_web_cloud", ASYNC_EVENT_CLOUD},
          {"ev_async_web_networking", ASYNC_EVENT_NETWORKING}, {"ev_async_web_steam", ASYNC_EVENT_STEAM},
          {"ev_async_social", ASYNC_EVENT_SOCIAL}, {"ev_async_push_notification", ASYNC_EVENT_PUSH},
          {"ev_async_save_load", ASYNC_EVENT_SAVE_LOAD}, {"ev_async_audio_recording", ASYNC_EVENT_AUDIO_RECORDING},
          {"ev_async_audio_playback", ASYNC_EVENT_AUDIO_PLAYBACK}, {"ev_async_system_event", ASYNC_EVENT_SYSTEM}}},
    };
}

}  // namespace reference
