/*
 * Turns the bytes of a saved rollback state back into live instances, variables, arrays, objects
 * and animation curves. The same code runs as a check pass, which parses and validates but writes
 * nothing to the game, or as an apply pass, which stores what it reads. ReadInstance takes the
 * fixed fields and then the variables; each value goes through ReadValueInto, which recurses into
 * arrays, objects and methods. Both passes share the cursor's position, the nesting depth and a
 * table of numbered objects for later references. After the last instance is applied,
 * ResolvePendingInstances must run to fill references to instances that did not exist yet.
 */
#include "runner/rollback/state/Rollback_State_Internal.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/instances/objects/Object_Names.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sequences/AnimCurve.h"

namespace {

// The fewest bytes an entry can take, for telling a count the rest of the block cannot hold.
constexpr size_t SMALLEST_VALUE = 4;                     // a kind word alone
constexpr size_t SMALLEST_VARIABLE = 4 + SMALLEST_VALUE;  // an id and a value
constexpr size_t CHANNEL_BODY_MINIMUM = 1 + 3 * 4;        // an empty name and three counts
constexpr size_t POINT_BODY = 6 * 4;
constexpr size_t REAL_VALUE = 4 + 8;                     // a kind word and an f64
constexpr size_t REAL_VARIABLE = 4 + REAL_VALUE;

// The real at a value's kind word (whose upper bits may hold anything), or false for any other
// kind. The caller has made sure that a real's bytes are there.
bool TakeReal(const uint8_t* kindAt, double* real) {
    // The kind word and the f64 are copied out with memcpy because values follow text of arbitrary
    // length, so their addresses need not be aligned.
    uint32_t kindWord;
    std::memcpy(&kindWord, kindAt, 4);
    if ((kindWord & KIND_MASK) != VALUE_REAL) return false;
    std::memcpy(real, kindAt + 4, 8);
    return true;
}

// A member the instance gained after the state was saved did not exist then: the restored
// instance must not keep it (a script that tests for the member would see a later frame's value).
void RemoveMembersNotRead(CInstance* instance, std::vector<int32_t>& readIds) {
    const MemberTable* table = instance->m_members;
    // With distinct ids, a table no larger than the list of ids read has nothing extra, which
    // spares the sort for an instance whose members are unchanged. With 5 members and 3 ids read,
    // two are stale and the search below finds them.
    if (table == nullptr || table->Count() <= int32_t(readIds.size())) return;
    std::sort(readIds.begin(), readIds.end());
    // Stale ids are collected first and removed afterwards, so the table does not change while it
    // is being iterated.
    std::vector<int32_t> stale;
    for (const auto& element : *table)
        if (!std::binary_search(readIds.begin(), readIds.end(), element.k)) stale.push_back(element.k);
    for (const int32_t id : stale) Object_RemoveMember(instance, id);
}

// Stores a real over what the slot held, which is released afterwards (a real holds nothing).
void PutReal(RValue* slot, const uint8_t* kindAt, double real) {
    // The old value is kept aside until the slot holds the real, so the slot does not refer to
    // something already released. The kind word is copied whole, which keeps its upper bits.
    RValue previous = *slot;
    slot->val = real;
    slot->flags = 0;
    std::memcpy(&slot->kind, kindAt, 4);
    if (RValue_Kind(&previous) != VALUE_REAL) RValue_Free(&previous);
}

// The runner's value kinds that the format does not carry: the writer saves their kind word
// alone (and says so), and they read back as undefined.
bool UnsaveableKind(uint32_t kind) {
    return kind == VALUE_VEC3 || kind == VALUE_VEC4 || kind == VALUE_VEC44 || kind == VALUE_ACCESSOR ||
           kind == VALUE_ITERATOR || kind == VALUE_UNSET;
}

// An instance marked deleted counts as absent, the same as an id nobody holds, so both give null.
CInstance* LiveInstance(int32_t id) {
    CInstance* instance = Instance_FindById(id);
    return instance != nullptr && (instance->m_instanceFlags & INSTANCE_MARKED_DELETED) == 0 ? instance : nullptr;
}

// Holds one more level of nesting for the extent of a scope.
struct Nesting {
    explicit Nesting(int32_t& depth) : depth(depth) { ++depth; }
    // Done in the destructor so that the early returns of a failed read also give the level back.
    ~Nesting() { --depth; }
    int32_t& depth;
};

}  // namespace

