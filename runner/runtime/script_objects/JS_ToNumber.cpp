// ToNumber and ToPrimitive of the script-object layer.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Internal.h"
#include "runner/runtime/script_objects/JS_Number.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/RefString.h"

namespace {
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITY_VALUE = std::numeric_limits<double>::infinity();
constexpr uint32_t NOT_WHITE_SPACE = 0xFFFFFFFFu;

// Decodes the code point at p (p < end); the first byte alone decides the sequence length, and a
// sequence cut short by the end of the text is no code point.
uint32_t DecodeAt(const char* p, const char* end, int* length) {
    const auto lead = static_cast<uint8_t>(*p);
    int count = 1;
    uint32_t codePoint = lead;
    if (lead >= 0xF0 && lead < 0xF8) {
        count = 4;
        codePoint = lead & 0x07;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        count = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xC0 && lead < 0xE0) {
        count = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0x80) {
        *length = 1;
        return NOT_WHITE_SPACE;
    }
    if (end - p < count) {
        *length = 1;
        return NOT_WHITE_SPACE;
    }
    for (int i = 1; i < count; ++i) codePoint = (codePoint << 6) | (static_cast<uint8_t>(p[i]) & 0x3F);
    *length = count;
    return codePoint;
}

const char* SkipWhiteSpace(const char* p, const char* end) {
    while (p < end) {
        int length = 1;
        if (!JS_IsWhiteSpace(DecodeAt(p, end, &length))) break;
        p += length;
    }
    return p;
}

bool StartsWith(const char* p, const char* end, const char* prefix, size_t length) {
    return static_cast<size_t>(end - p) >= length && std::char_traits<char>::compare(p, prefix, length) == 0;
}

bool IsHexPrefix(const char* p, const char* end) {
    return end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// strtod's value of a span that std::from_chars found out of range (an overflow or underflow).
double ReadOutOfRange(const char* begin, const char* stop) {
    const std::string copy(begin, stop);
    return std::strtod(copy.c_str(), nullptr);
}

// Reads a number by the rules of strtod from p (which starts with a digit, a point or a sign);
// answers the end of what was read, or p when nothing was.
const char* ReadDecimal(const char* p, const char* end, double* value) {
    const char* const start = p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    std::from_chars_result r{};
    double magnitude = 0;
    if (IsHexPrefix(p, end)) {
        // strtod reads hexadecimal floating point after a sign; without hex digits only the "0".
        r = std::from_chars(p + 2, end, magnitude, std::chars_format::hex);
        if (r.ec == std::errc::invalid_argument) r = {p + 1, std::errc{}};
    } else {
        // from_chars would take a second sign, which strtod does not.
        if (p == end || *p == '-') return start;
        r = std::from_chars(p, end, magnitude, std::chars_format::general);
        if (r.ec == std::errc::invalid_argument) return start;
    }
    if (r.ec == std::errc::result_out_of_range) {
        *value = ReadOutOfRange(start, r.ptr);
    } else {
        *value = negative ? -magnitude : magnitude;
    }
    return r.ptr;
}
}  // namespace

int JS_TextToNumber(RValue* out, const char* text, size_t length, bool preferInt64) {
    const char* const end = text + length;
    const char* p = text == nullptr ? end : SkipWhiteSpace(text, end);
    if (p == end) {
        *out = RValue_MakeReal(0);
        return JS_OK;
    }
    RValue result = RValue_MakeReal(NOT_A_NUMBER);
    if (IsHexPrefix(p, end)) {
        p += 2;
        if (p == end || HexDigitValue(*p) < 0) {
            *out = result;
            return JS_OK;
        }
        // More than 16 digits keep the low 64 bits, as a 64-bit accumulator does.
        uint64_t bits = 0;
        for (int digit; p < end && (digit = HexDigitValue(*p)) >= 0; ++p) bits = (bits << 4) | static_cast<uint64_t>(digit);
        if (bits >= 0x80000000ull || preferInt64) {
            result = RValue_MakeInt64(static_cast<int64_t>(bits));
        } else {
            result = RValue_MakeReal(static_cast<double>(bits));
        }
    } else if (StartsWith(p, end, "+Infinity", 9) || StartsWith(p, end, "-Infinity", 9)) {
        result = RValue_MakeReal(*p == '-' ? -INFINITY_VALUE : INFINITY_VALUE);
        p += 9;
    } else if (StartsWith(p, end, "Infinity", 8)) {
        result = RValue_MakeReal(INFINITY_VALUE);
        p += 8;
    } else if (std::isdigit(static_cast<unsigned char>(*p)) || *p == '.' || *p == '+' || *p == '-') {
        double value = 0;
        const char* stop = ReadDecimal(p, end, &value);
        if (stop != p) result = RValue_MakeReal(value);
        p = stop;
    }
    // Only white space may follow the number.
    if (SkipWhiteSpace(p, end) != end) result = RValue_MakeReal(NOT_A_NUMBER);
    *out = result;
    return JS_OK;
}

int F_JS_ToPrimitive(RValue* out, const RValue* v, uint32_t hintKind) {
    const uint32_t kind = RValue_Kind(v);
    if (js_detail::IsPrimitiveKind(kind)) {
        RValue_InitCopy(out, v);
        return JS_OK;
    }
    if (kind != VALUE_OBJECT) {
        Error_Report("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(kind));
        return JS_FAILED;
    }
    if (v->pObj == nullptr) return JS_FAILED;
    return JS_DefaultValue(v->pObj, out, hintKind);
}

int JS_ToNumber(RValue* out, const RValue* v, bool preferInt64) {
    switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            *out = RValue_MakeReal(v->val);
            return JS_OK;
        case VALUE_INT32:
        case VALUE_REF:
            *out = RValue_MakeReal(static_cast<double>(v->v32));
            return JS_OK;
        case VALUE_INT64:
            *out = RValue_MakeReal(static_cast<double>(v->v64));
            return JS_OK;
        case VALUE_NULL:
        case VALUE_UNDEFINED:
            *out = RValue_MakeReal(0);
            return JS_OK;
        case VALUE_STRING: {
            const RefString* record = v->pRefString;
            if (record == nullptr || record->text == nullptr) return JS_TextToNumber(out, nullptr, 0, preferInt64);
            return JS_TextToNumber(out, record->text, record->Length(), preferInt64);
        }
        case VALUE_OBJECT: {
            if (v->pObj == nullptr) return JS_FAILED;
            if (v->pObj->ObjectKind() == OBJECT_KIND_INSTANCE) {
                *out = RValue_MakeReal(static_cast<double>(Runtime_InstanceId(v->pObj)));
                return JS_OK;
            }
            RValue primitive = RValue_MakeUndefined();
            const int code = F_JS_ToPrimitive(&primitive, v, VALUE_REAL);
            if (code != JS_OK) return code;
            // A primitive never comes back as an object, so this does not recurse further.
            const int converted = JS_ToNumber(out, &primitive, preferInt64);
            RValue_Free(&primitive);
            return converted;
        }
        default:
            return JS_OK;
    }
}
