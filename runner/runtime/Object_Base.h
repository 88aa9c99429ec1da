// Base of every collected object: structs, instances, methods, arrays and the rest.
#pragma once

#include <cstdint>

#include "runner/runtime/RValue.h"

enum ZKObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,
};

class ZKObjectBase {
public:
    explicit ZKObjectBase(int32_t objectKind) : m_objectKind(objectKind) {}
    virtual ~ZKObjectBase() = default;
    ZKObjectBase(const ZKObjectBase&) = delete;
    ZKObjectBase& operator=(const ZKObjectBase&) = delete;

    int32_t ObjectKind() const { return m_objectKind; }
    bool IsMethod() const { return m_objectKind == OBJECT_KIND_METHOD; }

private:
    int32_t m_objectKind;
};

// Reads the object's "toString" member (own or inherited) and, when it is a method, calls it with
// no arguments; true with the call's result in result. Until struct members exist no object has
// one, so this answers false.
bool Object_CallToString(ZKObjectBase* object, RValue* result);
