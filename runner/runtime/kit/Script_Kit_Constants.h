// The named constants of script code, in their one home: the instance keywords, the colours the
// drawing built-ins take, the key codes and mouse buttons of the input built-ins, the text
// alignments, the blend modes, the gamepad inputs and the mouse events' sub-kinds; then the kinds,
// types, modes and flags the library's, drawing's, sound's, physics' and networking's built-ins
// take (buffer_grow, ds_type_map, path_action_reverse, phy_joint_angle...). Compiled code writes
// them as
//
//   qn::fn::draw_set_colour(self, other, qn::c_yellow);
//   if (qn::fn::keyboard_check(self, other, qn::vk_left).Bool()) ...
//
// Each list is written once, as an X-macro, and gives both the constants and a table of
// (name, value) rows that the built-in reference prints; the runner's own code takes the values it
// shares from here too (tools/house_check/one_home.py finds a copy). The window layer, which cannot
// include this, names the key codes and buttons it writes in platform/window/Window_Keys.h, and
// runner/input/Window_KeyCodes.cpp holds every one of them to the value here. Letters and digits
// have no constant: their code is the upper-case character ('A' is 65), as qn::KeyOf gives it. The
// event kinds and sub-kinds (ev_step, ev_async_web...) have their one home with the events; the
// generated Script_Kit_Builtins.h names them from there.
#pragma once

#include <cstdint>
#include <span>

// Colours are 0xBBGGRR: red in the low byte.
#define QN_KIT_COLOURS(X)                                                                            \
    X(c_aqua, 0xFFFF00) X(c_black, 0x000000) X(c_blue, 0xFF0000) X(c_dkgray, 0x404040)                \
    X(c_fuchsia, 0xFF00FF) X(c_gray, 0x808080) X(c_green, 0x008000) X(c_lime, 0x00FF00)                \
    X(c_ltgray, 0xC0C0C0) X(c_maroon, 0x000080) X(c_navy, 0x800000) X(c_olive, 0x008080)                 \
    X(c_orange, 0x40A0FF) X(c_purple, 0x800080) X(c_red, 0x0000FF) X(c_silver, 0xC0C0C0)                  \
    X(c_teal, 0x808000) X(c_white, 0xFFFFFF) X(c_yellow, 0x00FFFF)

// Key codes of keyboard_check and kin, and the sub-kinds of keyboard events.
#define QN_KIT_KEYS(X)                                                                                \
    X(vk_nokey, 0) X(vk_anykey, 1) X(vk_backspace, 8) X(vk_tab, 9) X(vk_enter, 13) X(vk_shift, 16)    \
    X(vk_control, 17) X(vk_alt, 18) X(vk_pause, 19) X(vk_escape, 27) X(vk_space, 32)                   \
    X(vk_pageup, 33) X(vk_pagedown, 34) X(vk_end, 35) X(vk_home, 36) X(vk_left, 37) X(vk_up, 38)       \
    X(vk_right, 39) X(vk_down, 40) X(vk_printscreen, 44) X(vk_insert, 45) X(vk_delete, 46)             \
    X(vk_numpad0, 96) X(vk_numpad1, 97) X(vk_numpad2, 98) X(vk_numpad3, 99) X(vk_numpad4, 100)         \
    X(vk_numpad5, 101) X(vk_numpad6, 102) X(vk_numpad7, 103) X(vk_numpad8, 104) X(vk_numpad9, 105)     \
    X(vk_multiply, 106) X(vk_add, 107) X(vk_subtract, 109) X(vk_decimal, 110) X(vk_divide, 111)        \
    X(vk_f1, 112) X(vk_f2, 113) X(vk_f3, 114) X(vk_f4, 115) X(vk_f5, 116) X(vk_f6, 117) X(vk_f7, 118)  \
    X(vk_f8, 119) X(vk_f9, 120) X(vk_f10, 121) X(vk_f11, 122) X(vk_f12, 123) X(vk_lshift, 160)         \
    X(vk_rshift, 161) X(vk_lcontrol, 162) X(vk_rcontrol, 163) X(vk_lalt, 164) X(vk_ralt, 165)

// Where a built-in takes an instance: the calling instance (self), the other instance of the event
// (other: in a collision event the one collided with), every instance (all) or none (noone). In a
// compiled function `self` and `other` are also its parameters, the instances themselves; qn::self
// and qn::other are the keywords, numbers that name them wherever a built-in takes an instance.
#define QN_KIT_INSTANCE_KEYWORDS(X) X(self, -1) X(other, -2) X(all, -3) X(noone, -4)

