// The instance queries and the place-based moves over a writer-made room (Instance_Query_TestSupport.h):
// each query form and built-in on a known layout, the moves' main paths and edges, and degenerate
// input. The grid: instance n stands at (64 + 128 * (n % 4), 64 + 96 * (n / 4)); n % 4 is 0 for a
// solid block (32 x 32 from its position), 1 for a crate (a block's child, precise, 24 x 24 about its
// position with a hole over the middle 8 x 8), 2 for a ghost (the crate's sprite) and 3 for a solid
// bar (a rotated-box sprite 40 x 12 about its position).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "runner/instances/motion/Instance_PlaceMoves.h"
#include "runner/instances/Instance_Query.h"
#include "runner/library/ds/Ds_List.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {
using namespace query_test;

constexpr double ALL = TARGET_ALL, NOONE = TARGET_NOONE;
constexpr float QUERY_NAN = std::numeric_limits<float>::quiet_NaN();

int32_t IdAt(int32_t n) { return FIRST_ID + n; }

class InstanceQuery : public QueryRoomFixture {
protected:
    // A fresh ds_list's index.
    static int32_t NewList() { return int32_t(DsList_New()); }
    // The ids a ds_list holds, in order.
    static std::vector<int32_t> ListIds(int32_t index) {
        std::vector<int32_t> ids;
        CDS_List* list = DsList_Get(index);
        for (int32_t i = 0; list != nullptr && i < list->Size(); ++i) ids.push_back(IdOf(*list->GetItem(i)));
        return ids;
    }
};

TEST_F(InstanceQuery, ShapeBuiltInsAnswerTheFirstMatchOrNone) {
    CInstance* self = At(0);
    struct Case {
        const char* name;
        std::vector<double> args;
        int32_t expected;
        const char* label;
    };
    const Case cases[] = {
        {"collision_point", {70, 70, ALL, 1, 0}, IdAt(0), "the block's box"},
        {"collision_point", {192, 64, ALL, 1, 0}, -4, "the crate's hole, precise"},
        {"collision_point", {192, 64, ALL, 0, 0}, IdAt(1), "the crate's hole, box only"},
        {"collision_point", {182, 54, BLOCK, 1, 0}, IdAt(1), "a crate is a block"},
        {"collision_point", {182, 54, GHOST, 1, 0}, -4, "a crate is no ghost"},
        {"collision_point", {70, 70, TARGET_SELF, 1, 0}, -4, "self names nothing"},
        {"collision_point", {70, 70, double(IdAt(0)), 1, 1}, -4, "own id with notme"},
        {"collision_point", {70, 70, double(IdAt(0)), 1, 0}, IdAt(0), "own id"},
        {"collision_point", {70, 70, ALL, 1, 1}, -4, "notme leaves self out"},
        {"collision_point", {70, 70, 77, 1, 0}, -4, "no such object"},
        {"collision_rectangle", {300, 40, 310, 60, ALL, 0, 0}, IdAt(2), "the ghost's corner"},
        {"collision_rectangle", {310, 60, 300, 40, GHOST, 0, 0}, IdAt(2), "corners in any order"},
        {"collision_rectangle", {60, 60, 70, 70, double(IdAt(0)), 0, 1}, -4, "own id with notme"},
        {"collision_rectangle", {0, 0, 40, 40, ALL, 0, 0}, -4, "an empty corner"},
        {"collision_line", {400, 64, 500, 64, ALL, 1, 0}, IdAt(3), "through the bar"},
        {"collision_line", {400, 50, 500, 50, ALL, 1, 0}, -4, "above the bar"},
        {"collision_line", {316, 64, 323, 64, GHOST, 1, 0}, -4, "inside the ghost's hole"},
        {"collision_line", {316, 64, 323, 64, GHOST, 0, 0}, IdAt(2), "the hole, box only"},
        {"collision_circle", {320, 64, 3, GHOST, 1, 0}, -4, "a circle in the hole"},
        {"collision_circle", {320, 64, 3, GHOST, 0, 0}, IdAt(2), "the circle, box only"},
        {"collision_circle", {320, 64, 0, ALL, 0, 0}, -4, "a zero radius: an empty square in float mode"},
        {"collision_ellipse", {290, 40, 350, 90, ALL, 1, 0}, IdAt(2), "round the ghost"},
        {"collision_ellipse", {0, 0, 50, 50, ALL, 1, 0}, -4, "nothing there"},
    };
    for (const Case& c : cases) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(c.name, &id));
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(RValue_MakeReal(a));
        RValue result = RValue_MakeUndefined();
        handler(&result, self, nullptr, int32_t(args.size()), args.data());
        EXPECT_EQ(IdOf(result), c.expected) << c.name << ": " << c.label;
        if (c.expected != -4) {
            EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_REF)) << c.label;
        }
    }
}

