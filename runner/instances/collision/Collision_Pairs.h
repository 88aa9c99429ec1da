// The collision pass's broad phase: which pairs of instances the pass will test, found in the
// collision tree. The rules live in one template over what the tree holds, so the room's pass
// (instances, Collision_Pass.cpp) and plain data (entries by index, for tests and benchmarks) run
// the same code.
//
// Rules, per pass:
//  - the instances on the check list query the tree with their box, front to back; one that is
//    gone (deleted, deactivated or destroy-pending) is just dropped from the list;
//  - a found instance B makes the pair (A, B) when B is not A, B has not queried in this pass
//    (its stamp differs from the pass counter), and either object has a collision event for the
//    other. So two instances that both query give one pair, from whichever queried first;
//  - after its query an instance's stamp becomes the pass counter; then the counter advances;
//  - the check list is emptied, except that instances whose precise shape changes from frame to
//    frame (more than one mask) are put back, so they query again even if they do not move;
//  - without a tree nothing queries and the check list is dropped.
// The pair array keeps its memory between passes; when full it grows to twice the larger of 32
// and its capacity, so the first pair makes room for 64.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runner/instances/collision/Collision_Tree.h"

// What the gatherer asks of the check list and of each DATA (a Source):
//   bool Take(DATA* out)           the front of the check list, taken off it; false when empty
//   bool Gone(const DATA&)         deleted, deactivated or destroy-pending
//   CollisionRect Box(const DATA&) its normalised box
//   int32_t Stamp(const DATA&), void SetStamp(const DATA&, int32_t)
//   bool ShapeChangesEachFrame(const DATA&)
//   bool Pairs(const DATA& a, const DATA& b)   either object has a collision event for the other
//   void Drop()                    empties the check list, its instances unqueried
//   void Requeue(const DATA&)      appends to the (empty) check list
template <typename DATA>
class CollisionPairsOf {
public:
    struct Pair {
        DATA a;  // the querying instance
        DATA b;  // the one it found
    };

    template <typename Source>
    void Gather(const RTree<DATA>* tree, Source& source) {
        m_pairs.clear();
        m_carryOver.clear();
        if (tree != nullptr) {
            DATA a{};
            while (source.Take(&a)) {
                if (source.Gone(a)) continue;
                tree->Search(source.Box(a), [&](const DATA& b) {
                    if (!(b == a) && source.Stamp(b) != m_passCounter && source.Pairs(a, b)) Add(a, b);
                    return true;
                });
                if (source.ShapeChangesEachFrame(a)) m_carryOver.push_back(a);
                source.SetStamp(a, m_passCounter);
            }
        }
        ++m_passCounter;
        source.Drop();
        for (const DATA& a : m_carryOver) source.Requeue(a);
    }

    const std::vector<Pair>& Pairs() const { return m_pairs; }
    /// The pairs as the pass hands them out: it may blank a pair whose instance goes away.
    std::vector<Pair>& MutablePairs() { return m_pairs; }
    /// Pairs the array holds room for.
    size_t Capacity() const { return m_pairs.capacity(); }
    int32_t PassCounter() const { return m_passCounter; }

private:
    void Add(const DATA& a, const DATA& b) {
        if (m_pairs.size() == m_pairs.capacity()) m_pairs.reserve(2 * std::max<size_t>(32, m_pairs.capacity()));
        m_pairs.push_back({a, b});
    }

    std::vector<Pair> m_pairs;
    std::vector<DATA> m_carryOver;
    int32_t m_passCounter = 0;
};

// ---- plain data: entries by index ----

/// One instance as the broad phase sees it.
struct CollisionPairs_Entry {
    CollisionRect box;                   // normalised, room pixels
    int32_t objectIndex = -1;
    int32_t stamp = -1;                  // the pass counter of the last pass in which it queried
    bool gone = false;                   // deleted, deactivated or destroy-pending
    bool shapeChangesEachFrame = false;  // precise shape with more than one mask
};

/// (querying entry, found entry), as indices into the entries.
using CollisionPairs_Pair = CollisionPairsOf<int32_t>::Pair;

/// Whether objectIndex has a collision event with otherObjectIndex (ancestors considered).
using CollisionPairs_HasEvent = bool (*)(int32_t objectIndex, int32_t otherObjectIndex, void* context);

class CollisionPairs {
public:
    /// Runs one broad phase: gathers the pairs (readable through Pairs() until the next call),
    /// stamps the querying entries, advances the pass counter and leaves in checkList only the
    /// entries carried over to the next pass. tree may be null.
    void Gather(const RTree<int32_t>* tree, std::vector<CollisionPairs_Entry>& entries, std::vector<int32_t>& checkList,
                CollisionPairs_HasEvent hasEvent, void* context);

    const std::vector<CollisionPairs_Pair>& Pairs() const { return m_pairs.Pairs(); }
    size_t Capacity() const { return m_pairs.Capacity(); }
    int32_t PassCounter() const { return m_pairs.PassCounter(); }

private:
    CollisionPairsOf<int32_t> m_pairs;
};
