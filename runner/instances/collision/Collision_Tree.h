// The collision tree: an R-tree of instance boxes, the broad phase of the collision pass and of
// the collision and placement queries.
//
// A Guttman R-tree with the quadratic split, at most 6 and at least 2 branches per node. Every
// node is a leaf (level 0, branches hold data) or an inner node (branches hold children); all
// leaves sit at level 0 and the root has the highest level. Rectangles are room pixels with
// inclusive edges: two rectangles that only touch overlap, so touching boxes are found here and
// left to the exact tests to reject.
//
// Invariants, kept by every operation and checked by Validate():
//  - each inner branch's rectangle contains the cover of its child (it may be larger: a removal
//    shrinks only the branches along the path it took);
//  - every node but the root holds 2..6 branches; the root holds 0..6, and an inner root 2..6;
//  - a child's level is its parent's level minus one, and its parent link names that parent and
//    the branch holding it;
//  - the leaf map names, for every entry, the leaf holding it. An entry's data is therefore unique
//    in the tree (the instances' in-tree flag keeps it so); inserting a data twice is a fault.
// A rectangle with a NaN edge is refused at insertion: it would poison the covers above it, and a
// removal could then no longer find the entry, leaving the tree to reach a freed instance.
// Infinite edges are kept (the covers stay exact; only the choice of branch degrades).
//
// Nodes come from a pool of blocks of 1024 nodes; released nodes go on a free list that is used
// first, and the blocks live until the tree does. Main thread only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <functional>
#include <vector>

/// A rectangle in room pixels, min <= max per axis once normalised; edges inclusive.
struct CollisionRect {
    float minX = 0;
    float minY = 0;
    float maxX = 0;
    float maxY = 0;
};

