// A stand-in for the frame loop around the collector: a global struct in the oldest generation's
// referenced set, a mutator that links objects through the accessors that apply the write
// barrier, a collector step per frame and a clock the test drives.
#pragma once

#include <gtest/gtest.h>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "tests/runtime/Object_TestSupport.h"

class GCFixture : public ObjectFixture {
protected:
    void SetUp() override {
        ObjectFixture::SetUp();
        Struct_ResetSharedPrototypes();
        s_now = 0;
        s_tick = 0;
        GC_SetClock(&Now);
        // The data-file reader makes the global struct in the oldest generation.
        GC_SetBirthGeneration(GC_OLDEST_GENERATION);
        global = NewStruct();
        GC_SetBirthGeneration(0);
        GC_SetGlobalStruct(global);
    }

    void TearDown() override {
        // The thread's last batch refers to objects the reset below frees.
        GC_StopThread();
        ObjectFixture::TearDown();
        Struct_ResetSharedPrototypes();
    }

    // The clock moves by tick on every read, so a step sees its own time pass.
    static int64_t Now() { return s_now += s_tick; }
    static void SetTick(int64_t microseconds) { s_tick = microseconds; }

    // The frame body: the step after the draw, then the time until the next frame.
    static void Frame() {
        GC_Collect(-1);
        s_now += 16000;
    }
    // Steps until a collection completes (at most limit steps); false when none did.
    static bool FrameUntilCollected(int32_t limit = 1000) {
        for (int32_t i = 0; i < limit; ++i) {
            Frame();
            if (GC_LastStepCompleted()) return true;
        }
        return false;
    }

    // The script write of a whole member.
    static void Store(ZKObjectBase* holder, const char* name, const RValue& value) {
        holder->SetVariable(Id(name), ARRAY_INDEX_WHOLE, &value);
    }
    static void Store(ZKObjectBase* holder, const char* name, ZKObjectBase* object) {
        Store(holder, name, object != nullptr ? ObjectValue(object) : RValue_MakeUndefined());
    }
    static RValue* Member(ZKObjectBase* holder, const char* name) { return holder->FindOwnSlot(Id(name)); }

    // A new array of length elements (real 0); the value holds it without a count of its own.
    static RValue NewArrayValue(int32_t length) {
        RValue value = RValue_MakeUndefined();
        value.pArray = Array_Create();
        value.kind = VALUE_ARRAY;
        Array_Grow(value.pArray, length);
        --value.pArray->refCount;
        return value;
    }
    static RValue ArrayValueOf(RefDynamicArrayOfRValue* array) {
        RValue value = RValue_MakeUndefined();
        value.pArray = array;
        value.kind = VALUE_ARRAY;
        return value;
    }
    // Writes one element in place (no copy-on-write), as the element accessors do.
    static void StoreElement(RefDynamicArrayOfRValue* array, int32_t index, const RValue& value) {
        RValue arrayValue = ArrayValueOf(array);
        ASSERT_TRUE(RValue_ArraySetElement(&arrayValue, &value, nullptr, index));
    }

    // Whether the table still holds the object; never reads the object, which may be gone.
    static bool InTable(const void* object) {
        for (int32_t i = 0; i < ObjectSlots_Capacity(); ++i)
            if (ObjectSlots_Get(i) == object) return true;
        return false;
    }

    ZKObjectBase* global = nullptr;

private:
    static inline int64_t s_now = 0;
    static inline int64_t s_tick = 0;
};