TEST_F(InstanceQuery, ListFormsAppendEveryMatchAndOrderByTheirReferencePoint) {
    const int32_t list = NewList();
    // The top row's four instances, each at y = 64.
    RValue count = Call("collision_rectangle_list", {0, 0, 640, 100, ALL, 0, 0, double(list), 0});
    EXPECT_EQ(count.val, 4);
    // Unordered: in the order the collision tree gives them.
    std::vector<int32_t> found = ListIds(list);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<int32_t>{IdAt(0), IdAt(1), IdAt(2), IdAt(3)}));

    // Ordered from the line's first end: the right end first.
    const int32_t fromRight = NewList();
    EXPECT_EQ(Call("collision_line_list", {639, 64, 0, 64, ALL, 0, 0, double(fromRight), 1}).val, 4);
    EXPECT_EQ(ListIds(fromRight), (std::vector<int32_t>{IdAt(3), IdAt(2), IdAt(1), IdAt(0)}));

    // Round the top-left block: itself, then the one below (96 away), then the crate (128 away).
    const int32_t round = NewList();
    EXPECT_EQ(Call("collision_circle_list", {64, 64, 140, BLOCK, 0, 0, double(round), 1}).val, 3);
    EXPECT_EQ(ListIds(round), (std::vector<int32_t>{IdAt(0), IdAt(4), IdAt(1)}));

    // The list keeps what it held; the count is this call's.
    EXPECT_EQ(Call("collision_point_list", {70, 70, ALL, 1, 0, double(round), 0}).val, 1);
    EXPECT_EQ(ListIds(round).back(), IdAt(0));
    EXPECT_EQ(Call("collision_ellipse_list", {0, 0, 10, 10, ALL, 1, 0, double(round), 0}).val, 0);
    EXPECT_EQ(ListIds(round).size(), 4u);

    // Instance_* forms: the crate's neighbourhood.
    const int32_t placed = NewList();
    EXPECT_EQ(Call("instance_place_list", {300, 40, ALL, double(placed), 1}, At(0)).val, 1);
    EXPECT_EQ(ListIds(placed), (std::vector<int32_t>{IdAt(2)}));
    const int32_t positioned = NewList();
    EXPECT_EQ(Call("instance_position_list", {70, 70, ALL, double(positioned), 1}).val, 1);
    EXPECT_EQ(ListIds(positioned), (std::vector<int32_t>{IdAt(0)}));

    // A list that does not exist is reported before any query, and the result stays undefined.
    EXPECT_EQ(ReportedBy([] { Call("collision_point_list", {70, 70, ALL, 1, 0, 999, 0}); }),
              "Data structure with index does not exist.");
    ResetErrorReporting();
}

