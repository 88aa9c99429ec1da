// Base of every collected object: structs, instances, methods, arrays, weak references, the object
// container and the proxies other subsystems put in front of their records.
//
// An object keeps its members either dense (an inline array indexed by member number, for locals
// and argument structs) or in a member table from variable id to a value slot. The table's block
// holds the slots of the object's first members; later members take slots of the value pool.
// Every live object has a slot in the global object table (Object_Slots.h). Objects belong to the
// collector: code that holds one never deletes it, and an object never deletes another collected
// object directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/values/RValue.h"

struct GCDeferredContext;
class CWeakRef;
class ZKObjectBase;

enum ZKObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2,  // getter and setter pair
    OBJECT_KIND_METHOD = 3,
    OBJECT_KIND_PROPERTY = 4,  // target store, getter and setter of a runner-defined member
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,  // the object container and the proxies of other subsystems
    OBJECT_KIND_COUNT = 24,     // kinds that have free lists
};

enum ZKObjectFlags : int32_t {
    OBJECT_FLAG_EXTENSIBLE = 0x1,    // members may be added
    OBJECT_FLAG_DISPOSED = 0x2,      // the dispose method has run
    OBJECT_FLAG_CONSTRUCTOR = 0x4,   // on a method object: the function is a constructor
    OBJECT_FLAG_CLASS_NAMED = 0x8,   // the class name is set
    OBJECT_FLAG_MARK_QUEUED = 0x10,  // on the collector's mark list
    // One bit per value slot of the member block that a member holds (MemberBlock). Kept with
    // the flags so that marking finds them on the record's first cache line.
    OBJECT_FLAG_BLOCK_VALUES = 0xFF00,
    // How many value slots the member block has: it lives as long as the block, so a recycled
    // object's flags keep it.
    OBJECT_FLAG_BLOCK_SIZE = 0xF0000,
};
constexpr int32_t OBJECT_FLAG_BLOCK_VALUES_SHIFT = 8;
constexpr int32_t OBJECT_FLAG_BLOCK_SIZE_SHIFT = 16;

// The default member kind of most objects: new members start unset.
constexpr int32_t MEMBER_KIND_UNSET = int32_t(VALUE_UNSET);

// A published name with no caller inside the runner: the extension interface hands it out.
inline uint32_t RValue_GetKind(const RValue* v) { return RValue_Kind(v); }

// Per-object property hooks of the script-object layer.
using ObjectGetOwnPropertyHook = void (*)(ZKObjectBase* object, RValue* out, const char* name);
using ObjectDeleteHook = void (*)(ZKObjectBase* object, RValue* out, const char* name, bool strict);
using ObjectDefineHook = int32_t (*)(ZKObjectBase* object, const char* name, RValue* property, bool throwOnRefusal);

struct ObjectPropertyHooks {
    ObjectGetOwnPropertyHook getOwnProperty = nullptr;
    ObjectDeleteHook deleteProperty = nullptr;
    ObjectDefineHook defineProperty = nullptr;
};
// The plain-object hooks that runner-defined classes get. All null until the script-object layer
// registers its routines at start.
const ObjectPropertyHooks& ObjectHooks_Plain();
void ObjectHooks_SetPlain(const ObjectPropertyHooks& hooks);
// Gives the object the plain-object hooks as they are now.
void ObjectHooks_ApplyPlain(ZKObjectBase* object);

// Member table: variable id -> value slot.
using MemberTable = CHashMap<int32_t, RValue*>;

