// The built-in rows of an instance: their fixed order, and every getter and setter over its edge
// cases through the rows compiled code uses.
#include <cmath>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Variables.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/instances/ReadOnly_Rows_TestSupport.h"

namespace {

// Written out here on purpose: compiled code binds rows by index, so the order is a contract.
const char* const kInstanceRowNames[] = {
    "x", "y", "xprevious", "yprevious", "xstart", "ystart", "hspeed", "vspeed", "direction", "speed",
    "friction", "gravity", "gravity_direction", "in_collision_tree", "object_index", "id", "alarm", "solid",
    "visible", "managed", "persistent", "depth", "bbox_left", "bbox_right", "bbox_top", "bbox_bottom",
    "sprite_index", "image_index", "image_single", "image_number", "sprite_width", "sprite_height",
    "sprite_xoffset", "sprite_yoffset", "image_xscale", "image_yscale", "image_angle", "image_alpha",
    "image_blend", "image_speed", "mask_index", "path_index", "path_position", "path_positionprevious",
    "path_speed", "path_scale", "path_orientation", "path_endaction", "timeline_index", "timeline_position",
    "timeline_speed", "timeline_running", "timeline_loop", "async_load", "event_data", "phy_rotation",
    "phy_position_x", "phy_position_y", "phy_angular_velocity", "phy_linear_velocity_x",
    "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y", "phy_angular_damping", "phy_linear_damping",
    "phy_bullet", "phy_fixed_rotation", "phy_active", "phy_mass", "phy_inertia", "phy_com_x", "phy_com_y",
    "phy_speed", "phy_dynamic", "phy_kinematic", "phy_sleeping", "phy_position_xprevious",
    "phy_position_yprevious", "phy_collision_points", "phy_collision_x", "phy_collision_y",
    "phy_col_normal_x", "phy_col_normal_y", "display_aa", "delta_time", "webgl_enabled", "layer",
    "in_sequence", "sequence_instance", "drawn_by_sequence",
};

// These names continue the numbering directly after the instance rows: with 90 instance rows at 0
// to 89, argument_relative must stand at row 90. A name inserted or moved here shifts the expected
// index of every name after it. Both spellings, such as background_color and background_colour,
// are rows of their own and each takes an index.
const char* const kGlobalRowNames[] = {
    "argument_relative", "argument", "argument0", "argument1", "argument2", "argument3", "argument4",
    "argument5", "argument6", "argument7", "argument8", "argument9", "argument10", "argument11",
    "argument12", "argument13", "argument14", "argument15", "argument_count", "debug_mode",
    "pointer_invalid", "pointer_null", "undefined", "NaN", "infinity", "room", "room_first", "room_last",
    "transition_kind", "transition_steps", "score", "lives", "health", "game_id", "game_display_name",
    "game_project_name", "game_save_id", "working_directory", "temp_directory", "program_directory",
    "instance_count", "instance_id", "room_width", "room_height", "room_caption", "room_speed",
    "room_persistent", "background_color", "background_showcolor", "background_colour",
    "background_showcolour", "background_visible", "background_foreground", "background_index",
    "background_x", "background_y", "background_width", "background_height", "background_htiled",
    "background_vtiled", "background_xscale", "background_yscale", "background_hspeed",
    "background_vspeed", "background_blend", "background_alpha", "view_enabled", "view_current",
    "view_visible", "view_xview", "view_yview", "view_wview", "view_hview", "view_xport", "view_yport",
    "view_wport", "view_hport", "view_angle", "view_hborder", "view_vborder", "view_hspeed", "view_vspeed",
    "view_object", "view_surface_id", "view_camera", "mouse_x", "mouse_y", "mouse_button",
    "mouse_lastbutton", "keyboard_key", "keyboard_lastkey", "keyboard_lastchar", "keyboard_string",
    "cursor_sprite", "show_score", "show_lives", "show_health", "caption_score", "caption_lives",
    "caption_health", "fps", "fps_real", "current_time", "current_year", "current_month", "current_day",
    "current_weekday", "current_hour", "current_minute", "current_second", "event_type", "event_number",
    "event_object", "event_action", "error_occurred", "error_last", "application_surface",
    "font_texture_page_size", "os_type", "os_device", "os_version", "os_browser", "browser_width",
    "browser_height", "rollback_current_frame", "rollback_confirmed_frame", "rollback_event_id",
    "rollback_event_param", "rollback_game_running", "rollback_api_server",
};

// Index of the one object the fixture adds. The object_index row must read it back, and the object
// has to exist under this index before the instance is made from it.
constexpr int32_t BUILTIN_TEST_OBJECT = 4;

// Gives each test a fresh table of built-in rows and one instance, and reads and writes that
// instance by row name. No room is started here, which the layer and physics tests depend on: they
// check what a setter does while no room is running.
class InstanceVariables : public InstanceObjectFixture {
protected:
    // The base fixture resets the shared state first. The table is then set up before the instance
    // rows are registered in it, and the object is added before the instance that names it.
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        Variable_InitBuiltIns();
        Instance_RegisterBuiltInVariables();
        CObject* truck = Object_Add(BUILTIN_TEST_OBJECT);
        truck->SetName("objTruck");
        // Several tests rely on these numbers: position (10, 20) is the expected top left corner
        // of the box while there is no sprite, x = 10 is the "same position" write, and 100007 is
        // the id expected inside the reference.
        m_instance = new CInstance(10, 20, 100007, BUILTIN_TEST_OBJECT, false);
    }
    // The base fixture tears down first, then the row table goes, and last the sprites, so that
    // the sprite added by the scale test does not reach the next case.
    void TearDown() override {
        InstanceObjectFixture::TearDown();
        Variable_FreeBuiltIns();
        Sprite_FreeAll();
    }