TEST_F(InstanceQuery, PlaceTestsMoveSelfForTheTestAndPutItBack) {
    CInstance* self = At(0);
    self->ComputeBoundingBox(false);
    const float left = self->bbox_left, right = self->bbox_right;
    // At (180, 52) the block covers the crate's solid rim; the crate is no solid.
    EXPECT_EQ(IdOf(Call("instance_place", {180, 52, ALL}, self)), IdAt(1));
    EXPECT_EQ(IdOf(Call("instance_place", {180, 52, GHOST}, self)), -4);
    EXPECT_EQ(Call("place_meeting", {180, 52, CRATE}, self).val, 1);
    EXPECT_EQ(Call("place_meeting", {180, 52, BLOCK}, self).val, 1) << "the crate descends from the block";
    EXPECT_EQ(Call("place_meeting", {180, 52, GHOST}, self).val, 0);
    EXPECT_EQ(Call("place_meeting", {180, 52, double(IdAt(1))}, self).val, 1);
    EXPECT_EQ(Call("place_meeting", {64, 64, TARGET_SELF}, self).val, 0) << "self never meets itself";
    EXPECT_EQ(Call("place_meeting", {180, 52, NOONE}, self).val, 0);
    EXPECT_EQ(Call("place_meeting", {192, 64, TARGET_OTHER}, self, At(1)).val, 1) << "other is the crate";
    EXPECT_EQ(Call("place_free", {180, 52}, self).val, 1) << "only solids count";
    EXPECT_EQ(Call("place_empty", {180, 52}, self).val, 0) << "two arguments: every instance";
    EXPECT_EQ(Call("place_empty", {180, 52, GHOST}, self).val, 1);
    // Over the bar, which is solid.
    EXPECT_EQ(Call("place_free", {430, 50}, self).val, 0);
    EXPECT_EQ(Call("place_free", {396, 50}, self).val, 1) << "touching the bar's left edge";
    EXPECT_EQ(Call("place_free", {397, 50}, self).val, 0);
    // Self is back where it was, box and all.
    EXPECT_EQ(self->x, 64);
    EXPECT_EQ(self->y, 64);
    EXPECT_EQ(self->bbox_left, left);
    EXPECT_EQ(self->bbox_right, right);
    EXPECT_EQ(Instance_Place(self, 180, 52, ALL, nullptr), At(1));
    EXPECT_EQ(self->x, 64);
}

TEST_F(InstanceQuery, PlaceTestsOnANonInstanceReportAndAnswerTheirFallback) {
    ZKObjectBase* notInstance = nullptr;
    struct Case {
        const char* name;
        std::vector<double> args;
    };
    for (const Case& c : {Case{"place_free", {0, 0}}, Case{"place_empty", {0, 0}}, Case{"place_meeting", {0, 0, ALL}},
                          Case{"instance_place", {0, 0, ALL}}}) {
        EXPECT_EQ(ReportedBy([&] {
                      int32_t id = -1;
                      Function_FindId(c.name, &id);
                      BuiltinHandler handler = nullptr;
                      Function_GetRow(id, nullptr, &handler, nullptr);
                      std::vector<RValue> args;
                      for (double a : c.args) args.push_back(RValue_MakeReal(a));
                      RValue result = RValue_MakeUndefined();
                      handler(&result, notInstance, nullptr, int32_t(args.size()), args.data());
                  }),
                  "current self is not an instance")
            << c.name;
    }
    ResetErrorReporting();
    // Outside a try block the report returns and the fallback stands.
    ExpectError("current self is not an instance");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Instance_PlaceFree(nullptr, 0, 0));
    EXPECT_TRUE(Instance_PlaceEmpty(nullptr, 0, 0, TARGET_ALL));
    EXPECT_EQ(Instance_Place(nullptr, 0, 0, TARGET_ALL, nullptr), nullptr);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    ResetErrorReporting();
}

TEST_F(InstanceQuery, PositionQueriesTestThePointPrecisely) {
    EXPECT_EQ(IdOf(Call("instance_position", {70, 70, ALL})), IdAt(0));
    EXPECT_EQ(IdOf(Call("instance_position", {192, 64, ALL})), -4) << "the crate's hole";
    EXPECT_EQ(IdOf(Call("instance_position", {70, 70, TARGET_SELF}, At(0))), -4) << "self names nothing";
    EXPECT_EQ(Call("position_empty", {10, 10}).val, 1);
    EXPECT_EQ(Call("position_empty", {70, 70}).val, 0);
    RValue meeting = Call("position_meeting", {70, 70, TARGET_SELF}, At(0));
    EXPECT_EQ(RValue_Kind(&meeting), uint32_t(VALUE_BOOL));
    EXPECT_TRUE(meeting.val) << "position_meeting takes self as its id";
    EXPECT_FALSE(Call("position_meeting", {70, 70, TARGET_SELF}, At(1)).val);
    EXPECT_TRUE(Call("position_meeting", {182, 54, BLOCK}).val);
    EXPECT_FALSE(Call("position_meeting", {182, 54, 77}).val) << "no such object";
    EXPECT_TRUE(Call("position_meeting", {182, 54, double(IdAt(1))}).val);
    SetIntegerBoxMode();
    EXPECT_TRUE(Instance_PositionMeeting(95.5f, 70, TARGET_ALL)) << "the inclusive right edge of a whole-pixel box";
    EXPECT_FALSE(Instance_PositionMeeting(96, 70, TARGET_ALL));
}