// An empty mapping means that instance references hold plain ids; otherwise they hold positions in
// this list, which ReadValueInto turns back into ids.
StateReader::StateReader(Pass pass, std::vector<int32_t> mapping) : m_pass(pass), m_mapping(std::move(mapping)) {}

StateReader::~StateReader() {
    for (RValue& v : m_discarded) RValue_Free(&v);
}

// Keeps only the first error, the one nearest the cause. The result is false in both cases, so a
// caller can return it directly, and the text is cut to what the buffer holds.
bool StateReader::Refuse(const char* format, ...) {
    if (!m_error.empty()) return false;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_error = text;
    return false;
}

bool StateReader::Cut(const StateCursor& in) {
    return Refuse("Rollback state ends early at byte %zu (malformed input?).", in.Position());
}

// For trouble that does not stop the read. Only the apply pass records it, since a check pass over
// the same bytes would otherwise report everything twice.
void StateReader::Report(const char* format, ...) {
    if (!Applying()) return;
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_reports.emplace_back(text);
}

bool StateReader::ReadCount(StateCursor& in, int32_t* count, size_t smallestEntry, const char* what) {
    // The position is taken before the count is read, so that an error names the byte where the
    // count itself stands.
    const size_t at = in.Position();
    if (!in.S32(count)) return Cut(in);
    return CheckCount(in, *count, smallestEntry, what, at);
}

// Stops a damaged count before anything is allocated or looped over for it. With 20 bytes left and
// 8 per entry, 20 / 8 allows 2 entries, so a count of 3 is refused; zero passes and a negative
// count does not. Dividing the remaining bytes, rather than multiplying the count, leaves no
// product that could overflow.
bool StateReader::CheckCount(const StateCursor& in, int32_t count, size_t smallestEntry, const char* what, size_t at) {
    if (count >= 0 && size_t(count) <= in.Remaining() / smallestEntry) return true;
    return Refuse("Rollback state claims %d %s at byte %zu, more than its remaining %zu bytes hold (malformed input?).",
                  count, what, at, in.Remaining());
}

// A place for values that must be parsed but have no home, such as the elements of an array that
// could not grow. The check pass writes nothing, so one shared slot does. The apply pass keeps
// each value until the reader is destroyed, because a later reference by number may still name
// something inside it.
RValue* StateReader::DiscardSlot() {
    if (!Applying()) return &m_scratch;
    return &m_discarded.emplace_back(RValue_MakeUndefined());
}

// Runs in both passes: the check pass records a null object, but the family still lets ReadEarlier
// validate references. Numbers that arrive as 0, 1, 5 put the first two in m_dense and 5 in
// m_sparse. If m_dense later reaches size 5 and 5 is defined again, it is appended there and hides
// the older entry.
void StateReader::Number(int32_t number, ZKObjectBase* object, Family family) {
    // A number defined again names its newest object. Every number below m_dense's size has been
    // defined there, so a lookup finds the newest definition by looking there first.
    if (number >= 0 && size_t(number) < m_dense.size())
        m_dense[size_t(number)] = Numbered{object, family};
    else if (number >= 0 && size_t(number) == m_dense.size())
        m_dense.push_back(Numbered{object, family});
    else
        m_sparse.Insert(number, Numbered{object, family});
}

