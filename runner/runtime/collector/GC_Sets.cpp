// The referenced sets: per generation, the objects its collections treat as reachable because an
// older generation refers to them, and the older objects that refer to a younger generation.
#include "runner/runtime/collector/GC_Internal.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Slots.h"

namespace {

// Records set membership twice: in a generation's GCObjectSet and as bit g of the object's
// m_referencedSets. Insertion, removal and ageing keep the two in step, so whether an object is
// already in a set is a single bit test. A set is created when an insertion or ageing first needs
// it, while queries and removal accept a null one. When an object changes its table slot,
// GC_ObjectSlotMoved has to pass the old slot to the sets that hold it.
bool ValidGeneration(int32_t generation) { return generation >= 0 && generation < GC_GENERATION_COUNT; }

}  // namespace

// Does not check the generation: callers must pass one that is in range.
GCObjectSet* GCSet_Get(int32_t generation) {
    GCGeneration& record = GC_State().generations[generation];
    if (record.referenced == nullptr) record.referenced = new GCObjectSet(GC_SET_START_CAPACITY);
    return record.referenced;
}

void GCSet_Insert(int32_t generation, ZKObjectBase* object) {
    if (!ValidGeneration(generation)) return;
    const uint32_t bit = 1u << generation;
    // The bit filters out duplicates, which is what entitles the next step to use InsertAbsent.
    if ((object->m_referencedSets & bit) != 0) return;
    GCSet_Get(generation)->InsertAbsent(object);
    object->m_referencedSets |= bit;
}

// The bound is inclusive and sets above it keep the object: bits 0b0101 removed through generation
// 1 become 0b0100.
void GCSet_Remove(ZKObjectBase* object, int32_t throughGeneration) {
    for (int32_t g = 0; g <= throughGeneration && object->m_referencedSets != 0; ++g) {
        const uint32_t bit = 1u << g;
        if ((object->m_referencedSets & bit) == 0) continue;
        // A reset that freed the sets without touching their objects leaves bits naming no set.
        if (GCObjectSet* set = GC_State().generations[g].referenced) set->Remove(object);
        object->m_referencedSets &= ~bit;
    }
}

void GCSet_ShrinkIfOversized(int32_t generation) {
    GCObjectSet* set = GC_State().generations[generation].referenced;
    if (set != nullptr && set->Capacity() > GC_SET_START_CAPACITY) set->Shrink(GC_SET_START_CAPACITY, 16);
}

namespace {

// Moves set n into set n + 1. The smaller of the two is merged into the larger one, and the
// tables trade places when that is set n's.
void AgeInto(int32_t n) {
    GCGeneration* records = GC_State().generations;
    GCObjectSet* from = records[n].referenced;
    if (from == nullptr || from->Count() == 0) return;
    GCObjectSet* to = GCSet_Get(n + 1);
    const uint32_t fromBit = 1u << n, toBit = 1u << (n + 1);
    // Walks the smaller set: with 3 objects here and 100 in the next set, 3 are visited.
    if (to->Count() >= from->Count()) {
        from->ForEachFetchingAhead([&](ZKObjectBase* object) {
            object->m_referencedSets &= ~fromBit;
            // An object in both sets already has its entry in the older one and only loses the
            // younger bit.
            if ((object->m_referencedSets & toBit) == 0) {
                to->InsertAbsent(object);
                object->m_referencedSets |= toBit;
            }
        });
        from->Clear();
        return;
    }
    // The bits stay unchanged during this pass, so fromBit still tells which objects were in both
    // sets. The next pass rewrites them: for n = 0, both 0b01 and 0b11 become 0b10.
    to->ForEachFetchingAhead([&](ZKObjectBase* object) {
        if ((object->m_referencedSets & fromBit) == 0) from->InsertAbsent(object);
    });
    from->ForEachFetchingAhead(
        [&](ZKObjectBase* object) { object->m_referencedSets = (object->m_referencedSets & ~fromBit) | toBit; });
    to->Clear();
    records[n].referenced = to;
    records[n + 1].referenced = from;
}

}  // namespace

