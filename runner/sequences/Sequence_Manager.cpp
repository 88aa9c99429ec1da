/*
 * Holds the one sequence table that the functions here share, made on first use. Creating a
 * sequence fills a slot and roots the object; removing it empties the slot and drops the root, so
 * slots, count and roots must change together. Sequence_GetObjects walks the tracks recursively
 * and comes back to the table for nested ids. SequenceSystem_Shutdown empties the sequences and
 * their instances before the sprite messages, curves and script classes.
 */
#include "runner/sequences/Sequence_Manager.h"

#include <algorithm>
#include <cstring>

#include "runner/runtime/objects/Object_Container.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Main.h"
#include "runner/sequences/Sequence_SpriteMessages.h"

namespace {

struct SequenceTable {
    std::vector<CSequence*> slots;
    // Filled slots, not the table size. Creation grows the table only when this equals the slot
    // total.
    int32_t count = 0;
    // Set by SequenceManager_NoteLoaded; creating or removing sequences leaves it alone.
    int32_t loaded = 0;
};

SequenceTable& Sequences() {
    static SequenceTable table;
    return table;
}

// Declared ahead because the two walkers call each other.
void CollectObjects(const CSequenceBaseTrack* first, std::vector<int32_t>* out, std::vector<const CSequence*>* path);

void CollectFromSequence(int32_t sequenceId, std::vector<int32_t>* out, std::vector<const CSequence*>* path) {
    const CSequence* nested = SequenceManager_GetSequence(sequenceId);
    // A sequence that reaches itself through sequence tracks would walk for ever.
    if (nested == nullptr || std::find(path->begin(), path->end(), nested) != path->end()) return;
    path->push_back(nested);
    CollectObjects(nested->firstTrack, out, path);
    // Popping keeps path to the current chain of nesting. A sequence used by two sibling tracks is
    // therefore walked both times, and the search of out keeps its objects from being listed
    // twice.
    path->pop_back();
}

void CollectObjects(const CSequenceBaseTrack* first, std::vector<int32_t>* out, std::vector<const CSequence*>* path) {
    for (const CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (t->type == SEQ_TRACK_INSTANCE && t->store != nullptr) {
            for (const CKeyframe* k : t->store->keyframes)
                for (auto& entry : *k->channels) {
                    // The cast relies on instance tracks holding only instance keys. An index of
                    // -1 adds nothing.
                    const int32_t object = static_cast<CInstanceTrackKey*>(entry.v)->objectIndex;
                    if (object != -1 && std::find(out->begin(), out->end(), object) == out->end()) out->push_back(object);
                }
        } else if (t->type == SEQ_TRACK_CLIPMASK) {
            // Mask and subject hang from their own fields, apart from firstChild, so each gets its
            // own walk.
            if (t->mask != nullptr) CollectObjects(t->mask, out, path);
            if (t->subject != nullptr) CollectObjects(t->subject, out, path);
        } else if (t->type == SEQ_TRACK_SEQUENCE && t->store != nullptr) {
            for (const CKeyframe* k : t->store->keyframes)
                for (auto& entry : *k->channels)
                    CollectFromSequence(static_cast<CSequenceTrackKey*>(entry.v)->sequenceId, out, path);
        }
        CollectObjects(t->firstChild, out, path);
    }
}

}  // namespace

CSequence* SequenceManager_CreateSequence() {
    SequenceTable& table = Sequences();
    auto* sequence = new CSequence();
    // resize fills the new slots with null, which the scan below looks for. With slots A, null, C,
    // null the count is 2, so nothing grows and the new sequence gets id 1.
    if (table.count == int32_t(table.slots.size())) table.slots.resize(table.slots.empty() ? 1 : table.slots.size() * 2);
    for (size_t i = 0; i < table.slots.size(); ++i)
        if (table.slots[i] == nullptr) {
            table.slots[i] = sequence;
            sequence->id = int32_t(i);
            ++table.count;
            ObjectContainer_Add(sequence);
            return sequence;
        }
    return nullptr;  // the count drifted from the slots; the collector takes the unplaced sequence
}

CSequence* SequenceManager_GetSequence(int32_t index) {
    const SequenceTable& table = Sequences();
    return index >= 0 && size_t(index) < table.slots.size() ? table.slots[size_t(index)] : nullptr;
}

bool SequenceManager_Exists(int32_t index) { return SequenceManager_GetSequence(index) != nullptr; }

CSequence* SequenceManager_FindSequenceByName(const char* name) {
    if (name == nullptr) return nullptr;
    for (CSequence* s : Sequences().slots)
        if (s != nullptr && s->Name() != nullptr && std::strcmp(s->Name(), name) == 0) return s;
    return nullptr;
}

int32_t SequenceManager_FindIndexByName(const char* name) {
    const CSequence* s = SequenceManager_FindSequenceByName(name);
    return s != nullptr ? s->id : -1;
}

const char* SequenceManager_GetName(int32_t index) {
    const CSequence* s = SequenceManager_GetSequence(index);
    return s != nullptr ? s->Name() : nullptr;
}

// Compares addresses alone; nothing is read through object.
bool SequenceManager_Contains(const ZKObjectBase* object) {
    if (object == nullptr) return false;
    for (const CSequence* s : Sequences().slots)
        if (s == object) return true;
    return false;
}

void SequenceManager_RemoveSequence(CSequence* sequence) {
    if (sequence == nullptr) return;
    SequenceTable& table = Sequences();
    for (CSequence*& slot : table.slots)
        if (slot == sequence) {
            slot = nullptr;
            --table.count;
            break;
        }
    // Runs even when no slot matched, as for a sequence built outside the table. The sequence
    // keeps its old id, although the slot can now go to another.
    GCRoots_Remove(sequence);
}

int32_t SequenceManager_Count() { return Sequences().count; }
int32_t SequenceManager_Capacity() { return int32_t(Sequences().slots.size()); }
int32_t SequenceManager_LoadedCount() { return Sequences().loaded; }

void SequenceManager_NoteLoaded(int32_t count) { Sequences().loaded = count; }

std::vector<int32_t> Sequence_GetObjects(CSequence* sequence) {
    std::vector<int32_t> out;
    if (sequence == nullptr) return out;
    std::vector<const CSequence*> path{sequence};
    CollectObjects(sequence->firstTrack, &out, &path);
    return out;
}

void SequenceManager_FreeAll() {
    SequenceTable& table = Sequences();
    for (CSequence*& slot : table.slots)
        if (slot != nullptr) {
            GCRoots_Remove(slot);
            slot = nullptr;
        }
    table.slots.clear();
    // The capacity reported is the slot total, now 0, so the next creation starts again from one
    // slot.
    table.slots.shrink_to_fit();
    table.count = 0;
    table.loaded = 0;
    SequenceManager_FreeAllInstances();
}

void SequenceSystem_Shutdown() {
    SequenceManager_FreeAll();
    Sequence_ClearSpriteMessages();
    AnimCurveManager_Clear();
    Sequence_ForgetScriptClasses();
}
