#include "runner/library/json/Json_Convert.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <json-c/json.h>

#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/json/Json_Internal.h"
#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Names.h"

using namespace json_detail;

namespace {

constexpr uint32_t MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
json_object* ToJson(const RValue* value, int32_t depth);

// What one conversion makes is bounded as the writer bounds its text, by memory here: every
// object counts about what json-c holds for it, a string its length besides. Arrays that share
// their parts would otherwise make 2^40 objects.
constexpr int64_t JSON_OBJECT_BYTES = 64;
int64_t g_bytesMade = 0;

bool Spend(int64_t bytes) {
    g_bytesMade += bytes;
    return g_bytesMade <= JSON_MAX_TEXT_BYTES;
}

// Counts what one outermost conversion makes and reports, once it is over, when it ran out.
class ConversionBudget {
public:
    ConversionBudget() : m_outermost(TextForm_CallDepth() == 0) {
        if (m_outermost) g_bytesMade = 0;
    }
    ConversionBudget(const ConversionBudget&) = delete;
    ConversionBudget& operator=(const ConversionBudget&) = delete;
    // The object, or null (released) when the budget ran out while it was made.
    json_object* Finish(json_object* object) const {
        if (!m_outermost || g_bytesMade <= JSON_MAX_TEXT_BYTES) return object;
        json_object_put(object);
        Error_Report("JSON of a value larger than %lld bytes: not converted", static_cast<long long>(JSON_MAX_TEXT_BYTES));
        return nullptr;
    }

private:
    bool m_outermost;
};

json_object* MapToJson(CDS_Map* map, int32_t depth) {
    // Keys that are no plain strings are turned into text; they share one visited set with the
    // values, so a key's text never empties it.
    TextCallDepthScope textDepth;
    json_object* object = json_object_new_object();
    for (CDS_Map::Node* node = map->First(); node != nullptr; node = map->Next(node)) {
        const RValue* key = &node->key;
        ScopedTextBuffer keyText;
        const char* name;
        if (RValue_Kind(key) == VALUE_STRING && key->pRefString != nullptr && key->pRefString->text != nullptr) {
            name = key->pRefString->text;
        } else {
            TextBuffer_AppendValue(keyText.Get(), key);
            name = keyText.Text();
        }
        // A member added again replaces the old one and moves to the end.
        if (json_object_object_get_ex(object, name, nullptr)) json_object_object_del(object, name);
        json_object_object_add(object, name, ToJson(&node->value, depth + 1));
    }
    return object;
}

json_object* ListToJson(CDS_List* list, int32_t depth) {
    json_object* array = json_object_new_array_ext(list->Size());
    for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, ToJson(list->GetItem(i), depth + 1));
    return array;
}

json_object* ArrayToJson(RefDynamicArrayOfRValue* source, int32_t depth) {
    json_object* array = json_object_new_array_ext(source->Length());
    for (int32_t i = 0; i < source->Length(); ++i) json_object_array_add(array, ToJson(source->ElementAt(i), depth + 1));
    return array;
}

json_object* StructToJson(ZKObjectBase* object, int32_t depth) {
    json_object* out = json_object_new_object();
    if (object->m_members == nullptr) return out;
    for (auto& entry : *object->m_members) {
        const RValue* slot = entry.v;
        if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) continue;
        if (RValue_Kind(slot) == VALUE_OBJECT && slot->pObj != nullptr && slot->pObj->IsMethod()) continue;
        json_object_object_add_ex(out, Variable_GetName(entry.k), ToJson(slot, depth + 1), JSON_C_OBJECT_ADD_KEY_IS_NEW);
    }
    return out;
}

json_object* Int64ToJson(int64_t v) {
    if (Int64FormOf(v) == Int64Form::Int) return json_object_new_int(int32_t(v));
    if (Int64FormOf(v) == Int64Form::Real) return json_object_new_double(double(v));
    char text[48];
    std::snprintf(text, sizeof text, "%s%" PRIx64 "%s", I64_PREFIX, uint64_t(v), I64_SUFFIX);
    return json_object_new_string(text);
}

