// A mutator links thousands of structs and arrays into changing graphs while the collector steps
// once per frame, incrementally, with the release thread on or off. A shadow model of the graph
// says what must be reachable; every frame the real graph is walked from the global struct and
// compared with it, so a reachable object that was freed (or whose record was reused) shows up as
// a wrong id or wrong links, and under AddressSanitizer as a use after free.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "tests/runtime/GC_TestSupport.h"

namespace gc_stress_test {

namespace {

constexpr int32_t ROOTS = 8;
constexpr int32_t LINKS = 3;
constexpr int32_t LIVE_TARGET = 1500;

struct ShadowNode {
    bool isArray = false;
    int32_t links[LINKS] = {-1, -1, -1};
};

// A node of the real graph: a struct with members "id", "l0".."l2", or an array whose element 0
// holds the id and elements 1..3 the links.
struct RealNode {
    ZKObjectBase* object = nullptr;
    bool isArray = false;
};

class GCStress : public GCFixture, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        GCFixture::SetUp();
        for (int32_t i = 0; i < ROOTS; ++i) m_rootIds[i] = Id(("r" + std::to_string(i)).c_str());
        for (int32_t i = 0; i < LINKS; ++i) m_linkIds[i] = Id(("l" + std::to_string(i)).c_str());
        m_idMember = Id("id");
        for (int32_t& root : m_roots) root = -1;
    }

    RealNode MakeNode(bool isArray) {
        const int32_t id = m_nextId++;
        m_shadow[id].isArray = isArray;
        RealNode node;
        node.isArray = isArray;
        if (isArray) {
            RValue value = NewArrayValue(LINKS + 1);
            value.pArray->elements[0] = RValue_MakeReal(id);
            node.object = value.pArray;
        } else {
            node.object = NewStruct();
            const RValue idValue = RValue_MakeReal(id);
            node.object->SetVariable(m_idMember, ARRAY_INDEX_WHOLE, &idValue);
        }
        return node;
    }

    static RValue ValueOf(const RealNode& node) {
        return node.isArray ? ArrayValueOf(static_cast<RefDynamicArrayOfRValue*>(node.object)) : ObjectValue(node.object);
    }

    void Link(const RealNode& holder, int32_t link, const RealNode* target) {
        const RValue value = target != nullptr ? ValueOf(*target) : RValue_MakeUndefined();
        if (holder.isArray)
            StoreElement(static_cast<RefDynamicArrayOfRValue*>(holder.object), link + 1, value);
        else
            holder.object->SetVariable(m_linkIds[link], ARRAY_INDEX_WHOLE, &value);
        m_shadow[IdOf(holder)].links[link] = target != nullptr ? IdOf(*target) : -1;
    }

    void SetRoot(int32_t root, const RealNode* target) {
        const RValue value = target != nullptr ? ValueOf(*target) : RValue_MakeUndefined();
        global->SetVariable(m_rootIds[root], ARRAY_INDEX_WHOLE, &value);
        m_roots[root] = target != nullptr ? IdOf(*target) : -1;
    }

    int32_t IdOf(const RealNode& node) const {
        const RValue* id = node.isArray ? &static_cast<RefDynamicArrayOfRValue*>(node.object)->elements[0]
                                        : node.object->FindOwnSlot(m_idMember);
        return id != nullptr && RValue_Kind(id) == VALUE_REAL ? int32_t(id->val) : -2;
    }

    const RValue* LinkValue(const RealNode& node, int32_t link) const {
        if (node.isArray) return &static_cast<RefDynamicArrayOfRValue*>(node.object)->elements[link + 1];
        return node.object->FindOwnSlot(m_linkIds[link]);
    }

    static bool NodeOf(const RValue* value, RealNode* node) {
        if (value == nullptr) return false;
        if (RValue_Kind(value) == VALUE_ARRAY && value->pArray != nullptr) {
            *node = RealNode{value->pArray, true};
            return true;
        }
        if (RValue_Kind(value) == VALUE_OBJECT && value->pObj != nullptr) {
            *node = RealNode{value->pObj, false};
            return true;
        }
        return false;
    }

    std::unordered_set<int32_t> ShadowReachable() const {
        std::unordered_set<int32_t> seen;
        std::vector<int32_t> work;
        for (int32_t root : m_roots)
            if (root >= 0 && seen.insert(root).second) work.push_back(root);
        while (!work.empty()) {
            const int32_t id = work.back();
            work.pop_back();
            for (int32_t link : m_shadow.at(id).links)
                if (link >= 0 && seen.insert(link).second) work.push_back(link);
        }
        return seen;
    }

