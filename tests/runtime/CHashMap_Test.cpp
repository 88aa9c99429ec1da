/*
 * Checks a hash map that keeps its entries in a flat slot array, where a stored hash of 0 marks an
 * empty slot and colliding entries spill into the slots that follow. The first tests each pin one
 * rule on a small table with chosen keys: growth, replacement, removal, equal hashes, bulk
 * insertion, shrinking and when the dispose hook runs. The last test replays a long random mix of
 * operations on the map and on a std::unordered_map, for three kinds of key, and compares the two
 * as it goes. Random runs use fixed seeds, so a failure repeats.
 */
#include "runner/runtime/support/CHashMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Fake object addresses: never dereferenced, only hashed and compared. Addresses inside one
// 64-byte block share a hash, which is what makes collisions easy to set up.
void* FakeObject(uintptr_t n) { return reinterpret_cast<void*>(uintptr_t(0x100000) + n); }

// The threshold is capacity x 0.6 rounded down: 4 for 8, 9 for 16. Growth waits until the count is
// already above it, so the fifth insert still fits (the count before it is 4) and the sixth,
// arriving at a count of 5, doubles the table.
TEST(CHashMap, GrowsOnTheSixthInsertFromCapacityEight) {
    CHashMap<int32_t, void*> map(8);
    EXPECT_EQ(map.GrowThreshold(), 4);
    for (int32_t k = 0; k < 5; ++k) map.Insert(k, FakeObject(k));
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.Count(), 5);
    map.Insert(5, FakeObject(5));
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.GrowThreshold(), 9);
    EXPECT_EQ(map.Count(), 6);
    for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(map.FindValue(k), FakeObject(k)) << k;
}

// The hook is handed over as a plain function with no state of its own, so what it records has to
// be static; a test clears the log before using it.
struct DisposeLog {
    static inline std::vector<int32_t> values;
    static void Record(const char**, CHashMapElement<const char*, int32_t>* e) { values.push_back(e->v); }
};

TEST(CHashMap, ReplacingKeepsTheCountAndDisposesTheOldEntry) {
    DisposeLog::values.clear();
    CHashMap<const char*, int32_t> map(8);
    map.SetDispose(&DisposeLog::Record);
    std::string first = "speed", again = "speed";  // equal texts at different addresses
    map.Insert(first.c_str(), 1);
    map.Insert("other", 2);
    map.Insert(again.c_str(), 3);
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.FindValue("speed", -1), 3);
    // The log holds 1, not 3: the hook sees the old entry before the new value takes its place.
    EXPECT_EQ(DisposeLog::values, std::vector<int32_t>{1});

    EXPECT_TRUE(map.Remove("other"));
    EXPECT_FALSE(map.Remove("other"));
    // The failed second Remove adds nothing to the log; only an entry that was present is
    // disposed.
    EXPECT_EQ(DisposeLog::values, (std::vector<int32_t>{1, 2}));

    map.Insert("x", 7);
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.Capacity(), 8);
    EXPECT_EQ(map.Find("speed"), nullptr);
    // Clear disposed the two live entries, values 3 and 7, on top of the 1 and 2 logged before.
    // Only the number is checked, so the order in which Clear visits entries stays open.
    EXPECT_EQ(DisposeLog::values.size(), 4u);
}

TEST(CHashMap, RemovalShiftsDisplacedFollowersBack) {
    CHashMap<void*, void*> map(16);
    // Four keys with one home slot, then a key whose home is the slot they spill into.
    std::vector<void*> same = {FakeObject(0), FakeObject(8), FakeObject(16), FakeObject(24)};
    for (void* p : same) map.Insert(p, p);
    // The home slot is the 31-bit stored hash masked by capacity - 1. Slots reached from it are
    // masked again, since the run may wrap past slot 15 to slot 0.
    const int32_t home = int32_t(HashMap_HashPointer(same[0]) & 0x7FFFFFFF) & 15;
    EXPECT_EQ(map.ProbeDistance((home + 3) & 15), 3);

    // Removing the entry at the home slot must pull the other three back by one, from distances 1,
    // 2, 3 to 0, 1, 2, and leave the last slot empty. A hole left at the front would cut the
    // followers off from a lookup that starts there.
    EXPECT_TRUE(map.Remove(same[0]));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(map.ProbeDistance((home + i) & 15), i);
    EXPECT_EQ(map.Slots()[(home + 3) & 15].hash, 0);
    for (size_t i = 1; i < same.size(); ++i) EXPECT_EQ(map.FindValue(same[i]), same[i]);
    EXPECT_EQ(map.Find(same[0]), nullptr);
}

