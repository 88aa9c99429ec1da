// Restore against a model: seeded runs of saves, changes, creations, destroys and restores, with a
// shadow of what the managed instances must hold compared with the room after every step. A
// restore must also give back a room that saves as the block it came from.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "runner/instances/Instance_Ref.h"
#include "tests/rollback/Rollback_TestSupport.h"

namespace {

constexpr int32_t GROUPS = 4;  // shared structs the instances' "gear" variables choose from

struct ModelInstance {
    float x = 0;
    double fuel = 0;
    std::string tag;
    int32_t gear = -1;     // the group whose struct the instance holds, -1 none
    int32_t partner = -1;  // the instance id its "partner" reference names, -1 none
};

struct Model {
    std::map<int32_t, ModelInstance> instances;
    double hp[GROUPS] = {};
};

struct Snapshot {
    Model model;
    SavedState saved;
};

class StateModel_Test : public RollbackRoomFixture {
protected:
    // The struct of each group as the room holds it now (null when no instance holds it).
    ZKObjectBase* GroupStruct(int32_t group) {
        for (const auto& [id, m] : m_model.instances)
            if (m.gear == group) return Get(Instance_FindById(id), "gear").pObj;
        return nullptr;
    }

    CInstance* Pick() {
        auto it = m_model.instances.begin();
        std::advance(it, m_random() % m_model.instances.size());
        return Instance_FindById(it->first);
    }

    void Change() {
        CInstance* car = Pick();
        ModelInstance& m = m_model.instances[car->id];
        switch (m_random() % 5) {
            case 0:
                m.x = float(m_random() % 1000);
                car->SetPosition(m.x, car->y);
                break;
            case 1:
                m.fuel = double(m_random() % 100) / 4;
                Set(car, "fuel", RValue_MakeReal(m.fuel));
                break;
            case 2:
                m.tag = "t" + std::to_string(m_random() % 50);
                SetText(car, "tag", m.tag.c_str());
                break;
            case 3: {
                const int32_t group = int32_t(m_random() % GROUPS);
                ZKObjectBase* gear = GroupStruct(group);
                if (gear == nullptr) {
                    gear = NewPlainStruct();
                    Set(gear, "hp", RValue_MakeReal(m_model.hp[group]));
                }
                m.gear = group;
                Set(car, "gear", RValue_MakeObject(gear));
                break;
            }
            default: {
                CInstance* partner = Pick();
                m.partner = partner->id;
                Set(car, "partner", Instance_RefValue(partner->id));
                break;
            }
        }
    }

    void Hurt() {
        const int32_t group = int32_t(m_random() % GROUPS);
        m_model.hp[group] = double(m_random() % 100);
        if (ZKObjectBase* gear = GroupStruct(group)) Set(gear, "hp", RValue_MakeReal(m_model.hp[group]));
    }

    void Create() {
        CInstance* car = Make(CAR, 0, 0, int32_t(m_random() % 3));
        m_model.instances[car->id] = ModelInstance{};
        // Every variable from the start: a restore leaves a variable the saved frame did not have
        // as it is, which this model does not follow.
        Set(car, "fuel", RValue_MakeReal(0));
        SetText(car, "tag", "");
        Set(car, "gear", RValue_MakeUndefined());
        Set(car, "partner", RValue_MakeUndefined());
    }

    // As a session destroys a managed instance: deferred, stamped with the frame.
    void DestroyDeferred() {
        CInstance* car = Pick();
        car->m_instanceFlags |= INSTANCE_DESTROY_DEFERRED;
        car->m_destroyStamp = m_frame;
        Room_AddPendingDestroy();
        m_model.instances.erase(car->id);
    }

    // Gone for good: a restore to a frame that had it must make it again.
    void DestroyForGood() {
        CInstance* car = Pick();
        m_model.instances.erase(car->id);
        Instance_Destroy(car);
        RemoveDead();
    }

    void TakeSnapshot() {
        Snapshot snapshot{m_model, Save(m_frame)};
        // References to instances the state does not hold are saved as undefined.
        for (auto& [id, m] : snapshot.model.instances)
            if (m.partner != -1 && snapshot.model.instances.count(m.partner) == 0) m.partner = -1;
        m_snapshots.push_back(std::move(snapshot));
    }