// Null means that the number was not defined. An entry whose object is null is a different case:
// the number is known, but this is the check pass or the object could not be made.
const StateReader::Numbered* StateReader::FindNumbered(int32_t number) const {
    if (number >= 0 && size_t(number) < m_dense.size()) return &m_dense[size_t(number)];
    const auto* entry = m_sparse.Find(number);
    return entry != nullptr ? &entry->v : nullptr;
}

// Releases nothing, so the slot must not own a value when this is called; ReadValueOver sees to
// that by emptying it first. The write barrier tells the collector that the parent now refers to
// the object. A null object is stored as a null reference.
void StateReader::Store(ZKObjectBase* parent, RValue* slot, ZKObjectBase* object, uint32_t kindWord) {
    if (!Applying()) return;
    slot->v64 = 0;
    slot->pObj = object;
    slot->flags = 0;
    slot->kind = kindWord;
    GC_WriteBarrier(parent, object);
}

// ---- instances ----

bool StateReader::ReadInstance(StateCursor& in, CInstance* instance, InstanceBinding binding) {
    InstanceFields fields;
    if (!StateFields_Read(in, &fields)) return Cut(in);
    // The check pass walks the variables with no object to write to, so the cursor still ends at
    // the start of the next record.
    if (!Applying()) return ReadVariables(in, instance, nullptr);
    InstanceFields_Apply(instance, fields, StateRecord_Layout(), StateRecord_Rules(binding));
    // The id list is a member reused from one instance to the next, so it has to be emptied here,
    // or ids of the previous instance would protect stale members of this one.
    m_instanceIds.clear();
    if (!ReadVariables(in, instance, instance, &m_instanceIds)) return false;
    RemoveMembersNotRead(instance, m_instanceIds);
    return true;
}

// A null object means parse only: the check pass passes one, and so does the apply pass for an
// object that could not be made. self is the instance whose record is being read and is handed
// down for values that refer to it.
bool StateReader::ReadVariables(StateCursor& in, CInstance* self, ZKObjectBase* object, std::vector<int32_t>* readIds) {
    int32_t count;
    if (!ReadCount(in, &count, SMALLEST_VARIABLE, "variables")) return false;
    // The object stays a root while its values are made.
    GCTempRootScope root(object);
    for (int32_t i = 0; i < count; ++i) {
        // Most entries are an id and a real: taken whole, without the general path.
        if (in.Remaining() >= REAL_VARIABLE) {
            const uint8_t* at = in.Here();
            double real;
            if (TakeReal(at + 4, &real)) {
                // The whole entry is 16 bytes: the id at 0, the kind word at 4 and the f64 at 8.
                // If the value is not a real, nothing has been consumed and the general path
                // starts again at the id.
                in.Skip(REAL_VARIABLE);
                if (object != nullptr) {
                    int32_t id;
                    std::memcpy(&id, at, 4);
                    PutReal(object->GetVarSlot(id), at + 4, real);
                    if (readIds != nullptr) readIds->push_back(id);
                }
                continue;
            }
        }
        // Also reached by entries near the end of the block: an undefined value takes only 8 bytes
        // with its id, too few for the test above.
        int32_t id;
        if (!in.S32(&id)) return Cut(in);
        if (readIds != nullptr) readIds->push_back(id);
        const bool read = object != nullptr ? ReadValueOver(in, self, object, object->GetVarSlot(id))
                                            : ReadValue(in, self, object, DiscardSlot());
        if (!read) return false;
    }
    return true;
}

// ---- values ----

bool StateReader::ReadValue(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot) {
    // The slot is overwritten without a release, so it must hold nothing that needs one. A slot
    // with an old value goes through ReadValueOver.
    return ReadValueInto(in, self, parent, slot, nullptr);
}

bool StateReader::ReadValueOver(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot) {
    // The old value moves out before the read, so that ReadText and ReadArray can take over its
    // string or array. Whichever does so leaves previous undefined, and the release below then has
    // nothing to drop; otherwise it frees the old value, even when the read failed.
    RValue previous = *slot;
    *slot = RValue_MakeUndefined();
    const bool read = ReadValueInto(in, self, parent, slot, &previous);
    RValue_Free(&previous);
    return read;
}

