/*
 * Builds and keeps the infos that say what a layer effect type is and which parameters it takes.
 * Texts reach the parser two ways: EffectInfo_Load walks the data file's chunk, and EffectInfo_Get
 * turns to a global's text when the map has no entry. The parser makes an EffectParam from each
 * usable member of the parameters array, and sizes the value lists from the element and array
 * counts before filling them. Both ways end in EffectInfo_Add, so a single map, kept in a function
 * static beside the global reader, answers later lookups without parsing again.
 */
#include "runner/graphics/shaders/Effect_Info.h"

#include <json-c/json.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "runner/library/json/Json_Convert.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

// The text of the global "<name>_info": a member of the global struct under the name's id, as
// script code's `global.x` makes it, else under its place in the data file's list of globals.
// A global that holds no text is no info.
bool ReadInfoGlobal(const char* variableName, std::string* text) {
    if (Variable_GlobalObject() == nullptr) return false;
    int32_t id = Variable_FindId(nullptr, variableName);
    const RValue* slot = id >= 0 ? Variable_GlobalSlot(id) : nullptr;
    // The search by place runs only while no slot was found; id is reused as a plain index from 0,
    // and the first equal name ends the loop.
    for (id = 0; slot == nullptr && id < Variable_GlobalCount(); ++id) {
        const char* name = Variable_GlobalName(id);
        if (name != nullptr && std::strcmp(name, variableName) == 0) slot = Variable_GlobalSlot(id);
    }
    // The text is copied out below, so the caller's string does not depend on the global keeping
    // its value.
    if (slot == nullptr || RValue_Kind(slot) != VALUE_STRING || slot->pRefString == nullptr ||
        slot->pRefString->text == nullptr)
        return false;
    *text = slot->pRefString->text;
    return true;
}

// Infos sit behind unique_ptr so that pointers handed out by EffectInfo_Find and EffectInfo_Get
// stay good when the map grows. Replacing or clearing an entry ends them.
struct EffectInfoMapState {
    std::unordered_map<std::string, std::unique_ptr<EffectInfo>> infos;
    EffectInfoGlobalReader globalReader = ReadInfoGlobal;
};

// The static is built on first use, so it is ready whichever of the public functions is called
// first.
EffectInfoMapState& InfoMap() {
    static EffectInfoMapState state;
    return state;
}

// Null stands for an absent key and for a value of another type alike. The text belongs to the
// JSON document, so callers must copy it before the document is released.
const char* JsonText(json_object* object, const char* key) {
    json_object* value = nullptr;
    if (!json_object_object_get_ex(object, key, &value) || !json_object_is_type(value, json_type_string))
        return nullptr;
    return json_object_get_string(value);
}

// json-c holds a JSON null as a null pointer, so a key set to null looks the same here as a
// missing key.
json_object* JsonMember(json_object* object, const char* key) {
    json_object* value = nullptr;
    return json_object_object_get_ex(object, key, &value) ? value : nullptr;
}

// Numbers keep the reading the argument getters give: truth above one half.
double JsonNumber(json_object* value, int32_t type) {
    double d = json_object_is_type(value, json_type_boolean) ? (json_object_get_boolean(value) ? 1.0 : 0.0)
                                                              : json_object_get_double(value);
    // Integers are cut toward zero: 2.9 gives 2 and -2.9 gives -2. The range is tested first
    // because casting a double outside int32_t is undefined; 3000000000 and NaN both become 0.
    if (type == EFFECT_PARAM_INT) {
        if (!(d > -2147483649.0 && d < 2147483648.0)) d = 0;
        return double(int32_t(d));
    }
    if (type == EFFECT_PARAM_BOOL) return d > 0.5 ? 1.0 : 0.0;
    // Going through float keeps the value at float precision, so 0.1 is stored as about
    // 0.1000000015.
    return double(float(d));
}

// A missing, zero or negative count gives 0 and a fraction is cut, so 3.7 gives 3. A number above
// 65536 gives -1, which EffectInfo_ParseJSON takes as the sign to refuse the parameter.
int32_t JsonCount(json_object* object, const char* key) {
    json_object* value = JsonMember(object, key);
    if (value == nullptr) return 0;
    const double d = json_object_get_double(value);
    return d > 0 && d <= EFFECT_PARAM_MAX_VALUES ? int32_t(d) : (d > EFFECT_PARAM_MAX_VALUES ? -1 : 0);
}

