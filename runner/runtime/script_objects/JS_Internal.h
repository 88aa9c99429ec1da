// Helpers shared by the files of the script-object layer only.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RefString.h"

namespace js_detail {

// A prototype chain longer than this can only be a cycle made by a faulty prototype assignment.
constexpr int32_t MAX_PROTOTYPE_CHAIN = 4096;

// The own member slot of an id without adding one: a dense entry or the table's slot, else null.
inline RValue* MemberSlot(ZKObjectBase* object, int32_t id) {
    if (object->m_denseMembers != nullptr && id >= 0 && id < object->m_denseCount) return &object->m_denseMembers[id];
    return object->FindOwnSlot(id);
}

inline bool IsNumberKind(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_REF;
}

inline bool IsPrimitiveKind(uint32_t kind) {
    switch (kind) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
        case VALUE_REF:
            return true;
        default:
            return false;
    }
}

// Unset and undefined members count as absent for define, put and can-put.
inline bool IsAbsent(const RValue* v) {
    const uint32_t kind = RValue_Kind(v);
    return kind == VALUE_UNSET || kind == VALUE_UNDEFINED;
}

inline bool HoldsObjectOfKind(const RValue* v, int32_t objectKind) {
    return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->ObjectKind() == objectKind;
}

inline bool IsAccessorProperty(const RValue* v) { return HoldsObjectOfKind(v, OBJECT_KIND_ACCESSOR); }

// The numeric value of a Number or bool.
inline double NumberOf(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_INT32:
        case VALUE_REF:
            return v->v32;
        case VALUE_INT64:
            return static_cast<double>(v->v64);
        default:
            return v->val;
    }
}

// Numbers compare by value; integers exactly, anything involving a real as doubles (NaN unequal).
inline bool NumbersEqual(const RValue* a, const RValue* b) {
    const uint32_t ka = RValue_Kind(a);
    const uint32_t kb = RValue_Kind(b);
    const bool integerA = ka == VALUE_INT32 || ka == VALUE_REF || ka == VALUE_INT64;
    const bool integerB = kb == VALUE_INT32 || kb == VALUE_REF || kb == VALUE_INT64;
    if (integerA && integerB) {
        const int64_t x = ka == VALUE_INT64 ? a->v64 : a->v32;
        const int64_t y = kb == VALUE_INT64 ? b->v64 : b->v32;
        return x == y;
    }
    return NumberOf(a) == NumberOf(b);
}

// The text of a string value; null for any other kind and for a string without a record or text.
inline const char* StringText(const RValue* v) {
    if (RValue_Kind(v) != VALUE_STRING || v->pRefString == nullptr) return nullptr;
    return v->pRefString->text;
}

// Equal texts of two string values (a string without a record reads as the empty text).
inline bool StringsEqual(const RValue* a, const RValue* b) {
    const uint32_t la = a->pRefString != nullptr && a->pRefString->text != nullptr ? a->pRefString->Length() : 0;
    const uint32_t lb = b->pRefString != nullptr && b->pRefString->text != nullptr ? b->pRefString->Length() : 0;
    return la == lb && (la == 0 || std::memcmp(a->pRefString->text, b->pRefString->text, la) == 0);
}

}  // namespace js_detail
