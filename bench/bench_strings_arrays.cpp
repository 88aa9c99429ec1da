// String and array built-ins as game code calls them, through the kit, each beside the plain C++
// it is measured against:
//   - string_char_at over every position of an ASCII text: linear in the text's length (the
//     per-character time stays flat from 10,000 to 100,000 characters; see the Big-O lines);
//   - array_sort(a, true) of 1 M random reals against std::sort of 1 M doubles;
//   - a text built by += of 10-byte pieces (100,000 pieces make 1 MB): linear in the count;
//   - an array built by appending one element at a time (a[i] = i): linear in the count, beside
//     std::vector's push_back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runner/library/values/Function_Array.h"
#include "runner/library/values/Function_String.h"
#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"

namespace {

QN_BUILTIN(string_char_at);
QN_BUILTIN(array_create);
QN_BUILTIN(array_sort);

class Linked {
public:
    Linked() {
        Intrinsic_RegisterBuiltins();
        Array_RegisterBuiltins();
        String_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
    }
    ~Linked() {
        Kit_UnlinkAll();
        Function_FreeTable();
    }
};

std::string AsciiText(int64_t n) {
    std::string text(size_t(n), ' ');
    for (int64_t i = 0; i < n; ++i) text[size_t(i)] = char('a' + i % 26);
    return text;
}

// for (var i = 1; i <= string_length(s); i++) sum += ord(string_char_at(s, i));
void BM_KitStringCharAtEveryPosition(benchmark::State& state) {
    Linked linked;
    const int64_t n = state.range(0);
    qn::Value s = qn::Value::String(AsciiText(n).c_str());
    qn::Value c;
    int64_t sum = 0;
    for (auto _ : state) {
        for (int64_t i = 1; i <= n; ++i) {
            qn::Call(builtin_string_char_at, nullptr, nullptr, c, s, double(i));
            sum += c.Ptr()->pRefString->text[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_KitStringCharAtEveryPosition)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

// The same walk in plain C++: a one-character std::string per position.
void BM_PlainCharAtEveryPosition(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string s = AsciiText(n);
    int64_t sum = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < n; ++i) {
            std::string c(1, s[size_t(i)]);
            benchmark::DoNotOptimize(c.data());
            sum += c[0];
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_PlainCharAtEveryPosition)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

constexpr int32_t SORT_COUNT = 1000000;

std::vector<double> RandomReals(uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    std::vector<double> values(SORT_COUNT);
    for (double& v : values) v = value(random);
    return values;
}

// array_sort(a, true) of 1 M reals; refilling the array between runs is not timed.
void BM_KitArraySortReals(benchmark::State& state) {
    Linked linked;
    const std::vector<double> source = RandomReals(42);
    qn::Value a;
    qn::Call(builtin_array_create, nullptr, nullptr, a, double(SORT_COUNT), 0.0);
    qn::Value ascending = qn::Value::Bool(true);
    qn::Value ignored;
    double check = 0;
    for (auto _ : state) {
        state.PauseTiming();
        RValue* elements = a.Ptr()->pArray->elements;
        for (int32_t i = 0; i < SORT_COUNT; ++i) elements[i].val = source[size_t(i)];
        state.ResumeTiming();
        qn::Call(builtin_array_sort, nullptr, nullptr, ignored, a, ascending);
        check += a.Ptr()->pArray->elements[SORT_COUNT / 2].val;
    }
    benchmark::DoNotOptimize(check);
    state.SetItemsProcessed(state.iterations() * SORT_COUNT);
}
BENCHMARK(BM_KitArraySortReals)->Unit(benchmark::kMillisecond);

void BM_StdSortDoubles(benchmark::State& state) {
    const std::vector<double> source = RandomReals(42);
    std::vector<double> values(source.size());
    double check = 0;
    for (auto _ : state) {
        state.PauseTiming();
        values = source;
        state.ResumeTiming();
        std::sort(values.begin(), values.end());
        check += values[SORT_COUNT / 2];
    }
    benchmark::DoNotOptimize(check);
    state.SetItemsProcessed(state.iterations() * SORT_COUNT);
}
BENCHMARK(BM_StdSortDoubles)->Unit(benchmark::kMillisecond);

// var text = ""; repeat (n) text += "0123456789";
void BM_KitStringAppend(benchmark::State& state) {
    const int64_t n = state.range(0);
    qn::Value piece = qn::Value::String("0123456789");
    size_t length = 0;
    for (auto _ : state) {
        qn::Value text = qn::Value::String("");
        for (int64_t i = 0; i < n; ++i) text += piece;
        length += text.Ptr()->pRefString->Length();
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_KitStringAppend)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

void BM_PlainStringAppend(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string piece = "0123456789";
    size_t length = 0;
    for (auto _ : state) {
        std::string text;
        for (int64_t i = 0; i < n; ++i) text += piece;
        benchmark::DoNotOptimize(text.data());
        length += text.size();
    }
    benchmark::DoNotOptimize(length);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_PlainStringAppend)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

// var a = []; for (var i = 0; i < n; i++) a[i] = i;
void BM_KitArrayAppend(benchmark::State& state) {
    const int64_t n = state.range(0);
    double sum = 0;
    for (auto _ : state) {
        qn::Value a = qn::NewArray(nullptr, nullptr);
        for (qn::Value i(0.0); qn::Less(i, n); i += 1) qn::SetElement(a, i, i, nullptr);
        sum += qn::Element(a, n - 1).Get().val;
        // Nothing collects in this loop: the array is released by hand.
        RValue array = a.Detach();
        array.pArray->Free(false);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_KitArrayAppend)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

void BM_VectorAppend(benchmark::State& state) {
    const int64_t n = state.range(0);
    double sum = 0;
    for (auto _ : state) {
        std::vector<double> a;
        for (int64_t i = 0; i < n; ++i) a.push_back(double(i));
        benchmark::DoNotOptimize(a.data());
        sum += a.back();
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetComplexityN(n);
}
BENCHMARK(BM_VectorAppend)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN);

}  // namespace