    void RestoreOne() {
        const Snapshot& snapshot = m_snapshots[m_random() % m_snapshots.size()];
        ASSERT_TRUE(RestoreQuietly(snapshot.saved));
        m_model = snapshot.model;
        m_frame = snapshot.saved.frame;
        RemoveDead();
        const std::vector<uint8_t> again = Save(m_frame).block;
        size_t at = 0;
        while (at < again.size() && at < snapshot.saved.block.size() && again[at] == snapshot.saved.block[at]) ++at;
        EXPECT_EQ(Hex(again), Hex(snapshot.saved.block))
            << "the restored room saves as its block; first difference at byte " << at;
    }

    void Compare(const std::string& where) {
        std::vector<int32_t> expected;
        for (const auto& [id, m] : m_model.instances) expected.push_back(id);
        std::vector<int32_t> actual = ManagedIds();
        std::sort(actual.begin(), actual.end());
        ASSERT_EQ(actual, expected) << where;
        ZKObjectBase* groupStructs[GROUPS] = {};
        for (const auto& [id, m] : m_model.instances) {
            const CInstance* car = Instance_FindById(id);
            const std::string at = where + ", instance " + std::to_string(id);
            EXPECT_EQ(car->x, m.x) << at;
            EXPECT_EQ(Get(car, "fuel").val, m.fuel) << at;
            EXPECT_EQ(TextOf(Get(car, "tag")), m.tag) << at;
            const RValue& partner = Get(car, "partner");
            if (m.partner == -1) {
                EXPECT_NE(RValue_Kind(&partner), uint32_t(VALUE_REF)) << at;
            } else {
                EXPECT_EQ(uint64_t(partner.v64), uint64_t(Instance_RefValue(m.partner).v64)) << at;
            }
            const RValue& gear = Get(car, "gear");
            if (m.gear == -1) continue;
            ASSERT_EQ(RValue_Kind(&gear), uint32_t(VALUE_OBJECT)) << at;
            if (groupStructs[m.gear] == nullptr) groupStructs[m.gear] = gear.pObj;
            EXPECT_EQ(gear.pObj, groupStructs[m.gear]) << at << ": one struct per group";
            EXPECT_EQ(Get(gear.pObj, "hp").val, m_model.hp[m.gear]) << at;
        }
        for (int32_t a = 0; a < GROUPS; ++a)
            for (int32_t b = a + 1; b < GROUPS; ++b)
                if (groupStructs[a] != nullptr) {
                    EXPECT_NE(groupStructs[a], groupStructs[b]) << where;
                }
    }

    void Run(uint32_t seed) {
        m_random.seed(seed);
        // Unmanaged scenery keeps each depth's layer alive: an emptied layer goes and its
        // successor gets a new id, which a restore cannot give back.
        for (int32_t depth = 0; depth < 3; ++depth) Make(SCENERY, 0, 0, depth);
        for (int32_t i = 0; i < 4; ++i) Create();
        TakeSnapshot();
        for (int32_t step = 0; step < 250; ++step) {
            ++m_frame;
            const uint32_t op = m_random() % 20;
            if (op < 7 && !m_model.instances.empty()) Change();
            else if (op < 9) Hurt();
            else if (op < 11) Create();
            else if (op < 13 && m_model.instances.size() > 1) DestroyDeferred();
            else if (op < 14 && m_model.instances.size() > 1) DestroyForGood();
            else if (op < 17) TakeSnapshot();
            else RestoreOne();
            Compare("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            if (HasFatalFailure()) return;
        }
    }

    std::mt19937 m_random;
    Model m_model;
    std::vector<Snapshot> m_snapshots;
    int64_t m_frame = 0;
};

TEST_F(StateModel_Test, RestoresAgreeWithTheModelOverSeededRuns) {
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        Run(seed);
        if (HasFatalFailure()) return;
        // Each run in a fresh room.
        m_room.Reset();
        m_model = Model{};
        m_snapshots.clear();
        m_frame = 0;
        Room_InstanceCounters().pendingDestroy = 0;
    }
}

}  // namespace