// Words must match exactly, case included. An unknown word gives EFFECT_PARAM_NONE but does not
// drop the parameter; its numbers are then read as floats are.
int32_t ParamType(const char* word) {
    if (word == nullptr) return EFFECT_PARAM_NONE;
    if (std::strcmp(word, "float") == 0) return EFFECT_PARAM_FLOAT;
    if (std::strcmp(word, "int") == 0) return EFFECT_PARAM_INT;
    if (std::strcmp(word, "bool") == 0) return EFFECT_PARAM_BOOL;
    if (std::strcmp(word, "sampler") == 0) return EFFECT_PARAM_SAMPLER;
    return EFFECT_PARAM_NONE;
}

// The parameter's type, elements and arraySize must be set before this call, since they decide
// which list is filled and how long it is. An array under either key wins over a single value.
void FillDefaults(EffectParam& p, json_object* element) {
    const int32_t count = p.ValueCount();
    json_object* list = JsonMember(element, "defaults");
    if (list == nullptr || !json_object_is_type(list, json_type_array)) list = JsonMember(element, "default");
    if (list != nullptr && json_object_is_type(list, json_type_array)) {
        p.hasDefaults = true;
        // The list gets ValueCount() entries whatever the text holds. With elements 4 and
        // arraysize 2 that is 8, so three given numbers leave five zeros, and a ninth number would
        // be ignored.
        const int32_t n = std::min<int32_t>(count, int32_t(json_object_array_length(list)));
        if (p.type == EFFECT_PARAM_SAMPLER) {
            p.samplerDefaults.assign(size_t(count), std::string());
            for (int32_t i = 0; i < n; ++i) {
                const char* text = json_object_get_string(json_object_array_get_idx(list, size_t(i)));
                // A JSON null in the list yields a null text, which must not be assigned to a
                // std::string.
                p.samplerDefaults[size_t(i)] = text ? text : "";
            }
        } else {
            p.defaults.assign(size_t(count), 0.0);
            for (int32_t i = 0; i < n; ++i)
                p.defaults[size_t(i)] = JsonNumber(json_object_array_get_idx(list, size_t(i)), p.type);
        }
        return;
    }
    // A single value can only stand for a parameter of one element that is no array. For other
    // shapes the flag stays false and the lists stay empty.
    if (p.elements != 1 || p.arraySize != 0) return;
    json_object* scalar = JsonMember(element, "default");
    if (scalar == nullptr) scalar = JsonMember(element, "defaults");
    if (scalar == nullptr) return;
    p.hasDefaults = true;
    if (p.type == EFFECT_PARAM_SAMPLER) {
        const char* text = json_object_get_string(scalar);
        p.samplerDefaults.assign(1, text ? text : "");
    } else {
        p.defaults.assign(1, JsonNumber(scalar, p.type));
    }
}

// Limits are kept for float and int parameters; other types keep zeros.
void FillLimit(const EffectParam& p, json_object* element, const char* key, bool* has, std::vector<double>* out) {
    json_object* value = JsonMember(element, key);
    if (value == nullptr) return;
    const bool numeric = p.type == EFFECT_PARAM_FLOAT || p.type == EFFECT_PARAM_INT;
    if (json_object_is_type(value, json_type_array)) {
        const int32_t count = p.ValueCount();
        *has = true;
        // As with defaults, entries the text leaves out stay 0 and surplus ones are ignored.
        out->assign(size_t(count), 0.0);
        const int32_t n = std::min<int32_t>(count, int32_t(json_object_array_length(value)));
        for (int32_t i = 0; numeric && i < n; ++i)
            (*out)[size_t(i)] = JsonNumber(json_object_array_get_idx(value, size_t(i)), p.type);
    } else if (p.elements == 1 && p.arraySize == 0) {
        *has = true;
        out->assign(1, numeric ? JsonNumber(value, p.type) : 0.0);
    }
}