    // Walks the real graph from the global struct, checks every node against the shadow and
    // answers the nodes reached.
    std::vector<RealNode> WalkAndCheck() {
        std::vector<RealNode> reached;
        std::unordered_set<ZKObjectBase*> seen;
        std::vector<RealNode> work;
        for (int32_t root = 0; root < ROOTS; ++root) {
            RealNode node;
            if (NodeOf(global->FindOwnSlot(m_rootIds[root]), &node)) {
                EXPECT_EQ(IdOf(node), m_roots[root]) << "root " << root;
                if (seen.insert(node.object).second) work.push_back(node);
            } else {
                EXPECT_EQ(m_roots[root], -1) << "root " << root;
            }
        }
        while (!work.empty()) {
            const RealNode node = work.back();
            work.pop_back();
            reached.push_back(node);
            EXPECT_EQ(ObjectSlots_Get(node.object->m_slot), node.object) << "a reachable object left the table";
            const int32_t id = IdOf(node);
            auto shadow = m_shadow.find(id);
            if (shadow == m_shadow.end()) {
                ADD_FAILURE() << "a reachable object lost its id (found " << id << ")";
                break;
            }
            EXPECT_EQ(shadow->second.isArray, node.isArray);
            for (int32_t link = 0; link < LINKS; ++link) {
                RealNode target;
                const bool linked = NodeOf(LinkValue(node, link), &target);
                EXPECT_EQ(linked ? IdOf(target) : -1, shadow->second.links[link]) << "node " << id << " link " << link;
                if (linked && seen.insert(target.object).second) work.push_back(target);
            }
        }
        EXPECT_EQ(reached.size(), ShadowReachable().size());
        return reached;
    }

    void Mutate(std::mt19937& random, const std::vector<RealNode>& reachable) {
        auto pick = [&](size_t n) { return size_t(random() % n); };
        const int32_t operation = int32_t(random() % 100);
        if (reachable.empty() || operation == 0) {
            RealNode fresh = MakeNode(random() % 3 == 0);
            SetRoot(int32_t(pick(ROOTS)), &fresh);
            return;
        }
        // Below the target the graph mostly grows; above it, it mostly loses edges.
        const bool crowded = reachable.size() > size_t(LIVE_TARGET);
        const int32_t insert = crowded ? 15 : 50, move = insert + 20, relink = move + (crowded ? 25 : 10),
                      unlink = relink + (crowded ? 25 : 5);
        const RealNode& holder = reachable[pick(reachable.size())];
        const int32_t link = int32_t(pick(LINKS));
        if (operation < insert) {
            // A new node goes between the holder and what the link held.
            RealNode fresh = MakeNode(random() % 3 == 0);
            RealNode old;
            if (NodeOf(LinkValue(holder, link), &old)) Link(fresh, 0, &old);
            Link(fresh, 1, &reachable[pick(reachable.size())]);
            Link(holder, link, &fresh);
        } else if (operation < move) {
            // What the link held moves into another object and leaves the holder: the case an
            // incremental collector loses when its barrier misses a store into a marked object.
            RealNode moved;
            if (!NodeOf(LinkValue(holder, link), &moved)) return;
            Link(reachable[pick(reachable.size())], int32_t(pick(LINKS)), &moved);
            Link(holder, link, nullptr);
        } else if (operation < relink) {
            Link(holder, link, &reachable[pick(reachable.size())]);
        } else if (operation < unlink) {
            Link(holder, link, nullptr);
        } else {
            // Garbage that refers to live objects.
            RealNode garbage = MakeNode(random() % 2 == 0);
            Link(garbage, int32_t(pick(LINKS)), &holder);
        }
    }

    int32_t m_rootIds[ROOTS] = {};
    int32_t m_linkIds[LINKS] = {};
    int32_t m_idMember = -1;
    int32_t m_roots[ROOTS] = {};
    int32_t m_nextId = 0;
    std::unordered_map<int32_t, ShadowNode> m_shadow;
};

}  // namespace

TEST_P(GCStress, NeverFreesReachableObjectsAndLeavesNoGarbage) {
    const bool threaded = GetParam();
    if (threaded) {
        ASSERT_TRUE(GC_StartThread());
    }
    GC_SetThreadedRelease(threaded);
    std::mt19937 random(threaded ? 20261 : 7);
    SetTick(10);  // a step marks about three hundred objects before its budget runs out
    std::vector<RealNode> reachable;
    int32_t incompleteSteps = 0;
    for (int32_t frame = 0; frame < 500 && !HasFailure(); ++frame) {
        const int32_t operations = 20 + int32_t(random() % 40);
        for (int32_t i = 0; i < operations; ++i) Mutate(random, reachable);
        const int32_t special = int32_t(random() % 100);
        if (special == 0) GC_RequestCollect();
        if (special == 1) GC_SetThreadedRelease(!GC_ThreadedRelease());
        if (special == 2)
            GC_Collect(int32_t(random() % GC_GENERATION_COUNT));
        else
            Frame();
        if (!GC_LastStepCompleted()) ++incompleteSteps;
        reachable = WalkAndCheck();
        ASSERT_TRUE(GC_ReferencedSetsAgree()) << "frame " << frame;
    }
    EXPECT_GT(incompleteSteps, 50) << "marking has to span frames for the test to mean something";
    EXPECT_GT(m_nextId, 10000);

    SetTick(0);
    GC_FullCollect();
    reachable = WalkAndCheck();
    EXPECT_EQ(ObjectSlots_LiveCount(), int32_t(reachable.size()) + 1) << "only the global struct and what it reaches";
}

INSTANTIATE_TEST_SUITE_P(ReleaseThread, GCStress, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

}  // namespace gc_stress_test
