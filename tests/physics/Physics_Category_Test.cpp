// The collision categories of a world, on their own: objects paired by collision events share
// masks, a parent with as many partners stands in for its child, and the 33rd category is refused
// with its message while the bind goes on without one.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "runner/physics/Physics_Main.h"
#include "runner/physics/Physics_UpHooks.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

// The pairs of the game being tested, and each object's parent.
std::set<std::pair<int32_t, int32_t>> g_pairs;
int32_t g_parents[80];

class PhysicsCategories : public ::testing::Test {
protected:
    void SetUp() override {
        g_pairs.clear();
        for (int32_t& p : g_parents) p = -1;
        PhysicsUpHooks& h = Physics_UpHooks();
        h.objectCount = [] { return 80; };
        h.objectsPaired = [](int32_t a, int32_t b) { return g_pairs.count({std::min(a, b), std::max(a, b)}) > 0; };
        h.objectParent = [](int32_t o) { return g_parents[o]; };
        h.objectName = [](int32_t o) {
            static std::string name;
            name = "obj" + std::to_string(o);
            return name.c_str();
        };
        m_world = PhysicsWorld_Construct(0.1f, 60);
    }
    void TearDown() override {
        PhysicsWorld_Destroy(m_world);
        Physics_ResetUpHooks();
    }
    void Pair(int32_t a, int32_t b) { g_pairs.insert({std::min(a, b), std::max(a, b)}); }
    std::pair<uint32_t, uint32_t> Entry(int32_t i, int32_t* object = nullptr) const {
        int32_t o = 0;
        uint32_t bits = 0, mask = 0;
        PhysicsWorld_Category(m_world, i, &o, &bits, &mask);
        if (object != nullptr) *object = o;
        return {bits, mask};
    }
    CPhysicsWorld* m_world = nullptr;
};

TEST_F(PhysicsCategories, PairedObjectsMaskEachOtherAndOthersGetNone) {
    Pair(0, 1);
    EXPECT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, 0), 0);
    EXPECT_EQ(Entry(0), std::make_pair(1u, 0u)) << "its partner has no entry yet";
    EXPECT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, 1), 1);
    EXPECT_EQ(Entry(0), std::make_pair(1u, 2u));
    EXPECT_EQ(Entry(1), std::make_pair(2u, 1u));
    EXPECT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, 2), -1);
    EXPECT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, 0), 0) << "found again, not added";
    // An object paired with itself masks its own category.
    Pair(3, 3);
    EXPECT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, 3), 2);
    EXPECT_EQ(Entry(2), std::make_pair(4u, 4u));
}

TEST_F(PhysicsCategories, AParentWithAsManyPartnersStandsInForItsChild) {
    Pair(10, 20);  // the parent's pair
    Pair(11, 20);  // the child has one partner too
    g_parents[11] = 10;
    Pair(12, 20);
    Pair(12, 21);  // two partners: keeps its own
    g_parents[12] = 10;
    EXPECT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, 11), 0);
    int32_t object = 0;
    Entry(0, &object);
    EXPECT_EQ(object, 10);
    EXPECT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, 10), 0);
    EXPECT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, 12), 1);
    Entry(1, &object);
    EXPECT_EQ(object, 12);
}

TEST_F(PhysicsCategories, TheThirtyThirdCategoryIsRefusedWithItsMessage) {
    for (int32_t o = 0; o < 66; o += 2) Pair(o, o + 1);
    for (int32_t o = 0; o < 64; o += 2) ASSERT_EQ(PhysicsWorld_AssignCollisionCategory(m_world, o), o / 2);
    EXPECT_EQ(Entry(31).first, 0x80000000u) << "all 32 bits are used";
    int32_t entry = 0;
    EXPECT_EQ(ReportedBy([&] { entry = PhysicsWorld_AssignCollisionCategory(m_world, 64); }),
              "Unable to assign a collision category for object obj64.\nConsider using parenting to reduce collision "
              "overheads where possible.");
    EXPECT_EQ(entry, 0) << "unchanged: the report threw inside the try";
}

}  // namespace