TEST(CHashMap, IntegerKeysThatShareAStoredHashStayApart) {
    CHashMap<int32_t, void*> map(8);
    const int32_t k = 12345;
    // Flipping the top bit of the key changes only the top bit of the product with an odd
    // multiplier, and the stored hash drops that bit. Equal stored hashes therefore do not prove
    // equal keys; the map has to compare the keys too.
    const int32_t twin = int32_t(uint32_t(k) ^ 0x80000000u);
    ASSERT_EQ(HashMap_HashInt(k) & 0x7FFFFFFF, HashMap_HashInt(twin) & 0x7FFFFFFF);
    map.Insert(k, FakeObject(1));
    map.Insert(twin, FakeObject(2));
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.FindValue(k), FakeObject(1));
    EXPECT_EQ(map.FindValue(twin), FakeObject(2));
}

TEST(CHashMap, AKeyWhoseHashIsZeroIsStillStored) {
    // key * 0x9E3779B1 + 1 == 0 (mod 2^31): key = -inverse(0x9E3779B1).
    uint32_t inv = 0x9E3779B1u;
    // Newton's iteration for an inverse modulo 2^32. An odd number is its own inverse in the low 3
    // bits, and each round doubles the correct bits: 6, 12, 24, 48, so five rounds are more than
    // enough.
    for (int i = 0; i < 5; ++i) inv *= 2u - 0x9E3779B1u * inv;
    const int32_t key = int32_t(0u - inv);
    ASSERT_EQ(HashMap_HashInt(key) & 0x7FFFFFFF, 0u);
    CHashMap<int32_t, void*> map(8);
    map.Insert(key, FakeObject(3));
    EXPECT_EQ(map.Count(), 1);
    EXPECT_EQ(map.FindValue(key), FakeObject(3));
    int seen = 0;
    // Iteration skips slots whose hash is 0, so this entry shows up only if it was stored under
    // some other hash.
    for (auto& e : map) seen += e.k == key;
    EXPECT_EQ(seen, 1);
    EXPECT_TRUE(map.Remove(key));
    EXPECT_EQ(map.Count(), 0);
}

// Adding keys in one go lays the table out slot for slot as inserting them one by one does:
// on an empty or partly filled table, up to the growth threshold, with keys that share home
// slots, displace residents and wrap around the end of the table.
TEST(CHashMap, KeysAddedInOneGoLandWhereInsertsOneByOnePutThem) {
    std::mt19937 rng(77);
    for (const int32_t capacity : {4, 8, 16, 64}) {
        const int32_t threshold = int32_t(float(capacity) * 0.6f);
        for (int32_t already = 0; already <= threshold; ++already) {
            for (int round = 0; round < 20; ++round) {
                // Small ids crowd a small table's few home slots; some are anywhere.
                std::vector<int32_t> keys;
                // Keys must be distinct: a repeated one would replace an entry instead of adding
                // one, and the tables would end up below threshold + 1 entries, the most a table
                // holds before it grows.
                while (int32_t(keys.size()) < threshold + 1) {
                    const int32_t k = round % 2 == 0 ? int32_t(rng() % uint32_t(3 * capacity)) : int32_t(rng());
                    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
                }
                const int32_t added = threshold + 1 - already;
                CHashMap<int32_t, void*> oneByOne(capacity), inOneGo(capacity);
                for (int32_t i = 0; i < already; ++i) {
                    oneByOne.Insert(keys[size_t(i)], FakeObject(uintptr_t(i)));
                    inOneGo.Insert(keys[size_t(i)], FakeObject(uintptr_t(i)));
                }
                for (int32_t i = already; i < threshold + 1; ++i) oneByOne.Insert(keys[size_t(i)], FakeObject(uintptr_t(i)));
                // The callback gets an index into the added keys alone, so already is put back:
                // with already = 2, index 0 yields FakeObject(2), the value the one-by-one table
                // stored for the same key.
                inOneGo.InsertAbsentAll(keys.data() + already, added,
                                        [already](int32_t i) { return FakeObject(uintptr_t(already + i)); });
                ASSERT_EQ(oneByOne.Capacity(), capacity) << "the sample stays within the threshold";
                ASSERT_EQ(inOneGo.Capacity(), capacity);
                ASSERT_EQ(inOneGo.Count(), oneByOne.Count());
                for (int32_t slot = 0; slot < capacity; ++slot) {
                    const auto& expected = oneByOne.Slots()[slot];
                    const auto& made = inOneGo.Slots()[slot];
                    ASSERT_EQ(made.hash, expected.hash) << capacity << "/" << already << "/" << round << " slot " << slot;
                    // Both slots are empty here; the key and value of an empty slot carry no
                    // meaning and are not compared.
                    if (expected.hash == 0) continue;
                    ASSERT_EQ(made.k, expected.k) << capacity << "/" << already << "/" << round << " slot " << slot;
                    ASSERT_EQ(made.v, expected.v) << capacity << "/" << already << "/" << round << " slot " << slot;
                }
            }
        }
    }
}

