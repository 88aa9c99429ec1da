// The room rows of the resource built-ins over a writer-made game: template setters, viewports
// and cameras, room_add, room_duplicate, room_assign, stored instances, and a table of ids and
// views that name nothing.
#include <string>
#include <vector>

#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/Function_RoomResource.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/values/Array.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/rooms/Room_Reset_TestSupport.h"

namespace {

RValue RrR(double d) { return RValue_MakeReal(d); }
RValue RrS(const char* text) { return MakeString(text); }

// Each case starts from a loaded game of two rooms and reaches the built-ins by name through
// BuiltinCalls. The order of d.rooms gives the indices: rm_first is 0 and rm_second is 1, so index
// 2 is the first one that names nothing.
class RoomResourceBuiltinsTest : public ObjectGameFixture, protected BuiltinCalls<> {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        DataFileDesc d;
        DataFileObject car;
        car.name = "obj_car";
        d.objects = {car};
        // The second room is given no size, view or instance, so what the cases find in it later
        // came from a built-in or is a default; its unset width reads back as 640.
        DataFileRoom first, second;
        first.name = "rm_first";
        first.width = 800, first.height = 600;
        DataFileView view;
        view.portX = 10, view.portY = 20, view.portWidth = 320, view.portHeight = 240;
        first.views = {view};
        first.viewsEnabled = true;
        DataFileInstance parked;
        parked.object = "obj_car", parked.x = 5, parked.y = 6;
        first.instances = {parked};
        second.name = "rm_second";
        d.rooms = {first, second};
        ASSERT_TRUE(Load(d)) << output;
        ASSERT_EQ(Room_GetCount(), 2);
    }
    void TearDown() override {
        FreeRoomsAndLayers();
        Background_Reset();
        ObjectGameFixture::TearDown();
    }

    // Answers a leading flag, then x, y, width and height, so view 0 of rm_first reads {1, 10, 20,
    // 320, 240}. An answer that is no array gives an empty vector, which fails the comparison
    // instead of reading a wrong member.
    static std::vector<double> Viewport(double room, double view) {
        RValue result = Call("room_get_viewport", {RrR(room), RrR(view)});
        std::vector<double> values;
        if (RValue_Kind(&result) == VALUE_ARRAY && result.pArray != nullptr)
            for (int32_t i = 0; i < result.pArray->Length(); ++i) values.push_back(RValue_ToReal(result.pArray->ElementAt(i)));
        RValue_Free(&result);
        return values;
    }
};

TEST_F(RoomResourceBuiltinsTest, SettersChangeTheTemplate) {
    EXPECT_EQ(Real("room_exists", {RrR(1)}), 1);
    EXPECT_EQ(Text("room_get_name", {RrR(1)}), "rm_second");
    Real("room_set_width", {RrR(1), RrR(1024)});
    Real("room_set_height", {RrR(1), RrR(768)});
    Real("room_set_caption", {RrR(1), RrS("Depot")});
    Real("room_set_caption", {RrR(1), RrS("Harbour")});
    Real("room_set_persistent", {RrR(1), RrR(1)});
    Real("room_set_background_colour", {RrR(1), RrR(0x123456), RrR(0)});
    Real("room_set_view_enabled", {RrR(1), RrR(1)});
    const CRoom* room = Room_Get(1);
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->width, 1024);
    EXPECT_EQ(room->height, 768);
    EXPECT_STREQ(room->caption, "Harbour");
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x123456u);
    EXPECT_FALSE(room->showColour);
    EXPECT_TRUE(room->viewsEnabled);
    // The room pointer fetched earlier must see this change too: the setters write into the
    // template in place and do not swap in a new one. The other spelling and the other flag value
    // are used here, so both are covered.
    Real("room_set_background_color", {RrR(1), RrR(0xFF), RrR(1)});
    EXPECT_EQ(room->colour, 0xFFu);
    EXPECT_TRUE(room->showColour);
}

TEST_F(RoomResourceBuiltinsTest, ViewportsAndCamerasReadAndWriteTheViewRecords) {
    EXPECT_EQ(Viewport(0, 0), (std::vector<double>{1, 10, 20, 320, 240}));
    Real("room_set_viewport", {RrR(0), RrR(3), RrR(1), RrR(1), RrR(2), RrR(3), RrR(4)});
    EXPECT_EQ(Viewport(0, 3), (std::vector<double>{1, 1, 2, 3, 4}));
    // View 7 is the highest index there is: the table of missing ids below gets -1 for view 8.
    Real("room_set_camera", {RrR(0), RrR(7), RrR(42)});
    EXPECT_EQ(Real("room_get_camera", {RrR(0), RrR(7)}), 42);
}