// The member table and the value slots of an object's first members in one block, sized when it
// is made (a two-member literal's fits 64 bytes), so a small struct's table header and values sit
// together: reading a member costs no further cache miss into the value pool, and a recycled
// struct, which keeps its block, takes no slot from the pool. Every slot, in the block or from the
// pool, stays where it is while its member exists: callers keep slot addresses across later
// additions.
//
// A block of MEMBER_BLOCK_MIN_NAMED_VALUES values or more also keeps the variable id of each value
// slot, so a read of a block member scans those ids instead of probing the table's entries, which
// are a separate allocation. The block is laid out values, ids, table header, so that the values
// and ids of a constructor's few members fill the block's first 128 bytes: one read of a member
// of a struct nobody touched lately waits for the record and that pair of cache lines only. An id
// means something only while its slot's bit in the object's flags is set: the bit is set together
// with the id (TakeValueSlot) and cleared whenever the member goes, so no removal touches the ids.
// Smaller blocks keep none: their header, values and a four-entry table are two lines already.
constexpr int32_t MEMBER_BLOCK_MAX_VALUES = 8;
constexpr int32_t MEMBER_BLOCK_MIN_NAMED_VALUES = 3;
struct MemberBlock {
    MemberTable table;  // first: an object's m_members is the address of its block's header

    explicit MemberBlock(int32_t capacity) : table(capacity) {}
    static bool HasIds(int32_t valueCount) { return valueCount >= MEMBER_BLOCK_MIN_NAMED_VALUES; }
    // Kept to a multiple of 8 bytes, the header's alignment.
    static constexpr size_t IdBytesOf(int32_t valueCount) {
        return valueCount >= MEMBER_BLOCK_MIN_NAMED_VALUES ? (size_t(valueCount) * sizeof(int32_t) + 7) & ~size_t(7) : 0;
    }
    static constexpr size_t PrefixBytesOf(int32_t valueCount) {
        return size_t(valueCount) * sizeof(RValue) + IdBytesOf(valueCount);
    }
    // Every count the block-size flag bits can hold, so that finding a block's values or ids from
    // its record (each mark and release of a small struct does) is one load.
    static constexpr int32_t TABULATED_COUNTS = 16;
    struct Offsets {
        size_t idBytes[TABULATED_COUNTS];
        size_t prefixBytes[TABULATED_COUNTS];
    };
    static constexpr Offsets MakeOffsets() {
        Offsets offsets{};
        for (int32_t n = 0; n < TABULATED_COUNTS; ++n) {
            offsets.idBytes[n] = IdBytesOf(n);
            offsets.prefixBytes[n] = PrefixBytesOf(n);
        }
        return offsets;
    }
    static const Offsets OFFSETS;
    static size_t IdBytes(int32_t valueCount) {
        return uint32_t(valueCount) < uint32_t(TABULATED_COUNTS) ? OFFSETS.idBytes[valueCount] : IdBytesOf(valueCount);
    }
    static size_t PrefixBytes(int32_t valueCount) {
        return uint32_t(valueCount) < uint32_t(TABULATED_COUNTS) ? OFFSETS.prefixBytes[valueCount]
                                                                 : PrefixBytesOf(valueCount);
    }
    static size_t Bytes(int32_t valueCount) { return sizeof(MemberBlock) + PrefixBytes(valueCount); }
    // The value slots open the block; the ids follow them, right before the header.
    RValue* Values(int32_t valueCount) {
        return reinterpret_cast<RValue*>(reinterpret_cast<char*>(this) - PrefixBytes(valueCount));
    }
    const RValue* Values(int32_t valueCount) const {
        return reinterpret_cast<const RValue*>(reinterpret_cast<const char*>(this) - PrefixBytes(valueCount));
    }
    int32_t* Ids(int32_t valueCount) {
        return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(this) - IdBytes(valueCount));
    }
    const int32_t* Ids(int32_t valueCount) const {
        return reinterpret_cast<const int32_t*>(reinterpret_cast<const char*>(this) - IdBytes(valueCount));
    }
    // Where the block's memory starts.
    void* Memory(int32_t valueCount) { return Values(valueCount); }
};
inline constexpr MemberBlock::Offsets MemberBlock::OFFSETS = MemberBlock::MakeOffsets();
static_assert(MemberBlock::OFFSETS.prefixBytes[2] == 2 * sizeof(RValue) &&
                  MemberBlock::OFFSETS.prefixBytes[3] == 3 * sizeof(RValue) + 16 &&
                  MemberBlock::OFFSETS.idBytes[8] == 32,
              "the table holds the block's layout");