TEST(CHashMap, ShrinkFollowsTheTriggerAndTheMinimum) {
    // A table shrinks only when count x trigger is below its capacity: 50 x 16 = 800 is below
    // 1024, so the first case shrinks. The minimum is the floor for the new capacity.
    struct Case {
        int32_t capacity, count, minimum, trigger, expected;
    };
    const Case cases[] = {
        {1024, 50, 16, 16, 128},   // 50 x 1.6666666 = 83 -> 128
        {1024, 64, 16, 16, 1024},  // 64 x 16 is not below 1024
        {64, 3, 8, 4, 8},          // the minimum wins over 3 x 5/3
        {64, 0, 8, 4, 8},
        {8, 1, 16, 16, 8},         // the new size would be larger: left alone
    };
    for (const Case& c : cases) {
        CHashMap<void*, void*> map(c.capacity);
        for (int32_t i = 0; i < c.count; ++i) map.Insert(FakeObject(i * 64), FakeObject(i));
        // Makes sure the inserts did not grow the table, so that a changed capacity below can only
        // come from Shrink.
        ASSERT_EQ(map.Capacity(), c.capacity);
        map.Shrink(c.minimum, c.trigger);
        EXPECT_EQ(map.Capacity(), c.expected) << c.capacity << " holding " << c.count;
        EXPECT_EQ(map.Count(), c.count);
        for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(map.FindValue(FakeObject(i * 64)), FakeObject(i));
    }
}

TEST(CHashMap, ShrinkDisposesEachOldEntryAfterReinsertingIt) {
    // Static, because a lambda without captures can reach only static state; both are set again on
    // each run of the test.
    static int disposed;
    static CHashMap<void*, void*>* target;
    disposed = 0;
    CHashMap<void*, void*> map(1024);
    target = &map;
    map.SetDispose([](void** key, CHashMapElement<void*, void*>*) {
        // Looks the key up in the map while Shrink is still running, so the entry must already be
        // in the new table when the hook gets the old one.
        EXPECT_NE(target->Find(*key), nullptr);
        ++disposed;
    });
    for (int i = 0; i < 10; ++i) map.Insert(FakeObject(i * 64), nullptr);
    EXPECT_TRUE(map.Shrink(16, 16));
    EXPECT_EQ(disposed, 10);
    // Ten entries fit in 16 slots without growing again: the threshold is 9, and the tenth insert
    // arrives at a count of 9, not above it.
    EXPECT_EQ(map.Capacity(), 16);
}

// Randomized comparison against std::unordered_map. Each key kind maps a pool index to a key.
struct IntKeys {
    using Map = CHashMap<int32_t, void*>;
    std::vector<int32_t> pool;
    explicit IntKeys(std::mt19937& rng, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            // Mostly small ids (many shared home slots), some anywhere, some high-bit twins.
            const int32_t k = i % 3 == 0 ? int32_t(rng()) : int32_t(i);
            pool.push_back(i % 7 == 0 ? int32_t(uint32_t(k) ^ 0x80000000u) : k);
        }
        std::sort(pool.begin(), pool.end());
        // Duplicates have to go because the reference map identifies a key by its pool index; one
        // key under two indexes would count twice there and once in the map.
        pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
    }
    int32_t Key(size_t i) const { return pool[i]; }
    int32_t Probe(size_t i) const { return pool[i]; }
    size_t Size() const { return pool.size(); }
    static void* Value(uint32_t v) { return FakeObject(v); }
};

struct PointerKeys {
    using Map = CHashMap<void*, void*>;
    // No pool is needed: the key is computed from the index, and different indexes give different
    // addresses.
    size_t count;
    PointerKeys(std::mt19937&, size_t n) : count(n) {}
    // Steps of 16 bytes: four keys per 64-byte block share a hash.
    void* Key(size_t i) const { return FakeObject(i * 16); }
    void* Probe(size_t i) const { return Key(i); }
    size_t Size() const { return count; }
    static void* Value(uint32_t v) { return FakeObject(v); }
};