// The buttons of mouse_check_button and kin: any, none, or one button.
#define QN_KIT_MOUSE_BUTTONS(X)                                                                       \
    X(mb_any, -1) X(mb_none, 0) X(mb_left, 1) X(mb_right, 2) X(mb_middle, 3) X(mb_side1, 4) X(mb_side2, 5)

// The alignments of draw_set_halign and draw_set_valign.
#define QN_KIT_TEXT_ALIGNMENTS(X) \
    X(fa_left, 0) X(fa_center, 1) X(fa_right, 2) X(fa_top, 0) X(fa_middle, 1) X(fa_bottom, 2)

// The blend modes of gpu_set_blendmode, then the blend factors of gpu_set_blendmode_ext.
#define QN_KIT_BLEND_MODES(X)                                                                          \
    X(bm_normal, 0) X(bm_add, 1) X(bm_max, 2) X(bm_subtract, 3) X(bm_zero, 1) X(bm_one, 2)              \
    X(bm_src_colour, 3) X(bm_inv_src_colour, 4) X(bm_src_alpha, 5) X(bm_inv_src_alpha, 6)               \
    X(bm_dest_alpha, 7) X(bm_inv_dest_alpha, 8) X(bm_dest_colour, 9) X(bm_inv_dest_colour, 10)          \
    X(bm_src_alpha_sat, 11)

// The buttons and axes of gamepad_button_check, gamepad_axis_value and kin.
#define QN_KIT_GAMEPAD_INPUTS(X)                                                                       \
    X(gp_face1, 32769) X(gp_face2, 32770) X(gp_face3, 32771) X(gp_face4, 32772) X(gp_shoulderl, 32773)   \
    X(gp_shoulderr, 32774) X(gp_shoulderlb, 32775) X(gp_shoulderrb, 32776) X(gp_select, 32777)           \
    X(gp_start, 32778) X(gp_stickl, 32779) X(gp_stickr, 32780) X(gp_padu, 32781) X(gp_padd, 32782)       \
    X(gp_padl, 32783) X(gp_padr, 32784) X(gp_axislh, 32785) X(gp_axislv, 32786) X(gp_axisrh, 32787)      \
    X(gp_axisrv, 32788)

// The sub-kinds of mouse events (kind 6): a button held over the instance, pressed or released
// over it, the pointer entering or leaving it, the same buttons anywhere (global), the wheel, and
// the two joysticks' directions and buttons.
#define QN_KIT_MOUSE_EVENTS(X)                                                                         \
    X(ev_left_button, 0) X(ev_right_button, 1) X(ev_middle_button, 2) X(ev_no_button, 3)                \
    X(ev_left_press, 4) X(ev_right_press, 5) X(ev_middle_press, 6) X(ev_left_release, 7)                \
    X(ev_right_release, 8) X(ev_middle_release, 9) X(ev_mouse_enter, 10) X(ev_mouse_leave, 11)          \
    X(ev_joystick1_left, 16) X(ev_joystick1_right, 17) X(ev_joystick1_up, 18) X(ev_joystick1_down, 19)  \
    X(ev_joystick1_button1, 21) X(ev_joystick1_button2, 22) X(ev_joystick1_button3, 23)                 \
    X(ev_joystick1_button4, 24) X(ev_joystick1_button5, 25) X(ev_joystick1_button6, 26)                 \
    X(ev_joystick1_button7, 27) X(ev_joystick1_button8, 28) X(ev_joystick2_left, 31)                    \
    X(ev_joystick2_right, 32) X(ev_joystick2_up, 33) X(ev_joystick2_down, 34) X(ev_joystick2_button1, 36) \
    X(ev_joystick2_button2, 37) X(ev_joystick2_button3, 38) X(ev_joystick2_button4, 39)                 \
    X(ev_joystick2_button5, 40) X(ev_joystick2_button6, 41) X(ev_joystick2_button7, 42)                 \
    X(ev_joystick2_button8, 43) X(ev_global_left_button, 50) X(ev_global_right_button, 51)              \
    X(ev_global_middle_button, 52) X(ev_global_left_press, 53) X(ev_global_right_press, 54)             \
    X(ev_global_middle_press, 55) X(ev_global_left_release, 56) X(ev_global_right_release, 57)          \
    X(ev_global_middle_release, 58) X(ev_mouse_wheel_up, 60) X(ev_mouse_wheel_down, 61)