bool StateReader::ReadText(StateCursor& in, RValue* slot, uint32_t kindWord, RValue* previous) {
    const size_t start = in.Position();
    const char* text = in.Text();
    if (text == nullptr) return Cut(in);
    if (!Applying()) return true;
    // The cursor has moved past the text and its terminator. For "abc" starting at byte 10 it
    // stands at 14, and 14 - 10 - 1 gives 3.
    const size_t length = in.Position() - start - 1;
    // Strings cannot change: the old record of the same text is the same value.
    if (previous != nullptr && RValue_Kind(previous) == VALUE_STRING && previous->pRefString != nullptr) {
        const RefString* record = previous->pRefString;
        if (record->text != nullptr && record->Length() == length && std::memcmp(record->text, text, length) == 0) {
            // The slot takes over the reference that previous held, so the count stays as it is;
            // previous must then be emptied, or its release would drop a reference the slot now
            // relies on.
            slot->v64 = 0;
            slot->pRefString = previous->pRefString;
            slot->flags = 0;
            slot->kind = kindWord;
            *previous = RValue_MakeUndefined();
            return true;
        }
    }
    RValue_InitString(slot, text);
    // Initialising the string sets a kind of its own, so the saved word goes in afterwards to
    // bring back its upper bits.
    slot->kind = kindWord;
    return true;
}

bool StateReader::ReadValueInto(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot,
                                RValue* previous) {
    uint32_t kindWord;
    if (!in.U32(&kindWord)) return Cut(in);
    // Only the masked bits choose how the value is read; the full word is what gets stored.
    const uint32_t kind = kindWord & KIND_MASK;
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = kindWord;
    // Most values are reals: a branch the processor predicts before the jump table of the rest.
    if (kind == VALUE_REAL) {
        if (!in.F64(&v.val)) return Cut(in);
        if (Applying()) *slot = v;
        return true;
    }
    switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL:
            if (!in.F64(&v.val)) return Cut(in);
            break;
        case VALUE_STRING: return ReadText(in, slot, kindWord, previous);
        case VALUE_ARRAY: return ReadArray(in, self, parent, slot, kindWord, previous);
        case VALUE_PTR:
        case VALUE_INT64:
            if (!in.U64(reinterpret_cast<uint64_t*>(&v.v64))) return Cut(in);
            break;
        // These have no bytes after the kind word.
        case VALUE_UNDEFINED:
        case VALUE_NULL: break;
        case VALUE_OBJECT: return ReadObject(in, self, parent, slot, kindWord);
        case VALUE_INT32:
            if (!in.S32(&v.v32)) return Cut(in);
            break;
        case VALUE_REF: {
            int32_t stored;
            if (!in.S32(&stored)) return Cut(in);
            int32_t id = stored;
            // With a mapping, the stored number is a position in the saved id list: for a list of
            // 100005, 100009 a stored 1 becomes 100009. The position is checked before it is used
            // as an index, so a stored 2 would be refused here.
            if (!m_mapping.empty()) {
                if (stored < 0 || stored >= int32_t(m_mapping.size()))
                    return Refuse("Instance mapping is enabled but we tried to deserialise an out of range index. %d is "
                                  "not in [0, %d].",
                                  stored, int32_t(m_mapping.size()));
                id = m_mapping[size_t(stored)];
            }
            v = Instance_RefValue(id);
            // Building the reference replaced the whole value, so the saved kind word is put back
            // over it.
            v.kind = kindWord;
            break;
        }
        default:
            // A kind the writer is known to save as a bare word can be skipped with a report. For
            // any other kind the size of what follows is unknown, so the cursor could not find the
            // next value and the read has to stop.
            if (!UnsaveableKind(kind)) return Refuse("Invalid RValue in deserialisation.");
            Report("Invalid RValue in deserialisation.");
            v = RValue_MakeUndefined();
            break;
    }
    if (Applying()) *slot = v;
    return true;
}

