// array_sort and array_equals.
//
// The sort never works in the array's own storage: it sorts a copy of the element values and
// writes the order back once it is complete. A comparison can report (and throw into a script try
// block) or, with a script function, change the array under the sort, and a comparison need not
// be consistent; sorting a copy with a merge sort, which never steps outside its ranges whatever
// the comparison answers, keeps every element exactly once through all of that.
// All-real arrays in the built-in orders, the common case, sort as plain doubles.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runner/library/values/Array_Builtins.h"
#include "runner/library/values/Function_Array.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Compare.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

// The sort in progress with a function (globals, as the callback has no context argument).
const RValue* g_sortFunction = nullptr;
ZKObjectBase* g_sortSelf = nullptr;
ZKObjectBase* g_sortOther = nullptr;

class SortStateScope {
public:
    SortStateScope(const RValue* function, ZKObjectBase* self, ZKObjectBase* other)
        : m_function(g_sortFunction), m_self(g_sortSelf), m_other(g_sortOther) {
        g_sortFunction = function;
        g_sortSelf = self;
        g_sortOther = other;
    }
    ~SortStateScope() {
        g_sortFunction = m_function;
        g_sortSelf = m_self;
        g_sortOther = m_other;
    }
    SortStateScope(const SortStateScope&) = delete;
    SortStateScope& operator=(const SortStateScope&) = delete;

private:
    const RValue* m_function;
    ZKObjectBase* m_self;
    ZKObjectBase* m_other;
};

using Comparison = int32_t (*)(const RValue*, const RValue*);

// Bottom-up merge sort of values[0, n) using scratch of n values; a negative comparison puts the
// first argument first. Moves are bitwise: the values keep their references.
void MergeSort(RValue* values, RValue* scratch, size_t n, Comparison compare) {
    RValue* from = values;
    RValue* to = scratch;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t middle = std::min(left + width, n);
            const size_t right = std::min(left + 2 * width, n);
            size_t i = left, j = middle, k = left;
            while (i < middle && j < right) to[k++] = compare(&from[j], &from[i]) < 0 ? from[j++] : from[i++];
            while (i < middle) to[k++] = from[i++];
            while (j < right) to[k++] = from[j++];
        }
        std::swap(from, to);
    }
    if (from != values) std::memcpy(static_cast<void*>(values), from, n * sizeof(RValue));
}

bool AllReals(const RefDynamicArrayOfRValue* array) {
    for (int32_t i = 0; i < array->length; ++i)
        if (array->elements[i].kind != VALUE_REAL) return false;
    return true;
}

// Plain doubles; NaN, which compares greater than everything under the epsilon rule, goes last
// ascending and first descending.
void SortReals(RefDynamicArrayOfRValue* array, bool ascending) {
    const size_t n = size_t(array->length);
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = array->elements[i].val;
    auto numbersEnd = std::partition(values.begin(), values.end(), [](double d) { return !std::isnan(d); });
    std::sort(values.begin(), numbersEnd);
    if (!ascending) std::reverse(values.begin(), values.end());
    for (size_t i = 0; i < n; ++i) array->elements[i] = RValue_MakeReal(values[i]);
}

// The elements' bits sorted aside and written back; no reference changes hands.
void SortByComparison(RefDynamicArrayOfRValue* array, Comparison compare) {
    const size_t n = size_t(array->length);
    std::vector<RValue> values(array->elements, array->elements + n);
    std::vector<RValue> scratch(n);
    MergeSort(values.data(), scratch.data(), n, compare);
    std::memcpy(static_cast<void*>(array->elements), values.data(), n * sizeof(RValue));
    array->NoteElementsMoved();
}

// Counted copies, since the function may drop elements from the array while it runs.
class CountedValues {
public:
    explicit CountedValues(const RefDynamicArrayOfRValue* array) : m_values(size_t(array->length)) {
        for (size_t i = 0; i < m_values.size(); ++i) RValue_InitCopy(&m_values[i], &array->elements[i]);
    }
    ~CountedValues() {
        for (RValue& v : m_values) RValue_Free(&v);
    }
    CountedValues(const CountedValues&) = delete;
    CountedValues& operator=(const CountedValues&) = delete;
    std::vector<RValue>& Values() { return m_values; }

private:
    std::vector<RValue> m_values;
};

