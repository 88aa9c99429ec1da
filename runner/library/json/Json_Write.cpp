// The JSON text writer: over json-c objects (Json_WriteText), and straight from script values
// (Json_WriteValue), which gives the same text as converting to json-c objects first and writing
// those, without making a json-c object per value.
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <json-c/json.h>

#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/json/Json_Convert.h"
#include "runner/library/json/Json_Internal.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"

using namespace json_detail;

namespace {

void WriteString(const char* text, size_t length, std::string& out) {
    static const char HEX[] = "0123456789abcdef";
    out += '"';
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        // Read as unsigned so that bytes of 128 and above, as in UTF-8 sequences, pass through
        // unchanged. As negative chars they would fall below 32 and be escaped.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c != '"' && c != '\\' && c != '/') continue;
        out.append(text + run, i - run);
        run = i + 1;
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '/': out += "\\/"; break;
            case '\\': out += "\\\\"; break;
            default: {
                const char escaped[6] = {'\\', 'u', '0', '0', HEX[c >> 4], HEX[c & 15]};
                out.append(escaped, 6);
            }
        }
    }
    out.append(text + run, length - run);
    out += '"';
}

// True once the text has grown past its bound: the walks stop adding to it (see Json_WriteValue).
bool Full(const std::string& out) { return out.size() > size_t(JSON_MAX_TEXT_BYTES); }

void WriteInteger(int64_t v, std::string& out) {
    // The longest result, -9223372036854775808, takes 20 characters. to_chars writes no
    // terminator, so the length comes from the end pointer.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    out.append(digits, size_t(end - digits));
}

// ---- over json-c objects ----

void WriteObject(const json_object* object, std::string& out, int32_t depth);

void WriteAny(const json_object* object, std::string& out, int32_t depth) {
    // The extra level lets a plain value through when it sits in a container at JSON_MAX_DEPTH:
    // WriteValue writes such a value too, and both routes must give the same text.
    if (object == nullptr || depth > JSON_MAX_DEPTH + 1) {
        out += "null";
        return;
    }
    switch (json_object_get_type(object)) {
        case json_type_null: out += "null"; break;
        case json_type_boolean: out += json_object_get_boolean(object) ? "true" : "false"; break;
        case json_type_double: Json_WriteDouble(json_object_get_double(object), out); break;
        case json_type_int: WriteInteger(json_object_get_int64(object), out); break;
        case json_type_string:
            // The stored length is used, not strlen, so embedded NULs survive. The cast is there
            // because json_object_get_string takes a non-const object.
            WriteString(json_object_get_string(const_cast<json_object*>(object)),
                        size_t(json_object_get_string_len(object)), out);
            break;
        case json_type_array: {
            const size_t count = json_object_array_length(object);
            if (count == 0) {
                out += "[ ]";
                break;
            }
            out += "[";
            for (size_t i = 0; i < count; ++i) {
                out += i == 0 ? " " : ", ";
                WriteAny(json_object_array_get_idx(object, i), out, depth + 1);
            }
            out += " ]";
            break;
        }
        case json_type_object: WriteObject(object, out, depth); break;
    }
}

void WriteObject(const json_object* object, std::string& out, int32_t depth) {
    out += "{";
    bool first = true;
    // Follows the linked list of json-c's hash table, which runs in insertion order. MemberList
    // reproduces this order for maps, so the two have to change together.
    for (const lh_entry* entry = json_object_get_object(object)->head; entry != nullptr; entry = entry->next) {
        out += first ? " " : ", ";
        first = false;
        const auto* key = static_cast<const char*>(lh_entry_k(entry));
        WriteString(key, std::strlen(key), out);
        out += ": ";
        WriteAny(static_cast<const json_object*>(lh_entry_v(entry)), out, depth + 1);
    }
    out += " }";
}

// ---- straight from values ----

void WriteValue(const RValue* value, std::string& out, int32_t depth);

// Members in the order of a json-c object: one per name, a name given again replacing the old
// member and moving to the end.
class MemberList {
public:
    // Adding a, b, a leaves three entries with the first one dead, so Write gives b and then the
    // newer a. Entries are never erased, because that would shift the positions held in
    // m_positions. The name is moved from last, after both uses as a key.
    void Add(std::string name, const RValue* value) {
        const auto found = m_positions.find(name);
        if (found != m_positions.end()) m_members[found->second].live = false;
        m_positions[name] = m_members.size();
        m_members.push_back({std::move(name), value, true});
    }
    void Write(std::string& out, int32_t depth) const {
        out += "{";
        bool first = true;
        for (const Member& m : m_members) {
            // Stopping here leaves the object unclosed, which does no harm: once Full is true it
            // stays true until FinishText discards the text.
            if (Full(out)) return;
            if (!m.live) continue;
            out += first ? " " : ", ";
            first = false;
            WriteString(m.name.data(), m.name.size(), out);
            out += ": ";
            WriteValue(m.value, out, depth + 1);
        }
        out += " }";
    }

private:
    struct Member {
        std::string name;
        // Borrowed from the map's node, not copied: the map must not change between Add and Write.
        const RValue* value;
        bool live;
    };
    std::vector<Member> m_members;
    // Name to the index in m_members of its live entry.
    std::unordered_map<std::string, size_t> m_positions;
};

