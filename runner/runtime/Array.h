// Script arrays: growable vectors of values, collected, counted by the values that hold them.
#pragma once

#include <cstdint>

#include "runner/runtime/Object_Base.h"

struct RefDynamicArrayOfRValue : ZKObjectBase {
    RefDynamicArrayOfRValue() : ZKObjectBase(OBJECT_KIND_ARRAY) {}

    int32_t refCount = 1;
    uint8_t flags = 0;          // bit 0: immutable
    RValue* elements = nullptr; // memory manager block, null when empty
    void* owner = nullptr;      // CurrentArrayOwner when first taken or written
    void* reserved = nullptr;
    int32_t length = 0;

    RValue* ElementAt(int32_t i) { return &elements[i]; }
    int32_t Length() const { return length; }
    void IncRef() { ++refCount; }
};
