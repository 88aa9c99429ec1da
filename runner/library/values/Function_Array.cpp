// The array built-ins; array_sort's and array_equals' work is in Array_Sort.cpp.
#include "runner/library/values/Function_Array.h"

#include <algorithm>
#include <cstring>

#include "runner/library/values/Array_Builtins.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"

using namespace array_builtins;

namespace {

using namespace qn::builtin;

// Sets CurrentArrayOwner for a scope and puts it back on every exit.
class OwnerScope {
public:
    // The initialiser saves the old owner before the body replaces it, so scopes can nest and each
    // one puts back exactly what it found.
    explicit OwnerScope(void* owner) : m_saved(CurrentArrayOwner) { CurrentArrayOwner = owner; }
    ~OwnerScope() { CurrentArrayOwner = m_saved; }
    OwnerScope(const OwnerScope&) = delete;
    OwnerScope& operator=(const OwnerScope&) = delete;

private:
    void* m_saved;
};

// Reads the kind field as it is stored, while IsArrayKind asks RValue_Kind. The handlers use both
// tests, and in several of them the choice decides which error text is reported.
bool IsArrayWord(const RValue* v) { return v->kind == VALUE_ARRAY; }
bool IsArrayKind(const RValue* v) { return RValue_Kind(v) == VALUE_ARRAY; }
// An array value may carry no record, so every caller that goes on to read length or elements has
// to pass this test first. The kind is checked before pArray is looked at.
bool HasRecord(const RValue* v) { return IsArrayKind(v) && v->pArray != nullptr; }

// The value an argument stands for: the element a pointer value points at when it is an element
// of the array last handed out for writing, else the argument itself.
RValue* Dereference(RValue* v) {
    if (RValue_Kind(v) != VALUE_PTR || v->ptr == nullptr) return v;
    const RefDynamicArrayOfRValue* array = Array_LastHandedOutForWrite();
    if (array == nullptr || array->elements == nullptr) return v;
    // Compared as integers, because C++ leaves the ordering of pointers into unrelated blocks
    // unspecified and v->ptr may point anywhere.
    const auto p = reinterpret_cast<uintptr_t>(v->ptr);
    const auto begin = reinterpret_cast<uintptr_t>(array->elements);
    const uintptr_t end = begin + uintptr_t(array->length) * sizeof(RValue);
    // The pointer must hit the start of an element. begin + 2 * sizeof(RValue) is element 2 of an
    // array of three; one byte further lies inside that element, and begin + 3 * sizeof(RValue) is
    // already the end. Both of these leave v as the argument itself.
    if (p < begin || p >= end || (p - begin) % sizeof(RValue) != 0) return v;
    return static_cast<RValue*>(v->ptr);
}

// Clears the index error record, runs the access and answers whether it recorded one.
template <typename Access>
bool RecordsIndexError(Access access) {
    // Without the clearing, an error recorded by an earlier access would be taken for a failure of
    // this one.
    Array_ClearIndexError();
    access();
    return Array_GetIndexError().set;
}

void ReportIndexError(const char* format) {
    // Call this directly after RecordsIndexError answered true, before another access replaces the
    // record. The format must hold exactly two %d, the index first and the length second.
    const ArrayIndexError& e = Array_GetIndexError();
    Error_Report(format, e.index, e.length);
}

// Resizes the storage to the length (a shrink keeps the block when the manager cannot move it).
void FitStorage(RefDynamicArrayOfRValue* array) {
    // The storage is sized from array->length, so callers set the new length before they call. An
    // empty array keeps no block at all: elements becomes null.
    if (array->length == 0) {
        QN_FREE(array->elements);
        array->elements = nullptr;
        return;
    }
    void* block = QN_REALLOC(array->elements, uint64_t(array->length) * sizeof(RValue));
    if (block != nullptr) array->elements = static_cast<RValue*>(block);
}

// Reports "Unable to resize an immutable array" for an immutable array; true when it is not.
bool Resizable(const RefDynamicArrayOfRValue* array) {
    if (!array->IsImmutable()) return true;
    Error_Report("Unable to resize an immutable array");
    return false;
}

// The result (released first) becomes a new array owned by CurrentArrayOwner.
RefDynamicArrayOfRValue* NewArrayResult(RValue* result) {
    RValue_Free(result);
    RefDynamicArrayOfRValue* array = Array_Create();  // its one count is the result's
    // The owner is taken at the moment of creation; a later change of CurrentArrayOwner does not
    // touch arrays made before it.
    array->owner = CurrentArrayOwner;
    result->v64 = 0;
    result->pArray = array;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    return array;
}

// ---- create and query ----

QN_BUILTIN_HANDLER(F_ArrayCreate) {
    PaddedArgs<2> a(argc, args);
    const int64_t n = argc > 0 ? ReadSize(a.Values(), 0) : 0;
    // The new array is put into result before the size is judged, so a missing, zero or negative
    // length and a failed growth all still answer an array. With a length but no value the handler
    // stops after growing and leaves the elements as the growth made them.
    RefDynamicArrayOfRValue* array = NewArrayResult(result);
    if (n <= 0 || !Array_GrowOrReport(array, n) || argc < 2) return;
    // From the last index down, as the script's own array literal fills.
    for (int32_t i = int32_t(n) - 1; i >= 0; --i) RValue_ArraySetElement(result, &a[1], self, i);
}

QN_BUILTIN_HANDLER(F_ArrayLength) {
    PaddedArgs<1> a(argc, args);
    // For anything but an array with a record, result is left as the caller passed it.
    if (IsArrayWord(&a[0]) && a[0].pArray != nullptr) SetReal(result, a[0].pArray->length);
}

QN_BUILTIN_HANDLER(F_ArrayLength2D) {
    PaddedArgs<2> a(argc, args);
    // Stays 0 through every failed test: no array given, an index out of range, or an element that
    // is not an array.
    double length = 0;
    if (HasRecord(&a[0])) {
        const int32_t i = ReadInt32(a.Values(), 1);
        const RefDynamicArrayOfRValue* outer = a[0].pArray;
        if (i >= 0 && i < outer->length && HasRecord(&outer->elements[i])) length = outer->elements[i].pArray->length;
    }
    SetReal(result, length);
}

QN_BUILTIN_HANDLER(F_ArrayHeight2D) {
    // argc is tested first, so args[0] is not read when there are no arguments.
    SetReal(result, argc == 1 && HasRecord(&args[0]) ? args[0].pArray->length : 0);
}

// ---- get and set ----

// Element access that may change the slot (write mode) works on a counted copy of a value given
// directly: the argument is only a borrowed copy of the caller's value, so the caller's array is
// reached in place when its owner is the current one and copied otherwise, never miscounted.
void AccessElement(RValue* result, RValue* slot, ZKObjectBase* self, int32_t index, bool writeMode, bool slotIsBorrowed) {
    if (!writeMode || !slotIsBorrowed) {
        Variable_AccessArrayElement(result, slot, self, index, writeMode, writeMode);
        return;
    }
    // The copy holds its own count for the length of the access, and any replacement of the array
    // lands in this copy instead of the borrowed argument.
    HeldValue counted;
    RValue_InitCopy(&counted.value, slot);
    Variable_AccessArrayElement(result, &counted.value, self, index, writeMode, writeMode);
}

QN_BUILTIN_HANDLER(F_ArrayGet) {
    PaddedArgs<3> a(argc, args);
    // From here on slot is either the argument itself or an element inside the array last handed
    // out for writing. The comparison with &a[0] further down tells the two apart.
    RValue* slot = Dereference(const_cast<RValue*>(&a[0]));
    if (!IsArrayWord(slot)) {
        Error_Report("array_get :: argument 0 is not an array %d(%08x)", slot->kind, slot->kind);
        return;
    }
    if (slot->pArray == nullptr) {
        Error_Report("array_get :: takes 2 arguments");
        return;
    }
    // The third argument is optional; without it the access only reads.
    const bool writeMode = argc > 2 && ReadBool(a.Values(), 2);
    const int32_t index = ReadInt32(a.Values(), 1);
    // When slot is still &a[0] the argument is a borrowed copy and AccessElement must count it. An
    // element reached through a pointer is real storage, so a write-mode access may change it in
    // place.
    if (RecordsIndexError([&] { AccessElement(result, slot, self, index, writeMode, slot == &a[0]); }))
        ReportIndexError("array_get :: Index [%d] out of range [%d]");
}

// Plain only writes, Pre also answers the value written, and Post answers the value the element
// held before.
enum class SetForm { Plain, Pre, Post };

// The error texts of one built-in. outOfRange goes through ReportIndexError and therefore needs
// its two %d; the others are printed as they stand.
struct SetNames {
    const char* takes;
    const char* notArray;
    const char* outOfRange;
};

// The common body of the three one-dimensional setters. It finds the array through Dereference,
// reads the old element for Post, writes the new one, and copies the value into result for Pre. An
// index error in either access is reported and ends the call.
void ArraySet(RValue* result, ZKObjectBase* self, int32_t argc, RValue* args, SetForm form, const SetNames& names) {
    PaddedArgs<3> a(argc, args);
    RValue* slot = Dereference(const_cast<RValue*>(&a[0]));
    if (form != SetForm::Post && (argc != 3 || !HasRecord(slot))) {
        Error_Report("%s", IsArrayWord(&a[0]) ? names.takes : names.notArray);
        return;
    }
    const int32_t index = ReadInt32(a.Values(), 1);
    const RValue* value = &a[2];
    if (form == SetForm::Post) {
        // The old value has to be fetched before the write replaces it. When this read records an
        // index error the handler returns, so nothing is written.
        if (RecordsIndexError([&] { Variable_AccessArrayElement(result, slot, self, index, false, false); })) {
            ReportIndexError("array_set_post :: variable Index [%d] out of range [%d]");
            return;
        }
    }
    if (RecordsIndexError([&] { RValue_ArraySetElement(slot, value, self, index); })) {
        ReportIndexError(names.outOfRange);
        return;
    }
    // Runs only after the write went through, so a failed array_set_pre leaves result alone.
    if (form == SetForm::Pre) RValue_Assign(result, value);
}

QN_BUILTIN_HANDLER(F_ArraySet) {
    ArraySet(result, self, argc, args, SetForm::Plain,
             {"array_set :: takes 3 arguments", "array_set :: argument 0 is not an array",
              "array_set :: variable Index [%d] out of range [%d]"});
}

QN_BUILTIN_HANDLER(F_ArraySetPre) {
    ArraySet(result, self, argc, args, SetForm::Pre,
             {"array_set_pre :: takes 3 arguments", "array_set_pre :: argument 0 is not an array",
              "array_set_pre :: variable Index [%d] out of range [%d]"});
}

QN_BUILTIN_HANDLER(F_ArraySetPost) {
    ArraySet(result, self, argc, args, SetForm::Post,
             {"", "", "array_set :: variable Index [%d] out of range [%d]"});
}

// ---- the 2D forms ----

enum class Form2D { Get, Set, SetPre, SetPost };

// As SetNames, with notInner for the case that the entry at the first index is not an array.
struct Names2D {
    const char* takes;
    const char* notArray;
    const char* notInner;
    const char* outOfRange;
};

// The common body of the 2D forms, in two steps: fetch the row at i from the outer array into
// inner, then read or write element j of that row. Setting 9 at indexes 1 and 2 fetches row 1 in
// write mode and stores 9 as its element 2.
void Array2D(RValue* result, ZKObjectBase* self, int32_t argc, RValue* args, Form2D form, const Names2D& names) {
    PaddedArgs<4> a(argc, args);
    RValue* slot = Dereference(const_cast<RValue*>(&a[0]));
    const int32_t wanted = form == Form2D::Get ? 3 : 4;
    if (argc != wanted || !IsArrayKind(slot)) {
        Error_Report("%s", argc != wanted && IsArrayWord(&a[0]) ? names.takes : names.notArray);
        return;
    }
    // An array value without a record has no rows. The plain set ignores it quietly, while the
    // other forms report it.
    if (slot->pArray == nullptr) {
        if (form == Form2D::Set) return;
        Error_Report("%s", names.notArray);
        return;
    }
    const int32_t i = ReadInt32(a.Values(), 1);
    const int32_t j = ReadInt32(a.Values(), 2);
    HeldValue inner;
    {
        // Makes the outer array's own owner current while its row is fetched, so that the
        // write-mode access reaches the row in place and does not copy the outer array. The block
        // ends before the inner write, which runs under the caller's owner again.
        OwnerScope owner(slot->pArray->owner);
        AccessElement(&inner.value, slot, self, i, form != Form2D::Get, slot == &a[0]);
    }
    // A write-mode access may answer a pointer to the row's slot instead of the row's value.
    // Following it makes the write below land in the row that the outer array holds.
    RValue* innerSlot = Dereference(&inner.value);
    if (!HasRecord(innerSlot)) {
        Error_Report("%s", names.notInner);
        return;
    }
    const RValue* value = &a[3];
    // Only the access to the row is watched here, so outOfRange speaks of j and not of i. For
    // SetPost the read must stay ahead of the write, or result would receive the new value.
    const bool failed = RecordsIndexError([&] {
        if (form == Form2D::Get || form == Form2D::SetPost)
            Variable_AccessArrayElement(result, innerSlot, self, j, false, false);
        if (form != Form2D::Get) RValue_ArraySetElement(innerSlot, value, self, j);
    });
    if (failed) {
        ReportIndexError(names.outOfRange);
        return;
    }
    if (form == Form2D::SetPre) RValue_Assign(result, value);
}

QN_BUILTIN_HANDLER(F_ArrayGet2D) {
    Array2D(result, self, argc, args, Form2D::Get,
            {"array_get_2D :: takes 3 arguments", "array_get_2D :: argument 0 is not an array",
             "array_get_2D :: first referenced entry is not an array",
             "array_get_2d :: variable Index [%d] out of range [%d]"});
}

QN_BUILTIN_HANDLER(F_ArraySet2D) {
    Array2D(result, self, argc, args, Form2D::Set,
            {"array_set_2d :: takes 4 arguments", "array_set_2d :: argument 0 is not an array",
             "array_set_2D :: first referenced entry is not an array",
             "array_set_2d :: variable Index [%d] out of range [%d]"});
}

QN_BUILTIN_HANDLER(F_ArraySet2DPre) {
    Array2D(result, self, argc, args, Form2D::SetPre,
            {"array_set_2d_pre :: takes 4 arguments", "array_set_2d_pre :: argument 0 is not an array",
             "array_set_2D_pre :: first referenced entry is not an array",
             "array_set_2d_pre :: variable Index [%d] out of range [%d]"});
}

QN_BUILTIN_HANDLER(F_ArraySet2DPost) {
    Array2D(result, self, argc, args, Form2D::SetPost,
            {"array_set_2d_post :: takes 4 arguments", "array_set_2d_post :: argument 0 is not an array",
             "array_set_2D_post :: first referenced entry is not an array",
             "array_set_2d_post :: variable Index [%d] out of range [%d]"});
}

// ---- compare and copy ----

QN_BUILTIN_HANDLER(F_ArrayEquals) {
    // Set before the checks, so each early return after a report answers false.
    SetBool(result, false);
    if (argc != 2) {
        Error_Report("array_equals :: takes 2 arguments");
        return;
    }
    if (!IsArrayKind(&args[0]) || !IsArrayKind(&args[1])) {
        Error_Report(IsArrayWord(&args[0]) ? "array_equals :: argument 1 is not an array"
                                           : "array_equals :: argument 0 is not an array");
        return;
    }
    // Unequal lengths end the comparison at once: two elements against three give 3 - 2 = 1, hence
    // false. An array value without a record counts as length 0 and equals an empty array.
    SetBool(result, Array_CompareElements(args[0].pArray, args[1].pArray) == 0);
}

QN_BUILTIN_HANDLER(F_ArrayCopy) {
    if (argc != 5) {
        Error_Report("array_copy :: takes 5 arguments");
        return;
    }
    if (!IsArrayKind(&args[0]) || !IsArrayKind(&args[2])) {
        Error_Report(IsArrayWord(&args[0]) ? "array_copy :: argument 2 is not an array"
                                           : "array_copy :: argument 0 is not an array");
        return;
    }
    // Held in 64 bits, so that negating srcIndex and adding offsets to either index cannot
    // overflow.
    const int64_t destIndex = ReadInt32(args, 1);
    const int64_t srcIndex = ReadInt32(args, 3);
    const int64_t length = ReadInt32(args, 4);
    RefDynamicArrayOfRValue* dest = args[0].pArray;
    const RefDynamicArrayOfRValue* src = args[2].pArray;
    // This comes before the immutable check, so copying zero elements into an immutable array is
    // not an error.
    if (dest == nullptr || src == nullptr || length <= 0) return;
    if (dest->IsImmutable()) {
        Error_Report("Unable to write to immutable array");
        return;
    }
    // Only the offsets whose source element exists copy anything.
    const int64_t first = std::max<int64_t>(0, -srcIndex);
    // With a source of 5, srcIndex 3 and length 4, the offsets run from 0 to min(4, 5 - 3) = 2 and
    // copy elements 3 and 4. With srcIndex -2 they run from 2 to 4, so source elements 0 and 1
    // land at destIndex + 2 and destIndex + 3.
    const int64_t end = std::min<int64_t>(length, int64_t(src->length) - srcIndex);
    if (first >= end) return;
    auto copyOne = [&](int64_t k) {
        const int64_t to = destIndex + k;
        // An offset that falls outside the valid destination indexes is skipped alone; the
        // remaining ones are still copied.
        if (to < 0 || to > INT32_MAX) return;
        RValue_ArraySetElement(&args[0], &src->elements[srcIndex + k], self, int32_t(to));
    };
    // Within one array towards lower indexes the copy runs forwards, so that no element is read
    // after it was overwritten; otherwise last to first, which grows the destination once.
    if (dest == src && destIndex < srcIndex) {
        // Copying 3 elements of [1, 2, 3, 4] from index 1 to index 0 gives [2, 3, 4, 4]; run
        // backwards it would give [4, 4, 4, 4].
        for (int64_t k = first; k < end; ++k) copyOne(k);
    } else {
        // Copying 3 elements of [1, 2, 3, 4] from index 0 to index 1 gives [1, 1, 2, 3]; run
        // forwards it would spread the first 1 over the whole array.
        for (int64_t k = end - 1; k >= first; --k) copyOne(k);
    }
}

// ---- length changes ----

QN_BUILTIN_HANDLER(F_ArrayResize) {
    PaddedArgs<2> a(argc, args);
    if (!HasRecord(&a[0])) {
        Error_Report("array_resize :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = a[0].pArray;
    if (!Resizable(array)) return;
    const int64_t n = ReadSize(a.Values(), 1);
    if (n < 0) {
        Error_Report("array_resize :: size cannot be negative");
        return;
    }
    // n stays 64 bits wide until it is known not to exceed the length, so the narrowing in the
    // shrink branch loses nothing.
    if (n > array->length)
        Array_GrowOrReport(array, n);
    else
        Array_Shrink(array, int32_t(n));
}

QN_BUILTIN_HANDLER(F_ArrayPush) {
    PaddedArgs<1> a(argc, args);
    if (!HasRecord(&a[0])) {
        Error_Report("array_push :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = a[0].pArray;
    // Pushing no values returns before the immutable check and so is never an error.
    if (argc < 2) return;
    if (array->IsImmutable()) {
        Error_Report("Unable to write to immutable array");
        return;
    }
    // With the array's own owner current, the writes go into this array instead of a copy made for
    // another owner.
    OwnerScope owner(array->owner);
    // Taken once, because the first write already changes the length. For an array of 3 and two
    // values, k = 1 writes args[2] to index 4, then k = 0 writes args[1] to index 3.
    const int32_t base = array->length;
    // Last value first: the array grows once.
    for (int32_t k = argc - 2; k >= 0; --k) Variable_SetSlot(&args[0], &args[k + 1], self, base + k);
}

QN_BUILTIN_HANDLER(F_ArrayPop) {
    PaddedArgs<1> a(argc, args);
    if (!HasRecord(&a[0])) {
        Error_Report("array_pop :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = a[0].pArray;
    // Popping an empty array is no error and leaves result as it was passed.
    if (!Resizable(array) || array->length == 0) return;
    const int32_t last = array->length - 1;
    // The element goes into result before the next line releases the array's hold on it.
    Variable_AccessArrayElement(result, const_cast<RValue*>(&a[0]), self, last, false, false);
    RValue_Free(&array->elements[last]);
    array->elements[last] = RValue_MakeUndefined();
    // The length must drop before FitStorage, which sizes the block from it.
    array->length = last;
    FitStorage(array);
}

QN_BUILTIN_HANDLER(F_ArrayInsert) {
    PaddedArgs<2> a(argc, args);
    const int32_t index = ReadInt32(a.Values(), 1);
    if (index < 0) {
        Error_Report("array_insert :: base index cannot be negative");
        return;
    }
    if (!HasRecord(&a[0])) {
        Error_Report("array_insert :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = a[0].pArray;
    if (!Resizable(array)) return;
    // The first two arguments are the array and the index, the rest are values. Fewer than three
    // arguments make m zero or negative, and the call then does nothing.
    const int32_t m = argc - 2;
    if (m <= 0) return;
    // Both sums are formed in 64 bits, since they are computed later as int32_t and must fit
    // there.
    if (int64_t(index) + m > INT32_MAX || int64_t(array->length) + m > INT32_MAX) {
        Error_Report("array_insert :: index is not within the array bounds");
        return;
    }
    const int32_t oldLength = array->length;
    if (!Array_Grow(array, oldLength + m)) return;
    // Inserting 8 and 9 at index 1 of [1, 2, 3] grows the array to 5, moves 2 and 3 to indexes 3
    // and 4, and then writes 9 at 2 and 8 at 1, giving [1, 8, 9, 2, 3]. An index at or past the
    // old end moves nothing and is left to the writes below.
    if (index < oldLength) {
        // Bitwise move: the moved values keep their references; the freed places read as 0.
        std::memmove(static_cast<void*>(array->elements + index + m), array->elements + index,
                     size_t(oldLength - index) * sizeof(RValue));
        array->NoteElementsMoved();
        // The gap still holds the old bits of values that now live m places further on. Left
        // there, the same reference would sit in two slots, and overwriting the gap could release
        // it while the moved element still needs it.
        std::memset(static_cast<void*>(array->elements + index), 0, size_t(m) * sizeof(RValue));
    }
    OwnerScope owner(array->owner);
    for (int32_t k = m - 1; k >= 0; --k) Variable_SetSlot(&args[0], &args[k + 2], self, index + k);
}

QN_BUILTIN_HANDLER(F_ArrayDelete) {
    PaddedArgs<3> a(argc, args);
    const int32_t index = ReadInt32(a.Values(), 1);
    int32_t count = ReadInt32(a.Values(), 2);
    if (index < 0) {
        Error_Report("array_delete :: base index cannot be negative");
        return;
    }
    if (count < 0) {
        Error_Report("array_delete :: count delete cannot be negative");
        return;
    }
    if (!HasRecord(&a[0])) {
        Error_Report("array_delete :: argument 0 is not an array");
        return;
    }
    RefDynamicArrayOfRValue* array = a[0].pArray;
    if (!Resizable(array)) return;
    // An index equal to the length passes; the count then becomes 0 and nothing is removed.
    if (index > array->length) {
        Error_Report("array_delete :: index is not within the array bounds");
        return;
    }
    // Subtracting from the length avoids the overflow that index + count could have with a huge
    // count. After this line index + count is at most the length.
    count = std::min(count, array->length - index);
    if (count == 0) return;
    // The values are released before the move below overwrites their bits, which would otherwise
    // lose their references. Deleting 2 elements at index 1 of [1, 2, 3, 4, 5] frees 2 and 3,
    // moves 4 and 5 down to index 1, and leaves a length of 3.
    for (int32_t i = index; i < index + count; ++i) RValue_Free(&array->elements[i]);
    std::memmove(static_cast<void*>(array->elements + index), array->elements + index + count,
                 size_t(array->length - index - count) * sizeof(RValue));
    array->NoteElementsMoved();
    // The tail still repeats values that were moved down, so it is zeroed to keep each reference
    // in one place only. This uses the old length and must therefore come before the subtraction.
    std::memset(static_cast<void*>(array->elements + array->length - count), 0, size_t(count) * sizeof(RValue));
    array->length -= count;
    FitStorage(array);
}

// ---- sort and owner ----

QN_BUILTIN_HANDLER(F_ArraySort) {
    PaddedArgs<2> a(argc, args);
    if (!HasRecord(&a[0])) {
        Error_Report("array_sort :: argument 0 is not an array");
        return;
    }
    const RValue* order = &a[1];
    const uint32_t kind = RValue_Kind(order);
    // A number of these kinds is taken as a function, so passing 1 does not ask for an ascending
    // sort. The other values, including an object that is not a method, are judged by their truth:
    // true sorts ascending, false descending.
    const bool byFunction = (kind == VALUE_OBJECT && Method_FromValue(order) != nullptr) || kind == VALUE_REAL ||
                            kind == VALUE_INT32 || kind == VALUE_INT64;
    SortOrder sortOrder = SortOrder::ByFunction;
    if (!byFunction) sortOrder = RValue_ToBool(order) ? SortOrder::Ascending : SortOrder::Descending;
    RefDynamicArrayOfRValue* array = a[0].pArray;
    if (!Resizable(array)) return;
    // The order argument is passed along in every case but used only when sorting by function. The
    // sort keeps the pointer while it runs, and a, which it may point into, lives until this
    // handler returns.
    SortElements(array, sortOrder, order, self, other);
}

QN_BUILTIN_HANDLER(F_ArraySetOwner) {
    PaddedArgs<1> a(argc, args);
    // The owner in force must be handed over before the next line replaces it.
    StackTrace_KeepOwnerForExit(CurrentArrayOwner);
    // Unlike OwnerScope this change outlasts the call. The owner serves as an identity here: the
    // code in this file saves, sets and passes it on but never follows the pointer.
    CurrentArrayOwner = reinterpret_cast<void*>(static_cast<intptr_t>(ReadInt64(a.Values(), 0)));
}

}  // namespace

// The entry for compiled code, with the same access as array_get but no script arguments. A value
// that is not an array, or has no record, answers undefined without a report, and result is
// returned in every case.
RValue* Array_Get(RValue* result, RValue* array, int32_t index, bool writeMode) {
    RValue* slot = Dereference(array);
    if (!HasRecord(slot) || !IsArrayWord(slot)) {
        SetUndefined(result);
        return result;
    }
    // Compiled code passes its own variable: a write-mode access may copy it on write in place.
    if (RecordsIndexError([&] { AccessElement(result, slot, nullptr, index, writeMode, false); }))
        ReportIndexError("array_get :: Index [%d] out of range [%d]");
    return result;
}

namespace {

// One row ties a script name to its handler, an argument figure, a signature and a description.
// Two names may share a handler, as array_length and array_length_1d do.
constexpr BuiltinRow ARRAY_ROWS[] = {
    {"array_create", F_ArrayCreate, -1, "[length], [value] -> array",
     "a new array of that many values (0 when no value is given)"},
    {"array_length", F_ArrayLength, 1, "array -> real", "the number of elements"},
    {"array_length_1d", F_ArrayLength, 1, "array -> real", "the number of elements (the older name)"},
    {"array_length_2d", F_ArrayLength2D, 2, "array, index -> real",
     "the number of elements of the array at that index (0 when it is none)"},
    {"array_height_2d", F_ArrayHeight2D, 1, "array -> real", "the number of rows of a two-dimensional array"},
    {"array_get", F_ArrayGet, 2, "array, index, [write] -> any", "the element at an index (from 0)"},
    {"array_set", F_ArraySet, 3, "array, index, value -> none", "writes the element at an index, in the array itself"},
    {"array_set_pre", F_ArraySetPre, 3, "array, index, value -> any",
     "writes the element at an index and answers the value written"},
    {"array_set_post", F_ArraySetPost, 3, "array, index, value -> any",
     "writes the element at an index and answers the value it held"},
    {"array_get_2D", F_ArrayGet2D, 2, "array, index, inner -> any", "the element at inner of the array at index"},
    {"array_set_2D", F_ArraySet2D, 3, "array, index, inner, value -> none",
     "writes the element at inner of the array at index"},
    {"array_set_2D_pre", F_ArraySet2DPre, 3, "array, index, inner, value -> any",
     "as array_set_2D, answering the value written"},
    {"array_set_2D_post", F_ArraySet2DPost, 3, "array, index, inner, value -> any",
     "as array_set_2D, answering the value it held"},
    {"array_equals", F_ArrayEquals, 2, "a, b -> bool", "true when both arrays are as long and their elements equal"},
    {"array_copy", F_ArrayCopy, 5, "destination, destination_index, source, source_index, length -> none",
     "copies length elements from one array into another"},
    {"array_resize", F_ArrayResize, 2, "array, length -> none",
     "makes the array that long, dropping or adding elements at its end"},
    {"array_push", F_ArrayPush, -1, "array, value... -> none", "appends the values at the end"},
    {"array_pop", F_ArrayPop, 1, "array -> any", "removes the last element and answers it (undefined when empty)"},
    {"array_insert", F_ArrayInsert, -1, "array, index, value... -> none",
     "puts the values in before the element at an index"},
    {"array_delete", F_ArrayDelete, 3, "array, index, count -> none", "removes count elements from an index"},
    {"array_sort", F_ArraySort, 2, "array, order -> none",
     "sorts the array: true ascending, false descending, or by a function of two values"},
    {"@@array_set_owner@@", F_ArraySetOwner, 1, "owner -> none",
     "compiled code's call: makes the value the owner of arrays written next (for copy-on-write)"},
};

}  // namespace

// The handlers are local to this file, so scripts can reach them by name only through the rows
// registered here.
void Array_RegisterBuiltins() { RegisterBuiltins(ARRAY_ROWS); }
