// conv: the top slot from the first type (bits 16-19) to the second (bits 20-23). A value source
// is first resolved to the typed source its kind stands for.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/vm/VM_Operators.h"

namespace {

// The longest text is the lowest int64, 20 characters with its sign, plus the terminator.
constexpr int32_t NUMBER_TEXT_BYTES = 64;

// One popped operand, with row naming the field in use; a bool is kept in i. A string reference in
// s has to be released or handed on exactly once, which Convert does through SourceString.
struct Source {
    char row;  // 'd', 'f', 'i', 'l', 'b' or 's'
    double d;
    float f;
    int32_t i;
    int64_t l;
    RefString* s;  // owned
};

// Reads a value as the typed source it stands for. The string pointer is copied without taking a
// reference, so the caller must move its own reference along with the source.
Source FromValue(VMExecContext* c, const RValue& v, uint32_t target) {
    Source s{};
    switch (v.kind) {
        case VALUE_REAL:
        // A bool inside a value becomes a real, so it converts to the text "1" or "0", while a
        // typed bool slot gives "true" or "false".
        case VALUE_BOOL: s.row = 'd'; s.d = v.val; return s;
        case VALUE_STRING: s.row = 's'; s.s = v.pRefString; return s;
        case VALUE_PTR:
        case VALUE_OBJECT:
        // Pointers and objects share the integer row, so converting one to a number yields its
        // address.
        case VALUE_INT64: s.row = 'l'; s.l = v.v64; return s;
        case VALUE_INT32:
        case VALUE_REF: s.row = 'i'; s.i = v.v32; return s;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            // Undefined and null can only become a truth value, taken from the low 32 bits of the
            // payload. This check is why the target type is passed down to here.
            if (target != vmfmt::TYPE_BOOL) VM_Error(c, "DoConv :1: illegal undefined/null use");
            s.row = 'b';
            s.i = int32_t(v.v64 & 0xFFFFFFFFu) != 0 ? 1 : 0;
            return s;
        // VM_Error does not return, so these cases neither fall into the next one nor reach the
        // end of the function without a result.
        case VALUE_UNSET: VM_Error(c, "DoConv :1: Could not find variable");
        case VALUE_ARRAY: VM_Error(c, "DoConv :1: illegal array use");
        default: VM_Error(c, "DoConv :1: Malformed variable");
    }
}

// Pops one slot of the width its type calls for and moves sp past it. A short occupies an int32
// slot, and so does a bool.
Source PopSource(VMExecContext* c, uint8_t*& sp, uint32_t type, uint32_t target) {
    Source s{};
    switch (type) {
        case vmfmt::TYPE_DOUBLE: s.row = 'd'; s.d = VM_PopRaw<double>(c, sp); return s;
        case vmfmt::TYPE_FLOAT: s.row = 'f'; s.f = VM_PopRaw<float>(c, sp); return s;
        case vmfmt::TYPE_INT32:
        case vmfmt::TYPE_SHORT: s.row = 'i'; s.i = VM_PopRaw<int32_t>(c, sp); return s;
        case vmfmt::TYPE_INT64: s.row = 'l'; s.l = VM_PopRaw<int64_t>(c, sp); return s;
        case vmfmt::TYPE_BOOL: s.row = 'b'; s.i = VM_PopRaw<int32_t>(c, sp); return s;
        case vmfmt::TYPE_STRING:
        case vmfmt::TYPE_DEBUG_STRING: s.row = 's'; s.s = VM_PopString(c, sp); return s;
        case vmfmt::TYPE_VARIABLE: {
            RValue v = VM_PopValue(c, sp);
            // Owns the popped value while FromValue runs and lets it go at the end of the block,
            // unless the reference is taken out below.
            HeldValue held(v);
            Source resolved = FromValue(c, v, target);
            // A string's reference goes with the source; anything else held nothing to keep.
            if (resolved.row == 's') held.Take();
            return resolved;
        }
        default: VM_Error(c, "DoConv :: Execution Error");
    }
}

// Sole owner of the source's string during Convert. Targets that only parse the text leave the
// release to the destructor; targets that pass the string on use Take.
class SourceString {
public:
    explicit SourceString(RefString* s) : m_s(s) {}
    ~SourceString() {
        if (m_s != nullptr) RefString_Release(m_s);
    }
    SourceString(const SourceString&) = delete;
    SourceString& operator=(const SourceString&) = delete;
    const char* Text() const { return m_s != nullptr ? m_s->text : nullptr; }
    // The reference leaves with the caller.
    RefString* Take() {
        // Clearing the member keeps the destructor from releasing a reference that now belongs to
        // the caller. Text() gives null afterwards.
        RefString* s = m_s;
        m_s = nullptr;
        return s;
    }

private:
    RefString* m_s;
};

double ParseReal(const char* text) {
    // Starting at 0 leaves a defined number when the parser fails without writing one.
    double d = 0;
    if (!String_ParseReal(text, &d)) VM_ReportUnconvertible(text, "float");
    return d;
}
int64_t ParseInteger(const char* text) {
    int64_t l = 0;
    if (!String_ParseInt64(text, &l)) VM_ReportUnconvertible(text, "int64");
    return l;
}
bool ParseTruth(const char* text) {
    bool b = false;
    if (!String_ParseBool(text, &b)) VM_ReportUnconvertible(text, "bool");
    return b;
}

// Serves the number rows only; a string row would fall into the default and read the unused l. A
// bool is returned as its raw integer, so Convert reduces it to 0 or 1 itself before turning to
// this.
double AsDouble(const Source& s) {
    switch (s.row) {
        case 'd': return s.d;
        case 'f': return s.f;
        case 'i':
        case 'b': return s.i;
        default: return double(s.l);
    }
}

// Formats a number or bool as text. %g keeps six significant digits, so 0.1 + 0.2 becomes "0.3"
// and 1234567.0 becomes "1.23457e+06". String sources must not come here, as the default row
// prints a truth value.
void PushText(VMExecContext* c, uint8_t*& sp, const Source& s) {
    char text[NUMBER_TEXT_BYTES];
    switch (s.row) {
        case 'd': std::snprintf(text, sizeof text, "%g", s.d); break;
        case 'f': std::snprintf(text, sizeof text, "%g", double(s.f)); break;
        case 'i': std::snprintf(text, sizeof text, "%d", s.i); break;
        case 'l': std::snprintf(text, sizeof text, "%" PRId64, s.l); break;
        default: std::snprintf(text, sizeof text, "%s", s.i != 0 ? "true" : "false"); break;
    }
    const VMResult r = VM_StringResult(text, std::strlen(text));
    VM_PushString(c, sp, r.s);
}

// Takes over the string reference in s and pushes one slot of the target type. The text pointer is
// borrowed from string and must not be used after Take.
void Convert(VMExecContext* c, uint8_t*& sp, Source s, uint32_t target) {
    SourceString string(s.row == 's' ? s.s : nullptr);
    const char* text = string.Text();
    switch (target) {
        case vmfmt::TYPE_DOUBLE:
            VM_PushRaw(sp, s.row == 's' ? ParseReal(text) : s.row == 'b' ? (s.i != 0 ? 1.0 : 0.0) : AsDouble(s));
            return;
        case vmfmt::TYPE_FLOAT:
            // Each arm is a float, so the argument pushed is a float and not a double.
            VM_PushRaw(sp, s.row == 's' ? float(ParseReal(text)) : s.row == 'b' ? (s.i != 0 ? 1.0f : 0.0f)
                                                                              : float(AsDouble(s)));
            return;
        case vmfmt::TYPE_INT32: {
            int32_t i = 0;
            switch (s.row) {
                case 'd': i = Real_TruncateToInt32(s.d); break;
                case 'f': i = Real_TruncateToInt32(s.f); break;
                case 'i': i = s.i; break;
                // Keeps the low 32 bits without saturating: 4294967297 becomes 1. Parsed text
                // below is narrowed the same way.
                case 'l': i = int32_t(uint32_t(uint64_t(s.l))); break;
                case 'b': i = s.i != 0 ? 1 : 0; break;
                default: i = int32_t(uint32_t(uint64_t(ParseInteger(text)))); break;
            }
            VM_PushRaw(sp, i);
            return;
        }
        case vmfmt::TYPE_INT64: {
            int64_t l = 0;
            switch (s.row) {
                case 'd': l = Real_TruncateToInt64(s.d); break;
                case 'f': l = Real_TruncateToInt64(s.f); break;
                case 'i': l = s.i; break;
                case 'l': l = s.l; break;
                case 'b': l = s.i != 0 ? 1 : 0; break;
                default: l = ParseInteger(text); break;
            }
            VM_PushRaw(sp, l);
            return;
        }
        case vmfmt::TYPE_BOOL: {
            bool b = false;
            switch (s.row) {
                // Truth means above one half for reals and above zero for integers, so 0.5 and -1
                // are both false. Only a typed bool counts each nonzero value as true.
                case 'd': b = s.d > 0.5; break;
                case 'f': b = s.f > 0.5f; break;
                case 'i': b = s.i > 0; break;
                case 'l': b = s.l > 0; break;
                case 'b': b = s.i != 0; break;
                default: b = ParseTruth(text); break;
            }
            VM_PushRaw(sp, int32_t(b ? 1 : 0));
            return;
        }
        case vmfmt::TYPE_VARIABLE: {
            RValue v;
            // Int64, bool and string keep their own kind inside the value. The remaining numbers
            // become reals, so an int32 7 turns into 7.0.
            switch (s.row) {
                case 'l': v = RValue_MakeInt64(s.l); break;
                case 'b': v = RValue_MakeBool(s.i != 0); break;
                case 's':
                    v.v64 = 0;
                    v.pRefString = string.Take();
                    v.flags = 0;
                    v.kind = VALUE_STRING;
                    break;
                default: v = RValue_MakeReal(AsDouble(s)); break;
            }
            VM_PushValue(c, sp, v);
            return;
        }
        case vmfmt::TYPE_STRING:
            if (s.row == 's') {
                // The same reference goes back on the stack; the text is not copied.
                VM_PushString(c, sp, string.Take());
                return;
            }
            PushText(c, sp, s);
            return;
        default: VM_Error(c, "DoConv :: Execution Error");
    }
}

}  // namespace

// The generic modes get the first try. VM_GenericUnary returns false before popping, so the typed
// path still finds its operand on top. The target type is read early because PopSource needs it to
// accept or refuse undefined.
uint8_t* DoConv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    if (VM_GenericUnary(vmfmt::SLOT_CONV, word, sp, c)) return sp;
    const uint32_t target = vmfmt::SecondType(word);
    const Source source = PopSource(c, sp, vmfmt::FirstType(word), target);
    Convert(c, sp, source, target);
    return sp;
}

// Gives the same result as DoConv from int32 to a value, but ignores the instruction word, so the
// top slot must already be an int32.
uint8_t* DoConvIntToReal(uint32_t, uint8_t* sp, const uint8_t*, VMExecContext* c) {
    const int32_t i = VM_PopRaw<int32_t>(c, sp);
    VM_PushValue(c, sp, RValue_MakeReal(i));
    return sp;
}
