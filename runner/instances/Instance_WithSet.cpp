/*
 * Keeps the with-set as a ring of links embedded in the instances and closed by one static
 * sentinel, so adding, moving and testing membership take constant time, while counting and
 * finding by position walk the ring. Membership is read from a link's owner, which is the sentinel
 * for a member. The growable instance lists are separate: plain arrays searched from the front.
 */
#include "runner/instances/Instance_WithSet.h"

#include "runner/instances/Instance_Class.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/variables/Variable_Access.h"

namespace {

// The set's sentinel; members are linked through their with-set links.
InstanceLink& Sentinel() {
    // The empty set is the sentinel linked to itself, so insertion and the walks need no null
    // checks.
    static InstanceLink sentinel{&sentinel, &sentinel, nullptr, nullptr};
    return sentinel;
}

}  // namespace

bool WithSet_AddCheck(CInstance* instance) {
    InstanceLink& sentinel = Sentinel();
    InstanceLink* link = &instance->m_withLink;
    // Read before the relinking, which sets the owner to the sentinel in either case.
    const bool already = link->owner == &sentinel;
    InstanceLink_Unlink(link);
    // Inserting before the sentinel means last place: adding A, B and A again leaves B, A.
    link->previous = sentinel.previous;
    link->next = &sentinel;
    sentinel.previous->next = link;
    sentinel.previous = link;
    link->owner = &sentinel;
    return already;
}

void WithSet_Add(CInstance* instance) { WithSet_AddCheck(instance); }

bool WithSet_Contains(const CInstance* instance) { return instance->m_withLink.owner == &Sentinel(); }

void WithSet_AppendTo(ObjectSnapshot* out) {
    for (InstanceLink* l = Sentinel().next; l != &Sentinel(); l = l->next) out->Append(l->instance);
}

int32_t WithSet_Count() {
    int32_t count = 0;
    for (InstanceLink* l = Sentinel().next; l != &Sentinel(); l = l->next) ++count;
    return count;
}

// Null when the position is negative or past the end.
CInstance* WithSet_At(int32_t position) {
    int32_t i = 0;
    for (InstanceLink* l = Sentinel().next; l != &Sentinel(); l = l->next, ++i)
        if (i == position) return l->instance;
    return nullptr;
}

void WithSet_Clear() {
    InstanceLink& sentinel = Sentinel();
    while (sentinel.next != &sentinel) InstanceLink_Unlink(sentinel.next);
}

int32_t InstanceList_AddUnique(InstanceList* list, CInstance* instance) {
    for (int32_t i = 0; i < list->count; ++i)
        if (list->items[i] == instance) return i;
    if (list->count == list->capacity) {
        // Grows 0, 32, 64, 128, so appending is amortised constant time; the search above is still
        // linear.
        list->capacity = list->capacity == 0 ? 32 : list->capacity * 2;
        list->items = static_cast<CInstance**>(QN_REALLOC(list->items, uint64_t(list->capacity) * sizeof(CInstance*)));
    }
    list->items[list->count] = instance;
    return list->count++;
}

void InstanceList_Free(InstanceList* list) {
    QN_FREE(list->items);
    *list = InstanceList();
}