void GCSet_Age(int32_t generation) {
    // Runs from older to younger so that an object ages by one set per call. For generation 3, set
    // 1 goes into set 2, then set 0 into set 1; the other order would carry set 0 straight into
    // set 2. Below 2 nothing moves.
    for (int32_t n = generation - 2; n >= 0; --n) AgeInto(n);
}

void GCSet_ClearAll(bool freeSets) {
    for (GCGeneration& record : GC_State().generations) {
        if (record.referenced == nullptr) continue;
        if (freeSets) {
            // The objects may be gone already: they are not touched.
            delete record.referenced;
            record.referenced = nullptr;
        } else {
            // Zeroing the whole field is right because all the sets are emptied in this loop; an
            // object in several is simply zeroed again.
            for (ZKObjectBase* object : *record.referenced) object->m_referencedSets = 0;
            record.referenced->Clear();
        }
    }
}

void GC_ObjectSlotMoved(ZKObjectBase* object, int32_t oldSlot) {
    GCGeneration* records = GC_State().generations;
    // Each step drops the lowest set bit: 0b1010 visits sets 1 and 3.
    for (uint32_t bits = object->m_referencedSets; bits != 0; bits &= bits - 1) {
        const int32_t g = __builtin_ctz(bits);
        if (g < GC_GENERATION_COUNT && records[g].referenced != nullptr) records[g].referenced->SlotMoved(object, oldSlot);
    }
}

void GC_AddRootObject(int32_t generation, ZKObjectBase* object) {
    if (!GC_State().on || object == nullptr) return;
    GCSet_Insert(generation, object);
}

void GC_RemoveFromSets(ZKObjectBase* object) {
    if (object == nullptr) return;
    GCMarkList_Forget(object);
    GCSet_Remove(object, GC_OLDEST_GENERATION);
}

bool GC_IsInReferencedSet(int32_t generation, const ZKObjectBase* object) {
    if (!ValidGeneration(generation)) return false;
    const GCObjectSet* set = GC_State().generations[generation].referenced;
    const bool listed = set != nullptr && set->Contains(object);
    // The object's bits and the sets always agree.
    return listed && (object->m_referencedSets & (1u << generation)) != 0;
}

int32_t GC_ReferencedSetCount(int32_t generation) {
    if (!ValidGeneration(generation)) return 0;
    const GCObjectSet* set = GC_State().generations[generation].referenced;
    return set != nullptr ? set->Count() : 0;
}

int32_t GC_ReferencedSetCapacity(int32_t generation) {
    if (!ValidGeneration(generation)) return 0;
    const GCObjectSet* set = GC_State().generations[generation].referenced;
    // A set not yet created reports the capacity GCSet_Get would give it, without allocating it.
    return set != nullptr ? set->Capacity() : GC_SET_START_CAPACITY;
}

// Checks both directions: listed objects must carry their bit and sit in their table slot, then
// the bits of all objects in the table are counted against the entries. An object in sets 0 and 2
// adds 2 to both totals; a bit without an entry makes them differ.
bool GC_ReferencedSetsAgree() {
    int64_t listed = 0;
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) {
        const GCObjectSet* set = GC_State().generations[g].referenced;
        if (set == nullptr) continue;
        for (const ZKObjectBase* object : *set) {
            if ((object->m_referencedSets & (1u << g)) == 0) return false;
            if (object->m_slot < 0 || ObjectSlots_Get(object->m_slot) != object) return false;
        }
        listed += set->Count();
    }
    int64_t bits = 0;
    for (int32_t slot = 0; slot < ObjectSlots_Capacity(); ++slot) {
        const ZKObjectBase* object = ObjectSlots_Get(slot);
        if (object != nullptr) bits += __builtin_popcount(object->m_referencedSets);
    }
    return bits == listed;
}