TEST_F(InstanceQuery, NearestAndFurthestMeasureToPositionsAndTheFirstMetWinsATie) {
    EXPECT_EQ(IdOf(Call("instance_nearest", {0, 0, ALL})), IdAt(0));
    EXPECT_EQ(IdOf(Call("instance_furthest", {0, 0, ALL})), IdAt(15));
    EXPECT_EQ(IdOf(Call("instance_nearest", {0, 0, GHOST})), IdAt(2));
    EXPECT_EQ(IdOf(Call("instance_furthest", {0, 0, BLOCK})), IdAt(13)) << "the crates count as blocks";
    EXPECT_EQ(IdOf(Call("instance_nearest", {0, 0, double(IdAt(3))})), -4) << "an instance id";
    EXPECT_EQ(IdOf(Call("instance_nearest", {0, 0, TARGET_SELF}, At(0))), -4);
    EXPECT_EQ(IdOf(Call("instance_nearest", {0, 0, 77})), -4);
    // (128, 64) is 64 from the block and from the crate: the one the room's list holds first wins.
    const std::vector<CInstance*> order = RoomInstances();
    CInstance* first = nullptr;
    for (CInstance* i : order)
        if (i == At(0) || i == At(1)) {
            first = i;
            break;
        }
    EXPECT_EQ(Instance_Nearest(128, 64, TARGET_ALL), first);
    // The bottom block and crate are equally far from (128, 64): the block's list holds the block first.
    const CObject* block = Object_FindByIndex(BLOCK);
    CInstance* listedFirst = nullptr;
    for (int32_t slot = 0; slot < block->instanceSlots && listedFirst == nullptr; ++slot)
        if (block->instances[slot] == At(12) || block->instances[slot] == At(13)) listedFirst = block->instances[slot];
    EXPECT_EQ(Instance_Furthest(128, 64, BLOCK), listedFirst);
    // Inactive instances are passed over.
    At(0)->m_instanceFlags |= INSTANCE_DEACTIVATED;
    EXPECT_EQ(Instance_Nearest(0, 0, TARGET_ALL), At(4));
    At(4)->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    EXPECT_EQ(Instance_Nearest(0, 0, TARGET_ALL), At(1));
}

TEST_F(InstanceQuery, NumberCountsActiveInstancesAndAChangedOneOnceUnderItsNewObject) {
    EXPECT_EQ(Call("instance_number", {ALL}).val, 16);
    EXPECT_EQ(Call("instance_number", {BLOCK}).val, 8);
    EXPECT_EQ(Call("instance_number", {CRATE}).val, 4);
    EXPECT_EQ(Call("instance_number", {77}).val, 0);
    EXPECT_EQ(Call("instance_number", {double(IdAt(5))}).val, 1);
    EXPECT_EQ(Call("instance_number", {TARGET_SELF}, At(0)).val, 1);
    EXPECT_EQ(Call("instance_number", {TARGET_OTHER}, At(0)).val, 0) << "no other instance";
    // A ghost turned into a crate still sits on the ghost's lists until the step's list update.
    CInstance::ChangeTo(At(2), CRATE, InstanceChangeEvents::Skip);
    EXPECT_EQ(Instance_Number(CRATE), 5);
    EXPECT_EQ(Instance_Number(BLOCK), 9);
    EXPECT_EQ(Instance_Number(GHOST), 3);
    EXPECT_EQ(Instance_Number(TARGET_ALL), 16);
    At(4)->m_instanceFlags |= INSTANCE_DEACTIVATED;
    At(5)->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    EXPECT_EQ(Instance_Number(BLOCK), 7);
    EXPECT_EQ(Instance_Number(IdAt(4)), 0);
    EXPECT_EQ(Instance_Number(TARGET_ALL), 14);
}

