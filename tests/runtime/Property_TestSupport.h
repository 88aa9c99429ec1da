// Properties read and written through the script view, as game code reaches them: the accessor
// object a class keeps on its prototype, and an array value of objects for list properties.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/variables/Variable_Names.h"

// The accessor of the property `name` on o's prototype; fails the test when there is none.
inline ZKObjectBase* PrototypePropertyOf(ZKObjectBase* o, const char* name) {
    ZKObjectBase* prototype = o->m_prototype;
    EXPECT_NE(prototype, nullptr);
    const RValue* slot = prototype != nullptr ? prototype->FindOwnSlot(Variable_FindId(prototype, name)) : nullptr;
    EXPECT_NE(slot, nullptr) << name;
    return slot != nullptr ? slot->pObj : nullptr;
}

// What the accessor's getter answers for o; the caller frees it.
inline RValue ReadProperty(ZKObjectBase* accessor, ZKObjectBase* o, int64_t index = PROPERTY_INDEX_WHOLE) {
    RValue r = RValue_MakeUndefined();
    Property_CallGetter(accessor, o, index, &r);
    return r;
}

// An array value of the objects, in order; the caller frees it.
inline RValue ObjectArrayValue(const std::vector<ZKObjectBase*>& objects) {
    RValue v = RValue_MakeUndefined();
    RValue_CreateRealArray(&v, 0, nullptr);
    Array_Grow(v.pArray, int32_t(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) v.pArray->elements[i] = RValue_MakeObject(objects[i]);
    return v;
}
