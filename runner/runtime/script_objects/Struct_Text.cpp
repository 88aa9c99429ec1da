// The default text form of a struct: "{ name : value, ... }" over its own members.
#include <cstring>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

constexpr const char* RECURSIVE_STRUCT = "\"Warning: recursive struct found\"";

// The block RValue_AppendText writes into, with the literal texts between the values; freed on
// every exit, also when a member's toString throws.
class TextBlock {
public:
    TextBlock() = default;
    ~TextBlock() { QN_FREE(m_base); }
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    void Append(const char* text) {
        const size_t length = std::strlen(text);
        const size_t used = size_t(m_cursor - m_base);
        if (m_base == nullptr || used + length + 1 > size_t(m_capacity)) {
            size_t grown = size_t(m_capacity) + size_t(m_capacity) / 2;
            if (grown < used + length + 1) grown = used + length + 64;
            m_base = static_cast<char*>(QN_REALLOC(m_base, grown));
            m_capacity = int32_t(grown);
            m_cursor = m_base + used;
        }
        std::memcpy(m_cursor, text, length + 1);
        m_cursor += length;
    }
    void AppendValue(const RValue* v) { RValue_AppendText(&m_cursor, &m_base, &m_capacity, v); }
    const char* Text() const { return m_base != nullptr ? m_base : ""; }

private:
    char* m_base = nullptr;
    char* m_cursor = nullptr;
    int32_t m_capacity = 0;
};

// Keeps the struct in the visited set while its members are converted, so that a member holding it
// again shows the warning. RValue_AppendText has put it there already when it asked for the text.
class VisitingScope {
public:
    explicit VisitingScope(ZKObjectBase* object)
        : m_object(object), m_position(object != nullptr && !VisitedSet_Contains(object) ? VisitedSet_Insert(object) : -1) {}
    ~VisitingScope() {
        if (m_position >= 0) VisitedSet_Remove(m_position, m_object);
    }
    VisitingScope(const VisitingScope&) = delete;
    VisitingScope& operator=(const VisitingScope&) = delete;

private:
    ZKObjectBase* m_object;
    int32_t m_position;
};

void AppendMember(TextBlock& out, ZKObjectBase* self, RValue* slot) {
    if (RValue_Kind(slot) == VALUE_UNDEFINED) return out.Append("undefined");
    if (RValue_Kind(slot) == VALUE_OBJECT && slot->pObj != nullptr && VisitedSet_Contains(slot->pObj))
        return out.Append(RECURSIVE_STRUCT);
    HeldValue read;
    Variable_AccessArrayElement(&read.value, slot, self, ARRAY_INDEX_WHOLE, false, false);
    out.AppendValue(&read.value);
}

}  // namespace

QN_BUILTIN_HANDLER(Struct_ToText) {
    TextCallDepthScope depth;
    VisitingScope visiting(self);
    TextBlock out;
    out.Append("{ ");
    if (self != nullptr && self->m_members != nullptr) {
        // A member's toString may add members to this struct: walk a copy of the ids and look each
        // one up again, so that a growing table is never walked.
        std::vector<int32_t> ids;
        ids.reserve(size_t(self->m_members->Count()));
        for (auto& entry : *self->m_members) ids.push_back(entry.k);
        bool first = true;
        for (int32_t id : ids) {
            if (TextForm_IsCut()) break;
            RValue* slot = self->FindOwnSlot(id);
            if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) continue;
            if (!first) out.Append(", ");
            first = false;
            out.Append(Variable_GetName(id));
            out.Append(" : ");
            AppendMember(out, self, slot);
        }
    }
    out.Append(" }");
    RValue_SetString(result, out.Text());
}
