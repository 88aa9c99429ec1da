// The collision pass's broad phase on plain data: which pairs it finds, once per pair, the stamps,
// the carry-over of shape-changing instances, and the pair array's growth.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "runner/instances/collision/Collision_Pairs.h"

namespace {

// Runs CollisionPairs::Gather over small hand-made rooms and one pseudo-random room, and checks
// the pairs it leaves. A test fills a PairRoom, lists the entries to query, and hands both to
// Gather with RacerEvents as the answer to which objects have a collision event. Gather also
// writes to what it is given: it stamps the entries it queries and empties the check list except
// for shape-changing entries. A test that runs a second pass therefore refills the list first,
// unless the carry-over is what it checks.
constexpr int32_t RACER = 0, BARRIER = 1, DECOR = 2;

// Racers have a collision event with barriers and with racers; nothing has one with decor.
bool RacerEvents(int32_t objectIndex, int32_t other, void*) {
    // One-way on purpose: (RACER, BARRIER) is true but (BARRIER, RACER) is false, so a pass that
    // asked in one order would lose pairs.
    return objectIndex == RACER && (other == BARRIER || other == RACER);
}

// Entries and their tree, kept in step: the datum stored in the tree is the entry's position in
// `entries`, so entries must not be erased or reordered.
struct PairRoom {
    std::vector<CollisionPairs_Entry> entries;
    RTree<int32_t> tree;

    int32_t Add(int32_t objectIndex, float x, float y, float size = 10) {
        CollisionPairs_Entry e;
        e.box = {x, y, x + size, y + size};
        e.objectIndex = objectIndex;
        entries.push_back(e);
        const int32_t index = int32_t(entries.size()) - 1;
        tree.Insert(e.box, index);
        return index;
    }
};

// Keeps the order of the pairs and of the two sides, so the tests also check that the queried
// instance comes first.
std::vector<std::pair<int32_t, int32_t>> PairsOf(const CollisionPairs& pass) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const CollisionPairs_Pair& p : pass.Pairs()) out.emplace_back(p.a, p.b);
    return out;
}

// Both are queried and each overlaps the other (0 to 10 against 5 to 15), so the pair could turn
// up from either side; it must be kept once.
TEST(CollisionPairs, TwoMovingInstancesMakeOnePair) {
    PairRoom room;
    const int32_t a = room.Add(RACER, 0, 0), b = room.Add(RACER, 5, 5);
    CollisionPairs pass;
    std::vector<int32_t> check{a, b};
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_EQ(PairsOf(pass), (std::vector<std::pair<int32_t, int32_t>>{{a, b}}));
    EXPECT_TRUE(check.empty());
    EXPECT_EQ(room.entries[size_t(a)].stamp, 0);
    EXPECT_EQ(room.entries[size_t(b)].stamp, 0);
    // The first pass stamps with 0 and leaves the counter at 1, the stamp of the next pass.
    EXPECT_EQ(pass.PassCounter(), 1);
}

TEST(CollisionPairs, AStillInstanceIsFoundByTheOneMovingIntoIt) {
    PairRoom room;
    const int32_t wall = room.Add(BARRIER, 0, 0), car = room.Add(RACER, 10, 10);  // touching corners
    CollisionPairs pass;
    std::vector<int32_t> check{car};
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_EQ(PairsOf(pass), (std::vector<std::pair<int32_t, int32_t>>{{car, wall}}));
    // Being found does not stamp an entry; -1 shows the wall itself was not queried.
    EXPECT_EQ(room.entries[size_t(wall)].stamp, -1);
    // The barrier moving into the racer finds it too: the racer's object has the event.
    check = {wall};
    // The car still carries stamp 0 from the first pass. That must not hide it in this one, and
    // the new pair replaces the old instead of joining it.
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_EQ(PairsOf(pass), (std::vector<std::pair<int32_t, int32_t>>{{wall, car}}));
}

TEST(CollisionPairs, PairsWithoutAnEventEitherWayAreNotKept) {
    PairRoom room;
    // These two overlap and are both queried, so just the missing event can keep them out.
    const int32_t scenery = room.Add(DECOR, 0, 0), wall = room.Add(BARRIER, 2, 2);
    room.Add(RACER, 500, 500);
    CollisionPairs pass;
    std::vector<int32_t> check{scenery, wall};
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_TRUE(pass.Pairs().empty());
}

TEST(CollisionPairs, GoneInstancesAreDroppedUnqueried) {
    PairRoom room;
    const int32_t a = room.Add(RACER, 0, 0), b = room.Add(RACER, 5, 5);
    // The instance overlaps b, a racer, so without the flag there would be a pair.
    room.entries[size_t(a)].gone = true;
    CollisionPairs pass;
    std::vector<int32_t> check{a};
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_TRUE(pass.Pairs().empty());
    EXPECT_EQ(room.entries[size_t(a)].stamp, -1);
    EXPECT_TRUE(check.empty());
    (void)b;
}