json_object* ToJson(const RValue* value, int32_t depth) {
    if (depth > JSON_MAX_DEPTH || !Spend(JSON_OBJECT_BYTES)) return nullptr;
    if ((value->kind & DS_MARK_MAP) != 0) {
        DsMutexGuard lock;
        CDS_Map* map = DsMap_Table().Get(MarkedHandle(value));
        if (map == nullptr || VisitedSet_Contains(map)) return nullptr;
        Visiting visiting(map);
        return MapToJson(map, depth);
    }
    if ((value->kind & DS_MARK_LIST) != 0) {
        DsMutexGuard lock;
        CDS_List* list = DsList_Table().Get(MarkedHandle(value));
        if (list == nullptr || VisitedSet_Contains(list)) return nullptr;
        Visiting visiting(list);
        return ListToJson(list, depth);
    }
    switch (RValue_Kind(value)) {
        case VALUE_REAL: return json_object_new_double(value->val);
        case VALUE_STRING: {
            const RefString* s = value->pRefString;
            if (s == nullptr || s->text == nullptr) return json_object_new_string("");
            if (!Spend(s->Length())) return nullptr;
            return json_object_new_string_len(s->text, int(s->Length()));
        }
        case VALUE_ARRAY: {
            RefDynamicArrayOfRValue* array = value->pArray;
            if (array == nullptr || VisitedSet_Contains(array)) return nullptr;
            Visiting visiting(array);
            return ArrayToJson(array, depth);
        }
        case VALUE_PTR: {
            if (value->ptr == nullptr) return nullptr;
            char text[24];
            std::snprintf(text, sizeof text, "%016" PRIXPTR, uintptr_t(value->ptr));
            text[18] = '\0';
            return json_object_new_string(text);
        }
        case VALUE_UNDEFINED: return nullptr;
        case VALUE_OBJECT: {
            ZKObjectBase* object = value->pObj;
            if (object == nullptr || VisitedSet_Contains(object)) return nullptr;
            Visiting visiting(object);
            return StructToJson(object, depth);
        }
        case VALUE_INT32:
        case VALUE_REF: return json_object_new_int(value->v32);
        case VALUE_INT64: return Int64ToJson(value->v64);
        case VALUE_BOOL: return json_object_new_boolean(value->val != 0);
        default: return nullptr;
    }
}

// ---- JSON to values ----

bool IsInt64Marker(const char* text, size_t length) {
    return length > 10 && std::strncmp(text, I64_PREFIX, 5) == 0 && std::strcmp(text + length - 5, I64_SUFFIX) == 0;
}

void StringToValue(const json_object* object, RValue* out) {
    const char* text = json_object_get_string(const_cast<json_object*>(object));
    const size_t length = size_t(json_object_get_string_len(object));
    if (IsInt64Marker(text, length)) {
        // Hex digits after the prefix; none readable reads 0.
        *out = RValue_MakeInt64(int64_t(std::strtoull(text + 5, nullptr, 16)));
        return;
    }
    RValue_InitString(out, text);
}

void ToValue(const json_object* object, RValue* out, int32_t depth);

void ObjectToStruct(const json_object* object, RValue* out, int32_t depth) {
    RValue_CreateStruct(out);
    Struct_InitPlainObject(out);
    ZKObjectBase* target = out->pObj;
    ZKObjectBase::SetClassName(target, LITERAL_STRUCT_CLASS_NAME.data());
    for (const lh_entry* entry = json_object_get_object(object)->head; entry != nullptr; entry = entry->next) {
        HeldValue member;
        ToValue(static_cast<const json_object*>(lh_entry_v(entry)), &member.value, depth + 1);
        target->AddValue(static_cast<const char*>(lh_entry_k(entry)), &member.value, MEMBER_FLAGS);
    }
}

void ArrayToArray(const json_object* source, RValue* out, int32_t depth) {
    RefDynamicArrayOfRValue* array = Array_Create();
    out->v64 = 0;
    out->pArray = array;
    out->flags = 0;
    out->kind = VALUE_ARRAY;
    const size_t count = json_object_array_length(source);
    if (count == 0 || !Array_Grow(array, int32_t(count))) return;
    // From the last element down, so the array is sized once.
    for (size_t i = count; i-- > 0;) {
        RValue element = RValue_MakeUndefined();
        ToValue(json_object_array_get_idx(source, i), &element, depth + 1);
        *array->ElementAt(int32_t(i)) = element;  // the element takes the value's count
        if (RValue_Kind(&element) == VALUE_OBJECT) GC_WriteBarrier(array, element.pObj);
        if (RValue_Kind(&element) == VALUE_ARRAY) GC_WriteBarrier(array, element.pArray);
    }
}

