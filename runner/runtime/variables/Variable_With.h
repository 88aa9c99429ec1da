// With-blocks: running a block of compiled code once for each object a target names, with self
// set to that object and other to the caller's self.
//
// Compiled code runs a block like this (the record lives on its stack):
//   WithRecord with;
//   if (With_Begin(&with, &self, &other, &target) > 0) {
//       do { ...body... } while (With_Next(&with, &self));
//   }
//   With_End(&with, &self, &other);
// A body that throws must still reach With_End (compiled code keeps it in a scope guard), so that
// self and other come back. Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

struct WithRecord {
    ZKObjectBase* savedSelf = nullptr;
    ZKObjectBase* savedOther = nullptr;
    // One empty place, then the objects; the block visits them from the last to the first.
    ZKObjectBase** list = nullptr;
    int32_t cursor = 0;
};

// Starts a block over target: a number (real, string, int32, int64, bool, ref, taken as int32)
// -1 or -6 once with self unchanged, -2 once with the current other, -3 every active instance of
// the room, an object index its active instances (descendants' and those created this step
// included), an instance id that instance when active; a struct or instance value once with that
// object. Self becomes the last of them and other the caller's self. Answers how many runs there
// will be: 0 for none, -1 for noone (-4), global (-5), local (-7) and undefined. Any other kind
// of value reports "invalid with reference" and the block does not run (0).
int32_t With_Begin(WithRecord* record, ZKObjectBase** selfPlace, ZKObjectBase** otherPlace, const RValue* target);
// Moves self to the next object (toward the first); false when there is none left. Instances
// destroyed by an earlier run are passed over.
bool With_Next(WithRecord* record, ZKObjectBase** selfPlace);
// Frees the list and gives back the caller's self and other.
void With_End(WithRecord* record, ZKObjectBase** selfPlace, ZKObjectBase** otherPlace);