static_assert(OBJECT_FLAG_BLOCK_SIZE >> OBJECT_FLAG_BLOCK_SIZE_SHIFT < MemberBlock::TABULATED_COUNTS,
              "every block size the flags hold is tabulated");
static_assert(std::is_standard_layout_v<MemberBlock>, "m_members is converted to its block");
static_assert(alignof(MemberBlock) <= 8 && alignof(RValue) <= 8, "the ids keep the header aligned");
static_assert(OBJECT_FLAG_BLOCK_VALUES >> OBJECT_FLAG_BLOCK_VALUES_SHIFT == (1 << MEMBER_BLOCK_MAX_VALUES) - 1,
              "one flag bit per block value");
static_assert(OBJECT_FLAG_BLOCK_SIZE >> OBJECT_FLAG_BLOCK_SIZE_SHIFT >= MEMBER_BLOCK_MAX_VALUES,
              "the block size fits its flag bits");

// One accessor of a runner-defined class: a member whose reads and writes call native routines
// with the compiled script function convention (see Property_Object.h).
using PropertyRoutine = RValue* (*)(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc,
                                    RValue** args);
struct NativeAccessorRow {
    const char* name;
    PropertyRoutine getter;
    PropertyRoutine setter;
};

// The number of set bits of a block's in-use mask (eight bits at most), from a table: without the
// popcount instruction, which the baseline target lacks, the builtin is a library call, and
// counting by hand costs a dozen instructions where marking and release ask it of every struct.
struct BlockBitCountTable {
    uint8_t counts[256];
};
constexpr BlockBitCountTable MakeBlockBitCountTable() {
    BlockBitCountTable table{};
    for (uint32_t bits = 1; bits < 256; ++bits) table.counts[bits] = uint8_t((bits & 1u) + table.counts[bits >> 1]);
    return table;
}
inline constexpr BlockBitCountTable BLOCK_BIT_COUNTS = MakeBlockBitCountTable();
constexpr int32_t BlockBitCount(uint32_t bits) { return BLOCK_BIT_COUNTS.counts[bits & 0xFFu]; }
static_assert(BlockBitCount(0) == 0 && BlockBitCount(0xFF) == 8 && BlockBitCount(0xA5) == 4, "counts eight bits");

class ZKObjectBase {
public:
    // Start values; no table slot yet (ZKObjectBase_New and the class constructors take one).
    ZKObjectBase(int32_t denseCount, int32_t defaultMemberKind);
    // A bare object of the given kind with no members and the unset default kind.
    explicit ZKObjectBase(int32_t objectKind);
    ZKObjectBase(const ZKObjectBase&) = delete;
    ZKObjectBase& operator=(const ZKObjectBase&) = delete;

    // Records of collected objects are not zero-filled before their constructors run (the
    // program's allocation operator clears): every field has its start value from the
    // constructor, and these are the objects a game makes by the million.
    static void* operator new(size_t size);
    static void operator delete(void* p);