TEST_F(RoomResourceBuiltinsTest, AddAndDuplicateAppendNamedRooms) {
    EXPECT_EQ(Real("room_add", {}), 2);
    EXPECT_EQ(Text("room_get_name", {RrR(2)}), "__newroom2");
    // The source is changed before it is duplicated, so a copy of 900 proves that the template's
    // present state is copied and not the 800 it was loaded with.
    Real("room_set_width", {RrR(0), RrR(900)});
    EXPECT_EQ(Real("room_duplicate", {RrR(0)}), 3);
    EXPECT_EQ(Text("room_get_name", {RrR(3)}), "__newroom3");
    const CRoom* copy = Room_Get(3);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->duplicate);
    EXPECT_EQ(copy->width, 900);
    EXPECT_EQ(copy->StoredInstanceCount(), 1);
    EXPECT_EQ(Viewport(3, 0), (std::vector<double>{1, 10, 20, 320, 240}));
    // The copy is its own: a change to it leaves the source alone.
    Real("room_set_width", {RrR(3), RrR(50)});
    EXPECT_EQ(Room_Get(0)->width, 900);
}

TEST_F(RoomResourceBuiltinsTest, AssignGivesTheSlotACopyKeepingItsName) {
    // The first argument is the slot that is overwritten and the second the source: room 1 takes
    // the width of 800 and the view of room 0.
    EXPECT_EQ(Reported("room_assign", {RrR(1), RrR(0)}), "");
    const CRoom* target = Room_Get(1);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->width, 800);
    EXPECT_EQ(Text("room_get_name", {RrR(1)}), "rm_second");
    EXPECT_EQ(Viewport(1, 0), (std::vector<double>{1, 10, 20, 320, 240}));
}

TEST_F(RoomResourceBuiltinsTest, InstanceAddStoresADefinitionAndAnswersAReference) {
    const int32_t before = Room_InstanceCounters().lastId;
    // Coordinates are cut towards zero: 12.9 is stored as 12 and -3.7 as -3, where rounding down
    // would give -4. The id is the next after the counter's last one, and the reference carries
    // it.
    RValue ref = Call("room_instance_add", {RrR(1), RrR(12.9), RrR(-3.7), RrR(0)});
    EXPECT_EQ(RValue_Kind(&ref), uint32_t(VALUE_REF));
    EXPECT_EQ(ref.v32, before + 1);
    RValue_Free(&ref);
    const CRoom* room = Room_Get(1);
    ASSERT_EQ(room->StoredInstanceCount(), 1);
    const uint8_t* entry = room->StoredInstance(0);
    // The entry is raw bytes read by offset: x at 0, y at 4, the object index at 8 and the id at
    // 12. The float at 20 is 1 although no argument supplied it.
    EXPECT_EQ(StoredEntry_I32(entry, 0), 12);
    EXPECT_EQ(StoredEntry_I32(entry, 4), -3);
    EXPECT_EQ(StoredEntry_I32(entry, 8), 0);
    EXPECT_EQ(StoredEntry_I32(entry, 12), before + 1);
    EXPECT_EQ(StoredEntry_F32(entry, 20), 1.0f);
    // Clearing looks the room up and keeps the definitions.
    Real("room_instance_clear", {RrR(1)});
    EXPECT_EQ(room->StoredInstanceCount(), 1);
    // A missing room gets no definition and the reference holds -1.
    RValue none = Call("room_instance_add", {RrR(9), RrS("x"), RrS("y"), RrS("o")});
    EXPECT_EQ(RValue_Kind(&none), uint32_t(VALUE_REF));
    EXPECT_EQ(none.v32, -1);
    RValue_Free(&none);
    EXPECT_EQ(Room_InstanceCounters().lastId, before + 1);
}

TEST_F(RoomResourceBuiltinsTest, AnAddedDefinitionBecomesAnInstanceWhenTheRoomStarts) {
    RValue ref = Call("room_instance_add", {RrR(0), RrR(40), RrR(50), RrR(0)});
    const int32_t id = ref.v32;
    RValue_Free(&ref);
    // An object index that names nothing is stored as given; the room still starts.
    RValue stray = Call("room_instance_add", {RrR(0), RrR(1), RrR(1), RrR(99)});
    RValue_Free(&stray);
    Run_GameStart();
    ASSERT_EQ(Room_Current(), Room_WorkingCopy(0));
    const CInstance* made = Instance_FindById(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->x, 40);
    EXPECT_EQ(made->y, 50);
}

