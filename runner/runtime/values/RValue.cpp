// Release, copy and assignment of values, read indexing and the compiled comparisons.
#include "runner/runtime/values/RValue.h"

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

// A pointer value has one owner: a copy borrows the object and never deletes it.
uint32_t CopiedOwnership(const RValue* source) {
    return RValue_Kind(source) == VALUE_PTR ? uint32_t(FLAG_OWNS_POINTER) : 0u;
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

RValue* RValue_AssignIn(RValue* target, const RValue* source, ZKObjectBase* container) {
    if (target == source) return target;
    // The object an owning value holds stays with it when a borrowed copy of it is stored back.
    if (RValue_OwnsPointer(target) && RValue_Kind(source) == VALUE_PTR && source->ptr == target->ptr) return target;
    // The snapshot keeps the source readable when releasing the target changes the storage it
    // lives in. The reference is taken before the release, so a source that shares its only count
    // with the target (a borrowed copy) survives the release as well.
    RValue snapshot = *source;
    RValue taken;
    taken.v64 = snapshot.v64;
    bool isReference = RValue_IsReferenceKind(snapshot.kind);
    if (isReference) CopyReferenceIn(&taken, &snapshot, container, target);
    if (RValue_IsReferenceKind(target->kind) || RValue_OwnsPointer(target)) RValue_Free(target);
    target->kind = snapshot.kind;
    target->flags = snapshot.flags & ~CopiedOwnership(&snapshot);
    target->v64 = taken.v64;
    return target;
}

void RValue_InitCopy(RValue* target, const RValue* source) {
    if (target == source) return;
    RValue snapshot = *source;
    target->v64 = 0;
    target->kind = snapshot.kind;
    target->flags = snapshot.flags & ~CopiedOwnership(&snapshot);
    if (RValue_IsReferenceKind(snapshot.kind))
        RValue_CopyReference(target, &snapshot);
    else
        target->v64 = snapshot.v64;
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
