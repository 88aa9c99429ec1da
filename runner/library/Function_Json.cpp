// json_encode, json_decode, json_stringify and json_parse: each reads its argument, makes one call
// into the JSON conversions and sets the result.
#include <cstring>
#include <string>

#include <json-c/json.h>

#include "runner/library/Builtin_Arguments.h"
#include "runner/library/Ds_Map.h"
#include "runner/library/Json_Convert.h"
#include "runner/library/Library_Internal.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RefString.h"

namespace {

// The text of a string value; null for a string with no text and for any other kind.
const char* StringText(const RValue& value) {
    // Checks the kind before touching pRefString, because that field is meaningful only when the
    // value is a string.
    if (RValue_Kind(&value) != VALUE_STRING || value.pRefString == nullptr) return nullptr;
    return value.pRefString->text;
}

// The old value is released and result marked undefined before the new string is set, so no
// pointer to released text is left in it.
void SetText(RValue* result, const std::string& text) {
    library::ReleaseResult(result);
    *result = RValue_MakeUndefined();
    RValue_SetString(result, text.c_str());
}

void F_JsonEncode(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    BuiltinArguments<1> a(argc, args);
    const double index = RValue_ToReal(&a[0]);
    std::string text;
    // The range test keeps the cast defined and turns away negative numbers and NaN. Those, and a
    // map that gives no text, leave text empty, so the script gets an empty string and no report.
    char* json = index >= 0 && index < 2147483648.0 ? DsMap_ToJsonText(int32_t(index)) : nullptr;
    if (json != nullptr) text = json;
    // The C text is freed only after it has been copied into the std::string above.
    QN_FREE(json);
    SetText(result, text);
}

void F_JsonDecode(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    BuiltinArguments<1> a(argc, args);
    if (RValue_Kind(&a[0]) == VALUE_STRING) {
        // A string value with no text passes null on to the decoder, which differs from passing an
        // empty text.
        library::SetReal(result, Json_DecodeToDsMap(StringText(a[0])));
        return;
    }
    // A number decodes to a map whose "default" holds it as text with two decimals.
    const double number = RValue_ToReal(&a[0]);
    // The first call only measures: "%.2f" can need over 300 digits for a huge number, so no fixed
    // buffer is assumed. For 5 the finished text is { "default" : "5.00" }.
    const int length = std::snprintf(nullptr, 0, "{ \"default\" : \"%.2f\" }", number);
    // One more than the measured length, because snprintf also writes a terminating zero within
    // the size it is given.
    std::string text(size_t(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "{ \"default\" : \"%.2f\" }", number);
    library::SetReal(result, Json_DecodeToDsMap(text.c_str()));
}

void F_JsonStringify(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    // Reads args directly instead of through BuiltinArguments, so it has to check for a missing
    // argument itself.
    if (argc < 1 || args == nullptr) {
        Error_Report("json_stringify expects a parameter");
        return;
    }
    std::string text;
    Json_WriteValue(&args[0], text);
    SetText(result, text);
}

void F_JsonParse(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    BuiltinArguments<1> a(argc, args);
    if (RValue_Kind(&a[0]) != VALUE_STRING) {
        Error_Report("json_parse : expects a string argument");
        return;
    }
    const char* text = StringText(a[0]);
    // Set before parsing, so an empty text and a parse error both leave undefined. An empty text
    // does so without a report.
    library::SetUndefined(result);
    if (text == nullptr || text[0] == '\0') return;
    json_object* object = Json_Parse(text);
    if (object == nullptr) {
        Error_Report("JSON parse error");
        return;
    }
    // The value is built in a local and then moved into result by plain assignment; result holds
    // undefined by then, so nothing needs releasing.
    RValue value = RValue_MakeUndefined();
    Json_ToValue(object, &value);
    // Drops this function's reference to the parsed tree. It has to come after the conversion,
    // which still reads the tree.
    json_object_put(object);
    *result = value;
}

// One registration entry: the script name, its handler and the number of arguments it is
// registered with.
struct Row {
    const char* name;
    BuiltinHandler handler;
    int32_t argumentCount;
};

// A new JSON built-in needs only a row here, since registration walks the whole table.
const Row ROWS[] = {
    {"json_encode", F_JsonEncode, 1},
    {"json_decode", F_JsonDecode, 1},
    {"json_stringify", F_JsonStringify, 1},
    {"json_parse", F_JsonParse, 1},
};

}  // namespace

// Must run before scripts look these names up, as the table by itself registers nothing.
void Json_RegisterBuiltins() {
    for (const Row& row : ROWS) Function_Add(row.name, row.handler, row.argumentCount);
}
