// A fixture for collected-object tests: every case starts from an empty object table and empty
// name tables, and whatever a case leaves in the table is freed when it ends (no collector runs).
// An error shown during a case fails it unless the case announced it with ExpectError.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "tests/runtime/Error_Watch.h"

// Whether the main loop runs, as the runtime asks it through its hooks.
inline bool& MainLoopRunningForTest() {
    static bool running = false;
    return running;
}
inline void SetMainLoopRunningForTest(bool running) {
    MainLoopRunningForTest() = running;
    Runtime_Hooks().mainLoopRunning = [] { return MainLoopRunningForTest(); };
}

// Frees every object still in the table, then deletes what waits on the free lists and puts the
// tables back to their start. Members may refer to arrays that are freed in the same pass, so
// every member is released before any array is deleted: arrays go through a deferred context.
inline void Objects_FreeAllForTest() {
    for (int32_t i = 0; i < ObjectSlots_Capacity(); ++i) {
        ZKObjectBase* object = ObjectSlots_Get(i);
        if (object != nullptr && object->ObjectKind() != OBJECT_KIND_ARRAY) object->FreeNow(false);
    }
    GCDeferredContext arrays;
    for (int32_t i = 0; i < ObjectSlots_Capacity(); ++i) {
        ZKObjectBase* object = ObjectSlots_Get(i);
        if (object == nullptr) continue;
        ObjectSlots_Release(object);
        object->ThreadFree(&arrays);
    }
    GCDeferred_Process(&arrays);
    GCDeferred_Free(&arrays);
    ObjectFreeLists_Clear();
    ObjectSlots_ResetForTest();
    Method_SetSharedPrototype(nullptr);
    Struct_ResetSharedPrototypes();
    ObjectContainer_Set(nullptr);
    GC_ResetForTest();
}

class ObjectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        m_errors.Start();
    }
    void TearDown() override {
        m_errors.Finish();
        Reset();
    }

    // The case shows an error whose text holds this piece (every such error, at least one).
    void ExpectError(const std::string& piece) { m_errors.Expect(piece); }
    // The errors shown so far in this case, as shown.
    const std::vector<std::string>& ShownErrors() const { return m_errors.Shown(); }

    static void Reset() {
        Objects_FreeAllForTest();
        Variable_FreeTables();
        SetMainLoopRunningForTest(false);
        Error_ResetForTest();
    }

    static int32_t Id(const char* name) { return Variable_GetOrAddId(nullptr, name); }

    static ZKObjectBase* NewStruct() { return ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false); }

    static RValue ObjectValue(ZKObjectBase* object) { return RValue_MakeObject(object); }

private:
    ErrorWatch m_errors;
};

inline std::string TextOf(const RValue& v) {
    if (RValue_Kind(&v) != VALUE_STRING || v.pRefString == nullptr || v.pRefString->text == nullptr) return "<not a string>";
    return v.pRefString->text;
}