void ToValue(const json_object* object, RValue* out, int32_t depth) {
    if (object == nullptr || depth > JSON_MAX_DEPTH) {
        *out = RValue_MakePtr(nullptr);
        return;
    }
    switch (json_object_get_type(object)) {
        case json_type_object: ObjectToStruct(object, out, depth); break;
        case json_type_array: ArrayToArray(object, out, depth); break;
        case json_type_null: *out = RValue_MakePtr(nullptr); break;
        default: Json_ToScalarValue(object, out); break;
    }
}

void FillMap(const json_object* object, CDS_Map* map, int32_t depth);
void FillList(const json_object* array, CDS_List* list, int32_t depth);

// A child map or list for a nested object or array; other JSON values give false.
bool ChildValue(const json_object* object, RValue* out, int32_t depth) {
    const json_type type = json_object_get_type(object);
    if (type == json_type_object) {
        auto* map = new CDS_Map();
        if (depth <= JSON_MAX_DEPTH) FillMap(object, map, depth + 1);
        *out = RValue_MakeReal(DsMap_Claim(map));
        out->kind |= DS_MARK_MAP;
        return true;
    }
    if (type == json_type_array) {
        auto* list = new CDS_List();
        if (depth <= JSON_MAX_DEPTH) FillList(object, list, depth + 1);
        DsMutexGuard lock;
        *out = RValue_MakeReal(DsList_Table().Claim(list));
        out->kind |= DS_MARK_LIST;
        return true;
    }
    return false;
}

void FillMap(const json_object* object, CDS_Map* map, int32_t depth) {
    DsMutexGuard lock;
    for (const lh_entry* entry = json_object_get_object(object)->head; entry != nullptr; entry = entry->next) {
        const auto* member = static_cast<const json_object*>(lh_entry_v(entry));
        HeldValue key;
        RValue_InitString(&key.value, static_cast<const char*>(lh_entry_k(entry)));
        HeldValue value;
        if (member == nullptr)
            value.value = RValue_MakePtr(nullptr);
        else if (!ChildValue(member, &value.value, depth))
            Json_ToScalarValue(member, &value.value);
        // A key already there keeps its value; a child made for the refused one goes again.
        if (!map->Add(&key.value, &value.value)) Ds_DestroyMarkedChild(&value.value);
        value.value.kind &= KIND_MASK;
    }
}

void FillList(const json_object* array, CDS_List* list, int32_t depth) {
    const size_t count = json_object_array_length(array);
    for (size_t i = 0; i < count; ++i) {
        const json_object* element = json_object_array_get_idx(array, i);
        HeldValue value;
        if (element == nullptr)
            value.value = RValue_MakeUndefined();
        else if (!ChildValue(element, &value.value, depth))
            Json_ToScalarValue(element, &value.value);
        list->Add(&value.value);
        value.value.kind &= KIND_MASK;
    }
}

// Parses a whole text as json-c's own whole-text parse does, but with room for `containers`
// nested objects and arrays instead of json-c's default of 32; null for a failed parse (deeper
// nesting included) and for the literal null, with *tooDeep set when the nesting was the reason.
// The tokenizer keeps its nesting on a heap stack of its own, so the depth costs no native stack.
json_object* Parse(const char* text, int32_t containers = JSON_MAX_DEPTH, bool* tooDeep = nullptr) {
    json_tokener* tokener = json_tokener_new_ex(containers + 1);
    if (tokener == nullptr) return nullptr;
    json_object* object = json_tokener_parse_ex(tokener, text, -1);
    const json_tokener_error error = json_tokener_get_error(tokener);
    if (error != json_tokener_success) {
        json_object_put(object);
        object = nullptr;
    }
    if (tooDeep != nullptr) *tooDeep = error == json_tokener_error_depth;
    json_tokener_free(tokener);
    return object;
}

// A text refused for its nesting would read as -1 like any text that is no JSON at all: the
// console says which it was.
void SayTooDeep(const char* caller) {
    DebugConsole->Printf("%s: JSON text nested deeper than %d levels: not read\n", caller, int(JSON_MAX_DEPTH));
}

// Releases a json-c object on every exit.
class JsonHold {
public:
    explicit JsonHold(json_object* object) : m_object(object) {}
    ~JsonHold() { json_object_put(m_object); }
    JsonHold(const JsonHold&) = delete;
    JsonHold& operator=(const JsonHold&) = delete;
    json_object* Get() const { return m_object; }

private:
    json_object* m_object;
};

}  // namespace

json_object* Json_Parse(const char* text) { return text != nullptr ? Parse(text) : nullptr; }