namespace {

// The old array of a slot when no other value holds it (the count says so) and it may change.
RefDynamicArrayOfRValue* ReusableArray(RValue* previous) {
    if (previous == nullptr || RValue_Kind(previous) != VALUE_ARRAY) return nullptr;
    RefDynamicArrayOfRValue* array = previous->pArray;
    // A count of 1 is the slot's own. With more holders, refilling the array in place would change
    // it for values elsewhere that are not being restored.
    if (array == nullptr || array->refCount != 1 || array->IsImmutable()) return nullptr;
    // The slot's count passes to the restored value.
    *previous = RValue_MakeUndefined();
    // As a new array: the first scope to take it owns it.
    array->owner = nullptr;
    return array;
}

}  // namespace

// Reads a header byte, a number if the array is new and numbered, the length and then the
// elements. The depth limit bounds the recursion, since an element may itself be an array or
// object. Only an old array that this slot alone holds is refilled in place; otherwise a new one
// is made.
bool StateReader::ReadArray(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot, uint32_t kindWord,
                            RValue* previous) {
    if (m_depth >= STATE_MAX_DEPTH)
        return Refuse("Rollback state nests values deeper than %d levels (malformed input?).", STATE_MAX_DEPTH);
    uint8_t header;
    if (!in.U8(&header)) return Cut(in);
    RefDynamicArrayOfRValue* array = nullptr;
    RefDynamicArrayOfRValue* reused = nullptr;
    switch (ReferenceKind(header)) {
        case ReferenceKind::NEW: {
            int32_t number;
            if (!in.S32(&number)) return Cut(in);
            if (Applying()) array = (reused = ReusableArray(previous)) != nullptr ? reused : Array_Create();
            // Numbered before its elements are read, so that an element referring back to this
            // same array finds it.
            Number(number, array, Family::Array);
            break;
        }
        case ReferenceKind::EARLIER: return ReadEarlier(in, parent, slot, Family::Array, kindWord);
        case ReferenceKind::SELF: return Refuse("Invalid ReferenceKind %d for an array (malformed input?).", header);
        case ReferenceKind::UNNUMBERED:
            if (Applying()) array = (reused = ReusableArray(previous)) != nullptr ? reused : Array_Create();
            break;
        default: return Refuse("Invalid ReferenceKind %d (malformed input?).", header);
    }
    Store(parent, slot, array, kindWord);
    int32_t length;
    if (!ReadCount(in, &length, SMALLEST_VALUE, "array elements")) return false;
    if (length > ARRAY_MAX_LENGTH) return Refuse("Rollback state holds an array of %d elements (malformed input?).", length);
    // Drops the old tail before the rest is read over in place: an array that had 10 elements and
    // was saved with 4 loses its last six here.
    if (reused != nullptr) Array_Shrink(reused, length);
    // False in the check pass and when the array cannot grow. The elements are then still parsed,
    // into discard slots, so that the cursor reaches whatever follows the array.
    const bool filling = array != nullptr && Array_Grow(array, length);
    // An old array that could not be refilled is emptied, so its later-frame values do not pass
    // for restored ones.
    if (reused != nullptr && !filling) Array_Shrink(reused, 0);
    Nesting nesting(m_depth);
    for (int32_t i = 0; i < length; ++i) {
        if (in.Remaining() >= REAL_VALUE) {
            const uint8_t* at = in.Here();
            double real;
            if (TakeReal(at, &real)) {
                in.Skip(REAL_VALUE);
                if (filling) PutReal(array->ElementAt(i), at, real);
                continue;
            }
        }
        // A new array's grown elements are the real 0, with nothing to release; a reused one's
        // hold its old values.
        const bool read = !filling          ? ReadValue(in, self, array, DiscardSlot())
                          : reused != nullptr ? ReadValueOver(in, self, array, array->ElementAt(i))
                                              : ReadValue(in, self, array, array->ElementAt(i));
        if (!read) return false;
    }
    return true;
}