// ---- the library's ----

// The kinds of buffer_create: fixed size, growing, wrapping round, bytes only, vertex data.
#define QN_KIT_BUFFER_TYPES(X) \
    X(buffer_fixed, 0) X(buffer_grow, 1) X(buffer_wrap, 2) X(buffer_fast, 3) X(buffer_vbuffer, 4)

// The data types of buffer_write, buffer_read and kin; every multi-byte value is little-endian.
// buffer_string is the text and its zero terminator, buffer_text the text alone.
#define QN_KIT_BUFFER_DATA_TYPES(X)                                                                    \
    X(buffer_u8, 1) X(buffer_s8, 2) X(buffer_u16, 3) X(buffer_s16, 4) X(buffer_u32, 5) X(buffer_s32, 6) \
    X(buffer_f16, 7) X(buffer_f32, 8) X(buffer_f64, 9) X(buffer_bool, 10) X(buffer_string, 11)         \
    X(buffer_u64, 12) X(buffer_text, 13)

// Where buffer_seek counts from.
#define QN_KIT_BUFFER_SEEK_BASES(X) X(buffer_seek_start, 0) X(buffer_seek_relative, 1) X(buffer_seek_end, 2)

// The kinds of data structure ds_exists tells apart.
#define QN_KIT_DS_KINDS(X)                                                                              \
    X(ds_type_map, 1) X(ds_type_list, 2) X(ds_type_stack, 3) X(ds_type_queue, 4) X(ds_type_grid, 5)     \
    X(ds_type_priority, 6)

// The kinds of asset asset_get_type answers (4 is a background of a game without room layers).
#define QN_KIT_ASSET_KINDS(X)                                                                           \
    X(asset_unknown, -1) X(asset_object, 0) X(asset_sprite, 1) X(asset_sound, 2) X(asset_room, 3)       \
    X(asset_path, 5) X(asset_script, 6) X(asset_font, 7) X(asset_timeline, 8) X(asset_tiles, 9)         \
    X(asset_shader, 10) X(asset_sequence, 11) X(asset_animationcurve, 12)

// The attribute bits of file_attributes.
#define QN_KIT_FILE_ATTRIBUTES(X) \
    X(fa_readonly, 1) X(fa_hidden, 2) X(fa_sysfile, 4) X(fa_directory, 16) X(fa_archive, 32)

// The systems os_type tells apart; this runner answers os_linux. os_browser outside a browser.
#define QN_KIT_OS_TYPES(X) X(os_windows, 0) X(os_macosx, 1) X(os_linux, 6) X(browser_not_a_browser, -1)

// ---- the game's timing ----

// What game_set_speed and game_get_speed count in: frames a second, or microseconds a frame.
#define QN_KIT_GAME_SPEED_TYPES(X) X(gamespeed_fps, 0) X(gamespeed_microseconds, 1)

// How display_set_timing_method waits for each frame: by sleeping, or by counting vertical syncs.
#define QN_KIT_TIMING_METHODS(X) X(tm_sleep, 0) X(tm_countvsyncs, 1)

// ---- drawing ----

// The matrices of matrix_get and matrix_set.
#define QN_KIT_MATRIX_TYPES(X) X(matrix_view, 0) X(matrix_projection, 1) X(matrix_world, 2)

// The kinds of primitive of draw_primitive_begin and vertex_submit.
#define QN_KIT_PRIMITIVE_KINDS(X)                                                                       \
    X(pr_pointlist, 1) X(pr_linelist, 2) X(pr_linestrip, 3) X(pr_trianglelist, 4) X(pr_trianglestrip, 5) \
    X(pr_trianglefan, 6)

// The depth test's comparisons (gpu_set_zfunc).
#define QN_KIT_DEPTH_COMPARISONS(X)                                                                     \
    X(cmpfunc_never, 1) X(cmpfunc_less, 2) X(cmpfunc_equal, 3) X(cmpfunc_lessequal, 4)                  \
    X(cmpfunc_greater, 5) X(cmpfunc_notequal, 6) X(cmpfunc_greaterequal, 7) X(cmpfunc_always, 8)

