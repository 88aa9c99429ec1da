// The state reader, the other side of Rollback_StateWriter.h: private to the state area, whose
// restore, detached reads and single values (Rollback_StateRestore.h) are what the rest of the
// runner reads states through.
//
// A block is outside input once it has crossed the network, so it is read twice. The check pass
// walks the whole block and makes nothing: a block that ends early, holds a count its remaining
// bytes cannot hold, nests deeper than STATE_MAX_DEPTH, names a value kind or object kind outside
// the runner's, a reference header byte above 3, a number that no earlier header defined (or that
// names an array where an object belongs, or the reverse), or a reference position outside the
// instance-id list is refused there, with its reason in Error(). Only a block that passed is read
// again in the apply pass, which makes the arrays, structs, methods and curves and fills the
// slots; it cannot fail on the bytes any more.
//
// What the apply pass meets that is not malformed (an object kind the runner cannot make again, a
// value kind that cannot be saved, an instance that cannot be found) it collects in Reports(), for
// the caller to report once the game state is whole. Restored objects are always new; only
// instances are reused, by id, and a reused instance loses the variables the block does not hold
// (they did not exist at the saved frame). A variable's or element's old value is released once
// its new one is read, and two kinds are kept in place instead of being made again: a string of
// the same text, and an array no other value holds (so nothing else can see it change). Every
// object made is announced with the collector's write barrier from the object that holds it. Main
// thread only; one reader per read.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "runner/rollback/state/Rollback_StateBytes.h"
#include "runner/rollback/state/Rollback_StateFormat.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/values/RValue.h"

class CInstance;
class ZKObjectBase;

class StateReader {
public:
    enum class Pass : uint8_t { Check, Apply };

    // mapping: the saved ids in block order, by which reference values name instances; empty when
    // reference values hold the ids themselves.
    StateReader(Pass pass, std::vector<int32_t> mapping);
    ~StateReader();
    StateReader(const StateReader&) = delete;
    StateReader& operator=(const StateReader&) = delete;

    // One record, into the instance (the apply pass) or past it (the check pass, instance null):
    // restored in place (InstanceBinding::None) or bound to its saved object (FlagsThenObject;
    // StateRecord_Rules says what each means).
    bool ReadInstance(StateCursor& in, CInstance* instance, InstanceBinding binding);
    // One value into a slot that holds nothing; self is the instance being read (or null), parent
    // the object that will hold the value (or null).
    bool ReadValue(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot);
    // The instance objects that named no live instance when they were read, looked up again.
    void ResolvePendingInstances();

    const std::string& Error() const { return m_error; }
    const std::vector<std::string>& Reports() const { return m_reports; }
    // Instance references the restore looks for: the id list's count.
    int32_t MappingCount() const { return int32_t(m_mapping.size()); }

private:
    enum class Family : uint8_t { Array, Object };
    struct Numbered {
        ZKObjectBase* object;  // null in the check pass, or when it could not be made
        Family family;
    };
    struct PendingInstance {
        RValue* slot;
        ZKObjectBase* parent;
        int32_t id;
        int32_t objectIndex;
    };

    bool Applying() const { return m_pass == Pass::Apply; }
    // ReadValue into a slot that holds a value already: the old value may be kept in place (see
    // above) and is released otherwise.
    bool ReadValueOver(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot);
    // previous: the slot's old value, moved out (null when there is none); a branch that keeps
    // it in place leaves it undefined.
    bool ReadValueInto(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot, RValue* previous);
    bool ReadText(StateCursor& in, RValue* slot, uint32_t kindWord, RValue* previous);
    bool ReadArray(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot, uint32_t kindWord,
                   RValue* previous);
    bool ReadObject(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot, uint32_t kindWord);
    bool ReadInstanceObject(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot);
    bool ReadMethod(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot, int32_t number);
    bool ReadEarlier(StateCursor& in, ZKObjectBase* parent, RValue* slot, Family family, uint32_t kindWord);
    bool ReadBody(StateCursor& in, int32_t objectKind, ZKObjectBase* object);
    bool ReadChannel(StateCursor& in, ZKObjectBase* channel);
    // readIds: where the ids read go, when the caller needs them (null otherwise).
    bool ReadVariables(StateCursor& in, CInstance* self, ZKObjectBase* object, std::vector<int32_t>* readIds = nullptr);
    // A count at the position, refused when negative or when the rest of the block cannot hold
    // that many entries of the smallest size.
    bool ReadCount(StateCursor& in, int32_t* count, size_t smallestEntry, const char* what);
    bool CheckCount(const StateCursor& in, int32_t count, size_t smallestEntry, const char* what, size_t at);
    ZKObjectBase* Make(int32_t objectKind);
    void Number(int32_t number, ZKObjectBase* object, Family family);
    const Numbered* FindNumbered(int32_t number) const;
    // A slot for a value that belongs nowhere (the members of an object that could not be made):
    // it lives as long as the reader, so a pending instance may still point into it.
    RValue* DiscardSlot();
    void Store(ZKObjectBase* parent, RValue* slot, ZKObjectBase* object, uint32_t kindWord);

    bool Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Cut(const StateCursor& in);
    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));

    Pass m_pass;
    std::vector<int32_t> m_mapping;
    // A sound block numbers its objects 0, 1, 2 ... in order: those stand in m_dense by number;
    // any other number (a crafted block may use any) is kept in m_sparse.
    std::vector<Numbered> m_dense;
    CHashMap<int32_t, Numbered> m_sparse{8};
    std::vector<PendingInstance> m_pending;
    std::vector<int32_t> m_instanceIds;  // the variable ids of the instance record being read
    std::deque<RValue> m_discarded;
    RValue m_scratch = RValue_MakeUndefined();  // the check pass's destination of every value
    int32_t m_depth = 0;
    std::string m_error;
    std::vector<std::string> m_reports;
};