TEST_F(InstanceQuery, QueriesWithoutARoomFindNothing) {
    RoomInstanceList* list = Room_CurrentInstanceList();
    Room_SetCurrentInstanceList(nullptr);
    EXPECT_EQ(Instance_CollisionPoint(At(0), 70, 70, TARGET_ALL, true, false, nullptr), nullptr);
    EXPECT_EQ(Instance_CollisionRectangle(At(0), 0, 0, 640, 480, TARGET_ALL, true, false, nullptr), nullptr);
    EXPECT_EQ(Instance_Position(70, 70, TARGET_ALL, nullptr), nullptr);
    EXPECT_EQ(Instance_Place(At(0), 180, 52, TARGET_ALL, nullptr), nullptr);
    EXPECT_TRUE(Instance_PlaceEmpty(At(0), 180, 52, TARGET_ALL));
    EXPECT_TRUE(Instance_PlaceFree(At(0), 430, 50));
    EXPECT_EQ(Instance_Number(TARGET_ALL), 0);
    EXPECT_EQ(Instance_Nearest(0, 0, TARGET_ALL), nullptr);
    Room_SetCurrentInstanceList(list);
}

TEST_F(InstanceQuery, DegenerateCoordinatesGiveNoMatchAndNoFault) {
    const float Inf = std::numeric_limits<float>::infinity();
    CInstance* self = At(0);
    EXPECT_EQ(Instance_CollisionPoint(self, QUERY_NAN, 70, TARGET_ALL, true, false, nullptr), nullptr);
    EXPECT_EQ(Instance_CollisionRectangle(self, QUERY_NAN, 0, 640, 480, TARGET_ALL, true, false, nullptr), nullptr);
    EXPECT_EQ(Instance_CollisionLine(self, 0, QUERY_NAN, 640, 64, TARGET_ALL, true, false, nullptr), nullptr);
    EXPECT_EQ(Instance_CollisionEllipse(self, 0, 0, QUERY_NAN, 480, TARGET_ALL, true, false, nullptr), nullptr);
    EXPECT_EQ(Instance_Place(self, QUERY_NAN, 64, TARGET_ALL, nullptr), nullptr);
    EXPECT_TRUE(Instance_PlaceFree(self, QUERY_NAN, QUERY_NAN));
    EXPECT_FALSE(Instance_PositionMeeting(QUERY_NAN, QUERY_NAN, TARGET_ALL));
    EXPECT_EQ(self->x, 64) << "put back after a trial at QUERY_NAN";
    self->ComputeBoundingBox(false);
    EXPECT_EQ(self->bbox_left, 64);
    // Shapes as large as a float allows reach every instance with a mask.
    std::vector<CInstance*> all;
    Instance_CollisionRectangle(self, -3e38f, -3e38f, 3e38f, 3e38f, TARGET_ALL, false, false, &all);
    EXPECT_EQ(all.size(), size_t(INSTANCE_COUNT));
    all.clear();
    Instance_CollisionLine(self, -Inf, 64, Inf, 64, TARGET_ALL, false, false, &all);
    EXPECT_EQ(all.size(), 4u);
    // An instance far away or at QUERY_NAN is met by nothing and is nearest to nothing but itself.
    At(5)->SetPosition(QUERY_NAN, QUERY_NAN);
    At(6)->SetPosition(1e30f, -1e30f);
    EXPECT_NE(Instance_Nearest(0, 0, TARGET_ALL), At(5));
    EXPECT_EQ(Instance_Furthest(0, 0, TARGET_ALL), At(6));
    EXPECT_EQ(Instance_Place(At(5), 192, 160, TARGET_ALL, nullptr), nullptr);
    EXPECT_EQ(Instance_Place(self, 1e30f, -1e30f, TARGET_ALL, nullptr), nullptr) << "the far ghost's box holds no pixel";
}

