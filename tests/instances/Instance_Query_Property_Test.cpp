// Every query form against a brute-force oracle over random layouts of the writer-made room: each
// layout moves, scales and turns the sixteen instances (precise, rotated-box and plain masks), puts
// some out of play, and picks a mode and a calling instance; then random shapes, points and targets
// are asked both ways. The oracle tests every instance of the room with the same shape test, so what
// it checks is the query: targets and descendants, notme, live instances only, the broad phase, the
// first match against the full set, lists without repeats, and self put back after a place test.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runner/instances/Instance_Query.h"
#include "tests/instances/Instance_Query_TestSupport.h"

namespace {
using namespace query_test;

constexpr int32_t ORACLE_LAYOUTS = 1000;
constexpr int32_t ORACLE_QUERIES_PER_LAYOUT = 6;

class QueryOracle : public QueryRoomFixture {
protected:
    std::mt19937 random{20261218};

    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); }
    int32_t Pick(int32_t count) { return std::uniform_int_distribution<int32_t>(0, count - 1)(random); }
    bool Chance(int32_t percent) { return Pick(100) < percent; }

    // A target as scripts name them: all, an object (one with no instances, one that does not exist),
    // an instance id (self's among them), or self, which names nothing here.
    int32_t RandomTarget(const CInstance* self) {
        switch (Pick(10)) {
            case 0: case 1: return TARGET_ALL;
            case 2: return BLOCK;
            case 3: return CRATE;
            case 4: return GHOST;
            case 5: return BAR;
            case 6: return Chance(50) ? MARKER : 77;
            case 7: return self->id;
            case 8: return FIRST_ID + Pick(INSTANCE_COUNT);
            default: return TARGET_SELF;
        }
    }

    void Layout(int32_t n) {
        if (n % 2 == 1) {
            CollisionMode_SetIntegerBox(true);
        } else {
            CollisionMode_SetIntegerBox(false);
        }
        for (CInstance* i : RoomInstances()) {
            i->m_instanceFlags &= ~(INSTANCE_DEACTIVATED | INSTANCE_MARKED_DELETED);
            if (Chance(8)) i->m_instanceFlags |= INSTANCE_DEACTIVATED;
            if (Chance(4)) i->m_instanceFlags |= INSTANCE_MARKED_DELETED;
            i->SetPosition(Uniform(40, 280), Uniform(40, 220));  // crowded, so shapes meet several
            i->SetImageXScale(Chance(30) ? 1.0f : Uniform(-2.5f, 2.5f));
            i->SetImageYScale(Chance(30) ? 1.0f : Uniform(-2.5f, 2.5f));
            i->SetImageAngle(Chance(40) ? 0.0f : Uniform(0, 360));
            i->m_instanceFlags |= INSTANCE_BBOX_STALE;  // the mode may have changed
        }
    }

    static bool Matches(const CInstance* i, int32_t target) {
        if (target == TARGET_ALL) return true;
        if (target >= TARGET_FIRST_INSTANCE_ID) return i->id == target;
        if (target < 0) return false;
        return i->object_index == target || (target == BLOCK && i->object_index == CRATE);
    }
    // Whether a query over target searches the tree (and so passes its broad phase).
    static bool UsesTree(int32_t target) {
        if (target == TARGET_ALL) return true;
        if (target < 0 || target >= TARGET_FIRST_INSTANCE_ID) return false;
        const CObject* object = Object_FindByIndex(target);
        return object != nullptr && object->instanceCount > 0;
    }
    static bool Live(const CInstance* i) { return Instance_IsActive(i); }
    static bool BoxOverlaps(CInstance* i, const CollisionRect& rect) {
        if ((i->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) i->ComputeBoundingBox(false);
        return CollisionRect_Overlaps(CollisionRect_FromBox(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom),
                                      rect);
    }

    template <typename Accept>
    static std::vector<CInstance*> Oracle(Accept&& accept) {
        std::vector<CInstance*> set;
        for (CInstance* i : RoomInstances())
            if (Live(i) && accept(i)) set.push_back(i);
        std::sort(set.begin(), set.end());
        return set;
    }

    // The query's first answer and its list against the oracle's set; counts the sets that held one.
    void Agree(CInstance* first, std::vector<CInstance*> listed, const std::vector<CInstance*>& expected,
                      const std::string& what) {
        std::sort(listed.begin(), listed.end());
        if (!expected.empty()) ++m_found;
        EXPECT_EQ(listed, expected) << what;
        if (expected.empty())
            EXPECT_EQ(first, nullptr) << what;
        else
            EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), first)) << what;
    }

    struct Kept {
        float x, y, left, top, right, bottom;
        bool operator==(const Kept&) const = default;
    };
    static Kept KeptOf(CInstance* i) {
        if ((i->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) i->ComputeBoundingBox(false);
        return {i->x, i->y, i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom};
    }

    int32_t m_found = 0;
};