// Which triangles gpu_set_cullmode leaves out: none, or those wound clockwise or counter-clockwise.
#define QN_KIT_CULL_MODES(X) X(cull_noculling, 0) X(cull_clockwise, 1) X(cull_counterclockwise, 2)

// The mouse pointer of window_set_cursor: the default one, or none (-2 to -22 are the system's other
// pointers).
#define QN_KIT_CURSORS(X) X(cr_default, 0) X(cr_none, -1)

// The kinds of layer element layer_get_element_type answers.
#define QN_KIT_LAYER_ELEMENT_KINDS(X)                                                                   \
    X(layerelementtype_background, 1) X(layerelementtype_instance, 2) X(layerelementtype_oldtilemap, 3)  \
    X(layerelementtype_sprite, 4) X(layerelementtype_tilemap, 5) X(layerelementtype_particlesystem, 6)  \
    X(layerelementtype_tile, 7) X(layerelementtype_sequence, 8)

// What a sprite's speed counts (sprite_set_speed): frames a second, or frames a game frame.
#define QN_KIT_SPRITE_SPEED_TYPES(X) X(spritespeed_framespersecond, 0) X(spritespeed_framespergameframe, 1)

// The built-in shapes of particles (part_type_shape).
#define QN_KIT_PARTICLE_SHAPES(X)                                                                       \
    X(pt_shape_pixel, 0) X(pt_shape_disk, 1) X(pt_shape_square, 2) X(pt_shape_line, 3) X(pt_shape_star, 4) \
    X(pt_shape_circle, 5) X(pt_shape_ring, 6) X(pt_shape_sphere, 7) X(pt_shape_flare, 8)                \
    X(pt_shape_spark, 9) X(pt_shape_explosion, 10) X(pt_shape_cloud, 11) X(pt_shape_smoke, 12)          \
    X(pt_shape_snow, 13)

// The ready-made effects of effect_create_below and effect_create_above.
#define QN_KIT_EFFECT_KINDS(X)                                                                          \
    X(ef_explosion, 0) X(ef_ring, 1) X(ef_ellipse, 2) X(ef_firework, 3) X(ef_smoke, 4) X(ef_smokeup, 5) \
    X(ef_star, 6) X(ef_spark, 7) X(ef_flare, 8) X(ef_cloud, 9) X(ef_rain, 10) X(ef_snow, 11)

// The kinds of sequence track (sequence_track_get_type); colour has both spellings.
#define QN_KIT_SEQUENCE_TRACK_KINDS(X)                                                                  \
    X(seqtracktype_graphic, 1) X(seqtracktype_audio, 2) X(seqtracktype_real, 3) X(seqtracktype_colour, 4) \
    X(seqtracktype_color, 4) X(seqtracktype_bool, 5) X(seqtracktype_string, 6) X(seqtracktype_sequence, 7) \
    X(seqtracktype_clipmask, 8) X(seqtracktype_clipmask_mask, 9) X(seqtracktype_clipmask_subject, 10)   \
    X(seqtracktype_group, 11) X(seqtracktype_empty, 12) X(seqtracktype_spriteframes, 13)                 \
    X(seqtracktype_instance, 14) X(seqtracktype_message, 15) X(seqtracktype_moment, 16)                  \
    X(seqtracktype_text, 17)

// The one format video_get_format answers here: four bytes a pixel, red first.
#define QN_KIT_VIDEO_FORMATS(X) X(video_format_rgba, 0)

// ---- sound ----

// How positional sound gets quieter with distance (audio_falloff_set_model); none until one is set.
#define QN_KIT_AUDIO_FALLOFF_MODELS(X)                                                                  \
    X(audio_falloff_none, 0) X(audio_falloff_inverse_distance, 1) X(audio_falloff_inverse_distance_clamped, 2) \
    X(audio_falloff_linear_distance, 3) X(audio_falloff_linear_distance_clamped, 4)                    \
    X(audio_falloff_exponent_distance, 5) X(audio_falloff_exponent_distance_clamped, 6)                \
    X(audio_falloff_inverse_distance_scaled, 7) X(audio_falloff_exponent_distance_scaled, 8)

// ---- motion and physics ----

// What an instance does at its path's end (path_start's end action, path_endaction): stop there,
// start again at the other end, go on from where it ended, or turn back.
#define QN_KIT_PATH_ACTIONS(X) \
    X(path_action_stop, 0) X(path_action_restart, 1) X(path_action_continue, 2) X(path_action_reverse, 3)

