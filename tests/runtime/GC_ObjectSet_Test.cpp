// The collector's referenced-set container against a std::set model, and its sizing rules,
// which must read the same as the runner's hash containers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "runner/runtime/collector/GC_ObjectSet.h"
#include "runner/runtime/support/CHashMap.h"

namespace {

// Fake object addresses: the set only compares and hashes them. Close addresses collide in
// few bits, which is what real objects from one pool look like.
ZKObjectBase* Fake(int32_t n) { return reinterpret_cast<ZKObjectBase*>(uintptr_t(0x10000) + uintptr_t(n) * 128u); }

TEST(GCObjectSet, AgreesWithAModelUnderInsertsRemovesClearsAndShrinks) {
    GCObjectSet set(16);
    std::set<ZKObjectBase*> model;
    std::mt19937 random(7);
    for (int32_t step = 0; step < 200000; ++step) {
        const int32_t n = int32_t(random() % 3000);
        const uint32_t action = random() % 100;
        if (action < 55) {
            set.Insert(Fake(n));
            model.insert(Fake(n));
        } else if (action < 99) {
            EXPECT_EQ(set.Remove(Fake(n)), model.erase(Fake(n)) == 1) << "step " << step;
        } else if (step % 7 == 0) {
            set.Clear();
            model.clear();
        } else {
            set.Shrink(16, 16);
        }
        ASSERT_EQ(set.Count(), int32_t(model.size())) << "step " << step;
        if (step % 1000 == 0) {
            for (int32_t k = 0; k < 3000; ++k) ASSERT_EQ(set.Contains(Fake(k)), model.count(Fake(k)) == 1) << k;
            std::vector<ZKObjectBase*> visited;
            for (ZKObjectBase* object : set) visited.push_back(object);
            ASSERT_EQ(std::set<ZKObjectBase*>(visited.begin(), visited.end()), model);
            ASSERT_EQ(visited.size(), model.size());
        }
    }
}

// The capacity a caller reads grows and shrinks exactly as a CHashMap's would, whatever storage
// the set keeps behind it.
TEST(GCObjectSet, CapacityFollowsTheHashContainerRules) {
    GCObjectSet set(16);
    CHashMap<ZKObjectBase*, uint8_t> reference(16);
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < 5000; ++i) {
            set.Insert(Fake(i));
            reference.Insert(Fake(i), 0);
            ASSERT_EQ(set.Capacity(), reference.Capacity()) << "insert " << i;
        }
        for (int32_t i = 0; i < 4990; ++i) {
            set.Remove(Fake(i));
            reference.Remove(Fake(i));
        }
        EXPECT_TRUE(set.Shrink(16, 16));
        reference.Shrink(16, 16);
        EXPECT_EQ(set.Capacity(), reference.Capacity());
        for (int32_t i = 4990; i < 5000; ++i) EXPECT_TRUE(set.Contains(Fake(i)));
        set.Clear();
        reference.Clear();
        set.Shrink(16, 16);
        EXPECT_EQ(set.Capacity(), 16);
        EXPECT_EQ(set.Count(), 0);
        EXPECT_FALSE(set.Contains(Fake(4995)));
    }
}

TEST(GCObjectSet, InsertingTwiceKeepsOneEntry) {
    GCObjectSet set(16);
    set.Insert(Fake(1));
    set.Insert(Fake(1));
    EXPECT_EQ(set.Count(), 1);
    EXPECT_TRUE(set.Remove(Fake(1)));
    EXPECT_FALSE(set.Remove(Fake(1)));
    EXPECT_EQ(set.Count(), 0);
}

}  // namespace