struct StringKeys {
    using Map = CHashMap<const char*, int32_t>;
    // Neither vector changes after the constructor, so the c_str pointers handed out stay valid as
    // long as this object lives.
    std::vector<std::string> pool, copies;
    StringKeys(std::mt19937& rng, size_t n) {
        for (size_t i = 0; i < n; ++i)
            pool.push_back(i % 5 == 0 ? std::to_string(rng()) : "name_" + std::to_string(i));
        // Covers the empty text as a key.
        pool.push_back("");
        std::sort(pool.begin(), pool.end());
        pool.erase(std::unique(pool.begin(), pool.end()), pool.end());
        copies = pool;
    }
    const char* Key(size_t i) const { return pool[i].c_str(); }
    // Lookups use equal texts at other addresses, so equality has to compare the texts.
    const char* Probe(size_t i) const { return copies[i].c_str(); }
    size_t Size() const { return pool.size(); }
    static int32_t Value(uint32_t v) { return int32_t(v); }
};

// A key kind supplies Map, Key, Probe, Size and Value; the test body inserts with Key and looks up
// or removes with Probe.
template <typename Keys>
class CHashMapRandomized : public ::testing::Test {};
using KeyKinds = ::testing::Types<IntKeys, PointerKeys, StringKeys>;
TYPED_TEST_SUITE(CHashMapRandomized, KeyKinds);

TYPED_TEST(CHashMapRandomized, MatchesUnorderedMap) {
    using Keys = TypeParam;
    std::mt19937 rng(1234);
    const Keys keys(rng, 3000);
    const size_t poolSize = keys.Size();
    typename Keys::Map map(8);
    std::unordered_map<size_t, uint32_t> ref;  // pool index -> value number

    // An ASSERT that fails in here leaves only the lambda, and the steps after it still run.
    auto checkAll = [&](int step) {
        ASSERT_EQ(size_t(map.Count()), ref.size()) << "step " << step;
        size_t live = 0;
        for (auto& e : map) {
            ++live;
            // Comparing addresses, not just values, catches a key stored in two slots: Find would
            // return the same entry for both.
            ASSERT_EQ(map.Find(e.k), &e) << "step " << step;
        }
        ASSERT_EQ(live, ref.size()) << "step " << step;
        for (const auto& [index, value] : ref) {
            auto* e = map.Find(keys.Probe(index));
            ASSERT_NE(e, nullptr) << "step " << step << " index " << index;
            ASSERT_EQ(e->v, Keys::Value(value)) << "step " << step << " index " << index;
        }
    };

    int32_t largest = 0, afterDrain = 0;
    // Phases: fill up (growth), mixed churn, drain (shrinking), refill.
    const int phases[][2] = {{6000, 85}, {20000, 50}, {8000, 15}, {6000, 70}};
    int step = 0;
    for (int p = 0; p < 4; ++p) {
        const auto& phase = phases[p];
        for (int n = 0; n < phase[0]; ++n, ++step) {
            const size_t index = rng() % poolSize;
            const uint32_t op = rng() % 100;
            if (op < uint32_t(phase[1])) {
                const uint32_t value = rng();
                map.Insert(keys.Key(index), Keys::Value(value));
                ref[index] = value;
            } else if (op < uint32_t(phase[1]) + (100 - uint32_t(phase[1])) * 3 / 4) {
                ASSERT_EQ(map.Remove(keys.Probe(index)), ref.erase(index) == 1) << "step " << step;
            } else {
                auto* e = map.Find(keys.Probe(index));
                auto it = ref.find(index);
                ASSERT_EQ(e != nullptr, it != ref.end()) << "step " << step;
                if (e) {
                    ASSERT_EQ(e->v, Keys::Value(it->second));
                }
            }
            if (map.Capacity() > largest) largest = map.Capacity();
            // With trigger 4 this does not undo a recent growth: a table that has just doubled is
            // about 0.3 full, above the quarter below which it shrinks.
            if (step % 97 == 0) map.Shrink(8, 4);
            if (step % 1009 == 0) checkAll(step);
        }
        checkAll(step);
        if (p == 2) afterDrain = map.Capacity();
    }
    // Without these two checks the comparison could pass on a table that hardly changed size,
    // leaving growth and shrinking untested.
    EXPECT_GE(largest, 1024);
    EXPECT_LT(afterDrain, largest);  // the drain phase gave room back
}

}  // namespace
