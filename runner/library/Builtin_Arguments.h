// The arguments a built-in handler reads, padded to the count it reads.
//
// The built-in table does not check argument counts against its rows, so a handler that reads
// argument k of a call made with fewer reads past the caller's block. A handler takes its
// arguments through this first: the values given (borrowed, not counted) and undefined for the
// rest, so a missing argument reaches the readers as undefined and is reported as a wrong kind.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

template <int32_t N>
class BuiltinArguments {
public:
    BuiltinArguments(int32_t argc, const RValue* args) {
        for (int32_t i = 0; i < N; ++i) m_values[i] = i < argc ? args[i] : RValue_MakeUndefined();
    }
    // For the ZKGet* readers: (Values(), index).
    const RValue* Values() const { return m_values; }
    const RValue& operator[](int32_t i) const { return m_values[i]; }

private:
    RValue m_values[N];
};
