// The value pool: the 16-byte slots that hold the members of collected objects.
//
// A member's value lives in its slot and the slot's address stays fixed while the member exists,
// so accessors may keep the address. Slots come from the recycled list first, else from the
// private size-class pool of the memory manager. Main thread only; the collector's release thread
// hands its slots back through its deferred context instead.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

struct GCDeferredContext;

// A slot holding an unset value.
RValue* RValuePool_Alloc();
// Gives a slot back: onto the recycled list, or, with a context, onto the context's slot chain.
void RValuePool_Recycle(RValue* slot, GCDeferredContext* context);
// Puts a slot in front of next in a chain of the recycled list's own form (poisoned, linked as
// the list links), so that the chain later joins the list in one step. Any thread may build a
// chain of slots no one else uses.
void RValuePool_LinkRecycled(RValue* slot, RValue* next);
// Joins a chain of count slots made by RValuePool_LinkRecycled, head to tail, in front of the
// recycled list.
void RValuePool_SpliceRecycled(RValue* head, RValue* tail, int32_t count);
// (Free slots of the pool + recycled slots) x 16.
uint64_t RValuePool_FreeBytes();
int32_t RValuePool_RecycledCount();