    // The expectation does not stop the test, so an unknown name still returns its negative row to
    // the caller; the name in the message tells which lookup failed.
    static int32_t Row(const char* name) {
        const int32_t row = Variable_FindBuiltIn(name);
        EXPECT_GE(row, 0) << name;
        return row;
    }
    // The row's value read as compiled code reads it.
    RValue Read(const char* name, int32_t index = ARRAY_INDEX_NONE) {
        // Starts as unset and the getter's answer is dropped, so a row that gives nothing shows up
        // as a value of kind unset. A row can also hold something other than a real, which is why
        // callers that accept any kind wrap the result in a HeldValue.
        RValue v = RValue_MakeUnset();
        Variable_GetBuiltIn(m_instance, Row(name), index, &v);
        return v;
    }
    double ReadReal(const char* name, int32_t index = ARRAY_INDEX_NONE) {
        const RValue v = Read(name, index);
        // The kind is checked before the number is used, since val has a meaning only for a real.
        // The failure is recorded, but the test goes on.
        EXPECT_EQ(RValue_Kind(&v), VALUE_REAL) << name;
        return v.val;
    }
    // Takes over the value it is given: the row gets a pointer to it and the value is freed here
    // afterwards, so callers can pass a new string without keeping it. The answer is the setter's
    // own, where false means the write was refused.
    bool Write(const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE) {
        const bool taken = Variable_SetBuiltIn(m_instance, Row(name), index, &value);
        RValue_Free(&value);
        return taken;
    }
    bool Write(const char* name, double value, int32_t index = ARRAY_INDEX_NONE) {
        return Write(name, RValue_MakeReal(value), index);
    }
    // Every instance row's value in text form: a refused write must leave all of them as they were.
    std::vector<std::string> Snapshot() {
        // Rows are read without an index, so for alarm the snapshot holds alarm 0, the same one
        // that a write without an index reaches.
        std::vector<std::string> values;
        for (const char* name : kInstanceRowNames) {
            HeldValue v(Read(name));
            values.push_back(std::string(name) + "=" + TextForm(v.value));
        }
        // Taken after the rows on purpose. Reading a bbox row recomputes a stale box and clears
        // its flag, so by now that bit is settled and two snapshots of an unchanged instance
        // agree.
        values.push_back("flags=" + std::to_string(m_instance->m_instanceFlags));
        // The path and timeline block is made on the first write of a path variable, so a refused
        // write that still made one would be caught here.
        values.push_back(std::string("block=") + (m_instance->m_pPathTimeline != nullptr ? "yes" : "no"));
        return values;
    }