// Gathers all members before writing any, because a later key can have the same text as an earlier
// one and must then replace it. The caller holds DsMutex and has already put the map in the
// visited set.
void WriteMap(CDS_Map* map, std::string& out, int32_t depth) {
    TextCallDepthScope textDepth;
    MemberList members;
    for (CDS_Map::Node* node = map->First(); node != nullptr; node = map->Next(node)) {
        const RValue* key = &node->key;
        // A string key is taken directly, up to its first NUL. Other keys, and strings without
        // text, go through the text conversion below.
        if (RValue_Kind(key) == VALUE_STRING && key->pRefString != nullptr && key->pRefString->text != nullptr) {
            members.Add(key->pRefString->text, &node->value);
        } else {
            ScopedTextBuffer keyText;
            TextBuffer_AppendValue(keyText.Get(), key);
            members.Add(keyText.Text(), &node->value);
        }
    }
    members.Write(out, depth);
}

void WriteList(CDS_List* list, std::string& out, int32_t depth) {
    if (list->Size() == 0) {
        out += "[ ]";
        return;
    }
    out += "[";
    // Size is read again on each pass. A full text ends the loop early, so a huge list costs no
    // further walking once the bound is passed.
    for (int32_t i = 0; i < list->Size() && !Full(out); ++i) {
        out += i == 0 ? " " : ", ";
        WriteValue(list->GetItem(i), out, depth + 1);
    }
    out += " ]";
}

void WriteArray(RefDynamicArrayOfRValue* array, std::string& out, int32_t depth) {
    if (array->Length() == 0) {
        out += "[ ]";
        return;
    }
    out += "[";
    for (int32_t i = 0; i < array->Length() && !Full(out); ++i) {
        out += i == 0 ? " " : ", ";
        WriteValue(array->ElementAt(i), out, depth + 1);
    }
    out += " ]";
}

// Writes the members in the order the member table yields them. A struct without a table, or with
// nothing to show, gives { }.
void WriteStruct(ZKObjectBase* object, std::string& out, int32_t depth) {
    out += "{";
    bool first = true;
    if (object->m_members != nullptr) {
        for (auto& entry : *object->m_members) {
            if (Full(out)) break;
            const RValue* slot = entry.v;
            // Unset slots and methods are left out altogether, name included. These tests stay
            // ahead of the separator, so a skipped member leaves no stray comma.
            if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) continue;
            if (RValue_Kind(slot) == VALUE_OBJECT && slot->pObj != nullptr && slot->pObj->IsMethod()) continue;
            out += first ? " " : ", ";
            first = false;
            const char* name = Variable_GetName(entry.k);
            WriteString(name, std::strlen(name), out);
            out += ": ";
            WriteValue(slot, out, depth + 1);
        }
    }
    out += " }";
}

// A map, list, array or struct deeper than JSON_MAX_DEPTH is written as null; what it holds is
// never walked, so the native stack stays bounded. Plain values are written at any depth.
bool TooDeep(int32_t depth, std::string& out) {
    if (depth <= JSON_MAX_DEPTH) return false;
    out += "null";
    return true;
}

