// JSON: conversion between script values, ds maps and lists, and json-c's object model, and the
// text writer every JSON text of the runner goes through.
//
// json-c holds the object model and the tokenizer. The text is written by our own writer
// (Json_WriteText) so the form is fixed whatever json-c version is installed: `{ "a": 1.0 }`,
// `[ 1, 2 ]`, `{ }`, `[ ]`, reals with "%.32g" and ".0" added when no full stop was written, NaN
// and the infinities as the JSON strings "nan", "infinity" and "-infinity".
//
// 64-bit integers a real cannot hold travel as the string "@i64@<lower-case hex>$i64$" and are
// read back from it. A map, list, array or struct met again inside itself becomes null there, and
// so does anything nested deeper than JSON_MAX_DEPTH levels, so the walks stay in bounded stack.
//
// The ds routines take DsMutex themselves (it is re-entrant). Main thread only otherwise: the
// visited set and the struct builders are main-thread state.
#pragma once

#include <cstdint>
#include <string>

#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Text.h"

struct json_object;

// Values nested deeper than this are written as null, and texts nested deeper are refused by the
// parser: the runtime's bound on nesting, so what one writes the other reads.
constexpr int32_t JSON_MAX_DEPTH = VALUE_MAX_DEPTH;
// The longest JSON text written. Arrays that hold the same array twice, forty times over, have
// 2^40 leaves: their text is given up at this bound, reported, instead of growing without end.
constexpr int64_t JSON_MAX_TEXT_BYTES = int64_t{1} << 26;

// ---- values to JSON ----

// A new json-c object for the value, or null (which writes as null). Release with json_object_put.
json_object* RValue_ToJson(const RValue* value);
// A new json-c object holding the map's members (null for a handle that names no map).
json_object* DsMap_ToJson(int32_t map);
// Appends the JSON text of the object (null writes null).
void Json_WriteText(const json_object* object, std::string& out);
// Appends the JSON text of a value: the text RValue_ToJson then Json_WriteText would give,
// written straight from the value. A text longer than JSON_MAX_TEXT_BYTES is reported
// ("JSON text of a value longer than %lld bytes: not written"), nothing is appended and false
// answered.
bool Json_WriteValue(const RValue* value, std::string& out);
// Appends a real as the writer writes it.
void Json_WriteDouble(double d, std::string& out);

// ---- JSON to values ----

// Parses a whole JSON text with up to JSON_MAX_DEPTH nested objects and arrays: a new json-c
// object (release with json_object_put), or null for a text that does not parse, nests deeper, or
// holds only the literal null.
json_object* Json_Parse(const char* text);

// The value (not released first) becomes the script value of the object: null gives the null
// pointer, booleans and numbers reals, objects plain structs of class "___struct___", arrays arrays,
// strings strings (or int64 for the marked form).
void Json_ToValue(const json_object* object, RValue* out);
// Scalars only: boolean, double, int and string as above.
void Json_ToScalarValue(const json_object* object, RValue* out);
// A new ds map or list filled from a JSON object or array (children become marked child maps and
// lists); the fill routines add to an existing one.
int32_t Json_ToNewDsMap(const json_object* object);
void Json_FillDsMap(const json_object* object, int32_t map);
int32_t Json_ToNewDsList(const json_object* array);
void Json_FillDsList(const json_object* array, int32_t list);

// ---- texts ----

// The map's JSON text as a new QN_ALLOC text, or null when the handle names no map or the text
// would pass JSON_MAX_TEXT_BYTES (reported as Json_WriteValue does); the secure save of ds maps.
char* DsMap_ToJsonText(int32_t map);
// Parses the text as it is. A negative index: a new map from the JSON object, its index returned.
// The index of a map: the object's members are added (keys already there keep their values) and -1
// returned. -1, with no map made or changed, when the text is no JSON object.
int32_t Json_TextToDsMap(const char* text, int32_t map);
// The text of json_decode: wraps what is not an object as the "default" member, parses, and
// answers a new map, or -1.
int32_t Json_DecodeToDsMap(const char* text);

// Registers json_encode, json_decode, json_stringify and json_parse.
void Json_RegisterBuiltins();
