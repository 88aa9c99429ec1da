// Gathering distinct instances: the with-set that with-blocks collect their targets in, and the
// runner's growable instance lists.
#pragma once

#include <cstdint>

class CInstance;
struct ObjectSnapshot;

// Moves the instance's with-set link to the end of the global with-set.
void WithSet_Add(CInstance* instance);
// As WithSet_Add; answers whether the instance was in the set already.
bool WithSet_AddCheck(CInstance* instance);
// True when the instance is in the with-set.
bool WithSet_Contains(const CInstance* instance);
// Appends the with-set's instances in order to the snapshot; the set stays as it is.
void WithSet_AppendTo(ObjectSnapshot* out);
// The instances of the with-set in order; the set stays as it is.
int32_t WithSet_Count();
CInstance* WithSet_At(int32_t position);
// Empties the with-set.
void WithSet_Clear();

// A growable list of instances (doubles, starting at 32 entries).
struct InstanceList {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
// The instance's position in the list, appending it when absent.
int32_t InstanceList_AddUnique(InstanceList* list, CInstance* instance);
void InstanceList_Free(InstanceList* list);