// Picks the form by kind and calls itself through the container writers. Cases that break out of
// the switch end at the null on the last line. Each container is entered in the visited set only
// while its contents are written, so a map holding itself under "self" gives { "self": null },
// while an array listed twice side by side is written out twice.
void WriteValue(const RValue* value, std::string& out, int32_t depth) {
    if (Full(out)) return;
    if (value == nullptr) {
        out += "null";
        return;
    }
    // Tested before the kind, because a marked value carries a handle in its real payload and
    // stands for the map or list, not for a number.
    if ((value->kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0) {
        if (TooDeep(depth, out)) return;
        // Held until the whole map or list is written, so the pointer from the table stays good
        // during the walk. Nested maps and lists lock again, which the re-entrant mutex allows.
        DsMutexGuard lock;
        if ((value->kind & DS_MARK_MAP) != 0) {
            CDS_Map* map = DsMap_Table().Get(MarkedHandle(value));
            if (map == nullptr || VisitedSet_Contains(map)) {
                out += "null";
                return;
            }
            Visiting visiting(map);
            return WriteMap(map, out, depth);
        }
        CDS_List* list = DsList_Table().Get(MarkedHandle(value));
        if (list == nullptr || VisitedSet_Contains(list)) {
            out += "null";
            return;
        }
        Visiting visiting(list);
        return WriteList(list, out, depth);
    }
    switch (RValue_Kind(value)) {
        case VALUE_REAL: return Json_WriteDouble(value->val, out);
        case VALUE_STRING: {
            const RefString* s = value->pRefString;
            if (s == nullptr || s->text == nullptr) return WriteString("", 0, out);
            return WriteString(s->text, s->Length(), out);
        }
        case VALUE_ARRAY: {
            RefDynamicArrayOfRValue* array = value->pArray;
            if (array == nullptr || VisitedSet_Contains(array)) break;
            if (TooDeep(depth, out)) return;
            Visiting visiting(array);
            return WriteArray(array, out, depth);
        }
        case VALUE_PTR: {
            // A pointer becomes a string of upper-case hex digits padded to 16: 0x1A2B gives
            // "0000000000001A2B".
            if (value->ptr == nullptr) break;
            char text[24];
            std::snprintf(text, sizeof text, "%016" PRIXPTR, uintptr_t(value->ptr));
            text[18] = '\0';
            return WriteString(text, std::strlen(text), out);
        }
        case VALUE_OBJECT: {
            ZKObjectBase* object = value->pObj;
            if (object == nullptr || VisitedSet_Contains(object)) break;
            if (TooDeep(depth, out)) return;
            Visiting visiting(object);
            return WriteStruct(object, out, depth);
        }
        case VALUE_INT32:
        case VALUE_REF: return WriteInteger(value->v32, out);
        case VALUE_INT64:
            // 5 is written as 5, and 2147483647, just outside the Int range, as 2147483647.0.
            // 9007199254740993 (2^53 + 1) fits no real exactly and becomes
            // "@i64@20000000000001$i64$". Negative values show their two's complement bits in the
            // hex.
            switch (Int64FormOf(value->v64)) {
                case Int64Form::Int: return WriteInteger(value->v64, out);
                case Int64Form::Real: return Json_WriteDouble(double(value->v64), out);
                case Int64Form::Marker: {
                    char text[48];
                    const int length = std::snprintf(text, sizeof text, "%s%" PRIx64 "%s", I64_PREFIX, uint64_t(value->v64), I64_SUFFIX);
                    return WriteString(text, size_t(length), out);
                }
            }
            break;
        // The truth value sits in the real payload, and anything but zero counts as true.
        case VALUE_BOOL: out += value->val != 0 ? "true" : "false"; return;
        default: break;
    }
    out += "null";
}

// Text past the bound is given up whole (cut back to start) and reported, once the walk has left
// every container.
bool FinishText(std::string& out, size_t start) {
    // A text of exactly JSON_MAX_TEXT_BYTES still passes.
    if (!Full(out)) return true;
    // What the caller had in out before start is kept. The shrink then asks for the memory of the
    // abandoned text back.
    out.resize(start);
    out.shrink_to_fit();
    Error_Report("JSON text of a value longer than %lld bytes: not written", static_cast<long long>(JSON_MAX_TEXT_BYTES));
    return false;
}

}  // namespace

// Unlike Json_WriteValue, this route has no length bound: only the depth limit in WriteAny
// applies.
void Json_WriteText(const json_object* object, std::string& out) { WriteAny(object, out, 0); }

bool Json_WriteValue(const RValue* value, std::string& out) {
    const size_t start = out.size();
    {
        // One text conversion as far as the visited set goes: nested ones (keys) never empty it.
        TextCallDepthScope textDepth;
        WriteValue(value, out, 0);
    }
    return FinishText(out, start);
}

void Json_WriteDouble(double d, std::string& out) {
    // JSON has no literals for these, so they are handled before to_chars, which would write them
    // bare. The sign of a NaN is dropped.
    if (std::isnan(d)) {
        out += "\"nan\"";
        return;
    }
    if (std::isinf(d)) {
        out += d > 0 ? "\"infinity\"" : "\"-infinity\"";
        return;
    }
    // The "%.32g" form; to_chars with that precision writes the same digits, faster.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, d, std::chars_format::general, 32).ptr;
    const size_t length = size_t(end - text);
    out.append(text, length);
    // Keeps reals distinct from integers in the text: 3 is written as 3.0, while 0.1 already has
    // its point and stays 0.10000000000000000555111512312578.
    if (std::memchr(text, '.', length) == nullptr) out += ".0";
}

char* DsMap_ToJsonText(int32_t map) {
    // Taken before the lookup and kept through the walk, so the map cannot be destroyed by another
    // thread holding to the same lock.
    DsMutexGuard lock;
    CDS_Map* source = DsMap_Table().Get(map);
    if (source == nullptr) return nullptr;
    std::string text;
    {
        TextCallDepthScope textDepth;
        // WriteMap is called directly here, so the root map has to be entered by hand, as
        // WriteValue would do. Without it a map that contains itself would be written a second
        // time inside before the null.
        Visiting visiting(source);
        WriteMap(source, text, 0);
    }
    if (!FinishText(text, 0)) return nullptr;
    // c_str loses nothing, since WriteString escapes NUL bytes and the text therefore holds none.
    return String_Duplicate(text.c_str());
}
