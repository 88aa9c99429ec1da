// The reference walk: persistent managed instances that hold references a saved state will drop
// are named on the console, once per reference found, through arrays and structs, without looping.
#include <gtest/gtest.h>

#include "runner/instances/Instance_Ref.h"
#include "runner/rollback/state/Rollback_RefWalk.h"
#include "tests/rollback/Rollback_TestSupport.h"

namespace {

// Gives persistent instances variables that refer to saved and unsaved things, runs the reference
// check and compares the console lines it writes. Warning spells out the whole line expected for
// one variable name. MakePersistent sets up an instance the walk starts from, and Check returns
// the lines of a single run, so the variables must be set before it is called.
std::string Warning(const char* variable) {
    return std::string("Warning! Object referenced in variable '") + variable +
           "' does not exist in the current room. Likely caused by creating the object in a different room. This "
           "reference will be replaced with 'undefined' in Rollback state.";
}

class RefWalk_Test : public RollbackRoomFixture {
protected:
    CInstance* MakePersistent(int32_t object) {
        CInstance* made = Make(object);
        made->m_instanceFlags |= INSTANCE_PERSISTENT;
        return made;
    }
    // The console is local, so each call returns the lines of its own walk and nothing from an
    // earlier one.
    std::vector<std::string> Check() {
        LineConsole console;
        RollbackState_CheckReferences(&console);
        return console.Lines();
    }
};

TEST_F(RefWalk_Test, ReferencesOutsideTheSavedInstancesAreNamed) {
    CInstance* keeper = MakePersistent(CAR);
    CInstance* crate = Make(CRATE);
    CInstance* scenery = Make(SCENERY);
    constexpr int32_t ELSEWHERE = 999999;  // an instance of a room left behind
    Set(keeper, "partner", Instance_RefValue(crate->id));
    Set(keeper, "backdrop", Instance_RefValue(scenery->id));
    Set(keeper, "home", Instance_RefValue(ELSEWHERE));
    Set(keeper, "asStruct", RValue_MakeObject(scenery));  // saved by id: not checked
    // Three of the four elements are outside the saved instances and the crate is not, which gives
    // three lines that all name "stops".
    Set(keeper, "stops", NewArray({Instance_RefValue(ELSEWHERE), Instance_RefValue(crate->id),
                                   Instance_RefValue(ELSEWHERE), Instance_RefValue(scenery->id)}));
    ZKObjectBase* route = NewPlainStruct();
    Set(route, "depot", Instance_RefValue(ELSEWHERE));
    Set(keeper, "route", RValue_MakeObject(route));

    std::vector<std::string> lines = Check();
    // Both lists are sorted, so the test does not depend on the order in which variables are
    // visited. Repeated lines still count.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected = {Warning("backdrop"), Warning("home"), Warning("stops"),
                                         Warning("stops"),    Warning("stops"), Warning("depot")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected) << "a managed instance of the room is sound; array elements go under the "
                                  "array's variable, struct members under their own names";
}

TEST_F(RefWalk_Test, SharedAndSelfHoldingStructsAreWalkedOnce) {
    ZKObjectBase* shared = NewPlainStruct();
    Set(shared, "me", RValue_MakeObject(shared));
    // This struct is reached through two variables on each of two instances, four ways in all, and
    // must still give one line.
    Set(shared, "lost", Instance_RefValue(999999));
    RValue loop = NewArray({Instance_RefValue(999998)});
    // Element 0 held a lost reference until now. Overwriting it with the array itself makes the
    // loop and removes that reference, so no line for "loop" is expected.
    RValue_Assign(loop.pArray->ElementAt(0), &loop);
    for (int32_t n = 0; n < 2; ++n) {
        CInstance* keeper = MakePersistent(CAR);
        Set(keeper, "gear", RValue_MakeObject(shared));
        Set(keeper, "spare", RValue_MakeObject(shared));
        Set(keeper, "loop", loop);
    }
    RValue_Free(&loop);
    EXPECT_EQ(Check(), std::vector<std::string>{Warning("lost")});
}

// Each instance meets one of the two conditions and fails the other, so a walk that tested just
// one of them would report a line.
TEST_F(RefWalk_Test, OnlyPersistentManagedInstancesAreWalked) {
    CInstance* passing = Make(CAR);
    Set(passing, "home", Instance_RefValue(999999));
    CInstance* scenery = Make(SCENERY);
    scenery->m_instanceFlags |= INSTANCE_PERSISTENT;
    Set(scenery, "home", Instance_RefValue(999999));
    EXPECT_TRUE(Check().empty()) << "a non-persistent managed instance and an unmanaged persistent one";
}

}  // namespace
