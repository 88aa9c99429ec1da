// The 16-byte script value and the operators compiled script code applies to it in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct RefString;
struct RefDynamicArrayOfRValue;
class ZKObjectBase;

enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_REF = 15,
    VALUE_UNSET = 0x00FFFFFF,
};

// The low 24 bits of the kind word; containers may put marks in the upper 8.
constexpr uint32_t KIND_MASK = 0x00FFFFFF;
// Bit (kind word mod 32) set: the kind holds a reference (string, array, object).
constexpr uint32_t REFERENCE_KIND_MASK = 0x46;

enum RValueFlags : uint32_t {
    FLAG_ENUMERABLE = 0x1,
    FLAG_CONFIGURABLE = 0x2,
    FLAG_WRITABLE = 0x4,
    FLAG_OWNS_POINTER = 0x8,  // on a pointer value: releasing the value deletes the object
};

struct RValue {
    union {
        double val;
        int32_t v32;
        int64_t v64;
        void* ptr;
        RefString* pRefString;
        RefDynamicArrayOfRValue* pArray;
        ZKObjectBase* pObj;
    };
    uint32_t flags;
    uint32_t kind;
};
static_assert(sizeof(RValue) == 16, "RValue must stay 16 bytes: compiled code and containers rely on it");

// Base of objects a pointer value can own (flag FLAG_OWNS_POINTER).
class ZKOwnedObject {
public:
    virtual ~ZKOwnedObject() = default;
};

inline uint32_t RValue_Kind(const RValue* v) { return v->kind & KIND_MASK; }
// A pointer value that deletes its object when released. Copies (RValue_Assign, RValue_InitCopy)
// drop the flag, so an object never has two owners; overwriting the owner releases the object.
inline bool RValue_OwnsPointer(const RValue* v) {
    return RValue_Kind(v) == VALUE_PTR && (v->flags & FLAG_OWNS_POINTER) != 0 && v->ptr != nullptr;
}
inline bool RValue_IsReferenceKind(uint32_t kindWord) { return ((REFERENCE_KIND_MASK >> (kindWord & 31)) & 1) != 0; }

inline RValue RValue_MakeReal(double d) { RValue v; v.v64 = 0; v.val = d; v.flags = 0; v.kind = VALUE_REAL; return v; }
inline RValue RValue_MakeBool(bool b) { RValue v; v.val = b ? 1.0 : 0.0; v.flags = 0; v.kind = VALUE_BOOL; return v; }
inline RValue RValue_MakeInt32(int32_t i) { RValue v; v.v64 = 0; v.v32 = i; v.flags = 0; v.kind = VALUE_INT32; return v; }
inline RValue RValue_MakeInt64(int64_t i) { RValue v; v.v64 = i; v.flags = 0; v.kind = VALUE_INT64; return v; }
inline RValue RValue_MakePtr(void* p) { RValue v; v.ptr = p; v.flags = 0; v.kind = VALUE_PTR; return v; }
inline RValue RValue_MakeUndefined() { RValue v; v.v64 = 0; v.flags = 0; v.kind = VALUE_UNDEFINED; return v; }
inline RValue RValue_MakeUnset() { RValue v; v.v64 = 0; v.flags = 0; v.kind = VALUE_UNSET; return v; }
inline RValue RValue_MakeNull() { RValue v; v.v64 = 0; v.flags = 0; v.kind = VALUE_NULL; return v; }
// An object value (flags 0) that takes no count and applies no write barrier.
inline RValue RValue_MakeObject(ZKObjectBase* object) {
    RValue v;
    v.v64 = 0;
    v.pObj = object;
    v.flags = 0;
    v.kind = VALUE_OBJECT;
    return v;
}

// The self value of the most recently entered compiled function; arrays record it as their owner.
extern void* CurrentArrayOwner;

// Release and copy. Releasing an owning pointer value deletes the object and leaves the value a
// null pointer, so releasing it twice is harmless. A release never throws (it only drops counts and
// frees), so code around it needs no clean-up path that would keep its locals in memory.
void RValue_Free(RValue* v) noexcept;
void RValue_CopyReference(RValue* target, const RValue* source);
RValue* RValue_Assign(RValue* target, const RValue* source);
// RValue_Assign with the holder the write barrier charges named, for writers that know it (an
// element store names its array) instead of pushing it as a temporary root.
RValue* RValue_AssignIn(RValue* target, const RValue* source, ZKObjectBase* container);
void RValue_InitCopy(RValue* target, const RValue* source);
// RValue_InitCopy of a value that holds no reference (!RValue_IsReferenceKind: no count to take,
// no barrier to apply) into a target that holds nothing to release, inline. In two 8-byte halves,
// payload then flags with kind, the widths values are written in: a value just written is then read
// back from the processor's store buffer, where one 16-byte read of two narrower writes waits for
// them to reach the cache. A pointer value's copy never owns its object.
inline void RValue_InitPlainCopy(RValue* target, const RValue* source) {
    uint64_t high;
    std::memcpy(&high, reinterpret_cast<const char*>(source) + offsetof(RValue, flags), sizeof high);
    if ((uint32_t(high >> 32) & KIND_MASK) == VALUE_PTR) high &= ~uint64_t(FLAG_OWNS_POINTER);
    target->v64 = source->v64;
    std::memcpy(reinterpret_cast<char*>(target) + offsetof(RValue, flags), &high, sizeof high);
}

// Releases its value on every exit, also when a report or a script exception unwinds the owner.
class HeldValue {
public:
    HeldValue() = default;
    explicit HeldValue(const RValue& v) : value(v) {}
    ~HeldValue() { RValue_Free(&value); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;

    // Hands the value over to the caller; the holder is left undefined.
    RValue Take() {
        RValue v = value;
        value = RValue_MakeUndefined();
        return v;
    }

    RValue value = RValue_MakeUndefined();
};

// In-place operators; each returns its left value.
RValue* RValue_AddAssign(RValue* l, const RValue* r);
RValue* RValue_AddAssignInt(RValue* l, int32_t n);
RValue* RValue_AddAssignReal(RValue* l, double x);
RValue* RValue_SubAssign(RValue* l, const RValue* r);
RValue* RValue_MulAssign(RValue* l, const RValue* r);
RValue* RValue_DivAssign(RValue* l, const RValue* r);
RValue* RValue_ModAssign(RValue* l, const RValue* r);
RValue* RValue_OrAssignInt(RValue* l, int32_t n);
RValue* RValue_PostIncrement(RValue* l, RValue* oldValue);

// Operators that make a new value in result (not released first).
RValue* RValue_SubInt(RValue* result, const RValue* l, int32_t n);
RValue* RValue_MulInt(RValue* result, const RValue* l, int32_t n);
RValue* RValue_MulReal(RValue* result, const RValue* l, double x);
RValue* RValue_DivReal(RValue* result, const RValue* l, double x);
RValue* RValue_ModuloInt(RValue* result, const RValue* l, int32_t n);

bool RValue_LessThanInt(const RValue* l, int32_t n);
bool RValue_LessEqualInt(const RValue* l, int32_t n);
bool RValue_LessThanReal(const RValue* l, double x);

// Address of element i for reading; reports and answers null (or l itself when l is no array).
RValue* RValue_IndexArray(RValue* l, int32_t i);
void RValue_ReportInvalidTypes(const char* op, const RValue* l, const RValue* r);
