/*
 * Prints the constants section of the Markdown reference. WriteConstants walks the kit's lists in
 * their own order and pairs each with the heading and intro that LIST_TEXTS holds under the same
 * name, while colours, keys and mouse events are sent to their own writers. The event tables come
 * last, built from EventConstants and worded by the runner's naming functions or by small maps
 * here. Names and numbers come from those tables; what is kept here is mostly prose. Every writer
 * appends to the same stream and ends with a blank line, so that the next heading starts a new
 * block.
 */
#include "tools/reference/Reference_Constants.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "runner/instances/events/Event_Names.h"
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tools/reference/Reference_Events.h"

namespace reference {
namespace {

// What the reference says of each of the kit's lists, in the kit's order. The mouse events'
// sub-kinds are printed with the other events'.
struct ListText {
    // The key that WriteConstants compares with the kit list's name, character for character, so a
    // renamed kit list needs the same change here.
    const char* list;  // qn::Kit<list>()
    const char* heading;
    // A paragraph between the heading and the table. It may span lines, unlike a table cell, but
    // needs no line break at its end, since the writer adds one.
    const char* intro;
};
// The order here does not affect the output, which follows the kit's lists. Colours, Keys and
// MouseEvents have no entry because they never reach the lookup.
constexpr ListText LIST_TEXTS[] = {
    {"InstanceKeywords", "Instance keywords",
     "Where a built-in takes an instance, an object or one of these. In a compiled function `self`\n"
     "and `other` are also its parameters, the instances themselves."},
    {"MouseButtons", "Mouse buttons", "The buttons of `mouse_check_button` and kin (`mb_any`: any of them, `mb_none`: none)."},
    {"TextAlignments", "Text alignments",
     "The alignments of `draw_set_halign` (left, center, right) and `draw_set_valign`\n(top, middle, bottom)."},
    {"BlendModes", "Blend modes",
     "The modes of `gpu_set_blendmode` (normal, add, max, subtract), then the factors of\n"
     "`gpu_set_blendmode_ext` and `gpu_set_blendmode_ext_sepalpha`."},
    {"GamepadInputs", "Gamepad inputs", "The buttons and axes of `gamepad_button_check`, `gamepad_axis_value` and kin."},
    {"BufferTypes", "Buffer types",
     "The kinds of `buffer_create`: fixed size, growing when written past its end, wrapping round,\n"
     "bytes only (fast), and vertex data (like fixed)."},
    {"BufferDataTypes", "Buffer data types",
     "The data types of `buffer_write`, `buffer_read`, `buffer_sizeof` and kin, little-endian;\n"
     "`buffer_string` is the text and its zero terminator, `buffer_text` the text alone."},
    {"BufferSeekBases", "Buffer seek bases", "Where `buffer_seek` counts from."},
    {"DsKinds", "Data structure kinds", "The kinds `ds_exists` tells apart."},
    {"AssetKinds", "Asset kinds",
     "The kinds `asset_get_type` answers (4 is a background of a game without room layers, which has\nno constant)."},
    {"FileAttributes", "File attributes",
     "The attribute bits `file_attributes` tests: read-only (no write permission), hidden (a name\n"
     "starting with \".\"), system, folder, and archive (any other file). No file here is a system one."},
    {"OsTypes", "Systems",
     "The systems `os_type` tells apart (this runner answers `os_linux`), and `os_browser` outside a\nbrowser."},
    {"GameSpeedTypes", "Game speed units", "What `game_set_speed` and `game_get_speed` count in."},
    {"TimingMethods", "Timing methods", "How `display_set_timing_method` waits for each frame."},
    {"MatrixTypes", "Matrix types", "The matrices of `matrix_get` and `matrix_set`."},
    {"PrimitiveKinds", "Primitive kinds", "The kinds of `draw_primitive_begin` and `vertex_submit`."},
    {"DepthComparisons", "Depth comparisons", "The comparisons of `gpu_set_zfunc`."},
    {"CullModes", "Cull modes",
     "Which triangles `gpu_set_cullmode` leaves out: none, those wound clockwise, or those wound\ncounter-clockwise."},
    {"Cursors", "Mouse pointers",
     "The pointers of `window_set_cursor`: the default one, or none (-2 to -22 are the system's other\npointers)."},
    {"LayerElementKinds", "Layer element kinds", "The kinds `layer_get_element_type` answers (-1 when none)."},
    {"SpriteSpeedTypes", "Sprite speed units", "What a sprite's speed counts (`sprite_set_speed`)."},
    {"ParticleShapes", "Particle shapes", "The built-in shapes of `part_type_shape`."},
    {"EffectKinds", "Effects", "The ready-made effects of `effect_create_below` and `effect_create_above`."},
    {"SequenceTrackKinds", "Sequence track kinds", "The kinds `sequence_track_get_type` answers."},
    {"VideoFormats", "Video formats", "The one frame format `video_get_format` answers here."},
    {"AudioFalloffModels", "Audio falloff models",
     "How positional sound gets quieter with distance (`audio_falloff_set_model`); none until a model\nis set."},
    {"PathActions", "Path end actions",
     "What an instance does at its path's end (`path_start`, `path_endaction`): stop there, start\n"
     "again at the other end, go on from where it ended, or turn back."},
    {"PhysicsJointFields", "Physics joint fields",
     "The fields of `physics_joint_get_value` and `physics_joint_set_value`; a field a joint's kind\n"
     "does not have reads 0, and setting it does nothing."},
    {"PhysicsDebugFlags", "Physics debug drawing",
     "The flag bits of `physics_world_draw_debug`: shapes, joints, centres of mass, bounding boxes\n"
     "and the broad phase's pairs."},
    {"PhysicsParticleFlags", "Physics particle flags",
     "How a soft-body particle behaves (`physics_particle_set_flags`); water is none of the others."},
    {"PhysicsParticleGroupFlags", "Physics particle group flags",
     "How a group of particles behaves (`physics_particle_set_group_flags`)."},
    {"NetworkSocketKinds", "Socket kinds",
     "The kinds of `network_create_socket` and `network_create_server` (Bluetooth is refused)."},
    {"NetworkConfigOptions", "Network options", "The options of `network_set_config`."},
};

// Pads to six digits, two for each colour byte: 255, pure red, gives 0x0000FF, and 65535, red and
// green, gives 0x00FFFF. A negative value would print eight digits, which still fits the buffer.
std::string Hex(int32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", unsigned(value));
    return text;
}

// A list of the kit's constants: `qn::name`, its value, and what else the runner calls it.
void WriteKitList(std::ostream& out, const char* heading, const char* intro, std::span<const qn::KitConstant> rows,
                  const char* (*named)(int32_t) = nullptr) {
    // named decides the third column in three places: the heading, the separator and each row.
    // They have to change together, or the rows no longer match the table's head.
    out << "### " << heading << "\n\n" << intro << "\n\n| Name | Value |" << (named ? " Named |" : "")
        << "\n|---|---|" << (named ? "---|" : "") << "\n";
    for (const qn::KitConstant& c : rows) {
        out << "| `qn::" << c.name << "` | " << c.value << " |";
        // The answer is streamed unchecked, so named must return a real string for every value in
        // rows.
        if (named) out << " " << named(c.value) << " |";
        out << "\n";
    }
    out << "\n";
}

// Writes two lists in one go, at the place where the kit lists Colours; WriteConstants therefore
// passes over Keys when it gets there.
void WriteColoursAndKeys(std::ostream& out) {
    out << "### Colours\n\n"
        << "`qn::c_*`, as the drawing built-ins take them: 0xBBGGRR, red in the low byte.\n\n"
        << "| Name | Value | Hex |\n|---|---|---|\n";
    // The decimal value is what code compares or prints, and the hex shows the three colour bytes
    // that the decimal hides.
    for (const qn::KitConstant& c : qn::KitColours())
        out << "| `qn::" << c.name << "` | " << c.value << " | " << Hex(c.value) << " |\n";
    out << "\n### Keys\n\n"
        << "`qn::vk_*`, the codes of `keyboard_check` and kin and the sub-kinds of keyboard, key-press and\n"
        << "key-release events, with the name error messages give the key. A letter or digit is its\n"
        << "upper-case character (`qn::KeyOf('w')` is 87, as `ord(\"W\")`).\n\n"
        << "| Name | Value | Named |\n|---|---|---|\n";
    for (const qn::KitConstant& k : qn::KitKeys()) {
        // Key_GetName answers a fixed "unknown" text in angle brackets for a code it has no name
        // for. The cell is then left empty, since Markdown could take the brackets for a tag. The
        // check compares characters, as comparing the two pointers would prove nothing.
        const char* shown = Key_GetName(k.value);
        out << "| `qn::" << k.name << "` | " << k.value << " | " << (std::strcmp(shown, "<unknown>") != 0 ? shown : "")
            << " |\n";
    }
    out << "\n";
}

// A table of event constants: sub-kind, its constant, and the event it stands for.
void WriteEventTable(std::ostream& out, const char* heading, const char* intro, const std::vector<EventConstant>& rows,
                     const std::map<int32_t, std::string>& described) {
    // The value comes first here, unlike in WriteKitList, so the two kinds of table cannot share a
    // header line.
    out << "### " << heading << "\n\n" << intro << "\n\n| Value | Name | Event |\n|---|---|---|\n";
    for (const EventConstant& c : rows) {
        // Looks the value up without adding to the map. A constant with no description still gets
        // its row, with an empty last cell.
        const auto d = described.find(c.value);
        out << "| " << c.value << " | `qn::" << c.name << "` | " << (d != described.end() ? d->second : "") << " |\n";
    }
    out << "\n";
}

// The event kinds and sub-kinds, by the names of the generated header (Script_Kit_Builtins.h),
// each with what else the runner calls it.
void WriteEvents(std::ostream& out) {
    // The lists are used by position below: 0 kinds, 1 step, 2 draw, 3 other, 4 asynchronous. A
    // list inserted in the middle of EventConstants would put the wrong rows under these headings
    // without any error. The local copy also keeps the rows alive while the tables are written.
    const std::vector<EventConstantList> lists = EventConstants();
    std::map<int32_t, std::string> words;
    // Turns the data file writer's words into a lookup by kind. Should a kind have two words, the
    // later one is shown.
    for (const DataFileEventKindWord& w : DataFile_EventKindWords()) words[w.kind] = w.word;
    out << "### Event kinds\n\n"
        << "The manifest's `event OBJECT KIND SUBKIND FUNCTION` line names the kind by its word or number;\n"
        << "the compiled function is named `<object>_<Kind>_<sub-kind>` by convention\n"
        << "(`QN_EVENT_FUNCTION(obj_player_Step_0)` defines `qnl_Object_obj_player_Step_0`). A collision\n"
        << "event's sub-kind is the other object, bound with a `collision OBJECT OTHER FUNCTION` line. The\n"
        << "event constants (`qn::ev_*`) are named by the generated runner/runtime/kit/Script_Kit_Builtins.h,\n"
        << "from the runner's own numbering.\n\n"
        << "| Kind | Name | Manifest word |\n|---|---|---|\n";
    for (const EventConstant& k : lists[0].rows) {
        const auto word = words.find(k.value);
        // A kind the writer has no word for can only be given in the manifest by number, and the
        // cell says so rather than staying empty.
        out << "| " << k.value << " | `qn::" << k.name << "` | "
            << (word != words.end() ? word->second : "(its number)") << " |\n";
    }
    out << "\n";
    // The map only supplies wording. The rows keep the order of the constants (normal, begin,
    // end), which is why the intro spells out the order in which the steps run.
    const std::map<int32_t, std::string> steps = {{STEP_NORMAL, "step"}, {STEP_BEGIN, "begin step"}, {STEP_END, "end step"}};
    WriteEventTable(out, "Step sub-kinds", "The steps of a frame, in the order they run: begin, then step, then end.",
                    lists[1].rows, steps);
    // Keyed by the same constants as the rows of lists[2]. A draw sub-kind added there needs its
    // words here too, or its Event cell is empty.
    const std::map<int32_t, std::string> draws = {
        {DRAW_NORMAL, "draw"},          {DRAW_GUI, "draw GUI"},         {DRAW_BEGIN, "draw begin"},
        {DRAW_END, "draw end"},         {DRAW_GUI_BEGIN, "draw GUI begin"}, {DRAW_GUI_END, "draw GUI end"},
        {DRAW_PRE, "pre-draw"},         {DRAW_POST, "post-draw"}};
    WriteEventTable(out, "Draw sub-kinds", "The draw events of a frame.", lists[2].rows, draws);
    // The mouse sub-kinds come from the kit and not from EventConstants, so they go through
    // WriteKitList. This is the one call that passes a naming function and so gets the third
    // column.
    WriteKitList(out, "Mouse sub-kinds",
                 "The sub-kinds of the mouse event (kind 6): a button held, pressed or released over the\n"
                 "instance, the pointer entering or leaving it, the same buttons anywhere in the room (global),\n"
                 "the wheel, and the joysticks.",
                 qn::KitMouseEvents(), MouseEvent_GetName);
    // The descriptions are asked for row by row, so a constant added to the list is described
    // without a change here.
    std::map<int32_t, std::string> others;
    for (const EventConstant& c : lists[3].rows) others[c.value] = OtherEvent_GetName(c.value);
    WriteEventTable(out, "Other sub-kinds",
                    "The sub-kinds of the other event (kind 7), the asynchronous ones apart below.", lists[3].rows,
                    others);
    // The asynchronous sub-kinds have a naming function of their own, so they get a separate map
    // instead of joining the one above.
    std::map<int32_t, std::string> async;
    for (const EventConstant& c : lists[4].rows) async[c.value] = AsyncEvent_GetName(c.value);
    WriteEventTable(out, "Asynchronous event kinds",
                    "The sub-kinds of the other event that the asynchronous events run as, and the kinds\n"
                    "`event_perform_async` queues; `async_load` holds what each brings.",
                    lists[4].rows, async);
}

}  // namespace

// Writes the whole section, from its second-level heading down; the tables inside use third-level
// headings. The order of the kit's lists is the order of the document, with the events after them.
void WriteConstants(std::ostream& out) {
    out << "## Constants\n\n"
        << "The kit names these in runner/runtime/kit/Script_Kit_Constants.h (`qn::c_yellow`, `qn::buffer_grow`\n"
        << "and the rest) and, for the events, in the generated Script_Kit_Builtins.h (`qn::ev_step`).\n\n";
    for (const qn::KitList& list : qn::KitLists()) {
        // Tested before the skip below, because this one branch prints the keys as well. Without a
        // list named Colours in the kit, neither table would appear.
        if (std::strcmp(list.name, "Colours") == 0) {
            WriteColoursAndKeys(out);
            continue;
        }
        // Keys are already printed with the colours, and WriteEvents prints the mouse events
        // beside the other sub-kinds; letting them through would print them twice.
        if (std::strcmp(list.name, "Keys") == 0 || std::strcmp(list.name, "MouseEvents") == 0) continue;
        // Stays null when no entry matches. The pointer leads into the constant array, so it
        // remains valid after the loop, and if two entries had the same name the later one would
        // win.
        const ListText* text = nullptr;
        for (const ListText& t : LIST_TEXTS)
            if (std::strcmp(t.list, list.name) == 0) text = &t;
        // A kit list without an entry is still printed, under its raw name and with "?" as its
        // intro, so a new list shows up in the reference before its text is written.
        WriteKitList(out, text != nullptr ? text->heading : list.name, text != nullptr ? text->intro : "?", list.rows);
    }
    WriteEvents(out);
}

}  // namespace reference