// Resolves a reference to something read earlier, so values that shared one array or object when
// saved share one again.
bool StateReader::ReadEarlier(StateCursor& in, ZKObjectBase* parent, RValue* slot, Family family, uint32_t kindWord) {
    int32_t number;
    if (!in.S32(&number)) return Cut(in);
    const Numbered* entry = FindNumbered(number);
    if (entry == nullptr) return Refuse("RefID %d has no object (malformed input?).", number);
    // The family has to match because the object is cast to an array below, and because the slot's
    // kind word states which of the two it holds.
    if (entry->family != family)
        return Refuse("RefID %d names %s where %s belongs (malformed input?).", number,
                      entry->family == Family::Array ? "an array" : "an object",
                      family == Family::Array ? "an array" : "an object");
    ZKObjectBase* object = entry->object;
    // One more value holds the array now.
    if (family == Family::Array && object != nullptr) static_cast<RefDynamicArrayOfRValue*>(object)->IncRef();
    Store(parent, slot, object, kindWord);
    return true;
}

// ---- objects ----

ZKObjectBase* StateReader::Make(int32_t objectKind) {
    // Called only in the apply pass. A null result does not end the read: the callers go on with a
    // null object, and its body and variables are parsed without being kept.
    switch (objectKind) {
        case OBJECT_KIND_STRUCT: {
            RValue made;
            RValue_CreateStruct(&made);
            Struct_InitPlainObject(&made);
            made.pObj->m_className = "___struct___";
            return made.pObj;
        }
        // Listed under a new id, and gone from the table once no restored value holds it.
        case OBJECT_KIND_ANIMCURVE: return AnimCurveManager_CreateHeld();
        case OBJECT_KIND_ANIMCURVE_CHANNEL: return new CAnimCurveChannel();
        case OBJECT_KIND_CURVE_POINT: return new CCurvePoint();
        default: Report("No idea how to create OBJECT_KIND=%d.", objectKind); return nullptr;
    }
}

// Reads an empty flag, the object kind and, except for instances, a reference header; then a new
// object's number, its body and its variables. Instances and methods branch off to readers of
// their own because their layouts differ.
bool StateReader::ReadObject(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot, uint32_t kindWord) {
    int32_t empty;
    if (!in.S32(&empty)) return Cut(in);
    // The slot becomes a null reference of the right kind before anything else is known.
    // ReadInstanceObject fills in only the pointer and ReadMethod takes the kind word back from
    // the slot, so both depend on this step.
    Store(parent, slot, nullptr, kindWord);
    if (empty != 0) return true;
    int32_t objectKind;
    if (!in.S32(&objectKind)) return Cut(in);
    if (objectKind < 0 || objectKind >= OBJECT_KIND_COUNT) return Refuse("No idea how to create OBJECT_KIND=%d.", objectKind);
    // Tested ahead of the depth limit: an instance is saved as a reference without contents, so it
    // adds no nesting.
    if (objectKind == OBJECT_KIND_INSTANCE) return ReadInstanceObject(in, self, parent, slot);
    if (m_depth >= STATE_MAX_DEPTH)
        return Refuse("Rollback state nests values deeper than %d levels (malformed input?).", STATE_MAX_DEPTH);

    uint8_t header;
    if (!in.U8(&header)) return Cut(in);
    ZKObjectBase* object = nullptr;
    switch (ReferenceKind(header)) {
        case ReferenceKind::NEW: {
            int32_t number;
            if (!in.S32(&number)) return Cut(in);
            // A method is made from its function index, which comes after the number, so
            // ReadMethod creates and numbers it itself.
            if (objectKind == OBJECT_KIND_METHOD) return ReadMethod(in, self, parent, slot, number);
            if (Applying()) object = Make(objectKind);
            // Numbered and stored before the body and variables are read, so that a struct holding
            // itself resolves to the same object.
            Number(number, object, Family::Object);
            break;
        }
        case ReferenceKind::EARLIER: return ReadEarlier(in, parent, slot, Family::Object, kindWord);
        // The object is the instance whose record is being read; it has no number and no body
        // here.
        case ReferenceKind::SELF: Store(parent, slot, self, kindWord); return true;
        case ReferenceKind::UNNUMBERED:
            // The writer numbers every method it writes.
            if (objectKind == OBJECT_KIND_METHOD)
                return Refuse("Invalid ReferenceKind %d for a method (malformed input?).", header);
            if (Applying()) object = Make(objectKind);
            break;
        default: return Refuse("Invalid ReferenceKind %d (malformed input?).", header);
    }
    Store(parent, slot, object, kindWord);
    Nesting nesting(m_depth);
    return ReadBody(in, objectKind, object) && ReadVariables(in, self, object);
}

