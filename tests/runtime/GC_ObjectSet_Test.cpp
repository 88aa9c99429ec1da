// The collector's referenced-set container against a std::set model, and its sizing rules,
// which must read the same as the runner's hash containers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "runner/runtime/collector/GC_ObjectSet.h"
#include "runner/runtime/support/CHashMap.h"

namespace {

// Bare records that never enter the object table: the set reads only their table slot, which
// each test sets by hand.
class Records {
public:
    explicit Records(int32_t count) {
        for (int32_t i = 0; i < count; ++i) {
            m_records.push_back(std::make_unique<ZKObjectBase>(0, MEMBER_KIND_UNSET));
            m_records.back()->m_slot = i;
        }
    }
    ZKObjectBase* operator[](int32_t n) { return m_records[size_t(n)].get(); }

private:
    std::vector<std::unique_ptr<ZKObjectBase>> m_records;
};

TEST(GCObjectSet, AgreesWithAModelUnderInsertsRemovesClearsShrinksAndSlotMoves) {
    constexpr int32_t N = 3000;
    Records records(N);
    GCObjectSet set(16);
    std::set<ZKObjectBase*> model;
    std::mt19937 random(7);
    for (int32_t step = 0; step < 200000; ++step) {
        ZKObjectBase* object = records[int32_t(random() % N)];
        const uint32_t action = random() % 100;
        if (action < 55) {
            set.Insert(object);
            model.insert(object);
        } else if (action < 97) {
            EXPECT_EQ(set.Remove(object), model.erase(object) == 1) << "step " << step;
        } else if (action < 98) {
            // Compaction moves an object to a free slot above every record's own, told or untold.
            const int32_t oldSlot = object->m_slot;
            object->m_slot = N + step;
            if (step % 2 == 0) set.SlotMoved(object, oldSlot);
        } else if (action < 99) {
            object->m_slot = -1;  // out of the table: found by a scan
        } else if (step % 7 == 0) {
            set.Clear();
            model.clear();
        } else {
            set.Shrink(16, 16);
        }
        ASSERT_EQ(set.Count(), int32_t(model.size())) << "step " << step;
        if (step % 1000 == 0) {
            for (int32_t k = 0; k < N; ++k) ASSERT_EQ(set.Contains(records[k]), model.count(records[k]) == 1) << k;
            const std::vector<ZKObjectBase*> visited(set.begin(), set.end());
            ASSERT_EQ(std::set<ZKObjectBase*>(visited.begin(), visited.end()), model);
            ASSERT_EQ(visited.size(), model.size());
        }
    }
}

// A record that took the slot of one still listed (freed from the table without leaving the
// set) is told apart from it.
TEST(GCObjectSet, TwoRecordsThatHeldTheSameSlotStayApart) {
    Records records(2);
    GCObjectSet set(16);
    set.Insert(records[0]);
    records[0]->m_slot = -1;
    records[1]->m_slot = 0;
    EXPECT_FALSE(set.Contains(records[1]));
    set.Insert(records[1]);
    EXPECT_EQ(set.Count(), 2);
    EXPECT_TRUE(set.Remove(records[0]));
    EXPECT_TRUE(set.Contains(records[1]));
    EXPECT_TRUE(set.Remove(records[1]));
    EXPECT_EQ(set.Count(), 0);
}

// The capacity a caller reads grows and shrinks exactly as a CHashMap's would, whatever storage
// the set keeps behind it.
TEST(GCObjectSet, CapacityFollowsTheHashContainerRules) {
    Records records(5000);
    GCObjectSet set(16);
    CHashMap<ZKObjectBase*, uint8_t> reference(16);
    for (int32_t round = 0; round < 3; ++round) {
        for (int32_t i = 0; i < 5000; ++i) {
            set.Insert(records[i]);
            reference.Insert(records[i], 0);
            ASSERT_EQ(set.Capacity(), reference.Capacity()) << "insert " << i;
        }
        for (int32_t i = 0; i < 4990; ++i) {
            set.Remove(records[i]);
            reference.Remove(records[i]);
        }
        EXPECT_TRUE(set.Shrink(16, 16));
        reference.Shrink(16, 16);
        EXPECT_EQ(set.Capacity(), reference.Capacity());
        for (int32_t i = 4990; i < 5000; ++i) EXPECT_TRUE(set.Contains(records[i]));
        set.Clear();
        reference.Clear();
        set.Shrink(16, 16);
        EXPECT_EQ(set.Capacity(), 16);
        EXPECT_EQ(set.Count(), 0);
        EXPECT_FALSE(set.Contains(records[4995]));
    }
}

TEST(GCObjectSet, InsertingTwiceKeepsOneEntry) {
    Records records(1);
    GCObjectSet set(16);
    set.Insert(records[0]);
    set.Insert(records[0]);
    EXPECT_EQ(set.Count(), 1);
    EXPECT_TRUE(set.Remove(records[0]));
    EXPECT_FALSE(set.Remove(records[0]));
    EXPECT_EQ(set.Count(), 0);
}

}  // namespace
