// The collision pass's broad phase: which pairs of instances the pass will test, found in the
// collision tree. It works on plain data (entries by index, the tree holding those indices) so it
// can be driven and checked without rooms or events; the room's pass hands it its instances.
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

#include <cstdint>
#include <vector>

#include "runner/instances/Collision_Tree.h"

/// One instance as the broad phase sees it.
struct CollisionPairs_Entry {
    CollisionRect box;                   // normalised, room pixels
    int32_t objectIndex = -1;
    int32_t stamp = -1;                  // the pass counter of the last pass in which it queried
    bool gone = false;                   // deleted, deactivated or destroy-pending
    bool shapeChangesEachFrame = false;  // precise shape with more than one mask
};

/// (querying entry, found entry), as indices into the entries.
struct CollisionPairs_Pair {
    int32_t a;
    int32_t b;
};

/// Whether objectIndex has a collision event with otherObjectIndex (ancestors considered).
using CollisionPairs_HasEvent = bool (*)(int32_t objectIndex, int32_t otherObjectIndex, void* context);

class CollisionPairs {
public:
    /// Runs one broad phase: gathers the pairs (readable through Pairs() until the next call),
    /// stamps the querying entries, advances the pass counter and leaves in checkList only the
    /// entries carried over to the next pass. tree may be null.
    void Gather(const RTree<int32_t>* tree, std::vector<CollisionPairs_Entry>& entries, std::vector<int32_t>& checkList,
                CollisionPairs_HasEvent hasEvent, void* context);

    const std::vector<CollisionPairs_Pair>& Pairs() const { return m_pairs; }
    /// Pairs the array holds room for.
    size_t Capacity() const { return m_pairs.capacity(); }
    int32_t PassCounter() const { return m_passCounter; }

private:
    void Add(int32_t a, int32_t b);

    std::vector<CollisionPairs_Pair> m_pairs;
    std::vector<int32_t> m_carryOver;
    int32_t m_passCounter = 0;
};