// Splits on the bar and matches whole tokens, so a token with a space in it is not recognised. For
// "repeat|filter" the tokens start at 0 and 7, then start becomes 14, past the size of 13, and the
// loop ends. A trailing bar only adds an empty token that matches nothing.
void ParseOptions(EffectParam& p, const char* options) {
    if (p.type != EFFECT_PARAM_SAMPLER || options == nullptr) return;
    std::string text(options);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('|', start);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(start, end - start);
        if (token == "repeat") p.repeat = true;
        if (token == "filter") p.filter = true;
        start = end + 1;
    }
}

}  // namespace

// An arraySize of 0 means no array and counts once: elements 3 gives 3 values, and with arraySize
// 4 it gives 12. EffectInfo_ParseJSON keeps only parameters whose product is at most 65536, so the
// result fits.
int32_t EffectParam::ValueCount() const { return elements * std::max(arraySize, 1); }

bool EffectInfo_ParseJSON(EffectInfo* info, const char* text) {
    json_object* document = text != nullptr ? Json_Parse(text) : nullptr;
    if (document == nullptr) {
        Error_Report("JSON parse error");
        return false;
    }
    // Valid JSON that is no object counts as a success and leaves the info untouched. The document
    // is owned here, so this way out has to release it too.
    if (!json_object_is_type(document, json_type_object)) {
        json_object_put(document);
        return true;
    }
    const char* name = JsonText(document, "name");
    const char* displayName = JsonText(document, "displayname");
    info->name = name ? name : "";
    info->displayName = displayName ? displayName : "";
    const char* type = JsonText(document, "type");
    if (type != nullptr && std::strcmp(type, "filter") == 0) info->kind = EFFECT_INFO_FILTER;
    if (type != nullptr && std::strcmp(type, "effect") == 0) info->kind = EFFECT_INFO_EFFECT;
    // Only an effect uses its bare name as the target. A filter named glow gets glow_shader, and
    // so does an info whose type is missing or unknown.
    info->target = info->kind == EFFECT_INFO_EFFECT ? info->name : info->name + "_shader";

    json_object* params = JsonMember(document, "parameters");
    if (params != nullptr && json_object_is_type(params, json_type_array)) {
        const size_t length = json_object_array_length(params);
        info->params.reserve(length);
        for (size_t i = 0; i < length; ++i) {
            json_object* element = json_object_array_get_idx(params, i);
            if (element == nullptr || !json_object_is_type(element, json_type_object)) {
                DebugConsole_Printf("Malformed parameter in filter/effect %s\n", info->name.c_str());
                continue;
            }
            EffectParam p;
            const char* pName = JsonText(element, "name");
            const char* pDisplay = JsonText(element, "displayname");
            p.name = pName ? pName : "";
            p.displayName = pDisplay ? pDisplay : "";
            p.type = ParamType(JsonText(element, "type"));
            // Each count may be as large as 65536, so their product can reach 4294967296; that is
            // why the check below multiplies in 64 bits.
            p.elements = JsonCount(element, "elements");
            p.arraySize = JsonCount(element, "arraysize");
            // A size past the bound would make a value list of gigabytes: the parameter is
            // refused whole rather than cut.
            if (p.elements < 0 || p.arraySize < 0 || int64_t(p.elements) * std::max(p.arraySize, 1) > EFFECT_PARAM_MAX_VALUES) {
                DebugConsole_Printf("Malformed parameter in filter/effect %s\n", info->name.c_str());
                continue;
            }
            FillDefaults(p, element);
            FillLimit(p, element, "min", &p.hasMin, &p.min);
            FillLimit(p, element, "max", &p.hasMax, &p.max);
            ParseOptions(p, JsonText(element, "options"));
            info->params.push_back(std::move(p));
        }
    }
    json_object_put(document);
    return true;
}

const EffectInfo* EffectInfo_Find(const char* name) {
    if (name == nullptr) return nullptr;
    auto& infos = InfoMap().infos;
    auto it = infos.find(name);
    return it != infos.end() ? it->second.get() : nullptr;
}

// Takes ownership of the info. Replacing an entry destroys the old info, so pointers fetched
// earlier for that name must no longer be used.
void EffectInfo_Add(const char* name, std::unique_ptr<EffectInfo> info) {
    if (name == nullptr || info == nullptr) return;
    InfoMap().infos[name] = std::move(info);
}

void EffectInfo_ClearAll() { InfoMap().infos.clear(); }

