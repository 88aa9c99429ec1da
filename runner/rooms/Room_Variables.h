// The room's built-in variables: the current room and the room order, the room's size, caption,
// speed and persistence, its active instances, and its eight legacy backgrounds.
//
// Without a current room the getters answer -1 (room_caption the empty text, instance_id -4,
// background_width and background_height 0) and the setters do nothing.
#pragma once

// Registers their rows; start-up calls it once, after Variable_InitBuiltIns.
void Room_RegisterBuiltInVariables();