struct RoomBadCase {
    const char* builtin;
    std::vector<double> args;
    double expected;
};

TEST_F(RoomResourceBuiltinsTest, IdsAndViewsThatNameNothingGiveTheNeutralAnswer) {
    // With two rooms and views 0 to 7, the rows hold a negative index, the first one past the end
    // and the largest int32_t. A failed duplicate answers -1 and must add no room, which the count
    // at the end checks.
    const RoomBadCase cases[] = {
        {"room_exists", {-1}, 0},
        {"room_exists", {2}, 0},
        {"room_exists", {2147483647.0}, 0},
        {"room_duplicate", {-5}, -1},
        {"room_duplicate", {99}, -1},
        {"room_get_camera", {0, -1}, -1},
        {"room_get_camera", {0, 8}, -1},
        {"room_get_camera", {7, 0}, -1},
    };
    for (const RoomBadCase& c : cases) {
        std::vector<RValue> values;
        for (double d : c.args) values.push_back(RrR(d));
        EXPECT_EQ(Real(c.builtin, values), c.expected) << c.builtin << " " << c.args[0];
    }
    EXPECT_EQ(Text("room_get_name", {RrR(-1)}), "<undefined>");
    // A missing view still gives a five-element array, all zero, so a script can index it as
    // usual. The parentheses matter: they make five zeros, where braces would make the two values
    // 5 and 0.
    EXPECT_EQ(Viewport(0, 8), (std::vector<double>(5, 0)));
    EXPECT_EQ(Viewport(0, -1), (std::vector<double>(5, 0)));
    EXPECT_EQ(Viewport(-1, 0), (std::vector<double>(5, 0)));
    // Setters of a missing room or view do nothing and read no further argument.
    for (const char* setter : {"room_set_width", "room_set_caption", "room_set_persistent", "room_set_view_enabled"})
        EXPECT_EQ(Reported(setter, {RrR(9), RrS("not a number")}), "") << setter;
    // The text in the number places would be reported if it were converted, so the empty report
    // shows that the room is looked up first.
    EXPECT_EQ(Reported("room_set_background_colour", {RrR(-1), RrS("c"), RrS("s")}), "");
    Real("room_set_viewport", {RrR(0), RrR(8), RrR(1), RrR(1), RrR(1), RrR(1), RrR(1)});
    Real("room_set_camera", {RrR(0), RrR(-1), RrR(5)});
    EXPECT_EQ(Room_GetCount(), 2);
    EXPECT_EQ(Room_Get(0)->width, 800);
}

TEST_F(RoomResourceBuiltinsTest, AssignWithAMissingRoomReportsAndChangesNothing) {
    for (const auto& pair : {std::pair{1.0, 5.0}, std::pair{5.0, 0.0}, std::pair{-1.0, -1.0}})
        EXPECT_EQ(Reported("room_assign", {RrR(pair.first), RrR(pair.second)}), "Error assigning a room.");
    EXPECT_EQ(Room_Get(1)->width, 640);
    EXPECT_EQ(Room_GetCount(), 2);
}

// A game without room layers has no viewport or camera rows; the others keep their order.
TEST_F(RoomResourceBuiltinsTest, AGameWithoutRoomLayersGetsNoViewportOrCameraRows) {
    for (const bool layered : {false, true}) {
        // The table is emptied so that the rows listed afterwards are just those of this
        // registration, in the order they were added.
        Function_FreeTable();
        ResourceRooms_RegisterBuiltins(layered);
        std::string names;
        for (int32_t row = 0; row < Function_Count(); ++row) {
            const char* name = nullptr;
            Function_GetRow(row, &name, nullptr, nullptr);
            names += std::string(name) + " ";
        }
        const std::string common = "room_exists room_get_name room_set_width room_set_height room_set_caption "
                                   "room_set_persistent room_set_background_color room_set_background_colour ";
        const std::string body = "room_set_view_enabled room_add room_duplicate room_assign room_instance_add "
                                 "room_instance_clear ";
        // The order is compared as one string: the viewport rows sit between the two shared groups
        // and the camera rows come after them. Each name is followed by a space, so the expected
        // pieces end in one as well.
        EXPECT_EQ(names, layered ? common + "room_set_viewport room_get_viewport " + body + "room_get_camera room_set_camera "
                                 : common + body);
    }
}

}  // namespace
