// JSON text from outside (json_decode, json_parse, the secure map load): parsed into ds maps and
// lists and into script values, then written back with the runner's own writer.
#include <json-c/json.h>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/json/Json_Convert.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue.h"

void FuzzTarget_SetUp() {}

namespace {

// A map as games fill it: numbers, texts, a 64-bit integer, a nested map and a list of maps.
std::string MapText() {
    const int32_t map = DsMap_CreateWith(0, nullptr);
    DsMap_AddReal(map, "score", 1250.5);
    DsMap_AddString(map, "name", "Kestra \"the\" \\ courier \xC3\xA9");
    DsMap_AddInt64(map, "id", int64_t(0x123456789ABCDEF));
    DsMap_AddBoolChecked(map, "alive", true);
    const int32_t inner = DsMap_CreateWith(0, nullptr);
    DsMap_AddReal(inner, "x", -3e300);
    DsMap_AddReal(inner, "nan", 0.0 / 0.0);
    const int64_t list = DsList_New();
    DsList_AddMap(int32_t(list), inner);
    DsList_AddInt64(int32_t(list), -7);
    DsMap_AddList(map, "items", int32_t(list));
    char* text = DsMap_ToJsonText(map);
    std::string out = text != nullptr ? text : "";
    QN_FREE(text);
    DsMap_DestroyByIndex(map);
    return out;
}

void Walk(const char* text) {
    const int32_t map = Json_DecodeToDsMap(text);
    if (map >= 0) {
        char* again = DsMap_ToJsonText(map);
        QN_FREE(again);
        DsMap_DestroyByIndex(map);
    }
    if (json_object* object = Json_Parse(text)) {
        RValue value = RValue_MakeUndefined();
        Json_ToValue(object, &value);
        json_object_put(object);
        std::string again;
        Json_WriteValue(&value, again);
        RValue_Free(&value);
    }
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("map.json", MapText());
    seeds.Add("array.json", "[ 1, 2.5, \"three\", [ ], { }, null, true, \"@i64@7fffffffffffffff$i64$\" ]");
    seeds.Add("scalar.json", "\"infinity\"");
    seeds.Add("deep.json", std::string(40, '[') + "0" + std::string(40, ']'));
    seeds.Add("escapes.json", "{ \"a\\u00e9\\n\": \"\\ud83d\\ude00\", \"b\": -0.0e-10 }");
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    const std::string text = Fuzz_Text(data, size);
    Walk(text.c_str());
    Ds_ResetForTest();
    Fuzz_FreeObjects();
}
