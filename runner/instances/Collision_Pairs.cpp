/*
 * Builds the list of instance pairs worth testing. Gather runs one tree search for each checked
 * instance that is not gone and passes the accepted hits to Add. The stamps it writes into the
 * entries carry the state from one search to the next.
 */
#include "runner/instances/Collision_Pairs.h"

#include <algorithm>

void CollisionPairs::Add(int32_t a, int32_t b) {
    if (m_pairs.size() == m_pairs.capacity()) m_pairs.reserve(2 * std::max<size_t>(32, m_pairs.capacity()));
    m_pairs.push_back({a, b});
}

void CollisionPairs::Gather(const RTree<int32_t>* tree, std::vector<CollisionPairs_Entry>& entries,
                            std::vector<int32_t>& checkList, CollisionPairs_HasEvent hasEvent, void* context) {
    m_pairs.clear();
    m_carryOver.clear();
    if (tree != nullptr) {
        for (const int32_t a : checkList) {
            CollisionPairs_Entry& querying = entries[size_t(a)];
            if (querying.gone) continue;
            tree->Search(querying.box, [&](int32_t b) {
                const CollisionPairs_Entry& found = entries[size_t(b)];
                // If 3 and 7 are both on the list, 3 makes the pair (3, 7) and is stamped; when 7
                // then finds 3, the stamp matches and no second pair is added.
                if (b != a && found.stamp != m_passCounter &&
                    (hasEvent(querying.objectIndex, found.objectIndex, context) ||
                     hasEvent(found.objectIndex, querying.objectIndex, context)))
                    Add(a, b);
                return true;
            });
            if (querying.shapeChangesEachFrame) m_carryOver.push_back(a);
            querying.stamp = m_passCounter;
        }
    }
    ++m_passCounter;
    checkList.assign(m_carryOver.begin(), m_carryOver.end());
}
