// An object's instance list against a model: adding keeps the order of addition, removing leaves
// the others in order, and walks (the iterator, with-blocks' collection) never see a removed one,
// however the holes and compactions fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "tests/instances/Instance_TestSupport.h"

namespace object_instancelist_test {

namespace {

constexpr int32_t PARENT_OBJECT = 1;
constexpr int32_t CHILD_OBJECT = 2;

class ObjectInstanceList : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        Object_Add(PARENT_OBJECT);
        Object_Add(CHILD_OBJECT)->parentIndex = PARENT_OBJECT;
    }
    void TearDown() override {
        InstanceObjectFixture::TearDown();
        Object_FreeAll();
        InstanceLists_ResetForTest();
    }

    static std::vector<CInstance*> Walk(int32_t objectIndex) { return InstancesVisited(objectIndex); }
};

TEST_F(ObjectInstanceList, RemovalsKeepTheOrderOfAdditionThroughHolesAndCompaction) {
    std::mt19937 random(7);
    std::vector<CInstance*> model;
    int32_t nextId = 100001;
    for (int32_t round = 0; round < 6; ++round) {
        for (int32_t n = 0; n < 40; ++n) {
            model.push_back(new CInstance(0, 0, nextId++, n % 2 == 0 ? CHILD_OBJECT : PARENT_OBJECT, true));
        }
        // Remove about two thirds, from anywhere: the front, the middle and the end.
        for (int32_t n = 0; n < 27 && !model.empty(); ++n) {
            const size_t victim = random() % model.size();
            model[victim]->FreeNow(false);
            model.erase(model.begin() + long(victim));
        }
        ASSERT_EQ(Walk(PARENT_OBJECT), model) << "round " << round;
        const CObject* parent = Object_FindByIndex(PARENT_OBJECT);
        EXPECT_EQ(parent->instanceCount, int32_t(model.size()));
        EXPECT_LE(parent->instanceSlots, 2 * int32_t(model.size()) + 16) << "holes are closed";
        std::vector<CInstance*> children;
        std::copy_if(model.begin(), model.end(), std::back_inserter(children),
                     [](CInstance* i) { return i->object_index == CHILD_OBJECT; });
        EXPECT_EQ(Walk(CHILD_OBJECT), children);
        for (CInstance* i : model) EXPECT_TRUE(parent->Contains(i));
    }
}

}  // namespace

}  // namespace object_instancelist_test