// The id stored here is a plain instance id and does not go through the mapping, unlike the number
// of a VALUE_REF. An id of -1 stands for the instance being read.
bool StateReader::ReadInstanceObject(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot) {
    int32_t id, objectIndex;
    if (!in.S32(&id) || !in.S32(&objectIndex)) return Cut(in);
    if (!Applying()) return true;
    if (id == -1) {
        slot->pObj = self;
        GC_WriteBarrier(parent, self);
        return true;
    }
    CInstance* found = LiveInstance(id);
    slot->pObj = found;
    GC_WriteBarrier(parent, found);
    // It may be one that the restore has still to make.
    if (found == nullptr) m_pending.push_back({slot, parent, id, objectIndex});
    return true;
}

// Reads the function index, a flag for a bound self, that self if there is one, and the method's
// own variables. When no method can be made, the rest is still parsed to keep the cursor in step,
// and the slot keeps the null reference ReadObject gave it.
bool StateReader::ReadMethod(StateCursor& in, CInstance* self, ZKObjectBase* parent, RValue* slot, int32_t number) {
    int32_t functionIndex, hasSelf;
    if (!in.S32(&functionIndex)) return Cut(in);
    CScriptRef* method = nullptr;
    if (Applying()) {
        RValue made = RValue_MakeUndefined();
        // An index that names no function (it had none when saved) gives no method.
        if (Method_CreateFromId(&made, functionIndex)) method = Method_FromValue(&made);
        if (method != nullptr) Store(parent, slot, method, slot->kind);
    }
    // Numbered before the bound self is read, so a self that refers back to the method finds it.
    Number(number, method, Family::Object);
    if (!in.S32(&hasSelf)) return Cut(in);
    Nesting nesting(m_depth);
    if (hasSelf != 0) {
        // The kind is only peeked at, because ReadValue reads the same word again as the start of
        // the value.
        uint32_t selfKind;
        if (!in.PeekU32(&selfKind)) return Cut(in);
        if ((selfKind & KIND_MASK) != VALUE_OBJECT)
            return Refuse("Method bound to a value of kind %u (malformed input?).", selfKind & KIND_MASK);
        RValue* bound = method != nullptr ? &method->m_boundSelf : DiscardSlot();
        // Unset is also what a method saved without a self gets below, so the field already holds
        // a valid state while the value is read.
        if (method != nullptr) *bound = RValue_MakeUnset();
        if (!ReadValue(in, self, method, bound)) return false;
    } else if (method != nullptr) {
        method->m_boundSelf = RValue_MakeUnset();
    }
    return ReadVariables(in, self, method);
}