void EffectInfo_SetGlobalReader(EffectInfoGlobalReader reader) {
    InfoMap().globalReader = reader != nullptr ? reader : ReadInfoGlobal;
}

// The result is stored however it came about, so the global is consulted once per name until the
// map is cleared. A null name is looked up as the empty name.
const EffectInfo* EffectInfo_Get(const char* name) {
    if (name == nullptr) name = "";
    if (const EffectInfo* found = EffectInfo_Find(name)) return found;
    auto info = std::make_unique<EffectInfo>();
    std::string text;
    const std::string variable = std::string(name) + "_info";
    if (InfoMap().globalReader != nullptr && InfoMap().globalReader(variable.c_str(), &text)) {
        DebugConsole_Printf("Info string found for filter/effect \"%s\":\n%s\n", name, text.c_str());
        // The return value is not needed: a text that fails to parse has been reported, and the
        // blank info is stored so that later lookups do not parse it again.
        EffectInfo_ParseJSON(info.get(), text.c_str());
    } else {
        info->name = name;
        info->displayName = name;
        // The prefix alone decides: effect_blur becomes an effect whose target is effect_blur,
        // while blur becomes a filter whose target is blur_shader.
        const bool effect = std::strncmp(name, "effect_", 7) == 0 || std::strncmp(name, "_effect_", 8) == 0;
        info->kind = effect ? EFFECT_INFO_EFFECT : EFFECT_INFO_FILTER;
        info->target = effect ? std::string(name) : std::string(name) + "_shader";
    }
    // Taken before the move, which leaves info null; the object itself keeps its address inside
    // the map.
    const EffectInfo* stored = info.get();
    EffectInfo_Add(name, std::move(info));
    return stored;
}

namespace {

bool ReadU32(const uint8_t* base, uint64_t baseSize, uint64_t at, uint32_t* out) {
    // The room left is compared instead of at + 4, which could wrap for a huge offset. The copy by
    // memcpy also allows offsets that are not a multiple of four.
    if (at > baseSize || baseSize - at < 4) return false;
    std::memcpy(out, base + at, 4);
    return true;
}

// A zero-terminated text that lies wholly inside the file, or null (0 means absent).
const char* TextAt(const uint8_t* base, uint64_t baseSize, uint32_t offset, bool* bad) {
    if (offset == 0) return nullptr;
    // The terminator must be found before the end of the file, or string functions used on the
    // result would read beyond it.
    if (offset >= baseSize || std::memchr(base + offset, 0, size_t(baseSize - offset)) == nullptr) {
        *bad = true;
        return nullptr;
    }
    return reinterpret_cast<const char*>(base + offset);
}

}  // namespace

bool EffectInfo_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* base, uint64_t baseSize) {
    // An empty chunk succeeds with nothing to load; one of 1 to 7 bytes cannot hold the count and
    // is refused.
    if (chunk == nullptr || chunkSize < 8) return chunkSize == 0;
    int32_t count = 0;
    std::memcpy(&count, chunk + 4, 4);
    // At least 8 bytes are known to be there, so the subtraction cannot wrap. A chunk of 20 bytes
    // has room for three offsets.
    if (count < 0 || (uint64_t(count) * 4) > chunkSize - 8) {
        Error_Report("Effect info chunk: entry count %d does not fit the chunk", count);
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        uint32_t entry = 0, nameOffset = 0, textOffset = 0;
        std::memcpy(&entry, chunk + 8 + 4 * size_t(i), 4);
        bool bad = !ReadU32(base, baseSize, entry, &nameOffset) || !ReadU32(base, baseSize, uint64_t(entry) + 4, &textOffset);
        const char* name = bad ? nullptr : TextAt(base, baseSize, nameOffset, &bad);
        const char* text = bad ? nullptr : TextAt(base, baseSize, textOffset, &bad);
        // Infos stored for earlier entries stay in the map when a later entry is refused.
        if (bad) {
            Error_Report("Effect info chunk: entry %d lies outside the data file", i);
            return false;
        }
        auto info = std::make_unique<EffectInfo>();
        // An entry with no text, or one that does not parse, is still stored with its initial
        // values. EffectInfo_Get then finds it and does not turn to the global.
        if (text != nullptr) EffectInfo_ParseJSON(info.get(), text);
        EffectInfo_Add(name ? name : "", std::move(info));
    }
    return true;
}
