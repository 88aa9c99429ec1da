/*
 * Drives the with-block calls as compiled code would and checks which objects become self, in what
 * order, and what other is meanwhile. Run passes one target through With_Begin, With_Next and
 * With_End, recording self and other for each pass. With_End has to follow With_Begin even when no
 * pass runs, and Run then checks that the caller's pair is back. The tests cover object, instance,
 * special and invalid targets, instances deleted during the block, and nesting.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runner/runtime/variables/Variable_With.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/instances/Variable_TestSupport.h"

namespace {

class WithBlock : public VariableFixture {
protected:
    void SetUp() override {
        VariableFixture::SetUp();
        m_caller = NewStruct();
        m_callerOther = NewStruct();
        // Self and other start as two distinct structs, so a swapped or unrestored pair shows up
        // in Run's closing checks.
        m_self = m_caller;
        m_other = m_callerOther;
    }

    // Runs a block the way compiled code does and records self and other in each run.
    int32_t Run(const RValue& target, const std::function<void()>& body = [] {}) {
        WithRecord with;
        // Cleared before With_Begin, so a target that raises an error leaves empty records rather
        // than those of the previous run.
        m_selves.clear();
        m_others.clear();
        const int32_t runs = With_Begin(&with, &m_self, &m_other, &target);
        // With_Begin has already set self to the first target when it returns a positive count,
        // hence a do loop. Both 0 and -1 skip the body.
        if (runs > 0) {
            do {
                m_selves.push_back(m_self);
                m_others.push_back(m_other);
                body();
            } while (With_Next(&with, &m_self));
        }
        With_End(&with, &m_self, &m_other);
        EXPECT_EQ(m_self, m_caller);
        EXPECT_EQ(m_other, m_callerOther);
        return runs;
    }

    ZKObjectBase* m_caller = nullptr;
    ZKObjectBase* m_callerOther = nullptr;
    ZKObjectBase* m_self = nullptr;
    ZKObjectBase* m_other = nullptr;
    std::vector<ZKObjectBase*> m_selves;
    std::vector<ZKObjectBase*> m_others;
};

TEST_F(WithBlock, AllVisitsActiveInstancesFromTheLastToTheFirstWithTheCallerAsOther) {
    CInstance* a = AddInstance(CAR_OBJECT, 100001);
    CInstance* b = AddInstance(TRUCK_OBJECT, 100002);
    CInstance* sleeping = AddInstance(CAR_OBJECT, 100003);
    CInstance* c = AddInstance(EMPTY_OBJECT, 100004);
    sleeping->SetDeactivated(true);

    // Each instance added is given a smaller depth, so the room's list runs c, b, a.
    EXPECT_EQ(Run(RValue_MakeReal(TARGET_ALL)), 3);
    EXPECT_EQ(m_selves, (std::vector<ZKObjectBase*>{a, b, c}));
    // Other stays the caller in all three passes; it does not become the previously visited
    // instance.
    EXPECT_EQ(m_others, (std::vector<ZKObjectBase*>(3, m_caller)));
}

TEST_F(WithBlock, ObjectTargetVisitsItsChildrensInstancesToo) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    AddInstance(EMPTY_OBJECT, 100002);
    CInstance* truck = AddInstance(TRUCK_OBJECT, 100003);
    CInstance* car2 = AddInstance(CAR_OBJECT, 100004);

    // The parent's index matches cars and trucks but not the ghost, newest first. The car index
    // then leaves out the truck.
    EXPECT_EQ(Run(RValue_MakeInt32(VEHICLE_OBJECT)), 3);
    EXPECT_EQ(m_selves, (std::vector<ZKObjectBase*>{car2, truck, car}));
    EXPECT_EQ(Run(RValue_MakeReal(CAR_OBJECT)), 2);
    EXPECT_EQ(m_selves, (std::vector<ZKObjectBase*>{car2, car}));
}

TEST_F(WithBlock, AnInstanceCreatedThisStepComesLast) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    CInstance* fresh = AddInstance(CAR_OBJECT, 100002);
    CInstance* car3 = AddInstance(CAR_OBJECT, 100003);
    // Being on the created list moves fresh to the front of the visits. By age alone the order
    // would be car3, fresh, car.
    InstanceList_AddUnique(InstanceLists_Created(), fresh);
    EXPECT_EQ(Run(RValue_MakeReal(CAR_OBJECT)), 3);
    EXPECT_EQ(m_selves, (std::vector<ZKObjectBase*>{fresh, car3, car}));
}

TEST_F(WithBlock, SpecialTargetsAndValues) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    CInstance* sleeping = AddInstance(CAR_OBJECT, 100002);
    sleeping->SetDeactivated(true);
    ZKObjectBase* s = NewStruct();
    HeldValue text(MakeString("-2"));

    // The count tells two empty results apart: -1 for noone, global, local and undefined, and 0
    // for a number that matches no active instance, such as -9 or a deactivated id. The string
    // "-2" acts like TARGET_OTHER.
    struct Case {
        RValue target;
        int32_t runs;
        std::vector<ZKObjectBase*> selves;
    } cases[] = {
        {RValue_MakeReal(TARGET_SELF), 1, {m_caller}},
        {RValue_MakeReal(TARGET_WITH_SELF), 1, {m_caller}},
        {RValue_MakeReal(TARGET_OTHER), 1, {m_callerOther}},
        {text.value, 1, {m_callerOther}},
        {RValue_MakeInt64(100001), 1, {car}},
        {RValue_MakeReal(100002), 0, {}},  // deactivated
        {RValue_MakeReal(TARGET_NOONE), -1, {}},
        {RValue_MakeReal(TARGET_GLOBAL), -1, {}},
        {RValue_MakeReal(TARGET_LOCAL), -1, {}},
        {RValue_MakeUndefined(), -1, {}},
        {RValue_MakeReal(-9), 0, {}},
        {ObjectValue(s), 1, {s}},
        {ObjectValue(car), 1, {car}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.target), c.runs) << RValue_Kind(&c.target);
        EXPECT_EQ(m_selves, c.selves);
    }
}

TEST_F(WithBlock, InvalidTargetReportsAndDoesNotRun) {
    HeldValue array;
    RValue_CreateRealArray(&array.value, 0, nullptr);
    for (RValue target : {array.value, RValue_MakePtr(m_caller), RValue_MakeNull(), ObjectValue(nullptr)}) {
        std::string error = ReportedBy([&] { Run(target); });
        EXPECT_EQ(error, "invalid with reference");
        EXPECT_TRUE(m_selves.empty());
        // Outside a try block the report returns and the block is skipped.
        Error_ResetForTest();
        Error_SetSuppressed(true);
        EXPECT_EQ(Run(target), 0);
        // Suppression is switched off again so that ReportedBy can capture the error for the next
        // target in the loop.
        Error_SetSuppressed(false);
        EXPECT_TRUE(m_selves.empty());
    }
}

TEST_F(WithBlock, InstanceDestroyedByAnEarlierRunIsPassedOver) {
    CInstance* a = AddInstance(CAR_OBJECT, 100001);
    CInstance* b = AddInstance(CAR_OBJECT, 100002);
    CInstance* c = AddInstance(CAR_OBJECT, 100003);
    EXPECT_EQ(Run(RValue_MakeReal(TARGET_ALL), [&] {
                  // a is visited first, so b is flagged before its turn. Begin had already counted
                  // three, so Run still returns 3 although only two passes are recorded.
                  if (m_self == a) b->m_instanceFlags |= INSTANCE_MARKED_DELETED;
              }),
              3);
    EXPECT_EQ(m_selves, (std::vector<ZKObjectBase*>{a, c}));
}

TEST_F(WithBlock, NestedBlocksRestoreTheirOwnSelfAndOther) {
    CInstance* a = AddInstance(CAR_OBJECT, 100001);
    CInstance* b = AddInstance(TRUCK_OBJECT, 100002);
    std::vector<std::pair<ZKObjectBase*, ZKObjectBase*>> inner;
    Run(RValue_MakeReal(CAR_OBJECT), [&] {
        // The inner block needs a record of its own, while m_self and m_other are shared with the
        // outer one. Its With_End must put back the outer pair, or the outer With_Next would go on
        // from the wrong state.
        WithRecord with;
        RValue target = RValue_MakeReal(TRUCK_OBJECT);
        ZKObjectBase* outerSelf = m_self;
        ZKObjectBase* outerOther = m_other;
        if (With_Begin(&with, &m_self, &m_other, &target) > 0) {
            do inner.emplace_back(m_self, m_other);
            while (With_Next(&with, &m_self));
        }
        With_End(&with, &m_self, &m_other);
        EXPECT_EQ(m_self, outerSelf);
        EXPECT_EQ(m_other, outerOther);
    });
    // The single inner pass has the truck as self and the outer block's car as other, not the
    // original caller.
    EXPECT_EQ(inner, (std::vector<std::pair<ZKObjectBase*, ZKObjectBase*>>{{b, a}}));
}

}  // namespace