// ---- moves ----

class PlaceMoves : public QueryRoomFixture {};

TEST_F(PlaceMoves, ContactStepsUntilTheNextStepWouldMeetAndNoFurther) {
    CInstance* block = At(0);
    // Right along the top row: the bar (solid) starts at 428, the crate (not solid) at 180.
    Instance_MoveContact(block, 0, 0, MoveAgainst::Solid);
    EXPECT_FLOAT_EQ(block->x, 396);
    EXPECT_FLOAT_EQ(block->y, 64);
    block->SetPosition(64, 64);
    Instance_MoveContact(block, 0, 0, MoveAgainst::All);
    EXPECT_FLOAT_EQ(block->x, 148);
    // 2.5 rounds to 2 steps (halves to even); 3.5 to 4.
    block->SetPosition(64, 64);
    Call("move_contact_solid", {0, 2.5}, block);
    EXPECT_FLOAT_EQ(block->x, 66);
    Call("move_contact_solid", {0, 3.5}, block);
    EXPECT_FLOAT_EQ(block->x, 70);
    // Nothing above: a distance of 0 or less means at most 1000 steps.
    block->SetPosition(64, 64);
    Call("move_contact_all", {90, -5}, block);
    EXPECT_NEAR(block->y, 64 - 1000, 1e-3);
    EXPECT_NEAR(block->x, 64, 1e-3);
}

TEST_F(PlaceMoves, ContactFromInsideOrWithADirectionThatIsNoNumberDoesNotMove) {
    CInstance* block = At(0);
    block->SetPosition(420, 60);  // over the bar
    Call("move_contact_solid", {180, 100}, block);
    EXPECT_EQ(block->x, 420);
    block->SetPosition(64, 64);
    Instance_MoveContact(block, QUERY_NAN, 10, MoveAgainst::Solid);
    Instance_MoveOutside(block, QUERY_NAN, 10, MoveAgainst::Solid);
    EXPECT_EQ(block->x, 64);
    EXPECT_EQ(block->y, 64);
    // So far out that a pixel is less than a float step: the move ends instead of testing one place
    // forever.
    block->SetPosition(1e30f, 1e30f);
    Instance_MoveContact(block, 0, 1e9f, MoveAgainst::All);
    EXPECT_EQ(block->x, 1e30f);
}

TEST_F(PlaceMoves, OutsideStepsUntilFreeAndDoesNotMoveWhenFree) {
    CInstance* block = At(0);
    block->SetPosition(420, 60);
    Call("move_outside_solid", {180, 100}, block);
    EXPECT_FLOAT_EQ(block->x, 396);
    EXPECT_TRUE(Instance_PlaceFree(block, block->x, block->y));
    // A limit shorter than the way out stops inside.
    block->SetPosition(420, 60);
    Call("move_outside_solid", {180, 10}, block);
    EXPECT_FLOAT_EQ(block->x, 410);
    // Free already: no move, for the solid and the all form.
    block->SetPosition(64, 64);
    Call("move_outside_all", {0, 100}, block);
    Call("move_outside_solid", {0, 100}, block);
    EXPECT_EQ(block->x, 64);
    // The crate is no solid, so only the all form steps out of it.
    block->SetPosition(170, 52);
    Call("move_outside_solid", {180, 100}, block);
    EXPECT_EQ(block->x, 170);
    Call("move_outside_all", {180, 100}, block);
    EXPECT_FLOAT_EQ(block->x, 148);
}