    // Stands for "no index given". It is negative but not treated like -1 everywhere: the physics
    // collision rows read element 0 for it and refuse -1, while alarm takes both as alarm 0. The
    // cases of the setter test use the same number as their default.
    static constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;
    CInstance* m_instance = nullptr;
};

}  // namespace

// One counter runs through both lists, so a missing, extra or swapped row fails at its own name
// and, if the count changed, at the names after it too.
TEST_F(InstanceVariables, RowsStandInTheirFixedOrder) {
    int32_t row = 0;
    for (const char* name : kInstanceRowNames) EXPECT_EQ(Variable_FindBuiltIn(name), row++) << name;
    // The mark is the first index past the instance rows. After the first loop the counter is 90,
    // which is both the number of instance rows and the index of the first global one.
    EXPECT_EQ(Variable_InstanceBuiltInMark(), row);
    for (const char* name : kGlobalRowNames) EXPECT_EQ(Variable_FindBuiltIn(name), row++) << name;
    // Catches a row appended after the last listed name, which no lookup by name would notice.
    EXPECT_EQ(Variable_BuiltInCount(), row);
}

// A reserved row holds its index before anything is registered for it, so the order stays fixed
// whenever the real getter arrives. Until then a read succeeds and gives undefined; afterwards the
// same index gives the getter's 42.
TEST_F(InstanceVariables, RegisteringLaterFillsTheReservedRowInPlace) {
    const int32_t score = Variable_FindBuiltIn("score");
    ASSERT_TRUE(Variable_IsReservedBuiltIn(score));
    HeldValue before;
    EXPECT_TRUE(Variable_GetBuiltIn(nullptr, score, 0, &before.value));
    EXPECT_EQ(RValue_Kind(&before.value), VALUE_UNDEFINED);

    auto getter = [](ZKObjectBase*, int32_t, RValue* result) {
        *result = RValue_MakeReal(42);
        return true;
    };
    // Registration answers the row's index. Getting the reserved index back shows that the row was
    // filled rather than a second "score" added at the end.
    EXPECT_EQ(Variable_RegisterBuiltIn("score", getter, nullptr), score);
    EXPECT_FALSE(Variable_IsReservedBuiltIn(score));
    const int32_t count = Variable_BuiltInCount();
    HeldValue after;
    EXPECT_TRUE(Variable_GetBuiltIn(nullptr, score, 0, &after.value));
    EXPECT_EQ(after.value.val, 42);
    EXPECT_EQ(Variable_BuiltInCount(), count);
}

// Works in both directions: a listed row that gains a setter fails, and so does an unlisted row
// that loses its own.
TEST_F(InstanceVariables, ExactlyTheReadOnlyRowsHaveNoSetter) {
    const std::set<std::string> readOnly(std::begin(READ_ONLY_INSTANCE_ROWS), std::end(READ_ONLY_INSTANCE_ROWS));
    for (const char* name : kInstanceRowNames) {
        const BuiltinVariableEntry* row = Variable_GetBuiltInRow(Variable_FindBuiltIn(name));
        ASSERT_NE(row, nullptr) << name;
        EXPECT_EQ(row->canSet, readOnly.count(name) == 0) << name;
    }
}

