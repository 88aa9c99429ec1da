/*
 * Walks the room's saved instances and appends each one's fields and variables to a byte buffer,
 * descending into arrays, structs, methods and curves as values lead to them. One writer serves
 * the whole save, so its object numbers, instance positions and function indices are shared by all
 * records. An array or object met again is written as a back reference to its number, which keeps
 * sharing intact and ends cycles. The depth counter and the entry stack are shared by the
 * recursive calls, and each call puts them back before it returns.
 */
#include "runner/rollback/state/Rollback_StateWriter.h"

#include <algorithm>
#include <cstring>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/library/values/Function_Types.h"
#include "runner/rollback/state/Rollback_StateFormat.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sequences/AnimCurve.h"

namespace {

// Any one of these flags is enough to keep a managed instance out of the save.
constexpr uint32_t NOT_SAVED = INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;

void WriteText(StateBuffer& out, const RefString* record) {
    // A missing record and a record without text both come out as a text of length 0.
    if (record == nullptr || record->text == nullptr) return out.Text(nullptr, 0);
    // A text ends at its first zero byte, as a reader of the block will see it.
    const void* zero = std::memchr(record->text, 0, record->Length());
    // Text holding "ab", a zero byte and "cd" is therefore written with length 2, not 5.
    const size_t length = zero != nullptr ? size_t(static_cast<const char*>(zero) - record->text) : record->Length();
    out.Text(record->text, length);
}

void WriteName(StateBuffer& out, const char* name) { out.Text(name, name != nullptr ? std::strlen(name) : 0); }

// The object's own set members, in ascending id order (ids are unique in one table, so any sort
// gives the same bytes).
void CollectVariables(const ZKObjectBase* object, std::vector<std::pair<int32_t, const RValue*>>& entries) {
    // No member table means no entries, so the caller writes a count of 0.
    if (object->m_members == nullptr) return;
    // Entries before this point belong to lists still being written further up the recursion; the
    // sort must leave them where they are.
    const size_t first = entries.size();
    // Unset members are left out here, before the count is taken, so the count matches what is
    // written.
    for (const auto& element : *object->m_members)
        if (RValue_Kind(element.v) != VALUE_UNSET) entries.push_back({element.k, element.v});
    std::sort(entries.begin() + std::ptrdiff_t(first), entries.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace

// The order of this vector decides both the order of the records and the positions that references
// are written as. Without a current room list it is empty.
std::vector<CInstance*> RollbackState_SavedInstances() {
    std::vector<CInstance*> saved;
    const RoomInstanceList* list = Room_CurrentInstanceList();
    if (list == nullptr) return saved;
    saved.reserve(size_t(list->count));
    for (CInstance* i = list->head; i != nullptr; i = i->m_pRoomNext)
        if ((i->m_instanceFlags & INSTANCE_MANAGED) != 0 && (i->m_instanceFlags & NOT_SAVED) == 0) saved.push_back(i);
    return saved;
}

// The id list and the records come from the same vector, so the n-th id names the n-th record.
// With saved ids 100005 and 100009 the list holds 2, 100005, 100009, and a reference to 100009 is
// written as position 1.
bool RollbackState_Write(StateBuffer& out, std::vector<uint8_t>* idList, int32_t* instanceCount) {
    const std::vector<CInstance*> saved = RollbackState_SavedInstances();
    const int32_t count = int32_t(saved.size());
    StateBuffer ids;
    ids.S32(count);
    for (const CInstance* instance : saved) ids.S32(instance->id);
    *idList = ids.Take();
    *instanceCount = count;

    // Made once, outside the loop: an array held by two instances is written in full in the first
    // record and as a back reference in the second.
    StateWriter writer(saved);
    out.S32(count);
    for (CInstance* instance : saved) writer.WriteInstance(out, instance);
    return true;
}

StateWriter::StateWriter(const std::vector<CInstance*>& instances) : m_mapped(!instances.empty()) {
    for (size_t i = 0; i < instances.size(); ++i) m_positions.Insert(instances[i]->id, int32_t(i));
}

bool StateWriter::WriteInstance(StateBuffer& out, CInstance* instance) {
    // The saved box and flag word must be current: a stale box is brought up to date first.
    if ((instance->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) instance->ComputeBoundingBox(true);
    StateFields_Write(out, StateFields_Capture(*instance));
    // The instance is passed both as the owner of the variables and as self, so that values
    // further down can recognise a mention of it.
    WriteVariables(out, instance, instance);
    return true;
}

// Uses m_entries as a stack: this object's entries go on top, each value is written, and the top
// is cut back. Nested objects do the same above them, which saves a separate vector for each
// level.
void StateWriter::WriteVariables(StateBuffer& out, CInstance* self, const ZKObjectBase* object) {
    const size_t first = m_entries.size();
    CollectVariables(object, m_entries);
    const size_t end = m_entries.size();
    out.S32(int32_t(end - first));
    // By index: the nested lists written meanwhile append to the entries (and may move them).
    for (size_t i = first; i < end; ++i) {
        // Copied out of the vector, not bound to it, because writing the value may grow m_entries
        // and move its storage.
        const auto [id, value] = m_entries[i];
        out.S32(id);
        WriteValue(out, self, *value);
    }
    // Drops this list's entries alone; the parent's loop goes on with its own still in place.
    m_entries.resize(first);
}

bool StateWriter::WriteValue(StateBuffer& out, CInstance* self, const RValue& value) {
    const uint32_t kind = RValue_Kind(&value);
    // Tested before any header is written, so a value cut off here takes no number and is not
    // marked as visited. If it is reached again by a shorter path, it is still written in full
    // there.
    if ((kind == VALUE_ARRAY || kind == VALUE_OBJECT) && m_depth >= STATE_MAX_DEPTH) {
        // One report per writer is enough, however many values are cut.
        if (!m_reportedDepth)
            Error_Report("Can't serialize values nested deeper than %d levels; the deeper ones are saved as undefined.",
                         STATE_MAX_DEPTH);
        m_reportedDepth = true;
        out.U32(VALUE_UNDEFINED);
        return true;
    }
    if (kind == VALUE_REF) {
        WriteReference(out, value);
        return true;
    }
    // The word is written as the value holds it, while the switch below goes by what RValue_Kind
    // answers.
    out.U32(value.kind);
    switch (kind) {
        case VALUE_REAL:
        case VALUE_BOOL: out.F64(value.val); break;
        case VALUE_STRING: WriteText(out, value.pRefString); break;
        case VALUE_ARRAY: WriteArray(out, self, value); break;
        case VALUE_PTR:
        case VALUE_INT64: out.U64(uint64_t(value.v64)); break;
        case VALUE_UNDEFINED:
        case VALUE_NULL: break;
        case VALUE_OBJECT:
            // Counts the level for everything the object holds; arrays count theirs in WriteArray.
            ++m_depth;
            WriteObject(out, self, value.pObj);
            --m_depth;
            break;
        case VALUE_INT32: out.S32(value.v32); break;
        default:
            // The kind word is already out and no payload follows it, so the block stays readable
            // past this value.
            Error_Report("Can't serialize RValue with kind=%d (%s).", int32_t(value.kind), RValue_KindName(&value));
            break;
    }
    return true;
}

void StateWriter::WriteReference(StateBuffer& out, const RValue& value) {
    // The id is the low 32 bits of the payload: 0x00000004000186A5 gives 0x186A5, which is 100005.
    const int32_t id = int32_t(uint32_t(uint64_t(value.v64)));
    // Without an instance list there are no positions to refer to, so the id itself is written.
    if (!m_mapped) {
        out.U32(value.kind);
        out.S32(id);
        return;
    }
    const auto* position = m_positions.Find(id);
    // An instance outside the saved set cannot be referred to by position: it comes back undefined.
    if (position == nullptr) return out.U32(VALUE_UNDEFINED);
    out.U32(value.kind);
    out.S32(position->v);
}

void StateWriter::WriteArray(StateBuffer& out, CInstance* self, const RValue& value) {
    RefDynamicArrayOfRValue* array = value.pArray;
    if (array == nullptr) {
        // A null array takes no number and is written as an empty one.
        out.U8(uint8_t(ReferenceKind::UNNUMBERED));
        out.S32(0);
        return;
    }
    // False means the header already says everything, and no length or elements may follow it.
    if (!WriteHeader(out, self, array)) return;
    const int32_t length = array->Length();
    out.S32(length);
    ++m_depth;
    for (int32_t i = 0; i < length; ++i) WriteValue(out, self, array->elements[i]);
    --m_depth;
}

// Numbers start at 0 and rise by one for each array or object first reached, arrays and objects
// sharing one sequence.
bool StateWriter::WriteHeader(StateBuffer& out, const CInstance* self, const ZKObjectBase* object) {
    if (object == self) {
        out.U8(uint8_t(ReferenceKind::SELF));
        return false;
    }
    if (const auto* earlier = m_visited.Find(object)) {
        out.U8(uint8_t(ReferenceKind::EARLIER));
        out.S32(earlier->v);
        return false;
    }
    out.U8(uint8_t(ReferenceKind::NEW));
    out.S32(m_nextRefId);
    // Entered before the body is written, so an object that contains itself ends the recursion:
    // struct 0 with a member pointing back to it writes that member as EARLIER, 0.
    m_visited.Insert(object, m_nextRefId++);
    return true;
}

void StateWriter::WriteObject(StateBuffer& out, CInstance* self, ZKObjectBase* object) {
    // The flag is 1 for null, and then nothing else follows, not even the object kind.
    out.S32(object == nullptr ? 1 : 0);
    if (object == nullptr) return;
    const int32_t kind = object->ObjectKind();
    // Goes before the header, so a back reference to an object carries its kind too.
    out.S32(kind);
    if (kind == OBJECT_KIND_INSTANCE) {
        // Instances inside values go by id, never by position, and their fields are not repeated.
        const auto* instance = static_cast<const CInstance*>(object);
        // -1 stands for the instance whose record is being written.
        out.S32(instance == self ? -1 : instance->id);
        out.S32(instance->object_index);
        return;
    }
    if (!WriteHeader(out, self, object)) return;
    WriteBody(out, self, object);
    WriteVariables(out, self, object);
}

// Channels and points are written by calling this directly, so as parts of a curve they get no
// header, no number and no variable list. Reached as a value of its own, a channel or point goes
// through WriteObject and gets them.
void StateWriter::WriteBody(StateBuffer& out, CInstance* self, ZKObjectBase* object) {
    switch (object->ObjectKind()) {
        case OBJECT_KIND_METHOD: {
            const auto* method = static_cast<const CScriptRef*>(object);
            out.S32(FunctionIndex(object));
            out.S32(method->IsBound() ? 1 : 0);
            // The bound self is a full value and may lead to further objects; the flag before it
            // tells whether it is there.
            if (method->IsBound()) WriteValue(out, self, method->m_boundSelf);
            break;
        }
        case OBJECT_KIND_ANIMCURVE: {
            const auto* curve = static_cast<const CAnimCurve*>(object);
            WriteName(out, curve->Name());
            out.S32(int32_t(curve->channels.size()));
            out.S32(curve->fromDataFile ? 1 : 0);
            // Holes are written as well, since the channel count above includes them.
            for (CAnimCurveChannel* channel : curve->channels) {
                if (channel != nullptr) {
                    WriteBody(out, self, channel);
                    continue;
                }
                // A hole in the list reads back as an empty linear channel.
                WriteName(out, nullptr);
                out.S32(ANIMCURVE_LINEAR);
                out.S32(0);
                out.S32(0);
            }
            break;
        }
        case OBJECT_KIND_ANIMCURVE_CHANNEL: {
            const auto* channel = static_cast<const CAnimCurveChannel*>(object);
            WriteName(out, channel->Name());
            out.S32(channel->type);
            out.S32(channel->iterations);
            out.S32(int32_t(channel->points.size()));
            // A missing point becomes six zero floats, the size of a real one, which keeps the
            // point count true.
            for (CCurvePoint* point : channel->points) {
                if (point != nullptr)
                    WriteBody(out, self, point);
                else
                    for (int32_t i = 0; i < 6; ++i) out.F32(0);
            }
            break;
        }
        case OBJECT_KIND_CURVE_POINT: {
            const auto* point = static_cast<const CCurvePoint*>(object);
            for (float v : {point->posx, point->value, point->inDx, point->inDy, point->outDx, point->outDy}) out.F32(v);
            break;
        }
        default: break;  // plain structs and the runner's other objects have no body
    }
}

// Finds the index by the function behind the method, taking the first that is set of script,
// compiled function and native routine. Methods sharing a function then need one Method_GetIndex
// call per writer.
int32_t StateWriter::FunctionIndex(ZKObjectBase* object) {
    const auto* method = static_cast<const CScriptRef*>(object);
    const void* function = method->m_callScript != nullptr ? static_cast<const void*>(method->m_callScript)
                           : method->m_compiledFunction != nullptr
                               ? reinterpret_cast<const void*>(method->m_compiledFunction)
                               : reinterpret_cast<const void*>(method->m_nativeRoutine);
    if (const auto* known = m_functionIndices.Find(function)) return known->v;
    const int32_t index = Method_GetIndex(object);
    m_functionIndices.Insert(function, index);
    return index;
}