    // ---- the ten operations, in slot order ----
    // 0: releases every member, the dense array and the weak-reference list; clears the targets
    // of weak references still listed. Leaves the global table to the derived destructors.
    virtual ~ZKObjectBase();
    // 1: the member for reading: own, else the prototype's own (one level), else a new unset own
    // member. A member holding a property object is read through its getter into temporary
    // (which the caller owns and releases), and temporary is returned instead.
    virtual RValue* GetVarForRead(int32_t id, RValue* temporary);
    // 2: the own member for writing; a new one starts as a copy of the prototype's (one level).
    virtual RValue* GetVarForWrite(int32_t id);
    // 3: traverses the object for the collector; true when it was newly marked.
    virtual bool Mark(uint32_t* bitmap, int32_t bitCount);
    // 4: marks the object alone, once per collection; true only the first time.
    virtual bool MarkSelf(uint32_t* bitmap, int32_t bitCount);
    // 5: marks the prototype and every object or accessor member alone.
    virtual void MarkChildrenShallow(uint32_t* bitmap, int32_t bitCount);
    // 6: main-thread release: pre-free, then the members. It never deletes the object: FreeNow
    // does that for every class, so a new class cannot forget it.
    virtual void Free(bool keepSmallTable);
    // 7: release on the collector thread through its deferred context (never touches string or
    // array counts). Answers true when the context took the record over and deletes it once the
    // main thread has released what the record still holds; ReleaseOnThread deletes the others.
    virtual bool ThreadFree(GCDeferredContext* context);
    // 8: pre-free, run before any object is freed: clears the target of every weak reference to
    // this object and releases the list.
    virtual void DetachWeakRefs();
    // 9: the dispose method: unset, or while the main loop runs a copy of the "@@Dispose@@"
    // member found through the prototype chain.
    virtual void GetDisposeMethod(RValue* result);

    // ---- entry points of compiled constructors (the object may be null: nothing happens) ----
    // Sets the class name (not copied) and marks it set; an object whose name was set this way
    // keeps its first name.
    static void SetClassName(ZKObjectBase* object, const char* name);
    static ZKObjectBase* GetPrototype(ZKObjectBase* object);
    // Stores the prototype as it is (no write barrier: the statics it is given are rooted).
    static void SetPrototype(ZKObjectBase* object, ZKObjectBase* prototype);

    int32_t ObjectKind() const { return m_objectKind; }
    bool IsMethod() const { return m_objectKind == OBJECT_KIND_METHOD; }
    bool HasDenseMembers() const { return m_denseMembers != nullptr; }
    bool CanAddMembers() const { return (m_flags & OBJECT_FLAG_EXTENSIBLE) != 0; }

    // ---- members ----
    // Dense: the array entry (ids outside the array use the table). Table: the slot, added with
    // the default member kind when missing.
    RValue* GetVarSlot(int32_t id);
    // GetVarSlot for an id the caller has just looked for and not found (neither dense nor in
    // the table): the slot is added without a second lookup.
    RValue* AddAbsentVarSlot(int32_t id);
    // The table's slot (table made on demand), added unset when missing.
    RValue* GetMapVarSlot(int32_t id);
    // The table's slot or null (table made on demand; nothing is added).
    RValue* FindMapVarSlot(int32_t id);
    // The own table's slot or null, without making a table. A member in a block that keeps ids is
    // found there; the table's entries are probed only when some member lives outside the block.
    RValue* FindOwnSlot(int32_t id) const {
        if (m_members == nullptr) return nullptr;
        const int32_t valueCount = BlockValueCount();
        if (MemberBlock::HasIds(valueCount)) {
            const uint32_t inUse = BlockValuesInUse();
            const int32_t* ids = Block()->Ids(valueCount);
            for (uint32_t bits = inUse; bits != 0; bits &= bits - 1) {
                const int32_t index = __builtin_ctz(bits);
                if (ids[index] == id) return &Block()->Values(valueCount)[index];
            }
            if (m_members->Count() == BlockBitCount(inUse)) return nullptr;
        }
        return m_members->FindValue(id, nullptr);
    }
    // The name's id (registered when new), then GetVarSlot.
    RValue* GetOrAddVarByName(const char* name);
    // Null when the name is unknown; otherwise GetVarSlot, which adds the member.
    RValue* FindVarByName(const char* name);
    // True when the object has a table, the name is known and the member is not unset.
    bool HasVariable(const char* name) const;
    // Makes an empty member table of 8 slots when the object has none.
    void InitVariableMap();
    // Makes the member table (or remakes an empty one that is too small) large enough to take
    // count new members without growing; a table for one or two members gets 4 slots.
    void ReserveMembers(int32_t count);
    // The first members of an object that has none, added as ReserveMembers(count) and then
    // AddAbsentVarSlot for each id in order would add them, in one go: the first of them take
    // the block's value slots in order (unset, with the default kind), their ids and their table
    // entries. Answers how many went into the block: the caller adds the rest one by one, in
    // order. The ids must be distinct and of no member the object could have. 0 when the object
    // has members already (nothing is done then).
    int32_t AddFirstBlockMembers(const int32_t* ids, int32_t count);
    // The member table's block (null without a table).
    MemberBlock* Block() const { return reinterpret_cast<MemberBlock*>(m_members); }
    // Bits of the block's value slots that members hold.
    uint32_t BlockValuesInUse() const {
        return uint32_t(m_flags & OBJECT_FLAG_BLOCK_VALUES) >> OBJECT_FLAG_BLOCK_VALUES_SHIFT;
    }
    // How many value slots the block has (0 without a block).
    int32_t BlockValueCount() const {
        return m_members == nullptr ? 0 : (m_flags & OBJECT_FLAG_BLOCK_SIZE) >> OBJECT_FLAG_BLOCK_SIZE_SHIFT;
    }
    // True when the slot is one of the block's own (not from the value pool).
    bool IsBlockValue(const RValue* slot) const {
        if (m_members == nullptr) return false;
        const int32_t valueCount = BlockValueCount();
        const uintptr_t offset =
            reinterpret_cast<uintptr_t>(slot) - reinterpret_cast<uintptr_t>(Block()->Values(valueCount));
        return offset < uintptr_t(valueCount) * sizeof(RValue);
    }
    // The block's value slots (BlockValueCount of them).
    RValue* BlockValues() const { return Block()->Values(BlockValueCount()); }
    // The script write of a variable (whole with ARRAY_INDEX_WHOLE, else at an array index), with
    // built-in setters, inherited accessors and the rollback guard; false only when an instance
    // built-in refuses. Defined with the variable accessors (Variable_Access.h).
    bool SetVariable(int32_t id, int32_t arrayIndex, const RValue* value);