TEST(CollisionPairs, ShapeChangingInstancesQueryAgainNextPass) {
    PairRoom room;
    const int32_t animated = room.Add(RACER, 0, 0), plain = room.Add(RACER, 100, 0), wall = room.Add(BARRIER, 5, 0);
    room.entries[size_t(animated)].shapeChangesEachFrame = true;
    CollisionPairs pass;
    std::vector<int32_t> check{plain, animated};
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    // The plain racer leaves the list after its query; the animated one stays without being added
    // again by the caller.
    EXPECT_EQ(check, (std::vector<int32_t>{animated}));
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_EQ(PairsOf(pass), (std::vector<std::pair<int32_t, int32_t>>{{animated, wall}}));
    EXPECT_EQ(room.entries[size_t(animated)].stamp, 1);
}

TEST(CollisionPairs, WithoutATreeTheCheckListIsDropped) {
    PairRoom room;
    const int32_t a = room.Add(RACER, 0, 0), b = room.Add(RACER, 5, 5);
    // Even an instance that would normally be carried over is dropped when there is no tree, and
    // the pass still counts.
    room.entries[size_t(a)].shapeChangesEachFrame = true;
    CollisionPairs pass;
    std::vector<int32_t> check{a, b};
    pass.Gather(nullptr, room.entries, check, RacerEvents, nullptr);
    EXPECT_TRUE(pass.Pairs().empty());
    EXPECT_TRUE(check.empty());
    EXPECT_EQ(pass.PassCounter(), 1);
}

TEST(CollisionPairs, ThePairArrayGrowsTo64ThenTo128AndKeepsItsMemory) {
    PairRoom room;
    // A box 1000 wide covers all 65 barriers, the last of which spans 640 to 650, so the car's
    // single query yields one pair per barrier in the tree.
    const int32_t car = room.Add(RACER, 0, 0, 1000);
    for (int32_t i = 0; i < 65; ++i) room.Add(BARRIER, float(i * 10), 0);
    CollisionPairs pass;
    EXPECT_EQ(pass.Capacity(), 0u);
    std::vector<int32_t> check{car};
    // 64 walls first: the array holds exactly 64.
    room.tree.Remove(room.entries.back().box, int32_t(room.entries.size()) - 1);
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_EQ(pass.Pairs().size(), 64u);
    EXPECT_EQ(pass.Capacity(), 64u);
    // The 65th pair of a pass grows it to 128.
    room.tree.Insert(room.entries.back().box, int32_t(room.entries.size()) - 1);
    check = {car};
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_EQ(pass.Pairs().size(), 65u);
    EXPECT_EQ(pass.Capacity(), 128u);
    // A pass with nothing to query clears the pairs but gives no memory back.
    check.clear();
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    EXPECT_TRUE(pass.Pairs().empty());
    EXPECT_EQ(pass.Capacity(), 128u);
}

TEST(CollisionPairs, EveryOverlappingPairIsFoundOnceOverARandomLayout) {
    PairRoom room;
    uint32_t seed = 1218;
    // The product wraps modulo 2^32. The shift drops the low bits, which repeat after short
    // periods in such a generator and would spoil the small remainders taken below.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int32_t i = 0; i < 300; ++i) room.Add(next() % 3 == 0 ? BARRIER : RACER, float(next() % 400), float(next() % 400), 12);
    std::vector<int32_t> check;
    for (int32_t i = 0; i < 300; ++i)
        if (next() % 2 == 0) check.push_back(i);
    // Copied before the pass, because Gather empties `check` and the model needs to know who was
    // queried.
    const std::vector<int32_t> queried = check;
    CollisionPairs pass;
    pass.Gather(&room.tree, room.entries, check, RacerEvents, nullptr);
    // The model: each unordered pair with an event, overlapping, and at least one side queried.
    std::set<std::pair<int32_t, int32_t>> want, got;
    const std::set<int32_t> queriedSet(queried.begin(), queried.end());
    for (int32_t a = 0; a < 300; ++a)
        for (int32_t b = a + 1; b < 300; ++b) {
            const CollisionPairs_Entry &ea = room.entries[size_t(a)], &eb = room.entries[size_t(b)];
            if (!CollisionRect_Overlaps(ea.box, eb.box)) continue;
            if (!RacerEvents(ea.objectIndex, eb.objectIndex, nullptr) && !RacerEvents(eb.objectIndex, ea.objectIndex, nullptr))
                continue;
            // Here a < b, the same order std::minmax gives the found pairs below, so the two sets
            // compare directly.
            if (queriedSet.count(a) || queriedSet.count(b)) want.insert({a, b});
        }
    for (const CollisionPairs_Pair& p : pass.Pairs()) {
        EXPECT_TRUE(queriedSet.count(p.a)) << p.a;
        const auto key = std::minmax(p.a, p.b);
        // The insert fails if the pair was already there, in either order. Comparing the sets
        // alone would not show a duplicate.
        EXPECT_TRUE(got.insert({key.first, key.second}).second) << "pair found twice: " << p.a << ", " << p.b;
    }
    EXPECT_EQ(got, want);
}

}  // namespace