TEST_F(QueryOracle, EveryQueryFormAgreesWithBruteForceOverRandomLayouts) {
    for (int32_t layout = 0; layout < ORACLE_LAYOUTS; ++layout) {
        Layout(layout);
        CInstance* self = At(Pick(INSTANCE_COUNT));
        const std::string where = "layout " + std::to_string(layout) + (layout % 2 ? " (integer boxes)" : " (float)");
        for (int32_t q = 0; q < ORACLE_QUERIES_PER_LAYOUT; ++q) {
            const int32_t target = RandomTarget(self);
            const bool precise = Chance(50), notme = Chance(50);
            const float x1 = Uniform(0, 320), y1 = Uniform(0, 260);
            const float x2 = Chance(20) ? x1 + Uniform(-2, 2) : Uniform(0, 320);
            const float y2 = Chance(20) ? y1 + Uniform(-2, 2) : Uniform(0, 260);
            const std::string what = where + ", query " + std::to_string(q) + ", target " + std::to_string(target) +
                                     (precise ? ", precise" : "") + (notme ? ", notme" : "");
            auto notSelf = [&](const CInstance* i) { return !notme || i->id != self->id; };
            const bool tree = UsesTree(target);
            const CollisionRect rect = CollisionRect_FromBox(x1, y1, x2, y2);
            std::vector<CInstance*> listed;

            Instance_CollisionPoint(self, x1, y1, target, precise, notme, &listed);
            Agree(Instance_CollisionPoint(self, x1, y1, target, precise, notme, nullptr), listed,
                  Oracle([&](CInstance* i) {
                      return Matches(i, target) && notSelf(i) && i->CollisionPoint(x1, y1, precise);
                  }),
                  "point: " + what);

            listed.clear();
            Instance_CollisionRectangle(self, x1, y1, x2, y2, target, precise, notme, &listed);
            Agree(Instance_CollisionRectangle(self, x1, y1, x2, y2, target, precise, notme, nullptr), listed,
                  Oracle([&](CInstance* i) {
                      return Matches(i, target) && notSelf(i) && (!tree || BoxOverlaps(i, rect)) &&
                             i->CollisionRectangle(x1, y1, x2, y2, precise);
                  }),
                  "rectangle: " + what);

            listed.clear();
            Instance_CollisionLine(self, x1, y1, x2, y2, target, precise, notme, &listed);
            Agree(Instance_CollisionLine(self, x1, y1, x2, y2, target, precise, notme, nullptr), listed,
                  Oracle([&](CInstance* i) {
                      return Matches(i, target) && notSelf(i) && i->CollisionLine(x1, y1, x2, y2, precise);
                  }),
                  "line: " + what);

            listed.clear();
            Instance_CollisionEllipse(self, x1, y1, x2, y2, target, precise, notme, &listed);
            Agree(Instance_CollisionEllipse(self, x1, y1, x2, y2, target, precise, notme, nullptr), listed,
                  Oracle([&](CInstance* i) {
                      return Matches(i, target) && notSelf(i) && i->CollisionEllipse(x1, y1, x2, y2, precise);
                  }),
                  "ellipse: " + what);

            listed.clear();
            Instance_Position(x1, y1, target, &listed);
            const std::vector<CInstance*> atPoint =
                Oracle([&](CInstance* i) { return Matches(i, target) && i->CollisionPoint(x1, y1, true); });
            Agree(Instance_Position(x1, y1, target, nullptr), listed, atPoint, "position: " + what);
            // The tree is searched with the point, cut to whole pixels in integer-box mode.
            const float px = CollisionMode_IntegerBox() ? std::trunc(x1) : x1;
            const float py = CollisionMode_IntegerBox() ? std::trunc(y1) : y1;
            const bool meeting = std::any_of(atPoint.begin(), atPoint.end(), [&](CInstance* i) {
                return !tree || BoxOverlaps(i, CollisionRect{px, py, px, py});
            });
            EXPECT_EQ(Instance_PositionMeeting(x1, y1, target), meeting) << "position meeting: " << what;

            // Self moved to (x1, y1) for the oracle, then back.
            const Kept before = KeptOf(self);
            self->SetPosition(x1, y1);
            self->ComputeBoundingBox(false);
            const std::vector<CInstance*> met =
                Oracle([&](CInstance* i) { return i != self && Matches(i, target) && self->Collision_Instance(i, true); });
            const std::vector<CInstance*> solids = Oracle([&](CInstance* i) {
                return i != self && (i->m_instanceFlags & INSTANCE_SOLID) != 0 && self->Collision_Instance(i, true);
            });
            self->SetPosition(before.x, before.y);
            self->ComputeBoundingBox(false);
            ASSERT_EQ(KeptOf(self), before);

            listed.clear();
            Instance_Place(self, x1, y1, target, &listed);
            Agree(Instance_Place(self, x1, y1, target, nullptr), listed, met, "place: " + what);
            EXPECT_EQ(Instance_PlaceMeeting(self, target, x1, y1), !met.empty()) << "place meeting: " << what;
            EXPECT_EQ(Instance_PlaceEmpty(self, x1, y1, target), met.empty()) << "place empty: " << what;
            EXPECT_EQ(Instance_PlaceFree(self, x1, y1), solids.empty()) << "place free: " << what;
            EXPECT_EQ(KeptOf(self), before) << "self put back: " << what;

            // Nearest and furthest in walk order, first met winning a tie; the count.
            CInstance* nearest = nullptr;
            CInstance* furthest = nullptr;
            float best = std::numeric_limits<float>::max(), worst = -1;
            int32_t count = 0;
            std::vector<CInstance*> walk;
            if (target == TARGET_ALL) {
                walk = RoomInstances();
            } else if (target >= 0 && target < TARGET_FIRST_INSTANCE_ID && Object_FindByIndex(target) != nullptr) {
                const CObject* object = Object_FindByIndex(target);
                for (int32_t slot = 0; slot < object->instanceSlots; ++slot)
                    if (object->instances[slot] != nullptr) walk.push_back(object->instances[slot]);
            }
            for (CInstance* i : walk) {
                if (!Live(i)) continue;
                ++count;
                const float d = (i->y - y1) * (i->y - y1) + (i->x - x1) * (i->x - x1);
                if (d < best) best = d, nearest = i;
                if (d > worst) worst = d, furthest = i;
            }
            EXPECT_EQ(Instance_Nearest(x1, y1, target), nearest) << "nearest: " << what;
            EXPECT_EQ(Instance_Furthest(x1, y1, target), furthest) << "furthest: " << what;
            if (target >= TARGET_FIRST_INSTANCE_ID) count = Live(Instance_FindById(target)) ? 1 : 0;
            EXPECT_EQ(Instance_Number(target), count) << "number: " << what;
        }
        if (HasFailure()) break;  // one layout's failures say enough
    }
    // Not a vacuous agreement: thousands of the sets held instances (about one in five does).
    EXPECT_GT(m_found, ORACLE_LAYOUTS * ORACLE_QUERIES_PER_LAYOUT / 2);
}

}  // namespace