// The fields of physics_joint_get_value and physics_joint_set_value.
#define QN_KIT_PHYSICS_JOINT_FIELDS(X)                                                                  \
    X(phy_joint_anchor_1_x, 0) X(phy_joint_anchor_1_y, 1) X(phy_joint_anchor_2_x, 2)                     \
    X(phy_joint_anchor_2_y, 3) X(phy_joint_reaction_force_x, 4) X(phy_joint_reaction_force_y, 5)        \
    X(phy_joint_reaction_torque, 6) X(phy_joint_motor_speed, 7) X(phy_joint_angle, 8)                   \
    X(phy_joint_motor_torque, 9) X(phy_joint_max_motor_torque, 10) X(phy_joint_translation, 11)         \
    X(phy_joint_speed, 12) X(phy_joint_motor_force, 13) X(phy_joint_max_motor_force, 14)                \
    X(phy_joint_length_1, 15) X(phy_joint_length_2, 16) X(phy_joint_damping_ratio, 17)                  \
    X(phy_joint_frequency, 18) X(phy_joint_lower_angle_limit, 19) X(phy_joint_upper_angle_limit, 20)    \
    X(phy_joint_angle_limits, 21) X(phy_joint_max_length, 22) X(phy_joint_max_torque, 23)               \
    X(phy_joint_max_force, 24)

// The flag bits of physics_world_draw_debug: shapes, joints, centres of mass, bounding boxes and
// the broad phase's pairs.
#define QN_KIT_PHYSICS_DEBUG_FLAGS(X)                                                                   \
    X(phy_debug_render_shapes, 1) X(phy_debug_render_joints, 2) X(phy_debug_render_coms, 4)             \
    X(phy_debug_render_aabb, 8) X(phy_debug_render_collision_pairs, 64)

// How a soft-body particle behaves (physics_particle_set_flags; water is none of the others).
#define QN_KIT_PHYSICS_PARTICLE_FLAGS(X)                                                                \
    X(phy_particle_flag_water, 0) X(phy_particle_flag_zombie, 2) X(phy_particle_flag_wall, 4)           \
    X(phy_particle_flag_spring, 8) X(phy_particle_flag_elastic, 16) X(phy_particle_flag_viscous, 32)    \
    X(phy_particle_flag_powder, 64) X(phy_particle_flag_tensile, 128) X(phy_particle_flag_colourmixing, 256)

// How a group of particles behaves (physics_particle_set_group_flags).
#define QN_KIT_PHYSICS_PARTICLE_GROUP_FLAGS(X) X(phy_particle_group_flag_solid, 1) X(phy_particle_group_flag_rigid, 2)

// ---- networking ----

// The kinds of network_create_socket (3 to 5 are kept, unnamed).
#define QN_KIT_NETWORK_SOCKET_KINDS(X)                                                                  \
    X(network_socket_tcp, 0) X(network_socket_udp, 1) X(network_socket_bluetooth, 2) X(network_socket_ws, 6) \
    X(network_socket_wss, 7)

// The options of network_set_config.
#define QN_KIT_NETWORK_CONFIG_OPTIONS(X)                                                                \
    X(network_config_connect_timeout, 0) X(network_config_use_non_blocking_socket, 1)                    \
    X(network_config_enable_reliable_udp, 2) X(network_config_disable_reliable_udp, 3)                  \
    X(network_config_avoid_time_wait, 4) X(network_config_websocket_protocol, 5)