    // Add helpers: only on extensible objects. The member is found or added by name, its old
    // value released, the new one stored with the given member flags.
    void AddString(const char* name, const char* text, uint32_t memberFlags);
    void AddValue(const char* name, const RValue* value, uint32_t memberFlags);
    void AddInt(const char* name, int32_t value, uint32_t memberFlags);  // stored as a real
    void AddReal(const char* name, double value, uint32_t memberFlags);
    void AddObject(const char* name, ZKObjectBase* object, uint32_t memberFlags);
    void AddPtr(const char* name, void* pointer, uint32_t memberFlags);
    void AddInt64(const char* name, int64_t value, uint32_t memberFlags);
    void AddBool(const char* name, int32_t value, uint32_t memberFlags);  // low byte: 0.0 or 1.0
    // On any object: the member of that id (GetVarSlot) released, then holding the object with the
    // given member flags; applies the write barrier.
    void SetObjectMember(int32_t id, ZKObjectBase* object, uint32_t memberFlags);

    // ---- weak references ----
    void AddWeakRef(CWeakRef* weakRef);
    // Removes one entry (the last entry takes its place); false when it is not listed.
    bool RemoveWeakRef(CWeakRef* weakRef);

    // Releases the dense array and every table member. With a context (the collector thread)
    // strings and arrays are left for the main thread. The table is freed, except that with
    // keepSmallTable a table of 8 slots or fewer is kept, empty. The prototype becomes null.
    void ReleaseVariables(bool keepSmallTable, GCDeferredContext* context);
    // Releases the object on the main thread: recycled kinds (struct, accessor pair, property
    // object) go to the free list of their kind; every other kind is deleted.
    // A plain struct's "dispose" method (Object_GetReleaseDisposeMethod) runs first, once, while
    // the object is still whole; a script exception it throws goes to the caller and leaves the
    // object to the collector.
    void FreeNow(bool keepSmallTable);
    // FreeNow without the dispose call: the collector's sweep, whose finalisation has run every
    // dispose method already, and which never runs script code.
    void ReleaseNow(bool keepSmallTable);
    // Releases a swept object through a deferred context (slot 7: the release thread's, or the
    // main-thread sweep's for arrays), then ends it: a recycled kind is reset and answered true for
    // the caller to keep for reuse; every other object is deleted, here or (an array whose
    // elements wait on the context) by the context later. With FreeNow the only places a
    // collected object is deleted.
    bool ReleaseOnThread(GCDeferredContext* context);

