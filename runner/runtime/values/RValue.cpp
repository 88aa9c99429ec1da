// Release, copy and assignment of values, read indexing and the compiled comparisons.
#include "runner/runtime/values/RValue.h"

#include <cstddef>
#include <cstring>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RefString.h"

void* CurrentArrayOwner = nullptr;

namespace {

// An array first taken or released with no owner belongs to the scope that is running.
void AdoptOwner(RefDynamicArrayOfRValue* array) {
    if (array->owner == nullptr) array->owner = CurrentArrayOwner;
}

int CompareWithReal(const RValue* l, double x) {
    RValue right = RValue_MakeReal(x);
    return RValue_Compare(l, &right, Math_GetEpsilon(), true);
}

}  // namespace

void RValue_Free(RValue* v) noexcept {
    switch (RValue_Kind(v)) {
        case VALUE_STRING:
            RefString_Release(v->pRefString);
            v->pRefString = nullptr;
            break;
        case VALUE_ARRAY:
            // Counts only decide copy-on-write sharing: the collector frees arrays.
            if (v->pArray != nullptr) {
                --v->pArray->refCount;
                AdoptOwner(v->pArray);
            }
            break;
        case VALUE_PTR:
            if (RValue_OwnsPointer(v)) {
                delete static_cast<ZKOwnedObject*>(v->ptr);
                // A second release of the same value must not delete the object again.
                v->ptr = nullptr;
                v->flags &= ~uint32_t(FLAG_OWNS_POINTER);
            }
            break;
        default:
            break;
    }
}

namespace {

// Takes the reference source holds into target, barriered with container as the holder and
// storedAt as the slot the value ends up in.
void CopyReferenceIn(RValue* target, const RValue* source, ZKObjectBase* container, const RValue* storedAt) {
    switch (RValue_Kind(source)) {
        case VALUE_STRING:
            // Atomic and lock-free: only the release may free the record.
            if (source->pRefString != nullptr) RefString_AddCount(source->pRefString);
            target->pRefString = source->pRefString;
            break;
        case VALUE_ARRAY:
            target->pArray = source->pArray;
            if (source->pArray != nullptr) {
                source->pArray->IncRef();
                AdoptOwner(source->pArray);
                GC_WriteBarrierAt(container, storedAt, source->pArray);
            }
            break;
        case VALUE_OBJECT:
            target->pObj = source->pObj;
            if (source->pObj != nullptr) GC_WriteBarrierAt(container, storedAt, source->pObj);
            break;
        default:
            break;
    }
}

}  // namespace

void RValue_CopyReference(RValue* target, const RValue* source) {
    CopyReferenceIn(target, source, GCTempRoots_Top(), target);
}

RValue* RValue_Assign(RValue* target, const RValue* source) {
    return RValue_AssignIn(target, source, GCTempRoots_Top());
}

namespace {
// A value read as two 8-byte halves, as RValue_InitPlainCopy reads it.
struct Halves {
    uint64_t payload;
    uint64_t high;  // flags in the low 32 bits, the kind word in the high ones

    explicit Halves(const RValue* v) : payload(uint64_t(v->v64)) {
        std::memcpy(&high, reinterpret_cast<const char*>(v) + offsetof(RValue, flags), sizeof high);
    }
    uint32_t Kind() const { return uint32_t(high >> 32); }
    RValue Value() const {
        RValue v;
        v.v64 = int64_t(payload);
        std::memcpy(reinterpret_cast<char*>(&v) + offsetof(RValue, flags), &high, sizeof high);
        return v;
    }
    // The high half a copy stores: a pointer value has one owner, so a copy borrows the object and
    // never deletes it.
    uint64_t CopiedHigh() const {
        return (Kind() & KIND_MASK) == VALUE_PTR ? high & ~uint64_t(FLAG_OWNS_POINTER) : high;
    }
    static void Store(RValue* target, uint64_t payload, uint64_t high) {
        target->v64 = int64_t(payload);
        std::memcpy(reinterpret_cast<char*>(target) + offsetof(RValue, flags), &high, sizeof high);
    }
};
static_assert(offsetof(RValue, kind) == offsetof(RValue, flags) + 4 && offsetof(RValue, flags) == 8);
}  // namespace

RValue* RValue_AssignIn(RValue* target, const RValue* source, ZKObjectBase* container) {
    if (target == source) return target;
    // The commonest store of a reference, an object over a value that holds nothing to release
    // (no string, array or pointer): no count to take and nothing to free, only the barrier.
    if (const uint32_t held = RValue_Kind(target);
        RValue_Kind(source) == VALUE_OBJECT && held != VALUE_STRING && held != VALUE_ARRAY && held != VALUE_PTR) {
        const Halves snapshot(source);
        if (source->pObj != nullptr) GC_WriteBarrierAt(container, target, source->pObj);
        Halves::Store(target, snapshot.payload, snapshot.high);
        return target;
    }
    // The object an owning value holds stays with it when a borrowed copy of it is stored back.
    if (RValue_OwnsPointer(target) && RValue_Kind(source) == VALUE_PTR && source->ptr == target->ptr) return target;
    // The snapshot keeps the source readable when releasing the target changes the storage it
    // lives in. The reference is taken before the release, so a source that shares its only count
    // with the target (a borrowed copy) survives the release as well.
    const Halves snapshot(source);
    uint64_t taken = snapshot.payload;
    if (RValue_IsReferenceKind(snapshot.Kind())) {
        const RValue value = snapshot.Value();
        RValue copy;
        copy.v64 = int64_t(taken);
        CopyReferenceIn(&copy, &value, container, target);
        taken = uint64_t(copy.v64);
    }
    if (RValue_IsReferenceKind(target->kind) || RValue_OwnsPointer(target)) RValue_Free(target);
    Halves::Store(target, taken, snapshot.CopiedHigh());
    return target;
}

void RValue_InitCopy(RValue* target, const RValue* source) {
    if (target == source) return;
    if (!RValue_IsReferenceKind(source->kind)) {
        RValue_InitPlainCopy(target, source);
        return;
    }
    const Halves snapshot(source);
    const RValue value = snapshot.Value();
    Halves::Store(target, 0, snapshot.high);
    RValue_CopyReference(target, &value);
}

RValue* RValue_IndexArray(RValue* l, int32_t i) {
    if (RValue_Kind(l) != VALUE_ARRAY || l->pArray == nullptr) {
        Error_Report("trying to index variable that is not an array");
        return l;
    }
    RefDynamicArrayOfRValue* array = l->pArray;
    AdoptOwner(array);
    if (i < 0 || i >= array->length) {
        Error_Report("index out of bounds request %d maximum size is %d", i, array->length);
        return nullptr;
    }
    return array->ElementAt(i);
}

bool RValue_LessThanInt(const RValue* l, int32_t n) {
    int result = CompareWithReal(l, n);
    return result < 0 && result != COMPARE_NOT_COMPARABLE;
}

bool RValue_LessEqualInt(const RValue* l, int32_t n) {
    int result = CompareWithReal(l, n);
    return result <= 0 && result != COMPARE_NOT_COMPARABLE;
}

bool RValue_LessThanReal(const RValue* l, double x) {
    int result = CompareWithReal(l, x);
    return result < 0 && result != COMPARE_NOT_COMPARABLE;
}
