// json_encode, json_decode, json_stringify and json_parse: each reads its argument, makes one call
// into the JSON conversions and sets the result.
#include <cstring>
#include <string>

#include <json-c/json.h>

#include "runner/library/ds/Ds_Map.h"
#include "runner/library/json/Json_Convert.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RefString.h"

namespace {

using namespace qn::builtin;

// The text of a string value; null for a string with no text and for any other kind.
const char* StringText(const RValue& value) {
    if (RValue_Kind(&value) != VALUE_STRING || value.pRefString == nullptr) return nullptr;
    return value.pRefString->text;
}

QN_BUILTIN_HANDLER(F_JsonEncode) {
    const double index = RValue_ToReal(&args[0]);
    std::string text;
    // The range is tested before the cast, as converting a double outside int32_t is undefined;
    // NaN fails it too. 3.9 is cut to 3, and an index out of range gives empty text.
    char* json = index >= 0 && index < 2147483648.0 ? DsMap_ToJsonText(int32_t(index)) : nullptr;
    if (json != nullptr) text = json;
    // Frees the buffer once its text is copied; it is null when there was nothing to convert.
    QN_FREE(json);
    SetString(result, text);
}

QN_BUILTIN_HANDLER(F_JsonDecode) {
    if (RValue_Kind(&args[0]) == VALUE_STRING) {
        // A string value without text passes null on, which the decoder answers with -1.
        SetReal(result, Json_DecodeToDsMap(StringText(args[0])));
        return;
    }
    // A number decodes to a map whose "default" holds it as text with two decimals.
    const double number = RValue_ToReal(&args[0]);
    // This first call only measures. For 5 the text is { "default" : "5.00" }, 22 characters, and
    // the string gets one more for the terminator snprintf writes.
    const int length = std::snprintf(nullptr, 0, "{ \"default\" : \"%.2f\" }", number);
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "{ \"default\" : \"%.2f\" }", number);
    SetReal(result, Json_DecodeToDsMap(text.c_str()));
}

QN_BUILTIN_HANDLER(F_JsonStringify) {
    // Its row below is not wrapped in Guarded as the other three are, so it checks the argument
    // itself before reading it.
    if (argc < 1 || args == nullptr) {
        Error_Report("json_stringify expects a parameter");
        return;
    }
    std::string text;
    Json_WriteValue(&args[0], text);
    SetString(result, text);
}

QN_BUILTIN_HANDLER(F_JsonParse) {
    if (RValue_Kind(&args[0]) != VALUE_STRING) {
        Error_Report("json_parse : expects a string argument");
        return;
    }
    const char* text = StringText(args[0]);
    // Set ahead of the early returns, so empty text and a failed parse both give undefined.
    SetUndefined(result);
    if (text == nullptr || text[0] == '\0') return;
    json_object* object = Json_Parse(text);
    if (object == nullptr) {
        Error_Report("JSON parse error");
        return;
    }
    RValue value = RValue_MakeUndefined();
    Json_ToValue(object, &value);
    // The parsed tree is owned here and must outlive the conversion that reads it.
    json_object_put(object);
    *result = value;
}

constexpr BuiltinRow JSON_ROWS[] = {
    Guarded<1, F_JsonEncode>("json_encode", "map -> string",
        "a map and the lists and maps marked in it, written as JSON text"),
    Guarded<1, F_JsonDecode>("json_decode", "text -> real",
        "a new map holding JSON text, with lists and maps for its arrays and objects (-1 when it is none)"),
    {"json_stringify", F_JsonStringify, 1, "value -> string", "a struct, array or value written as JSON text"},
    Guarded<1, F_JsonParse>("json_parse", "text -> any", "the JSON text as structs, arrays and values (true and false as 1 and 0)"),
};

}  // namespace

void Json_RegisterBuiltins() { RegisterBuiltins(JSON_ROWS); }