    // Puts the object on the collector's mark list, unless it is queued or marked already, or
    // (not forced) its generation is above the traversal limit. Inline: marking asks it of every
    // reference it walks, and most are answered by the first tests.
    void AddToMarkList(bool forced) {
        if ((m_flags & OBJECT_FLAG_MARK_QUEUED) != 0) return;
        if (m_lastMark >= GC_CollectionNumber()) return;
        if (!forced && m_generation > GC_MarkState().traversalLimit) return;
        m_flags |= OBJECT_FLAG_MARK_QUEUED;
        GCMarkList_Append(this, forced);
    }

    // Makes this object an instance of a runner-defined script class: extensible, plain hooks,
    // the class name, and the class's prototype (made once and stored in *prototypeVariable: a
    // struct with "toString" and one property object per accessor row).
    void InitNativeClass(ZKObjectBase** prototypeVariable, const char* className, const char* prototypeName,
                         const NativeAccessorRow* rows, int32_t rowCount);

    // ---- the record ----
    // What marking, queueing and the write barrier read comes first: with the virtual table
    // pointer it fills the first 64 bytes, so the collector touches fewer cache lines per object.
    MemberTable* m_members = nullptr;     // made on first use
    ZKObjectBase* m_prototype = nullptr;  // member reads fall back to it
    RValue* m_denseMembers = nullptr;     // m_denseCount entries when made with dense members
    int32_t m_flags = OBJECT_FLAG_EXTENSIBLE;
    int32_t m_lastMark = 0;         // collection number of the last mark
    int32_t m_generation = 0;       // 0 youngest .. 4
    int32_t m_slot = -1;            // index in the global object table
    int32_t m_objectKind = OBJECT_KIND_STRUCT;
    uint32_t m_referencedSets = 0;  // collector: bit g is set while in generation g's referenced set
    int32_t m_denseCount;
    int32_t m_weakRefCount = 0;
    CWeakRef** m_weakRefs = nullptr;     // the weak references that refer to this object; null when none
    // Free-list link. The lists are only ever taken from the front, so no back link is kept: a
    // struct record stays within 128 bytes, the pool class of its size.
    ZKObjectBase* m_next = nullptr;
    const char* m_className = nullptr;   // not owned
    ObjectGetOwnPropertyHook m_getOwnProperty = nullptr;
    ObjectDeleteHook m_deleteProperty = nullptr;
    ObjectDefineHook m_defineProperty = nullptr;
    int32_t m_denseCapacity;
    int32_t m_birthCollection;    // collection number when made
    int32_t m_defaultMemberKind;  // kind word of new members
    // Changes whenever the object is made or recycled, or gains or loses a member, to a number no
    // object had before (Object_NextMemberVersion): a member slot found in the object is still that
    // member's while the version is the one it was found under.
    uint32_t m_memberVersion;

    // Takes a table slot and records the birth generation and collection.
    void TakeTableSlot();
    // Frees the member block; with valuesDeferred, the context frees it once the main thread has
    // released the values that wait in it.
    void DeleteMemberBlock(GCDeferredContext* context, bool valuesDeferred);

private:
    void ClearWeakRefTargets();
    void NoteSlotsReleased(GCDeferredContext* context);
    void ReleaseDenseMembers(GCDeferredContext* context);
    // True when a value of the block waits in the context for the main thread.
    bool ReleaseTableMembers(GCDeferredContext* context);
    RValue* AddMemberSlot(const char* name);
    // An unset slot for the new member id: a free slot of the block (which notes the id), else
    // one of the value pool.
    RValue* TakeValueSlot(int32_t id);
    // Makes the block with a table of that capacity (the object has none).
    void MakeMemberBlock(int32_t capacity, int32_t valueCount);
};

