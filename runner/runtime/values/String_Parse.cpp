// The text parsers behind the value conversions and comparisons.
//
// They always read with the "C" locale's rules, so a decimal point stays a point whatever locale
// the process runs under. int32 reads saturate at the int32 range, as the 32-bit strtol that
// scripts were written against does.
#include <clocale>
#include <cstdlib>
#include <strings.h>

#include "runner/runtime/values/RValue_Convert.h"

namespace {
locale_t CLocale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}
}  // namespace

bool String_ParseReal(const char* text, double* out) {
    if (text == nullptr) {
        *out = 0;
        return false;
    }
    char* end = nullptr;
    *out = strtod_l(text, &end, CLocale());
    return end != text;
}

bool String_ParseInt64(const char* text, int64_t* out) {
    if (text == nullptr) {
        *out = 0;
        return false;
    }
    char* end = nullptr;
    *out = strtoll_l(text, &end, 10, CLocale());
    return end != text;
}

bool String_ParseInt32(const char* text, int32_t* out) {
    int64_t wide = 0;
    bool read = String_ParseInt64(text, &wide);
    if (wide > INT32_MAX) wide = INT32_MAX;
    if (wide < INT32_MIN) wide = INT32_MIN;
    *out = static_cast<int32_t>(wide);
    return read;
}

bool String_ParseBool(const char* text, bool* out) {
    double number = 0;
    if (String_ParseReal(text, &number)) {
        *out = number > 0.5;
        return true;
    }
    *out = false;
    if (text == nullptr) return false;
    if (strcasecmp(text, "true") == 0) {
        *out = true;
        return true;
    }
    return strcasecmp(text, "false") == 0;
}

intptr_t String_ParsePtr(const char* text) {
    if (text == nullptr) return 0;
    return static_cast<intptr_t>(strtoll_l(text, nullptr, 16, CLocale()));
}

