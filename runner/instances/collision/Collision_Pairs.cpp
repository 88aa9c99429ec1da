/*
 * Lets the shared pair-finding template run on plain entries addressed by index.
 * CollisionPairs::Gather wraps the caller's two vectors in an EntrySource for one call; the
 * template takes indices from it, writes stamps into the entries and refills the check list with
 * those to carry over.
 */
#include "runner/instances/collision/Collision_Pairs.h"

namespace {

// The check list as a vector of entry indices, read front to back.
struct EntrySource {
    std::vector<CollisionPairs_Entry>& entries;
    std::vector<int32_t>& checkList;
    CollisionPairs_HasEvent hasEvent;
    void* context;
    // Taking only moves this cursor, so the list keeps its elements until Drop empties it and sets
    // the cursor back to 0.
    size_t next = 0;

    bool Take(int32_t* out) {
        if (next >= checkList.size()) return false;
        *out = checkList[next++];
        return true;
    }
    CollisionPairs_Entry& At(int32_t i) const { return entries[size_t(i)]; }
    bool Gone(int32_t i) const { return At(i).gone; }
    CollisionRect Box(int32_t i) const { return At(i).box; }
    int32_t Stamp(int32_t i) const { return At(i).stamp; }
    void SetStamp(int32_t i, int32_t stamp) { At(i).stamp = stamp; }
    bool ShapeChangesEachFrame(int32_t i) const { return At(i).shapeChangesEachFrame; }
    // Asked in both directions, because an event on either object is enough; the second question
    // is skipped when the first answers yes.
    bool Pairs(int32_t a, int32_t b) const {
        return hasEvent(At(a).objectIndex, At(b).objectIndex, context) ||
               hasEvent(At(b).objectIndex, At(a).objectIndex, context);
    }
    void Drop() {
        checkList.clear();
        next = 0;
    }
    void Requeue(int32_t i) { checkList.push_back(i); }
};

}  // namespace

void CollisionPairs::Gather(const RTree<int32_t>* tree, std::vector<CollisionPairs_Entry>& entries,
                            std::vector<int32_t>& checkList, CollisionPairs_HasEvent hasEvent, void* context) {
    EntrySource source{entries, checkList, hasEvent, context};
    m_pairs.Gather(tree, source);
}