// The virtual-table pointer every record whose class is ZKObjectBase itself begins with (the
// Itanium C++ ABI's first word), taken from the first such record made; null until then.
extern const void* g_plainRecordVtable;
// True when the object's class is ZKObjectBase itself, not a class derived from it: the typeid
// test in one comparison of its first word once a plain record has been made.
inline bool ZKObjectBase_IsPlainRecord(const ZKObjectBase* object) {
    const void* vtable;
    std::memcpy(&vtable, static_cast<const void*>(object), sizeof vtable);
    if (g_plainRecordVtable != nullptr) return vtable == g_plainRecordVtable;
    return typeid(*object) == typeid(ZKObjectBase);
}

// GC_WriteBarrier with its commonest answer inline: outside marking, storing an object no younger
// than its container records nothing.
inline void Object_WriteBarrier(ZKObjectBase* container, ZKObjectBase* object) {
    if (container == nullptr || object == nullptr) return;
    if (!GC_Marking() && object->m_generation >= container->m_generation) return;
    GC_WriteBarrier(container, object);
}

// ---- creation and recycling ----

// A struct (0), accessor pair (2) or property object (4): from the free list of its kind when it
// holds one, else new; with dense set the object gets a dense array of denseCount entries whose
// kind words hold the default kind (a default of undefined leaves them real 0). Takes a table slot.
// The instance kind (1) is refused: only the instance class carries it, and the object becomes a
// struct.
ZKObjectBase* ZKObjectBase_New(int32_t denseCount, int32_t defaultMemberKind, int32_t objectKind, bool dense);
// ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false), the struct every literal and
// script object starts as, without the general case's tests.
ZKObjectBase* ZKObjectBase_NewStruct();
// A locals struct of slotCount members (no dense array), class name "Locals".
ZKObjectBase* Locals_Create(int32_t slotCount);
// Struct, accessor pair and property object: released records wait on a free list of their kind.
bool ObjectKind_IsRecycled(int32_t objectKind);
// Pushes an object on the front of the main free list of its kind.
void ObjectFreeList_Push(ZKObjectBase* object);
// Puts a chain (linked through m_next, head to tail) in front of the main free list of a kind.
void ObjectFreeList_Splice(int32_t objectKind, ZKObjectBase* head, ZKObjectBase* tail);
int32_t ObjectFreeList_Count(int32_t objectKind);
// Deletes every object waiting on the free lists and empties them (game end).
void ObjectFreeLists_Clear();

// ---- members through the prototype chain ----

// The member of that id on the object or the nearest prototype that has it (nothing is added);
// null when none has it.
RValue* Object_FindMemberInChain(ZKObjectBase* object, int32_t id);
// True when Object_FindMemberInChain would find a member for any of the count ids: one walk of
// the chain for all the members of a literal.
bool Object_ChainHasMemberOf(ZKObjectBase* object, const int32_t* ids, int32_t count);

// The "dispose" member (own or inherited) that a plain struct without dense members runs when it
// is released: a copy of it when it holds a method, else unset.
void Object_GetReleaseDisposeMethod(ZKObjectBase* object, RValue* result);
// False when no object can have a dispose method of either kind now: neither member name is known
// (or, for "@@Dispose@@", the main loop is not running). The collector asks once per sweep
// instead of asking every unreachable object.
bool Object_DisposeMethodsPossible();
// Calls a dispose method with the object as self and no arguments; false when nothing ran.
bool Object_CallDisposeMethod(ZKObjectBase* self, const RValue* method);

// Reads the object's "toString" member (own or inherited) and, when it is a method, calls it with
// no arguments; true with the call's result in result, false when the member is not a method.
bool Object_CallToString(ZKObjectBase* object, RValue* result);
