/*
 * Turns a call whose argument count and types are known only at run time into a call through a
 * function pointer of the matching type. The mixed path adds one typed argument per recursion step
 * until the count is reached; the all-doubles path looks up a ready-made caller in a table indexed
 * by count. Both entry points check address and count first, since neither path does so itself.
 */
#include "runner/extensions/native/Native_Call.h"

#include <array>
#include <utility>

namespace {

template <typename R, typename... A>
R CallAs(void* address, A... args) {
    return reinterpret_cast<R (*)(A...)>(address)(args...);
}

// Picks the type of each argument from its kind, one argument at a time, so every mix of doubles
// and text pointers up to four is its own instantiation.
template <typename R, typename... Taken>
R CallMixedFrom(void* address, int32_t count, const int32_t* kinds, const double* reals, const char* const* texts,
                Taken... taken) {
    constexpr int32_t k = int32_t(sizeof...(Taken));
    if constexpr (k == NATIVE_MAX_MIXED_ARGUMENTS) {
        return CallAs<R>(address, taken...);
    } else {
        // The compile-time k meets the run-time count here. With count 2 and kinds {0, 1}, the
        // steps add reals[0], then texts[1], and k = 2 ends in a call of type R(double, const
        // char*).
        if (k >= count) return CallAs<R>(address, taken...);
        if (kinds[k] != 0) return CallMixedFrom<R>(address, count, kinds, reals, texts, taken..., texts[k]);
        return CallMixedFrom<R>(address, count, kinds, reals, texts, taken..., reals[k]);
    }
}

template <size_t>
using Real = double;

template <typename R, size_t... I>
R CallRealsOf(void* address, const double* reals) {
    return reinterpret_cast<R (*)(Real<I>...)>(address)(reals[I]...);
}

template <typename R>
using RealsCaller = R (*)(void*, const double*);

template <typename R, size_t... N>
constexpr std::array<RealsCaller<R>, sizeof...(N)> RealsTable(std::index_sequence<N...>) {
    // Slot N holds the caller that passes reals[0] to reals[N-1], so the count is the index; 17
    // slots cover 0 to 16.
    return {[]<size_t... I>(std::index_sequence<I...>) { return &CallRealsOf<R, I...>; }(std::make_index_sequence<N>())...};
}

constexpr auto REAL_RESULT_CALLERS = RealsTable<double>(std::make_index_sequence<NATIVE_MAX_ARGUMENTS + 1>());
constexpr auto TEXT_RESULT_CALLERS = RealsTable<const char*>(std::make_index_sequence<NATIVE_MAX_ARGUMENTS + 1>());

}  // namespace

NativeResult NativeCall_Mixed(void* address, int32_t count, const int32_t* kinds, const double* reals,
                              const char* const* texts, bool textResult) {
    NativeResult result;
    if (address == nullptr || count < 0 || count > NATIVE_MAX_MIXED_ARGUMENTS) return result;
    if (textResult) result.text = CallMixedFrom<const char*>(address, count, kinds, reals, texts);
    else result.real = CallMixedFrom<double>(address, count, kinds, reals, texts);
    return result;
}

NativeResult NativeCall_Reals(void* address, int32_t count, const double* reals, bool textResult) {
    NativeResult result;
    // A refused call returns the default result, real 0 and a null text, without entering the
    // address.
    if (address == nullptr || count < 0 || count > NATIVE_MAX_ARGUMENTS) return result;
    if (textResult) result.text = TEXT_RESULT_CALLERS[size_t(count)](address, reals);
    else result.real = REAL_RESULT_CALLERS[size_t(count)](address, reals);
    return result;
}