// Reads the part of an object that its kind adds ahead of its variables. With a null object it
// consumes the same bytes and builds nothing.
bool StateReader::ReadBody(StateCursor& in, int32_t objectKind, ZKObjectBase* object) {
    switch (objectKind) {
        case OBJECT_KIND_ANIMCURVE: {
            const char* name = in.Text();
            // ReadCount does not fit here because another field lies between the count and the
            // channels. The position is noted for the error text, and the count is checked once
            // both fields are read, against the bytes left for channels.
            const size_t countAt = in.Position();
            int32_t channelCount, fromDataFile;
            if (name == nullptr || !in.S32(&channelCount) || !in.S32(&fromDataFile)) return Cut(in);
            if (!CheckCount(in, channelCount, CHANNEL_BODY_MINIMUM, "curve channels", countAt)) return false;
            auto* curve = static_cast<CAnimCurve*>(object);
            std::vector<CAnimCurveChannel*> channels;
            for (int32_t c = 0; c < channelCount; ++c) {
                CAnimCurveChannel* channel = curve != nullptr ? new CAnimCurveChannel() : nullptr;
                if (channel != nullptr) channels.push_back(channel);
                if (!ReadChannel(in, channel)) return false;
            }
            if (curve != nullptr) {
                // The name is used only now, after the channels, so the text returned by the
                // cursor has to stay valid while the cursor moves on.
                curve->SetName(name);
                curve->fromDataFile = fromDataFile != 0;
                curve->SetChannels(channels);
            }
            return true;
        }
        case OBJECT_KIND_ANIMCURVE_CHANNEL: return ReadChannel(in, object);
        case OBJECT_KIND_CURVE_POINT: {
            // All six floats are read before the point is touched, so input that ends early does
            // not leave it half changed.
            float v[6];
            for (float& f : v)
                if (!in.F32(&f)) return Cut(in);
            if (auto* point = static_cast<CCurvePoint*>(object)) {
                point->posx = v[0], point->value = v[1];
                point->inDx = v[2], point->inDy = v[3];
                point->outDx = v[4], point->outDy = v[5];
                // Marked last, once all the coordinates are in place.
                point->MarkChanged();
            }
            return true;
        }
        // Other kinds, such as a plain struct, add nothing here and consist of their variables
        // alone.
        default: return true;
    }
}

// Serves both a channel inside a curve and one that is an object of its own. Its points follow as
// bare bodies of 24 bytes, without header, number or variables, which is why they go straight to
// ReadBody.
bool StateReader::ReadChannel(StateCursor& in, ZKObjectBase* object) {
    const char* name = in.Text();
    int32_t type, iterations, pointCount;
    if (name == nullptr || !in.S32(&type) || !in.S32(&iterations)) return Cut(in);
    if (!ReadCount(in, &pointCount, POINT_BODY, "curve points")) return false;
    auto* channel = static_cast<CAnimCurveChannel*>(object);
    std::vector<CCurvePoint*> points;
    for (int32_t p = 0; p < pointCount; ++p) {
        CCurvePoint* point = channel != nullptr ? new CCurvePoint() : nullptr;
        if (point != nullptr) points.push_back(point);
        if (!ReadBody(in, OBJECT_KIND_CURVE_POINT, point)) return false;
    }
    if (channel != nullptr) {
        // The name first: naming rebuilds the samples, which must not see a type without points.
        channel->SetName(name);
        channel->SetType(type);
        channel->SetIterations(iterations);
        channel->SetPoints(points);
    }
    return true;
}

// To be called once the instances have been made again and read, when an instance that was missing
// during the read can be found. A reference that still finds none keeps its null and is reported;
// the saved object index serves only to name it in that report.
void StateReader::ResolvePendingInstances() {
    for (const PendingInstance& p : m_pending) {
        if (CInstance* found = LiveInstance(p.id)) {
            p.slot->pObj = found;
            GC_WriteBarrier(p.parent, found);
            continue;
        }
        Report("Couldn't find instance %d of object %d (%s) referenced in rollback data.", p.id, p.objectIndex,
               Object_GetName(p.objectIndex));
    }
    // The slots are forgotten, so a further call does not write through old addresses.
    m_pending.clear();
}