// Every list above, by the name of its accessor (qn::Kit<Name>()), in the order the reference
// prints them.
#define QN_KIT_LISTS(L)                                                                                  \
    L(InstanceKeywords, QN_KIT_INSTANCE_KEYWORDS) L(Colours, QN_KIT_COLOURS) L(Keys, QN_KIT_KEYS)         \
    L(MouseButtons, QN_KIT_MOUSE_BUTTONS) L(TextAlignments, QN_KIT_TEXT_ALIGNMENTS)                       \
    L(BlendModes, QN_KIT_BLEND_MODES) L(GamepadInputs, QN_KIT_GAMEPAD_INPUTS) L(MouseEvents, QN_KIT_MOUSE_EVENTS) \
    L(BufferTypes, QN_KIT_BUFFER_TYPES) L(BufferDataTypes, QN_KIT_BUFFER_DATA_TYPES)                      \
    L(BufferSeekBases, QN_KIT_BUFFER_SEEK_BASES) L(DsKinds, QN_KIT_DS_KINDS) L(AssetKinds, QN_KIT_ASSET_KINDS) \
    L(FileAttributes, QN_KIT_FILE_ATTRIBUTES) L(OsTypes, QN_KIT_OS_TYPES)                                 \
    L(GameSpeedTypes, QN_KIT_GAME_SPEED_TYPES) L(TimingMethods, QN_KIT_TIMING_METHODS)                     \
    L(MatrixTypes, QN_KIT_MATRIX_TYPES) L(PrimitiveKinds, QN_KIT_PRIMITIVE_KINDS)                          \
    L(DepthComparisons, QN_KIT_DEPTH_COMPARISONS) L(CullModes, QN_KIT_CULL_MODES) L(Cursors, QN_KIT_CURSORS) \
    L(LayerElementKinds, QN_KIT_LAYER_ELEMENT_KINDS) L(SpriteSpeedTypes, QN_KIT_SPRITE_SPEED_TYPES)         \
    L(ParticleShapes, QN_KIT_PARTICLE_SHAPES) L(EffectKinds, QN_KIT_EFFECT_KINDS)                          \
    L(SequenceTrackKinds, QN_KIT_SEQUENCE_TRACK_KINDS) L(VideoFormats, QN_KIT_VIDEO_FORMATS)               \
    L(AudioFalloffModels, QN_KIT_AUDIO_FALLOFF_MODELS) L(PathActions, QN_KIT_PATH_ACTIONS)                \
    L(PhysicsJointFields, QN_KIT_PHYSICS_JOINT_FIELDS) L(PhysicsDebugFlags, QN_KIT_PHYSICS_DEBUG_FLAGS)    \
    L(PhysicsParticleFlags, QN_KIT_PHYSICS_PARTICLE_FLAGS)                                               \
    L(PhysicsParticleGroupFlags, QN_KIT_PHYSICS_PARTICLE_GROUP_FLAGS)                                     \
    L(NetworkSocketKinds, QN_KIT_NETWORK_SOCKET_KINDS) L(NetworkConfigOptions, QN_KIT_NETWORK_CONFIG_OPTIONS)

namespace qn {

#define QN_KIT_CONSTANT_(name, value) inline constexpr double name = value;
#define QN_KIT_LIST_CONSTANTS_(list, macro) macro(QN_KIT_CONSTANT_)
QN_KIT_LISTS(QN_KIT_LIST_CONSTANTS_)
#undef QN_KIT_LIST_CONSTANTS_
#undef QN_KIT_CONSTANT_

// ord("W") of script code: the key code of a letter or digit.
constexpr double KeyOf(char letterOrDigit) {
    return letterOrDigit >= 'a' && letterOrDigit <= 'z' ? letterOrDigit - 'a' + 'A' : letterOrDigit;
}

struct KitConstant {
    const char* name;
    int32_t value;
};

namespace detail {
#define QN_KIT_CONSTANT_ROW_(name, value) KitConstant{#name, value},
#define QN_KIT_LIST_ROWS_(list, macro) inline constexpr KitConstant KIT_ROWS_##list[] = {macro(QN_KIT_CONSTANT_ROW_)};
QN_KIT_LISTS(QN_KIT_LIST_ROWS_)
#undef QN_KIT_LIST_ROWS_
#undef QN_KIT_CONSTANT_ROW_
}  // namespace detail

// Every constant of each list above, in the order written: qn::KitColours() and the rest.
#define QN_KIT_LIST_ACCESSOR_(list, macro) \
    inline constexpr std::span<const KitConstant> Kit##list() { return detail::KIT_ROWS_##list; }
QN_KIT_LISTS(QN_KIT_LIST_ACCESSOR_)
#undef QN_KIT_LIST_ACCESSOR_

// Every list, by its accessor's name ("Colours").
struct KitList {
    const char* name;
    std::span<const KitConstant> rows;
};
namespace detail {
#define QN_KIT_LIST_ENTRY_(list, macro) KitList{#list, KIT_ROWS_##list},
inline constexpr KitList KIT_LISTS[] = {QN_KIT_LISTS(QN_KIT_LIST_ENTRY_)};
#undef QN_KIT_LIST_ENTRY_
}  // namespace detail
inline constexpr std::span<const KitList> KitLists() { return detail::KIT_LISTS; }

}  // namespace qn
