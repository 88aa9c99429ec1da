// The instance rows game code may read but not write, written out on purpose: which rows may be
// written is a contract, so the tests hold it apart from the table they check.
#pragma once

constexpr const char* READ_ONLY_INSTANCE_ROWS[] = {
    "in_collision_tree", "object_index", "id", "managed", "bbox_left", "bbox_right", "bbox_top",
    "bbox_bottom", "image_number", "sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset",
    "path_index", "async_load", "event_data", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y",
    "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y",
    "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled", "in_sequence",
    "sequence_instance"};
