// Number text and the white-space test of the script-object layer.
#include "runner/runtime/script_objects/JS_Number.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utf8proc.h>

namespace {
// Includes the terminator, so at most 255 characters of text are written.
constexpr int NUMBER_TEXT_SIZE = 256;

// The shortest round-trip digits of a finite non-zero magnitude and its decimal exponent e, where
// the value is 0.d1d2... times ten to the e.
struct ShortestDigits {
    // The shortest round-trip form of a double needs at most 17 digits.
    char digits[32];
    int count;
    int exponent;
};

// 1234.5 is printed as "1.2345e+03", which gives the digits 12345 and the exponent 4. Zero,
// infinities and NaN must be handled by the caller beforehand.
ShortestDigits ShortestDigitsOf(double magnitude) {
    char text[64];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    ShortestDigits out{};
    const char* p = text;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9' && out.count < static_cast<int>(sizeof out.digits)) out.digits[out.count++] = *p;
    }
    int scientificExponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, scientificExponent);
    while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
    // The scientific form has one digit before the point and this form has none, hence the extra
    // power of ten.
    out.exponent = scientificExponent + 1;
    return out;
}

// Drops characters that no longer fit and keeps one place for the terminator. The buffer belongs
// to the caller.
class TextWriter {
public:
    explicit TextWriter(char* buffer) : m_buffer(buffer) {}
    void Put(char c) {
        if (m_length < NUMBER_TEXT_SIZE - 1) m_buffer[m_length++] = c;
    }
    void Put(const char* text, int count) {
        for (int i = 0; i < count; ++i) Put(text[i]);
    }
    void PutZeros(int count) {
        for (int i = 0; i < count; ++i) Put('0');
    }
    int Finish() {
        m_buffer[m_length] = '\0';
        return m_length;
    }

private:
    char* m_buffer;
    int m_length = 0;
};
}  // namespace

// An exponent field of all ones marks both the infinities and NaN.
bool Number_IsNonFinite(double d) {
    constexpr uint64_t EXPONENT_BITS = 0x7FF0000000000000ull;
    return (std::bit_cast<uint64_t>(d) & EXPONENT_BITS) == EXPONENT_BITS;
}

// The buffer should hold NUMBER_TEXT_SIZE bytes, the bound the writer keeps to. The answer is the
// length without the terminator.
int Number_ToText(double d, char* buffer) {
    TextWriter out(buffer);
    if (std::isnan(d)) {
        out.Put("NaN", 3);
        return out.Finish();
    }
    // NaN has already returned, so it never gets a sign, and negative zero is written as "0".
    if (std::signbit(d) && d != 0) out.Put('-');
    if (std::isinf(d)) {
        out.Put("Infinity", 8);
        return out.Finish();
    }
    if (d == 0) {
        out.Put('0');
        return out.Finish();
    }
    const ShortestDigits n = ShortestDigitsOf(std::fabs(d));
    const int k = n.count;
    const int e = n.exponent;
    // Plain notation pads a whole number with at most 20 zeros: 1e20 is written out, 1e21 becomes
    // "1e+21". At the small end 0.000001 stays plain and the next power down becomes "1e-7".
    if (e <= -6 || e > k + 20) {
        out.Put(n.digits[0]);
        if (k > 1) {
            out.Put('.');
            out.Put(n.digits + 1, k - 1);
        }
        out.Put('e');
        out.Put(e - 1 >= 0 ? '+' : '-');
        char exponentText[16];
        const std::to_chars_result r = std::to_chars(exponentText, exponentText + sizeof exponentText, std::abs(e - 1));
        out.Put(exponentText, static_cast<int>(r.ptr - exponentText));
    } else if (e > 0) {
        // For 1234.5, e is 4 and k is 5, so the point goes after the fourth digit. For 1200 the
        // digits are 12 and two zeros follow.
        if (e < k) {
            out.Put(n.digits, e);
            out.Put('.');
            out.Put(n.digits + e, k - e);
        } else {
            out.Put(n.digits, k);
            out.PutZeros(e - k);
        }
    } else {
        out.Put("0.", 2);
        // 0.05 has the digit 5 and e = -1, so one zero follows the point.
        out.PutZeros(-e);
        out.Put(n.digits, k);
    }
    return out.Finish();
}

bool JS_IsWhiteSpace(uint32_t codePoint) {
    if (codePoint == 0x20 || (codePoint >= 0x09 && codePoint <= 0x0D) || codePoint == 0xA0 || codePoint == 0x2028) {
        return true;
    }
    // The test above settles everything up to U+00A0, so the control U+0085 is not white space.
    // Values beyond Unicode never reach the category lookup.
    if (codePoint <= 0xA0 || codePoint > 0x10FFFF) return false;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(codePoint))) {
        case UTF8PROC_CATEGORY_MC:
        case UTF8PROC_CATEGORY_ZS:
        case UTF8PROC_CATEGORY_ZL:
        case UTF8PROC_CATEGORY_ZP:
        case UTF8PROC_CATEGORY_CC:
        // Format characters count, which brings in the byte order mark U+FEFF.
        case UTF8PROC_CATEGORY_CF:
        case UTF8PROC_CATEGORY_CS:
        case UTF8PROC_CATEGORY_CO:
            return true;
        default:
            return false;
    }
}
