// The collision tree on its own: the quadratic split, removal with reinsertion and the fallback
// cover, moves, and a model test against a plain list of boxes over random layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "runner/instances/collision/Collision_Tree.h"

namespace {

using Tree = RTree<int32_t>;

// The corner given is the minimum one: Square(30, 0) is {30, 0, 31, 1}.
CollisionRect Square(float x, float y, float size = 1) { return {x, y, x + size, y + size}; }

// The visit returns true to keep the search going, so all hits are gathered; the set makes the
// order of visiting irrelevant.
std::set<int32_t> Found(const Tree& tree, const CollisionRect& query) {
    std::set<int32_t> found;
    tree.Search(query, [&](int32_t data) {
        found.insert(data);
        return true;
    });
    return found;
}

// Collects the data under a node. A leaf's branches carry data and an inner node's carry children,
// so IsLeaf must be asked before either is read, and just the first `count` branches are in use.
std::set<int32_t> DataOf(const Tree::Node* node) {
    std::set<int32_t> out;
    if (node->IsLeaf()) {
        for (int32_t i = 0; i < node->count; ++i) out.insert(node->branch[i].data);
    } else {
        for (int32_t i = 0; i < node->count; ++i) {
            std::set<int32_t> below = DataOf(node->branch[i].child);
            out.insert(below.begin(), below.end());
        }
    }
    return out;
}

// Checks the tree's own structure, which a search with the right result would not prove; the
// reason Validate gives goes into the failure message.
void ExpectValid(const Tree& tree) {
    std::string why;
    EXPECT_TRUE(tree.Validate(&why)) << why;
}

TEST(CollisionTree, AnEmptyTreeFindsNothing) {
    Tree tree;
    EXPECT_EQ(tree.Search({-1e9f, -1e9f, 1e9f, 1e9f}, [](int32_t) { return true; }), 0);
    // Removing from an empty tree is an ordinary miss, reported as false by both forms.
    EXPECT_FALSE(tree.Remove({0, 0, 10, 10}, 1));
    EXPECT_FALSE(tree.RemoveWithFallback({0, 0, 10, 10}, 1));
    ExpectValid(tree);
}

TEST(CollisionTree, TheSeventhBranchSplitsTheRootByTheQuadraticRule) {
    // Seven unit squares along a row, at x = 0, 10, ... 60. The ends waste the most area together
    // and seed the groups; the rest go to the nearer group, ties in score to the smaller group.
    Tree tree;
    // The datum is the square's x, so the sets below read as positions.
    for (int32_t i = 0; i < 7; ++i) ASSERT_TRUE(tree.Insert(Square(float(i * 10), 0), i * 10));
    const Tree::Node* root = tree.Root();
    ASSERT_EQ(root->level, 1);
    ASSERT_EQ(root->count, 2);
    // The square at 30 could go either way: {0, 10, 20} ends at 21 and {40, 50, 60} starts at 40,
    // so taking it would widen either group by 10. The first group is expected to get it, making
    // four and three.
    EXPECT_EQ(DataOf(root->branch[0].child), (std::set<int32_t>{0, 10, 20, 30}));
    EXPECT_EQ(DataOf(root->branch[1].child), (std::set<int32_t>{40, 50, 60}));
    EXPECT_EQ(root->branch[0].rect.maxX, 31);
    EXPECT_EQ(root->branch[1].rect.minX, 40);
    ExpectValid(tree);
}

TEST(CollisionTree, InsertionChoosesTheBranchThatGrowsLeast) {
    Tree tree;
    for (int32_t i = 0; i < 7; ++i) tree.Insert(Square(float(i * 10), 0), i * 10);
    // Just right of the second group: it grows less than the first would.
    tree.Insert(Square(62, 0), 62);
    // The first group would stretch from 0 to 31 out to 63, growing by 32; the second goes from 40
    // to 61 out to 63, growing by 2.
    EXPECT_EQ(DataOf(tree.Root()->branch[1].child).count(62), 1u);
    EXPECT_EQ(tree.Root()->branch[1].rect.maxX, 63);
    ExpectValid(tree);
}

TEST(CollisionTree, TouchingRectanglesAreFound) {
    Tree tree;
    tree.Insert({0, 0, 10, 10}, 1);
    // Edges are inclusive: sharing the single corner (10, 10) is a hit, and so is a query of zero
    // size inside the box.
    EXPECT_EQ(Found(tree, {10, 10, 20, 20}), (std::set<int32_t>{1}));
    EXPECT_EQ(Found(tree, {5, 5, 5, 5}), (std::set<int32_t>{1}));
    EXPECT_TRUE(Found(tree, {10.001f, 0, 20, 20}).empty());
}

TEST(CollisionTree, ASearchStopsWhenTheVisitSaysSo) {
    Tree tree;
    for (int32_t i = 0; i < 50; ++i) tree.Insert(Square(float(i % 7), float(i / 7)), i);
    int32_t seen = 0;
    // The query covers all 50 squares, so the false returned by the third visit is what ends it.
    // The hit that stopped the search is counted too, hence 3 and not 2.
    const int32_t hits = tree.Search({-100, -100, 100, 100}, [&](int32_t) { return ++seen < 3; });
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(hits, 3);
}

TEST(CollisionTree, RemovalFindsTheEntryByData) {
    Tree tree;
    tree.Insert(Square(0, 0), 1);
    tree.Insert(Square(0, 0), 2);  // same box, other data
    EXPECT_TRUE(tree.Remove(Square(0, 0), 2));
    EXPECT_EQ(Found(tree, Square(0, 0)), (std::set<int32_t>{1}));
    // Entry 1 still has this very box, so a removal that went by the box alone would wrongly
    // succeed here.
    EXPECT_FALSE(tree.Remove(Square(0, 0), 2));
    EXPECT_EQ(tree.Count(), 1);
}

TEST(CollisionTree, ADriftedEntryIsRemovedThroughTheWholeCover) {
    Tree tree;
    for (int32_t i = 0; i < 40; ++i) tree.Insert(Square(float(i * 3), float(i % 5) * 3), i);
    // Entry 7 was stored at (21, 6); asked for at a box it never had.
    EXPECT_FALSE(tree.Remove(Square(500, 500), 7));
    // The plain removal above looks where the given box leads and misses. This one goes on to
    // search the cover of the whole tree, so the data alone is enough to find the entry.
    EXPECT_TRUE(tree.RemoveWithFallback(Square(500, 500), 7));
    EXPECT_EQ(tree.Count(), 39);
    EXPECT_EQ(Found(tree, Square(21, 6)).count(7), 0u);
    ExpectValid(tree);
}

TEST(CollisionTree, AMovedEntryIsFoundOnlyWhereItIsNow) {
    Tree tree;
    for (int32_t i = 0; i < 30; ++i) tree.Insert(Square(float(i * 4), 0), i);
    // Entry 2 was inserted at x = 2 * 4 = 8. A move is a removal and an insertion, so the count
    // must stay at 30.
    EXPECT_TRUE(tree.Move(Square(8, 0), Square(1000, 1000), 2));
    EXPECT_EQ(Found(tree, Square(8, 0)).count(2), 0u);
    EXPECT_EQ(Found(tree, Square(1000, 1000)), (std::set<int32_t>{2}));
    EXPECT_EQ(tree.Count(), 30);
    ExpectValid(tree);
}

TEST(CollisionTree, ANaNRectangleIsRefusedAndTheTreeStaysWhole) {
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float Inf = std::numeric_limits<float>::infinity();
    Tree tree;
    for (int32_t i = 0; i < 20; ++i) tree.Insert(Square(float(i), 0), i);
    EXPECT_FALSE(tree.Insert({NaN, 0, 1, 1}, 99));
    EXPECT_FALSE(tree.Move(Square(3, 0), {0, 0, NaN, 1}, 3));  // taken out, not put back
    // 20 entries less the one that was moved; the refused insertion of 99 adds nothing.
    EXPECT_EQ(tree.Count(), 19);
    EXPECT_TRUE(Found(tree, {NaN, NaN, NaN, NaN}).empty());
    // Infinite and huge boxes are kept and found.
    EXPECT_TRUE(tree.Insert({-Inf, -Inf, Inf, Inf}, 100));
    EXPECT_TRUE(tree.Insert({3e38f, 3e38f, 3.4e38f, 3.4e38f}, 101));
    // Infinitely wide and of zero height: width times height is Inf * 0, which is NaN. Adding ten
    // of them makes nodes choose and split among boxes whose areas cannot be compared.
    for (int32_t i = 0; i < 10; ++i) tree.Insert({-Inf, float(i), Inf, float(i)}, 200 + i);
    EXPECT_EQ(Found(tree, Square(5, 5)).count(100), 1u);
    // The 200s reach any x but lie at y 0 to 9, so just the infinite box and the huge one hold
    // this point.
    EXPECT_EQ(Found(tree, {3.1e38f, 3.1e38f, 3.1e38f, 3.1e38f}), (std::set<int32_t>{100, 101}));
    EXPECT_TRUE(tree.RemoveWithFallback({0, 0, 0, 0}, 100));
    ExpectValid(tree);
}

TEST(CollisionTree, NodesComeFromPooledBlocksAndGoBack) {
    Tree tree;
    EXPECT_EQ(tree.PoolBlocks(), 1);
    // A new tree already owns its root node.
    EXPECT_EQ(tree.NodesInUse(), 1);
    for (int32_t i = 0; i < 6000; ++i) tree.Insert(Square(float(i % 60) * 2, float(i / 60) * 2), i);
    const int32_t inUse = tree.NodesInUse();
    // Holds however the splits fall: with at most six branches to a node, 6000 entries need at
    // least 1000 leaves, and the levels above at least 167, 28, 5 and 1 more, 1201 in all.
    EXPECT_GT(inUse, 1024);
    // Division rounded up, for blocks of 1024 nodes: 1025 nodes in use need 2 blocks.
    EXPECT_EQ(tree.PoolBlocks(), (inUse + 1023) / 1024);
    for (int32_t i = 0; i < 6000; ++i) ASSERT_TRUE(tree.Remove(Square(float(i % 60) * 2, float(i / 60) * 2), i));
    EXPECT_EQ(tree.NodesInUse(), 1);
    // Released nodes are used again before any new block.
    const int32_t blocks = tree.PoolBlocks();
    for (int32_t i = 0; i < 6000; ++i) tree.Insert(Square(float(i % 60) * 2, float(i / 60) * 2), i);
    EXPECT_EQ(tree.PoolBlocks(), blocks);
    tree.RemoveAll();
    EXPECT_EQ(tree.NodesInUse(), 1);
    EXPECT_EQ(tree.Count(), 0);
    ExpectValid(tree);
}

// The model: every entry's current box in a plain list, searched by brute force.
struct Model {
    // An entry's position is its datum in the tree, so removal clears `present` and leaves the box
    // in place.
    std::vector<CollisionRect> boxes;
    std::vector<bool> present;
    std::set<int32_t> Found(const CollisionRect& query) const {
        std::set<int32_t> found;
        for (size_t i = 0; i < boxes.size(); ++i)
            if (present[i] && CollisionRect_Overlaps(boxes[i], query)) found.insert(int32_t(i));
        return found;
    }
};

TEST(CollisionTree, AgreesWithAPlainListOverRandomLayouts) {
    std::mt19937 random(20261218);
    std::uniform_real_distribution<float> position(-500, 500), size(0, 40);
    std::uniform_int_distribution<int32_t> action(0, 9);
    auto randomBox = [&] {
        const float x = position(random), y = position(random);
        // Whole-pixel boxes now and then, so touching edges happen.
        if (action(random) < 3) {
            // Snapping to multiples of 8 makes edges coincide: x = 21 becomes 24, and the box 24
            // to 32 touches one that starts at 32.
            const float rx = std::round(x / 8) * 8, ry = std::round(y / 8) * 8;
            return CollisionRect{rx, ry, rx + 8, ry + 8};
        }
        // The second corner has the smaller y, so CollisionRect_FromBox is given its y edges in
        // reverse order.
        return CollisionRect_FromBox(x, y, x + size(random), y - size(random));
    };
    for (int32_t layout = 0; layout < 40; ++layout) {
        Tree tree;
        Model model;
        const int32_t entries = 20 + layout * 15;
        for (int32_t i = 0; i < entries; ++i) {
            model.boxes.push_back(randomBox());
            model.present.push_back(true);
            ASSERT_TRUE(tree.Insert(model.boxes.back(), i));
        }
        for (int32_t round = 0; round < 400; ++round) {
            const int32_t i = std::uniform_int_distribution<int32_t>(0, entries - 1)(random);
            // Picks the step: 0 to 4 move the entry, 5 and 6 remove it, 7 to 9 put it back if it
            // is absent.
            const int32_t a = action(random);
            if (a < 5) {  // moves, some from a box that drifted since insertion, some by a pixel
                // With 0 and 1 the old box is a random one, which the removal must survive by
                // falling back; with 2 to 4 it is the box really stored.
                const CollisionRect stored = a < 2 ? randomBox() : model.boxes[size_t(i)];
                const CollisionRect was = model.boxes[size_t(i)];
                const CollisionRect now = a == 4 ? CollisionRect{was.minX + 1, was.minY - 1, was.maxX + 1, was.maxY - 1}
                                                 : randomBox();
                if (model.present[size_t(i)]) {
                    // Even steps use Move and odd ones do the same by hand, so both routes meet
                    // both right and drifted boxes.
                    if (a % 2 == 0) {
                        ASSERT_TRUE(tree.Move(stored, now, i));
                    } else {
                        EXPECT_TRUE(tree.RemoveWithFallback(stored, i));
                        ASSERT_TRUE(tree.Insert(now, i));
                    }
                    model.boxes[size_t(i)] = now;
                }
            } else if (a < 7) {
                // An absent entry keeps its last box in the model, so this also checks that
                // removing it again answers false.
                EXPECT_EQ(tree.RemoveWithFallback(model.boxes[size_t(i)], i), bool(model.present[size_t(i)]));
                model.present[size_t(i)] = false;
            } else if (!model.present[size_t(i)]) {
                model.boxes[size_t(i)] = randomBox();
                model.present[size_t(i)] = true;
                ASSERT_TRUE(tree.Insert(model.boxes[size_t(i)], i));
            }
            if (round % 20 == 0) {
                const CollisionRect query = a == 9 ? CollisionRect{position(random), position(random), 0, 0}
                                                   : randomBox();
                // The zeros of a step 9 query are replaced here by its own minimum corner, giving
                // a point query. A random box that ends at (0, 0) is shrunk as well, which does no
                // harm because the tree and the model get the same q.
                const CollisionRect q = query.maxX == 0 && query.maxY == 0
                                            ? CollisionRect{query.minX, query.minY, query.minX, query.minY}
                                            : query;
                // Stops at the first difference, since later rounds would build on a tree and a
                // model that no longer agree.
                ASSERT_EQ(Found(tree, q), model.Found(q)) << "layout " << layout << ", round " << round;
                std::string why;
                ASSERT_TRUE(tree.Validate(&why)) << why << " (layout " << layout << ", round " << round << ")";
            }
        }
        int32_t live = 0;
        for (bool p : model.present) live += p ? 1 : 0;
        EXPECT_EQ(tree.Count(), live);
        // Searching the root's own cover must return all live entries, so a cover that had become
        // too small would show up here.
        EXPECT_EQ(Found(tree, tree.RootCover()), model.Found({-1e9f, -1e9f, 1e9f, 1e9f}));
    }
}

}  // namespace
