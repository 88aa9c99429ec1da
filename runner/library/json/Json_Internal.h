// What the JSON conversions and the JSON writer share. Private to the JSON files.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue_Text.h"

namespace json_detail {

constexpr const char* I64_PREFIX = "@i64@";
constexpr const char* I64_SUFFIX = "$i64$";

// Keeps a container in the visited set while its contents are converted; the set's positions
// stay valid because entries leave in the reverse order they came.
class Visiting {
public:
    explicit Visiting(const void* object) : m_object(object), m_position(VisitedSet_Insert(object)) {}
    ~Visiting() { VisitedSet_Remove(m_position, m_object); }
    Visiting(const Visiting&) = delete;
    Visiting& operator=(const Visiting&) = delete;

private:
    const void* m_object;
    int32_t m_position;
};

// The handle a child-marked value carries in its real payload; -1 when it is no handle.
inline int32_t MarkedHandle(const RValue* value) {
    const double d = value->val;
    return d >= 0 && d < 2147483648.0 ? int32_t(d) : -1;
}

// How a 64-bit integer travels: a JSON int inside the 32-bit range (both ends left out, as the
// readers of this text expect), a real when a real holds it exactly, else the marked string.
enum class Int64Form { Int, Real, Marker };
inline Int64Form Int64FormOf(int64_t v) {
    if (v >= -2147483647 && v <= 2147483646) return Int64Form::Int;
    const double d = double(v);
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && int64_t(d) == v) return Int64Form::Real;
    return Int64Form::Marker;
}

}  // namespace json_detail
