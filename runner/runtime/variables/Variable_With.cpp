/*
 * Turns a with-block's target into a list of objects and steps self through it. With_Begin fixes
 * the list before the first run, so instances created by the body are not visited; With_Next walks
 * it downwards, and With_End frees it and restores the caller's pair from the record. The list
 * belongs to the record, so With_End is due after With_Begin whatever the answer was.
 */
#include "runner/runtime/variables/Variable_With.h"

#include <cstring>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_Targets.h"

namespace {

// The run list: place 0 stays empty and ends the walk.
void MakeList(WithRecord* record, ZKObjectBase* const* objects, int32_t count) {
    // Three objects fill places 1 to 3 of a four-place list and leave the cursor at 3, the first
    // to run.
    record->list = static_cast<ZKObjectBase**>(QN_CALLOC(uint64_t(count + 1) * sizeof(ZKObjectBase*)));
    if (count > 0) std::memcpy(record->list + 1, objects, size_t(count) * sizeof(ZKObjectBase*));
    record->cursor = count;
}

void MakeSingle(WithRecord* record, ZKObjectBase* object) { MakeList(record, &object, 1); }

bool IsNumberTarget(uint32_t kind) {
    switch (kind) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            return true;
        default:
            return false;
    }
}

// The runs of a numeric target; -1 for the targets that name no object at all.
int32_t BeginNumber(WithRecord* record, ZKObjectBase* self, ZKObjectBase* other, int32_t target) {
    switch (target) {
        case TARGET_SELF:
        case TARGET_WITH_SELF:
            MakeSingle(record, self);
            return 1;
        case TARGET_OTHER:
            MakeSingle(record, other);
            return 1;
        case TARGET_NOONE:
        case TARGET_GLOBAL:
        case TARGET_LOCAL:
            return -1;
        default:
            break;
    }
    ObjectSnapshot instances;
    if (target == TARGET_ALL) {
        Runtime_Hooks().collectRoom(&instances);
    } else if (target >= TARGET_FIRST_INSTANCE_ID) {
        ZKObjectBase* instance = Runtime_Hooks().findInstance(target);
        if (instance != nullptr && Runtime_Hooks().instanceIsActive(instance)) instances.Append(instance);
    } else if (target >= 0) {
        Runtime_Hooks().collectObject(target, &instances, COLLECT_WITH_ORDER);
    }
    // Negative numbers without a case above, such as -8, also collect nothing and end here. The
    // list stays null, which With_Next answers with false.
    if (instances.count == 0) return 0;
    MakeList(record, instances.items, instances.count);
    return instances.count;
}

}  // namespace

int32_t With_Begin(WithRecord* record, ZKObjectBase** selfPlace, ZKObjectBase** otherPlace, const RValue* target) {
    *record = WithRecord();
    record->savedSelf = *selfPlace;
    record->savedOther = *otherPlace;
    const uint32_t kind = RValue_Kind(target);
    int32_t runs;
    if (IsNumberTarget(kind)) {
        runs = BeginNumber(record, *selfPlace, *otherPlace, RValue_ToInt32(target));
    } else if (kind == VALUE_OBJECT && target->pObj != nullptr) {
        MakeSingle(record, target->pObj);
        runs = 1;
    } else if (kind == VALUE_UNDEFINED) {
        runs = -1;
    } else {
        // An object value with a null pointer ends up here too.
        Error_Report("invalid with reference");
        runs = 0;
    }
    // The places change only now because BeginNumber needs the old pair: for target -2, self
    // becomes the old other and other the old self.
    if (runs > 0) {
        *otherPlace = record->savedSelf;
        *selfPlace = record->list[record->cursor];
    }
    return runs;
}

bool With_Next(WithRecord* record, ZKObjectBase** selfPlace) {
    if (record->list == nullptr) return false;
    while (record->cursor > 0) {
        ZKObjectBase* next = record->list[--record->cursor];
        // Place 0 holds null, so the walk stops before testing or storing it. With three objects
        // the cursor goes 3, 2, 1, 0: three runs if none is destroyed.
        if (record->cursor == 0) break;
        if (Runtime_IsDeadInstance(next)) continue;
        *selfPlace = next;
        return true;
    }
    return false;
}

void With_End(WithRecord* record, ZKObjectBase** selfPlace, ZKObjectBase** otherPlace) {
    QN_FREE(record->list);
    record->list = nullptr;
    record->cursor = 0;
    *selfPlace = record->savedSelf;
    *otherPlace = record->savedOther;
}