TEST_F(PlaceMoves, BounceReversesTheBlockedSpeedOrReflectsTheDirection) {
    CInstance* block = At(0);
    // Against the bar's left side with hspeed 4: hspeed turns, vspeed stays 0.
    block->SetPosition(394, 64);
    block->SetHSpeed(4);
    block->SetVSpeed(0);
    Call("move_bounce_solid", {0}, block);
    EXPECT_FLOAT_EQ(block->hspeed, -4);
    EXPECT_FLOAT_EQ(block->vspeed, 0);
    // Free all round: nothing changes.
    block->SetPosition(580, 200);
    block->SetHSpeed(3);
    block->SetVSpeed(2);
    Call("move_bounce_all", {0}, block);
    EXPECT_FLOAT_EQ(block->hspeed, 3);
    EXPECT_FLOAT_EQ(block->vspeed, 2);
    // Advanced: heading right into the bar, the free arc runs from -60 to 60 degrees; the reflection
    // is 180.
    block->SetPosition(394, 64);
    block->SetSpeed(0);
    block->SetDirection(0);
    block->SetSpeed(4);
    Call("move_bounce_solid", {1}, block);
    EXPECT_NEAR(block->direction, 180, 1e-3);
    EXPECT_NEAR(block->hspeed, -4, 1e-3);
    // Advanced and free: the direction stays.
    block->SetPosition(580, 200);
    block->SetDirection(30);
    Call("move_bounce_all", {1}, block);
    EXPECT_FLOAT_EQ(block->direction, 30);
    // Not free where it stands: back to the previous position first.
    block->xprevious = 300, block->yprevious = 200;
    block->SetPosition(430, 60);
    block->SetHSpeed(2);
    block->SetVSpeed(0);
    Call("move_bounce_solid", {0}, block);
    EXPECT_EQ(block->x, 300);
    EXPECT_EQ(block->y, 200);
}

TEST_F(PlaceMoves, SnapWrapAndTowardsAPoint) {
    CInstance* block = At(0);
    struct Case {
        float x, y, hs, vs, ex, ey;
    };
    for (const Case& c : {Case{70, 70, 32, 0, 64, 70}, Case{80, 48, 32, 32, 64, 64}, Case{112, 20, 32, -1, 128, 20},
                          Case{70, 70, 0, 0, 70, 70}}) {
        block->SetPosition(c.x, c.y);
        Call("move_snap", {c.hs, c.vs}, block);
        EXPECT_EQ(block->x, c.ex) << c.x << " by " << c.hs;
        EXPECT_EQ(block->y, c.ey) << c.y << " by " << c.vs;
    }
    block->SetPosition(-1, 500);
    Call("move_wrap", {1, 0, 0}, block);
    EXPECT_EQ(block->x, 639);
    EXPECT_EQ(block->y, 500);
    Call("move_wrap", {0, 1, 10}, block);
    EXPECT_EQ(block->y, 500 - 480 - 20);
    block->SetPosition(100, 100);
    Call("move_towards_point", {103, 104, 10}, block);
    EXPECT_FLOAT_EQ(block->speed, 10);
    EXPECT_FLOAT_EQ(block->hspeed, 6);
    EXPECT_FLOAT_EQ(block->vspeed, 8);
    Call("move_towards_point", {100, 50, 0}, block);
    EXPECT_FLOAT_EQ(block->speed, 0);
    EXPECT_FLOAT_EQ(block->direction, 90) << "still, but pointing at the point";
}

TEST_F(PlaceMoves, MovesOnANonInstanceReport) {
    for (const char* name : {"move_contact_solid", "move_outside_all", "move_snap"}) {
        EXPECT_EQ(ReportedBy([&] { Call(name, {0, 0}); }), "current self is not an instance") << name;
    }
    EXPECT_EQ(ReportedBy([] { Call("move_bounce_all", {0}); }), "current self is not an instance");
    EXPECT_EQ(ReportedBy([] { Call("move_towards_point", {1, 2, 3}); }), "") << "this one says nothing";
    ResetErrorReporting();
}

}  // namespace

namespace {

// The query rule answers nothing for a negative target other than all, so no search of the tree
// meets one through the built-ins; matched all the same, it is said on the error console and names
// no instance.
TEST_F(InstanceQuery, ANegativeTargetMatchedInATreeSearchIsSaidAndMatchesNothing) {
    EXPECT_EQ(CollisionTree_PrepareQuery(-7, nullptr), QUERY_NOTHING);
    testing::internal::CaptureStdout();
    const bool matched = Instance_MatchesTarget(At(0), -7);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(matched);
    EXPECT_EQ(printed, "not sure if this should happen\n");
    EXPECT_TRUE(Instance_MatchesTarget(At(0), TARGET_ALL));
}

}  // namespace
