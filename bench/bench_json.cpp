// json_parse and json_stringify of a 10 MB document as game code calls them (through the kit's
// link entries, each result used), beside json-c alone on the same text: parsing it into json-c's
// objects, and writing those objects back to text. Goal: within 3x of json-c alone.
//
// The document: an array of delivery records, each an object with a number, a name, a real, a
// flag, an array of three tags and a nested object of two reals (about 130 bytes per record).
#include <benchmark/benchmark.h>

#include <string>

#include <json-c/json.h>

#include "runner/library/json/Json_Convert.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "tests/support/Bench_Brief.h"

namespace {

QN_BUILTIN(json_parse);
QN_BUILTIN(json_stringify);

// The smoke run parses and writes a small document through the same paths.
const size_t DOCUMENT_BYTES = BenchBrief() ? 64 * 1024 : 10 * 1024 * 1024;

const std::string& Document() {
    static const std::string text = [] {
        std::string out = "[";
        for (int i = 0; out.size() < DOCUMENT_BYTES; ++i) {
            if (i > 0) out += ",";
            out += "{\"id\":" + std::to_string(i) + ",\"name\":\"driver_" + std::to_string(i) +
                   "\",\"score\":" + std::to_string(i * 1.25) + ",\"active\":" + (i % 2 ? "true" : "false") +
                   ",\"tags\":[\"fast\",\"night\",\"van\"],\"pos\":{\"x\":" + std::to_string(i * 0.5) +
                   ",\"y\":-" + std::to_string(i * 0.25) + "}}";
        }
        return out + "]";
    }();
    return text;
}

// The runtime as a game has it (pools, global struct, object container), the JSON rows linked.
class Linked {
public:
    Linked() {
        MemoryManager_EnablePools();
        Timing_Init();
        ObjectContainer_Set(new GCObjectContainer(0));
        Variable_CreateGlobalObject();
        Intrinsic_RegisterBuiltins();
        Json_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
    }
    ~Linked() {
        Kit_UnlinkAll();
        Function_FreeTable();
        GC_FullCollect();
    }
};

int32_t ArrayLength(const qn::Value& v) {
    const RValue& r = v.Get();
    return RValue_Kind(&r) == VALUE_ARRAY && r.pArray != nullptr ? r.pArray->Length() : -1;
}

// var records = json_parse(text); count += array_length(records);
void BM_KitJsonParse10MB(benchmark::State& state) {
    Linked linked;
    qn::Value text = qn::Value::String(Document().c_str());
    {
        // One untimed round first, so the pools have grown as a running game's have.
        qn::Value warmUp;
        qn::Call(builtin_json_parse, nullptr, nullptr, warmUp, text);
    }
    GC_FullCollect();
    int64_t count = 0;
    for (auto _ : state) {
        qn::Value records;
        qn::Call(builtin_json_parse, nullptr, nullptr, records, text);
        count += ArrayLength(records);
        state.PauseTiming();
        records = qn::Value();
        GC_FullCollect();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(count);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_KitJsonParse10MB)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

void BM_JsonCParse10MB(benchmark::State& state) {
    json_object_put(json_tokener_parse(Document().c_str()));
    int64_t count = 0;
    for (auto _ : state) {
        json_object* records = json_tokener_parse(Document().c_str());
        count += int64_t(json_object_array_length(records));
        // Released outside the timing, as the kit's side leaves its result to an untimed
        // collection: both sides time the parse alone.
        state.PauseTiming();
        json_object_put(records);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(count);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_JsonCParse10MB)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

// var text = json_stringify(records); length += string_byte_length(text);
void BM_KitJsonStringify10MB(benchmark::State& state) {
    Linked linked;
    qn::Value text = qn::Value::String(Document().c_str());
    qn::Value records;
    qn::Call(builtin_json_parse, nullptr, nullptr, records, text);
    int64_t length = 0;
    for (auto _ : state) {
        qn::Value written;
        qn::Call(builtin_json_stringify, nullptr, nullptr, written, records);
        length += written.Get().pRefString->Length();
    }
    benchmark::DoNotOptimize(length);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_KitJsonStringify10MB)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

void BM_JsonCStringify10MB(benchmark::State& state) {
    json_object* records = json_tokener_parse(Document().c_str());
    int64_t length = 0;
    for (auto _ : state) {
        // A fresh serialisation each time: json-c keeps the last text in the object.
        size_t written = 0;
        json_object_to_json_string_length(records, JSON_C_TO_STRING_SPACED, &written);
        length += int64_t(written);
    }
    json_object_put(records);
    benchmark::DoNotOptimize(length);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Document().size()));
}
BENCHMARK(BM_JsonCStringify10MB)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2.0));

}  // namespace