/// The rectangle of a box given as left, top, right, bottom in any order per axis.
inline CollisionRect CollisionRect_FromBox(float left, float top, float right, float bottom) {
    return {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
}

inline bool CollisionRect_Overlaps(const CollisionRect& a, const CollisionRect& b) {
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

inline bool CollisionRect_HasNaN(const CollisionRect& r) {
    return std::isnan(r.minX) || std::isnan(r.minY) || std::isnan(r.maxX) || std::isnan(r.maxY);
}

// The map from an entry's data to the leaf holding it: open addressing with linear probing in a
// power-of-two table kept at most half full, and removal by shifting the following run back, so
// a lookup touches one or two cache lines and no slot is ever a tombstone.
template <typename DATA, typename VALUE>
class RTree_LeafMap {
public:
    /// The value stored under key, or null.
    const VALUE* Find(const DATA& key) const {
        if (m_count == 0) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & m_mask) {
            if (!m_slots[i].used) return nullptr;
            if (m_slots[i].key == key) return &m_slots[i].value;
        }
    }
    void Set(const DATA& key, VALUE value) {
        if ((m_count + 1) * 2 > m_slots.size()) Grow();
        size_t i = Home(key);
        while (m_slots[i].used && !(m_slots[i].key == key)) i = (i + 1) & m_mask;
        if (!m_slots[i].used) ++m_count;
        m_slots[i] = {key, value, true};
    }
    void Erase(const DATA& key) {
        if (m_count == 0) return;
        size_t i = Home(key);
        while (true) {
            if (!m_slots[i].used) return;
            if (m_slots[i].key == key) break;
            i = (i + 1) & m_mask;
        }
        // Shift later members of the run back over the hole when their home does not lie
        // (cyclically) between the hole and their slot.
        size_t hole = i;
        for (size_t j = (i + 1) & m_mask; m_slots[j].used; j = (j + 1) & m_mask) {
            const size_t home = Home(m_slots[j].key);
            const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
            if (stays) continue;
            m_slots[hole] = m_slots[j];
            hole = j;
        }
        m_slots[hole].used = false;
        --m_count;
    }
    void Clear() {
        m_slots.clear();
        m_mask = 0;
        m_count = 0;
    }
    size_t Size() const { return m_count; }

private:
    struct Slot {
        DATA key{};
        VALUE value{};
        bool used = false;
    };
    size_t Home(const DATA& key) const {
        // Fibonacci hashing spreads pointers, whose low bits are alike, over the table.
        return size_t((uint64_t(std::hash<DATA>{}(key)) * 0x9E3779B97F4A7C15ull) >> 32) & m_mask;
    }
    void Grow() {
        std::vector<Slot> old = std::move(m_slots);
        const size_t size = old.empty() ? 64 : old.size() * 2;
        m_slots.assign(size, Slot{});
        m_mask = size - 1;
        m_count = 0;
        for (const Slot& slot : old)
            if (slot.used) Set(slot.key, slot.value);
    }
    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_count = 0;
};

template <typename DATA>
class RTree {
public:
    static constexpr int32_t MAX_BRANCHES = 6;
    static constexpr int32_t MIN_BRANCHES = 2;
    static constexpr int32_t POOL_BLOCK_NODES = 1024;

    struct Node;
    struct Branch {
        CollisionRect rect;
        Node* child = nullptr;  // inner nodes
        DATA data{};            // leaves
    };
    struct Node {
        int32_t count = 0;
        int32_t level = 0;  // 0 for a leaf
        Node* parent = nullptr;  // null for the root
        int32_t slot = 0;        // the branch of parent that holds this node
        Branch branch[MAX_BRANCHES];
        bool IsLeaf() const { return level == 0; }
    };

    RTree() { m_root = NewNode(0); }
    RTree(const RTree&) = delete;
    RTree& operator=(const RTree&) = delete;

    /// Adds an entry. False, and nothing added, for a rectangle with a NaN edge.
    bool Insert(const CollisionRect& rect, const DATA& data) {
        if (CollisionRect_HasNaN(rect)) return false;
        Branch branch;
        branch.rect = rect;
        branch.data = data;
        InsertAtLevel(branch, 0);
        ++m_entries;
        return true;
    }

    /// Removes the entry holding data (compared with ==) among the entries whose path overlaps
    /// rect. True when it was found.
    bool Remove(const CollisionRect& rect, const DATA& data) {
        m_orphans.clear();
        if (!RemoveFrom(rect, data, m_root, m_orphans)) return false;
        FinishRemoval();
        return true;
    }

    /// Removes by the rectangle the entry was last stored under; when that finds nothing (the box
    /// drifted since), by the cover of the whole tree, which reaches every entry.
    bool RemoveWithFallback(const CollisionRect& stored, const DATA& data) {
        return Remove(stored, data) || Remove(RootCover(), data);
    }

    /// Moves an entry from its previous rectangle to its current one. False, with the entry gone,
    /// when the current rectangle has a NaN edge. The entry is found through the leaf map, not by
    /// its previous rectangle, so a drifted rectangle does not matter. When the entry stays near
    /// its leaf-mates, it changes where it stands and the rectangles above follow (most moves of a
    /// step are that small); otherwise it is taken out and inserted again. An entry the map does
    /// not know is removed by its previous rectangle with the fallback, then inserted.
    bool Move(const CollisionRect& previous, const CollisionRect& current, const DATA& data) {
        if (CollisionRect_HasNaN(current)) {
            RemoveWithFallback(previous, data);
            return false;
        }
        Node* const* found = m_leafOf.Find(data);
        if (found == nullptr) {
            RemoveWithFallback(previous, data);
            return Insert(current, data);
        }
        Node* leaf = *found;
        const int32_t i = IndexOfData(leaf, data);
        if (MoveWithinLeaf(leaf, i, current)) return true;
        Disconnect(leaf, i);
        m_orphans.clear();
        for (Node* child = leaf; child->parent != nullptr; child = child->parent)
            Condense(child->parent, child->slot, m_orphans);
        FinishRemoval();
        return Insert(current, data);
    }

    /// Calls visit(data) for every entry whose rectangle overlaps rect (edges inclusive); a visit
    /// answering false stops the search. Answers the number of entries visited.
    template <typename Visit>
    int32_t Search(const CollisionRect& rect, Visit&& visit) const {
        int32_t hits = 0;
        SearchIn(m_root, rect, visit, hits);
        return hits;
    }

    /// Calls visit(data) for every entry, in no promised order. visit must not change the tree.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        ForEachIn(m_root, visit);
    }

    /// The cover of every entry; all zero for an empty tree.
    CollisionRect RootCover() const { return Cover(m_root); }
    int32_t Count() const { return m_entries; }
    /// Frees every node but an empty root, keeping the pool's blocks.
    void RemoveAll() {
        FreeSubtree(m_root);
        m_root = NewNode(0);
        m_entries = 0;
        m_leafOf.Clear();
    }

    /// Nodes handed out by the pool, and the blocks it holds (for tests and benchmarks).
    int32_t NodesInUse() const { return m_nodesInUse; }
    int32_t PoolBlocks() const { return int32_t(m_blocks.size()); }
    const Node* Root() const { return m_root; }

    /// Checks the invariants above; on a fault answers false and says where in *why.
    bool Validate(std::string* why) const {
        int32_t entries = 0;
        if (!m_root->IsLeaf() && m_root->count < MIN_BRANCHES) return Fail(why, "inner root with fewer than 2 branches");
        if (!ValidateNode(m_root, true, entries, why)) return false;
        if (entries != m_entries) return Fail(why, "entry count differs from the leaves");
        if (int64_t(m_leafOf.Size()) != m_entries) return Fail(why, "leaf map size differs from the entry count");
        if (m_root->parent != nullptr) return Fail(why, "root with a parent");
        return true;
    }

private:
    // ---- rectangles ----
    static float Area(const CollisionRect& r) { return (r.maxX - r.minX) * (r.maxY - r.minY); }
    static float Margin(const CollisionRect& r) { return (r.maxX - r.minX) + (r.maxY - r.minY); }
    static CollisionRect Combine(const CollisionRect& a, const CollisionRect& b) {
        return {std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX), std::max(a.maxY, b.maxY)};
    }
    static bool Contains(const CollisionRect& outer, const CollisionRect& inner) {
        return outer.minX <= inner.minX && outer.minY <= inner.minY && inner.maxX <= outer.maxX &&
               inner.maxY <= outer.maxY;
    }
    static CollisionRect Cover(const Node* node) {
        if (node->count == 0) return {};
        CollisionRect cover = node->branch[0].rect;
        for (int32_t i = 1; i < node->count; ++i) cover = Combine(cover, node->branch[i].rect);
        return cover;
    }

    // ---- insertion ----

    // The branch needing the least area increase to cover rect; on equal increase the smaller
    // area; on a full tie the earlier branch.
    static int32_t PickBranch(const CollisionRect& rect, const Node* node) {
        int32_t best = 0;
        float bestIncrease = 0, bestArea = 0;
        for (int32_t i = 0; i < node->count; ++i) {
            const float area = Area(node->branch[i].rect);
            const float increase = Area(Combine(rect, node->branch[i].rect)) - area;
            if (i == 0 || increase < bestIncrease || (increase == bestIncrease && area < bestArea)) {
                best = i;
                bestIncrease = increase;
                bestArea = area;
            }
        }
        return best;
    }

    // Puts branch into a node of the given level (0 for an entry, higher for a subtree being
    // reinserted); a root that splits gets a new root one level up over the two halves.
    void InsertAtLevel(const Branch& branch, int32_t level) {
        Node* split = nullptr;
        if (!InsertInto(branch, m_root, &split, level)) return;
        Node* root = NewNode(m_root->level + 1);
        Branch half;
        half.rect = Cover(m_root);
        half.child = m_root;
        AddBranch(half, root, nullptr);
        half.rect = Cover(split);
        half.child = split;
        AddBranch(half, root, nullptr);
        m_root = root;
    }

    // True when node split; *split is then the new node holding the other half.
    bool InsertInto(const Branch& branch, Node* node, Node** split, int32_t level) {
        if (node->level == level) return AddBranch(branch, node, split);
        const int32_t i = PickBranch(branch.rect, node);
        Node* childSplit = nullptr;
        if (!InsertInto(branch, node->branch[i].child, &childSplit, level)) {
            node->branch[i].rect = Combine(branch.rect, node->branch[i].rect);
            return false;
        }
        node->branch[i].rect = Cover(node->branch[i].child);
        Branch half;
        half.rect = Cover(childSplit);
        half.child = childSplit;
        return AddBranch(half, node, split);
    }

    // Adds the branch when there is room (false), else splits the node (true, *split the new node).
    bool AddBranch(const Branch& branch, Node* node, Node** split) {
        if (node->count < MAX_BRANCHES) {
            Place(node, branch);
            return false;
        }
        *split = SplitNode(node, branch);
        return true;
    }

    // ---- the quadratic split ----

    static constexpr int32_t SPLIT_TOTAL = MAX_BRANCHES + 1;
    static constexpr int32_t GROUP_LIMIT = SPLIT_TOTAL - MIN_BRANCHES;  // a group reaching it ends the choosing

    struct Partition {
        Branch branches[SPLIT_TOTAL];
        int32_t group[SPLIT_TOTAL];  // -1 while unassigned
        CollisionRect cover[2];
        float area[2] = {0, 0};
        int32_t count[2] = {0, 0};

        void Assign(int32_t i, int32_t g) {
            group[i] = g;
            cover[g] = count[g] == 0 ? branches[i].rect : Combine(cover[g], branches[i].rect);
            area[g] = Area(cover[g]);
            ++count[g];
        }
    };

    // The pair wasting the most area when covered together seeds the groups; the first such pair
    // found keeps its place.
    static void PickSeeds(Partition& p) {
        int32_t seed0 = 0, seed1 = 1;
        float worst = 0;
        bool any = false;
        for (int32_t i = 0; i < SPLIT_TOTAL - 1; ++i)
            for (int32_t j = i + 1; j < SPLIT_TOTAL; ++j) {
                const CollisionRect& a = p.branches[i].rect;
                const CollisionRect& b = p.branches[j].rect;
                const float waste = Area(Combine(a, b)) - Area(a) - Area(b);
                if (!any || waste > worst) {
                    any = true;
                    worst = waste;
                    seed0 = i, seed1 = j;
                }
            }
        p.Assign(seed0, 0);
        p.Assign(seed1, 1);
    }

    // Each round assigns the unassigned branch that most prefers one group (largest difference of
    // the two area increases); a tie goes to a later branch only when its group is the smaller.
    // A NaN difference (infinite rectangles) never wins a round, so the first unassigned branch
    // stands in and every round still assigns one branch.
    static void ChooseGroups(Partition& p) {
        while (p.count[0] + p.count[1] < SPLIT_TOTAL && p.count[0] < GROUP_LIMIT && p.count[1] < GROUP_LIMIT) {
            int32_t chosen = -1, chosenGroup = 0;
            float biggest = -1;
            for (int32_t i = 0; i < SPLIT_TOTAL; ++i) {
                if (p.group[i] != -1) continue;
                const CollisionRect& r = p.branches[i].rect;
                const float growth0 = Area(Combine(r, p.cover[0])) - p.area[0];
                const float growth1 = Area(Combine(r, p.cover[1])) - p.area[1];
                float diff = growth1 - growth0;
                const int32_t g = diff >= 0 ? 0 : 1;
                diff = std::fabs(diff);
                if (chosen == -1) chosen = i, chosenGroup = g;
                if (diff > biggest) {
                    biggest = diff;
                    chosen = i, chosenGroup = g;
                } else if (diff == biggest && p.count[g] < p.count[chosenGroup]) {
                    chosen = i, chosenGroup = g;
                }
            }
            p.Assign(chosen, chosenGroup);
        }
        if (p.count[0] + p.count[1] < SPLIT_TOTAL) {
            const int32_t rest = p.count[0] >= GROUP_LIMIT ? 1 : 0;
            for (int32_t i = 0; i < SPLIT_TOTAL; ++i)
                if (p.group[i] == -1) p.Assign(i, rest);
        }
    }

    // Splits a full node and the extra branch: group 0 stays in node, group 1 fills a new node of
    // the same level, which is answered.
    Node* SplitNode(Node* node, const Branch& extra) {
        Partition p;
        for (int32_t i = 0; i < MAX_BRANCHES; ++i) p.branches[i] = node->branch[i];
        p.branches[MAX_BRANCHES] = extra;
        for (int32_t& g : p.group) g = -1;
        PickSeeds(p);
        ChooseGroups(p);
        Node* other = NewNode(node->level);
        node->count = 0;
        for (int32_t i = 0; i < SPLIT_TOTAL; ++i) Place(p.group[i] == 0 ? node : other, p.branches[i]);
        return other;
    }

    // Appends a branch to a node with room for it, and records where it went: an entry in the
    // leaf map, a child in its parent pointer.
    void Place(Node* node, const Branch& branch) {
        const int32_t slot = node->count++;
        node->branch[slot] = branch;
        if (node->IsLeaf()) {
            m_leafOf.Set(branch.data, node);
        } else {
            branch.child->parent = node;
            branch.child->slot = slot;
        }
    }

    // ---- removal ----

    // True when the entry was found below node, condensing the nodes on its path.
    bool RemoveFrom(const CollisionRect& rect, const DATA& data, Node* node, std::vector<Node*>& orphans) {
        if (node->IsLeaf()) {
            for (int32_t i = 0; i < node->count; ++i)
                if (node->branch[i].data == data) {
                    Disconnect(node, i);
                    m_leafOf.Erase(data);
                    return true;
                }
            return false;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            if (!CollisionRect_Overlaps(rect, node->branch[i].rect)) continue;
            if (!RemoveFrom(rect, data, node->branch[i].child, orphans)) continue;
            Condense(node, i, orphans);
            return true;
        }
        return false;
    }

    // After an entry was taken out: the branches of nodes left with too few go back in at their
    // own level (whole subtrees for inner nodes, so the leaves stay at level 0), and an inner root
    // left with one branch gives way to its child.
    void FinishRemoval() {
        --m_entries;
        for (Node* orphan : m_orphans) {
            for (int32_t i = 0; i < orphan->count; ++i) InsertAtLevel(orphan->branch[i], orphan->level);
            FreeNode(orphan);
        }
        m_orphans.clear();
        if (!m_root->IsLeaf() && m_root->count == 1) {
            Node* child = m_root->branch[0].child;
            FreeNode(m_root);
            m_root = child;
            m_root->parent = nullptr;
        }
    }

    static int32_t IndexOfData(const Node* leaf, const DATA& data) {
        for (int32_t i = 0; i < leaf->count; ++i)
            if (leaf->branch[i].data == data) return i;
        return -1;
    }

    // Entry i of leaf takes current where it stands while it stays near its leaf-mates (the
    // leaf's new cover reaches past the cover of the others by no more than twice the entry's own
    // margin) or the leaf's new cover fits in its parent's rectangle: most moves of a step are
    // that small. An entry that strays further is taken out and inserted again, so leaves do not
    // stretch along an instance's way. The rectangles above
    // follow, each set to the exact cover of its child, up to the first that already contained
    // its child's new cover, so every rectangle still contains what lies below it. False, with
    // nothing changed, when the entry strays too far.
    static bool MoveWithinLeaf(Node* leaf, int32_t i, const CollisionRect& current) {
        if (leaf->count > 1) {
            CollisionRect others{};
            bool any = false;
            for (int32_t j = 0; j < leaf->count; ++j) {
                if (j == i) continue;
                others = any ? Combine(others, leaf->branch[j].rect) : leaf->branch[j].rect;
                any = true;
            }
            const CollisionRect cover = Combine(others, current);
            const bool near = Margin(cover) <= Margin(others) + 2 * Margin(current);
            // Also when the leaf's new cover fits in the rectangle its parent already has.
            const Node* parent = leaf->parent;
            const bool fits = parent != nullptr &&
                              (parent->parent == nullptr || Contains(parent->parent->branch[parent->slot].rect, cover));
            if (!near && !fits) return false;
        }
        leaf->branch[i].rect = current;
        for (Node* node = leaf; node->parent != nullptr; node = node->parent) {
            const CollisionRect cover = Cover(node);
            CollisionRect& above = node->parent->branch[node->slot].rect;
            const bool contained = Contains(above, cover);
            above = cover;
            if (contained) break;
        }
        return true;
    }

    // Branch i of node lost an entry below it: a child left with fewer than the minimum is taken
    // out of node and kept for reinsertion; otherwise its branch shrinks to its cover.
    static void Condense(Node* node, int32_t i, std::vector<Node*>& orphans) {
        Node* child = node->branch[i].child;
        if (child->count >= MIN_BRANCHES) {
            node->branch[i].rect = Cover(child);
        } else {
            orphans.push_back(child);
            Disconnect(node, i);
        }
    }

    // The last branch takes the place of branch i (a child moved so learns its new slot).
    static void Disconnect(Node* node, int32_t i) {
        node->branch[i] = node->branch[node->count - 1];
        --node->count;
        if (!node->IsLeaf() && i < node->count) node->branch[i].child->slot = i;
    }

    // ---- search ----

    template <typename Visit>
    static bool SearchIn(const Node* node, const CollisionRect& rect, Visit& visit, int32_t& hits) {
        for (int32_t i = 0; i < node->count; ++i) {
            const Branch& b = node->branch[i];
            if (!CollisionRect_Overlaps(b.rect, rect)) continue;
            if (node->IsLeaf()) {
                ++hits;
                if (!visit(b.data)) return false;
            } else if (!SearchIn(b.child, rect, visit, hits)) {
                return false;
            }
        }
        return true;
    }

    template <typename Visit>
    static void ForEachIn(const Node* node, Visit& visit) {
        for (int32_t i = 0; i < node->count; ++i) {
            if (node->IsLeaf())
                visit(node->branch[i].data);
            else
                ForEachIn(node->branch[i].child, visit);
        }
    }

    // ---- the node pool ----

    Node* NewNode(int32_t level) {
        if (m_free == nullptr) {
            m_blocks.push_back(std::make_unique<Node[]>(POOL_BLOCK_NODES));
            Node* block = m_blocks.back().get();
            for (int32_t i = POOL_BLOCK_NODES - 1; i >= 0; --i) ReleaseToFreeList(&block[i]);
        }
        Node* node = m_free;
        m_free = node->branch[0].child;
        node->count = 0;
        node->level = level;
        node->parent = nullptr;
        node->branch[0] = Branch{};
        ++m_nodesInUse;
        return node;
    }
    // A free node links to the next free one through its first branch's child.
    void ReleaseToFreeList(Node* node) {
        node->count = 0;
        node->branch[0].child = m_free;
        m_free = node;
    }
    void FreeNode(Node* node) {
        ReleaseToFreeList(node);
        --m_nodesInUse;
    }
    void FreeSubtree(Node* node) {
        if (!node->IsLeaf())
            for (int32_t i = 0; i < node->count; ++i) FreeSubtree(node->branch[i].child);
        FreeNode(node);
    }

    // ---- checking ----

    static bool Fail(std::string* why, const char* text) {
        if (why != nullptr) *why = text;
        return false;
    }
    bool ValidateNode(const Node* node, bool isRoot, int32_t& entries, std::string* why) const {
        if (node->count > MAX_BRANCHES) return Fail(why, "node with more than 6 branches");
        if (!isRoot && node->count < MIN_BRANCHES) return Fail(why, "node with fewer than 2 branches");
        if (node->IsLeaf()) {
            entries += node->count;
            for (int32_t i = 0; i < node->count; ++i) {
                Node* const* found = m_leafOf.Find(node->branch[i].data);
                if (found == nullptr || *found != node) return Fail(why, "leaf map misses an entry");
            }
            return true;
        }
        for (int32_t i = 0; i < node->count; ++i) {
            const Node* child = node->branch[i].child;
            if (child == nullptr) return Fail(why, "inner branch without a child");
            if (child->level != node->level - 1) return Fail(why, "child level is not its parent's minus one");
            if (child->parent != node || child->slot != i) return Fail(why, "child whose parent link is wrong");
            if (child->count > 0 && !Contains(node->branch[i].rect, Cover(child)))
                return Fail(why, "branch rectangle does not contain its child's cover");
            if (!ValidateNode(child, false, entries, why)) return false;
        }
        return true;
    }

    Node* m_root = nullptr;
    Node* m_free = nullptr;
    std::vector<std::unique_ptr<Node[]>> m_blocks;
    std::vector<Node*> m_orphans;  // nodes awaiting reinsertion during one removal
    RTree_LeafMap<DATA, Node*> m_leafOf;  // the leaf holding each entry
    int32_t m_nodesInUse = 0;
    int32_t m_entries = 0;
};

class CInstance;
/// The room's tree of instance boxes.
using CollisionInstanceTree = RTree<CInstance*>;
