// Lookups in CHashMap against std::unordered_map, for integer and string keys, hits only.
// The string lookups also come chained, each found value choosing the next key, as when game code
// acts on what it looked up: there a lookup's whole latency counts, not only its share of a
// stream of independent lookups. Two more pairs split the lookup in its parts: the key's hash alone (ours
// against the standard library's), and the table's own share, the same lookup with each key's
// hash known beforehand.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runner/runtime/support/CHashMap.h"

namespace {

std::vector<int32_t> IntKeys(size_t n) {
    std::mt19937 rng(42);
    std::vector<int32_t> keys(n);
    for (auto& k : keys) k = int32_t(rng() & 0x7FFFFFFF);
    return keys;
}

// Lookup order differs from insertion order so the caches do not simply stream.
template <typename T>
std::vector<T> Shuffled(std::vector<T> v) {
    std::shuffle(v.begin(), v.end(), std::mt19937(7));
    return v;
}

std::vector<std::string> NameKeys(size_t n) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back("variable_name_" + std::to_string(i * 7919));
    return keys;
}

void BM_IntLookup_CHashMap(benchmark::State& state) {
    const auto keys = IntKeys(size_t(state.range(0)));
    CHashMap<int32_t, void*> map(8);
    for (int32_t k : keys) map.Insert(k, &map);
    const auto probes = Shuffled(keys);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(probes[i]));
        if (++i == probes.size()) i = 0;
    }
}

void BM_IntLookup_StdUnorderedMap(benchmark::State& state) {
    const auto keys = IntKeys(size_t(state.range(0)));
    std::unordered_map<int32_t, void*> map;
    for (int32_t k : keys) map.emplace(k, &map);
    const auto probes = Shuffled(keys);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(probes[i]));
        if (++i == probes.size()) i = 0;
    }
}

void BM_StringLookup_CHashMap(benchmark::State& state) {
    const auto keys = NameKeys(size_t(state.range(0)));
    CHashMap<const char*, int32_t> map(8);
    for (size_t j = 0; j < keys.size(); ++j) map.Insert(keys[j].c_str(), int32_t(j));
    const auto probes = Shuffled(keys);  // equal texts at other addresses
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(probes[i].c_str()));
        if (++i == probes.size()) i = 0;
    }
}

void BM_StringLookup_StdUnorderedMap(benchmark::State& state) {
    const auto keys = NameKeys(size_t(state.range(0)));
    std::unordered_map<std::string, int32_t> map;
    for (size_t j = 0; j < keys.size(); ++j) map.emplace(keys[j], int32_t(j));
    const auto probes = Shuffled(keys);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.find(probes[i]));
        if (++i == probes.size()) i = 0;
    }
}

// Each found value names the next key to look up, so no lookup starts before the last one ends.
template <typename Find>
void ChainedLookups(benchmark::State& state, const std::vector<std::string>& probes, Find find) {
    std::vector<size_t> next(probes.size());
    for (size_t j = 0; j < probes.size(); ++j) next[size_t(find(probes[j]))] = (j + 1) % probes.size();
    size_t i = 0;
    for (auto _ : state) {
        i = next[size_t(find(probes[i]))];
        benchmark::DoNotOptimize(i);
    }
}

void BM_StringLookupChained_CHashMap(benchmark::State& state) {
    const auto keys = NameKeys(size_t(state.range(0)));
    CHashMap<const char*, int32_t> map(8);
    for (size_t j = 0; j < keys.size(); ++j) map.Insert(keys[j].c_str(), int32_t(j));
    ChainedLookups(state, Shuffled(keys), [&](const std::string& key) { return map.Find(key.c_str())->v; });
}

void BM_StringLookupChained_StdUnorderedMap(benchmark::State& state) {
    const auto keys = NameKeys(size_t(state.range(0)));
    std::unordered_map<std::string, int32_t> map;
    for (size_t j = 0; j < keys.size(); ++j) map.emplace(keys[j], int32_t(j));
    ChainedLookups(state, Shuffled(keys), [&](const std::string& key) { return map.find(key)->second; });
}

void BM_NameHash_Murmur3Text(benchmark::State& state) {
    const auto probes = Shuffled(NameKeys(size_t(state.range(0))));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CHashMapKey<const char*>::Hash(probes[i].c_str()));
        if (++i == probes.size()) i = 0;
    }
}

void BM_NameHash_StdHash(benchmark::State& state) {
    const auto probes = Shuffled(NameKeys(size_t(state.range(0))));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::hash<std::string>()(probes[i]));
        if (++i == probes.size()) i = 0;
    }
}

}  // namespace

// A text key that carries its hash, computed once beforehand.
struct HashedName {
    const char* text;
    uint32_t hash;
};
template <>
struct CHashMapKey<HashedName> {
    static uint32_t Hash(HashedName key) { return key.hash; }
    static bool Equals(HashedName a, HashedName b) { return CHashMapKey<const char*>::Equals(a.text, b.text); }
};

namespace {

void BM_StringLookup_CHashMapHashKnown(benchmark::State& state) {
    const auto keys = NameKeys(size_t(state.range(0)));
    CHashMap<HashedName, int32_t> map(8);
    for (size_t j = 0; j < keys.size(); ++j)
        map.Insert({keys[j].c_str(), CHashMapKey<const char*>::Hash(keys[j].c_str())}, int32_t(j));
    std::vector<HashedName> probes;
    const auto texts = Shuffled(keys);
    for (const auto& t : texts) probes.push_back({t.c_str(), CHashMapKey<const char*>::Hash(t.c_str())});
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(probes[i]));
        if (++i == probes.size()) i = 0;
    }
}

}  // namespace

BENCHMARK(BM_IntLookup_CHashMap)->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(BM_IntLookup_StdUnorderedMap)->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(BM_StringLookup_CHashMap)->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(BM_StringLookup_StdUnorderedMap)->Arg(64)->Arg(4096)->Arg(262144);
BENCHMARK(BM_StringLookupChained_CHashMap)->Arg(64)->Arg(4096);
BENCHMARK(BM_StringLookupChained_StdUnorderedMap)->Arg(64)->Arg(4096);
BENCHMARK(BM_StringLookup_CHashMapHashKnown)->Arg(64);
BENCHMARK(BM_NameHash_Murmur3Text)->Arg(64);
BENCHMARK(BM_NameHash_StdHash)->Arg(64);