// Each case writes one value and reads the row back; index is the array index written and read.
TEST_F(InstanceVariables, EachSetterStoresByItsRule) {
    // A case without an index passes the "no index" number; only the alarm cases name one.
    struct Case {
        const char* label;
        const char* name;
        double written;
        double read;
        int32_t index = INT32_MIN;
    };
    // The cases share one instance and run in order, so earlier values are still in place, but
    // each reads back only the row it just wrote. Halves round to the even neighbour: 2.5 gives 2,
    // 3.5 gives 4 and 0.5 gives 0. visible is set by any rounded value but 0, so -0.7 sets it,
    // while timeline_running needs one above 0, so -1 clears it. Fractions expected back
    // unchanged, such as 12.5 and 0.25, are exact in binary and survive a single-precision field.
    const Case cases[] = {
        {"x is stored", "x", 12.5, 12.5},
        {"y is stored", "y", -3, -3},
        {"xprevious is stored", "xprevious", 4, 4},
        {"yprevious is stored", "yprevious", 5, 5},
        {"xstart is stored", "xstart", 6, 6},
        {"ystart is stored", "ystart", 7, 7},
        {"hspeed is stored", "hspeed", 3, 3},
        {"vspeed is stored", "vspeed", -2, -2},
        {"speed is stored", "speed", 4, 4},
        {"a negative direction wraps up", "direction", -90, 270},
        {"a whole turn wraps to 0", "direction", 720, 0},
        {"friction is stored", "friction", 0.25, 0.25},
        {"gravity is stored", "gravity", 0.5, 0.5},
        {"gravity direction is not reduced", "gravity_direction", 400, 400},
        {"alarm truncates", "alarm", 2.9, 2, 0},
        {"alarm truncates towards zero", "alarm", -2.9, -2, 3},
        {"alarm 11 is the last", "alarm", 8, 8, 11},
        {"visible: -0.7 rounds to -1, set", "visible", -0.7, 1},
        {"visible: 0.5 rounds to 0, clear", "visible", 0.5, 0},
        {"persistent: 1.5 rounds to 2, set", "persistent", 1.5, 1},
        {"persistent: 0.4 clears", "persistent", 0.4, 0},
        {"solid: 1 sets", "solid", 1, 1},
        {"solid: 0 clears", "solid", 0, 0},
        {"depth is stored", "depth", -15, -15},
        {"image_speed is stored", "image_speed", 0.25, 0.25},
        {"image_xscale is stored", "image_xscale", 2, 2},
        {"image_yscale is stored", "image_yscale", -1, -1},
        {"image_angle is stored", "image_angle", 45, 45},
        {"image_alpha is stored", "image_alpha", 0.5, 0.5},
        {"image_blend is stored", "image_blend", 255, 255},
        {"mask_index: 2.5 rounds to even", "mask_index", 2.5, 2},
        {"mask_index: 3.5 rounds to even", "mask_index", 3.5, 4},
        {"path_position clamps above", "path_position", 1.5, 1},
        {"path_position clamps below", "path_position", -0.5, 0},
        {"path_positionprevious clamps", "path_positionprevious", 2, 1},
        {"path_speed is stored", "path_speed", 4, 4},
        {"path_scale is stored", "path_scale", 2, 2},
        {"path_orientation is stored", "path_orientation", 90, 90},
        {"path_endaction rounds", "path_endaction", 2.5, 2},
        {"timeline_index rounds", "timeline_index", 3.5, 4},
        {"timeline_position is stored", "timeline_position", 10, 10},
        {"timeline_speed is stored", "timeline_speed", 2, 2},
        {"timeline_running: 0.6 rounds to 1, set", "timeline_running", 0.6, 1},
        {"timeline_running: -1 clears", "timeline_running", -1, 0},
        {"timeline_running: 0.4 clears", "timeline_running", 0.4, 0},
        {"timeline_loop: 1 sets", "timeline_loop", 1, 1},
        {"timeline_loop: 0.5 rounds to 0, clear", "timeline_loop", 0.5, 0},
        {"drawn_by_sequence: 1 sets", "drawn_by_sequence", 1, 1},
        {"drawn_by_sequence: 0 clears", "drawn_by_sequence", 0, 0},
        {"sprite_index is stored", "sprite_index", -1, -1},
        {"image_index is stored unwrapped", "image_index", 7.5, 7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A refused write ends the whole test here, so the cases after it do not run; a wrong
        // value read back only records a failure and the loop goes on.
        ASSERT_TRUE(Write(c.name, c.written, c.index));
        EXPECT_DOUBLE_EQ(ReadReal(c.name, c.index), c.read);
    }
}

// Valid indices are 0 to 11, so 12 is the first one past the end. Writing and reading fall back in
// the same way, which is why the 5 is found both in alarm 0 itself and through the bad index.
TEST_F(InstanceVariables, AlarmIndicesOutsideTheAlarmsSelectAlarmZero) {
    for (int32_t index : {12, -1, INT32_MIN, 1000}) {
        SCOPED_TRACE(index);
        // Puts alarm 0 back to -1, so the 5 left by the previous index cannot make this round
        // pass.
        m_instance->SetAlarm(0, -1);
        ASSERT_TRUE(Write("alarm", 5, index));
        EXPECT_EQ(m_instance->GetAlarm(0), 5);
        EXPECT_EQ(ReadReal("alarm", index), 5);
    }
}

TEST_F(InstanceVariables, ReadOnlyRowsGiveTheirValues) {
    struct Case {
        const char* name;
        double read;
    };
    // A fresh instance: no sprite, no path or timeline block, in no tree or sequence.
    const Case cases[] = {
        {"object_index", BUILTIN_TEST_OBJECT}, {"in_collision_tree", 0}, {"managed", 0}, {"in_sequence", 0},
        {"image_number", 0},            {"sprite_width", 0},      {"sprite_height", 0},
        {"sprite_xoffset", 0},          {"sprite_yoffset", 0},    {"path_index", -1},
        {"path_position", 0},           {"path_positionprevious", 0}, {"path_speed", 0},
        {"path_scale", 0},              {"path_orientation", 0},  {"path_endaction", 0},
        {"timeline_index", -1},         {"timeline_position", -1}, {"timeline_speed", -1},
        {"webgl_enabled", 1},           {"layer", -1},            {"bbox_left", 10},
        {"bbox_top", 20},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ReadReal(c.name), c.read) << c.name;
    EXPECT_EQ(m_instance->m_pPathTimeline, nullptr) << "reading makes no block";
}

// A new block brings defaults that differ from the answers given without one: timeline_speed goes
// from -1 to 1 and timeline_position from -1 to 0, while both indices stay -1.
TEST_F(InstanceVariables, WritingAPathVariableMakesTheBlockWithItsDefaults) {
    ASSERT_TRUE(Write("path_speed", 3));
    ASSERT_NE(m_instance->m_pPathTimeline, nullptr);
    EXPECT_EQ(ReadReal("path_index"), -1);
    EXPECT_EQ(ReadReal("timeline_speed"), 1);
    EXPECT_EQ(ReadReal("timeline_index"), -1);
    EXPECT_EQ(ReadReal("timeline_position"), 0);
}

// Each size or offset is the sprite's own number times the scale of its axis, with the sign kept:
// 16 * 2 = 32 and 8 * -0.5 = -4 for the size, 8 * 2 = 16 and 2 * -0.5 = -1 for the origin.
TEST_F(InstanceVariables, SpriteSizesFollowTheScales) {
    CSprite sprite;
    sprite.frameCount = 1;
    sprite.width = 16;
    sprite.height = 8;
    sprite.originX = 8;
    sprite.originY = 2;
    ASSERT_TRUE(Write("sprite_index", Sprite_Add(sprite)));
    ASSERT_TRUE(Write("image_xscale", 2));
    ASSERT_TRUE(Write("image_yscale", -0.5));
    EXPECT_EQ(ReadReal("sprite_width"), 32);
    EXPECT_EQ(ReadReal("sprite_height"), -4);
    EXPECT_EQ(ReadReal("sprite_xoffset"), 16);
    EXPECT_EQ(ReadReal("sprite_yoffset"), -1);
}

// Speed and direction, and hspeed and vspeed, are two views of one motion, and writing either side
// must update the other. Vertical speed grows downwards, so direction 90 with speed 2 means vspeed
// -2. The direction is written while the speed is still 0 and must be kept until a speed arrives.
TEST_F(InstanceVariables, SpeedAndDirectionStayCoupled) {
    ASSERT_TRUE(Write("direction", 90));
    ASSERT_TRUE(Write("speed", 2));
    // Compared exactly: a cosine of 90 degrees that leaves a tiny remainder in hspeed would fail
    // here.
    EXPECT_EQ(ReadReal("hspeed"), 0);
    EXPECT_EQ(ReadReal("vspeed"), -2);
    ASSERT_TRUE(Write("hspeed", 3));
    ASSERT_TRUE(Write("vspeed", 4));
    // The 3-4-5 triangle: hspeed 3 and vspeed 4 give speed 5. The motion points right and down, so
    // the angle is 53.13 degrees below the axis, stored as 360 - 53.13 = 306.87.
    EXPECT_EQ(ReadReal("speed"), 5);
    EXPECT_NEAR(ReadReal("direction"), 360 - 53.130102, 1e-4);
    // Turning keeps the speed of 5 and rebuilds both components. -180 is stored as 180, which
    // points left, so hspeed becomes -5 and vspeed exactly 0.
    ASSERT_TRUE(Write("direction", -180));
    EXPECT_EQ(ReadReal("direction"), 180);
    EXPECT_EQ(ReadReal("hspeed"), -5);
    EXPECT_EQ(ReadReal("vspeed"), 0);
}

TEST_F(InstanceVariables, WritingTheSamePositionLeavesTheBoxFresh) {
    // Cleared by hand so that a flag found set later can only come from the write under test.
    m_instance->m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    ASSERT_TRUE(Write("x", 10));
    EXPECT_EQ(m_instance->m_instanceFlags & INSTANCE_BBOX_STALE, 0u);
    ASSERT_TRUE(Write("x", 11));
    EXPECT_NE(m_instance->m_instanceFlags & INSTANCE_BBOX_STALE, 0u);
    EXPECT_EQ(ReadReal("bbox_left"), 11) << "the stale box is recomputed before it is read";
    EXPECT_EQ(m_instance->m_instanceFlags & INSTANCE_BBOX_STALE, 0u);
}

// A value of 0 or more shows that one frame and stops the animation by setting image_speed to 0;
// writing -1 sets the speed back to 1, after which the row reads -1 again.
TEST_F(InstanceVariables, ImageSingleStopsAndRestartsTheAnimation) {
    ASSERT_TRUE(Write("image_single", 2));
    EXPECT_EQ(ReadReal("image_speed"), 0);
    EXPECT_EQ(ReadReal("image_single"), 2);
    ASSERT_TRUE(Write("image_single", -1));
    EXPECT_EQ(ReadReal("image_speed"), 1);
    EXPECT_EQ(ReadReal("image_single"), -1);
}

TEST_F(InstanceVariables, SimpleDrawFlagFollowsScaleAlphaAndBlend) {
    // Writing the value alpha already has makes a setter work the flag out, so the loop starts
    // from a known set flag.
    ASSERT_TRUE(Write("image_alpha", 1));
    EXPECT_NE(m_instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
    for (const char* name : {"image_xscale", "image_yscale", "image_angle", "image_alpha", "image_blend"}) {
        SCOPED_TRACE(name);
        const double plain = ReadReal(name);
        // 0.5 differs from the plain value of all five rows, so any one of them is enough to clear
        // the flag.
        ASSERT_TRUE(Write(name, 0.5));
        EXPECT_EQ(m_instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
        // The flag needs all five rows plain at once. Without putting this one back, it would stay
        // clear for the names that follow.
        ASSERT_TRUE(Write(name, plain));
        EXPECT_NE(m_instance->m_instanceFlags & INSTANCE_SIMPLE_DRAW, 0u);
    }
}

// The 64-bit value carries the id in its low half and a fixed pattern in its high half, so for
// 100007 the whole is 0x7FF80000000186A7. A struct has no id but still gets an answer, the real
// -1, unlike the other instance rows, which refuse it.
TEST_F(InstanceVariables, IdIsAReferenceForAnInstanceAndMinusOneForAStruct) {
    HeldValue id(Read("id"));
    EXPECT_EQ(RValue_Kind(&id.value), VALUE_REF);
    EXPECT_EQ(uint32_t(id.value.v64), 100007u);
    EXPECT_EQ(uint32_t(id.value.v64 >> 32), 0x7FF80000u);

    ZKObjectBase* plain = NewStruct();
    HeldValue structId;
    ASSERT_TRUE(Variable_GetBuiltIn(plain, Variable_FindBuiltIn("id"), 0, &structId.value));
    EXPECT_EQ(RValue_Kind(&structId.value), VALUE_REAL);
    EXPECT_EQ(structId.value.val, -1);
}

TEST_F(InstanceVariables, AStructNeitherReadsNorWritesInstanceRows) {
    ZKObjectBase* plain = NewStruct();
    HeldValue v;
    // A refused read must also leave the result untouched, so the value is still unset.
    EXPECT_FALSE(Variable_GetBuiltIn(plain, Variable_FindBuiltIn("x"), 0, &v.value));
    EXPECT_EQ(RValue_Kind(&v.value), VALUE_UNSET);
    RValue five = RValue_MakeReal(5);
    EXPECT_FALSE(Variable_SetBuiltIn(plain, Variable_FindBuiltIn("x"), 0, &five));
}

TEST_F(InstanceVariables, PhysicsRowsReadUndefinedAndRefuseWritesWithoutABody) {
    for (const char* name : kInstanceRowNames) {
        if (std::strncmp(name, "phy_", 4) != 0) continue;
        SCOPED_TRACE(name);
        HeldValue v(Read(name));
        EXPECT_EQ(RValue_Kind(&v.value), VALUE_UNDEFINED);
        if (!Variable_GetBuiltInRow(Variable_FindBuiltIn(name))->canSet) continue;
        // Position and velocity rows need the room first: with no room running they do nothing.
        const std::string n = name;
        // The trailing underscores matter: "velocity_" matches the linear velocity rows but not
        // phy_angular_velocity, and "speed_" matches phy_speed_x and phy_speed_y but not
        // phy_speed.
        const bool needsRoom = n.find("position") != std::string::npos || n.find("velocity_") != std::string::npos ||
                               n.find("speed_") != std::string::npos;
        EXPECT_EQ(ReportedBy([&] { Write(name, 1.0); }),
                  needsRoom ? "" : "Can not set the physics property for object \"objTruck\", as physics have not "
                                   "been enabled for this object.");
    }
    // The indexed rows read without an index read element 0; only a negative index is refused.
    for (const char* name : {"phy_collision_x", "phy_collision_y", "phy_col_normal_x", "phy_col_normal_y"}) {
        EXPECT_EQ(ReportedBy([&] { HeldValue v(Read(name)); }), "") << name;
        EXPECT_EQ(ReportedBy([&] { HeldValue v(Read(name, 0)); }), "") << name;
        EXPECT_EQ(ReportedBy([&] { HeldValue v(Read(name, -1)); }), std::string("Invalid index passed to ") + name + " -1");
    }
}

// A value that is no number is reported by the conversion and leaves every row as it was, both
// when the report throws (inside a try) and when it returns.
TEST_F(InstanceVariables, AWrongKindIsRefusedAndChangesNothing) {
    // One snapshot serves the whole loop, since no refused write may change anything; a change
    // left by one row would show at that row and at those after it.
    const std::vector<std::string> before = Snapshot();
    for (const char* name : kInstanceRowNames) {
        const BuiltinVariableEntry* row = Variable_GetBuiltInRow(Variable_FindBuiltIn(name));
        // Physics rows are left out because without a body they refuse a write for another reason,
        // whatever the kind of the value.
        if (!row->canSet || std::strncmp(name, "phy_", 4) == 0) continue;
        SCOPED_TRACE(name);
        EXPECT_NE(ReportedBy([&] { Write(name, MakeString("fast")); }), "");
        {
            SuppressedReports suppressed;
            EXPECT_FALSE(Write(name, MakeString("fast")));
            EXPECT_TRUE(suppressed.Reported());
        }
        EXPECT_EQ(Snapshot(), before);
    }
}

// Only the text decides: "42" is converted and stored, while "fast" is reported with the exact
// wording that games see.
TEST_F(InstanceVariables, AStringHoldingANumberIsTakenAsTheNumber) {
    ASSERT_TRUE(Write("x", MakeString("42")));
    EXPECT_EQ(ReadReal("x"), 42);
    EXPECT_EQ(ReportedBy([&] { Write("x", MakeString("fast")); }), "unable to convert string \"fast\" to number");
}

// The write counts as taken even though nothing is stored, so a caller cannot learn from the
// answer that there was no room to look the layer up in.
TEST_F(InstanceVariables, LayerWithoutARoomChangesNothing) {
    ASSERT_TRUE(Write("layer", 99));
    EXPECT_EQ(m_instance->layer, -1);
    EXPECT_EQ(ReadReal("layer"), -1);
}