void SortByFunction(RefDynamicArrayOfRValue* array) {
    CountedValues counted(array);
    std::vector<RValue>& values = counted.Values();
    std::vector<RValue> scratch(values.size());
    MergeSort(values.data(), scratch.data(), values.size(), ArraySort_ByFunction);
    // The array may have changed length while the function ran: fill what is there.
    GCTempRootScope root(array);
    const size_t n = std::min(values.size(), size_t(array->length));
    for (size_t i = 0; i < n; ++i) RValue_Assign(&array->elements[i], &values[i]);
}

}  // namespace

int32_t ArraySort_Ascending(const RValue* a, const RValue* b) { return RValue_Compare(a, b, Math_GetEpsilon(), false); }

int32_t ArraySort_Descending(const RValue* a, const RValue* b) { return -ArraySort_Ascending(a, b); }

int32_t ArraySort_ByFunction(const RValue* a, const RValue* b) {
    if (g_sortFunction == nullptr) return 0;
    HeldValue result;
    RValue* arguments[2] = {const_cast<RValue*>(a), const_cast<RValue*>(b)};
    Method_Call(g_sortSelf, g_sortOther, &result.value, 2, arguments, g_sortFunction);
    return RValue_ToInt32(&result.value);
}

namespace array_builtins {

void SortElements(RefDynamicArrayOfRValue* array, SortOrder order, const RValue* function, ZKObjectBase* self,
                  ZKObjectBase* other) {
    if (array->length < 2) return;
    switch (order) {
        case SortOrder::Ascending:
        case SortOrder::Descending:
            if (AllReals(array))
                SortReals(array, order == SortOrder::Ascending);
            else
                SortByComparison(array, order == SortOrder::Ascending ? ArraySort_Ascending : ArraySort_Descending);
            break;
        case SortOrder::ByFunction: {
            SortStateScope state(function, self, other);
            SortByFunction(array);
            break;
        }
    }
}

int32_t Array_CompareElements(RefDynamicArrayOfRValue* a, RefDynamicArrayOfRValue* b, int64_t* steps) {
    struct Pair {
        RefDynamicArrayOfRValue* a;
        RefDynamicArrayOfRValue* b;
        int32_t next;
    };
    struct PairHash {
        size_t operator()(const std::pair<const void*, const void*>& p) const {
            return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
        }
    };
    auto lengthOf = [](const RefDynamicArrayOfRValue* array) { return array != nullptr ? array->length : 0; };
    int32_t c = lengthOf(b) - lengthOf(a);
    if (c != 0) return c;
    // Every pair of inner arrays is compared once: one still open is met again only through a
    // cycle and counts as equal; one already closed compared equal, or the walk would have ended.
    // So arrays that share their parts (each holding the one before twice, forty times over) take
    // as many steps as they have distinct parts, not 2^40.
    std::unordered_set<std::pair<const void*, const void*>, PairHash> met{{a, b}};
    std::vector<Pair> stack{{a, b, 0}};
    while (!stack.empty()) {
        Pair& top = stack.back();
        if (top.next >= lengthOf(top.a)) {
            stack.pop_back();
            continue;
        }
        const RValue* ea = top.a->ElementAt(top.next);
        const RValue* eb = top.b->ElementAt(top.next);
        ++top.next;
        if (steps != nullptr) ++*steps;
        if (ea->kind == VALUE_ARRAY && eb->kind == VALUE_ARRAY) {
            RefDynamicArrayOfRValue* innerA = ea->pArray;
            RefDynamicArrayOfRValue* innerB = eb->pArray;
            c = lengthOf(innerB) - lengthOf(innerA);
            if (c != 0) return c;
            if (innerA != nullptr && met.insert({innerA, innerB}).second) stack.push_back({innerA, innerB, 0});
        } else {
            c = RValue_Compare(eb, ea, Math_GetEpsilon(), false);
            if (c != 0) return c;
        }
    }
    return 0;
}

}  // namespace array_builtins