json_object* RValue_ToJson(const RValue* value) {
    ConversionBudget budget;
    json_object* object;
    {
        // One text conversion as far as the visited set goes: nested ones (keys) never empty it.
        TextCallDepthScope textDepth;
        object = ToJson(value, 0);
    }
    return budget.Finish(object);
}

json_object* DsMap_ToJson(int32_t map) {
    DsMutexGuard lock;
    CDS_Map* source = DsMap_Table().Get(map);
    if (source == nullptr) return nullptr;
    ConversionBudget budget;
    json_object* object;
    {
        TextCallDepthScope textDepth;
        Visiting visiting(source);
        object = MapToJson(source, 0);
    }
    return budget.Finish(object);
}

void Json_ToScalarValue(const json_object* object, RValue* out) {
    switch (json_object_get_type(object)) {
        case json_type_boolean: *out = RValue_MakeReal(json_object_get_boolean(object) ? 1 : 0); break;
        // Integers are read as 64-bit; every number reaches scripts as a real.
        case json_type_double:
        case json_type_int: *out = RValue_MakeReal(json_object_get_double(object)); break;
        case json_type_string: StringToValue(object, out); break;
        default: *out = RValue_MakeUndefined(); break;
    }
}

void Json_ToValue(const json_object* object, RValue* out) { ToValue(object, out, 0); }

int32_t Json_ToNewDsMap(const json_object* object) {
    auto* map = new CDS_Map();
    if (json_object_is_type(object, json_type_object)) FillMap(object, map, 0);
    return DsMap_Claim(map);
}

void Json_FillDsMap(const json_object* object, int32_t map) {
    DsMutexGuard lock;
    CDS_Map* target = DsMap_Table().Get(map);
    if (target != nullptr && json_object_is_type(object, json_type_object)) FillMap(object, target, 0);
}

int32_t Json_ToNewDsList(const json_object* array) {
    auto* list = new CDS_List();
    if (json_object_is_type(array, json_type_array)) FillList(array, list, 0);
    DsMutexGuard lock;
    return DsList_Table().Claim(list);
}

void Json_FillDsList(const json_object* array, int32_t list) {
    DsMutexGuard lock;
    CDS_List* target = DsList_Table().Get(list);
    if (target != nullptr && json_object_is_type(array, json_type_array)) FillList(array, target, 0);
}

int32_t Json_TextToDsMap(const char* text, int32_t map) {
    if (text == nullptr) return -1;
    bool tooDeep = false;
    JsonHold object(Parse(text, JSON_MAX_DEPTH, &tooDeep));
    if (tooDeep) SayTooDeep("ds_map secure load");
    if (!json_object_is_type(object.Get(), json_type_object)) return -1;
    DsMutexGuard lock;
    if (map < 0) return Json_ToNewDsMap(object.Get());
    Json_FillDsMap(object.Get(), map);
    return -1;
}

int32_t Json_DecodeToDsMap(const char* text) {
    if (text == nullptr) return -1;
    size_t length = std::strlen(text);
    if (length > 2 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        text += 3;
        length -= 3;
    }
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    size_t first = 0;
    while (first < length && isBlank(text[first])) ++first;
    size_t last = length;
    while (last > first && isBlank(text[last - 1])) --last;
    const char firstChar = first < length ? text[first] : '\0';
    const char lastChar = last > first ? text[last - 1] : '\0';
    std::string wrapped;
    if (firstChar == '{' && lastChar == '}')
        wrapped.assign(text, length);
    else if (firstChar == '[' && lastChar == ']')
        wrapped = std::string("{ \"default\" : ") + text + " }";
    else
        wrapped = std::string("{ \"default\" : \"") + text + "\" }";
    // A wrapping object is one level more than the text holds.
    const int32_t containers = JSON_MAX_DEPTH + (wrapped.size() != length ? 1 : 0);
    bool tooDeep = false;
    json_object* parsed = Parse(wrapped.c_str(), containers, &tooDeep);
    // Taken as one string instead, a text refused for its depth would come back as a plausible
    // map of the wrong kind.
    if (tooDeep) {
        SayTooDeep("json_decode");
        return -1;
    }
    if (parsed == nullptr) parsed = Parse(("{ \"default\" : \"" + wrapped + "\" }").c_str(), containers + 1);
    JsonHold object(parsed);
    if (!json_object_is_type(object.Get(), json_type_object)) return -1;
    DsMutexGuard lock;
    return Json_ToNewDsMap(object.Get());
}
